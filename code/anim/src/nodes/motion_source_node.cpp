// The motion-extracted source: samples its animation with the root bone pinned where it stood at phase 0, and
// writes the root's motion since the last sample into the pose's two extra slots (slot N: the travel as a direction
// and a length; slot N + 1: the turn), which the owner applies to the object.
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
		Mth::Quat direction;
		if (length > 0.0f)
		{
			const Mth::Vector forward(travel.x / length, travel.y / length, travel.z / length, 0.0f);
			const bool vertical =
			    std::fabs(forward.x) < 0.001f && std::fabs(forward.y - 1.0f) < 0.001f && std::fabs(forward.z) < 0.001f;
			const Mth::Vector up =
			    vertical ? Mth::Vector(0.0f, 0.0f, -1.0f, 0.0f) : Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f);
			const Mth::Vector right = Normalised(Cross(up, forward));
			direction = FromRows(right, Normalised(Cross(forward, right)), forward);
		}
		buffer.rotations[n] = direction;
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
		pass.QueueCustomJob(
		    pose, std::make_unique<CJobMotionExtractedSource>(*pose, m_state, GetOwner().GetMotionScale(), phase));
	}

private:
	SMotionState m_state;
	bool m_counted = false;
};

} // namespace
} // namespace MotionSourceDetail

CBaseAnimNode* CreateMotionExtractedSource(IAnimTreeOwner& owner)
{
	return new MotionSourceDetail::CMotionExtractedSourceAnimNode(owner);
}

} // namespace Anm::Nodes
