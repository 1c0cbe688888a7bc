// `Vyn::CParticle`, the flexible particle system: a fixed-capacity ring of simulated particles with an emitter that
// moves, rotates, follows an owner object, emits at a rate shaped by a wave or in bursts, applies a constant force
// and the wind, bounces particles off a floor, spins them and colours them by keys over their life, and optionally
// keeps a trail history per particle. The flexible particle manager (particle_manager.h) makes, configures, lists
// and destroys the systems; a flexible particle component feeds a system its owner's position every frame and
// forwards script member functions to it; the mesh job (particle_mesh.h) turns the ring into quads.
//
// The ring: particles k = 0 .. live - 1 sit at slot (ring start + k) mod capacity. A death moves the last live
// record into the hole and births are appended at the end, so neither searches nor shifts. Emission never passes the
// capacity: without "overwrite oldest" the surplus is not emitted, with it the oldest particles are replaced. The
// particle array and the trail history are allocated once, by the constructor, and never grow: nothing in a frame
// allocates.
//
// Random numbers come from the source the system is given (the engine's, or a test's own seeded one): r is
// Rnd(10000) x 0.0001 in [0, 0.9999] and s is (Rnd(10000) - 5000) x 0.0002 in [-1, 0.9998].
//
// What the system needs from the rest of the game (owner objects, the weather's wind, scripts, the camera) it reaches
// through IParticleWorld, which the object framework fills (objects/components/particle_world.h) and the entry hands
// to the manager; before the objects stand (and in tests) a null world answers and says so once. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "core/crc.h"
#include "core/job_queue.h"
#include "core/math.h"
#include "core/random.h"
#include "render/particles/particle_math.h"
#include "render/platform/bvs.h"
#include "render/weather/wind.h"

namespace Script
{
class CStruct;
}

namespace Vyn
{

class CFlexibleParticleManager;

// One particle.
struct sFlexParticle
{
	Mth::Vector position; // world (world-space systems) or relative to the emitter; w 0
	Mth::Vector velocity; // units per second; w 0
	uint32_t serial = 0;  // the system's serial counter (mod 64) at birth
	float spin = 0.0f;    // radians per second
	float angle = 0.0f;   // radians, random in [0, 2 pi) at birth
	float age = 0.0f;
	float lifetime = 0.0f;
	float colourVariation = 0.0f; // where between colour A and colour B of each key
	float colourProgress = 0.0f;  // 0..1 inside the current colour segment
	uint32_t colour = 0xffffffffu;
	uint32_t birth = 0;    // the system's emission counter at birth
	int32_t colourKey = 0; // -1 marks a record that was moved
};

struct sParticleLodStep
{
	float distance = 0.0f;
	float rateFactor = 1.0f;
	int32_t frameSkip = 1;
};

// The material a system is drawn with, from a "QuickMaterial" structure (or the defaults).
struct sParticleMaterialDesc
{
	bool uvModeFlag = false;
	bool softEdge = false;
	bool lit = false;
	bool twoSided = false;
	bool staticShadow = false;
	bool dynamicShadow = false;
	bool burn = false;
	bool bloom = false;
	bool blendStates = false;
	uint32_t uvMode = 0x794c35a4u;
	uint32_t blend = 0; // "ADD" by default (set by Defaults)
	int32_t specularLighting = 0;
	int32_t alphaReference = 0;
	int32_t uvFramesPerSecond = 0;
	uint32_t diffuseTexture = 0;
	uint32_t specularTexture = 0;
	uint32_t normalMap = 0;
	int32_t specularMode = -1;
	float softEdgeValue = 1.0f;
	float burnValue = 0.0f;
	float specularPower = 0.0f;

	static sParticleMaterialDesc Defaults();
};

// A wind source as the weather hands it (wind.h): the system keeps a copy for one step; name 0 means none applies.
using SParticleWindSource = sWindSource;

// What the systems reach outside the render library.
class IParticleWorld
{
public:
	virtual ~IParticleWorld() = default;
	// Whether the owner object of that id still resolves.
	virtual bool OwnerExists(uint32_t id) = 0;
	// The weather's target wind vector (zero without weather).
	virtual Mth::Vector GlobalWind() = 0;
	// The wind source near a sphere (radius 0: at a point); false when none applies.
	virtual bool FindWindSource(const Mth::Vector& centre, float radius, SParticleWindSource& source) = 0;
	virtual Mth::Vector WindForce(const SParticleWindSource& source, const Mth::Vector& at) = 0;
	// Runs a script once with the parameters (which it does not keep) on the object (0: none).
	virtual void RunScript(uint32_t script, Script::CStruct* params, uint32_t object) = 0;
	// The current camera's position; false without a camera.
	virtual bool CurrentCamera(Mth::Vector& position) = 0;
	virtual uint32_t ActiveViewports() = 0;
	// The system's bounding sphere enters the BVS anew (as a particle system), or leaves it; `id` is its node
	// (kBvsNoCell when it has none), kept up to date.
	virtual void EnterBvs(IBvsSphere& system, int32_t& id) = 0;
	virtual void LeaveBvs(IBvsSphere& system, int32_t& id) = 0;
};

// No world (before the objects stand): every owner is taken to exist, there is no wind, no camera and one viewport,
// and scripts do not run; the first question that needs the world says so once ("particle world").
class CNullParticleWorld final : public IParticleWorld
{
public:
	bool OwnerExists(uint32_t id) override;
	Mth::Vector GlobalWind() override { return {}; }
	bool FindWindSource(const Mth::Vector&, float, SParticleWindSource&) override { return false; }
	Mth::Vector WindForce(const SParticleWindSource&, const Mth::Vector&) override { return {}; }
	void RunScript(uint32_t script, Script::CStruct* params, uint32_t object) override;
	bool CurrentCamera(Mth::Vector&) override { return false; }
	uint32_t ActiveViewports() override { return 1; }
	// There is no BVS: systems keep no node.
	void EnterBvs(IBvsSphere&, int32_t&) override {}
	void LeaveBvs(IBvsSphere&, int32_t&) override {}
};

inline constexpr int kMaxColourKeys = 10;
inline constexpr uint32_t kSpaceWorld = Crc::NameChecksum("World");
// The mesh shapes (and the space a new system starts in, before its creation sets one).
inline constexpr uint32_t kShapeBillboards = 0xaab555bbu;
inline constexpr uint32_t kShapeBillboardsAndTrails = 0x4a442085u;
inline constexpr uint32_t kShapeRibbons = 0xa902bec0u;
inline constexpr uint32_t kShapeCrossed = 0x7323e97cu;
inline constexpr uint32_t kShapeVee = 0x949bc47bu;
// Rate waves.
inline constexpr uint32_t kWaveConstant = Crc::NameChecksum("Constant");
inline constexpr uint32_t kWaveTriangle = Crc::NameChecksum("Triangle");
inline constexpr uint32_t kWaveSquare = 0x2dbbec1fu;
inline constexpr uint32_t kWaveSin = Crc::NameChecksum("Sin");
inline constexpr uint32_t kWaveRisingSaw = 0xa742b412u;
inline constexpr uint32_t kWaveFallingSaw = 0xcee9fcb6u;

class CParticle : public IBvsSphere
{
public:
	// A system of `capacity` particles (at least 1) with `trailLength` history entries each; `buffersAllocated`
	// tells whether both buffers were made. The world and the random source outlive the system.
	CParticle(uint32_t id, int32_t capacity, int32_t trailLength, IParticleWorld& world, Mth::CRandom& random);
	CParticle(const CParticle&) = delete;
	CParticle& operator=(const CParticle&) = delete;
	// Unlists the system from its manager and takes it out of the BVS.
	~CParticle() override;

	// The sphere around the live particles at the last step (centre and radius in w).
	Mth::Vector GetBoundingSphere() const override { return sphereCentre; }

	// The defaults of a new system (positions, counts and scripts cleared; fresh serial and distance counters).
	void Reset();

	// The per-frame entry: false when the system deleted itself (the caller drops its pointer).
	[[nodiscard]] bool Update(float dt, bool skip);
	// Advances a new system by t seconds.
	void PreRoll(float t);
	// Emits particles now (capped by the capacity).
	void Emit(int32_t count);
	// One simulation step; the body of the job FlexibleParticleUpdate.
	bool UpdateParticles(float dt);
	// Submits that step as the job FlexibleParticleUpdate (the queue runs it before returning).
	void QueueUpdateJob(float dt);
	// Runs that step directly.
	void UpdateNow(float dt) { UpdateParticles(dt); }

	void SetStartSize(float w, float h, float d);
	void SetEndSize(float w, float h, float d);
	void SetForce(float x, float y, float z);
	void SetEmitAxis(float x, float y, float z);
	void SetEmitAngles(float x, float y, float z);
	void SetEmitDirection(const Mth::Vector& direction);
	void SetRandomSpin(float min, float max);
	// The script to run once per step, or on a floor collision, with a copy of the parameters.
	void SetUpdateScript(uint32_t name, const Script::CStruct* params, uint32_t object);
	void SetCollisionScript(uint32_t name, const Script::CStruct* params, uint32_t object);
	void SetActive(bool on);
	void SetRandomOption(bool on);
	void SetNormalisedBoxOffsets(bool on);
	void SetRateWave(uint32_t type, float period);
	void SetAngleRanges(float min1, float max1, float min2, float max2);
	void SetSpeed(float min, float max);
	void SetLife(float min, float max);
	void SetColourKeys(int32_t count, const Mth::Vector* a, const Mth::Vector* b, const float* times,
	                   const Mth::Vector& multiplier);

	// The script member functions a flexible component forwards: always true; unknown names change nothing.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params);

	// The record at (ring start + k) mod capacity; GetTrail(k): the first history entry of ring slot k (null
	// without trails).
	sFlexParticle& GetParticle(int32_t k);
	const sFlexParticle& GetParticle(int32_t k) const;
	const Mth::Vector* GetTrail(int32_t slot) const;
	int32_t GetLodCount(int32_t count);
	// Level-of-detail step `index` held to 0..2.
	const sParticleLodStep& GetLodStep(int32_t index) const;
	float GetRateFactor(float t) const;
	// The bounding box and sphere around the live particles; false (bounds zeroed) on a NaN radius.
	bool ComputeBounds();
	void EstimateBounds();
	Mth::Matrix GetEmitterMatrix() const;
	void BuildEmitBasis();

	bool BuffersAllocated() const { return particles != nullptr && (trailLength == 0 || trails != nullptr); }
	void SetManager(CFlexibleParticleManager* manager) { m_manager = manager; }
	// The holder's pointer to the system (a component's), cleared when the system is deleted by anyone (itself when
	// it has died, the manager's Destroy operations), so no holder keeps a pointer to a deleted system.
	void SetHolder(CParticle** holder) { m_holder = holder; }
	// Bytes of the particle array and trail history a system of that size holds.
	static uint64_t BufferBytes(int32_t capacity, int32_t trailLength);

	// ---- The system's state (the manager's creation, the component and the mesh job read and write it).
	// Placement.
	Mth::Vector emitterPosition;
	Mth::Vector offset;
	Mth::Vector previousPosition;
	Mth::Vector displacement;
	Mth::Vector emitDirection;
	// Bounds.
	Mth::Vector sphereCentre; // w: radius
	Mth::Vector boxMin;
	Mth::Vector boxMax;
	// Sizes in 4 lanes (width, height, depth, width).
	Mth::Vector startSize;
	Mth::Vector endSize;
	Mth::Vector halfStartSize;
	// Ring and counts.
	int32_t quadCount = 0;
	int32_t capacity = 0;
	int32_t farCount = 0;
	sParticleLodStep lod[3];
	float emitRate = 0.0f;
	float accumulator = 0.0f;
	// Frames since the component last updated the system (its level of detail skips frames by it).
	int32_t distanceCounter = 0;
	uint32_t ownerId = 0;
	uint32_t lightGroup = 0;
	int32_t ringStart = 0;
	float nearSquared = 0.0f;
	float farSquared = 0.0f;
	int32_t live = 0;
	int32_t serialCounter = 0;
	// The system's BVS node: it enters when a step finds valid bounds and leaves on invalid ones.
	int32_t bvsId = kBvsNoCell;
	// Emission shape.
	float speedMin = 1.0f;
	float speedMax = 2.0f;
	float speedRange = 1.0f;
	float boxWidth = 1.0f;
	float boxHeight = 1.0f;
	float boxDepth = 0.0f;
	float angleMin1 = 0.0f; // half-turns
	float angleMax1 = 0.5f;
	float angleRange1 = 0.5f;
	float angleMin2 = 0.0f;
	float angleMax2 = 1.0f;
	float angleRange2 = 1.0f;
	// Floor.
	bool floorOn = false;
	float floorHeight = 0.0f;
	float bounce = 0.5f;
	float collisionProbability = 0.0f;
	float focusDistance = 1.0f;
	float wavePeriod = 0.0f;
	uint32_t waveType = kWaveConstant;
	// Forces.
	Mth::Vector forceGiven;
	Mth::Vector force;
	float globalWindScale = 0.0f;
	float localWindScale = 0.0f;
	bool windPerParticle = false;
	// Size scalars and life.
	float furtherScale = 1.0f;
	float lifeMin = 0.0f;
	float lifeMax = 0.0f;
	float lifeRange = 0.0f;
	Mth::Vector emitAxis;
	float startDelay = 0.0f;
	const Mth::Matrix* ownerMatrix = nullptr;
	Mth::Matrix emitBasis;
	Mth::Matrix eulerRotation;
	Mth::Matrix viewMatrix;
	Mth::Matrix orientation;
	// Identity.
	int32_t trailLength = 0;
	uint32_t space = kShapeBillboards;
	uint32_t systemId = 0;
	uint32_t systemType = 0;
	uint32_t groupId = 0;
	uint32_t material = 0;
	sParticleMaterialDesc materialDesc;
	// The detail value: the level of detail's share of the emit rate (1 unless the component thins the system).
	float lodRateFactor = 1.0f;
	// The component's level of detail: an age beyond which a settled system is no longer updated (none by default),
	// whether the next frame's update is forced (and whether the last one was), and whether the last frame skipped
	// the system for its age.
	float lodAgeLimit = std::numeric_limits<float>::infinity();
	bool forced = false;
	bool previousForced = false;
	bool lodSkipped = false;
	Mth::Vector colourMultiplier{255.0f, 255.0f, 255.0f, 255.0f};
	// Colour keys and their per-key differences (entry k: key k minus key k - 1; entry 0 zero).
	sFlexColourKey keys[kMaxColourKeys];
	sFlexColourDelta keyDeltas[kMaxColourKeys];
	float keyTimes[kMaxColourKeys] = {};
	float segmentDurations[kMaxColourKeys] = {};
	int32_t keyCount = 0;
	float spinEndFactor = 1.0f;
	float spinMin = 0.0f; // radians per second, drawn per particle at birth
	float spinMax = 0.0f;
	int32_t trailIndex0 = 0;
	int32_t trailIndex1 = 1;
	float trailWidth = 0.0f; // the value the mesh job reads for velocity-aligned billboards
	float followFactor = 1.0f;
	float axisBendFactor = 0.0f;
	float age = 0.0f;
	Mth::Vector ownerVelocity;
	Mth::Vector meshOffset;
	Mth::Vector globalWind;
	SParticleWindSource windSource;
	int32_t burstCount = 0;
	uint32_t emissionCounter = 0;
	// Bytes.
	bool dying = false;
	bool option = false;
	bool emitDirectionSet = false;
	bool randomOption = false;
	bool normalisedOffsets = true;
	bool active = true;
	bool emitting = false;
	bool lifeSet = false;
	bool permanent = false;
	bool updateRequested = true;
	bool simulated = true;
	bool spreadAlongMotion = false;
	bool spherical = false;
	bool velocityAligned = false; // the mesh job's velocity-aligned billboards
	bool randomAxis = false;      // the mesh job's random spin axis
	bool emitAxisBent = false;
	bool eulerSet = false;
	bool offsetRotated = false;
	bool boxAim = false;
	bool drawnThisFrame = false;
	bool spinSet = false;
	bool overwriteOldest = false;
	bool updateInProgress = false;
	bool litVertices = false;
	uint32_t randomSeed = 0;
	// The particle array (capacity records) and trail history (capacity x trail length entries).
	sFlexParticle* particles = nullptr;
	Mth::Vector* trails = nullptr;

protected:
	IParticleWorld& m_world;
	Mth::CRandom& m_random;

private:
	float R() { return static_cast<float>(m_random.Rnd(10000)) * 0.0001f; }
	float S() { return static_cast<float>(m_random.Rnd(10000) - 5000) * 0.0002f; }
	// The box offset of box-aim and default emission (sz drawn by the caller).
	Mth::Vector BoxOffset(float sx, float sy, float sz) const;
	void AdvanceTrails();
	void RecordTrail(int32_t slot, const Mth::Vector& d);
	void RunCollisionScript(const sFlexParticle& particle);

	struct SScriptSlot
	{
		uint32_t name = 0;
		uint32_t object = 0;
		std::unique_ptr<Script::CStruct> params;
	};
	SScriptSlot m_updateScript;
	SScriptSlot m_collisionScript;
	std::unique_ptr<sFlexParticle[]> m_particleStore;
	std::unique_ptr<Mth::Vector[]> m_trailStore;
	CFlexibleParticleManager* m_manager = nullptr;
	CParticle** m_holder = nullptr;
};

// The job "FlexibleParticleUpdate": one simulation step of the system the record carries, by the dt it carries.
extern const jqJobDescriptor kFlexibleParticleUpdate;

} // namespace Vyn
