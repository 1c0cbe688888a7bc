// The entry's steps of physics: the world manager is made with its script functions (they are members of it), its
// world is built by the engine start of the first pass, and both are kept while the entry lives.
#include <memory>

#include "app/shell_physics.h"
#include "entry_internal.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/loading/function_registry.h"

namespace App
{
namespace EntryPhysicsDetail
{
namespace
{

// The first call makes the manager (without its world) and what goes with it.
bool CreatePhysicsManager(EntryContext& context)
{
	if (context.physics != nullptr)
		return true;
	if (context.services.state == nullptr)
		return FailStep(context, "no shell state for the physics frame");
	context.physicsFrame = std::make_unique<CPhysicsFrame>(*context.services.state, context.graphicsOptions);
	context.physics =
	    std::make_unique<Phys::Manager>(Phys::SPhysicsServices{*context.physicsFrame, context.physicsSettings});
	context.shellPhysics = std::make_unique<CShellPhysics>(*context.physics);
	context.physicsAssets = std::make_unique<Phys::CPhysicsAssets>(*context.physics);
	return true;
}

} // namespace
} // namespace EntryPhysicsDetail

bool AddPhysicsScriptFunctions(EntryContext& context)
{
	if (!EntryPhysicsDetail::CreatePhysicsManager(context))
		return false;
	if (context.physicsFunctionsBound)
		return true;
	if (!AddUnboundRows(context, Phys::PhysicsScriptFunctionRows(), *context.physics))
		return false;
	context.physicsFunctionsBound = true;
	return true;
}

bool StartPhysics(EntryContext& context)
{
	if (!EntryPhysicsDetail::CreatePhysicsManager(context))
		return false;
	// Built once; later passes find it.
	context.physics->CreateWorld();
	context.physicsAssetsRelay.target = context.physicsAssets.get();
	if (!context.physicsInstalled)
	{
		Services& services = context.services;
		context.previousPhysics = services.physics;
		services.physics = context.shellPhysics.get();
		context.physicsInstalled = true;
	}
	return true;
}

void ReleasePhysics(EntryContext& context)
{
	if (context.physicsInstalled)
	{
		context.services.physics = context.previousPhysics;
		context.physicsInstalled = false;
	}
	if (context.physicsAssetsRelay.target == context.physicsAssets.get())
		context.physicsAssetsRelay.target = nullptr;
	if (context.physicsFunctionsBound)
	{
		Script::FunctionRegistry().RemoveOwner(context.physics.get());
		context.physicsFunctionsBound = false;
	}
	context.physicsAssets.reset();
	context.shellPhysics.reset();
	context.physics.reset();
	context.physicsFrame.reset();
}

} // namespace App
