/*
 * Checks and loads a recorded replay, and turns the figures of the player 1 status into a result
 * that prints as one line. A recording is a run of fixed-size frames, and both the length sum and
 * the check walk it frame by frame. Installing runs the check first, then fills the replay data
 * buffer, and raises the song_replay global last. The result half only reads script structures and
 * globals.
 */
#include "game/rules/song_results.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/crc.h"
#include "game/rules/data_buffers.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace
{

using namespace Crc::literals;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinity have no whole
// value, so they give 0 before std::llround sees them.
int64_t Rounded(float value) { return std::isfinite(value) ? std::llround(static_cast<double>(value)) : 0; }

// The frame time of the frame at `at`: its first word, little-endian like every data-buffer word (0 past the end).
float ReplayFrameSeconds(std::span<const uint8_t> bytes, size_t at)
{
	Core::CByteReader reader(bytes);
	reader.Seek(at);
	// The word's bits are reinterpreted, not converted: 0x3F800000 reads as 1.0 second.
	return std::bit_cast<float>(reader.ReadU32LE());
}

// The crowd as the results screen shows it: a whole share of the meter's top from 0 to 100. A miss may leave the
// meter below its foot (the crowd has left): that is 0, not a negative share. Without a top the value is taken as a
// share already.
int64_t CrowdShare(float crowd, float top)
{
	// A crowd of 1.5 with a top of 2.0 is a share of 75.
	const float share = top > 0.0f ? crowd * 100.0f / top : crowd;
	// Rounding comes first, so a share that is not finite is already 0 when it reaches the clamp.
	return std::clamp<int64_t>(Rounded(share), 0, 100);
}

} // namespace

// Sums in double, since adding many small frame times in float would lose precision. Nothing is
// checked here, and an incomplete last frame is left out.
double ReplayImageSeconds(std::span<const uint8_t> bytes)
{
	double total = 0.0;
	for (size_t at = 0; at + kReplayFrameBytes <= bytes.size(); at += kReplayFrameBytes)
		total += static_cast<double>(ReplayFrameSeconds(bytes, at));
	return total;
}

// Writes `error` only when it returns false. The size tests must come first, so that the frame
// loop meets whole frames alone.
bool CheckReplayImage(std::span<const uint8_t> bytes, std::string& error)
{
	if (bytes.size() > kMaxReplayBytes)
	{
		error = "the recording is " + std::to_string(bytes.size()) + " bytes, more than the " +
		        std::to_string(kMaxReplayBytes) + " a recording may have";
		return false;
	}
	// Empty needs its own test, because 0 leaves no remainder and would pass as a whole number of
	// frames.
	if (bytes.empty() || bytes.size() % kReplayFrameBytes != 0)
	{
		error = "the recording is " + std::to_string(bytes.size()) + " bytes, no whole number of " +
		        std::to_string(kReplayFrameBytes) + "-byte frames";
		return false;
	}
	for (size_t at = 0; at < bytes.size(); at += kReplayFrameBytes)
	{
		const float seconds = ReplayFrameSeconds(bytes, at);
		// A frame may last exactly the maximum but not 0. NaN falls to the isfinite test.
		if (!std::isfinite(seconds) || !(seconds > 0.0f) || seconds > kMaxReplayFrameSeconds)
		{
			char text[160];
			std::snprintf(text, sizeof(text), "frame %zu of the recording lasts %g seconds (0 to %g expected)",
			              at / kReplayFrameBytes, static_cast<double>(seconds),
			              static_cast<double>(kMaxReplayFrameSeconds));
			error = text;
			return false;
		}
	}
	return true;
}

// An existing replay buffer is reused and not enlarged; a new one is made only when the table has
// none.
bool InstallReplayImage(CDataBufferTable& table, std::span<const uint8_t> bytes, std::string& error)
{
	if (!CheckReplayImage(bytes, error))
		return false;
	CDataBuffer* buffer = table.Find(kReplayBufferName);
	// Rounds up to whole kilobytes: 1024 bytes need 1, 1025 need 2.
	const uint32_t kilobytes = static_cast<uint32_t>((bytes.size() + 1023) / 1024);
	if (buffer != nullptr && buffer->GetCapacity() < bytes.size())
	{
		error = "the data buffer \"replay\" exists already and is too small for the recording";
		return false;
	}
	if (buffer == nullptr && (buffer = table.Allocate(kReplayBufferName, kilobytes)) == nullptr)
	{
		error = "no data buffer could be made for the recording";
		return false;
	}
	buffer->Load(bytes);
	// Set after the load, so the global does not announce a recording before its bytes are in
	// place.
	if (!WriteGlobalInteger("song_replay"_crc, 1, true))
	{
		error = "the script global song_replay is no number";
		return false;
	}
	return true;
}

// Gives nothing when there is no player1_status; a field absent from it counts as 0.
std::optional<SSongResult> ReadSongResult()
{
	const Script::CStruct* status = Script::GetStructure("player1_status"_crc);
	if (status == nullptr)
		return std::nullopt;
	SSongResult result;
	result.score = Rounded(Script::Lib::ReadFloat(status, "score"_crc, 0.0f));
	result.notesHit = Script::Lib::ReadInteger(status, "notes_hit"_crc, 0);
	result.notes = Script::Lib::ReadInteger(status, "total_notes"_crc, 0);
	result.bestStreak = Script::Lib::ReadInteger(status, "best_run"_crc, 0);
	result.starPower = Rounded(Script::Lib::ReadFloat(status, "star_power_amount"_crc, 0.0f));
	// The crowd comes from script globals, unlike the other figures, which are fields of the
	// status.
	result.crowd = CrowdShare(Script::GetFloat("current_crowd"_crc), Script::GetFloat("health_scale"_crc));
	return result;
}

std::string FormatSongResult(const SSongResult& result)
{
	char line[200];
	std::snprintf(line, sizeof(line),
	              "song result: score %lld, notes hit %d of %d, best streak %d, star power %lld, crowd %lld",
	              static_cast<long long>(result.score), result.notesHit, result.notes, result.bestStreak,
	              static_cast<long long>(result.starPower), static_cast<long long>(result.crowd));
	return line;
}

} // namespace Game
