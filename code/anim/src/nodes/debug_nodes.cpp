// The debug blend nodes: their children mixed by the left stick's X axis, which they read from pad 0 themselves.
#include "anim/anim_inputs.h"
#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace DebugNodesDetail
{
namespace
{

// The left stick's X axis, -1..1, with a dead zone of 50 steps.
class CDebugAnimNode : public CBaseAnimNode, public IPadListener
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	void InitFromStruct(const CNodeDesc&) override { m_registration = GetOwner().GetPads().Listen(*this); }
	void OnPad(const SPadReading& pad) override { m_value = StickValue(pad.leftX, kDebugStickDeadZone); }

protected:
	float m_value = 0.0f;

private:
	std::unique_ptr<IAnimPads::CRegistration> m_registration;
};

// Child A at the stick's far left, child B at its far right.
class CBlendDebugTwoAnimNode final : public CDebugAnimNode
{
public:
	using CDebugAnimNode::CDebugAnimNode;
	uint32_t GetType() const override { return 0xED05B9D3; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		QueueChild(0, pass, pose, phase);
		CPoseBuffer* other = TakeBuffer(pass);
		if (other == nullptr)
			return;
		QueueChild(1, pass, &other, phase);
		pass.QueueBlendToFullBody(pose, &other, (m_value + 1.0f) * 0.5f);
	}
};

// Child B at rest, towards child A to the left and the third child to the right.
class CBlendDebugThreeAnimNode final : public CDebugAnimNode
{
public:
	using CDebugAnimNode::CDebugAnimNode;
	uint32_t GetType() const override { return 0x217E0D2E; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		CPoseBuffer* other = TakeBuffer(pass);
		QueueChild(1, pass, pose, phase);
		if (other == nullptr)
			return;
		QueueChild(m_value < 0.0f ? 0 : 2, pass, &other, phase);
		pass.QueueBlendToFullBody(pose, &other, m_value < 0.0f ? -m_value : m_value);
	}
};

} // namespace
} // namespace DebugNodesDetail

CBaseAnimNode* CreateBlendDebugTwo(IAnimTreeOwner& owner)
{
	return new DebugNodesDetail::CBlendDebugTwoAnimNode(owner);
}
CBaseAnimNode* CreateBlendDebugThree(IAnimTreeOwner& owner)
{
	return new DebugNodesDetail::CBlendDebugThreeAnimNode(owner);
}

} // namespace Anm::Nodes
