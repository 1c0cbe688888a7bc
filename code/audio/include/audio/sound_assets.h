// The owner of the asset manager's sound assets: a sound asset's data becomes a sound entry of its sound system
// (CSoundSystem::AddSoundEntry), is disabled and its voices stopped when the asset dies, and is removed when the
// asset unloads. The asset waits for its voices to end before it is destroyed. Until the system is started the
// owner does nothing and reports the sound system off.
//
// The system's removal flag (CSoundSystem::EnableRemoveSoundEntry, set at start): while it is clear, a dying asset
// keeps its entry and its voices play on. The entry holds its own decoded copy of the sound, so it never reads the
// asset's freed bytes.
//
// The program puts the owner into the asset services (Ass::SAssetServices::sound). Main thread only.
#pragma once

#include <cstdint>

#include "assets/asset_services.h"

namespace Sfx
{

class CSoundSystem;

class CSoundAssetOwner final : public Ass::ISoundAssets
{
public:
	explicit CSoundAssetOwner(CSoundSystem& system) : m_system(system) {}

	bool IsSoundSystemOn() override;
	void RegisterSoundData(uint32_t name, const Ass::SSoundData& record) override;
	void SetSoundDataLoaded(uint32_t name, bool loaded, void* data) override;
	void UnregisterSoundData(uint32_t name, void* data) override;
	void StopAllInstances(uint32_t name) override;
	bool IsSoundDataInUse(uint32_t name, void* data) override;

private:
	CSoundSystem* System();
	CSoundSystem& m_system;
};

} // namespace Sfx
