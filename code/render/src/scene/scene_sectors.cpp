/*
 * Applies a partial edit to a sector found by its checksum; values the edit leaves out stay as
 * they are.
 */
#include "render/scene/scene_sectors.h"

#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"

namespace Vyn
{

void ApplySectorEdit(CSector& sector, const SSectorEdit& edit)
{
	if (edit.colour.has_value() || edit.alpha.has_value())
	{
		// Colour and alpha are set together, so the current value is read first: alpha 128 alone
		// turns 10, 20, 30, 255 into 10, 20, 30, 128.
		std::array<uint8_t, 4> colour = sector.GetColour();
		if (edit.colour.has_value())
			for (size_t i = 0; i < 3; ++i)
				colour[i] = (*edit.colour)[i];
		if (edit.alpha.has_value())
			colour[3] = *edit.alpha;
		sector.SetColour(colour);
	}
	if (edit.density.has_value())
		sector.SetDensity(*edit.density);
	if (edit.blendMode.has_value())
		sector.SetBlendCode(*edit.blendMode);
}

bool CSceneSectors::EditSector(uint32_t sectorName, const SSectorEdit& edit)
{
	CSector* sector = m_scenes != nullptr ? m_scenes->GetSector(sectorName) : nullptr;
	if (sector == nullptr)
		return false;
	ApplySectorEdit(*sector, edit);
	return true;
}

} // namespace Vyn
