// The entry's physics world (entry_steps_physics.cpp).
#pragma once

#include "entry_step.h"

namespace App
{

// Makes the world manager (first pass) and binds the physics script functions to it.
bool AddPhysicsScriptFunctions(EntryContext& context);
// Builds the world (first pass), installs the shell's physics service over it and points the asset manager's relay
// at it.
bool StartPhysics(EntryContext& context);
// Puts the services' physics back and drops the world manager (at the entry's end).
void ReleasePhysics(EntryContext& context);

} // namespace App
