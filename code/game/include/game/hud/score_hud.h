// The score HUD of each player: the score counter, the multiplier tubes, the streak lights, the note-streak counter,
// the star-power bulbs, the rock meter (needle, backgrounds and lights) and the face-off needle, all screen elements
// that the HUD scripts create by name.
//
//   UpdateScoreFastInit player_status = <player1_status | player2_status>
//       forgets the player's old elements and caches, reads the game's mode globals and finds every element of the
//       player by name (a missing one stays empty and is skipped); true.
//   UpdateScoreFastPerFrame player_status = <status> time = <song time>
//       one HUD update: only what the score, star power, health or streak changed since the last call is touched;
//       true.
//   UpdateNixie player = <1 | 2>
//       forgets the last streak and multiplier drawn, so that the next update redraws the streak lights and the
//       multiplier tubes (star power switching on or off doubles the multiplier without a new note); true.
//
// It also fills the gameplay's IStarPowerHud (StarPowerOn, KillPulsateStarPowerBulbs, score_script_functions.h) over
// the same elements.
//
// Element names are made from printf formats with the player text ("p1"/"p2") and a number, and looked up by their
// name checksum; the star-power bulbs, the ready glow and the star-power-on elements have fixed identifiers. The HUD
// keeps weak references to the elements it found (Obj::CObjectPtr): an element destroyed during the song reads
// empty and is skipped. In the co-op modes (`p2_career`, `p2_coop` with both status structures) both players draw
// on player 1's elements and the score and streak are the sums of both players'.
//
// Script globals the HUD reads (all are content of the scripts; a missing one reads 0): `health_scale`, the
// structure 0x32DBFA3E (0xD732CD25 in co-op) whose float 0x7576BD67 is the widest the score counter may be drawn,
// the structure 0xD469BCB6 whose float 0x3BA8536B is the bulbs' width scale, the floats 0x884DB458 / 0x1144E5E2
// (the star power last drawn per player), the streak-light colour array 0x7FD3D839 and the flags
// "g_flash_red_going_p1"/"_p2". Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "game/rules/score_script_functions.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/model/ref_counted.h"

namespace Front
{
class CScreenElementManager;
} // namespace Front

namespace Game
{

// What the HUD does to its elements; each call is on an element the HUD found through Find and holds.
class IHudElements
{
public:
	virtual ~IHudElements() = default;
	// The element with that identifier; null when there is none.
	virtual Obj::CRefCounted* Find(uint32_t id) = 0;
	// The property operation with {text = `text`}.
	virtual void SetText(Obj::CRefCounted& element, const char* text) = 0;
	// The element's width as laid out now (a text's measured width).
	virtual float Width(Obj::CRefCounted& element) = 0;
	// Scale, alpha and rotation (degrees), each applied at once (no morph).
	virtual void SetScale(Obj::CRefCounted& element, float x, float y) = 0;
	virtual void SetAlpha(Obj::CRefCounted& element, float alpha) = 0;
	virtual void SetRotation(Obj::CRefCounted& element, float degrees) = 0;
	virtual void SetColour(Obj::CRefCounted& element, uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
	// A sprite's texture, by name checksum.
	virtual void SetTexture(Obj::CRefCounted& element, uint32_t texture) = 0;
	virtual bool GetFloatTag(Obj::CRefCounted& element, uint32_t tag, float* value) = 0;
	virtual void SetFloatTag(Obj::CRefCounted& element, uint32_t tag, float value) = 0;
};

// The HUD's elements as screen elements of the manager the program makes for each pass (none between passes: every
// element is then missing).
class CScreenHudElements final : public IHudElements
{
public:
	explicit CScreenHudElements(const std::unique_ptr<Front::CScreenElementManager>& manager) : m_manager(manager) {}

	Obj::CRefCounted* Find(uint32_t id) override;
	void SetText(Obj::CRefCounted& element, const char* text) override;
	float Width(Obj::CRefCounted& element) override;
	void SetScale(Obj::CRefCounted& element, float x, float y) override;
	void SetAlpha(Obj::CRefCounted& element, float alpha) override;
	void SetRotation(Obj::CRefCounted& element, float degrees) override;
	void SetColour(Obj::CRefCounted& element, uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
	void SetTexture(Obj::CRefCounted& element, uint32_t texture) override;
	bool GetFloatTag(Obj::CRefCounted& element, uint32_t tag, float* value) override;
	void SetFloatTag(Obj::CRefCounted& element, uint32_t tag, float value) override;

private:
	const std::unique_ptr<Front::CScreenElementManager>& m_manager;
};

inline constexpr int kHudPlayers = 2;
inline constexpr int kHudStreakDigits = 4;
inline constexpr int kHudStreakLights = 5;
inline constexpr int kHudTubes = 6;
inline constexpr int kHudNixies = 4;
inline constexpr int kHudBulbs = 6;
// Star power that fills one bulb (100 / 6).
inline constexpr float kHudBulbShare = 16.6667f;
// The float tag in which a bulb's glow keeps the alpha it was last drawn with.
inline constexpr uint32_t kBulbAlphaTag = 0x898B0C73;

// The elements of one player.
struct SHudElements
{
	Obj::CObjectPtr score;
	std::array<Obj::CObjectPtr, kHudStreakDigits> streakDigits; // ones, tens, hundreds, thousands
	Obj::CObjectPtr streakIcon;
	Obj::CObjectPtr needle;
	Obj::CObjectPtr bgGreen, bgRed, bgYellow;
	Obj::CObjectPtr lightsRed, lightsGreen, lightsYellow;
	std::array<Obj::CObjectPtr, kHudTubes> tubes, tubesFull;
	std::array<Obj::CObjectPtr, kHudStreakLights> unlit, halfLit, allLit;
	std::array<Obj::CObjectPtr, kHudNixies> nixieA; // x1 x2 x3 x4
	std::array<Obj::CObjectPtr, kHudNixies> nixieB; // x2 x4 x6 x8 (star power)
	std::array<Obj::CObjectPtr, kHudBulbs> bulbFill, bulbGlow;
	// Face-off: the player's side of the tug-of-war.
	Obj::CObjectPtr faceoffBg, faceoffCrystal;
};

// What the HUD drew last for one player; −1 forces a redraw.
struct SHudCache
{
	int64_t score = -1;
	float starPower = -1.0f;
	float health = -1.0f;
	int32_t run = -1;
	int32_t multiplier = -1;
	bool counterShown = false;
};

class CScoreHud final : public IStarPowerHud
{
public:
	explicit CScoreHud(IHudElements& elements) : m_elements(elements) {}

	bool ScriptUpdateScoreFastInit(Script::CStruct* params, Script::CScript* script);
	bool ScriptUpdateScoreFastPerFrame(Script::CStruct* params, Script::CScript* script);
	bool ScriptUpdateNixie(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

	bool StarPowerOn(Script::CStruct* params, Script::CScript* caller) override;
	bool KillPulsateStarPowerBulbs(Script::CStruct* params, Script::CScript* caller) override;

	const SHudCache& Cache(int player) const { return m_cache[player == 1 ? 1 : 0]; }
	// Starts set; cleared the first time a co-op streak reaches a multiplier of 8 outside the attract mode.
	bool CoopEightTimesPending() const { return m_coopEightTimesPending; }

private:
	// The mode globals read by UpdateScoreFastInit.
	struct SModes
	{
		uint32_t gameMode = 0;
		int32_t bossBattle = 0;
		int32_t attractMode = 0;
		bool coop = false;
		bool faceoff = false;
	};

	void FindElements(int player);
	void UpdateScore(int player, float timeMs);
	void UpdateFaceoffNeedle();
	void UpdateStarPower(int player, float amount);
	void UpdateHealth(int player, float timeMs);
	void UpdateLeader(float timeMs);
	void UpdateStreak(int player);
	void ShowStreakTextures(SHudElements& set, int32_t multiplier, bool starPower);
	void ShowNixies(SHudElements& set, int32_t multiplier, bool starPower);
	void ShowStreakLights(SHudElements& set, int32_t run);
	void ShowStreakCounter(int player, SHudElements& set, int32_t run);

	void Alpha(const Obj::CObjectPtr& element, float alpha);
	void Scale(const Obj::CObjectPtr& element, float x, float y);
	// The elements a player draws on: player 1's in co-op.
	SHudElements& DrawSet(int player) { return m_sets[m_modes.coop ? 0 : player]; }

	IHudElements& m_elements;
	std::array<SHudElements, kHudPlayers> m_sets;
	std::array<SHudCache, kHudPlayers> m_cache{};
	SModes m_modes;
	bool m_coopEightTimesPending = true;
};

} // namespace Game
