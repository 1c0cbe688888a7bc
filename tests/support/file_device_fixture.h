// A file device over a fresh temporary folder tree, with the fault-injecting
// file system between the device and the real system calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/file_device.h"
#include "host/files_fault.h"

namespace FileDeviceTest
{

using Bytes = std::vector<uint8_t>;

// Fills the buffer from a linear congruential generator, so the same size and seed give the same
// bytes on every run, and a shorter pattern is a prefix of a longer one with that seed.
inline Bytes Pattern(size_t size, uint32_t seed = 1)
{
	Bytes bytes(size);
	uint32_t state = seed;
	for (auto& byte : bytes)
	{
		state = state * 1103515245u + 12345u;
		// Takes bits 16 to 23, as the low bits of such a generator repeat after short periods.
		// Seed 1 steps to 1103527590, whose first byte is 0xC6.
		byte = static_cast<uint8_t>(state >> 16);
	}
	return bytes;
}

// The device's form of a system path: '\' between components.
inline std::string Internal(const std::filesystem::path& path)
{
	std::string text = path.string();
	for (char& c : text)
		if (c == '/')
			c = '\\';
	return text;
}

struct Completion
{
	File::DeviceRequestKind kind;
	int64_t result;
	File::CFileHandle* file;
};

// Records every completion it is the hook of.
struct CompletionLog
{
	std::vector<Completion> completions;

	static void Hook(File::CDeviceRequest& request)
	{
		// The cast holds only for a block whose data is a CompletionLog, as Block() sets it.
		auto* log = static_cast<CompletionLog*>(request.hook.data);
		log->completions.push_back({request.kind, request.result, request.file});
	}

	// The block carries this log's address, so the log must neither move nor go while a request
	// can still complete into it.
	File::DeviceHookBlock Block()
	{
		File::DeviceHookBlock block;
		block.hook = &Hook;
		block.data = this;
		return block;
	}
};

class DeviceFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// mkdtemp writes the unique name over the six X's in place, hence a writable string that
		// then becomes the top folder.
		std::string pattern = (std::filesystem::temp_directory_path() / "zub-fdev-XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		m_top = pattern;
		for (const char* folder : {"install/data", "temp/data", "visible", "hidden"})
			std::filesystem::create_directories(m_top / folder);
		// Kept as members because Folders() hands out raw pointers into these strings.
		m_install = (m_top / "install").string();
		m_temp = (m_top / "temp").string();
		m_visible = (m_top / "visible").string();
		m_hidden = (m_top / "hidden").string();
		m_faults = std::make_unique<Host::FaultFileSystem>(Host::SystemFileSystem());
		m_device = std::make_unique<File::CFileDevice>(*m_faults, Folders());
		ASSERT_TRUE(m_device->IsReady());
	}

	void TearDown() override
	{
		// The device goes before the tree it works on is deleted, and before the fault file system
		// it was made over.
		m_device.reset();
		// With an error code, a failed removal does not throw out of the teardown.
		std::error_code ignored;
		std::filesystem::remove_all(m_top, ignored);
	}

	File::DeviceFolders Folders() const
	{
		File::DeviceFolders folders;
		folders.install = m_install.c_str();
		folders.temp = m_temp.c_str();
		folders.userVisible = m_visible.c_str();
		folders.userNonVisible = m_hidden.c_str();
		return folders;
	}

	std::filesystem::path GameData(const std::string& name) const { return m_top / "install" / "data" / name; }
	std::filesystem::path CacheData(const std::string& name) const { return m_top / "temp" / "data" / name; }

	static void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
	{
		std::filesystem::create_directories(path.parent_path());
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	static Bytes ReadFile(const std::filesystem::path& path)
	{
		// A file that cannot be opened reads as empty, the same as one of zero bytes.
		std::ifstream in(path, std::ios::binary);
		return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// Runs update passes until nothing is pending (at most `limit`).
	int Drain(int limit = 1000)
	{
		int passes = 0;
		// A return value equal to `limit` can mean that requests are still pending.
		while (m_device->GetPendingRequestCount() != 0 && passes < limit)
		{
			m_device->Update();
			++passes;
		}
		return passes;
	}

	// Opens a game-data file asynchronously and runs the open.
	File::CFileHandle* OpenAsync(const std::string& name, uint32_t access = 1)
	{
		File::CFileHandle* file = m_device->Open(name.c_str(), File::Location::kGameData | access, nullptr);
		// Runs every pending request, not just this open.
		Drain();
		return file;
	}

	std::filesystem::path m_top;
	std::string m_install, m_temp, m_visible, m_hidden;
	std::unique_ptr<Host::FaultFileSystem> m_faults;
	std::unique_ptr<File::CFileDevice> m_device;
};

} // namespace FileDeviceTest
