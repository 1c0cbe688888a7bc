// Sound assets as sound entries.
#include "audio/sound_assets.h"

#include "audio/sfx.h"

namespace Sfx
{

// Null until the system has started. The methods below all go through this, so before that they do
// nothing or answer false.
CSoundSystem* CSoundAssetOwner::System() { return m_system.IsStarted() ? &m_system : nullptr; }

bool CSoundAssetOwner::IsSoundSystemOn() { return System() != nullptr; }

void CSoundAssetOwner::RegisterSoundData(uint32_t name, const Ass::SSoundData& record)
{
	CSoundSystem* system = System();
	if (system == nullptr)
		return;
	CSoundEntryDesc desc;
	desc.data = record.data;
	desc.length = record.size;
	desc.frequency = 0.0f; // the file's own
	desc.volumeFactor = record.volume;
	desc.pitchFactor = record.pitch;
	// The result is dropped: a refused sound leaves only the warning AddSoundEntry logs.
	system->AddSoundEntry(name, desc);
}

void CSoundAssetOwner::SetSoundDataLoaded(uint32_t name, bool loaded, void* data)
{
	CSoundSystem* system = System();
	// Enabling needs only a started system, but disabling also needs the removal switch: with it
	// off, an entry whose asset is unloaded stays enabled.
	if (system != nullptr && (loaded || system->IsRemoveSoundEntryEnabled()))
		system->EnableSoundEntry(name, loaded, data);
}

void CSoundAssetOwner::UnregisterSoundData(uint32_t name, void* data)
{
	CSoundSystem* system = System();
	if (system != nullptr && system->IsRemoveSoundEntryEnabled())
		system->RemoveSoundEntry(name, data);
}

void CSoundAssetOwner::StopAllInstances(uint32_t name)
{
	CSoundSystem* system = System();
	if (system != nullptr && system->IsRemoveSoundEntryEnabled())
		system->StopAllInstances(name);
}

bool CSoundAssetOwner::IsSoundDataInUse(uint32_t name, void* data)
{
	CSoundSystem* system = System();
	// The data pointer tells apart entries that share a name; null matches the first of them.
	return system != nullptr && system->IsSoundEntryInUse(name, data);
}

} // namespace Sfx
