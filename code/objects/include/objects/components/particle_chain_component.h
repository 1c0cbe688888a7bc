// The particle chain component (type "ParticleChain"): hangs simulated chains (ropes, cables, strands) from an
// object. Each chain is a row of points joined by segments of a fixed rest length; its first point is held at a bone
// of the object (or its origin) and its last at a bone of another object, "obj_end" (or that object's origin; the
// world origin while that object does not exist). Between them the points fall under gravity, lose speed to damping
// and are pulled back to their lengths by repeated relaxation passes, a number a second set by the chain's rate; with
// "collision_info" the links of a range are kept on one side of a plane that two of the object's bones give.
//
// Drawing: a ribbon 0.4 units wide along a uniform cubic B-spline through the points (its ends on the first and last
// point), turned to face the camera, in "splineresolution" pieces; one prim a chain (object_services.h IObjectPrims),
// switched off (no vertices) while the object or the component is hidden, the simulation going on.
//
// Bounds: a chain holds at most kMaxChainPoints points and kMaxChainPieces ribbon pieces (larger counts from data are
// cut, said once); the relaxation rate is held to kMaxChainRate a second and a frame runs at most
// kMaxChainPassesPerFrame passes, so a long frame or a huge rate never stalls the game. A chain whose required keys
// are missing is refused with a message; the others stand.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math.h"
#include "objects/composite/composite_object.h"

namespace Vyn
{
class __CPrim;
}

namespace Obj
{

inline constexpr uint32_t kParticleChainComponentType = 0x6DCFEC46u; // "ParticleChain"

inline constexpr int32_t kMaxChainPoints = 20;
inline constexpr int32_t kMaxChainPieces = 100;
inline constexpr int32_t kMaxChainRate = 1000;
inline constexpr int32_t kMaxChainPassesPerFrame = 64;
// Half the ribbon's width.
inline constexpr float kChainRibbonHalfWidth = 0.2f;
// The ribbon's colour: grey at half alpha.
inline constexpr uint32_t kChainColour = 0x80808080u;

struct SChainPoint
{
	Mth::Vector pos{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector previous{0.0f, 0.0f, 0.0f, 1.0f};
};

struct SParticleChain
{
	uint32_t id = 0;
	uint32_t startBone = 0; // 0: the object's origin
	uint32_t endBone = 0;   // 0: the end object's origin
	uint32_t endObject = 0;
	Mth::Vector startOffset{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector endOffset{0.0f, 0.0f, 0.0f, 1.0f};
	std::vector<SChainPoint> points;
	float restLength = 0.0f; // of every segment: "LENGTH" / "segments"
	int32_t pieces = 0;      // "splineresolution"
	int32_t rate = 0;        // relaxation passes a second
	float damping = 0.0f;
	float gravity = 0.0f;
	bool localSpace = false;
	float collisionDistance = 0.0f;
	int32_t linkOn = 0;
	int32_t linkOff = 0;
	bool keepBehind = false; // the plane keeps points behind it instead of in front
	std::unique_ptr<Vyn::__CPrim> prim;
};

// The point of a uniform cubic B-spline through `points` (the ends taken three times, so the curve starts on the
// first point and ends on the last) at parameter t in [0, 1]; the single point for one, the origin for none.
Mth::Vector EvaluateChainSpline(const std::vector<SChainPoint>& points, float t);

class CParticleChainComponent final : public TComponent<CParticleChainComponent, kParticleChainComponentType>
{
public:
	// Out of line: the chains hold prims of a type this header only declares.
	CParticleChainComponent();
	~CParticleChainComponent() override;

	static bool RegisterMembers();

	void InitFromStructure(Script::CStruct* params) override;
	void Update() override;
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	const std::vector<SParticleChain>& Chains() const { return m_chains; }
	bool IsChainHidden() const { return m_hidden; }
	// The relaxation passes the last Update ran for its last chain.
	int32_t LastPasses() const { return m_lastPasses; }

private:
	// False (said) when a required key is missing.
	bool ReadChain(const Script::CStruct& entry, SParticleChain& chain);
	Mth::Vector StartTarget(const SParticleChain& chain) const;
	Mth::Vector EndTarget(const SParticleChain& chain, float solverTime) const;
	// The plane of the collision bones: its normal and a point on it; false when a bone is missing.
	bool CollisionPlane(Mth::Vector& normal, Mth::Vector& point) const;
	void Relax(SParticleChain& chain, const Mth::Vector& start, const Mth::Vector& end, bool collide,
	           const Mth::Vector& normal, const Mth::Vector& point);
	void Draw(SParticleChain& chain, bool hidden);

	std::vector<SParticleChain> m_chains;
	uint32_t m_collisionBones[3] = {};
	bool m_collision = false;
	bool m_hidden = false;
	float m_previousDt = 0.0f;
	float m_solverTime = 0.0f;
	float m_performed = 0.0f;
	int32_t m_lastPasses = 0;
};

} // namespace Obj
