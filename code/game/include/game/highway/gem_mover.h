// The 2D highway's gem movers: every moving element of the highway (a note's gem, a sustain's whammy bar, a beat
// line) is an entry of one table that records where its element starts and ends, when it started and how fast the
// player's highway runs. Once per frame the song frame calls UpdateGemMovers, which places every element along the
// shared perspective curve by song time, stretches sustain bars between their head and tail, and retires movers
// that have travelled past the end.
//
// The curve: two script global float arrays A (0x1BF47D6B) and B (0x472D71B8), N = the size of A, one sample per
// 1/1024 of a travel. A travel lasts T = |gem travel time (global 0x763CF0A8) / the mover's speed| seconds. For a
// progress u (1/1024 travels since the start time) the curve value is B[k0] + (A[k1] - A[k0]) x (u - floor(u)),
// k0 and k1 the samples of u and u + 1, taken modulo N for gems and beat lines and clamped to N - 1 for sustain
// bars. A curve whose B is shorter than A reads 0 past B's end.
//
// The table holds at most 1,024 movers, kept dense: removing one moves the last into its place (and the update
// visits that slot again). The 1,025th mover is refused with one log line. Movers name their element by
// identifier and reach it through IGemElements on every use: an element that does not exist (or was destroyed)
// makes the mover's updates do nothing visible.
//
// CGemMovers is the gameplay's highway (the IGemMovers service of the song frame and GemStep): made by the program
// over its gameplay owner, the screen elements and the song clock, its script functions are members (Rows). The
// gem constants of SetGemConstants (button_models and the size globals) are read when the scripts ask. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/crc.h"
#include "game/rules/null_services.h"
#include "game/rules/song_frame.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Game
{

class CGameplay;

inline constexpr int kMaxGemMovers = 1024;

// The song time the movers run on, in seconds.
class ISongClock
{
public:
	virtual ~ISongClock() = default;
	virtual double SongSeconds() = 0;
};

// The song timer of the current script system.
class CScriptSongClock final : public ISongClock
{
public:
	double SongSeconds() override;
};

// The highway's screen elements, by identifier. Every operation on an element that does not exist does nothing
// (and reads false).
class IGemElements
{
public:
	virtual ~IGemElements() = default;
	virtual bool Exists(uint32_t id) = 0;
	// Creates an element of `type` (a type name checksum) with the identifier and properties; false when nothing
	// was made.
	virtual bool Create(uint32_t type, uint32_t id, Script::CStruct& props) = 0;
	// Applies a property structure (material, materialprops, ...).
	virtual void SetProps(uint32_t id, Script::CStruct& props) = 0;
	virtual void Destroy(uint32_t id) = 0;
	// Without `forced` only the target changes and the element's morph moves it.
	virtual void SetPos(uint32_t id, float x, float y, bool forced) = 0;
	// An absolute scale.
	virtual void SetScale(uint32_t id, float x, float y, bool forced) = 0;
	virtual void SetJust(uint32_t id, float x, float y) = 0;
	virtual void SetAlpha(uint32_t id, float alpha) = 0;
	virtual void SetLock(uint32_t id, bool locked) = 0;
	virtual bool GetTag(uint32_t id, uint32_t tag, int32_t* value) = 0;
	virtual void SetTag(uint32_t id, uint32_t tag, int32_t value) = 0;
	virtual void RemoveTag(uint32_t id, uint32_t tag) = 0;
	// The first component of a material property of the element's sprite; false when it has none.
	virtual bool GetMaterialProp(uint32_t id, uint32_t name, float* value) = 0;
	// The element's base height (unscaled) and current rotation in radians.
	virtual bool GetShape(uint32_t id, float* baseHeight, float* rotation) = 0;
};

// The program's gem movers, made after the gameplay owner that reaches them through this relay; the null movers
// (null_services.h) answer while there are none.
class CGemMoversRelay final : public IGemMovers
{
public:
	void UpdateGemMovers(Script::CScript* caller) override;
	bool LaunchGemEvent(uint32_t event, bool hasPlayer, int player) override;
	bool CreateGem(const Script::CStruct& gem) override;
	bool GemTag(uint32_t gem, uint32_t tag, int32_t* value) override { return Target().GemTag(gem, tag, value); }
	bool GemExists(uint32_t gem) override { return Target().GemExists(gem); }
	void RemoveGem(uint32_t gem) override { Target().RemoveGem(gem); }

	IGemMovers* target = nullptr;

private:
	IGemMovers& Target() { return target != nullptr ? *target : m_none; }
	CNullGemMovers m_none;
};

// One moving element.
struct SGemMover
{
	uint32_t element = 0;
	float startX = 0.0f, startY = 0.0f;
	float endX = 0.0f, endY = 0.0f;
	float startScale = 0.0f, endScale = 0.0f;
	// Seconds of song time; a held sustain's start moves forward while its head is pinned.
	double startTime = 0.0;
	double tailStartTime = 0.0;
	float lastValue = 0.0f;
	// Frames on which the curve value stayed behind the last one (the element has passed the end). Only frames on
	// which the song clock moved on since lastSeconds count: a paused song's frames leave every element standing.
	int32_t wrapCount = 0;
	double lastSeconds = 0.0;
	float speed = 1.0f;
	bool hasTail = false;
	float tailLength = 0.0f; // in highway travels
	uint32_t container = 0;
	uint32_t type = 0;
	int32_t player = 0;
	uint32_t colour = 0;
};

// What a new mover is made with (CFuncs::CreateGemMoverEntry).
struct SGemMoverSetup
{
	uint32_t element = 0;
	float startX = 0.0f, startY = 0.0f;
	float endX = 0.0f, endY = 0.0f;
	float startScale = 1.0f, endScale = 1.0f;
	float offsetSeconds = 0.0f;
	bool hasTail = false;
	uint32_t container = 0;
	float tailLength = 0.0f;
	uint32_t type = 0;
	// The player as the movers count them: 0 or 1. The script functions (CreateGemMover, Create2DGem) take the
	// player as the scripts count: 1 or 2 (1 when absent), and subtract 1.
	int32_t player = 0;
	uint32_t colour = 0;
	float speed = 1.0f;
};

// One fret's part of the gem constants (button_models.<colour>).
struct SFretConstants
{
	float leftStart[2] = {}, leftEnd[2] = {}, start[2] = {}, end[2] = {};
	uint32_t starPowerHammerMaterial = 0, starPowerMaterial = 0;
	uint32_t battleStarHammerMaterial = 0, battleStarMaterial = 0;
	uint32_t starHammerMaterial = 0, starMaterial = 0;
	uint32_t gemHammerMaterial = 0, gemMaterial = 0;
	uint32_t starPowerWhammyMaterial = 0, whammyMaterial = 0;
	float leftAngle = 0.0f, angle = 0.0f;
};

struct SGemConstants
{
	std::array<SFretConstants, 5> frets{};
	float gemTravelTime = 0.0f;
	float materialValue1 = 0.0f; // material property value 0x8011391A
	float materialValue2 = 0.0f; // material property value 0x716D6A56
	float destroyTime = 0.0f;
	float whammyOffsetMs = 0.0f; // 0x6F8241BB
	float gemStartScale = 0.0f, gemEndScale = 0.0f, gemStarScale = 0.0f;
	float gemYJust = 0.0f, starYJust = 0.0f;
};

// The mover types the highway knows.
inline constexpr uint32_t kGemMoverGem = Crc::NameChecksum("gem");
inline constexpr uint32_t kGemMoverStar = Crc::NameChecksum("star");
inline constexpr uint32_t kGemMoverWhammy = Crc::NameChecksum("whammy");
inline constexpr uint32_t kGemMoverFretbar = Crc::NameChecksum("fretbar");

struct SGemMoverServices
{
	CGameplay& game;
	IGemElements& elements;
	ISongClock& clock;
};

class CGemMovers final : public IGemMovers
{
public:
	explicit CGemMovers(const SGemMoverServices& services);
	CGemMovers(const CGemMovers&) = delete;
	CGemMovers& operator=(const CGemMovers&) = delete;

	// ---- The song frame's and GemStep's calls
	void UpdateGemMovers(Script::CScript* caller) override;
	bool LaunchGemEvent(uint32_t event, bool hasPlayer, int player) override;
	bool CreateGem(const Script::CStruct& gem) override;
	bool GemTag(uint32_t gem, uint32_t tag, int32_t* value) override;
	bool GemExists(uint32_t gem) override;
	void RemoveGem(uint32_t gem) override;

	// ---- The table
	// Appends a mover and places its element at once (CFuncs::CreateGemMoverEntry). False when the initial curve
	// index is negative (the mover remains) or the table is full (no mover).
	bool CreateGemMoverEntry(const SGemMoverSetup& setup);
	// One update of every mover.
	void Update();
	// Removes the mover of `element`; false when no mover has it.
	bool RemoveMoverOf(uint32_t element);
	// Removes the mover in `slot`: the last mover takes its place.
	void RemoveAt(int slot);
	bool HasMover(uint32_t element) const;
	// The mover of `element`; null when no mover has it.
	SGemMover* FindMover(uint32_t element);
	int Count() const { return m_count; }
	std::span<const SGemMover> Movers() const { return {m_movers.data(), static_cast<size_t>(m_count)}; }

	// ---- Gem constants, gem creation and gem events
	void LoadGemConstants();
	const SGemConstants& Constants() const { return m_constants; }
	// Makes the 2D gem (and its whammy bar) of one fret of one note.
	void Create2DGemElements(Script::CStruct* status, int player, uint32_t colour, int32_t marker, float time,
	                         int32_t entry, int fret, const Script::CArray* notes);
	// The other machine's attack icon for its player (our player 2): `icon` is the sender's icon checksum, `index` the
	// attack's entry in the global array 0xAB5DD1F9 (its only entry when it has one). The icon's element is the
	// checksum continued once more with "_battle_icon"; an existing one takes the card's texture at alpha 0.5, else
	// the script 0x6059C03A makes it.
	void ShowRemoteBattleIcon(uint32_t icon, int index);
	// Applies a gem event to every mover (with `hasPlayer` only to the player's).
	void GemMoverEvent(uint32_t event, bool hasPlayer, int player);

	// ---- Script functions (Rows binds them to the movers)
	// `player` counts from 1 (the scripts' player1_status is player 1), the mover's player from 0.
	bool ScriptCreateGemMover(Script::CStruct* params, Script::CScript* script);
	bool ScriptUpdateGemMovers(Script::CStruct* params, Script::CScript* script);
	bool ScriptDestroyGem(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetGemConstants(Script::CStruct* params, Script::CScript* script);
	bool ScriptCreate2DGem(Script::CStruct* params, Script::CScript* script);
	bool ScriptCreate2DFretbar(Script::CStruct* params, Script::CScript* script);
	bool ScriptCalculateGemTime(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	// Re-places the mover's element with its scales (CFuncs::SetGemMoverScale).
	void SetGemMoverScale(SGemMover& mover, float startScale, float endScale);

	SGemMoverServices m_services;
	std::array<SGemMover, kMaxGemMovers> m_movers{};
	int m_count = 0;
	SGemConstants m_constants;
};

} // namespace Game
