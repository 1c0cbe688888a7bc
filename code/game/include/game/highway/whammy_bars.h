// Whammy bars and note effects. A sustained note's whammy bar is a gem mover's sprite (gem_mover.h) that takes one
// of three looks: normal, star power and dead. While a note is held its bar is lit and tagged `holding` (the movers
// then pin its head at the strike line, so it shortens until the note's end); a released or missed note's bar
// turns dead and scrolls away. Each player has a whammy wave, a script global float array (player 1 0xB955C5BF,
// player 2 0xCE52F529, newest value first) that the scripts feed from the whammy input and that shapes the bar.
// The note effects are a sprite and a 2D particle system (particles_2d.h) at the strike line: one per hit, and one
// per held fret while a hold lasts.
//
//   MakeDeadWhammy name player       the dead look (`dead_whammy`, z 3.1), the mover's state becomes `dead`
//   MakeStarWhammy name player       the star-power look (z 4.0), lit unless 0x392E3940 is 1
//   MakeNormalWhammy name player     the normal look; false (nothing) while the player's star power is on
//   SetNewWhammyValue player_status value player 0xC46283AE   shifts the wave and enters `value`
//   SetAllWhammyValues value player  flattens the wave to `value`
//   UpdateWhammyBarProps <head> 0x6EE32EE3 start_pos 0x46279545 start_scale 0xEB2F99A6 name 0x404C3AC4 0x7CF83434
//                                    places the bar `name` by the wave's integral; false once it has run out
//   NoteFX star player name pos      one hit effect; adds particle_id, fx_id and 0x43DE08BD to the caller
//   WhammyFXOn / WhammyFXOff song array_entry player_status pattern   the held frets' effects on and off
//   WhammyFXOffAll player_status     every fret's effect off at once
//
// The effects' particle systems live in the 2D particle systems the bars are given (particles_2d.h).
// The looks come from the mover's material structure: the sub-structure of `button_models` named by the mover's
// fret colour. The functions are members of CWhammyBars (Rows), which the program makes over its gem movers and
// screen elements; it is also the note holds' INoteHoldElements (reached through CNoteHoldElementsRelay, as the
// gameplay owner is made before the movers). Tuning values are script globals with no program default. Main
// thread only.
#pragma once

#include <cstdint>
#include <span>

#include "game/highway/particles_2d.h"
#include "game/rules/note_hold.h"
#include "game/rules/null_services.h"
#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"

namespace Game
{

class CGameplay;
class CGemMovers;
class IGemElements;

// The note holds' elements until the whammy bars exist (and after they go): the null elements answer then.
class CNoteHoldElementsRelay final : public INoteHoldElements
{
public:
	bool HasElements() override { return Target().HasElements(); }
	bool ElementExists(uint32_t id) override { return Target().ElementExists(id); }
	void LightWhammyBar(uint32_t id, float property) override { Target().LightWhammyBar(id, property); }
	void KillWhammyBar(uint32_t id) override { Target().KillWhammyBar(id); }

	INoteHoldElements* target = nullptr;

private:
	INoteHoldElements& Target() { return target != nullptr ? *target : m_none; }
	CNullScreenElements m_none;
};

// The whammy wave of player index 0/1 ready to be changed: a float array global; null when there is none.
Script::CArray* WhammyWave(int player);

// The wave's integral at `u` samples: the whole samples before u plus the step to the next one times the fraction
// (indexes clamped to `limit` - 1; samples past the array's end read 0).
float WhammyIntegral(const Script::CArray& wave, double u, int64_t limit);

struct SWhammyBarServices
{
	CGameplay& game;
	CGemMovers& movers;
	IGemElements& elements;
	C2DParticleSystems& particles;
};

class CWhammyBars final : public INoteHoldElements
{
public:
	explicit CWhammyBars(const SWhammyBarServices& services) : m_services(services) {}
	CWhammyBars(const CWhammyBars&) = delete;
	CWhammyBars& operator=(const CWhammyBars&) = delete;

	// ---- The note holds' elements
	bool HasElements() override { return true; }
	bool ElementExists(uint32_t id) override;
	void LightWhammyBar(uint32_t id, float property) override;
	void KillWhammyBar(uint32_t id) override;

	// Gives the bar of mover `id` a look: the material under `look` in the mover's material structure, the shader
	// values (and the lit value 1.0 when `lit`) and z-priority `z`; with `setState` the mover's state becomes
	// `state`. False when no mover has that id.
	bool SetWhammyLook(uint32_t id, int player, uint32_t look, float z, bool setState, uint32_t state, bool lit);

	const C2DParticleSystems& Particles() const { return m_services.particles; }

	// ---- Script functions (Rows binds them)
	bool ScriptMakeDeadWhammy(Script::CStruct* params, Script::CScript* script);
	bool ScriptMakeStarWhammy(Script::CStruct* params, Script::CScript* script);
	bool ScriptMakeNormalWhammy(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetNewWhammyValue(Script::CStruct* params, Script::CScript* script);
	bool ScriptSetAllWhammyValues(Script::CStruct* params, Script::CScript* script);
	bool ScriptUpdateWhammyBarProps(Script::CStruct* params, Script::CScript* script);
	bool ScriptNoteFX(Script::CStruct* params, Script::CScript* script);
	bool ScriptWhammyFXOn(Script::CStruct* params, Script::CScript* script);
	bool ScriptWhammyFXOff(Script::CStruct* params, Script::CScript* script);
	bool ScriptWhammyFXOffAll(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	// The looks MakeDeadWhammy, MakeStarWhammy and MakeNormalWhammy give a bar.
	enum class EWhammyLook
	{
		Dead,
		Star,
		Normal,
	};
	// The bar `name` of the parameters' player takes the look; false when either is missing, or when star power
	// keeps its own look on a bar that would become normal.
	bool MakeWhammy(Script::CStruct* params, EWhammyLook look);
	// The held-note effect of one fret of player index 0/1: on at (x, y), or off (`stop`: the particles die out).
	void WhammyEffectOn(int player, size_t fret, float x, float y);
	void WhammyEffectOff(int player, size_t fret, bool stop);
	// WhammyFXOn/Off: the sustained frets of the pattern in the entry.
	bool SustainedEffects(Script::CStruct* params, bool on);

	SWhammyBarServices m_services;
	// Repeated hit effects of one name get distinct ids: the name plus this counter (0-256).
	uint32_t m_fxCounter = 0;
};

} // namespace Game
