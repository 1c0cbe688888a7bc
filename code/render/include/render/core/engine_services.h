// What the engine owner (`Vyn::CEngine`) calls that other parts of the render
// library fill: the platform engine settings a script hands to
// EngineConfiguration, and the FX material updates a script asks for through
// EngineUpdateFXMaterial. Each takes the script's parameter structure and
// answers whether it was applied; a part that is not built answers false
// through its null object, which says so once. Main thread only.
#pragma once

namespace Script
{
class CStruct;
}

namespace Vyn
{

// The platform's engine settings (a script's EngineConfiguration parameters).
class IPlatformEngineSettings
{
public:
	virtual ~IPlatformEngineSettings() = default;
	// Applies the settings named in `params` (null: nothing to apply); true
	// when they were taken.
	virtual bool Apply(Script::CStruct* params) = 0;
};

// Script-driven updates of an FX material's values.
class IFxMaterialUpdates
{
public:
	virtual ~IFxMaterialUpdates() = default;
	// Updates the material named in `params`; false when the parameters name
	// no material that can be updated.
	virtual bool Update(Script::CStruct* params) = 0;
};

} // namespace Vyn
