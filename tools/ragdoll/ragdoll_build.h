// The ragdoll builder: a ragdoll file (gel/physics/ragdoll.h) from a character's skeleton and a text description.
//
// The description is one statement a line ('#' starts a comment):
//   body BONE END box HX HY HZ MASS     a box of those half extents (metres) and mass (kg) for BONE, centred halfway
//   body BONE END sphere RADIUS MASS    between the bind positions of BONE and END ("-": BONE itself), unturned
//   joint BONE ball                     BONE's body held to the body of its nearest ancestor that has one, at BONE's
//   joint BONE hinge AX AY AZ           bind position (a hinge turns about the axis)
// Bones are named by text (their name checksums are the skeleton's names). The bodies are written in the order of the
// description (the first is the root), each bone once; a joint needs both bodies. Anything else is refused with the
// line and its fault.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/scene/skeleton.h"

namespace RagdollTool
{

// The ragdoll file of `description` over `skeleton`; empty, with `error` set, when refused.
std::vector<uint8_t> BuildRagdoll(const Gfx::CSkeletonData& skeleton, const std::string& description,
                                  std::string& error);

} // namespace RagdollTool
