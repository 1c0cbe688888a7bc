// Nodes that combine a base pose with a difference pose, add two poses, lay an animation over their child, turn the
// root or change the speed of time below them; and the input-driven kinds of the combining nodes, whose strength,
// blend or weight follows a stick, a button or an oscillator (anim/anim_inputs.h); and the facial node, whose
// difference follows the loudness of the object's voice.
#include <cmath>

#include "anim/anim_inputs.h"

#include "gel/scripting/values/struct.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace CombineNodesDetail
{
namespace
{

// The nodes here queue work on a CPosePass rather than compute poses at once: QueueJobs has a
// child write into the caller's buffer, takes a second buffer where another pose is needed, and
// queues the job that merges the two. Each merge is governed by one float or two, read in
// InitFromStruct. CInputAnimNode wraps such a node and overwrites one of these fields through
// SetDriven in UpdateSelf, so the next QueueJobs uses the input's latest value. Where a strength
// or blend is zero, the merge is left out and the child's pose passes through.
constexpr uint32_t kWeightAKey = 0x9D5E2C7C;
constexpr uint32_t kWeightBKey = 0x1A524142;
constexpr uint32_t kOverlaySwitch = 0x4779AF46;
constexpr uint32_t kOverlayBlend = 0x4F770C95;
constexpr uint32_t kOverlayAnim = 0x8C73A2F1;
constexpr float kDegreesToRadians = 0.017453292f;

// The base pose is child 0; the difference comes straight from the node's own animation, so no
// second buffer is taken. The phase goes to the child alone, while the difference job is given a
// constant 0.
class CDifferenceAnimNode : public CBaseAnimNode
{
public:
	explicit CDifferenceAnimNode(IAnimTreeOwner& owner) : CBaseAnimNode(owner), m_source(owner.GetAnimLibrary()) {}
	uint32_t GetType() const override { return 0x2CC9B571; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat("strength"_crc, &m_strength);
		uint32_t anim = 0;
		if (ReadRequiredAnim(desc, "anim"_crc, &anim))
			m_source.SetAnim(&GetOwner(), anim);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		if (m_strength != 0.0f)
			pass.QueueApplyDifferenceSource(pose, &m_source, m_strength, 0.0f);
	}
	// Not virtual: CInputAnimNode finds it by name at compile time, so every node wrapped by that
	// template must offer a SetDriven(float).
	void SetDriven(float value) { m_strength = value; }

private:
	float m_strength = 1.0f;
	CAnimSource m_source;
};

// Child A is the difference pose, child B the base.
class CApplyDifferenceAnimNode : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x1BF9C2D5; }
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("strength"_crc, &m_strength); }
	void SetDriven(float value) { m_strength = value; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		// At strength 0 child A is not queued and no buffer is taken; the result is just the base.
		if (m_strength == 0.0f)
		{
			QueueChild(1, pass, pose, phase);
			return;
		}
		// Taken before child B is queued, so that B's own nodes cannot use up the buffer first.
		CPoseBuffer* difference = TakeBuffer(pass);
		QueueChild(1, pass, pose, phase);
		// The base is already queued here, so running out of buffers costs only the difference and
		// not the whole pose.
		if (difference == nullptr)
			return;
		QueueChild(0, pass, &difference, phase);
		pass.QueueApplyDifference(pose, &difference, m_strength);
	}

private:
	float m_strength = 1.0f;
};

// Child A is built in the caller's buffer and child B in a second one, then the add job combines
// them with their weights and leaves the result in the caller's buffer.
class CAddAnimNode : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x02E58C18; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat(kWeightAKey, &m_weightA);
		desc.GetFloat(kWeightBKey, &m_weightB);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		// A child of weight 0 is not queued. Its buffer's weight is cleared instead, because the
		// add job below reads both buffers in any case. With weights 1 and 0, child A is queued,
		// the other buffer is cleared, and the job gets 1 and 0.
		if (m_weightA == 0.0f)
			CPosePass::ClearBufferWeight(pose);
		else
			QueueChild(0, pass, pose, phase);
		if (m_weightB == 0.0f)
			CPosePass::ClearBufferWeight(&other);
		else
			QueueChild(1, pass, &other, phase);
		pass.QueueAdd(pose, &other, m_weightA, m_weightB);
	}
	// Only child B's weight follows the input; child A keeps the weight read from the description.
	void SetDriven(float value) { m_weightB = value; }

private:
	float m_weightA = 1.0f;
	float m_weightB = 1.0f;
};

class COverlayAnimNode : public CBaseAnimNode
{
public:
	explicit COverlayAnimNode(IAnimTreeOwner& owner) : CBaseAnimNode(owner), m_source(owner.GetAnimLibrary()) {}
	uint32_t GetType() const override { return 0x4600C341; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat("blend_factor"_crc, &m_blend);
		uint32_t anim = 0;
		// The animation is optional. Without one the node stays switched off and passes its
		// child's pose on.
		if (!desc.GetChecksum("anim"_crc, &anim))
			return;
		if (ReadRequiredAnim(desc, "anim"_crc, &anim))
		{
			m_source.SetAnim(&GetOwner(), anim);
			m_switchedOff = false;
		}
	}
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override
	{
		if (name == kOverlaySwitch)
		{
			uint32_t state = 0;
			if (params != nullptr)
				params->GetChecksum(0, &state, true);
			// Only the checksum of "on" switches the overlay on. Null params leave the state at 0,
			// which switches it off.
			m_switchedOff = state != "on"_crc;
			return true;
		}
		// On an input-driven overlay this value lasts only until the next UpdateSelf, which writes
		// the blend again.
		if (name == kOverlayBlend)
		{
			if (params != nullptr)
				params->GetFloat(0, &m_blend, true);
			return true;
		}
		if (name == kOverlayAnim)
		{
			uint32_t anim = 0;
			if (params == nullptr || !params->GetChecksum("anim"_crc, &anim, true))
				return false;
			// The switch is left as it was, so a node that started without an animation must also
			// be switched on before this one shows.
			m_source.SetAnim(&GetOwner(), anim);
			// Reset first, so that a blend set earlier does not carry over to the new animation
			// when the call gives none.
			m_blend = 1.0f;
			params->GetFloat("blend"_crc, &m_blend);
			return true;
		}
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		// Tested before a buffer is taken, so an idle overlay costs nothing beyond its child. A
		// negative blend counts as none.
		if (m_switchedOff || m_blend <= 0.0f)
			return;
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		// The overlay is sampled at the same phase the child was given, which keeps the two in
		// step.
		pass.QueueGetSource(&other, &m_source, phase);
		pass.QueueBlendToFullBody(pose, &other, m_blend);
	}
	void SetDriven(float value) { m_blend = value; }

private:
	CAnimSource m_source;
	bool m_switchedOff = true;
	float m_blend = 1.0f;
};

class CRotateAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xC876ADF3; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		float degrees = 0.0f;
		// Given in degrees, kept in radians: 90 becomes about 1.5708. Without an angle the half
		// turn set in m_angle stays.
		if (desc.GetFloat("angle"_crc, &degrees))
			m_angle = degrees * kDegreesToRadians;
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		// Queued after the child's jobs, so PostProcess receives the pose the child has written.
		pass.QueueCustomSimpleUnary(pose, this, 1);
	}
	// The root bone turned about the vertical axis, through the root's axis conversion.
	void PostProcess(CPoseBuffer& buffer) override
	{
		// A quaternion holds half the angle: for 90 degrees this is (0, 0.7071, 0, 0.7071).
		const Mth::Quat turn(0.0f, std::sin(m_angle * 0.5f), 0.0f, std::cos(m_angle * 0.5f));
		// Copied, because the conversion writes its result into the same slot it would otherwise
		// be reading.
		const Mth::Quat root = buffer.rotations[0];
		ConvertRotationAxes(buffer.rotations[0], root, turn);
	}

private:
	float m_angle = 3.1415927f;
};

class CAdjustSpeedAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x74E4BBA5; }
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("speed"_crc, &m_speed, true); }
	// The step is scaled in place for whatever reads it afterwards: 0.04 s at speed 0.5 becomes
	// 0.02 s. A speed of 0 makes time stand still.
	void UpdateSelf(float* dt) override { *dt *= m_speed; }

private:
	float m_speed = 0.0f;
};

// The blend of two children by a weight the input drives (its own "blend_factor" is only the start).
class CBlendInputBase : public CBlendTwoAnimNode
{
public:
	using CBlendTwoAnimNode::CBlendTwoAnimNode;
	// Replaces the base class's reading altogether, so blend_factor is the only key read here.
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("blend_factor"_crc, &m_blend); }
	void SetDriven(float value) { m_blend = value; }
};

// A combining node whose driven field follows |the input's value| each frame; the input's handler goes with it.
template <typename TNode, typename TInput, uint32_t kType> class CInputAnimNode final : public TNode
{
public:
	using TNode::TNode;
	uint32_t GetType() const override { return kType; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		// The wrapped node reads its own keys first; a fault set below then concerns the input
		// alone.
		TNode::InitFromStruct(desc);
		if (!m_input.Init(desc, this->GetOwner().GetPads()))
			this->SetFault(FormatText("a %s node names no single button of the pad", this->GetTypeName()));
	}
	void UpdateSelf(float* dt) override
	{
		// Runs before the input is advanced, since the wrapped node may change the step, and the
		// input should see the changed one.
		TNode::UpdateSelf(dt);
		m_input.UpdateTime(*dt);
		// The sign is dropped, so a stick at -0.6 and one at 0.6 both drive 0.6. The start value
		// from the description is overwritten at the first update.
		this->SetDriven(std::fabs(m_input.GetValue()));
	}

private:
	TInput m_input;
};

// A facial animation applied as a difference over the child, as strongly as the object's voice is loud now.
class CFAMAnimNode final : public CBaseAnimNode
{
public:
	// The voice is looked up once, at construction, and may be null; an object without one never
	// shows the facial animation.
	explicit CFAMAnimNode(IAnimTreeOwner& owner)
	    : CBaseAnimNode(owner), m_source(owner.GetAnimLibrary()), m_voice(owner.FindVoiceLoudness())
	{
	}
	uint32_t GetType() const override { return 0x0301D67C; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		uint32_t anim = 0;
		if (ReadRequiredAnim(desc, "anim"_crc, &anim))
			m_source.SetAnim(&GetOwner(), anim);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		const float loudness = m_voice != nullptr ? m_voice->GetLoudness() : 0.0f;
		// Written as a negated comparison so that NaN is refused along with 0 and negatives;
		// isfinite then refuses infinity. In silence no buffer is taken.
		if (!(loudness > 0.0f) || !std::isfinite(loudness))
			return;
		CPoseBuffer* face = TakeBuffer(pass);
		if (face == nullptr)
			return;
		pass.QueueGetSource(&face, &m_source, phase);
		// Loudness is used as the strength without an upper limit, so 1.5 applies the difference
		// one and a half times.
		pass.QueueApplyDifference(pose, &face, loudness);
	}

private:
	CAnimSource m_source;
	IVoiceLoudness* m_voice;
};

} // namespace
} // namespace CombineNodesDetail

// Each of these functions returns a node made with new, and deleting it is left to the caller.
CBaseAnimNode* CreateDifference(IAnimTreeOwner& owner) { return new CombineNodesDetail::CDifferenceAnimNode(owner); }
CBaseAnimNode* CreateApplyDifference(IAnimTreeOwner& owner)
{
	return new CombineNodesDetail::CApplyDifferenceAnimNode(owner);
}
CBaseAnimNode* CreateAdd(IAnimTreeOwner& owner) { return new CombineNodesDetail::CAddAnimNode(owner); }
CBaseAnimNode* CreateOverlay(IAnimTreeOwner& owner) { return new CombineNodesDetail::COverlayAnimNode(owner); }
CBaseAnimNode* CreateRotate(IAnimTreeOwner& owner) { return new CombineNodesDetail::CRotateAnimNode(owner); }
CBaseAnimNode* CreateAdjustSpeed(IAnimTreeOwner& owner) { return new CombineNodesDetail::CAdjustSpeedAnimNode(owner); }
CBaseAnimNode* CreateFAM(IAnimTreeOwner& owner) { return new CombineNodesDetail::CFAMAnimNode(owner); }

// Defines one creating function per pairing of node and input. The first use below yields
// CreateDifferenceThumbStick, which returns a CInputAnimNode over CDifferenceAnimNode and
// CThumbStickInput whose GetType gives 0xACE1A391.
#define ZUB_ANIM_INPUT_NODE(kind, node, input, type)                                                                   \
	CBaseAnimNode* Create##kind(IAnimTreeOwner& owner)                                                                 \
	{                                                                                                                  \
		return new CombineNodesDetail::CInputAnimNode<CombineNodesDetail::node, input, type>(owner);                   \
	}
ZUB_ANIM_INPUT_NODE(DifferenceThumbStick, CDifferenceAnimNode, CThumbStickInput, 0xACE1A391)
ZUB_ANIM_INPUT_NODE(DifferenceButton, CDifferenceAnimNode, CButtonInput, 0xA98F4A96)
ZUB_ANIM_INPUT_NODE(DifferenceOscillating, CDifferenceAnimNode, COscillatingInput, 0x8557972B)
ZUB_ANIM_INPUT_NODE(ApplyDifferenceThumbStick, CApplyDifferenceAnimNode, CThumbStickInput, 0x70996F87)
ZUB_ANIM_INPUT_NODE(ApplyDifferenceButton, CApplyDifferenceAnimNode, CButtonInput, 0xB1FF2E05)
ZUB_ANIM_INPUT_NODE(ApplyDifferenceOscillating, CApplyDifferenceAnimNode, COscillatingInput, 0x715F5AB6)
ZUB_ANIM_INPUT_NODE(OverlayThumbStick, COverlayAnimNode, CThumbStickInput, 0x0D84D441)
ZUB_ANIM_INPUT_NODE(OverlayButton, COverlayAnimNode, CButtonInput, 0x9562B72E)
ZUB_ANIM_INPUT_NODE(OverlayOscillating, COverlayAnimNode, COscillatingInput, 0x03252088)
ZUB_ANIM_INPUT_NODE(BlendThumbStick, CBlendInputBase, CThumbStickInput, 0x8C63E29E)
ZUB_ANIM_INPUT_NODE(BlendButton, CBlendInputBase, CButtonInput, 0x70B3961E)
ZUB_ANIM_INPUT_NODE(BlendOscillating, CBlendInputBase, COscillatingInput, 0x15C808FB)
ZUB_ANIM_INPUT_NODE(AddThumbStick, CAddAnimNode, CThumbStickInput, 0x32DACF7A)
ZUB_ANIM_INPUT_NODE(AddButton, CAddAnimNode, CButtonInput, 0xF272B59F)
ZUB_ANIM_INPUT_NODE(AddOscillating, CAddAnimNode, COscillatingInput, 0xB21197B7)
#undef ZUB_ANIM_INPUT_NODE

} // namespace Anm::Nodes
