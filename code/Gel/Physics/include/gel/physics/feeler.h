// Vyn::CFeeler, the line feeler: what the segment from one point to another hits first in the physics world, where,
// with which surface (child flags, terrain type, friction), in which sector and on which object.
//
// A query casts one ray through the world's collision filter (collision_filter.h: the feeler's layer decides the
// bodies, its exclude and require flags the children of meshes) into one of three collectors of ours:
//   - closest (the default): the nearest accepted hit;
//   - farthest: the farthest accepted hit (its owner and node words are the hit shape's user word);
//   - all hits: every accepted hit in the order the world reports them; without a callback only the first is used,
//     with one every hit is handed to it in turn and the feeler ends on the last.
// Which hits are accepted: a triangle of a mesh only when it faces the ray (seen from behind it is skipped) and its
// child carries the collidable flag (kChildCollidable); a convex child of a mesh only when it carries that flag; a
// body of a plain primitive shape (box, sphere, convex vertices) is accepted without checks, with flags 0, friction
// 0.5 and, in the closest mode, node and owner words of 0xFFFFFFFF. Hits through a mesh record the owning body's
// user word as the owner (kNoOwnerId when it is 0) and the node word and friction of the child's material.
//
// On a hit the feeler also names the first loaded scene holding a sector of the hit's node word (through the scene
// lookup the caller gives, none by default); GetHitObject names the live object whose id the hit carries (through the
// object lookup the caller gives, none by default). Feelers are plain values; the world must outlive nothing but the
// query. Main thread only, between world steps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/math.h"
#include "host/physics.h"

namespace Obj
{
class CObject;
} // namespace Obj

namespace Vyn
{

class CScene;

// The object id of a hit that has no owner.
inline constexpr uint32_t kNoOwnerId = 0x486E9061;
// The feeler's default exclude flags: children kept out of feelers.
inline constexpr uint16_t kDefaultFeelerExclude = 0x10;
// The layers callers cast on: most queries, and cameras and motion.
inline constexpr uint32_t kFeelerLayer = 12;
inline constexpr uint32_t kCameraFeelerLayer = 13;
// The friction of a hit whose material is not read.
inline constexpr float kUnreadFriction = 0.5f;

// Where a hit's sector lies: the first loaded scene with a sector of that name, or null.
class IFeelerScenes
{
public:
	virtual ~IFeelerScenes() = default;
	virtual CScene* FindSectorScene(uint32_t sectorName) = 0;
};

// The live objects by id; an object that died is not found.
class IFeelerObjects
{
public:
	virtual ~IFeelerObjects() = default;
	virtual Obj::CObject* GetObjectByID(uint32_t id) = 0;
};

class CFeeler
{
public:
	using Callback = std::function<void(CFeeler&)>;

	CFeeler();
	// `scenes` finds the scene a hit sector belongs to (none: hits name no scene); `objects` the object a hit's owner
	// id names (none: GetHitObject answers null).
	CFeeler(const Mth::Vector& start, const Mth::Vector& end, IFeelerScenes* scenes = nullptr,
	        IFeelerObjects* objects = nullptr);

	void SetStart(const Mth::Vector& start) { m_start = start; }
	void SetEnd(const Mth::Vector& end) { m_end = end; }
	const Mth::Vector& GetStart() const { return m_start; }
	const Mth::Vector& GetEnd() const { return m_end; }
	// Setting a callback makes every query an all-hits query.
	void SetCallback(Callback callback) { m_callback = std::move(callback); }

	uint16_t excludeFlags = kDefaultFeelerExclude;
	uint16_t requireFlags = 0;

	// Casts the segment through `world` on collision layer `layer` (0-31). True when something was hit.
	bool GetCollision(const Host::PhysicsWorld& world, uint32_t layer = kFeelerLayer, bool farthest = false,
	                  bool all = false);

	// The ray's filter word: the exclude flags in the low half, the require flags in the high half.
	uint32_t RayFilterInfo() const { return static_cast<uint32_t>(requireFlags) << 16 | excludeFlags; }

	bool HasHit() const { return m_hasHit; }
	float GetHitFraction() const { return m_hitFraction; }
	const Mth::Vector& GetHitPoint() const { return m_hitPoint; }
	const Mth::Vector& GetHitNormal() const { return m_hitNormal; }
	float GetHitFriction() const { return m_hitFriction; }
	uint16_t GetHitFlags() const { return m_hitFlags; }
	uint8_t GetHitTerrain() const { return m_hitTerrain; }
	uint32_t GetHitNodeInfo() const { return m_hitNodeInfo; }
	uint32_t GetHitOwnerId() const { return m_hitOwnerId; }
	CScene* GetHitScene() const { return m_hitScene; }
	// The live object whose id is the hit's owner id; null when there is none (no hit, level collision, an object
	// that died, or no object lookup).
	Obj::CObject* GetHitObject() const;
	// The copies made at the end of every query (also when nothing was hit).
	float GetResultFraction() const { return m_resultFraction; }
	const Mth::Vector& GetResultPoint() const { return m_resultPoint; }
	const Mth::Vector& GetResultNormal() const { return m_resultNormal; }

	// One hit a collector accepted, as the feeler takes it over.
	struct SHit
	{
		float fraction = 1.0f;
		Host::PhysicsVector normal;
		uint32_t flags = 0;
		uint32_t nodeInfo = 0;
		uint32_t ownerId = 0;
		float friction = kUnreadFriction;
		bool terrainRead = true;
	};

private:
	void TakeHit(const SHit& hit);
	void CopyResult();

	Mth::Vector m_start{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_end{0.0f, 0.0f, 0.0f, 1.0f};
	Callback m_callback;
	IFeelerScenes* m_scenes = nullptr;
	IFeelerObjects* m_objects = nullptr;
	Mth::Vector m_hitNormal{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_hitPoint{0.0f, 0.0f, 0.0f, 1.0f};
	float m_hitFraction = 0.0f;
	float m_hitFriction = kUnreadFriction;
	uint16_t m_hitFlags = 0;
	uint8_t m_hitTerrain = 0;
	uint32_t m_hitNodeInfo = 0;
	uint32_t m_hitOwnerId = 0;
	bool m_hasHit = false;
	CScene* m_hitScene = nullptr;
	float m_resultFraction = 0.0f;
	Mth::Vector m_resultPoint{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector m_resultNormal{0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace Vyn
