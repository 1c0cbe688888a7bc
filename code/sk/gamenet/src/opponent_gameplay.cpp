// The opponent's gameplay messages: decoding into typed records and the encoding of the local player's events.
#include "sk/gamenet/opponent_gameplay.h"

#include <algorithm>
#include <bit>

#include "core/byte_reader.h"
#include "gel/net/net_wire.h"
#include "sk/gamenet/game_messages.h"

namespace GameNet
{

bool IsOpponentGameplay(uint8_t identifier)
{
	switch (identifier)
	{
	case kMsgNoteHit:
	case kMsgNoteMiss:
	case kMsgHoldRelease:
	case kMsgStarMiss:
	case kMsgStarPower:
	case kMsgBattleIcon:
		return true;
	default:
		return false;
	}
}

bool DeliverOpponentGameplay(uint8_t identifier, std::span<const uint8_t> payload, IOpponentGameplay& game)
{
	const SMsgLayout* layout = IsOpponentGameplay(identifier) ? FindLayout(identifier) : nullptr;
	if (layout == nullptr || payload.size() < layout->length)
		return false;
	// Every one of these payloads starts with a 32-bit word; a miss and an icon carry a byte after it.
	Core::CByteReader reader(payload);
	const uint32_t word = reader.ReadU32LE();
	const uint8_t byte = identifier == kMsgNoteMiss || identifier == kMsgBattleIcon ? reader.ReadU8() : 0;
	if (reader.Failed())
		return false;
	const auto value = static_cast<int32_t>(word);
	switch (identifier)
	{
	case kMsgNoteHit:
		game.OnNoteHit({value});
		break;
	case kMsgNoteMiss:
		game.OnNoteMiss({value, byte != 0});
		break;
	case kMsgHoldRelease:
		game.OnHoldRelease({value});
		break;
	case kMsgStarMiss:
		game.OnStarMiss({value});
		break;
	case kMsgStarPower:
		game.OnStarPowerGain({std::bit_cast<float>(word)});
		break;
	case kMsgBattleIcon:
		game.OnBattleIcon({word, byte});
		break;
	default:
		return false;
	}
	return true;
}

uint16_t EncodeGameplayEvent(uint8_t identifier, int32_t value, int32_t extra, std::span<uint8_t> out)
{
	const SMsgLayout* layout = FindLayout(identifier);
	if (layout == nullptr || out.size() < layout->length)
		return 0;
	std::fill_n(out.begin(), layout->length, uint8_t{0});
	// The value fills the first field and the extra value the second, each in its field's form.
	for (size_t i = 0; i < layout->fields.size() && i < 2; ++i)
	{
		const SMsgField& field = layout->fields[i];
		const int32_t number = i == 0 ? value : extra;
		switch (field.kind)
		{
		case FieldKind::U8:
			out[field.offset] = static_cast<uint8_t>(number);
			break;
		case FieldKind::U16:
			Net::PutU32LE(out, field.offset, static_cast<uint32_t>(number) & 0xFFFFu);
			break;
		case FieldKind::F32:
			Net::PutU32LE(out, field.offset, std::bit_cast<uint32_t>(static_cast<float>(number)));
			break;
		case FieldKind::I32:
		case FieldKind::Checksum:
			Net::PutU32LE(out, field.offset, static_cast<uint32_t>(number));
			break;
		}
	}
	return layout->length;
}

} // namespace GameNet
