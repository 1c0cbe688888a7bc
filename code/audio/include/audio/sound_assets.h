// The owner of the asset manager's sound assets: a sound asset's data becomes a sound entry of the process-wide
// sound system (CSoundSystem::AddSoundEntry), is disabled and its voices stopped when the asset dies, and is
// removed when the asset unloads. The asset waits for its voices to end before it is destroyed.
//
// The removal flag (EnableRemoveSoundEntry, set at start): while it is clear, a dying asset keeps its entry and
// its voices play on. The entry holds its own decoded copy of the sound, so it never reads the asset's freed bytes.
//
// InstallSoundAssets puts the owner into the asset services (Ass::GetAssetServices); RemoveSoundAssets takes it
// out again, restoring what was there. Main thread only.
#pragma once

#include <cstdint>

#include "assets/asset_services.h"

namespace Sfx
{

class CSoundSystem;

class CSoundAssetOwner final : public Ass::ISoundAssets
{
public:
	// Null: the process-wide sound system (GetSoundSystem) at each call.
	explicit CSoundAssetOwner(CSoundSystem* system = nullptr) : m_system(system) {}

	bool IsSoundSystemOn() override;
	void RegisterSoundData(uint32_t name, const Ass::SSoundData& record) override;
	void SetSoundDataLoaded(uint32_t name, bool loaded, void* data) override;
	void UnregisterSoundData(uint32_t name, void* data) override;
	void StopAllInstances(uint32_t name) override;
	bool IsSoundDataInUse(uint32_t name, void* data) override;

private:
	CSoundSystem* System();
	CSoundSystem* m_system;
};

// The sound-asset removal flag (process-wide; starts set).
void EnableRemoveSoundEntry(bool enable);
bool IsRemoveSoundEntryEnabled();

void InstallSoundAssets();
void RemoveSoundAssets();

} // namespace Sfx
