// Vyn::CSceneSectors: the sectors of the loaded scenes as the engine configuration's sector edits reach them
// (render/platform/engine_settings.h), over the scene manager the program makes. A sector is found by name in the
// loaded scenes' order (CSceneManager::GetSector); its colour bytes (alpha among them, each kept unless asked), its
// density and its blend code change as asked.
//
// The scene manager is read at each call: it may come and go. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "render/platform/engine_settings.h"

namespace Vyn
{

class CSceneManager;
class CSector;

// Writes `edit` into `sector`: the colour bytes given replace red, green and blue, the alpha given replaces alpha
// (the colour goes to the geometry once, whole), the density given is stored, and a blend-mode checksum becomes the
// sector's blend code.
void ApplySectorEdit(CSector& sector, const SSectorEdit& edit);

class CSceneSectors final : public IEngineSectors
{
public:
	explicit CSceneSectors(const std::unique_ptr<CSceneManager>& scenes) : m_scenes(scenes) {}

	// False, and nothing changed, when no loaded sector has the name (or there is no scene manager).
	bool EditSector(uint32_t sectorName, const SSectorEdit& edit) override;

private:
	const std::unique_ptr<CSceneManager>& m_scenes;
};

} // namespace Vyn
