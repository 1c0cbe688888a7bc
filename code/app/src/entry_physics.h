// The entry's physics world (entry_steps_physics.cpp).
#pragma once

#include "app/shell_physics.h"
#include "app/shell_services.h"
#include "entry_step.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/scene_collision_assets.h"
#include <memory>

namespace App
{

// Makes the world manager (first pass) and binds the physics script functions to it.
bool AddPhysicsScriptFunctions(EntryContext& context);
// Builds the world (first pass), installs the shell's physics service over it and points the asset manager's relay
// at it.
bool StartPhysics(EntryContext& context);
// Puts the services' physics back and drops the world manager (at the entry's end).
void ReleasePhysics(EntryContext& context);

// Physics (code/Gel/Physics): the entry's part of the context.
struct SPhysicsContext
{
	// `config` is the configuration store the settings read (none: every key is absent).
	explicit SPhysicsContext(IConfigStore* config) : physicsSettings(config) {}

	// Physics (code/Gel/Physics, entry_steps_physics.cpp): the world manager, made by the engine start of the first
	// pass with the frame and settings it reads and kept while the entry lives, its script functions bound to it; the
	// shell's physics service over it (in place of the services' own while installed); the asset manager's owner of
	// its removal drain, which the relay the asset manager was made with points at.
	std::unique_ptr<CPhysicsFrame> physicsFrame;
	CPhysicsSettings physicsSettings;
	std::unique_ptr<Phys::Manager> physics;
	bool physicsFunctionsBound = false;
	std::unique_ptr<CShellPhysics> shellPhysics;
	IPhysics* previousPhysics = nullptr;
	bool physicsInstalled = false;
	std::unique_ptr<Phys::CPhysicsAssets> physicsAssets;
	CPhysicsAssetsRelay physicsAssetsRelay;
};

} // namespace App
