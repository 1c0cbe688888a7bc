// The game's own network messages: their identifiers and the byte layout of each payload, as one table that the
// senders, the receivers and the server's relay share.
//
// A row lists the payload's length and its fields (offset, width, the script parameter a sender reads it from and
// the parameter a receiver reports it under). Senders fill a payload from a script structure; receivers check the
// length first (a payload shorter than its row is refused and counted as dropped) and turn the fields into script
// parameters. Payloads are little-endian; bytes that no field covers are zero.
//
// Pure data and functions; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace Script
{
class CStruct;
}

namespace GameNet
{

enum GameMsg : uint8_t
{
	kMsgPlayerDropped = 58,
	kMsgHostLeft = 63,
	kMsgServerAccepted = 64,
	kMsgLevelLoaded = 83,
	kMsgLevelLoadedAck = 84,
	kMsgGameStart = 127,
	kMsgPlayerState = 128,
	kMsgNoteHit = 129,
	kMsgLobbySetup = 130,
	kMsgPlayersPresent = 131,
	kMsgStarMiss = 132,
	kMsgLaunchTime = 133,
	kMsgBattleGem = 134,
	kMsgSelect135 = 135,
	kMsgFlags136 = 136,
	kMsgWhammyAttack = 137,
	kMsgLayout = 138,
	kMsgFailSong = 139,
	kMsgSongResult = 140,
	kMsgDifficulty = 141,
	kMsgDifficultyReply = 142,
	kMsgInstrument = 143,
	kMsgInstrumentReply = 144,
	kMsgLobbySelection = 145,
	kMsgSongChoice = 146,
	kMsgSongChoiceReply = 147,
	kMsgPlayer148 = 148,
	kMsgDoubleRequest = 149,
	kMsgStarPower = 150,
	kMsgDoubleRequestMet = 151,
	kMsgNoteMiss = 152,
	kMsgStructure = 153,
	kMsgBattleIcon = 154,
	kMsgSelect155 = 155,
	kMsgSelect156 = 156,
	kMsgHoldRelease = 157,
	kMsgLaunchRequest = 158,
	kMsgValue159 = 159,
	kMsgEndSong = 160,
	kMsgReady = 161,
	kMsgReadyReply = 162,
	kMsgHubState = 163,
	kMsgHubStateReply = 164,
};

enum class FieldKind : uint8_t
{
	U8,
	// A 16-bit value carried zero-extended in four bytes.
	U16,
	I32,
	F32,
	Checksum,
};

struct SMsgField
{
	uint16_t offset;
	FieldKind kind;
	// The sender's parameter and the receiver's name for it.
	uint32_t sendKey;
	uint32_t receiveKey;
};

struct SMsgLayout
{
	uint8_t identifier;
	uint16_t length;
	std::span<const SMsgField> fields;
};

// The layout of a message; null for an identifier without one. The running state (128) has two forms: FindLayout
// gives the long one, PlayerStateLayout either.
const SMsgLayout* FindLayout(uint8_t identifier);
const SMsgLayout& PlayerStateLayout(bool shortForm);
// The form of a received running state of `length` bytes: the server's relay cut it to the form it chose for this
// machine, so its length tells which (the long form when it holds one, else the short form, which refuses fewer
// than 16 bytes).
const SMsgLayout& ReceivedPlayerStateLayout(int length);
// Every layout, for the relay's and the tests' walks.
std::span<const SMsgLayout> AllLayouts();

// Writes the layout's fields from `params` (by send key, or by receive key when `byReceiveKey`) into `out`, which
// holds layout.length bytes and is cleared first. A missing parameter gives 0.
void EncodeFields(const SMsgLayout& layout, const Script::CStruct* params, uint8_t* out, bool byReceiveKey = false);
// Adds the fields of a received payload to `out` under their receive keys (floats as floats, checksums as checksums,
// the rest as integers). False, with nothing added, when the payload is shorter than the layout.
bool DecodeFields(const SMsgLayout& layout, const uint8_t* data, int length, Script::CStruct& out);

} // namespace GameNet
