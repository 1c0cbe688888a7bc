// Fakes the sound tests share: a clock the test moves by hand, an empty configuration, no scripts, a stream file
// read from bytes in memory, and a call of a sound script function on a test's own sound system.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "audio/sfx.h"
#include "audio/sound_script_functions.h"
#include "audio/stream_file.h"

namespace SoundTest
{

class ManualClock final : public Sfx::ISoundClock
{
public:
	uint32_t GetTimeMs() override { return ms; }
	uint32_t GetPresentCount() override { return frames; }
	uint32_t ms = 1000;
	uint32_t frames = 1000;
};

class NoConfig final : public Sfx::ISoundConfig
{
public:
	double GetNumber(const char*, double fallback) override { return fallback; }
};

class NoScripts final : public Sfx::ISoundScripts
{
public:
	bool ScriptExists(uint32_t) override { return false; }
	void SpawnAndRun(uint32_t) override {}
};

class BankFile final : public Sfx::IStreamFile
{
public:
	explicit BankFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
	int GetState() override { return 0; }
	void Seek(uint32_t position) override { m_position = position; }
	void Read(void* buffer, uint32_t size) override { ReadCounted(buffer, size); }
	uint32_t ReadCounted(void* buffer, uint32_t size) override
	{
		const size_t have = m_position < m_bytes.size() ? std::min<size_t>(size, m_bytes.size() - m_position) : 0;
		std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position), have, static_cast<uint8_t*>(buffer));
		m_position += have;
		return static_cast<uint32_t>(have);
	}

private:
	const std::vector<uint8_t>& m_bytes;
	size_t m_position = 0;
};

// Calls the sound script function `name` with `sound` as its owner, as the registry does once the rows are
// registered with that system.
inline bool CallSoundFunction(Sfx::CSoundSystem& sound, std::string_view name, Script::CStruct* params,
                              Script::CScript* script = nullptr)
{
	for (const Script::SFunctionRow& row : Sfx::SoundScriptFunctionRows())
		if (name == row.name)
			return row.function.BoundTo(&sound)(params, script);
	ADD_FAILURE() << name << " is not a sound function";
	return false;
}

} // namespace SoundTest
