// The opponent's gameplay messages as typed records: each message of the other machine's gameplay (a note hit or
// missed, a hold let go, a star note missed, star power gained, an attack icon) is decoded once, from its payload
// into its record, and handed through IOpponentGameplay, which the game above the network layer fills.
//
// The wire format is the catalogue's (game_messages.h): little-endian, the payload at least its layout's length
// (a shorter one is refused: nothing is handed on). The local player's events go out through
// EncodeGameplayEvent into the same bytes.
//
// Pure functions over the caller's bytes; main thread for the interface (it is the gameplay's).
#pragma once

#include <cstdint>
#include <span>

namespace GameNet
{

// 129: the opponent hit its note `note`.
struct SNoteHit
{
	int32_t note = 0;
};

// 152: the opponent missed its note `note`; `strummed` when a strum went with the miss.
struct SNoteMiss
{
	int32_t note = 0;
	bool strummed = false;
};

// 157: the opponent let go of the hold of its input-array entry `entry` early.
struct SHoldRelease
{
	int32_t entry = 0;
};

// 132: the opponent missed its star note `note`.
struct SStarMiss
{
	int32_t note = 0;
};

// 150: star power for the local player.
struct SStarPowerGain
{
	float amount = 0.0f;
};

// 154: an attack icon: the sender's icon checksum and the attack's index.
struct SBattleIcon
{
	uint32_t icon = 0;
	int32_t index = 0;
};

// What the game does with the opponent's gameplay: one operation per message (main thread).
class IOpponentGameplay
{
public:
	virtual ~IOpponentGameplay() = default;
	virtual void OnNoteHit(const SNoteHit& hit) = 0;
	virtual void OnNoteMiss(const SNoteMiss& miss) = 0;
	virtual void OnHoldRelease(const SHoldRelease& release) = 0;
	virtual void OnStarMiss(const SStarMiss& miss) = 0;
	virtual void OnStarPowerGain(const SStarPowerGain& gain) = 0;
	virtual void OnBattleIcon(const SBattleIcon& icon) = 0;
};

// Whether the identifier is one of the opponent's gameplay messages above.
bool IsOpponentGameplay(uint8_t identifier);

// Decodes an opponent's gameplay message and hands its record to `game`; false (nothing handed) when the identifier
// is not one of them or the payload is shorter than its layout.
bool DeliverOpponentGameplay(uint8_t identifier, std::span<const uint8_t> payload, IOpponentGameplay& game);

// Writes a gameplay event of the local player (the identifiers of a player's gameplay events: 129, 132, 134, 152,
// 154, 157) from its value and its extra value into `out`, which holds at least the layout's length; the bytes no
// field covers are zero. The payload's length; 0 when the identifier has no layout or `out` is too short.
uint16_t EncodeGameplayEvent(uint8_t identifier, int32_t value, int32_t extra, std::span<uint8_t> out);

} // namespace GameNet
