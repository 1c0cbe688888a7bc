// The node factory: the table of node kinds and the recursive build of a tree from its structures.
#include "anim/anim_node_factory.h"

#include <vector>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "nodes/node_kinds.h"

namespace Anm
{

namespace AnimNodeFactoryDetail
{
namespace
{

// Every node type in the order the data's tools list them.
constexpr SNodeKind kNodeKinds[] = {
    {"Blank", 0xC3D43B9A, &Nodes::CreateBlank},
    {"Default", 0x1CA1FF20, &Nodes::CreateDefault},
    {"Identity", 0x956A163B, &Nodes::CreateIdentity},
    {"MotionExtractedSource", 0x119E1C65, &Nodes::CreateMotionExtractedSource},
    {"Null", 0xDA3403B0, &Nodes::CreateNull},
    {"SequencedSource", 0x6E01554D, &Nodes::CreateSequencedSource},
    {"Source", 0xA075808C, &Nodes::CreateSource},
    {"Test", 0x278081F3, &Nodes::CreateTest},
    {"Blend", 0x54628ED7, &Nodes::CreateBlend},
    {"BlendToPartial", 0x2E0E8371, &Nodes::CreateBlendToPartial},
    {"DegenerateBlend", 0xF1B82F5A, &Nodes::CreateDegenerateBlend},
    {"DegeneratePartial", 0x7A04FFA9, &Nodes::CreateDegeneratePartial},
    {"PartialSwitch", 0xDED870BE, &Nodes::CreatePartialSwitch},
    {"Add", 0x02E58C18, &Nodes::CreateAdd},
    {"AdjustSpeed", 0x74E4BBA5, &Nodes::CreateAdjustSpeed},
    {"ApplyDifference", 0x1BF9C2D5, &Nodes::CreateApplyDifference},
    {"Difference", 0x2CC9B571, &Nodes::CreateDifference},
    {"Overlay", 0x4600C341, &Nodes::CreateOverlay},
    {"Rotate", 0xC876ADF3, &Nodes::CreateRotate},
    {"BlendDebugThree", 0x217E0D2E, &Nodes::CreateBlendDebugThree},
    {"BlendDebugTwo", 0xED05B9D3, &Nodes::CreateBlendDebugTwo},
    {"Cycle", 0x4F792E6C, &Nodes::CreateCycle},
    {"CycleOnActiveValue", 0xA2C2E076, &Nodes::CreateCycleOnActiveValue},
    {"PingPong", 0x3153E314, &Nodes::CreatePingPong},
    {"Play", 0xA1762145, &Nodes::CreatePlay},
    {"TimeOnActiveValue", 0x5E8D0962, &Nodes::CreateTimeOnActiveValue},
    {"AddOnActiveValue", 0xF40B3360, &Nodes::CreateAddOnActiveValue},
    {"AddOnTwoActiveValues", 0x1F1C4524, &Nodes::CreateAddOnTwoActiveValues},
    {"AdjustSpeedOnActiveValue", 0x4E5C6EB2, &Nodes::CreateAdjustSpeedOnActiveValue},
    {"ApplyDifferenceOnActiveValue", 0x08C57F62, &Nodes::CreateApplyDifferenceOnActiveValue},
    {"ApplyPartialOnActiveValue", 0x107C4777, &Nodes::CreateApplyPartialOnActiveValue},
    {"BlendNActive", 0xCC169EA2, &Nodes::CreateBlendNActive},
    {"BlendOnActiveValue", 0xC8771A65, &Nodes::CreateBlendOnActiveValue},
    {"ChooseOnActiveValue", 0x2D7128C0, &Nodes::CreateChooseOnActiveValue},
    {"ModulateOnActiveValue", 0x5131F8EF, &Nodes::CreateModulateOnActiveValue},
    {"ConstraintBones", 0x665ED54D, &Nodes::CreateConstraintBones},
    {"IK", 0xD079853E, &Nodes::CreateIK},
    {"TensionStorage", 0xCAA74FC3, &Nodes::CreateTensionStorage},
    {"CatchAndRelease", 0x58252510, &Nodes::CreateCatchAndRelease},
    {"NetRagdoll", 0x047BABFA, &Nodes::CreateNetRagdoll},
    {"PoseCapture", 0x0D016B49, &Nodes::CreatePoseCapture},
    {"Ragdoll", 0x8B5D73B0, &Nodes::CreateRagdoll},
    {"AddN", 0xB9643185, &Nodes::CreateAddN},
    {"ApplyPartial", 0x0195391D, &Nodes::CreateApplyPartial},
    {"BoneRotate", 0xD0192FD5, &Nodes::CreateBoneRotate},
    {"CutsceneOverlay", 0xEAFB6398, &Nodes::CreateCutsceneOverlay},
    {"FrameFactorOffset", 0x3267C5D6, &Nodes::CreateFrameFactorOffset},
    {"Mirror", 0xA458E4B5, &Nodes::CreateMirror},
    {"ModelViewer", 0x48D89FC1, &Nodes::CreateModelViewer},
    {"Modulate", 0x40F44B8A, &Nodes::CreateModulate},
    {"TimeRangeSwitch", 0xAEE86C97, &Nodes::CreateTimeRangeSwitch},
    {"TimedBlend", 0x7FAD98C5, &Nodes::CreateTimedBlend},
    {"TimedSwitch", 0x63840AB9, &Nodes::CreateTimedSwitch},
    {"MappedMappedOverlay", 0xBA560054, &Nodes::CreateMappedMappedOverlay},
    {"MotionSource", 0xC2937FEA, &Nodes::CreateMotionSource},
    {"VehiclePhysicsSource", 0x82EF84FE, &Nodes::CreateVehiclePhysicsSource},
    {"AddButton", 0xF272B59F, &Nodes::CreateAddButton},
    {"AddOscillating", 0xB21197B7, &Nodes::CreateAddOscillating},
    {"AddThumbStick", 0x32DACF7A, &Nodes::CreateAddThumbStick},
    {"ApplyDifferenceButton", 0xB1FF2E05, &Nodes::CreateApplyDifferenceButton},
    {"ApplyDifferenceOscillating", 0x715F5AB6, &Nodes::CreateApplyDifferenceOscillating},
    {"ApplyDifferenceThumbStick", 0x70996F87, &Nodes::CreateApplyDifferenceThumbStick},
    {"BlendButton", 0x70B3961E, &Nodes::CreateBlendButton},
    {"BlendOscillating", 0x15C808FB, &Nodes::CreateBlendOscillating},
    {"BlendThumbStick", 0x8C63E29E, &Nodes::CreateBlendThumbStick},
    {"DifferenceButton", 0xA98F4A96, &Nodes::CreateDifferenceButton},
    {"DifferenceOscillating", 0x8557972B, &Nodes::CreateDifferenceOscillating},
    {"DifferenceThumbStick", 0xACE1A391, &Nodes::CreateDifferenceThumbStick},
    {"FAM", 0x0301D67C, &Nodes::CreateFAM},
    {"OverlayButton", 0x9562B72E, &Nodes::CreateOverlayButton},
    {"OverlayOscillating", 0x03252088, &Nodes::CreateOverlayOscillating},
    {"OverlayThumbStick", 0x0D84D441, &Nodes::CreateOverlayThumbStick},
};

// The structures being built, from the root down: a structure that reappears is a cycle.
struct SBuild
{
	IAnimTreeOwner& owner;
	std::string label;
	// May be null when the caller does not want the reason.
	std::string* fault;
	std::vector<const Script::CStruct*> path;
	// Names of the global trees being expanded, outermost first; a name that comes up again while
	// still listed is a cycle.
	std::vector<uint32_t> trees;
	bool failed = false;

	// Only the first reason is kept. It comes from the deepest point of the failure, and the
	// levels unwinding above it cannot overwrite it.
	void Fail(std::string why)
	{
		if (failed)
			return;
		failed = true;
		if (fault != nullptr)
			*fault = label + ": " + why;
	}
};

// Declared ahead because Build and BuildChildren call each other.
std::unique_ptr<CBaseAnimNode> Build(SBuild& build, const CNodeDesc& desc);

// Appends the children in array order and returns false once one fails, with the reason already
// recorded in the build.
bool BuildChildren(SBuild& build, CBaseAnimNode& node, const CNodeDesc& desc)
{
	Script::CArray* children = nullptr;
	// No array under key 0 means a leaf, which is a success and not a fault.
	if (!desc.node->GetArray(0, &children) || children == nullptr)
		return true;
	for (uint32_t i = 0; i < children->GetSize(); ++i)
	{
		Script::CStruct* element = children->GetStructure(i);
		if (element == nullptr)
		{
			build.Fail(FormatText("child %u of a %s node is not a structure", i, node.GetTypeName()));
			return false;
		}
		// The child gets this node's inherited parameters, which the caller has already merged
		// with the node's own extra ones.
		std::unique_ptr<CBaseAnimNode> child = Build(build, {element, desc.treeParams, desc.inherited});
		// A null child has reported its own reason, so nothing is added. The node and the children
		// it already holds are destroyed as the callers return.
		if (child == nullptr)
			return false;
		node.AppendChild(std::move(child));
	}
	return true;
}

// Builds one structure and all below it, or returns null after recording a fault. A type found in
// the table makes a node; any other type must name a global tree, whose structure is built in its
// place by a further call.
std::unique_ptr<CBaseAnimNode> Build(SBuild& build, const CNodeDesc& desc)
{
	if (desc.node == nullptr)
	{
		build.Fail("a node without a structure");
		return nullptr;
	}
	// Only the ancestors are on the path, so the same structure may be used in two separate
	// branches. Without this check a cycle would recurse until the depth limit and be reported as
	// mere depth.
	for (const Script::CStruct* seen : build.path)
	{
		if (seen == desc.node)
		{
			build.Fail("a node structure contains itself (a cycle of references)");
			return nullptr;
		}
	}
	// Checked before the push, so exactly kMaxTreeDepth levels are allowed. A structure that only
	// refers to a tree takes up a level as well.
	if (static_cast<int>(build.path.size()) >= kMaxTreeDepth)
	{
		build.Fail(FormatText("nodes nested deeper than %d", kMaxTreeDepth));
		return nullptr;
	}
	build.path.push_back(desc.node);
	// Removes the structure on every way out of the function, early failures included, so that
	// siblings start from the correct path.
	struct SPop
	{
		std::vector<const Script::CStruct*>& path;
		~SPop() { path.pop_back(); }
	} pop{build.path};

	uint32_t type = 0;
	if (!desc.GetChecksum("type"_crc, &type, true))
	{
		build.Fail("a node structure without a type");
		return nullptr;
	}

	// The inherited parameters of this node and its subtree: the extra parameters merged over the ancestors'.
	CNodeDesc own = desc;
	// Owns the merged parameters for the length of this call. The subtree is built and initialised
	// within it, so a pointer taken from the inherited parameters must not be kept after the
	// build.
	std::unique_ptr<Script::CStruct> merged;
	Script::CStruct* extra = nullptr;
	if (desc.GetStructure(kExtraParamsKey, &extra) && extra != nullptr)
	{
		if (desc.inherited != nullptr)
		{
			// The extra parameters go into a copy, so the ancestors' set stays as it was for
			// siblings and for nodes higher up. When there is nothing inherited, the extra
			// structure is used directly without a copy.
			merged = std::make_unique<Script::CStruct>(*desc.inherited);
			merged->AppendStructure(extra);
			own.inherited = merged.get();
		}
		else
			own.inherited = extra;
	}

	// kTreeTypeOnly skips the table, so such a structure always goes on to the tree lookup below.
	const SNodeKind* kind = type == kTreeTypeOnly ? nullptr : FindNodeKind(type);
	if (kind != nullptr)
	{
		std::unique_ptr<CBaseAnimNode> node(kind->create(build.owner));
		// Children come before InitNode, so a node finds its complete subtree when it initialises,
		// and the deepest nodes initialise first.
		if (!BuildChildren(build, *node, own))
			return nullptr;
		node->InitNode(own);
		// InitNode's outcome is read through the fault text: anything but an empty text rejects
		// the node and with it the whole tree.
		if (!node->GetFault().empty())
		{
			build.Fail(node->GetFault());
			return nullptr;
		}
		return node;
	}

	// Not a node type: the structure stands for a global tree built in its place.
	uint32_t treeName = 0;
	if (!desc.GetChecksum("tree"_crc, &treeName))
	{
		build.Fail(FormatText("unknown node type 0x%08X", type));
		return nullptr;
	}
	// Compares names before the lookup, so a tree that leads back to itself through other trees is
	// reported by its name. For A naming B and B naming A, the second A is caught here.
	for (uint32_t seen : build.trees)
	{
		if (seen == treeName)
		{
			build.Fail(FormatText("tree 0x%08X refers back to itself (a cycle of references)", treeName));
			return nullptr;
		}
	}
	Script::CStruct* tree = build.owner.FindGlobalStructure(treeName);
	if (tree == nullptr)
	{
		build.Fail(FormatText("unknown node type 0x%08X names tree 0x%08X, which does not exist", type, treeName));
		return nullptr;
	}
	// The name is listed only while its tree is being built, so two branches may each refer to the
	// same tree.
	build.trees.push_back(treeName);
	// Passes on own.inherited, so extra parameters written beside the reference reach the nodes of
	// the tree it names.
	std::unique_ptr<CBaseAnimNode> node = Build(build, {tree, desc.treeParams, own.inherited});
	build.trees.pop_back();
	return node;
}

} // namespace
} // namespace AnimNodeFactoryDetail

std::span<const SNodeKind> NodeKinds() { return AnimNodeFactoryDetail::kNodeKinds; }

// Searches the table in order and returns a pointer into it that stays valid for the whole run, or
// null for a type that is not a node kind.
const SNodeKind* FindNodeKind(uint32_t type)
{
	for (const SNodeKind& kind : AnimNodeFactoryDetail::kNodeKinds)
		if (kind.type == type)
			return &kind;
	return nullptr;
}

// Starts a build with an empty path and no open trees. On failure it returns null and, if `fault`
// is given, writes the label and the first reason there; on success `fault` is left untouched.
std::unique_ptr<CBaseAnimNode> CreateAnimNode(IAnimTreeOwner& owner, const CNodeDesc& desc, const std::string& label,
                                              std::string* fault)
{
	AnimNodeFactoryDetail::SBuild build{owner, label, fault, {}, {}};
	std::unique_ptr<CBaseAnimNode> node = AnimNodeFactoryDetail::Build(build, desc);
	if (build.failed)
		return nullptr;
	return node;
}

} // namespace Anm
