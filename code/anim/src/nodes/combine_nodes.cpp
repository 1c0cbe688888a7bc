// Nodes that combine a base pose with a difference pose, add two poses, lay an animation over their child, turn the
// root or change the speed of time below them.
#include <cmath>

#include "gel/scripting/values/struct.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace CombineNodesDetail
{
namespace
{

constexpr uint32_t kWeightAKey = 0x9D5E2C7C;
constexpr uint32_t kWeightBKey = 0x1A524142;
constexpr uint32_t kOverlaySwitch = 0x4779AF46;
constexpr uint32_t kOverlayBlend = 0x4F770C95;
constexpr uint32_t kOverlayAnim = 0x8C73A2F1;
constexpr float kDegreesToRadians = 0.017453292f;

class CDifferenceAnimNode final : public CBaseAnimNode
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

private:
	float m_strength = 1.0f;
	CAnimSource m_source;
};

// Child A is the difference pose, child B the base.
class CApplyDifferenceAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0x1BF9C2D5; }
	void InitFromStruct(const CNodeDesc& desc) override { desc.GetFloat("strength"_crc, &m_strength); }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		if (m_strength == 0.0f)
		{
			QueueChild(1, pass, pose, phase);
			return;
		}
		CPoseBuffer* difference = TakeBuffer(pass);
		QueueChild(1, pass, pose, phase);
		if (difference == nullptr)
			return;
		QueueChild(0, pass, &difference, phase);
		pass.QueueApplyDifference(pose, &difference, m_strength);
	}

private:
	float m_strength = 1.0f;
};

class CAddAnimNode final : public CBaseAnimNode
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

private:
	float m_weightA = 1.0f;
	float m_weightB = 1.0f;
};

class COverlayAnimNode final : public CBaseAnimNode
{
public:
	explicit COverlayAnimNode(IAnimTreeOwner& owner) : CBaseAnimNode(owner), m_source(owner.GetAnimLibrary()) {}
	uint32_t GetType() const override { return 0x4600C341; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat("blend_factor"_crc, &m_blend);
		uint32_t anim = 0;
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
			m_switchedOff = state != "on"_crc;
			return true;
		}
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
			m_source.SetAnim(&GetOwner(), anim);
			m_blend = 1.0f;
			params->GetFloat("blend"_crc, &m_blend);
			return true;
		}
		return CBaseAnimNode::CallMemberFunction(name, params, script);
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		if (m_switchedOff || m_blend <= 0.0f)
			return;
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		pass.QueueGetSource(&other, &m_source, phase);
		pass.QueueBlendToFullBody(pose, &other, m_blend);
	}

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
		if (desc.GetFloat("angle"_crc, &degrees))
			m_angle = degrees * kDegreesToRadians;
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		pass.QueueCustomSimpleUnary(pose, this, 1);
	}
	// The root bone turned about the vertical axis, through the root's axis conversion.
	void PostProcess(CPoseBuffer& buffer) override
	{
		const Mth::Quat turn(0.0f, std::sin(m_angle * 0.5f), 0.0f, std::cos(m_angle * 0.5f));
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
	void UpdateSelf(float* dt) override { *dt *= m_speed; }

private:
	float m_speed = 0.0f;
};

} // namespace
} // namespace CombineNodesDetail

CBaseAnimNode* CreateDifference(IAnimTreeOwner& owner) { return new CombineNodesDetail::CDifferenceAnimNode(owner); }
CBaseAnimNode* CreateApplyDifference(IAnimTreeOwner& owner)
{
	return new CombineNodesDetail::CApplyDifferenceAnimNode(owner);
}
CBaseAnimNode* CreateAdd(IAnimTreeOwner& owner) { return new CombineNodesDetail::CAddAnimNode(owner); }
CBaseAnimNode* CreateOverlay(IAnimTreeOwner& owner) { return new CombineNodesDetail::COverlayAnimNode(owner); }
CBaseAnimNode* CreateRotate(IAnimTreeOwner& owner) { return new CombineNodesDetail::CRotateAnimNode(owner); }
CBaseAnimNode* CreateAdjustSpeed(IAnimTreeOwner& owner) { return new CombineNodesDetail::CAdjustSpeedAnimNode(owner); }

} // namespace Anm::Nodes
