// Sound assets as sound entries.
#include "audio/sound_assets.h"

#include "audio/sfx.h"

namespace Sfx
{

namespace
{

bool sRemoveEntries = true;
CSoundAssetOwner sOwner;
Ass::ISoundAssets* sPrevious = nullptr;
bool sInstalled = false;

} // namespace

CSoundSystem* CSoundAssetOwner::System()
{
	CSoundSystem* system = m_system != nullptr ? m_system : GetSoundSystem();
	return system != nullptr && system->IsStarted() ? system : nullptr;
}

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
	system->AddSoundEntry(name, desc);
}

void CSoundAssetOwner::SetSoundDataLoaded(uint32_t name, bool loaded, void* data)
{
	CSoundSystem* system = System();
	if (system != nullptr && (loaded || sRemoveEntries))
		system->EnableSoundEntry(name, loaded, data);
}

void CSoundAssetOwner::UnregisterSoundData(uint32_t name, void* data)
{
	CSoundSystem* system = System();
	if (system != nullptr && sRemoveEntries)
		system->RemoveSoundEntry(name, data);
}

void CSoundAssetOwner::StopAllInstances(uint32_t name)
{
	CSoundSystem* system = System();
	if (system != nullptr && sRemoveEntries)
		system->StopAllInstances(name);
}

bool CSoundAssetOwner::IsSoundDataInUse(uint32_t name, void* data)
{
	CSoundSystem* system = System();
	return system != nullptr && system->IsSoundEntryInUse(name, data);
}

void EnableRemoveSoundEntry(bool enable) { sRemoveEntries = enable; }

bool IsRemoveSoundEntryEnabled() { return sRemoveEntries; }

void InstallSoundAssets()
{
	if (sInstalled)
		return;
	Ass::SAssetServices& services = Ass::GetAssetServices();
	sPrevious = services.sound;
	services.sound = &sOwner;
	sInstalled = true;
}

void RemoveSoundAssets()
{
	if (!sInstalled)
		return;
	Ass::SAssetServices& services = Ass::GetAssetServices();
	if (services.sound == &sOwner)
		services.sound = sPrevious;
	sPrevious = nullptr;
	sInstalled = false;
}

} // namespace Sfx
