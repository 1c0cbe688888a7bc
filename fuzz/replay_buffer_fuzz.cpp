// A replay-buffer file as the game loads it: any bytes load into a data buffer
// without reading or writing past it, replay frame by frame until the buffer
// runs out, and every whole frame, recorded again, gives back its own bytes.
// The same bytes as a "--replay" recording: the check accepts only whole
// frames of sane frame times, and an accepted recording replays frame by
// frame on one player's pad with exactly those frame times.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "game/rules/data_buffers.h"
#include "game/rules/pad_record.h"
#include "game/rules/song_results.h"
#include "input/input_manager.h"

namespace FuzzTarget_replay_buffer
{

namespace
{

class COneFile final : public Game::IBufferFiles
{
public:
	explicit COneFile(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
	bool Exists(const std::string&) override { return true; }
	bool MakeFolder(const std::string&) override { return true; }
	bool Save(const std::string&, std::span<const uint8_t>) override { return false; }
	std::optional<std::vector<uint8_t>> Load(const std::string&, uint32_t limit, uint64_t& size) override
	{
		size = m_bytes.size();
		return std::vector<uint8_t>(m_bytes.begin(), m_bytes.begin() + std::min<size_t>(limit, m_bytes.size()));
	}

private:
	std::span<const uint8_t> m_bytes;
};

class CPads final : public Game::IPlayerPads
{
public:
	Inp::CPadData* PlayerPad(int player) override
	{
		return player >= 0 && player < 2 ? &pads[static_cast<size_t>(player)] : nullptr;
	}
	Inp::CPadData* ControllerPad(int controller) override { return PlayerPad(controller); }

	std::array<Inp::CPadData, 2> pads;
};

} // namespace

namespace
{

// One player with a pad, as in the demo song.
class COnePlayer final : public Game::IPlayerPads
{
public:
	Inp::CPadData* PlayerPad(int player) override { return player == 0 ? &pad : nullptr; }
	Inp::CPadData* ControllerPad(int controller) override { return controller == 0 ? &pad : nullptr; }

	Inp::CPadData pad;
};

void CheckRecording(const uint8_t* data, size_t size)
{
	std::string error;
	const bool accepted = Game::CheckReplayImage({data, size}, error);
	if (accepted != error.empty())
		std::abort();
	if (!accepted)
		return;
	if (size == 0 || size % Game::kReplayFrameBytes != 0 || size > Game::kMaxReplayBytes)
		std::abort();
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(Game::kReplayBufferName, static_cast<uint32_t>((size + 1023) / 1024));
	buffer->Load({data, size});
	COnePlayer pads;
	Game::CPadRecorder player(table, pads);
	for (size_t frame = 0; frame < size / Game::kReplayFrameBytes; ++frame)
	{
		player.ReplayFrame();
		const std::optional<float> seconds = player.TakeReplayedFrameSeconds();
		// The buffer's last word is never read: the last frame stops one word short.
		const size_t end = std::min((frame + 1) * Game::kReplayFrameBytes, size - 4);
		if (!seconds || !(*seconds > 0.0f) || *seconds > Game::kMaxReplayFrameSeconds || buffer->GetCursor() != end)
			std::abort();
	}
}

} // namespace

ZUB_FUZZ_TARGET(replay_buffer)
{
	CheckRecording(data, size);
	COneFile file({data, size});
	Game::CDataBufferTable table;
	Game::CDataBuffer* buffer = table.Allocate(Game::kReplayBufferName, 1);
	if (!Game::ReadBufferFile(file, *buffer, "buffers/fuzz000.rep"))
		std::abort();
	if (buffer->GetLength() > buffer->GetCapacity() || buffer->GetLength() != std::min<size_t>(size, 1024))
		std::abort();
	CPads pads;
	Game::CPadRecorder player(table, pads);
	Game::CDataBuffer* again = table.Allocate(2, 1);
	const size_t frames = buffer->GetLength() / 4 + 1;
	for (size_t frame = 0; frame < frames; ++frame)
	{
		const uint32_t start = buffer->GetCursor();
		player.ReplayFrame();
		const std::optional<float> seconds = player.TakeReplayedFrameSeconds();
		const uint32_t end = buffer->GetCursor();
		if (end < start || end > buffer->GetLength())
			std::abort();
		if (end == start)
			break;
		// A whole frame: the time word and both players' words.
		if (end - start != 4u * (1 + 2 * Game::kPadWordCount))
			break;
		again->Rewind();
		uint32_t timeWord = 0;
		std::memcpy(&timeWord, data + start, 4);
		if (!again->PutWord(timeWord) || !Game::RecordPadWords(*again, pads))
			std::abort();
		if (again->Written().size() != end - start ||
		    !std::equal(again->Written().begin(), again->Written().end(), data + start))
			std::abort();
		if (seconds && *seconds < 0.0f)
			std::abort();
	}
	return 0;
}

} // namespace FuzzTarget_replay_buffer
