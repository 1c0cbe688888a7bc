/*
 * Sets the loudness of two guitar tracks from the players' status values. UpdateRaduraVolume
 * gathers the wanted volumes, compares them with what each track plays now and, if either differs,
 * has MixGuitarTracks work out left and right levels and fade times for both. When both players
 * have the same part the tracks share the stereo field; otherwise each follows its own volume. The
 * wanted volumes are kept in m_last from one update to the next, and a script can overwrite them
 * to make the next update see a change.
 */
#include "game/rules/radura_volume.h"

#include "audio/sfx.h"
#include "core/crc.h"
#include "game/rules/gameplay.h"
#include "game_globals.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace Game
{

namespace RaduraVolumeDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kTrackSound[2] = {0xE02A5D12, 0x79C83B13};
constexpr uint32_t kForceOn = 0x55E302C6;
constexpr uint32_t kCommonTargetSwitch = 0x52BD41F4;
constexpr uint32_t kCommonTarget = 0x9304A165;
// The order is fixed by use: Tuning(0) and Tuning(1) are the levels x1 and x2, Tuning(2) the fade
// in and Tuning(3) the fade out.
constexpr uint32_t kTuningNames[4] = {0x3974B1F4, 0xB2E1D8D8, 0xB85D527D, 0x2A5FF8E7};
constexpr uint32_t kStatusNames[2] = {"player1_status"_crc, "player2_status"_crc};
constexpr uint32_t kRaduraVolume = "radura_volume"_crc;
constexpr uint32_t kPart = "part"_crc;
// In the shared mix only exactly 100 counts as on; a volume of 99 does not.
constexpr int32_t kOn = 100;

int32_t StatusInteger(uint32_t status, uint32_t key)
{
	int32_t value = 0;
	if (const Script::CStruct* structure = Script::GetStructure(status))
		structure->GetInteger(key, &value);
	return value;
}

uint32_t StatusChecksum(uint32_t status, uint32_t key)
{
	uint32_t value = 0;
	if (const Script::CStruct* structure = Script::GetStructure(status))
		structure->GetChecksum(key, &value);
	return value;
}

// The voice of a track; 0 for none (`null`, or no global).
uint32_t TrackSound(int track)
{
	const uint32_t sound = Script::GetChecksum(kTrackSound[track]);
	return sound == "null"_crc ? 0 : sound;
}

// Whether a track's target differs from what it plays: a track going on is changed while it is silent, one going
// off while it is heard (player 2's counts as heard only at a full channel), and either when the target moved.
bool TrackChanged(IGuitarTrackSounds& sounds, uint32_t sound, int track, int32_t target, int32_t last)
{
	float c1 = 0.0f;
	float c2 = 0.0f;
	if (sound == 0 || !sounds.GetVolume(sound, c1, c2))
		return false;
	// A moved target is enough. The level checks below catch a voice that was not playing when the
	// target moved, since m_last is updated all the same.
	if (target != last)
		return true;
	if (target == kOn)
		return c1 == 0.0f && c2 == 0.0f;
	if (track == 0)
		return c1 > 0.0f || c2 > 0.0f;
	return c1 == 1.0f || c2 == 1.0f;
}

STrackVolume Both(float percent, float fade) { return {percent, percent, fade}; }

} // namespace
} // namespace RaduraVolumeDetail

SRaduraMix MixGuitarTracks(const SRaduraTargets& t)
{
	using RaduraVolumeDetail::Both;
	using RaduraVolumeDetail::kOn;
	const float v1 = static_cast<float>(t.vol1);
	const float v2 = static_cast<float>(t.vol2);
	if (!t.shared)
	{
		// A track that did not change gets a fade of 0; otherwise a last target of 0 means it is
		// coming up and takes the fade in. Going from 100 to 0 gives {0, 0, fadeOut}.
		const float fade1 = !t.changed1 ? 0.0f : (t.last1 == 0 ? t.fadeIn : t.fadeOut);
		const float fade2 = !t.changed2 ? 0.0f : (t.last2 == 0 ? t.fadeIn : t.fadeOut);
		return {Both(v1, fade1), Both(v2, fade2)};
	}
	// Both on: track 1 on the left, track 2 on the right.
	const SRaduraMix split = {{t.x2, 0.0f, t.fadeIn}, {0.0f, t.x2, t.fadeIn}};
	const bool on1 = t.vol1 == kOn;
	const bool on2 = t.vol2 == kOn;
	// Track 2 alone changed, but track 1 may need rebalancing as well. With vol1 100, last2 100,
	// vol2 0 and x1 70, track 1 goes to 70 on both sides and track 2 to 0, both over the fade out.
	if (t.changed2 && !t.changed1)
	{
		if (t.last2 == kOn)
			return on1 ? SRaduraMix{Both(t.x1, t.fadeOut), Both(0.0f, t.fadeOut)}
			           : SRaduraMix{Both(v1, 0.0f), Both(0.0f, t.fadeOut)};
		return on1 ? split : SRaduraMix{Both(v1, 0.0f), Both(t.x1, t.fadeIn)};
	}
	if (t.changed2 && t.changed1)
	{
		if (on1 && on2)
			return split;
		if (on1)
			return {Both(t.x1, t.fadeIn), Both(0.0f, t.fadeOut)};
		if (on2)
			return {Both(0.0f, t.fadeOut), Both(t.x1, t.fadeIn)};
		return {Both(0.0f, t.fadeOut), Both(0.0f, t.fadeOut)};
	}
	// Track 1 is the one that changed here, because the caller mixes only when at least one track
	// did. The cases mirror those for track 2 alone.
	if (t.last1 == kOn)
		return on2 ? SRaduraMix{Both(0.0f, t.fadeOut), Both(t.x1, t.fadeOut)}
		           : SRaduraMix{Both(0.0f, t.fadeOut), Both(v2, 0.0f)};
	return on2 ? split : SRaduraMix{Both(t.x1, t.fadeIn), Both(v2, 0.0f)};
}

bool CSoundSystemTrackSounds::GetVolume(uint32_t sound, float& left, float& right)
{
	Sfx::CSoundParams params;
	// On failure left and right are not written, so a caller must not use them.
	if (m_system == nullptr || !m_system->GetSoundParams(sound, params))
		return false;
	left = params.volume.levels[Sfx::Level::kFrontLeft];
	right = params.volume.levels[Sfx::Level::kFrontRight];
	return true;
}

void CSoundSystemTrackSounds::SetVolumeOverTime(uint32_t sound, float left, float right, float seconds)
{
	if (m_system != nullptr)
		m_system->SetSoundVolumeOverTime(sound, left, right, seconds);
}

CRaduraVolume::CRaduraVolume(IGuitarTrackSounds& sounds) : m_sounds(sounds)
{
	for (size_t i = 0; i < m_tuning.size(); ++i)
		m_tuning[i].SetName(RaduraVolumeDetail::kTuningNames[i]);
}

// A tuning value through its cached reference: an integer global converted, any other type 0.
float CRaduraVolume::Tuning(size_t index)
{
	Script::CSymbolRef& ref = m_tuning[index];
	// The reference is attached on first use; later calls go through the cached one.
	if (!ref.IsValid())
	{
		ref.Attach();
		ref.SetValid(true);
	}
	switch (ref.GetType())
	{
	case Script::ESymbolType::Float:
		return ref.GetValue().number;
	case Script::ESymbolType::Integer:
		return static_cast<float>(ref.GetValue().integer);
	default:
		return 0.0f;
	}
}

void CRaduraVolume::UpdateRaduraVolume(Script::CScript*)
{
	using namespace RaduraVolumeDetail;
	const uint32_t forceOn = Script::GetChecksum(kForceOn);
	// Runs before the status values are read below, so the forced 100 is picked up in this same
	// update.
	if (forceOn != 0 && forceOn != "off"_crc)
	{
		for (const uint32_t name : kStatusNames)
		{
			if (Script::CStruct* status = ModifiableStructure(name))
				status->AddInteger(kRaduraVolume, kOn);
		}
	}

	SRaduraTargets targets;
	targets.vol1 = StatusInteger(kStatusNames[0], kRaduraVolume);
	if (Script::GetInteger("current_num_players"_crc) == 2)
	{
		targets.vol2 = StatusInteger(kStatusNames[1], kRaduraVolume);
		targets.shared = StatusChecksum(kStatusNames[0], kPart) == StatusChecksum(kStatusNames[1], kPart);
	}
	// Replaces both volumes read from the statuses, the forced ones included.
	if (Script::GetInteger(kCommonTargetSwitch) == 1)
		targets.vol1 = targets.vol2 = Script::GetInteger(kCommonTarget);
	targets.last1 = m_last[0];
	targets.last2 = m_last[1];

	const uint32_t sound1 = TrackSound(0);
	const uint32_t sound2 = TrackSound(1);
	targets.changed1 = TrackChanged(m_sounds, sound1, 0, targets.vol1, targets.last1);
	targets.changed2 = TrackChanged(m_sounds, sound2, 1, targets.vol2, targets.last2);
	if (targets.changed1 || targets.changed2)
	{
		targets.x1 = Tuning(0);
		targets.x2 = Tuning(1);
		targets.fadeIn = Tuning(2);
		targets.fadeOut = Tuning(3);
		const SRaduraMix mix = MixGuitarTracks(targets);
		// Percent becomes a channel level: 100 gives 1.0, the full level TrackChanged compares
		// against.
		if (sound1 != 0)
			m_sounds.SetVolumeOverTime(sound1, mix.track1.left * 0.01f, mix.track1.right * 0.01f, mix.track1.fade);
		if (sound2 != 0)
			m_sounds.SetVolumeOverTime(sound2, mix.track2.left * 0.01f, mix.track2.right * 0.01f, mix.track2.fade);
	}
	m_last[0] = targets.vol1;
	m_last[1] = targets.vol2;
}

bool CRaduraVolume::ScriptUpdateRaduraVolume(Script::CStruct*, Script::CScript* script)
{
	UpdateRaduraVolume(script);
	return true;
}

bool CRaduraVolume::ScriptSetLastRaduraVolume(Script::CStruct* params, Script::CScript*)
{
	using namespace Crc::literals;
	if (!Script::Lib::Has(params, "player"_crc) || !Script::Lib::Has(params, "last_radura_volume"_crc))
		return false;
	const int32_t player = Script::Lib::ReadInteger(params, "player"_crc, 0);
	if (player != 1 && player != 2)
		return false;
	// Players 1 and 2 map to slots 0 and 1. Storing 0 for player 1 while the wanted volume is 100
	// makes the next update treat track 1 as changed, provided its voice is found.
	m_last[static_cast<size_t>(player - 1)] = Script::Lib::ReadInteger(params, "last_radura_volume"_crc, 0);
	return true;
}

std::span<const Script::SFunctionRow> CRaduraVolume::Rows()
{
	static constexpr Script::SFunctionRow kRows[] = {
	    {"UpdateRaduraVolume", Script::Member<&CRaduraVolume::ScriptUpdateRaduraVolume>()},
	    {"SetLastRaduraVolume", Script::Member<&CRaduraVolume::ScriptSetLastRaduraVolume>()},
	};
	return kRows;
}

} // namespace Game
