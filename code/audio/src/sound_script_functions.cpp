#include "audio/sound_script_functions.h"

#include <iterator>
#include <vector>

#include "audio/sfx.h"
#include "sound_function_rows.h"

namespace Sfx
{

namespace
{

using Script::CScript;
using Script::CStruct;

// The batch belongs to the calling script: one it leaves open is closed when it ends or is killed.
bool LockDsp(CSoundSystem& sound, CStruct*, CScript* script)
{
	CSoundSystem* system = StartedOrSay(sound, "LockDSP");
	if (system == nullptr)
		return false;
	system->LockDSP(script);
	return true;
}

bool UnlockDsp(CSoundSystem& sound, CStruct*, CScript* script)
{
	CSoundSystem* system = StartedOrSay(sound, "UnLockDSP");
	if (system == nullptr)
		return false;
	return system->UnlockDSP(script);
}

// There is no user music to switch to on this platform: the call changes nothing.
bool EnableUserMusic(CSoundSystem&, CStruct*, CScript*) { return true; }

constexpr Script::SFunctionRow kSoundRows[] = {
    {"LockDSP", OnSoundSystem<LockDsp>()},
    {"UnLockDSP", OnSoundSystem<UnlockDsp>()},
    {"EnableUserMusic", OnSoundSystem<EnableUserMusic>()},
};

} // namespace

std::span<const Script::SFunctionRow> SoundScriptFunctionRows()
{
	static const std::vector<Script::SFunctionRow> rows = []
	{
		std::vector<Script::SFunctionRow> all(std::begin(kSoundRows), std::end(kSoundRows));
		const std::span<const Script::SFunctionRow> streams = StreamScriptFunctionRows();
		all.insert(all.end(), streams.begin(), streams.end());
		const std::span<const Script::SFunctionRow> choice = SoundChoiceScriptFunctionRows();
		all.insert(all.end(), choice.begin(), choice.end());
		const std::span<const Script::SFunctionRow> busses = BussScriptFunctionRows();
		all.insert(all.end(), busses.begin(), busses.end());
		const std::span<const Script::SFunctionRow> events = SoundEventScriptFunctionRows();
		all.insert(all.end(), events.begin(), events.end());
		return all;
	}();
	return rows;
}

} // namespace Sfx
