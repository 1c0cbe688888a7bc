/*
 * Animates the fret buttons of two players from script calls. Init caches tuning and layout and
 * keeps the status name in the script's state buffer, so it must run before the per-frame call;
 * cleanup frees that buffer. PressFretButtons and the per-frame call meet in a script array of
 * press offsets: one raises the offsets, the other draws the pieces from them, lets them fall and
 * writes them back. Values last sent to the screen elements are cached, so unchanged ones are not
 * sent again. SetButtonData is separate and writes positions into a global structure by colour.
 */
#include "game/rules/strike_buttons.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>

#include "core/crc.h"
#include "core/log.h"
#include "frontend/element_kinds.h"
#include "frontend/screen_element_manager.h"
#include "game/rules/gameplay.h"
#include "game/rules/pad_record.h"
#include "game/rules/player_input_script_functions.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Game
{

// Indexed by player, piece and fret. The four rows follow the order of EPiece, and the columns
// must keep the fret order used with kFretBits, since one index k serves both.
const std::array<std::array<std::array<uint32_t, kFretCount>, kButtonPieces>, kButtonPlayers> kButtonPieceIds = {{
    {{
        {0x36E58660, 0x03033509, 0x010461F3, 0x64DDA9C7, 0x050AC807},
        {0x10AAA47C, 0x254C1715, 0x274B43EF, 0x42928BDB, 0x2345EA1B},
        {0x2FDF024A, 0x1B843D05, 0x46EE2153, 0x673F0C2E, 0xFC3A19FF},
        {0x58D36EE1, 0x6C8851AE, 0x31E24DF8, 0x10336085, 0x8B367554},
    }},
    {{
        {0xAFECD7DA, 0x9A0A64B3, 0x980D3049, 0xFDD4F87D, 0x9C0399BD},
        {0x89A3F5C6, 0xBC4546AF, 0xBE421255, 0xDB9BDA61, 0xBA4CBBA1},
        {0xB6D653F0, 0x828D6CBF, 0xDFE770E9, 0xFE365D94, 0x65334845},
        {0xC1DA3F5B, 0xF5810014, 0xA8EB1C42, 0x893A313F, 0x123F24EE},
    }},
}};

namespace StrikeButtonsDetail
{
namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr uint32_t kFretLayout = 0x9766DE59;
// Names the global float used both as the height of a press and, through the tuning, as the base
// of its fall speed.
constexpr uint32_t kPressValue = 0xBDA1D29B;
// This key and the next are written by SetButtonData and read back by ButtonCheckerInit, so both
// sides must use the same pair.
constexpr uint32_t kRightPos = 0xE7B824CE;
constexpr uint32_t kLeftPos = 0x82030150;
constexpr uint32_t kLitPressedMaterial = 0x986B9971;
constexpr uint32_t kPressedMaterial = 0xB76802F1;
constexpr uint32_t kIdleMaterial = 0x0C646456;
constexpr uint32_t kLeftHanded = "lefthanded_button_ups"_crc;
constexpr uint32_t kBrokenMask = "broken_string_mask"_crc;
// In fret order: entry k is tested together with kFretBits[k] in LightButtons.
constexpr std::array<uint32_t, kFretCount> kBrokenString = {"broken_string_green"_crc, "broken_string_red"_crc,
                                                            "broken_string_yellow"_crc, "broken_string_blue"_crc,
                                                            "broken_string_orange"_crc};

// The calling script's state: the status structure, kept by name and looked up each frame.
struct SCheckerState
{
	uint32_t status = 0;
	// Stays 0 when init found no usable player status; the per-frame call then returns without
	// drawing.
	uint32_t hasStatus = 0;
};
// The state lives in a raw buffer of the script that is released without running a destructor, so
// it must remain plain data.
static_assert(std::is_trivially_copyable_v<SCheckerState> && sizeof(SCheckerState) == 8);

// A and B stay at the fret's position, C is stretched with the press, and D moves with it and
// carries the changing material.
enum EPiece
{
	kPieceA,
	kPieceB,
	kPieceC,
	kPieceD
};

// A missing key reads as 0, because value keeps its start value when the lookup finds nothing.
int32_t StatusInteger(const CStruct& status, uint32_t key)
{
	int32_t value = 0;
	status.GetInteger(key, &value);
	return value;
}

// 0 or 1 for player 1 or 2; -1 for anything else.
int PlayerIndex(const CStruct& status)
{
	const int32_t player = StatusInteger(status, "player"_crc);
	return player == 1 || player == 2 ? player - 1 : -1;
}

// Writes nothing when the pair is missing, so the caller's defaults stay in place.
void ReadPair(const CStruct& fret, uint32_t key, float (&out)[2])
{
	float x = 0.0f;
	float y = 0.0f;
	if (fret.GetPair(key, &x, &y))
	{
		out[0] = x;
		out[1] = y;
	}
}

uint32_t ReadMaterial(const CStruct& fret, uint32_t key)
{
	uint32_t material = 0;
	fret.GetChecksum(key, &material);
	return material;
}

// Gives null for a missing manager, an unknown id or an object that is no screen element, which
// lets the setters below skip absent buttons quietly.
Front::CScreenElement* FindElement(const std::unique_ptr<Front::CScreenElementManager>& manager, uint32_t id)
{
	if (manager == nullptr)
		return nullptr;
	return dynamic_cast<Front::CScreenElement*>(manager->GetElement(id).GetAs<Obj::CObject>());
}

} // namespace
} // namespace StrikeButtonsDetail

Script::CArray* ButtonPressOffsets(const char* playerText)
{
	// The name in a buffer of its own: the fret checks call this every frame, which must not allocate.
	char name[64];
	std::snprintf(name, sizeof name, "button_up_pixel_array%s", playerText);
	return ModifiableFloatArray(Crc::GenerateChecksumValue(name));
}

// Sets each chosen offset to the full press value instead of adding to it, so a second press
// during the fall starts the movement again from the top. Frets outside the mask keep their
// offset.
void PressFretButtons(const char* playerText, int32_t frets, uint32_t limit)
{
	Script::CArray* offsets = ButtonPressOffsets(playerText);
	if (offsets == nullptr)
		return;
	const float press = Script::GetFloat(StrikeButtonsDetail::kPressValue);
	// Stops at the smallest of the fret count, the caller's limit and the array size, so a short
	// array is never written past its end.
	for (uint32_t k = 0; k < kFretCount && k < limit && k < offsets->GetSize(); ++k)
	{
		if ((frets & kFretBits[k]) != 0)
			offsets->SetFloat(k, press);
	}
}

bool CScreenButtonElements::Exists(uint32_t id) { return StrikeButtonsDetail::FindElement(m_manager, id) != nullptr; }

void CScreenButtonElements::SetZPriority(uint32_t id, float z)
{
	if (Front::CScreenElement* element = StrikeButtonsDetail::FindElement(m_manager, id))
		element->SetZPriority(z);
}

void CScreenButtonElements::SetPos(uint32_t id, float x, float y)
{
	if (Front::CScreenElement* element = StrikeButtonsDetail::FindElement(m_manager, id))
		element->SetPos(x, y, true);
}

void CScreenButtonElements::SetScale(uint32_t id, float x, float y)
{
	if (Front::CScreenElement* element = StrikeButtonsDetail::FindElement(m_manager, id))
		element->SetScale(x, y, false, true);
}

// Applies to sprites only; any other kind of element is left alone. The same checksum serves as
// both material and texture.
void CScreenButtonElements::SetMaterial(uint32_t id, uint32_t material)
{
	auto* sprite = dynamic_cast<Front::CSpriteElement*>(StrikeButtonsDetail::FindElement(m_manager, id));
	if (sprite == nullptr)
		return;
	sprite->SetMaterial(material);
	sprite->SetTexture(material);
}

// Returns false only when there is no state buffer. A missing or unusable player status still
// gives true, with hasStatus left at 0 so that the per-frame call stays idle.
bool CStrikeButtons::ButtonCheckerInit(Script::CStruct* params, Script::CScript* script)
{
	using namespace StrikeButtonsDetail;
	auto* state =
	    script != nullptr ? static_cast<SCheckerState*>(script->AllocStateBuffer(sizeof(SCheckerState))) : nullptr;
	if (state == nullptr)
		return false;
	*state = {};
	if (!Script::Lib::Has(params, "player_status"_crc))
		return true;
	const uint32_t statusName = Script::Lib::ReadChecksum(params, "player_status"_crc, 0);
	const CStruct* status = Script::GetStructure(statusName);
	const int player = status != nullptr ? PlayerIndex(*status) : -1;
	if (player < 0)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning,
		          "ButtonCheckerInit: %08X is no status structure of player 1 or 2", statusName);
		return true;
	}
	// Set only after the player index has been checked, since the per-frame call relies on
	// hasStatus to know there is a status to look up.
	state->status = statusName;
	state->hasStatus = 1;
	SButtonPlayerCache& cache = m_cache[static_cast<size_t>(player)];
	// Forgets what was last sent for this player. The two values below are then taken from the
	// status, so neither alone triggers LightButtons on the first frame unless it has changed
	// since.
	cache = {};
	cache.leftHanded = StatusInteger(*status, kLeftHanded);
	cache.brokenMask = StatusInteger(*status, kBrokenMask);

	// The tuning and the fret looks are shared by both players and read only here, so later
	// changes to these globals take effect in the per-frame call only after another init.
	m_tuning = {.press = Script::GetFloat(kPressValue),
	            .decayTime = Script::GetFloat(0x4A285245),
	            .scaleX = Script::GetFloat(0xDF3E6155),
	            .scaleY = Script::GetFloat(0xA83951C3),
	            .stretchBias = Script::GetFloat(0x0720D051),
	            .stretchDivisor = Script::GetFloat(0x80F61688),
	            .stretchOffsetY = Script::GetFloat(0x304E3DF6)};
	const CStruct* layout = Script::GetStructure(kFretLayout);
	for (size_t k = 0; k < kFretCount; ++k)
	{
		SFretButtonLook& look = m_frets[k];
		// Cleared before the lookup, so a fret without a layout entry falls back to defaults and
		// keeps nothing from an earlier init.
		look = {};
		CStruct* fret = nullptr;
		if (layout == nullptr || !layout->GetStructure(kFretColours[k], &fret) || fret == nullptr)
			continue;
		ReadPair(*fret, kRightPos, look.right);
		ReadPair(*fret, kLeftPos, look.left);
		look.litPressed = ReadMaterial(*fret, kLitPressedMaterial);
		look.pressed = ReadMaterial(*fret, kPressedMaterial);
		look.idle = ReadMaterial(*fret, kIdleMaterial);
	}
	return true;
}

// Sends a value only when it differs from the cached one, with exact comparison, as equal inputs
// give equal results from frame to frame. If the element does not exist the cache stays untouched,
// so the values are still sent once it appears.
void CStrikeButtons::PlacePiece(SButtonPieceCache& cache, uint32_t id, float z, float x, float y, const float* scale)
{
	if (!m_elements.Exists(id))
		return;
	if (cache.z != z)
	{
		m_elements.SetZPriority(id, z);
		cache.z = z;
	}
	if (cache.x != x || cache.y != y)
	{
		m_elements.SetPos(id, x, y);
		cache.x = x;
		cache.y = y;
	}
	// A null scale means the piece keeps the scale it has; piece D is placed this way.
	if (scale != nullptr && (cache.scaleX != scale[0] || cache.scaleY != scale[1]))
	{
		m_elements.SetScale(id, scale[0], scale[1]);
		cache.scaleX = scale[0];
		cache.scaleY = scale[1];
	}
}

// Chooses the material of piece D for each fret. The caller must pass at least kFretCount offsets,
// already lowered for this frame.
void CStrikeButtons::LightButtons(int player, const Script::CStruct& status, int32_t held,
                                  std::span<const float> offsets)
{
	using namespace StrikeButtonsDetail;
	for (size_t k = 0; k < kFretCount; ++k)
	{
		const uint32_t id = kButtonPieceIds[static_cast<size_t>(player)][kPieceD][k];
		if (!m_elements.Exists(id))
			continue;
		const SFretButtonLook& look = m_frets[k];
		// A broken string shows its button as pressed even when the fret is not held. A held fret
		// with offset 5 gets litPressed, the same fret at 0 gets pressed, and a fret neither held
		// nor broken gets idle whatever its offset.
		const bool pressed = (held & kFretBits[k]) != 0 || StatusInteger(status, kBrokenString[k]) > 0;
		m_elements.SetMaterial(id, pressed ? (offsets[k] > 0.0f ? look.litPressed : look.pressed) : look.idle);
	}
}

// Works in a fixed order: read offsets and input, place the pieces, lower the offsets, then update
// materials. Placing before lowering lets a new press be drawn once at its full height.
bool CStrikeButtons::ButtonCheckerPerFrame(Script::CStruct*, Script::CScript* script)
{
	using namespace StrikeButtonsDetail;
	const auto* state = script != nullptr ? static_cast<const SCheckerState*>(script->GetStateBuffer()) : nullptr;
	if (state == nullptr || state->hasStatus == 0)
		return true;
	// Looked up by name again on each call, so a status structure that has gone away ends the call
	// early instead of leaving an old pointer in use.
	const CStruct* status = Script::GetStructure(state->status);
	const int player = status != nullptr ? PlayerIndex(*status) : -1;
	if (player < 0)
		return true;
	SButtonPlayerCache& cache = m_cache[static_cast<size_t>(player)];

	Script::CArray* offsetArray = ButtonPressOffsets(PlayerText(player));
	std::array<float, kFretCount> offsets{};
	// A missing or short array leaves the remaining offsets at 0, which draws those buttons at
	// rest.
	for (uint32_t k = 0; offsetArray != nullptr && k < kFretCount && k < offsetArray->GetSize(); ++k)
		offsets[k] = offsetArray->GetFloat(k);
	// The time this frame added to the song timer, so that a replayed song presses and releases as it played.
	const float frameSeconds = Script::GetFloat("current_deltatime"_crc);
	const int32_t leftHanded = StatusInteger(*status, kLeftHanded);
	int32_t held = 0;
	// With note input disabled held stays 0, so the buttons look released even if the player holds
	// frets down.
	if (Script::GetInteger("disable_note_input"_crc) == 0)
	{
		const int32_t controller = StatusInteger(*status, "controller"_crc);
		if (const Inp::CPadData* pad = m_game.Services().pads.ControllerPad(controller))
			held = HeldFretPattern(*pad, controller);
	}

	const auto& ids = kButtonPieceIds[static_cast<size_t>(player)];
	for (size_t k = 0; k < kFretCount; ++k)
	{
		const float p = offsets[k];
		const SFretButtonLook& look = m_frets[k];
		const float* pos = leftHanded == 1 ? look.left : look.right;
		// The negative x scale mirrors the piece for left-handed play; the y scale is the same for
		// both hands.
		const float scale[2] = {leftHanded == 1 ? -m_tuning.scaleX : m_tuning.scaleX, m_tuning.scaleY};
		// A raised button moves up one whole layer. Its pieces lie between 4.6 and 4.9 and those
		// of a resting one between 3.6 and 3.9, so the two groups never mix.
		const float z = p > 0.0f ? 4.0f : 3.0f;
		// The y scale of piece C grows in a line with the press. With a bias of 6 and a divisor of
		// 8, an offset of 0 gives 0.75 and an offset of 10 gives 2. The divisor must not be 0.
		const float stretch[2] = {scale[0], (p + m_tuning.stretchBias) / m_tuning.stretchDivisor};
		PlacePiece(cache.pieces[kPieceA][k], ids[kPieceA][k], z + 0.9f, pos[0], pos[1], scale);
		PlacePiece(cache.pieces[kPieceB][k], ids[kPieceB][k], z + 0.6f, pos[0], pos[1], scale);
		PlacePiece(cache.pieces[kPieceC][k], ids[kPieceC][k], z + 0.7f, pos[0], pos[1] - m_tuning.stretchOffsetY,
		           stretch);
		// Piece D shifts by the offset itself and is the only piece whose position depends on it.
		PlacePiece(cache.pieces[kPieceD][k], ids[kPieceD][k], z + 0.8f, pos[0], pos[1] - p, nullptr);
	}

	// The offsets fall back towards 0; a decay time that is not positive drops them at once.
	float sum = 0.0f;
	for (size_t k = 0; k < kFretCount; ++k)
	{
		// A full press takes decayTime to fall to 0, whatever the frame rate. With a press of 20,
		// a decay time of 0.1 and a frame of 0.02, each frame takes off 4, so the button is down
		// after five frames.
		const float fall = m_tuning.decayTime > 0.0f ? m_tuning.press * frameSeconds / m_tuning.decayTime : offsets[k];
		offsets[k] = std::max(0.0f, offsets[k] - fall);
		// Written back because the array is where the next frame, and any press in between, finds
		// the offsets.
		if (offsetArray != nullptr && k < offsetArray->GetSize())
			offsetArray->SetFloat(static_cast<uint32_t>(k), offsets[k]);
		sum += offsets[k];
	}

	const int32_t broken = StatusInteger(*status, kBrokenMask);
	// The sum keeps changing while a single button falls, so the materials are refreshed up to the
	// frame in which it comes to rest. The mask stands for the broken string values, which are
	// read only inside LightButtons, so a change to those values alone does not cause a refresh.
	if (held != cache.held || leftHanded != cache.leftHanded || broken != cache.brokenMask || sum != cache.pressSum)
	{
		cache.held = held;
		cache.leftHanded = leftHanded;
		cache.brokenMask = broken;
		cache.pressSum = sum;
		LightButtons(player, *status, held, offsets);
	}
	return true;
}

// Frees only the script's own state. The piece caches, tuning and looks stay in the object until
// the next init.
bool CStrikeButtons::ButtonCheckerCleanup(Script::CStruct*, Script::CScript* script)
{
	if (script != nullptr)
		script->FreeStateBuffer();
	return true;
}

namespace StrikeButtonsDetail
{
namespace
{

// Every float of `keys`; false (naming the first missing one) when one is missing.
template <size_t N> bool ReadFloats(const CStruct* params, const uint32_t (&keys)[N], float (&out)[N])
{
	for (size_t i = 0; i < N; ++i)
	{
		// Stops at the first missing key with out only partly filled, so callers must not use it
		// after a false result.
		if (!Script::Lib::Has(params, keys[i]))
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "SetButtonData: no value %08X", keys[i]);
			return false;
		}
		out[i] = Script::Lib::ReadFloat(params, keys[i], 0.0f);
	}
	return true;
}

// Collects all values in a local structure before touching the global one, so a missing parameter
// leaves the stored data unchanged.
bool SetButtonData(CStruct* params, CScript*)
{
	if (!Script::Lib::Has(params, "color"_crc) || !Script::Lib::Has(params, "array"_crc))
		return false;
	const uint32_t colour = Script::Lib::ReadChecksum(params, "color"_crc, 0);
	const uint32_t name = Script::Lib::ReadChecksum(params, "array"_crc, 0);
	CStruct values;
	// The presence of pos_x selects the form with one fixed position; otherwise the start, end and
	// angle values are all required.
	if (Script::Lib::Has(params, "pos_x"_crc))
	{
		// The order fixes the indices used below. With pos_x 100, pos_y 50 and left_pos_x 300 the
		// right position becomes (100, 50) and the left one (300, 50).
		static constexpr uint32_t kKeys[] = {"pos_x"_crc, "pos_y"_crc, "left_pos_x"_crc};
		float v[3];
		if (!ReadFloats(params, kKeys, v))
			return false;
		values.AddPair(kRightPos, v[0], v[1]);
		values.AddPair(kLeftPos, v[2], v[1]);
	}
	else
	{
		// Reordering these keys means changing the indices below too: v[0] and v[7] are the
		// angles, v[2] and v[4] the shared heights.
		static constexpr uint32_t kKeys[] = {"angle"_crc, "start_x"_crc,      "start_y"_crc,    "end_x"_crc,
		                                     "end_y"_crc, "left_start_x"_crc, "left_end_x"_crc, "left_angle"_crc};
		float v[8];
		if (!ReadFloats(params, kKeys, v))
			return false;
		// Left-handed play mirrors the x positions; the heights are shared.
		values.AddPair("start_pos"_crc, v[1], v[2]);
		values.AddPair("end_pos"_crc, v[3], v[4]);
		values.AddPair("left_start_pos"_crc, v[5], v[2]);
		values.AddPair("left_end_pos"_crc, v[6], v[4]);
		values.AddFloat("angle"_crc, v[0]);
		values.AddFloat("left_angle"_crc, v[7]);
	}
	// The name is looked up first, so ModifiableStructure is asked only for a structure that
	// exists.
	CStruct* structure = Script::GetStructure(name) != nullptr ? ModifiableStructure(name) : nullptr;
	if (structure == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Warning, "SetButtonData: no global structure %08X", name);
		return false;
	}
	CStruct* fret = nullptr;
	// An existing entry for the colour is added to in place, and a new one is made only when there
	// is none. Init reads materials from the same kind of entry as positions.
	if (structure->GetStructure(colour, &fret) && fret != nullptr)
	{
		fret->AppendStructure(&values);
	}
	else
	{
		structure->AddStructure(colour, &values);
	}
	return true;
}

// The three checker functions work on a CStrikeButtons object, while SetButtonData needs none and
// is a plain function.
const Script::SFunctionRow kRows[] = {
    {"ButtonCheckerInit", Script::Member<&CStrikeButtons::ButtonCheckerInit>()},
    {"ButtonCheckerPerFrame", Script::Member<&CStrikeButtons::ButtonCheckerPerFrame>()},
    {"ButtonCheckerCleanup", Script::Member<&CStrikeButtons::ButtonCheckerCleanup>()},
    {"SetButtonData", SetButtonData},
};

} // namespace
} // namespace StrikeButtonsDetail

std::span<const Script::SFunctionRow> CStrikeButtons::Rows() { return StrikeButtonsDetail::kRows; }

} // namespace Game
