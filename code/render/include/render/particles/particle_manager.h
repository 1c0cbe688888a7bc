// `Vyn::CFlexibleParticleManager`, the single owner of the list of flexible particle systems, and
// `Vyn::sFlexibleParticleParams`, the creation record a flexible particle component fills from its structure.
//
// The manager makes systems from creation records (CreateSystem), keeps them in a list, finds, kills and destroys
// them by id or group, and once per built viewport hands the active ones to the mesh job (SubmitMeshJobs,
// particle_render.h). The list owns only its entries: a system deletes itself when it has died (its Update returns
// false) or is deleted by the Destroy operations; its destructor unlists it.
//
// The pool: every system's particle array and trail history count against the manager's byte budget (the script
// global 0x91cb7552, or 20,480 bytes; the entry may give a larger one). A creation asking for more particles than
// the room left holds is capped to what fits and says so once; one that leaves no room for a single particle is
// refused. Buffers are made once, at creation, so nothing in a frame allocates: counts and rates from scripts only
// ever fill the fixed ring. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math.h"
#include "core/random.h"
#include "render/core/engine_services.h"
#include "render/particles/particle_flexible.h"

namespace Script
{
class CStruct;
}

namespace Vyn
{

inline constexpr uint32_t kDefaultParticleHeapBytes = 20480;
inline constexpr uint32_t kParticleHeapGlobal = 0x91cb7552u;
inline constexpr uint32_t kEmitRateKey = 0x8e9a640eu;

// The creation record; the defaults are those of a record nothing has set.
struct sFlexibleParticleParams
{
	uint32_t id = 0;
	uint32_t type = kShapeBillboards;
	int32_t capacity = 1; // 0: the burst count, else emit rate x the larger life bound + 0.5
	int32_t trailLength = 1;
	uint32_t texture = 0;
	uint32_t blend = 0x515e298eu;
	uint32_t space = kSpaceWorld;
	int32_t permanent = 0;
	uint32_t group = 0;
	int32_t attachMode = 0;
	bool aimAtTarget = false;
	float focusDistance = 1.0f;
	float followFactor = 1.0f;
	float axisBendFactor = 0.0f;
	uint32_t ownerId = 0;
	int32_t burstCount = 0;
	float emitRate = 0.0f;
	uint32_t rateWave = kWaveConstant;
	float wavePeriod = 1.0f;
	const Script::CStruct* scriptParams = nullptr;
	uint32_t updateScript = 0;
	int32_t farCount = 0;
	float nearDistance = 0.0f;
	float farDistance = 0.0f;
	float spinMin = 0.0f; // turns per second
	float spinMax = 0.0f;
	float speedMin = 0.0f;
	float speedMax = 0.0f;
	float angleMin1 = 0.0f; // half-turns
	float angleMax1 = 1.0f;
	float angleMin2 = 0.0f;
	float angleMax2 = 1.0f;
	Mth::Vector startSize; // width, height, depth
	Mth::Vector endSize;
	float lifeMin = 0.0f;
	float lifeMax = 0.0f;
	bool floorOn = false;
	float floorHeight = 0.0f;
	float bounce = 0.5f;
	float startDelay = 0.0f;
	uint32_t collisionScript = 0;
	uint32_t lightGroup = 0;
	float collisionProbability = 0.0f;
	int32_t colourKeyCount = 0;
	Mth::Vector colourA[kMaxColourKeys]; // 0..1 per channel
	Mth::Vector colourB[kMaxColourKeys];
	Mth::Vector colourMultiplier{255.0f, 255.0f, 255.0f, 255.0f}; // 0..255 per channel
	float keyTimes[kMaxColourKeys] = {};                          // key end times as fractions of the lifetime
	float trailWidth = 0.0f;                                      // the mesh job's velocity-aligned stretch
	float spinEndFactor = 1.0f;
	float furtherScale = 1.0f;
	float emissionTime = 0.0f; // read by the component
	float preRollTime = 0.0f;  // read by the component
	float globalWindScale = 0.0f;
	float localWindScale = 0.0f;
	bool windPerParticle = false;
	bool overwriteOldest = false;
	Mth::Vector offset;
	Mth::Vector emitDirection{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector emitAxis{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector box{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector force{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector eulerAngles{0.0f, 0.0f, 0.0f, 1.0f}; // radians
	// Options: offset rotated by the owner matrix; spread along emitter motion; spherical emission; random option;
	// normalised box offsets; velocity-aligned and random-axis billboards (read by the mesh job).
	bool offsetRotated = false;
	bool spreadAlongMotion = false;
	bool spherical = false;
	bool randomOption = false;
	bool normalisedOffsets = false;
	bool velocityAligned = false;
	bool randomAxis = false;
	uint32_t material = 0;
	sParticleMaterialDesc materialDesc = sParticleMaterialDesc::Defaults();
};

// What the manager is given; everything outlives it.
struct SParticleManagerServices
{
	IParticleWorld& world;
	Mth::CRandom& random;
	// The byte budget of the systems' buffers (0: the script global, read at each creation, else
	// kDefaultParticleHeapBytes).
	uint64_t poolBytes = 0;
};

class CFlexibleParticleManager
{
public:
	explicit CFlexibleParticleManager(const SParticleManagerServices& services);
	CFlexibleParticleManager(const CFlexibleParticleManager&) = delete;
	CFlexibleParticleManager& operator=(const CFlexibleParticleManager&) = delete;
	// Forgets the list; the systems are not deleted (their owners hold them), only told the manager has gone.
	~CFlexibleParticleManager();

	// A configured, listed, active system, or null for an unknown mesh shape, a full pool or missing buffers.
	CParticle* CreateSystem(const sFlexibleParticleParams& record, uint32_t owner = 0);

	CParticle* Find(uint32_t id) const;
	void KillById(uint32_t id);
	void DestroyById(uint32_t id);
	void DestroyByGroup(uint32_t group);
	void DestroyAll();
	void DestroyPermanent();
	// Removes every entry of the system (its destructor calls this) and gives its buffers back to the pool.
	void Unlist(CParticle* system);
	// The engine's configuration (not owned; it outlives the manager or is set back to null first): while its
	// job switch (0x84af9c54, off by default) is on, each system's step is submitted as the job
	// FlexibleParticleUpdate, else it runs directly. Null: the defaults.
	void SetConfiguration(const SEngineConfiguration* configuration) { m_configuration = configuration; }
	bool UpdateJobsOn() const { return m_configuration != nullptr && m_configuration->particleJobs; }
	// The two engine hooks, which have nothing to do for flexible systems.
	void RefreshAll() {}
	void TickAll() {}

	const std::vector<CParticle*>& Systems() const { return m_systems; }
	uint64_t PoolBytes() const { return m_poolBytes; }
	uint64_t PoolBytesUsed() const { return m_poolUsed; }

	// The capacity a record asks for: its own, else the burst count, else emit rate x the larger life bound + 0.5.
	static int32_t RequestedCapacity(const sFlexibleParticleParams& record);

private:
	void Configure(CParticle& system, const sFlexibleParticleParams& record);

	SParticleManagerServices m_services;
	const SEngineConfiguration* m_configuration = nullptr;
	uint64_t m_poolBytes = 0;
	uint64_t m_poolUsed = 0;
	std::vector<CParticle*> m_systems;
	std::vector<uint64_t> m_systemBytes; // beside m_systems
};

} // namespace Vyn
