// The five fret buttons at the strike line of each player's highway, kept in step with the frets: a struck or held
// fret's button sinks by its press offset and rises back as the offset decays, a held fret's light changes
// material, and left-handed play mirrors the layout. Also SetButtonData, which fills the fret layout structures.
//
//   ButtonCheckerInit player_status        keeps the status structure's name on the calling script, reads the
//                                          player's left-handed flag and broken strings, clears the element cache
//                                          (so the next frame writes every piece) and loads the tuning and each
//                                          fret's positions and materials from the fret layout (0x9766DE59); true
//   ButtonCheckerPerFrame                  one frame of the buttons (below); true
//   ButtonCheckerCleanup                   frees the calling script's state; true
//   SetButtonData color array a b c | angle ... left_angle
//                                          writes the fret `color` of the global structure `array`: the strike-line
//                                          pairs 0xE7B824CE (a, b) and 0x82030150 (c, b), or the eight-value form's
//                                          start_pos, end_pos, left_start_pos, left_end_pos, angle and left_angle;
//                                          false without `color`, `array` or a value
//
// Each fret of each player has four pieces, screen elements with fixed identifiers that the scripts create: A and
// B the button, C the stretching piece under it, D the moving light. A frame places them at the fret's position
// (left-handed: the left pair and a negative x scale), over the others while the fret is pressed down (z 4.x, else
// 3.x); C stretches with the offset and D moves up by it. Only what changed since the last frame is written. Then
// each offset of `button_up_pixel_array<p1|p2>` decays by press value x frame time / decay time, never below 0 (the
// frame time is `current_deltatime`, what the song frame added to the song timer, so a replay presses as it
// played); and when the held frets, the hand, the broken strings or the offsets' sum changed, every light takes
// its material: pressed (held, or a broken string) with the offset above 0, pressed, or idle.
//
// The held frets come from the player's controller (the status `controller`) unless `disable_note_input` is set.
// The elements are reached through IButtonElements; a missing element is skipped. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "game/rules/frets.h"
#include "gel/scripting/loading/script_functions.h"

namespace Front
{
class CScreenElementManager;
}

namespace Script
{
class CArray;
}

namespace Game
{

class CGameplay;

inline constexpr int kButtonPieces = 4;
inline constexpr int kButtonPlayers = 2;

// The identifiers of the pieces: [player][piece A..D][fret green..orange].
extern const std::array<std::array<std::array<uint32_t, kFretCount>, kButtonPieces>, kButtonPlayers> kButtonPieceIds;

// The press offsets of a player's buttons: the global float array "button_up_pixel_array" followed by the player's
// text ("p1"/"p2"), ready to be changed; null when it is missing or holds no floats.
Script::CArray* ButtonPressOffsets(const char* playerText);
// The buttons of the frets in `frets` (fret bits), among the first `limit`, sink to the press value 0xBDA1D29B.
void PressFretButtons(const char* playerText, int32_t frets, uint32_t limit = kFretCount);

// The buttons' screen elements by identifier; an operation on an element that does not exist does nothing.
class IButtonElements
{
public:
	virtual ~IButtonElements() = default;
	virtual bool Exists(uint32_t id) = 0;
	virtual void SetZPriority(uint32_t id, float z) = 0;
	virtual void SetPos(uint32_t id, float x, float y) = 0;
	virtual void SetScale(uint32_t id, float x, float y) = 0;
	virtual void SetMaterial(uint32_t id, uint32_t material) = 0;
};

// The screen elements of the screen-element manager of the running pass (none between passes). A material also
// names the UI texture of the same name: the material library has no sprite materials.
class CScreenButtonElements final : public IButtonElements
{
public:
	explicit CScreenButtonElements(const std::unique_ptr<Front::CScreenElementManager>& manager) : m_manager(manager) {}
	bool Exists(uint32_t id) override;
	void SetZPriority(uint32_t id, float z) override;
	void SetPos(uint32_t id, float x, float y) override;
	void SetScale(uint32_t id, float x, float y) override;
	void SetMaterial(uint32_t id, uint32_t material) override;

private:
	const std::unique_ptr<Front::CScreenElementManager>& m_manager;
};

struct SButtonTuning
{
	float press = 0.0f;     // 0xBDA1D29B: the offset of a struck fret
	float decayTime = 0.0f; // 0x4A285245
	float scaleX = 0.0f;    // 0xDF3E6155
	float scaleY = 0.0f;    // 0xA83951C3
	float stretchBias = 0.0f;
	float stretchDivisor = 0.0f;
	float stretchOffsetY = 0.0f;
};

struct SFretButtonLook
{
	float right[2] = {};
	float left[2] = {};
	uint32_t litPressed = 0; // 0x986B9971
	uint32_t pressed = 0;    // 0xB76802F1
	uint32_t idle = 0;       // 0x0C646456
};

// What was last written to one piece (-1: nothing yet).
struct SButtonPieceCache
{
	float z = -1.0f;
	float x = -1.0f, y = -1.0f;
	float scaleX = -1.0f, scaleY = -1.0f;
};

struct SButtonPlayerCache
{
	int32_t held = -1;
	int32_t leftHanded = 0;
	int32_t brokenMask = 0;
	float pressSum = -1.0f;
	std::array<std::array<SButtonPieceCache, kFretCount>, kButtonPieces> pieces{};
};

class CStrikeButtons
{
public:
	CStrikeButtons(CGameplay& game, IButtonElements& elements) : m_game(game), m_elements(elements) {}
	CStrikeButtons(const CStrikeButtons&) = delete;
	CStrikeButtons& operator=(const CStrikeButtons&) = delete;

	const SButtonTuning& Tuning() const { return m_tuning; }

	bool ButtonCheckerInit(Script::CStruct* params, Script::CScript* script);
	bool ButtonCheckerPerFrame(Script::CStruct* params, Script::CScript* script);
	bool ButtonCheckerCleanup(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	// Writes what changed of one piece.
	void PlacePiece(SButtonPieceCache& cache, uint32_t id, float z, float x, float y, const float* scale);
	void LightButtons(int player, const Script::CStruct& status, int32_t held, std::span<const float> offsets);

	CGameplay& m_game;
	IButtonElements& m_elements;
	SButtonTuning m_tuning;
	std::array<SFretButtonLook, kFretCount> m_frets{};
	std::array<SButtonPlayerCache, kButtonPlayers> m_cache{};
};

} // namespace Game
