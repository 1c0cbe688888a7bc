// The entry's objects (entry_steps_objects.cpp): the objects' models through the engine, and the steps of the
// tracker, the object system, node arrays and proximity.
#pragma once

#include <memory>

#include "entry_step.h"
#include "objects/object_services.h"
#include "render/core/engine.h"

namespace App
{

// Objects' models (code/objects, entry_steps_objects.cpp): made by the engine while it exists (none without it), and
// the frame step of the process-wide timer.
class CEngineObjectModels final : public Obj::IObjectModels
{
public:
	explicit CEngineObjectModels(const std::unique_ptr<Vyn::CEngine>& engine) : m_engine(engine) {}
	Vyn::CModel* CreateModel() override;
	void DestroyModel(Vyn::CModel* model) override;
	float FrameTime() override;

private:
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

bool CreateTracker(EntryContext& context);
bool AddNodeScriptFunctions(EntryContext& context);
bool AddCompositeScriptFunctions(EntryContext& context);
bool AddInstanceScriptFunctions(EntryContext& context);
bool AddTrackerScriptFunctions(EntryContext& context);
bool AddCameraScriptFunctions(EntryContext& context);
bool AddObjectLightScriptFunctions(EntryContext& context);
bool AddPassScriptFunctions(EntryContext& context);
bool AddStateScriptFunctions(EntryContext& context);
bool AddTerrainScriptFunctions(EntryContext& context);
bool AddProximScriptFunctions(EntryContext& context);
bool RegisterObjectMembers(EntryContext& context);
bool CreateCompositeObjectManager(EntryContext& context);
bool RegisterAllComponents(EntryContext& context);
bool CreateInstanceManager(EntryContext& context);
bool ReleaseInstanceManager(EntryContext& context);
bool ReleaseCompositeObjectManager(EntryContext& context);
bool InstallObjectHost(EntryContext& context);
bool RemoveObjectHost(EntryContext& context);
bool CreateNodeArrayManager(EntryContext& context);
bool ResetNodeFlags(EntryContext& context);
bool InitProximity(EntryContext& context);
bool ClearProximity(EntryContext& context);
bool ReleaseNodeArrayManager(EntryContext& context);
bool ReleaseTracker(EntryContext& context);

} // namespace App
