// The 2D gems, whammy bars and beat lines of the highway, made as screen elements on gem movers, and the gem events
// that restyle them.
#include <cmath>
#include <string>

#include "core/crc.h"
#include "core/random.h"
#include "game/highway/gem_mover.h"
#include "game/rules/frets.h"
#include "game/rules/gameplay.h"
#include "game/rules/gem_stepper.h"
#include "game/rules/input_logic_script_functions.h"
#include "game/rules/note_hold.h"
#include "game/rules/run_script.h"
#include "game/rules/score.h"
#include "game/rules/song_arrays.h"
#include "game/rules/star_power.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{
namespace GemCreateDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kSpriteElement = "SpriteElement"_crc;
constexpr uint32_t kContainerElement = "containerelement"_crc;
constexpr uint32_t kRootWindow = "root_window"_crc;
constexpr uint32_t kGemParents[kScorePlayers] = {"gem_containerp1"_crc, "gem_containerp2"_crc};
constexpr uint32_t kFirstGemEvents[kScorePlayers] = {"first_gemp1"_crc, "first_gemp2"_crc};
constexpr uint32_t kFretbarParents[kScorePlayers] = {0xAA68504C, 0x336101F6};
constexpr uint32_t kFretbarLock = 0x56A1EAE3;
constexpr uint32_t kFretbarLead = 0x8E23AC7B;
constexpr uint32_t kMaterialKey1 = 0xAA7BB7BB;
constexpr uint32_t kMaterialKey2 = 0xD40F8291;
constexpr uint32_t kPlayerMaterialKey = 0xE37030E5;
constexpr uint32_t kLitMaterialKey = 0xAD551363;
constexpr uint32_t kBarMaterialKey = 0x6D80164E;
constexpr uint32_t kFretIndexKey = 0xEDBD8D9B;
constexpr uint32_t kBattleAttack = 0xBBB93C4B;
constexpr uint32_t kBattleHoldEnd = 0xF584619D;
constexpr uint32_t kShowEvent = 0x5C6FC8CD;
constexpr uint32_t kBlinkEvent = 0xD27941EF;
constexpr uint32_t kStarsToGemsEvent = 0x40A43492;
constexpr uint32_t kBlinkCounter = 0xAA71709D;
constexpr uint32_t kBlinkScript = 0x25D37E9C;
constexpr uint32_t kBlinkLengths[kScorePlayers] = {0x8CB939E7, 0x15B0685D};

// Both values are read from the scripts at each call, so a change of mode takes effect with the
// next gem or event. A boss battle counts as a battle whatever the game mode is.
bool IsBattle()
{
	return Script::GetChecksum("game_mode"_crc) == "p2_battle"_crc || Script::GetInteger("boss_battle"_crc) != 0;
}

// {name, property} entries of a `materialprops` array.
struct SMaterialProp
{
	uint32_t name;
	float value;
};

// The properties travel as an array of structures under one key, so that a single SetProps call
// hands over the whole list.
void SetMaterialProps(IGemElements& elements, uint32_t id, std::initializer_list<SMaterialProp> props)
{
	Script::CArray array;
	array.SetSizeAndType(static_cast<uint32_t>(props.size()), Script::ESymbolType::Structure);
	uint32_t index = 0;
	for (const SMaterialProp& prop : props)
	{
		auto* entry = new Script::CStruct;
		entry->AddChecksum("name"_crc, prop.name);
		entry->AddFloat("property"_crc, prop.value);
		array.SetStructure(index++, entry);
	}
	Script::CStruct structure;
	structure.AddArray("materialprops"_crc, &array);
	elements.SetProps(id, structure);
}

void SetMaterial(IGemElements& elements, uint32_t id, uint32_t material)
{
	Script::CStruct props;
	props.AddChecksum("material"_crc, material);
	elements.SetProps(id, props);
}

} // namespace
} // namespace GemCreateDetail

// Shows the attack icon on a gem whose id came from elsewhere. An icon that already exists is
// restyled in place; otherwise a script is run with the id, the texture and the index.
void CGemMovers::ShowRemoteBattleIcon(uint32_t icon, int index)
{
	using namespace Crc::literals;
	// Create2DGemElements derives its icon ids with the same suffix, so an icon it made for this
	// gem is found here.
	const uint32_t id = Crc::ExtendChecksum(icon, "_battle_icon");
	const Script::CArray* cards = Script::GetArray(0xAB5DD1F9);
	const Script::CStruct* card = nullptr;
	if (cards != nullptr && cards->GetType() == Script::ESymbolType::Structure)
	{
		// An array of one card serves any index from 0 up; in a longer one the index must lie
		// inside. A negative index picks no card.
		const uint32_t at = cards->GetSize() == 1 ? 0 : static_cast<uint32_t>(index);
		if (index >= 0 && at < cards->GetSize())
			card = cards->GetStructure(at);
	}
	const uint32_t texture = Script::Lib::ReadChecksum(card, "card_texture"_crc, 0);
	IGemElements& elements = m_services.elements;
	if (elements.Exists(id))
	{
		// The icon may be there but hidden, since Create2DGemElements sets the second player's
		// icon to alpha 0 in internet mode. This brings it back to the half alpha that icons are
		// made with.
		elements.SetAlpha(id, 0.5f);
		Script::CStruct props;
		props.AddChecksum("texture"_crc, texture);
		elements.SetProps(id, props);
		return;
	}
	Script::CStruct params;
	params.AddInteger(0xCF66B3FF, index);
	params.AddChecksum("icon_id"_crc, id);
	params.AddChecksum("icon_texture"_crc, texture);
	CFuncs::RunScriptNow(0x6059C03A, &params);
}

// Builds one gem: its sprite and mover, a sustain bar with a second mover if the note is long
// enough, a battle icon where one is due, and the tags that GemMoverEvent reads later. The player
// counts from 0 here, while element ids and material values use player + 1.
void CGemMovers::Create2DGemElements(Script::CStruct* status, int player, uint32_t colour, int32_t marker, float time,
                                     int32_t entry, int fret, const Script::CArray* notes)
{
	using namespace GemCreateDetail;
	// The player and the fret index fixed arrays further down, so both are checked before anything
	// is created.
	if (player < 0 || player >= kScorePlayers || fret < 0 || fret >= static_cast<int>(kFretCount))
		return;
	IGemElements& elements = m_services.elements;
	const SGemConstants& k = m_constants;
	const SFretConstants& fretK = k.frets[static_cast<size_t>(fret)];
	const float scrollTime = Script::Lib::ReadFloat(status, "scroll_time"_crc, 0.0f);
	const bool leftHanded = Script::Lib::ReadInteger(status, "lefthanded_gems"_crc, 0) == 1;
	const float speed = Script::Lib::ReadFloat(status, "highway_speed"_crc, 0.0f);
	const bool starPowerUsed = Script::Lib::ReadInteger(status, "star_power_used"_crc, 0) != 0;
	const char* fretName = kFretColourTexts[static_cast<size_t>(fret)];
	const uint32_t gemId = GemElementId(fretName, entry, "gem", player + 1);

	// Without notes, or with an entry below 0, the gem is still made, as one that is no hammer-on
	// and has no bar.
	const Script::CArray* note =
	    notes != nullptr && entry >= 0 ? SongArrayElement(*notes, static_cast<uint32_t>(entry)) : nullptr;
	const int32_t hammer = note != nullptr ? SongArrayInteger(*note, 6) : 0;
	const float nextValue = note != nullptr ? static_cast<float>(SongArrayInteger(*note, 7)) : 0.0f;
	int32_t count = 0;
	bool last = false;
	// The call also fills count and last, which end up in the gem's tags; last decides which star
	// of a phrase carries the battle icon.
	const bool star =
	    CFuncs::CheckStarNote(m_services.game, player, static_cast<float>(marker), nextValue, &count, &last);

	// A left-handed player's gems run along a path of their own, and the bar further down starts
	// from the same point.
	const float* start = leftHanded ? fretK.leftStart : fretK.start;
	const float* end = leftHanded ? fretK.leftEnd : fretK.end;
	const bool battle = IsBattle();
	uint32_t material = 0;
	uint32_t type = kGemMoverGem;
	float startScale = k.gemStartScale;
	float endScale = k.gemEndScale;
	float yJust = k.gemYJust;
	// While star power is in use a star gem gets the star power material and the normal size, yet
	// its mover type stays star. That is how the star_power_off event knows which gems to turn
	// back into stars.
	if (starPowerUsed)
	{
		material = hammer != 0 ? fretK.starPowerHammerMaterial : fretK.starPowerMaterial;
		type = star ? kGemMoverStar : kGemMoverGem;
	}
	else if (star)
	{
		if (battle)
			material = hammer != 0 ? fretK.battleStarHammerMaterial : fretK.battleStarMaterial;
		else
			material = hammer != 0 ? fretK.starHammerMaterial : fretK.starMaterial;
		type = kGemMoverStar;
		// The star factor applies to both ends of the path: with a factor of 1.5, scales of 0.2
		// and 1.0 become 0.3 and 1.5.
		startScale = k.gemStarScale * k.gemStartScale;
		endScale = k.gemStarScale * k.gemEndScale;
		yJust = k.starYJust;
	}
	else
	{
		material = hammer != 0 ? fretK.gemHammerMaterial : fretK.gemMaterial;
	}

	// The root window is unlocked while elements are added and locked again after the bar. A
	// return put between the two would leave it unlocked.
	elements.SetLock(kRootWindow, false);
	const float playerValue = static_cast<float>(player + 1);
	{
		Script::CStruct props;
		props.AddChecksum("parent"_crc, kGemParents[player]);
		props.AddChecksum("material"_crc, material);
		props.AddPair("pos"_crc, start[0], start[1]);
		props.AddFloat("scale"_crc, startScale);
		// The gem's 4.1 ranks it just above its sustain bar at 4.0 and well above the beat lines
		// at 1.0.
		props.AddFloat("z_priority"_crc, 4.1f);
		elements.Create(kSpriteElement, gemId, props);
		elements.SetJust(gemId, 0.0f, yJust);
		SetMaterialProps(
		    elements, gemId,
		    {{kMaterialKey1, k.materialValue1}, {kMaterialKey2, k.materialValue2}, {kPlayerMaterialKey, playerValue}});
	}
	// The offset turns milliseconds into seconds and says how far into its trip the gem already
	// is. With a time of 10040 and a marker of 10000 it is 0.04, so the mover starts as if created
	// 0.04 seconds ago.
	const SGemMoverSetup gemPath{.element = gemId,
	                             .startX = start[0],
	                             .startY = start[1],
	                             .endX = end[0],
	                             .endY = end[1],
	                             .startScale = startScale,
	                             .endScale = endScale,
	                             .offsetSeconds = (time - static_cast<float>(marker)) / 1000.0f,
	                             .type = type,
	                             .player = player,
	                             .colour = colour,
	                             .speed = speed};
	// The mover places and scales the sprite at once, so the sprite must exist before this call.
	CreateGemMoverEntry(gemPath);

	const SPlayerJudge& judge = m_services.game.Play().judges[static_cast<size_t>(player)];
	float trimmed = 0.0f;
	const float whammy =
	    notes != nullptr ? GemWhammyLength(*notes, entry, judge.beatMs, judge.sustainTrim, judge.whammyScale, &trimmed)
	                     : 0.0f;
	// A length of 0 means a plain note: no bar, no container and no second mover.
	if (whammy > 0.0f)
	{
		// The hold end is written just for a status that already carries the field; it is never
		// added to one without it.
		if (battle && status != nullptr && Script::Lib::Has(status, kBattleHoldEnd))
			status->AddFloat(kBattleHoldEnd, time + whammy);
		// The container takes this id and the bar's sprite takes the id plus one. Code that has
		// one of the two ids can rely on that step.
		const uint32_t barId = GemElementId(fretName, entry, "whammybar", player + 1);
		const float angle = leftHanded ? fretK.leftAngle : fretK.angle;
		const uint32_t barMaterial = starPowerUsed ? fretK.starPowerWhammyMaterial : fretK.whammyMaterial;
		const float travels = scrollTime - k.destroyTime;
		// The tail length is a share of the whole trip, the unit in which Update subtracts it from
		// the progress. A trimmed length of 1000 ms over a trip of 2 seconds gives 0.5. A trip of
		// 0 gives 0 instead of a division by zero.
		const float length = travels != 0.0f ? trimmed / 1000.0f / travels : 0.0f;
		Script::CStruct container;
		container.AddChecksum("parent"_crc, kGemParents[player]);
		container.AddPair("pos"_crc, 0.0f, 0.0f);
		container.AddPair("scale"_crc, 1.0f, 1.0f);
		container.AddFloat("z_priority"_crc, 4.0f);
		// The container comes first because the bar's sprite names it as its parent.
		elements.Create(kContainerElement, barId, container);
		elements.SetJust(barId, -1.0f, -1.0f);
		Script::CStruct bar;
		bar.AddChecksum("parent"_crc, barId);
		bar.AddChecksum(kBarMaterialKey, barMaterial);
		bar.AddPair("pos"_crc, start[0], start[1]);
		// The bar starts with no height. The mover's Update stretches it between head and tail,
		// keeping the width of 0.6.
		bar.AddPair("scale"_crc, 0.6f, 0.0f);
		bar.AddFloat("z_priority"_crc, 4.0f);
		bar.AddFloat("rot_angle"_crc, angle);
		elements.Create(kSpriteElement, barId + 1, bar);
		elements.SetJust(barId + 1, 0.0f, 1.0f);
		// The bar follows the gem's path, shifted by the whammy offset, at its own scale and with its tail.
		SGemMoverSetup barPath = gemPath;
		barPath.element = barId + 1;
		barPath.startScale = 1.0f;
		barPath.endScale = 1.0f;
		barPath.offsetSeconds += k.whammyOffsetMs / 1000.0f;
		barPath.hasTail = true;
		// The mover remembers the container because that is what gets destroyed at the end of the
		// trip, and the bar goes with it.
		barPath.container = barId;
		barPath.tailLength = length;
		barPath.type = kGemMoverWhammy;
		CreateGemMoverEntry(barPath);
		SetMaterialProps(
		    elements, barId + 1,
		    {{kMaterialKey1, k.materialValue1}, {kMaterialKey2, k.materialValue2}, {kPlayerMaterialKey, playerValue}});
		// This property starts at 0. The star power events read it and put it back when they
		// change the bar's material.
		SetMaterialProps(elements, barId + 1, {{kLitMaterialKey, 0.0f}});
	}
	elements.SetLock(kRootWindow, true);

	int32_t attack = 0;
	if (battle)
	{
		const uint32_t select =
		    Script::GetInteger("boss_battle"_crc) != 0 ? "bossbattle_select"_crc : "battlemode_select"_crc;
		if (star)
		{
			// An attack of -1 means that none has been picked for this phrase. The select script
			// is then run, and the field is read again to pick up its choice. The phrase's later
			// stars find that value and skip the script.
			attack = Script::Lib::ReadInteger(status, kBattleAttack, 0);
			if (attack == -1)
			{
				Script::CStruct params;
				params.AddChecksum("player_status"_crc, PlayerStatusName(player));
				CFuncs::RunScriptNow(select, &params);
				attack = Script::Lib::ReadInteger(status, kBattleAttack, 0);
			}
			const Script::CArray* powerups = Script::GetArray("battlemode_powerups"_crc);
			// Just the last star of a phrase shows the icon, and the attack must be a valid index
			// into the powerups. The check for 0 or more comes before the cast, which would turn a
			// negative number into a huge one.
			if (attack != -1 && last && powerups != nullptr && attack >= 0 &&
			    static_cast<uint32_t>(attack) < powerups->GetSize() &&
			    powerups->GetType() == Script::ESymbolType::Structure)
			{
				// The id is built from the gem's id, so that the star_miss_note event can find the
				// icon again and destroy it.
				const uint32_t iconId = Crc::ExtendChecksum(gemId, "_battle_icon");
				Script::CStruct icon;
				// As a child of the gem the icon needs no mover of its own.
				icon.AddChecksum("parent"_crc, gemId);
				icon.AddChecksum("texture"_crc,
				                 Script::Lib::ReadChecksum(powerups->GetStructure(static_cast<uint32_t>(attack)),
				                                           "card_texture"_crc, 0));
				icon.AddPair("pos"_crc, 130.0f, 100.0f);
				icon.AddPair("scale"_crc, 1.2f, 1.2f);
				elements.Create(kSpriteElement, iconId, icon);
				elements.SetAlpha(iconId, 0.5f);
				// Over the network the other machine shows the local player's icon on its player 2's gem, and
				// the copy of player 2 here shows none of its own.
				IGameNetwork& network = m_services.game.Services().network;
				if (network.InInternetMode(nullptr))
				{
					// The id is built for player 2 rather than for this gem: the same fret and
					// entry, with 2 as the player number.
					if (player == 0)
						network.SendEvent(ENetGameEvent::BattleIcon,
						                  static_cast<int32_t>(GemElementId(fretName, entry, "gem", 2)), attack);
					else
						elements.SetAlpha(iconId, 0.0f);
				}
			}
		}
		else if (status != nullptr && Script::Lib::Has(status, kBattleAttack))
		{
			// A gem that is no star ends the phrase. Back at -1, the field makes the next phrase's
			// first star run the select script again.
			status->AddInteger(kBattleAttack, -1);
		}
	}

	// A plain gem gets none of these tags. GemMoverEvent takes star and last away again when a
	// star gem turns into a plain one, and compares time with the start of the current phrase.
	if (star)
	{
		elements.SetTag(gemId, "star"_crc, count);
		elements.SetTag(gemId, "last"_crc, last ? 1 : 0);
		elements.SetTag(gemId, "time"_crc, marker);
		if (battle)
			elements.SetTag(gemId, "battle_gem"_crc, attack);
	}
	// Every gem carries this tag, 0 included; GemMoverEvent uses it to choose between the
	// hammer-on material and the normal one.
	elements.SetTag(gemId, "hammer_on"_crc, hammer);

	// The first note of the song announces itself, under an event name of its own for each player.
	if (entry == 0)
	{
		Script::CStruct data;
		data.AddChecksum("player_status"_crc, PlayerStatusName(player));
		data.AddChecksum("gem_id"_crc, gemId);
		if (star)
			data.AddChecksum(0, "is_star"_crc);
		BroadcastSystemEvent(m_services.game, kFirstGemEvents[player], &data);
	}
}

// All eight fields must be present, or nothing is created. The result tells that the fields were
// complete, not that a gem appeared: a player or fret out of range still returns true.
bool CGemMovers::CreateGem(const Script::CStruct& gem)
{
	using namespace GemCreateDetail;
	uint32_t statusName = 0;
	int32_t player = 0;
	uint32_t colour = 0;
	int32_t marker = 0;
	float time = 0.0f;
	int32_t entry = 0;
	int32_t fret = 0;
	uint32_t song = 0;
	if (!gem.GetChecksum("player_status"_crc, &statusName) || !gem.GetInteger("player"_crc, &player) ||
	    !gem.GetChecksum("color"_crc, &colour) || !gem.GetInteger("marker"_crc, &marker) ||
	    !gem.GetFloat("time"_crc, &time) || !gem.GetInteger("entry"_crc, &entry) ||
	    !gem.GetInteger(kFretIndexKey, &fret) || !gem.GetChecksum("song"_crc, &song))
		return false;
	// The structure counts players from 1 and the call from 0, hence the subtraction.
	Create2DGemElements(Script::GetStructure(statusName), player - 1, colour, marker, time, entry, fret,
	                    Script::GetArray(song));
	return true;
}

bool CGemMovers::ScriptCreate2DGem(Script::CStruct* params, Script::CScript*)
{
	return params != nullptr && CreateGem(*params);
}

// A beat line is made like a gem, with a sprite and a mover but no tail, no tags and no fret of
// its own. Missing parameters, a wrong player or an unknown thickness end the call before anything
// is created or unlocked.
bool CGemMovers::ScriptCreate2DFretbar(Script::CStruct* params, Script::CScript*)
{
	using namespace GemCreateDetail;
	uint32_t statusName = 0;
	int32_t player = 0;
	uint32_t scale = 0;
	int32_t marker = 0;
	float time = 0.0f;
	int32_t entry = 0;
	if (params == nullptr || !params->GetChecksum("player_status"_crc, &statusName) ||
	    !params->GetInteger("player"_crc, &player) || !params->GetChecksum("fretbar_scale"_crc, &scale) ||
	    !params->GetInteger("marker"_crc, &marker) || !params->GetFloat("time"_crc, &time) ||
	    !params->GetInteger("array_entry"_crc, &entry))
		return false;
	// The player comes in counting from 1. The index is for the arrays and the mover, while the
	// element id and the material value keep the original number.
	const int index = player - 1;
	if (index < 0 || index >= kScorePlayers)
		return false;
	uint32_t material = 0;
	const char* suffix = nullptr;
	// The thickness picks the material and also becomes part of the element id, so lines of
	// different thickness with the same entry do not share an id.
	if (scale == "thick"_crc)
	{
		material = 0x82ADD9D0;
		suffix = "thick";
	}
	else if (scale == "medium"_crc)
	{
		material = 0x3F7CAAE1;
		suffix = "medium";
	}
	else if (scale == "thin"_crc)
	{
		material = 0xE0D86413;
		suffix = "thin";
	}
	else
	{
		return false;
	}
	IGemElements& elements = m_services.elements;
	// The line follows the path of the fret at index 2. It uses the normal start and end, also for
	// a left-handed player.
	const SFretConstants& middle = m_constants.frets[2];
	const uint32_t id = GemElementId("fret", entry, suffix, player);
	const float startScale = Script::GetFloat("fretbar_start_scale"_crc);
	const float endScale = Script::GetFloat("fretbar_end_scale"_crc);
	elements.SetLock(kFretbarLock, false);
	// The lead is in milliseconds like the times, so it is added before the conversion. A time of
	// 5000, a marker of 4900 and a lead of 100 give 0.2 seconds.
	const float offset = (time - static_cast<float>(marker) + Script::GetFloat(kFretbarLead)) * 0.001f;
	Script::CStruct props;
	props.AddChecksum("parent"_crc, kFretbarParents[index]);
	props.AddChecksum("material"_crc, material);
	props.AddPair("pos"_crc, middle.start[0], middle.start[1]);
	props.AddFloat("scale"_crc, startScale);
	props.AddFloat("z_priority"_crc, 1.0f);
	elements.Create(kSpriteElement, id, props);
	elements.SetJust(id, 0.0f, 1.0f);
	SetMaterialProps(elements, id,
	                 {{kMaterialKey1, m_constants.materialValue1},
	                  {kMaterialKey2, m_constants.materialValue2},
	                  {kPlayerMaterialKey, static_cast<float>(player)}});
	const Script::CStruct* status = Script::GetStructure(statusName);
	// No colour is given, since a beat line belongs to no fret; GemMoverEvent therefore has no
	// look for it to change.
	CreateGemMoverEntry({.element = id,
	                     .startX = middle.start[0],
	                     .startY = middle.start[1],
	                     .endX = middle.end[0],
	                     .endY = middle.end[1],
	                     .startScale = startScale,
	                     .endScale = endScale,
	                     .offsetSeconds = offset,
	                     .type = kGemMoverFretbar,
	                     .player = index,
	                     .speed = Script::Lib::ReadFloat(status, "highway_speed"_crc, 0.0f)});
	elements.SetLock(kFretbarLock, true);
	return true;
}

bool CGemMovers::LaunchGemEvent(uint32_t event, bool hasPlayer, int player)
{
	GemMoverEvent(event, hasPlayer, player);
	return true;
}

// Applies one event to the movers of one player, or to those of all players when hasPlayer is
// false. What happens depends on the mover's type. Beat lines react to kill_objects alone.
void CGemMovers::GemMoverEvent(uint32_t event, bool hasPlayer, int player)
{
	using namespace GemCreateDetail;
	IGemElements& elements = m_services.elements;
	SGemConstants& k = m_constants;
	// The scales are read afresh into m_constants, so changed script values reach the gems
	// restyled here and those created later, without another LoadGemConstants.
	k.gemStartScale = Script::GetFloat("gem_start_scale"_crc);
	k.gemEndScale = Script::GetFloat("gem_end_scale"_crc);
	k.gemStarScale = Script::GetFloat("gem_star_scale"_crc);
	k.gemYJust = Script::GetFloat("gem_y_just"_crc);
	k.starYJust = Script::GetFloat("star_y_just"_crc);
	// Without a player the phrase start is 0, so star_miss_note then changes no star whose time is
	// 0 or later.
	const float phraseStart = hasPlayer ? StarPhraseState(m_services.game, player).start : 0.0f;
	const bool battle = IsBattle();
	int slot = 0;
	// The slot moves on unless its mover was removed, because RemoveAt puts the last mover into
	// the freed slot and that one has to be visited too.
	while (slot < m_count)
	{
		SGemMover& mover = m_movers[static_cast<size_t>(slot)];
		if (hasPlayer && mover.player != player)
		{
			++slot;
			continue;
		}
		const uint32_t id = mover.element;
		if (event == "kill_objects"_crc)
		{
			// A whammy bar goes with its container, whatever its look (a dead bar's state is no longer `whammy`).
			elements.Destroy(mover.hasTail ? mover.container : id);
			// From here on the reference refers to another mover or to a slot no longer in use, so
			// nothing may read it before the loop starts over.
			RemoveAt(slot);
			continue;
		}
		// These draws are made for each mover that gets this far, whatever the event, though
		// blinkStep alone uses them. Skipping them for other events would change the sequence of
		// random numbers.
		const float r = static_cast<float>(Mth::Rnd(10000)) * 0.0001f;
		const int32_t n = Script::GetInteger(kBlinkLengths[mover.player == 0 ? 0 : 1]);
		// Each phase lasts a base length plus a random part, so that neighbouring gems do not
		// blink in step.
		const int32_t a1 = n + Mth::Rnd(n);
		const int32_t a2 = n + Mth::Rnd(n);
		size_t fret = 0;
		while (fret < kFretCount && kFretColours[fret] != mover.colour)
			++fret;
		// A colour that matches no fret falls back to the first fret's constants, which keeps the
		// index in range.
		const SFretConstants& fretK = k.frets[fret < kFretCount ? fret : 0];
		int32_t hammerTag = 0;
		const bool hammer = elements.GetTag(id, "hammer_on"_crc, &hammerTag) && hammerTag != 0;
		const auto normalLook = [&]
		{
			elements.SetJust(id, 0.0f, k.gemYJust);
			SetGemMoverScale(mover, k.gemStartScale, k.gemEndScale);
		};
		const auto starLook = [&]
		{
			elements.SetJust(id, 0.0f, k.starYJust);
			SetGemMoverScale(mover, k.gemStarScale * k.gemStartScale, k.gemStarScale * k.gemEndScale);
		};
		// The counter tag holds both phase and time left: above 0 the gem is hidden, below 0 it is
		// shown, and each event moves it one step towards 0. From -3 the gem is shown for three
		// events, then the counter jumps to a1 and it is hidden for that many. A counter of 0
		// means not started, and r picks the first phase.
		const auto blinkStep = [&](bool spawn)
		{
			int32_t c = 0;
			elements.GetTag(id, kBlinkCounter, &c);
			if (c == 0)
				c = r > 0.5f ? a1 : -a2;
			if (c > 0)
			{
				--c;
				elements.SetAlpha(id, 0.0f);
				if (c == 0)
					c = -a2;
				// The script runs on every hidden step, and just for plain gems, as star gems pass
				// false.
				if (spawn)
				{
					Script::CStruct params;
					params.AddChecksum("gem"_crc, id);
					CFuncs::RunScriptNow(kBlinkScript, &params);
				}
			}
			else if (c < 0)
			{
				++c;
				elements.SetAlpha(id, 1.0f);
				if (c == 0)
					c = a1;
			}
			elements.SetTag(id, kBlinkCounter, c);
		};
		if (mover.type == kGemMoverGem)
		{
			if (event == kShowEvent)
				elements.SetAlpha(id, 1.0f);
			else if (event == "debug_gem"_crc)
			{
				normalLook();
				SetMaterial(elements, id, hammer ? fretK.gemHammerMaterial : fretK.gemMaterial);
			}
			else if (event == "debug_star"_crc)
			{
				// This changes the look alone. The mover stays a plain gem, so the later events
				// still treat it as one.
				starLook();
				SetMaterial(elements, id, fretK.starMaterial);
			}
			else if (event == "star_power_on"_crc)
				SetMaterial(elements, id, hammer ? fretK.starPowerHammerMaterial : fretK.starPowerMaterial);
			else if (event == "star_power_off"_crc)
				SetMaterial(elements, id, hammer ? fretK.gemHammerMaterial : fretK.gemMaterial);
			else if (event == kBlinkEvent)
				blinkStep(true);
		}
		else if (mover.type == kGemMoverStar)
		{
			if (event == kShowEvent)
				elements.SetAlpha(id, 1.0f);
			else if (event == kStarsToGemsEvent)
			{
				// The gem keeps its star look for now. With the new type, the next star power
				// event gives it a plain gem's material.
				mover.type = kGemMoverGem;
				elements.RemoveTag(id, "star"_crc);
				elements.RemoveTag(id, "last"_crc);
			}
			else if (event == "star_power_on"_crc)
			{
				// The type stays star on purpose: star_power_off uses it to restore the star's
				// size and material.
				elements.SetJust(id, 0.0f, k.gemYJust);
				SetMaterial(elements, id, hammer ? fretK.starPowerHammerMaterial : fretK.starPowerMaterial);
				SetGemMoverScale(mover, k.gemStartScale, k.gemEndScale);
			}
			else if (event == "star_power_off"_crc)
			{
				starLook();
				if (battle)
					SetMaterial(elements, id, hammer ? fretK.battleStarHammerMaterial : fretK.battleStarMaterial);
				else
					SetMaterial(elements, id, hammer ? fretK.starHammerMaterial : fretK.starMaterial);
			}
			else if (event == kBlinkEvent)
				blinkStep(false);
			else if (event == "star_miss_note"_crc)
			{
				int32_t noteTime = 0;
				// Stars from before the current phrase turn into plain gems. With a phrase start
				// of 20000, a star at 18000 changes and one at 21000 stays.
				if (elements.GetTag(id, "time"_crc, &noteTime) && static_cast<float>(noteTime) < phraseStart)
				{
					mover.type = kGemMoverGem;
					normalLook();
					SetMaterial(elements, id, hammer ? fretK.gemHammerMaterial : fretK.gemMaterial);
					elements.RemoveTag(id, "star"_crc);
					elements.RemoveTag(id, "last"_crc);
					if (battle)
					{
						const uint32_t icon = Crc::ExtendChecksum(id, "_battle_icon");
						// Just the last star of a phrase got an icon, so most gems have none to
						// destroy.
						if (elements.Exists(icon))
							elements.Destroy(icon);
					}
				}
			}
		}
		else if (mover.type == kGemMoverWhammy)
		{
			// Bars do not blink: the blink event makes them fully visible, just as the show event
			// does.
			if (event == kShowEvent || event == kBlinkEvent)
				elements.SetAlpha(id, 1.0f);
			else if (event == "star_power_on"_crc || event == "star_power_off"_crc)
			{
				const bool on = event == "star_power_on"_crc;
				float lit = 0.0f;
				float playerValue = static_cast<float>(mover.player + 1);
				// Both values are read before the material changes and written back after it, so
				// that they carry over to the new material. The player number has a default in
				// case the read finds nothing.
				elements.GetMaterialProp(id, kLitMaterialKey, &lit);
				elements.GetMaterialProp(id, kPlayerMaterialKey, &playerValue);
				SetMaterial(elements, id, on ? fretK.starPowerWhammyMaterial : fretK.whammyMaterial);
				SetMaterialProps(elements, id,
				                 {{kLitMaterialKey, lit},
				                  {kPlayerMaterialKey, playerValue},
				                  {kMaterialKey1, k.materialValue1},
				                  {kMaterialKey2, k.materialValue2}});
			}
		}
		++slot;
	}
}

} // namespace Game

namespace Game
{
namespace GemCreateDetail
{
namespace
{

const Script::SFunctionRow kRows[] = {
    {"CreateGemMover", Script::Member<&CGemMovers::ScriptCreateGemMover>()},
    {"UpdateGemMovers", Script::Member<&CGemMovers::ScriptUpdateGemMovers>()},
    {"DestroyGem", Script::Member<&CGemMovers::ScriptDestroyGem>()},
    {"SetGemConstants", Script::Member<&CGemMovers::ScriptSetGemConstants>()},
    {"Create2DGem", Script::Member<&CGemMovers::ScriptCreate2DGem>()},
    {"Create2DFretbar", Script::Member<&CGemMovers::ScriptCreate2DFretbar>()},
    {"CalculateGemTime", Script::Member<&CGemMovers::ScriptCalculateGemTime>()},
};

} // namespace
} // namespace GemCreateDetail

std::span<const Script::SFunctionRow> CGemMovers::Rows() { return GemCreateDetail::kRows; }

} // namespace Game
