// The script functions of sound-asset removal, stream choice and terrain sounds.
#include <algorithm>
#include <cmath>

#include "audio/sound_assets.h"
#include "audio/sound_script_functions.h"
#include "audio/stream_choice.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object.h"

namespace Sfx
{

namespace
{

using Crc::NameChecksum;
using Script::CScript;
using Script::CStruct;

bool EnableRemoveSoundEntryFunction(CStruct* params, CScript*)
{
	Sfx::EnableRemoveSoundEntry(params != nullptr && params->ContainsFlag(NameChecksum("enable")));
	return true;
}

bool PreprocessStreamSets(CStruct*, CScript*)
{
	BuildStreamNameTable();
	return true;
}

bool PlayStreamFromSet(CStruct* params, CScript* script)
{
	CStruct empty;
	CStruct chosen;
	if (!ChooseStreamFromSet(params != nullptr ? params : &empty, &chosen))
		return false;
	PlaySoundFromParams(&chosen, script);
	return true;
}

float Shape(uint32_t curve, float t)
{
	if (curve == NameChecksum("exponential"))
		return t * t;
	if (curve == NameChecksum("inv_exponential"))
		return std::sqrt(t);
	return t;
}

bool TerrainSoundCalculatePitchAndVolFast(CStruct* params, CScript* script)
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
	keys.GetChecksum(NameChecksum("volumecurve"), &volumeCurve);
	keys.GetChecksum(NameChecksum("pitchcurve"), &pitchCurve);

	const float speed = object->GetVel().Length();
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
		const float t = range > 0.0f ? std::clamp((speed - minSpeed) / range, 0.0f, 1.0f) : 0.0f;
		const float a = Shape(volumeCurve, t);
		const float b = Shape(pitchCurve, t);
		volume = minVolume + (maxVolume - minVolume) * a;
		pitch = minPitch + (maxPitch - minPitch) * b;
		weight = a;
	}
	if (CStruct* answer = script->GetParams())
	{
		answer->AddFloat(NameChecksum("pitch"), pitch);
		answer->AddFloat(NameChecksum("vol"), volume);
		answer->AddFloat(NameChecksum("alpha"), weight);
	}
	return true;
}

constexpr Script::SFunctionRow kRows[] = {
    {"EnableRemoveSoundEntry", EnableRemoveSoundEntryFunction},
    {"PreprocessStreamSets", PreprocessStreamSets},
    {"PlayStreamFromSet", PlayStreamFromSet},
    {"TerrainSoundCalculatePitchAndVolFast", TerrainSoundCalculatePitchAndVolFast},
};

} // namespace

std::span<const Script::SFunctionRow> SoundChoiceScriptFunctionRows() { return kRows; }

} // namespace Sfx
