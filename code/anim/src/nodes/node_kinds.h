// The create functions of the node kinds this library builds (the factory's table refers to them), and helpers the
// node files share.
#pragma once

#include "anim/anim_tree.h"

namespace Anm::Nodes
{

// Names the node kinds in one list and turns each entry into the declaration of a create function,
// so the list and the declarations can't drift apart. It also holds the shared base for nodes that
// join two children by a weight. In that base QueueJobs hands the stored weight to QueueBlend,
// which queues one child alone at either end of the range, or else both children and then a blend
// job. A derived node can set the stored weight, or override QueueJobs and call QueueBlend with a
// weight or mode of its own. The list macro stays defined after this header, so an including file
// can expand it again with its own X.
#define ZUB_ANIM_BUILT_NODE_KINDS(X)                                                                                   \
	X(Blank)                                                                                                           \
	X(Default)                                                                                                         \
	X(Identity)                                                                                                        \
	X(MotionExtractedSource)                                                                                           \
	X(Null)                                                                                                            \
	X(SequencedSource)                                                                                                 \
	X(Source)                                                                                                          \
	X(Test)                                                                                                            \
	X(Blend)                                                                                                           \
	X(BlendToPartial)                                                                                                  \
	X(DegenerateBlend)                                                                                                 \
	X(DegeneratePartial)                                                                                               \
	X(PartialSwitch)                                                                                                   \
	X(Add)                                                                                                             \
	X(AdjustSpeed)                                                                                                     \
	X(ApplyDifference)                                                                                                 \
	X(Difference)                                                                                                      \
	X(Overlay)                                                                                                         \
	X(Rotate)                                                                                                          \
	X(Cycle)                                                                                                           \
	X(CycleOnActiveValue)                                                                                              \
	X(PingPong)                                                                                                        \
	X(Play)                                                                                                            \
	X(TimeOnActiveValue)                                                                                               \
	X(AddOnActiveValue)                                                                                                \
	X(AddOnTwoActiveValues)                                                                                            \
	X(AdjustSpeedOnActiveValue)                                                                                        \
	X(ApplyDifferenceOnActiveValue)                                                                                    \
	X(ApplyPartialOnActiveValue)                                                                                       \
	X(BlendNActive)                                                                                                    \
	X(BlendOnActiveValue)                                                                                              \
	X(ChooseOnActiveValue)                                                                                             \
	X(ModulateOnActiveValue)                                                                                           \
	X(AddN)                                                                                                            \
	X(ApplyPartial)                                                                                                    \
	X(BoneRotate)                                                                                                      \
	X(CutsceneOverlay)                                                                                                 \
	X(FrameFactorOffset)                                                                                               \
	X(Mirror)                                                                                                          \
	X(ModelViewer)                                                                                                     \
	X(Modulate)                                                                                                        \
	X(TimeRangeSwitch)                                                                                                 \
	X(TimedBlend)                                                                                                      \
	X(TimedSwitch)                                                                                                     \
	X(MappedMappedOverlay)                                                                                             \
	X(BlendDebugTwo)                                                                                                   \
	X(BlendDebugThree)                                                                                                 \
	X(AddButton)                                                                                                       \
	X(AddOscillating)                                                                                                  \
	X(AddThumbStick)                                                                                                   \
	X(ApplyDifferenceButton)                                                                                           \
	X(ApplyDifferenceOscillating)                                                                                      \
	X(ApplyDifferenceThumbStick)                                                                                       \
	X(BlendButton)                                                                                                     \
	X(BlendOscillating)                                                                                                \
	X(BlendThumbStick)                                                                                                 \
	X(DifferenceButton)                                                                                                \
	X(DifferenceOscillating)                                                                                           \
	X(DifferenceThumbStick)                                                                                            \
	X(OverlayButton)                                                                                                   \
	X(OverlayOscillating)                                                                                              \
	X(OverlayThumbStick)                                                                                               \
	X(ConstraintBones)                                                                                                 \
	X(Ragdoll)                                                                                                         \
	X(NetRagdoll)                                                                                                      \
	X(PoseCapture)                                                                                                     \
	X(CatchAndRelease)                                                                                                 \
	X(IK)                                                                                                              \
	X(TensionStorage)                                                                                                  \
	X(MotionSource)                                                                                                    \
	X(VehiclePhysicsSource)                                                                                            \
	X(FAM)

// Two children joined by a blend weight: 0 only the first, 1 only the second, between both (the second over the
// first, full body).
class CBlendTwoAnimNode : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	// Runs the plain case: the stored weight and a full-body blend. A derived node that needs the
	// partial blend, or a weight worked out per call, overrides this and calls QueueBlend itself.
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// The same phase goes to both children, so neither is shifted in time against the other
		// here.
		QueueBlend(pass, pose, phase, m_blend, false);
	}
	// Gives the stored weight, not the one last used: a derived node that passes QueueBlend
	// another value has to store it in m_blend too if callers are to see it here.
	float GetBlend() const { return m_blend; }

protected:
	// The blend of children 0 and 1 by `f`, full body or partial.
	void QueueBlend(CPosePass& pass, CPoseBuffer** pose, float phase, float f, bool partial) const
	{
		// The ends are compared exactly, so a weight of 0.001 or 0.999 still queues both children
		// and a blend. Nothing is clamped here: a value outside 0 to 1 misses both shortcuts and
		// reaches the blend job as it is, so whoever sets the weight keeps it in range. Both tests
		// come before `partial` is looked at, so at 0 and 1 the two modes queue the same work.
		if (f == 0.0f)
		{
			// Child 1 gets no QueueJobs call through here while the weight is 0, and no second
			// buffer is taken. A node below it can't count on being queued every frame.
			QueueChild(0, pass, pose, phase);
			// Without this return the code would run on to the two-child path and queue child 0 a
			// second time into the same pose.
			return;
		}
		// At full weight the second child writes straight into the caller's pose. This holds for a
		// partial blend as well: child 0 is then not queued at all, so nothing of it lies
		// underneath.
		if (f == 1.0f)
		{
			QueueChild(1, pass, pose, phase);
			// Leaving here keeps child 0 from being queued over the pose child 1 was just given.
			return;
		}
		// The first child goes into the caller's buffer, which is also the target of the blend
		// below. It is queued before the second buffer is asked for, so the pose already has its
		// content if none is to be had.
		QueueChild(0, pass, pose, phase);
		// The second child needs a buffer of its own, since both poses must exist side by side
		// until the blend job reads them.
		CPoseBuffer* other = TakeBuffer(pass);
		// With no second buffer the node falls back to child 0 alone at full strength, whatever
		// the weight: at 0.75 the output is still only the first child.
		if (other == nullptr)
			return;
		// Queued before the blend, because the blend job takes this child's pose as its input. For
		// a weight of 0.25 the order is child 0 into `pose`, child 1 into `other`, then the blend
		// of `other` into `pose` by 0.25.
		QueueChild(1, pass, &other, phase);
		if (partial)
			pass.QueueBlendToPartial(pose, &other, f);
		else
			pass.QueueBlendToFullBody(pose, &other, f);
	}

	// Starts at 0, so until a derived node sets it only the first child is queued. This class
	// itself never writes it.
	float m_blend = 0.0f;
};

// The semicolon belongs to the macro because the list puts no separator between its entries. For
// the entry Ragdoll this gives `CBaseAnimNode* CreateRagdoll(IAnimTreeOwner& owner);`.
#define ZUB_ANIM_DECLARE_CREATE(kind) CBaseAnimNode* Create##kind(IAnimTreeOwner& owner);
// Expanded inside Anm::Nodes, so each definition must sit in that namespace with this exact
// signature. An entry added to the list without such a definition still compiles here and fails
// only at link time, once something refers to its function.
ZUB_ANIM_BUILT_NODE_KINDS(ZUB_ANIM_DECLARE_CREATE)
#undef ZUB_ANIM_DECLARE_CREATE

} // namespace Anm::Nodes
