// CalcSongScoreInfo: what a perfect play of the player's part scores, with and without multipliers, the maximum
// hold ticks of every sustained note, and in face-off the score scales that make both players' perfect scores equal.
#include <cmath>
#include <string>

#include "core/crc.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace
{

using namespace Crc::literals;

constexpr uint32_t kSongNameText = 0x6A3568FB;
constexpr uint32_t kSkipScoreInfo = 0x46B8F0AC;
constexpr uint32_t kSustainTrim = 0x2BB5AAC9;
constexpr uint32_t kHoldTickRate = 0x11E418FD;

// Phrases of a face-off part: entries [start ms, length ms, ...]; a note belongs to the part while it lies inside
// one of them. Without a phrase array every note belongs to the part.
bool InPart(const Script::CArray* phrases, float time)
{
	if (phrases == nullptr)
		return true;
	for (uint32_t k = 0; k < phrases->GetSize(); ++k)
	{
		const Script::CArray* phrase = Game::SongArrayElement(*phrases, k);
		if (phrase == nullptr)
			continue;
		const auto start = static_cast<float>(Game::SongArrayInteger(*phrase, 0));
		const auto length = static_cast<float>(Game::SongArrayInteger(*phrase, 1));
		if (time >= start && time < start + length)
			return true;
	}
	return false;
}

// The beats a sustain from `time` for `length` ms covers, each piece measured in its own beat's length. Past the
// last fretbar the last beat's length goes on.
float BeatsCovered(const Script::CArray& fretbars, float time, float length)
{
	const uint32_t count = fretbars.GetSize();
	if (count < 2)
		return 0.0f;
	uint32_t beat = 0;
	while (beat + 2 < count && static_cast<float>(fretbars.GetInteger(beat + 1)) <= time)
		++beat;
	const float end = time + length;
	float covered = 0.0f;
	float from = time;
	while (from < end)
	{
		const auto beatStart = static_cast<float>(fretbars.GetInteger(beat));
		const auto beatEnd = static_cast<float>(fretbars.GetInteger(beat + 1));
		const float beatLength = beatEnd - beatStart;
		if (beatLength <= 0.0f)
			break;
		const bool lastBeat = beat + 2 >= count;
		const float pieceEnd = lastBeat ? end : std::fmin(end, beatEnd);
		covered += (pieceEnd - from) / beatLength;
		from = pieceEnd;
		if (!lastBeat)
			++beat;
	}
	return covered;
}

int FretsInBits(int32_t bits)
{
	int frets = 0;
	for (int fret = 0; fret < 5; ++fret)
		frets += (bits >> fret) & 1;
	return frets;
}

} // namespace

namespace CFuncs
{

bool CalcSongScoreInfo(Game::CGameplay& game, Script::CStruct* params, Script::CScript*)
{
	if (Script::GetInteger(kSkipScoreInfo) != 0)
		return true;
	const uint32_t statusName = Script::Lib::ReadChecksum(params, "player_status"_crc, 0, Script::Lib::ENeed::Required);
	Script::CStruct* status =
	    Script::GetStructure(statusName) != nullptr ? Game::ModifiableStructure(statusName) : nullptr;
	if (status == nullptr)
		return true;
	const uint32_t fretbarName = Script::Lib::ReadChecksum(status, "current_song_fretbar_array"_crc, 0);
	if (fretbarName == "none"_crc)
		return true;

	const float trim = Script::GetFloat(kSustainTrim);
	const int32_t playerNumber = Script::Lib::ReadInteger(status, "player"_crc, 1);
	const int player = playerNumber == 2 ? 1 : 0;
	const char* playerText = Script::Lib::ReadString(status, "text"_crc, Game::PlayerText(player));
	const Script::CArray* stars = Script::GetArray(Script::Lib::ReadChecksum(status, "current_song_star_array"_crc, 0));
	const Script::CArray* gems = Script::GetArray(Script::Lib::ReadChecksum(status, "current_song_gem_array"_crc, 0));
	const Script::CArray* fretbars = Script::GetArray(fretbarName);
	const uint32_t mode = Script::GetChecksum("game_mode"_crc);
	const float startTime = Script::GetFloat("current_starttime"_crc);
	// Player 2 reads its own difficulty, as its judging does.
	const uint32_t difficulty = Script::GetChecksum(player == 1 ? "current_difficulty2"_crc : "current_difficulty"_crc);
	const float points = Script::Lib::ReadFloat(Script::GetStructure("points_per_note"_crc), difficulty, 0.0f);
	const float tickRate = Script::Lib::ReadFloat(Script::GetStructure(kHoldTickRate), difficulty, 0.0f);
	const int32_t stride = Script::GetInteger(Game::kGemStride);

	const Script::CArray* part = nullptr;
	const bool faceoff = mode == "p2_faceoff"_crc;
	if (faceoff)
	{
		const char* songName = Script::Lib::ReadString(params, kSongNameText, "");
		// Each player's face-off part is named after the player's own text. (A network game not hosted here swaps
		// the two parts; this version has no network session to tell who hosts.)
		const std::string text = playerText != nullptr ? playerText : "";
		part = Script::GetArray(Game::RecordArrayName((std::string(songName) + "_faceoff" + text).c_str()));
	}

	const uint32_t entries = gems != nullptr && stride > 0 ? gems->GetSize() / static_cast<uint32_t>(stride) : 0;
	if (entries == 0)
	{
		status->AddInteger("max_notes"_crc, 0);
		status->AddFloat("base_score"_crc, 0.0f);
		status->AddInteger("sp_phrases_total"_crc, 0);
		return true;
	}

	const float firstBeat = fretbars != nullptr && fretbars->GetSize() >= 2
	                            ? static_cast<float>(fretbars->GetInteger(1) - fretbars->GetInteger(0))
	                            : 0.0f;
	Game::SScoredNotes& table = Game::MutableScoredNotes(game, player);
	int32_t run = 0;
	int32_t counted = 0;
	float base = 0.0f;
	float perfect = 0.0f;
	int32_t phrasesTotal = 0;
	uint32_t phrase = 0;
	for (uint32_t note = 0; note < entries; ++note)
	{
		const uint32_t at = note * static_cast<uint32_t>(stride);
		const auto time = static_cast<float>(Game::SongArrayInteger(*gems, at));
		const auto length = static_cast<float>(Game::SongArrayInteger(*gems, at + 1));
		const int32_t bits = Game::SongArrayInteger(*gems, at + 2);
		const bool inPart = InPart(part, time);

		// A phrase counts when the first note at or after its start lies in the player's part.
		while (stars != nullptr && phrase < stars->GetSize())
		{
			const Script::CArray* entry = Game::SongArrayElement(*stars, phrase);
			if (entry != nullptr && time < static_cast<float>(Game::SongArrayInteger(*entry, 0)))
				break;
			if (entry != nullptr && inPart)
				++phrasesTotal;
			++phrase;
		}

		if (!inPart || time < startTime)
			continue;
		++run;
		const auto multiplier = static_cast<float>(Game::ScoreMultiplier(run, false));
		const auto frets = static_cast<float>(FretsInBits(bits));
		base += points * frets;
		perfect += points * multiplier * frets;

		float ticks = 0.0f;
		if (fretbars != nullptr && length - trim * firstBeat > 0.0f && length > firstBeat * 0.5f)
		{
			ticks = std::trunc(tickRate * BeatsCovered(*fretbars, time, length) + 0.5f);
			base += ticks;
			perfect += ticks * multiplier;
		}
		if (counted < Game::kMaxScoredNotes)
		{
			table.maxHoldTicks[counted] = ticks;
			table.perfectScore[counted] = perfect;
			table.noteTime[counted] = time;
		}
		++counted;
	}

	status->AddInteger("max_notes"_crc, counted);
	status->AddFloat("base_score"_crc, base);
	status->AddInteger("sp_phrases_total"_crc, phrasesTotal);
	status->AddFloat(Game::kPerfectScoreKey, perfect);

	if (faceoff)
	{
		const float perfect1 = Script::Lib::ReadFloat(Game::PlayerStatus(0), Game::kPerfectScoreKey, 0.0f);
		const float perfect2 = Script::Lib::ReadFloat(Game::PlayerStatus(1), Game::kPerfectScoreKey, 0.0f);
		const float mean = (perfect1 + perfect2) / 2.0f;
		if (perfect1 > 0.0f)
			Game::SetScoreScale(game, 0, mean / perfect1);
		if (perfect2 > 0.0f)
			Game::SetScoreScale(game, 1, mean / perfect2);
	}
	else
	{
		Game::SetScoreScale(game, 0, 1.0f);
		Game::SetScoreScale(game, 1, 1.0f);
	}
	return true;
}

} // namespace CFuncs
