// The script functions of sound-asset removal, stream choice and terrain sounds.
#include <algorithm>
#include <cmath>

#include "audio/sound_panning.h"
#include "audio/sound_script_functions.h"
#include "audio/stream_choice.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object.h"
#include "sound_function_rows.h"

namespace Sfx
{

namespace
{

using Crc::NameChecksum;
using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

bool EnableRemoveSoundEntry(CSoundSystem& sound, CStruct* params, CScript*)
{
	// A call without the flag, or without parameters, switches removal off.
	sound.EnableRemoveSoundEntry(params != nullptr && params->ContainsFlag("enable"_crc));
	return true;
}

bool PreprocessStreamSets(CSoundSystem& sound, CStruct*, CScript*)
{
	// Fills the name table that PlayStreamFromSet chooses from, so it has to run before that
	// function can find a set's streams.
	BuildStreamNameTable(sound.GetStreamNames(), sound.GetStreamNameTest());
	return true;
}

bool PlayStreamFromSet(CSoundSystem& sound, CStruct* params, CScript* script)
{
	CStruct empty;
	CStruct chosen;
	// False means that no stream was chosen. Once one is, the answer is true whatever comes of
	// playing it.
	if (!ChooseStreamFromSet(params != nullptr ? params : &empty, &chosen, sound.GetStreamNames(),
	                         sound.GetStreamChoiceRandom()))
		return false;
	PlaySoundFromParams(sound, &chosen, script);
	return true;
}

// The terrain curves are named as the dropoff curves: "exponential" squares, "inv_exponential" takes the root, any
// other name is linear.
float Shape(uint32_t curve, float t)
{
	// Every curve keeps 0 and 1 where they are, so only the way between the end values changes:
	// 0.25 becomes 0.0625 squared and 0.5 under the root.
	switch (GetDropoffFunctionFromName(curve))
	{
	case 2:
		return t * t;
	case 3:
		return std::sqrt(t);
	default:
		return t;
	}
}

// Turns the speed of the script's object into a pitch and a volume and writes them into the
// calling script's own parameters, not into `params`.
bool TerrainSoundCalculatePitchAndVolFast(CSoundSystem&, CStruct* params, CScript* script)
{
	const auto* object = script != nullptr ? dynamic_cast<const Obj::CCompositeObject*>(script->GetObject()) : nullptr;
	if (object == nullptr)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "TerrainSoundCalculatePitchAndVolFast: the calling script belongs to no object");
		return false;
	}
	CStruct empty;
	const CStruct& keys = params != nullptr ? *params : empty;
	auto number = [&keys](const char* key, float fallback)
	{
		float value = fallback;
		keys.GetFloat(NameChecksum(key), &value);
		return value;
	};
	const float minSpeed = number("minspeed", 1.0f);
	const float maxSpeed = number("maxspeed", 20.0f);
	const float minPitch = number("minpitch", 100.0f);
	const float maxPitch = number("maxpitch", 100.0f);
	const float minVolume = number("minvol", 0.0f);
	const float maxVolume = number("maxvol", 60.0f);
	uint32_t volumeCurve = 0;
	uint32_t pitchCurve = 0;
	keys.GetChecksum("volumecurve"_crc, &volumeCurve);
	keys.GetChecksum("pitchcurve"_crc, &pitchCurve);

	const float speed = object->GetVel().Length();
	// These values stand when the speed is below the minimum: the lowest pitch and volume with
	// weight 0.
	float pitch = minPitch;
	float volume = minVolume;
	float weight = 0.0f;
	if (speed > maxSpeed)
	{
		pitch = maxPitch;
		volume = maxVolume;
		weight = 1.0f;
	}
	else if (speed >= minSpeed)
	{
		const float range = maxSpeed - minSpeed;
		// The range is zero only when both limits are equal and the speed matches them; the test
		// avoids dividing by it and gives the minimum values.
		const float t = range > 0.0f ? std::clamp((speed - minSpeed) / range, 0.0f, 1.0f) : 0.0f;
		const float a = Shape(volumeCurve, t);
		const float b = Shape(pitchCurve, t);
		// With the default limits a speed of 10.5 gives t = 9.5 / 19 = 0.5, so the volume is 30 on
		// the linear curve and 15 on the squared one.
		volume = minVolume + (maxVolume - minVolume) * a;
		pitch = minPitch + (maxPitch - minPitch) * b;
		// The reported "alpha" follows the volume curve; the pitch curve has no part in it.
		weight = a;
	}
	// `script` can't be null here, because the object was reached through it.
	if (CStruct* answer = script->GetParams())
	{
		answer->AddFloat("pitch"_crc, pitch);
		answer->AddFloat("vol"_crc, volume);
		answer->AddFloat("alpha"_crc, weight);
	}
	return true;
}

constexpr Script::SFunctionRow kChoiceRows[] = {
    {"EnableRemoveSoundEntry", OnSoundSystem<EnableRemoveSoundEntry>()},
    {"PreprocessStreamSets", OnSoundSystem<PreprocessStreamSets>()},
    {"PlayStreamFromSet", OnSoundSystem<PlayStreamFromSet>()},
    {"TerrainSoundCalculatePitchAndVolFast", OnSoundSystem<TerrainSoundCalculatePitchAndVolFast>()},
};

} // namespace

std::span<const Script::SFunctionRow> SoundChoiceScriptFunctionRows() { return kChoiceRows; }

} // namespace Sfx
