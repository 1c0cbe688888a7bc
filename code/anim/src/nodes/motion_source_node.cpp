// The motion-extracted source: samples its animation with the root bone pinned where it stood at phase 0, and
// writes the root's motion since the last sample into the pose's two extra slots (slot N: the travel as a direction
// and a length; slot N + 1: the turn), which the owner applies to the object.
#include <algorithm>
#include <cmath>
#include <memory>

#include "nodes/node_kinds.h"

namespace Anm::Nodes
{

namespace MotionSourceDetail
{
namespace
{

constexpr uint32_t kKeepVerticalKey = 0x74D5CDBA;
constexpr uint32_t kKeepVertical = 1u;

Mth::Quat Product(Mth::Quat a, const Mth::Quat& b) { return a.Multiply(b); }
Mth::Quat Conjugate(const Mth::Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// v turned by q: q x (v, 0) x conj(q).
Mth::Vector Turn(const Mth::Quat& q, const Mth::Vector& v)
{
	const Mth::Quat r = Product(Product(q, Mth::Quat(v.x, v.y, v.z, 0.0f)), Conjugate(q));
	return {r.x, r.y, r.z, 0.0f};
}

Mth::Vector Cross(const Mth::Vector& a, const Mth::Vector& b)
{
	return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

Mth::Vector Normalised(Mth::Vector v)
{
	const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	return length > 0.0f ? Mth::Vector(v.x / length, v.y / length, v.z / length, 0.0f) : v;
}

// The rotation whose matrix has the rows r, u, n (rows as axes).
Mth::Quat FromRows(const Mth::Vector& r, const Mth::Vector& u, const Mth::Vector& n)
{
	const float m[3][3] = {{r.x, r.y, r.z}, {u.x, u.y, u.z}, {n.x, n.y, n.z}};
	const float trace = m[0][0] + m[1][1] + m[2][2];
	Mth::Quat q;
	if (trace > 0.0f)
	{
		q.w = std::sqrt(trace + 1.0f) * 0.5f;
		const float f = 0.25f / q.w;
		q.x = (m[1][2] - m[2][1]) * f;
		q.y = (m[2][0] - m[0][2]) * f;
		q.z = (m[0][1] - m[1][0]) * f;
		return q;
	}
	int i = 0;
	if (m[1][1] > m[0][0])
		i = 1;
	if (m[2][2] > m[i][i])
		i = 2;
	const int j = (i + 1) % 3;
	const int k = (i + 2) % 3;
	const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f) * 0.5f;
	const float f = 0.25f / s;
	q[i] = s;
	q.w = (m[j][k] - m[k][j]) * f;
	q[j] = (m[i][j] + m[j][i]) * f;
	q[k] = (m[i][k] + m[k][i]) * f;
	return q;
}

// The rotation whose matrix rows are r = normalise(a x n), u = normalise(n x r) and n, with the reference axis a =
// (0, 1, 0), or (0, 0, -1) when n is within 0.001 of (0, 1, 0): the direction of a step, as slot N holds it.
Mth::Quat DirectionOf(const Mth::Vector& n)
{
	const bool vertical = std::fabs(n.x) < 0.001f && std::fabs(n.y - 1.0f) < 0.001f && std::fabs(n.z) < 0.001f;
	const Mth::Vector up = vertical ? Mth::Vector(0.0f, 0.0f, -1.0f, 0.0f) : Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f);
	const Mth::Vector right = Normalised(Cross(up, n));
	return FromRows(right, Normalised(Cross(n, right)), n);
}

struct SMotionState
{
	explicit SMotionState(IAnimLibrary& library) : source(library) {}
	CAnimSource source;
	float lastPhase = 0.0f;
	Mth::Quat lastRotation;
	Mth::Vector lastTranslation{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Quat pinnedRotation;
	Mth::Vector pinnedTranslation{0.0f, 0.0f, 0.0f, 1.0f};
	uint32_t flags = 0;
	std::unique_ptr<CPoseBuffer> scratch = std::make_unique<CPoseBuffer>();
};

// The step from the last sample to (q1, p1), added to the accumulators.
void Accumulate(SMotionState& state, const Mth::Vector& scale, const Mth::Quat& q1, const Mth::Vector& p1,
                Mth::Quat& turn, Mth::Vector& travel)
{
	const Mth::Quat k = Product(Mth::Quat(0.5f, 0.5f, 0.5f, 0.5f), q1);
	const Mth::Vector step =
	    Turn(k, {p1.x - state.lastTranslation.x, p1.y - state.lastTranslation.y, p1.z - state.lastTranslation.z, 0.0f});
	travel.x += step.x * scale.x;
	travel.y += step.y * scale.y;
	travel.z += step.z * scale.z;
	turn = Product(Product(Conjugate(q1), state.lastRotation), turn);
	state.lastRotation = q1;
	state.lastTranslation = p1;
}

struct CJobMotionExtractedSource final : CJobCustomSource
{
	CJobMotionExtractedSource(CPoseBuffer* target, SMotionState& motion, const Mth::Vector& motionScale, float p)
	    : CJobCustomSource(target, 1), state(motion), scale(motionScale), phase(p)
	{
	}
	void Run(CPosePass& pass, CPoseBuffer& buffer) override
	{
		Mth::Quat turn;
		Mth::Vector travel(0.0f, 0.0f, 0.0f, 1.0f);
		if (phase < state.lastPhase)
		{
			// Wrapped: the motion to the end, then the start becomes the last sample.
			state.source.Sample(*state.scratch, 1.0f);
			Accumulate(state, scale, state.scratch->rotations[0], state.scratch->translations[0], turn, travel);
			state.source.Sample(*state.scratch, 0.0f);
			state.lastRotation = state.scratch->rotations[0];
			state.lastTranslation = state.scratch->translations[0];
			state.lastPhase = 0.0f;
		}
		state.source.Sample(buffer, phase);
		const Mth::Quat sampledRotation = buffer.rotations[0];
		const Mth::Vector sampledTranslation = buffer.translations[0];
		buffer.rotations[0] = state.pinnedRotation;
		const bool keepVertical = (state.flags & kKeepVertical) != 0;
		buffer.translations[0] = {state.pinnedTranslation.x,
		                          keepVertical ? sampledTranslation.y : state.pinnedTranslation.y,
		                          state.pinnedTranslation.z, state.pinnedTranslation.w};
		Accumulate(state, scale, sampledRotation, sampledTranslation, turn, travel);
		state.lastPhase = phase;

		if (keepVertical)
			travel.y = 0.0f;
		const auto n = static_cast<size_t>(pass.GetBoneCount());
		if (n + 1 >= buffer.rotations.size())
			return;
		const float length = std::sqrt(travel.x * travel.x + travel.y * travel.y + travel.z * travel.z);
		buffer.rotations[n] =
		    length > 0.0f ? DirectionOf({travel.x / length, travel.y / length, travel.z / length, 0.0f}) : Mth::Quat();
		buffer.translations[n] = {0.0f, 0.0f, length, 1.0f};
		buffer.boneWeights[n] = 1.0f;
		buffer.rotations[n + 1] = turn;
		buffer.translations[n + 1] = {0.0f, 0.0f, 0.0f, 1.0f};
		buffer.boneWeights[n + 1] = 1.0f;
	}
	uint32_t GetType() const override { return Crc::NameChecksum("MotionExtractedSource"); }
	SMotionState& state;
	Mth::Vector scale;
	float phase;
};

class CMotionExtractedSourceAnimNode final : public CBaseAnimNode
{
public:
	explicit CMotionExtractedSourceAnimNode(IAnimTreeOwner& owner)
	    : CBaseAnimNode(owner), m_state(owner.GetAnimLibrary())
	{
	}
	~CMotionExtractedSourceAnimNode() override
	{
		if (m_counted)
			GetOwner().CountMotionSource(-1);
	}
	uint32_t GetType() const override { return 0x119E1C65; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		GetOwner().CountMotionSource(1);
		m_counted = true;
		bool keep = false;
		if (desc.GetBoolean(kKeepVerticalKey, &keep))
			m_state.flags = keep ? (m_state.flags | kKeepVertical) : (m_state.flags & ~kKeepVertical);
		uint32_t anim = 0;
		if (!ReadRequiredAnim(desc, "anim"_crc, &anim))
			return;
		m_state.source.SetAnim(&GetOwner(), anim);
		m_state.source.Sample(*m_state.scratch, 0.0f);
		m_state.pinnedRotation = m_state.lastRotation = m_state.scratch->rotations[0];
		m_state.pinnedTranslation = m_state.lastTranslation = m_state.scratch->translations[0];
	}
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float phase) override
	{
		(*pose)->bufferWeight = 1.0f;
		pass.QueueCustomJob<CJobMotionExtractedSource>(pose, *pose, m_state, GetOwner().GetMotionScale(), phase);
	}

private:
	SMotionState m_state;
	bool m_counted = false;
};

// A pose made from numbers: the reference pose with every bone weight 0, and root motion for this frame from a
// constant linear and angular velocity (slot N: the step as a direction and a length; slot N + 1: the turn).
class CMotionSourceAnimNode final : public CBaseAnimNode
{
public:
	using CBaseAnimNode::CBaseAnimNode;
	uint32_t GetType() const override { return 0xC2937FEA; }
	void InitFromStruct(const CNodeDesc& desc) override
	{
		desc.GetFloat("linear_velocity_x"_crc, &m_linear.x);
		desc.GetFloat("linear_velocity_y"_crc, &m_linear.y);
		desc.GetFloat("linear_velocity_z"_crc, &m_linear.z);
		desc.GetFloat("angular_velocity_x"_crc, &m_angular.x);
		desc.GetFloat("angular_velocity_y"_crc, &m_angular.y);
		desc.GetFloat("angular_velocity_z"_crc, &m_angular.z);
	}
	void UpdateSelf(float* dt) override { m_frameTime = *dt; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float /*phase*/) override
	{
		pass.QueueCustomSimpleSource(pose, this, 1);
	}
	void PostProcess(CPoseBuffer& buffer) override
	{
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		if (skeleton == nullptr)
			return;
		const int count = std::min(skeleton->GetBoneCount(), Gfx::kMaxAnimBones);
		ResetToReferencePose(buffer, *skeleton, count);
		const auto n = static_cast<size_t>(count);

		const Mth::Vector a(m_angular.x * m_frameTime, m_angular.y * m_frameTime, m_angular.z * m_frameTime, 0.0f);
		const float angle = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
		Mth::Quat turn;
		if (angle > 0.0f)
		{
			const float s = std::sin(angle * 0.5f) / angle;
			turn = {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
		}

		const Mth::Vector d(m_linear.x * m_frameTime, m_linear.y * m_frameTime, m_linear.z * m_frameTime, 0.0f);
		const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
		buffer.rotations[n] = length > 0.0f ? DirectionOf(d / length) : Mth::Quat();
		buffer.translations[n] = {0.0f, 0.0f, length, 1.0f};
		buffer.boneWeights[n] = 1.0f;
		buffer.rotations[n + 1] = turn;
		buffer.translations[n + 1] = {0.0f, 0.0f, 0.0f, 1.0f};
		buffer.boneWeights[n + 1] = 1.0f;
	}

private:
	float m_frameTime = 0.0f;
	Mth::Vector m_linear{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_angular{0.0f, 0.0f, 0.0f, 1.0f};
};

// A six-bone vehicle pose from the object's vehicle physics: the root (a quarter turn about x), the body, and the
// four wheels, each steered about z, spun about its axle and placed at its hard point pushed out along the
// suspension.
class CVehiclePhysicsSourceAnimNode final : public CBaseAnimNode
{
public:
	explicit CVehiclePhysicsSourceAnimNode(IAnimTreeOwner& owner)
	    : CBaseAnimNode(owner), m_wheels(owner.FindVehicleWheels())
	{
	}
	uint32_t GetType() const override { return 0x82EF84FE; }
	void QueueJobs(CPosePass& pass, CPoseBuffer** pose, float /*phase*/) override
	{
		if (m_wheels != nullptr)
			pass.QueueCustomSimpleSource(pose, this, 1);
	}
	void PostProcess(CPoseBuffer& buffer) override
	{
		if (m_wheels == nullptr)
			return;
		const Mth::Quat quarterTurnX(0.70710677f, 0.0f, 0.0f, 0.70710677f);
		const Mth::Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
		buffer.rotations[0] = quarterTurnX;
		buffer.translations[0] = origin;
		buffer.boneWeights[0] = 1.0f;
		buffer.rotations[1] = Mth::Quat();
		buffer.translations[1] = origin;
		buffer.boneWeights[1] = 1.0f;
		Mth::Matrix quarter;
		quarterTurnX.GetMatrix(quarter);
		for (int k = 0; k < IVehicleWheels::kWheelCount; ++k)
		{
			const SVehicleWheel wheel = m_wheels->GetWheel(k);
			const Mth::Quat steer(0.0f, 0.0f, std::sin(wheel.steering * 0.5f), std::cos(wheel.steering * 0.5f));
			const Mth::Vector axle = Normalised(wheel.axle);
			const float half = -wheel.spin * 0.5f;
			Mth::Quat q(axle.x * std::sin(half), axle.y * std::sin(half), axle.z * std::sin(half), std::cos(half));
			q.Multiply(steer);
			const Mth::Vector position =
			    wheel.hardPoint + wheel.suspensionDirection * std::max(wheel.suspensionLength, 0.0f);
			Mth::Matrix placed;
			q.GetMatrix(placed);
			placed[3] = {position.x, position.y, position.z, 1.0f};
			const auto slot = static_cast<size_t>(2 + k);
			buffer.rotations[slot] = Mth::Quat(placed * quarter);
			buffer.translations[slot] = {position.x, position.y, position.z, 1.0f};
			buffer.boneWeights[slot] = 1.0f;
		}
		const Gfx::CSkeletonData* skeleton = GetOwner().GetSkeletonData();
		const int count = skeleton != nullptr ? std::min(skeleton->GetBoneCount(), Gfx::kMaxAnimBones) : 0;
		for (int bone = 2 + IVehicleWheels::kWheelCount; bone < count + 2; ++bone)
			buffer.boneWeights[static_cast<size_t>(bone)] = 0.0f;
	}

private:
	IVehicleWheels* m_wheels;
};

} // namespace
} // namespace MotionSourceDetail

CBaseAnimNode* CreateMotionExtractedSource(IAnimTreeOwner& owner)
{
	return new MotionSourceDetail::CMotionExtractedSourceAnimNode(owner);
}

CBaseAnimNode* CreateMotionSource(IAnimTreeOwner& owner)
{
	return new MotionSourceDetail::CMotionSourceAnimNode(owner);
}

CBaseAnimNode* CreateVehiclePhysicsSource(IAnimTreeOwner& owner)
{
	return new MotionSourceDetail::CVehiclePhysicsSourceAnimNode(owner);
}

} // namespace Anm::Nodes
