// The animation node factory: turns a node structure into a node of its type, builds its children, and hands it its
// parameters. A node structure holds "type" (a node type checksum, possibly through a parameter name), an unnamed
// array of child structures, an optional "id", an optional structure of extra parameters for its subtree, and, for
// a type that is not a node type, "tree": the name of a global node structure built in its place.
//
// Unlike a tree built blindly, bad data is refused whole: an unknown type without a usable "tree", a node that names
// an animation the library does not hold, a global tree that refers back to itself (directly or through others) or
// nesting deeper than kMaxTreeDepth. The refusal text names the structure
// and says why; nothing of the tree is kept.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "anim/anim_tree.h"

namespace Anm
{

inline constexpr uint32_t kExtraParamsKey = 0x1563EA31;
inline constexpr uint32_t kTreeTypeOnly = 0x5DA6CB4E;
inline constexpr int kMaxTreeDepth = 64;

struct SNodeKind
{
	const char* name;
	uint32_t type;
	CBaseAnimNode* (*create)(IAnimTreeOwner& owner);
};

// Every node type.
std::span<const SNodeKind> NodeKinds();
const SNodeKind* FindNodeKind(uint32_t type);

// Builds the node of `desc` and its subtree. `label` names the structure in a refusal ("tree <name>"). Null, with
// `fault` said, when the data is refused.
std::unique_ptr<CBaseAnimNode> CreateAnimNode(IAnimTreeOwner& owner, const CNodeDesc& desc, const std::string& label,
                                              std::string* fault);

} // namespace Anm
