// The game messages' layouts and their field coding.
#include "sk/gamenet/game_messages.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/byte_reader.h"
#include "core/crc.h"
#include "core/text.h"
#include "gel/net/net_wire.h"
#include "gel/scripting/values/struct.h"

namespace GameNet
{

using Crc::literals::operator""_crc;

namespace GameMessagesDetail
{
namespace
{

using K = FieldKind;

// Tables of message layouts and the two routines that walk them: one packs a script structure into
// a fixed-size payload, the other unpacks a payload into a script structure. A layout joins an
// identifier and a byte length to field rows, and a row holds an offset, a kind and two keys, one
// used for sending and one for receiving. Senders and receivers share these rows, so changing an
// offset or a length changes the wire format for both. Layouts are found by identifier, except the
// player state, which has two forms under one identifier and is told apart by payload length.
constexpr SMsgField Same(uint16_t offset, FieldKind kind, uint32_t key) { return {offset, kind, key, key}; }

// Eight four-byte fields at offsets 0 to 28 fill all 32 bytes. The rows at 0 and 12 carry two
// different keys, so those values change key between sending and receiving.
constexpr SMsgField kPlayerStateLong[] = {
    {0, K::I32, "radura_volume"_crc, "volume"_crc},
    Same(4, K::F32, "score"_crc),
    Same(8, K::I32, 0x11dab754),
    {12, K::I32, 0x9e90d517, "star_power"_crc},
    Same(16, K::I32, "current_run"_crc),
    Same(20, K::F32, "star_power_amount"_crc),
    Same(24, K::F32, "whammy_length"_crc),
    Same(28, K::F32, "current_health"_crc),
};
// The offsets differ from the long form: the score is at 0 here and at 4 there. A payload must
// therefore be read with the table it was written with.
constexpr SMsgField kPlayerStateShort[] = {
    Same(0, K::F32, "score"_crc),
    Same(4, K::I32, "current_run"_crc),
    Same(8, K::F32, "star_power_amount"_crc),
    Same(12, K::F32, "current_health"_crc),
};
// Offsets 8 to 11, 16 to 19 and 27 to 31 of the 32 bytes belong to no row. They go out as zero and
// are skipped on receipt, but they still count towards the length.
constexpr SMsgField kLobbySetup[] = {
    Same(0, K::Checksum, "character"_crc),
    Same(4, K::Checksum, "venue"_crc),
    Same(12, K::Checksum, "radura"_crc),
    Same(20, K::U8, "outfit"_crc),
    Same(21, K::U8, "style"_crc),
    Same(22, K::U8, "game_mode_index"_crc),
    Same(23, K::U8, "difficulty_index"_crc),
    Same(24, K::U8, 0x046bf57f),
    Same(25, K::U8, 0xfa8b9f74),
    Same(26, K::U8, 0xb4196a51),
};
constexpr SMsgField kValue[] = {Same(0, K::I32, "value"_crc)};
constexpr SMsgField kLaunchTime[] = {Same(0, K::I32, "time"_crc)};
constexpr SMsgField kBattleGem[] = {Same(0, K::I32, "battle_gem"_crc)};
constexpr SMsgField kSelect[] = {Same(0, K::I32, "select"_crc)};
constexpr SMsgField kFlags[] = {Same(0, K::I32, "Flags"_crc)};
constexpr SMsgField kWhammy[] = {{0, K::I32, "whammy_count"_crc, "whammy_attack"_crc}};
constexpr SMsgField kLayout[] = {Same(0, K::I32, "layout"_crc)};
// The first 16 bytes match the song result's layout. The two single bytes follow at 16 and 17, and
// 18 and 19 stay zero.
constexpr SMsgField kFailSong[] = {
    Same(0, K::I32, 0xfee23fd3),         Same(4, K::I32, "note_streak"_crc),  Same(8, K::I32, "notes_hit"_crc),
    Same(12, K::I32, "total_notes"_crc), {16, K::U8, 0x0440b991, 0xf03d3369}, Same(17, K::U8, "loser"_crc),
};
constexpr SMsgField kSongResult[] = {
    Same(0, K::I32, 0xfee23fd3),
    Same(4, K::I32, "note_streak"_crc),
    Same(8, K::I32, "notes_hit"_crc),
    Same(12, K::I32, "total_notes"_crc),
};
// The two U16 rows are four bytes apart because a U16 is written as a whole 32-bit word. Placing
// the second at 6 would let the two overwrite each other.
constexpr SMsgField kLobbySelection[] = {
    {0, K::Checksum, "net_checksum"_crc, "checksum_value"_crc},
    Same(4, K::U16, 0xcbdde714),
    Same(8, K::U16, 0x52d4b6ae),
    Same(12, K::U8, "selection_action"_crc),
    Same(13, K::U8, "selection_type"_crc),
};
// Byte 4 has no row here, while the reply uses it for its flag. The byte at 5 has the same place
// and key in both.
constexpr SMsgField kSongChoice[] = {
    {0, K::Checksum, "song_checksum"_crc, "song_selection"_crc},
    Same(5, K::U8, 0xdb616875),
};
constexpr SMsgField kSongChoiceReply[] = {
    Same(0, K::Checksum, "song_selection"_crc),
    Same(4, K::U8, "flag"_crc),
    Same(5, K::U8, 0xdb616875),
};
constexpr SMsgField kSelect155[] = {Same(0, K::U8, "select"_crc), {1, K::U8, 0x7e0571a8, 0x5d8d7dd6}};
constexpr SMsgField kSelect156[] = {Same(0, K::U8, "kind"_crc), Same(1, K::U8, "select"_crc)};
constexpr SMsgField kValue159[] = {{0, K::I32, 0xa927da0d, 0xabb36e18}};
constexpr SMsgField kReady[] = {Same(0, K::U8, "ready_status"_crc)};
constexpr SMsgField kHubState[] = {
    Same(0, K::U16, "selection_index"_crc),
    Same(4, K::U8, "selection_action"_crc),
    Same(5, K::U8, "selection_type"_crc),
};
constexpr SMsgField kStarPower[] = {Same(0, K::F32, "amount"_crc)};
constexpr SMsgField kGameplay152[] = {Same(0, K::I32, "value"_crc), Same(4, K::U8, "extra"_crc)};
constexpr SMsgField kBattleIcon[] = {Same(0, K::Checksum, "icon_id"_crc), Same(4, K::U8, "index"_crc)};
constexpr SMsgField kDifficultyReply[] = {
    Same(0, K::U8, "first"_crc),
    Same(1, K::U8, "second"_crc),
    Same(2, K::U8, "index"_crc),
};
constexpr SMsgField kInstrumentReply[] = {Same(0, K::U8, "first"_crc), Same(1, K::U8, "second"_crc)};
constexpr SMsgField kByte[] = {Same(0, K::U8, "value"_crc)};
constexpr SMsgField kGameStart[] = {Same(0, K::Checksum, "game_mode"_crc), Same(4, K::U8, "value"_crc)};
constexpr SMsgField kDropped[] = {Same(0, K::U8, "player"_crc), Same(1, K::U8, "reason"_crc)};

// The second column is the full payload length, gaps and tail padding included. A layout may have
// a length but no rows: the payload of kMsgPlayer148 is one zero byte, and decoding it checks the
// length and adds nothing. Identifiers must be unique, since the search stops at the first match,
// and the row for kMsgPlayerState must stay the long form.
constexpr SMsgLayout kLayouts[] = {
    {kMsgPlayerDropped, 2, kDropped},
    {kMsgGameStart, 8, kGameStart},
    {kMsgPlayerState, 32, kPlayerStateLong},
    {kMsgNoteHit, 4, kValue},
    {kMsgLobbySetup, 32, kLobbySetup},
    {kMsgPlayersPresent, 4, kValue},
    {kMsgStarMiss, 4, kValue},
    {kMsgLaunchTime, 4, kLaunchTime},
    {kMsgBattleGem, 4, kBattleGem},
    {kMsgSelect135, 4, kSelect},
    {kMsgFlags136, 4, kFlags},
    {kMsgWhammyAttack, 4, kWhammy},
    {kMsgLayout, 4, kLayout},
    {kMsgFailSong, 20, kFailSong},
    {kMsgSongResult, 20, kSongResult},
    {kMsgDifficulty, 1, kByte},
    {kMsgDifficultyReply, 3, kDifficultyReply},
    {kMsgInstrument, 1, kByte},
    {kMsgInstrumentReply, 2, kInstrumentReply},
    {kMsgLobbySelection, 20, kLobbySelection},
    {kMsgSongChoice, 8, kSongChoice},
    {kMsgSongChoiceReply, 8, kSongChoiceReply},
    {kMsgPlayer148, 1, {}},
    {kMsgDoubleRequest, 0, {}},
    {kMsgStarPower, 4, kStarPower},
    {kMsgDoubleRequestMet, 0, {}},
    {kMsgNoteMiss, 8, kGameplay152},
    {kMsgBattleIcon, 8, kBattleIcon},
    {kMsgSelect155, 2, kSelect155},
    {kMsgSelect156, 2, kSelect156},
    {kMsgHoldRelease, 4, kValue},
    {kMsgLaunchRequest, 0, {}},
    {kMsgValue159, 4, kValue159},
    {kMsgEndSong, 0, {}},
    {kMsgReady, 1, kReady},
    {kMsgReadyReply, 4, kByte},
    {kMsgHubState, 8, kHubState},
    {kMsgHubStateReply, 8, kHubState},
};

// Kept outside the table because it shares its identifier with the long form, and a search by
// identifier could reach only one of them.
constexpr SMsgLayout kPlayerStateShortLayout = {kMsgPlayerState, 16, kPlayerStateShort};

} // namespace
} // namespace GameMessagesDetail

// Gives null for an identifier with no row, so a caller must test the result before using it.
const SMsgLayout* FindLayout(uint8_t identifier)
{
	for (const SMsgLayout& layout : GameMessagesDetail::kLayouts)
	{
		if (layout.identifier == identifier)
			return &layout;
	}
	return nullptr;
}

const SMsgLayout& PlayerStateLayout(bool shortForm)
{
	// The lookup is dereferenced without a test, which holds only as long as the table keeps its
	// kMsgPlayerState row.
	return shortForm ? GameMessagesDetail::kPlayerStateShortLayout : *FindLayout(kMsgPlayerState);
}

// Chooses the form from the payload length: 32 or more gives the long form, anything less the
// short one. A length of 20 is read as short with four bytes left over, and a length of 10 also
// selects short but is then refused by DecodeFields.
const SMsgLayout& ReceivedPlayerStateLayout(int length)
{
	const SMsgLayout& longForm = PlayerStateLayout(false);
	return PlayerStateLayout(length < longForm.length);
}

std::span<const SMsgLayout> AllLayouts() { return GameMessagesDetail::kLayouts; }

// The caller's buffer must hold layout.length bytes. With byReceiveKey set, values are looked up
// under the keys that DecodeFields stores, so a decoded structure can be encoded again.
void EncodeFields(const SMsgLayout& layout, const Script::CStruct* params, uint8_t* out, bool byReceiveKey)
{
	const std::span<uint8_t> bytes(out, layout.length);
	// Clearing first gives the bytes without a row a fixed value instead of whatever the buffer
	// held.
	std::fill(bytes.begin(), bytes.end(), uint8_t{0});
	for (const SMsgField& field : layout.fields)
	{
		const uint32_t key = byReceiveKey ? field.receiveKey : field.sendKey;
		switch (field.kind)
		{
		case FieldKind::F32:
		{
			float value = 0.0f;
			// A float field also accepts a value stored as an integer: 50 goes out as 50.0. With
			// null parameters the lookup is skipped and 0.0 is sent.
			if (params != nullptr && !params->GetFloat(key, &value))
			{
				int32_t whole = 0;
				if (params->GetInteger(key, &whole))
					value = static_cast<float>(whole);
			}
			// The bit pattern is sent, not a rounded number: 1.0 becomes 0x3F800000, lowest byte
			// first.
			Net::PutU32LE(bytes, field.offset, std::bit_cast<uint32_t>(value));
			break;
		}
		case FieldKind::Checksum:
		{
			uint32_t value = 0;
			// An integer is accepted in place of a checksum and keeps its bits, so -1 is sent as
			// 0xFFFFFFFF.
			if (params != nullptr && !params->GetChecksum(key, &value))
			{
				int32_t whole = 0;
				if (params->GetInteger(key, &whole))
					value = static_cast<uint32_t>(whole);
			}
			Net::PutU32LE(bytes, field.offset, value);
			break;
		}
		default:
		{
			int32_t value = 0;
			if (params != nullptr)
				params->GetInteger(key, &value);
			// Values are cut to the field's width without a range check: 300 in a U8 becomes 44,
			// and 70000 in a U16 becomes 4464. A U16 still takes four bytes, the upper two being
			// zero.
			if (field.kind == FieldKind::U8)
				bytes[field.offset] = static_cast<uint8_t>(value);
			else
				Net::PutU32LE(bytes, field.offset,
				              field.kind == FieldKind::U16 ? static_cast<uint32_t>(value) & 0xFFFFu
				                                           : static_cast<uint32_t>(value));
			break;
		}
		}
	}
}

bool DecodeFields(const SMsgLayout& layout, const uint8_t* data, int length, Script::CStruct& out)
{
	// Checked before anything is added, so a refused payload leaves the output untouched. Longer
	// payloads pass and their extra bytes are ignored. Null data is accepted only for a layout of
	// length zero.
	if (length < layout.length || (layout.length > 0 && data == nullptr))
		return false;
	const Core::CByteReader payload(std::span<const uint8_t>(data, layout.length));
	for (const SMsgField& field : layout.fields)
	{
		// Each field seeks on its own copy of the reader, so rows may stand in any order and gaps
		// need no skipping.
		Core::CByteReader reader = payload;
		reader.Seek(field.offset);
		switch (field.kind)
		{
		case FieldKind::U8:
			out.AddInteger(field.receiveKey, reader.ReadU8());
			break;
		case FieldKind::U16:
			// Reads the whole word the encoder wrote and keeps its low 16 bits, giving 0 to 65535.
			out.AddInteger(field.receiveKey, static_cast<int32_t>(reader.ReadU32LE() & 0xFFFFu));
			break;
		case FieldKind::I32:
			out.AddInteger(field.receiveKey, static_cast<int32_t>(reader.ReadU32LE()));
			break;
		case FieldKind::F32:
			out.AddFloat(field.receiveKey, std::bit_cast<float>(reader.ReadU32LE()));
			break;
		case FieldKind::Checksum:
			out.AddChecksum(field.receiveKey, reader.ReadU32LE());
			break;
		}
	}
	return true;
}

} // namespace GameNet
