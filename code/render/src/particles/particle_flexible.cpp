// The flexible particle system: construction, the member functions, emission and the simulation step.
#include "render/particles/particle_flexible.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/log_once.h"
#include "gel/scripting/values/struct.h"
#include "render/particles/particle_manager.h"

namespace Vyn
{

using namespace Crc::literals;

namespace ParticleFlexibleDetail
{

// Simulates one particle system held in a fixed ring of slots, where the live particles start at
// ringStart and wrap at capacity. Update is the per-frame entry: it handles dying and a lost
// owner, runs the update script, refreshes bounds and wind, then steps the system at once or
// through a queued job. UpdateParticles emits first, then ages, moves and colours the particles,
// filling an expired slot with the last live particle. Trails lie in a parallel array indexed by
// slot, so code that moves a particle must move its trail too. The step does nothing until SetLife
// has been called.
constexpr float kPi = 3.1415927f;
constexpr float kDegreesToRadians = 0.017453292f;

// Emission counts from scripts and data go through a float: the count is kept below what an int holds before the
// conversion (the capacity caps it again).
int32_t CountFromFloat(float value)
{
	// Written as a negated test so that NaN also gives 0. Fractions are cut off: 2.7 gives 2,
	// while 3.0e9 is held at 1000000000, since converting a float beyond the int range is
	// undefined.
	if (!(value > 0.0f))
		return 0;
	return value >= 1.0e9f ? 1000000000 : static_cast<int32_t>(value);
}

void RunUpdateJob(jqJob* job)
{
	float dt = 0.0f;
	// The time step travels as raw bytes in the first parameter, matching the copy in
	// QueueUpdateJob. Buffer 0 carries the system's own address, so the system must outlive the
	// job.
	std::memcpy(&dt, &job->params[0], sizeof(dt));
	if (auto* system = static_cast<CParticle*>(job->buffers[0].address))
		system->UpdateParticles(dt);
}

} // namespace ParticleFlexibleDetail

const jqJobDescriptor kFlexibleParticleUpdate = {&ParticleFlexibleDetail::RunUpdateJob,
                                                 "FlexibleParticleUpdate_module"};

sParticleMaterialDesc sParticleMaterialDesc::Defaults()
{
	sParticleMaterialDesc desc;
	desc.blend = "ADD"_crc;
	return desc;
}

bool CNullParticleWorld::OwnerExists(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "particle world",
	                     "owner objects are not looked up");
	// Answering true keeps systems with an owner alive: false would make Update stop their
	// emission and mark them as dying.
	return true;
}

void CNullParticleWorld::RunScript(uint32_t, Script::CStruct*, uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "particle world",
	                     "a particle system's update and collision scripts do not run");
}

// Uses the same lower limits as the constructor, so the figure matches what it allocates: capacity
// 0 counts as 1 and a negative trail length as 0. With capacity 100 and trail length 8 that is 100
// particles plus 800 vectors. The 64-bit arithmetic keeps large products from wrapping.
uint64_t CParticle::BufferBytes(int32_t capacity, int32_t trailLength)
{
	const uint64_t count = static_cast<uint64_t>(std::max(capacity, 1));
	return count * sizeof(sFlexParticle) +
	       count * static_cast<uint64_t>(std::max(trailLength, 0)) * sizeof(Mth::Vector);
}

CParticle::CParticle(uint32_t id, int32_t capacity_, int32_t trailLength_, IParticleWorld& world, Mth::CRandom& random)
    : m_world(world), m_random(random)
{
	materialDesc = sParticleMaterialDesc::Defaults();
	Reset();
	systemId = id;
	// At least one slot, because capacity is the divisor in the ring arithmetic.
	capacity = std::max(capacity_, 1);
	trailLength = std::max(trailLength_, 0);
	// A failed allocation gives null instead of throwing. Emit then refuses to emit, so such a
	// system stays empty.
	m_particleStore.reset(new (std::nothrow) sFlexParticle[static_cast<size_t>(capacity)]);
	particles = m_particleStore.get();
	if (trailLength > 0)
	{
		// If only this allocation fails, particles still work: trail writes test for null first.
		m_trailStore.reset(new (std::nothrow)
		                       Mth::Vector[static_cast<size_t>(capacity) * static_cast<size_t>(trailLength)]);
		trails = m_trailStore.get();
	}
}

CParticle::~CParticle()
{
	// The holder is cleared only while it still points at this system, since it may already refer
	// to another one. This matters because Update can delete the system itself.
	if (m_holder != nullptr && *m_holder == this)
		*m_holder = nullptr;
	if (m_manager != nullptr)
		m_manager->Unlist(this);
	if (bvsId != kBvsNoCell)
		m_world.LeaveBvs(*this, bvsId);
}

// Returns the run state and many settings to their defaults, leaving identity, capacity, emission
// rate, life range and the dying flag alone. It draws three numbers from the shared generator, so
// adding, removing or reordering draws changes the random values of later users.
void CParticle::Reset()
{
	emitterPosition = offset = previousPosition = displacement = {};
	sphereCentre = boxMin = boxMax = {};
	live = 0;
	quadCount = 0;
	burstCount = 0;
	ringStart = 0;
	m_updateScript = {};
	m_collisionScript = {};
	ownerMatrix = nullptr;
	serialCounter = m_random.Rnd(64);
	distanceCounter = m_random.Rnd(2);
	randomSeed = static_cast<uint32_t>(m_random.Rnd(0x10000));
	space = kShapeBillboards;
	lod[0] = {5.0f, 1.0f, 1};
	lod[1] = {20.0f, 0.5f, 2};
	lod[2] = {30.0f, 0.3f, 3};
	waveType = kWaveConstant;
	wavePeriod = 0.0f;
	// Angles are in units of pi: the first range runs from 0 to 90 degrees away from the z axis,
	// the second from 0 to 180 degrees around it.
	SetAngleRanges(0.0f, 0.5f, 0.0f, 1.0f);
	boxWidth = boxHeight = 1.0f;
	boxDepth = 0.0f;
	SetSpeed(1.0f, 2.0f);
	forceGiven = force = {};
	active = true;
	updateRequested = true;
	simulated = true;
	normalisedOffsets = true;
	randomOption = false;
}

void CParticle::SetStartSize(float w, float h, float d)
{
	// The width is repeated in w. The half size is derived here, so code that writes startSize
	// directly would leave it stale.
	startSize = {w, h, d, w};
	halfStartSize = startSize * 0.5f;
}

void CParticle::SetEndSize(float w, float h, float d) { endSize = {w, h, d, w}; }

void CParticle::SetForce(float x, float y, float z)
{
	forceGiven = {x, y, z, 0.0f};
	force = {x, y, z, 0.0f};
}

void CParticle::SetEmitAxis(float x, float y, float z)
{
	emitAxis = {x, y, z, 0.0f};
	// A zero axis means no bend: Emit then skips the basis transform unless the axis is set again.
	emitAxisBent = x != 0.0f || y != 0.0f || z != 0.0f;
	BuildEmitBasis();
}

// Takes radians. With all three angles zero eulerSet stays false, which lets Emit skip the emitter
// matrix when there is no owner matrix either.
void CParticle::SetEmitAngles(float x, float y, float z)
{
	eulerRotation.Ident();
	eulerSet = x != 0.0f || y != 0.0f || z != 0.0f;
	Mth::Matrix rx;
	Mth::Matrix ry;
	Mth::Matrix rz;
	Mth::CreateRotateXMatrix(rx, x);
	Mth::CreateRotateYMatrix(ry, y);
	Mth::CreateRotateZMatrix(rz, z);
	eulerRotation = rx * ry * rz;
}

void CParticle::SetEmitDirection(const Mth::Vector& direction)
{
	// Emit does not read this orientation; its launch directions come from the emit axis, the emit
	// angles and the owner's matrix.
	emitDirection = direction;
	emitDirectionSet = true;
	Mth::Vector rows[3];
	BuildBasisFromDirection(direction, &rows[0], &rows[1], &rows[2]);
	orientation.Ident();
	for (int k = 0; k < 3; ++k)
		orientation[k] = rows[k];
}

void CParticle::SetRandomSpin(float min, float max)
{
	// Each particle draws its spin speed at birth from this range.
	spinSet = true;
	spinMin = min;
	spinMax = max;
}

void CParticle::SetUpdateScript(uint32_t name, const Script::CStruct* params, uint32_t object)
{
	m_updateScript.name = name;
	m_updateScript.object = object;
	// The system owns its own copy of the parameters, so the caller may free or change its
	// structure afterwards.
	m_updateScript.params.reset(params != nullptr ? new Script::CStruct(*params) : nullptr);
}

void CParticle::SetCollisionScript(uint32_t name, const Script::CStruct* params, uint32_t object)
{
	m_collisionScript.name = name;
	m_collisionScript.object = object;
	// A structure is made even when no parameters are given, because RunCollisionScript
	// dereferences it and adds the particle's data to it.
	m_collisionScript.params.reset(new Script::CStruct());
	if (params != nullptr)
		m_collisionScript.params->AppendStructure(params);
}

void CParticle::SetActive(bool on) { active = on; }
void CParticle::SetRandomOption(bool on) { randomOption = on; }
void CParticle::SetNormalisedBoxOffsets(bool on) { normalisedOffsets = on; }

void CParticle::SetRateWave(uint32_t type, float period)
{
	waveType = type;
	wavePeriod = period;
}

void CParticle::SetAngleRanges(float min1, float max1, float min2, float max2)
{
	angleMin1 = min1;
	angleMax1 = max1;
	// The width of each range is stored beside its bounds, and Emit reads both, so the bounds must
	// be changed through this setter.
	angleRange1 = max1 - min1;
	angleMin2 = min2;
	angleMax2 = max2;
	angleRange2 = max2 - min2;
}

void CParticle::SetSpeed(float min, float max)
{
	speedMin = min;
	speedMax = max;
	speedRange = max - min;
}

void CParticle::SetLife(float min, float max)
{
	lifeMin = min;
	lifeMax = max;
	lifeRange = max - min;
	// Opens the gate in UpdateParticles, which returns at once while no life range has been given.
	lifeSet = true;
}

void CParticle::SetColourKeys(int32_t count, const Mth::Vector* a, const Mth::Vector* b, const float* times,
                              const Mth::Vector& multiplier)
{
	// The arrays a, b and times must hold at least this many entries. Keys beyond kMaxColourKeys
	// are ignored.
	keyCount = std::clamp(count, 0, kMaxColourKeys);
	colourMultiplier = multiplier;
	// The multiplier is applied to the keys themselves, so the differences computed below already
	// include it.
	auto scaled = [&](const Mth::Vector& c)
	{ return Mth::Vector(c.x * multiplier.x, c.y * multiplier.y, c.z * multiplier.z, c.w * multiplier.w); };
	// Every entry is cleared first, so a shorter set of keys leaves nothing behind from a longer
	// one.
	for (int k = 0; k < kMaxColourKeys; ++k)
	{
		keys[k] = {};
		keyDeltas[k] = {};
		keyTimes[k] = 0.0f;
		segmentDurations[k] = 0.0f;
	}
	for (int k = 0; k < keyCount; ++k)
	{
		keys[k].a = scaled(a[k]);
		keys[k].b = scaled(b[k]);
		keys[k].bMinusA = keys[k].b - keys[k].a;
		keyTimes[k] = times[k];
		// Durations are differences between neighbouring times: times of 0.2, 0.5 and 1.0 give
		// 0.2, 0.3 and 0.5. UpdateParticles multiplies them by a particle's lifetime.
		segmentDurations[k] = k == 0 ? times[0] : times[k] - times[k - 1];
		if (k >= 1)
		{
			// Entry k holds the change from key k - 1 to key k, which is why the step pairs key k
			// with delta k + 1. Entry 0 stays zero.
			keyDeltas[k].dA = keys[k].a - keys[k - 1].a;
			keyDeltas[k].dB = keys[k].b - keys[k - 1].b;
			keyDeltas[k].dBMinusDA = keyDeltas[k].dB - keyDeltas[k].dA;
		}
	}
}

// Takes an index counted from ringStart, not a slot. With capacity 8 and ringStart 6, index 3 is
// slot 1.
sFlexParticle& CParticle::GetParticle(int32_t k) { return particles[(ringStart + k) % capacity]; }
const sFlexParticle& CParticle::GetParticle(int32_t k) const { return particles[(ringStart + k) % capacity]; }

// Takes a slot, unlike GetParticle. The result points at trailLength entries, and is null when
// there are no trails or the slot is out of range.
const Mth::Vector* CParticle::GetTrail(int32_t slot) const
{
	if (trails == nullptr || slot < 0 || slot >= capacity)
		return nullptr;
	return trails + static_cast<size_t>(slot) * static_cast<size_t>(trailLength);
}

// ---- Member functions

bool CParticle::CallMemberFunction(uint32_t name, Script::CStruct* params)
{
	using namespace ParticleFlexibleDetail;
	Script::CStruct none;
	// An empty structure replaces null params, so the cases below can read without testing and
	// fall back to their defaults.
	const Script::CStruct& p = params != nullptr ? *params : none;
	// The named vector wins. Without it X, Y and Z are read one by one, and a missing axis is 0,
	// not its current value.
	auto vectorOrXyz = [&](uint32_t key, Mth::Vector& out)
	{
		if (p.GetVector(key, &out))
			return;
		out = {};
		p.GetFloat("X"_crc, &out.x);
		p.GetFloat("Y"_crc, &out.y);
		p.GetFloat("Z"_crc, &out.z);
	};
	// A range given as "Min" and "Max"; a bound not given keeps its current value.
	auto minMax = [&](float min, float max, void (CParticle::*set)(float, float))
	{
		p.GetFloat("Min"_crc, &min);
		p.GetFloat("Max"_crc, &max);
		(this->*set)(min, max);
	};
	switch (name)
	{
	case 0x099cd17bu:
	{
		Mth::Vector v;
		vectorOrXyz("Pos"_crc, v);
		emitterPosition = {v.x, v.y, v.z, emitterPosition.w};
		break;
	}
	case 0x1cfbf078u:
	{
		Mth::Vector v;
		vectorOrXyz("Angle"_crc, v);
		SetEmitAngles(v.x * kDegreesToRadians, v.y * kDegreesToRadians, v.z * kDegreesToRadians);
		break;
	}
	case 0x2a479569u:
	{
		// Seeded with the current sizes, so a call may change a single dimension and keep the
		// rest.
		float sw = startSize.x, sh = startSize.y, sd = startSize.z;
		float ew = endSize.x, eh = endSize.y, ed = endSize.z;
		p.GetFloat("SW"_crc, &sw);
		p.GetFloat("SH"_crc, &sh);
		p.GetFloat(0xf0eb6274u, &sd);
		p.GetFloat("EW"_crc, &ew);
		p.GetFloat("EH"_crc, &eh);
		p.GetFloat("ED"_crc, &ed);
		SetStartSize(sw, sh, sd);
		SetEndSize(ew, eh, ed);
		break;
	}
	case 0x2e66815eu:
		// Unlike the sizes above, a call without the argument goes back to 1 instead of keeping
		// the current value.
		furtherScale = 1.0f;
		p.GetFloat(0x5b1d3822u, &furtherScale);
		break;
	case 0x35b65bd4u:
		emitRate = 1.0f;
		p.GetFloat("Rate"_crc, &emitRate);
		break;
	case 0x482482c6u:
		// Drops the live particles at once. ringStart can stay where it is, as Emit counts its
		// slots from there.
		live = 0;
		break;
	case 0x63274395u:
		minMax(speedMin, speedMax, &CParticle::SetSpeed);
		break;
	case 0x711b1a6au:
	{
		int32_t count = 1;
		p.GetInteger("Num"_crc, &count);
		// A burst asked for by a member function leaves the system as it was: it does not die after it.
		Emit(count);
		break;
	}
	case 0x7911855bu:
	{
		float a = 0.0f;
		// One angle is centred on zero and used for both ranges: 0.5 gives -0.25 to 0.25, or 45
		// degrees to either side. Without it, two separate pairs are read, each keeping its
		// current bounds when absent.
		if (p.GetFloat(0x834a5f87u, &a))
			SetAngleRanges(-a / 2.0f, a / 2.0f, -a / 2.0f, a / 2.0f);
		else
		{
			float min1 = angleMin1, max1 = angleMax1, min2 = angleMin2, max2 = angleMax2;
			p.GetPair(0xc3d5b57eu, &min1, &max1);
			p.GetPair("Sweep"_crc, &min2, &max2);
			SetAngleRanges(min1, max1, min2, max2);
		}
		break;
	}
	case "LightGroup"_crc:
		p.GetChecksum("Group"_crc, &lightGroup);
		break;
	case 0x84ab43e5u:
	{
		float time = 0.0f;
		// Without a time there is no age to compare with, so nothing is removed.
		if (!p.GetFloat("Time"_crc, &time))
			break;
		for (int32_t k = 0; k < live;)
		{
			sFlexParticle& particle = GetParticle(k);
			if (particle.age > time)
			{
				// The last live particle fills the gap, and k does not advance, because the one
				// moved in has to be tested too. With ages 5, 1, 7 and time 4, the 7 replaces the
				// 5, is itself replaced by the 1, and one particle is left.
				const int32_t last = (ringStart + live - 1) % capacity;
				const int32_t slot = (ringStart + k) % capacity;
				if (slot != last)
				{
					particle = particles[last];
					if (trails != nullptr)
						std::memcpy(trails + size_t(slot) * size_t(trailLength),
						            trails + size_t(last) * size_t(trailLength),
						            sizeof(Mth::Vector) * size_t(trailLength));
				}
				--live;
				continue;
			}
			++k;
		}
		break;
	}
	case 0x8ffdef38u:
		p.GetFloat("Width"_crc, &boxWidth);
		p.GetFloat("Height"_crc, &boxHeight);
		p.GetFloat("Depth"_crc, &boxDepth);
		break;
	case 0xa075ee45u:
	{
		Mth::Vector v;
		vectorOrXyz("Force"_crc, v);
		SetForce(v.x, v.y, v.z);
		break;
	}
	case 0xb373fb6eu:
	{
		Mth::Vector v;
		vectorOrXyz("Target"_crc, v);
		// A target of exactly (0, 1, 0) is ignored and leaves the current axis in force.
		if (!(v.x == 0.0f && v.y == 1.0f && v.z == 0.0f))
			SetEmitAxis(v.x, v.y, v.z);
		break;
	}
	case 0xd3f1d333u:
		// Marks the life range as set even when neither bound is given, which allows the
		// simulation to run.
		minMax(lifeMin, lifeMax, &CParticle::SetLife);
		break;
	case 0xdb8621f7u:
	{
		int32_t value = 0;
		p.GetInteger("Random"_crc, &value);
		SetRandomOption(value > 0);
		break;
	}
	case 0xe3309ab5u:
	{
		int32_t value = 0;
		p.GetInteger(0, &value);
		// Only the value 1 switches this on; the other switches here accept any positive number.
		option = value == 1;
		break;
	}
	case 0xe985a9a6u:
	{
		int32_t value = 0;
		p.GetInteger(0x9d2e07b3u, &value);
		SetNormalisedBoxOffsets(value > 0);
		break;
	}
	case 0xfbb6720du:
	{
		float nearDistance = lod[0].distance, farDistance = lod[1].distance;
		p.GetInteger(0x6c4e18ebu, &farCount);
		if (p.GetFloat(0x4eedfae7u, &nearDistance))
			lod[0].distance = nearDistance;
		if (p.GetFloat(0xd7e4ab5du, &farDistance))
			lod[1].distance = farDistance;
		// GetLodCount compares squared distances, so the squares are refreshed whenever these
		// distances may have changed.
		nearSquared = lod[0].distance * lod[0].distance;
		farSquared = lod[1].distance * lod[1].distance;
		break;
	}
	default:
		break;
	}
	// An unknown name falls through without effect and also reports true.
	return true;
}

// ---- The per-frame entry and the step

bool CParticle::Update(float dt, bool skip)
{
	// A dying system is kept until its last particle has expired. It then deletes itself, so it
	// must have been created with new, and after a false result the caller must not touch it
	// again.
	if (dying && live == 0)
	{
		delete this;
		return false;
	}
	if (ownerId != 0 && !dying && !m_world.OwnerExists(ownerId))
	{
		// When the owner is gone the scripts are dropped and emission stops, but the particles
		// already alive play out their remaining life.
		m_updateScript = {};
		m_collisionScript = {};
		emitRate = 0.0f;
		dying = true;
	}
	// Placed after the checks above, so a skipped system can still notice a lost owner or be
	// deleted.
	if (skip || !updateRequested)
		return true;
	// Runs before bounds, wind and the step, so changes the script makes to the system count in
	// this same frame.
	if (m_updateScript.name != 0)
		m_world.RunScript(m_updateScript.name, m_updateScript.params.get(), m_updateScript.object);
	// The bounds come from the box left by the previous step. At age 0 there has been no such
	// step, so the sphere is simply cleared.
	if (live == 0 || age == 0.0f)
		sphereCentre = {};
	else if (ComputeBounds())
		m_world.EnterBvs(*this, bvsId);
	else
		m_world.LeaveBvs(*this, bvsId);
	age += dt;
	randomSeed = static_cast<uint32_t>(m_random.Rnd(0x10000));
	globalWind = m_world.GlobalWind();
	// With live particles the search uses their bounding sphere; an empty system searches from the
	// emitter with radius 0. Name 0 then marks that no source was found, which the step tests.
	const bool found = live > 0 ? m_world.FindWindSource(sphereCentre, sphereCentre.w, windSource)
	                            : m_world.FindWindSource(emitterPosition, 0.0f, windSource);
	if (!found)
		windSource.name = 0;
	// The seed is drawn in both forms, so that the process's random sequence (which the game's other users share)
	// does not depend on the job switch.
	if (m_manager != nullptr && m_manager->UpdateJobsOn())
		QueueUpdateJob(dt);
	else
		UpdateNow(dt);
	return true;
}

void CParticle::QueueUpdateJob(float dt)
{
	jqJob job{};
	jqJob::Init(job);
	job.descriptor = &kFlexibleParticleUpdate;
	job.buffers[0].address = this;
	// Copied as bytes because the parameter block is not float storage; RunUpdateJob reads it back
	// the same way.
	std::memcpy(&job.params[0], &dt, sizeof(dt));
	jqManager::SubmitJob(job);
}

float CParticle::GetRateFactor(float t) const
{
	float f = 0.0f;
	// Reduces the time to a phase from 0 up to 1. With period 2, time 2.5 gives 0.25 and time -0.5
	// wraps to 0.75. A zero period or a time that is not finite gives phase 0.
	if (wavePeriod != 0.0f && std::isfinite(t))
	{
		f = std::fmod(t, wavePeriod);
		if (f < 0.0f)
			f += wavePeriod;
		f /= wavePeriod;
	}
	float w = 1.0f;
	// At phase 0.25 the triangle gives 0.5, the sine 1, the rising saw 0.25 and the falling saw
	// 0.75. The square wave gives 0 for the first half of its period and 1 for the second. Other
	// types give a constant 1.
	switch (waveType)
	{
	case kWaveTriangle:
		w = f <= 0.5f ? 2.0f * f : 2.0f - 2.0f * f;
		break;
	case kWaveSquare:
		w = f <= 0.5f ? 0.0f : 1.0f;
		break;
	case kWaveSin:
		w = (std::sin(2.0f * ParticleFlexibleDetail::kPi * f) + 1.0f) / 2.0f;
		break;
	case kWaveRisingSaw:
		w = f;
		break;
	case kWaveFallingSaw:
		w = 1.0f - f;
		break;
	default:
		break;
	}
	return lodRateFactor * w;
}

bool CParticle::UpdateParticles(float dt)
{
	using namespace ParticleFlexibleDetail;
	// Leaves everything untouched, including previousPosition, so emitter movement carries over to
	// the next real step.
	if (!lifeSet || dt == 0.0f)
		return true;
	updateInProgress = true;
	simulated = true;
	// Outside world space, particle positions are relative to the emitter, and this offset carries
	// the emitter's place.
	meshOffset = space == kSpaceWorld ? Mth::Vector() : emitterPosition;

	if (burstCount > 0)
	{
		// The burst must come before dying is set, since Emit refuses a dying system. Once its
		// particles expire, Update deletes the system.
		Emit(burstCount);
		burstCount = 0;
		emitRate = 0.0f;
		dying = true;
	}
	if (emitRate != 0.0f)
	{
		// Time gathers until at least one whole particle is due, then restarts from zero without
		// keeping the fraction. With factor 1, rate 10 and steps of 0.0625, the first step gives
		// 0.625 and emits nothing; the second gives 1.25 and emits one.
		accumulator += dt;
		const int32_t n = CountFromFloat(GetRateFactor(age) * emitRate * accumulator);
		if (n != 0)
		{
			accumulator = 0.0f;
			Emit(n);
		}
	}

	if (live > 0)
	{
		// Points from the current emitter position back to the previous one, the reverse of the
		// emitter's motion. Subtracting the follow share therefore moves particles along: for a
		// move of +2 in x and a factor of 0.5, follow is -1 and each particle gains +1.
		Mth::Vector moved = previousPosition - emitterPosition;
		const Mth::Vector follow = moved * followFactor;
		displacement = space == kSpaceWorld ? moved : Mth::Vector();

		Mth::Vector totalForce = force;
		if (globalWindScale != 0.0f)
			totalForce += globalWind * globalWindScale;
		// Local wind is applied in one of two ways: sampled once at the emitter and added to the
		// common force here, or sampled at each particle's position inside the loop.
		const bool sourcePerParticle = localWindScale != 0.0f && windSource.name != 0 && windPerParticle;
		if (localWindScale != 0.0f && windSource.name != 0 && !windPerParticle)
			totalForce += m_world.WindForce(windSource, emitterPosition) * localWindScale;
		const Mth::Vector forceDt = totalForce * dt;
		const bool following = followFactor > 0.0f;
		// Advanced once per step, before the loop, because the particles share a single write
		// index.
		AdvanceTrails();

		boxMin = boxMax = GetParticle(0).position;
		for (int32_t k = 0; k < live;)
		{
			const int32_t slot = (ringStart + k) % capacity;
			sFlexParticle& particle = particles[slot];
			// Removal moves the last live particle into this slot and does not advance k, so the
			// one moved in is still stepped this frame, exactly once.
			if (particle.age > particle.lifetime)
			{
				const int32_t last = (ringStart + live - 1) % capacity;
				if (last != slot)
				{
					particle = particles[last];
					if (trails != nullptr)
						std::memcpy(trails + size_t(slot) * size_t(trailLength),
						            trails + size_t(last) * size_t(trailLength),
						            sizeof(Mth::Vector) * size_t(trailLength));
				}
				// Marks the freed slot; Emit sets the key back to 0 when the slot is used again.
				particles[last].colourKey = -1;
				--live;
				continue;
			}
			if (particle.colourProgress > 1.0f)
			{
				// A key blends toward the next one, so the last segment starts at keyCount - 2:
				// with four keys that is key 2. After it, progress is held at 1 and the final
				// colour stays.
				if (particle.colourKey < keyCount - 2)
				{
					particle.colourProgress = 0.0f;
					++particle.colourKey;
				}
				else
					particle.colourProgress = 1.0f;
			}
			// The clamp keeps the array lookups in range, and the last possible key gets a null
			// delta because no entry follows it.
			const int32_t key = std::clamp(particle.colourKey, 0, kMaxColourKeys - 1);
			particle.colour = ParticleColour(keys[key], key + 1 < kMaxColourKeys ? &keyDeltas[key + 1] : nullptr,
			                                 particle.colourVariation, particle.colourProgress);
			// Velocity changes before the position does, so this step's force already counts in
			// this step's movement.
			particle.velocity += forceDt;
			if (sourcePerParticle)
				particle.velocity += m_world.WindForce(windSource, particle.position) * (localWindScale * dt);
			Mth::Vector d = particle.velocity * dt;
			// Particles born in this step were placed from the current emitter position, so they
			// are not shifted by the motion that came before.
			if (following && particle.age != 0.0f)
				d -= follow;
			if (trails != nullptr)
				RecordTrail(slot, d);
			particle.position += d;

			if (floorOn && floorHeight > particle.position.y)
			{
				// The position is always lifted to the floor, but only a falling particle bounces.
				// Bounce scales the whole velocity before y is flipped: (2, -4, 0) with bounce 0.5
				// becomes (1, 2, 0).
				particle.position.y = floorHeight;
				if (particle.velocity.y < 0.0f)
				{
					particle.velocity *= bounce;
					particle.velocity.y = -particle.velocity.y;
				}
				// The random number is drawn last, so systems without a collision script or
				// probability do not use one up.
				if (collisionProbability != 0.0f && m_collisionScript.name != 0 && collisionProbability >= R())
					RunCollisionScript(particle);
			}
			// Spin speed runs linearly from spin at birth to spin times spinEndFactor at the end
			// of life. With spin 2 and factor 0.5, half way through it is 1.5.
			if (spinSet && particle.lifetime > 0.0f)
				particle.angle += ((spinEndFactor * particle.spin - particle.spin) * particle.age / particle.lifetime +
				                   particle.spin) *
				                  dt;
			particle.age += dt;
			const float segment = segmentDurations[key] * particle.lifetime;
			// A segment of length zero adds 2, which pushes progress past 1 so that the next step
			// moves on without dividing by zero. Otherwise a duration of 0.25 and a lifetime of 2
			// make a segment of 0.5, and a step of 0.05 adds 0.1.
			particle.colourProgress += segment > 0.0f ? dt / segment : 2.0f;
			VectorMin(boxMin, particle.position, &boxMin);
			VectorMax(boxMax, particle.position, &boxMax);
			++k;
		}
	}
	updateInProgress = false;
	// Updated last, because both the emission and the follow motion above need the old position.
	// It is also updated with nothing alive, so later movement covers one step only.
	previousPosition = emitterPosition;
	return true;
}

void CParticle::RunCollisionScript(const sFlexParticle& particle)
{
	// This is the stored structure, not a copy, so the script's own arguments are passed along
	// with the particle's data.
	Script::CStruct& params = *m_collisionScript.params;
	params.AddChecksum("Name"_crc, "Particle"_crc);
	params.AddVector("Position"_crc, particle.position);
	params.AddVector("Velocity"_crc, particle.velocity);
	m_world.RunScript(m_collisionScript.name, &params, m_collisionScript.object);
}

Mth::Vector CParticle::BoxOffset(float sx, float sy, float sz) const
{
	if (normalisedOffsets)
	{
		// Each planar component becomes its square divided by the length, keeping its sign, which
		// pulls the square's corners onto a circle: (1, 1) becomes about (0.707, 0.707) while (1,
		// 0) stays put. Near the centre the offset is set to zero to avoid dividing by almost
		// nothing. The depth is not changed.
		const float lengthSquared = sx * sx + sy * sy;
		if (lengthSquared <= 1.0e-6f)
			sx = sy = 0.0f;
		else
		{
			const float length = std::sqrt(lengthSquared);
			sx = sx * std::fabs(sx) / length;
			sy = sy * std::fabs(sy) / length;
		}
	}
	return {boxWidth * sx, boxHeight * sy, boxDepth * sz, 0.0f};
}

void CParticle::Emit(int32_t count)
{
	using namespace ParticleFlexibleDetail;
	if (dying || count <= 0 || particles == nullptr)
		return;
	// With overwriteOldest a full system accepts up to capacity new particles; otherwise only the
	// free slots are filled. For capacity 100, 95 alive and a count of 10, that is 10 or 5. The
	// sum is 64-bit because count may be near the int limit.
	if (live + static_cast<int64_t>(count) > capacity)
		count = overwriteOldest ? std::min(count, capacity) : capacity - live;
	if (count <= 0)
		return;

	const bool useMatrix = eulerSet || ownerMatrix != nullptr;
	const Mth::Matrix emitter = useMatrix ? GetEmitterMatrix() : Mth::Matrix();
	const Mth::Vector base = space == kSpaceWorld ? emitterPosition : Mth::Vector();
	// The bend depends on the owner's velocity, so the basis built by SetEmitAxis is out of date
	// by now.
	if (axisBendFactor != 0.0f)
		BuildEmitBasis();
	Mth::Vector focus(0.0f, 0.0f, focusDistance, 1.0f);
	if (emitAxisBent)
		focus = emitBasis.Transform(focus);
	const Mth::Vector moved = previousPosition - emitterPosition;
	const bool movedAny = moved.x != 0.0f || moved.y != 0.0f || moved.z != 0.0f;

	for (int32_t j = 0; j < count; ++j)
	{
		// New slots follow the live ones. Once the ring is full they wrap onto the oldest
		// positions, and live stays unchanged until the loop is done.
		const int32_t slot = static_cast<int32_t>((static_cast<int64_t>(ringStart) + live + j) % capacity);
		Mth::Vector o;
		Mth::Vector u;
		if (boxAim)
		{
			const float sx = S(), sy = S(), sz = S();
			o = BoxOffset(sx, sy, sz);
			// Aims from the random point in the box toward the focus point. If the two coincide
			// the direction is left unnormalised, avoiding a division by zero.
			u = focus - o;
			const float length = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
			if (length > 0.0f)
				u = {u.x / length, u.y / length, u.z / length, u.w};
			u.w = focus.w;
		}
		else if (spherical)
		{
			// The same two numbers drive both the direction and the start offset, so the two are
			// related. The direction stays within the given ranges, while the offset angles span a
			// full turn around the middle of each range: for 0 to 0.5 the middle is 0.25 pi and
			// the offset angle starts from -0.75 pi.
			const float u1 = R(), u2 = R();
			const float a = angleRange1 * kPi * u1 + angleMin1 * kPi;
			const float b = angleRange2 * kPi * u2 + angleMin2 * kPi;
			u = {std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a), 1.0f};
			const float centre1 = (angleMin1 + angleMax1) * 0.5f * kPi;
			const float centre2 = (angleMin2 + angleMax2) * 0.5f * kPi;
			const float a2 = 2.0f * kPi * u1 + (centre1 - kPi);
			const float b2 = 2.0f * kPi * u2 + (centre2 - kPi);
			Mth::Vector e(std::sin(a2) * std::cos(b2), std::sin(a2) * std::sin(b2), std::cos(a2), 1.0f);
			if (emitAxisBent)
			{
				u = emitBasis.Transform(Mth::Vector(u.x, u.y, u.z, 0.0f));
				e = emitBasis.Transform(e);
			}
			const float largest = std::max({std::fabs(e.x), std::fabs(e.y), std::fabs(e.z)});
			// Dividing by the largest component stretches the offset to the surface of a cube, and
			// the random factor then scales it.
			e *= largest > 0.0f ? R() / largest : 0.0f;
			if (normalisedOffsets)
			{
				const float planar = std::sqrt(e.x * e.x + e.y * e.y);
				if (planar > 0.0f)
				{
					e.x /= planar;
					e.y /= planar;
				}
			}
			o = {boxWidth * e.x, boxHeight * e.y, boxDepth * e.z, 0.0f};
		}
		else
		{
			const float sx = S(), sy = S(), sz = S();
			o = BoxOffset(sx, sy, sz);
			// The first angle tilts away from the z axis and the second turns around it, both
			// stored in units of pi.
			const float a = angleRange1 * kPi * R() + angleMin1 * kPi;
			const float b = angleRange2 * kPi * R() + angleMin2 * kPi;
			u = {std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a), 0.0f};
			if (emitAxisBent)
				u = emitBasis.Transform(u);
		}
		if (useMatrix)
		{
			// A w of 0 keeps any translation out: the emitter's place is added later through base.
			o = emitter.Transform(Mth::Vector(o.x, o.y, o.z, 0.0f));
			u = emitter.Transform(Mth::Vector(u.x, u.y, u.z, 0.0f));
		}
		u *= speedRange * R() + speedMin;
		// Shifts the birth point back by a random share of the emitter's motion, so a fast emitter
		// does not leave separate clumps. It follows the matrix step because the motion is not in
		// the emitter's rotated axes.
		if (spreadAlongMotion && movedAny)
			o += moved * R();

		sFlexParticle& particle = particles[slot];
		particle.serial = static_cast<uint32_t>(serialCounter);
		serialCounter = (serialCounter + 1) % 64;
		particle.birth = emissionCounter++;
		// Ten thousand steps make one full turn in radians: a draw of 5000 gives about 3.1416.
		particle.angle = static_cast<float>(m_random.Rnd(10000)) * 0.0006283185f;
		particle.spin = spinSet ? spinMin + (spinMax - spinMin) * R() : 0.0f;
		particle.colourVariation = R();
		particle.colourKey = 0;
		particle.age = 0.0f;
		particle.lifetime = lifeRange * R() + lifeMin;
		particle.colourProgress = 0.0f;
		particle.velocity = {u.x, u.y, u.z, 0.0f};
		const Mth::Vector at = base + o;
		particle.position = {at.x, at.y, at.z, 0.0f};
		particle.colour = 0xffffffffu;
		// A reused slot still holds the trail of the particle that was there before, so it is
		// wiped.
		if (trails != nullptr)
			std::fill_n(trails + size_t(slot) * size_t(trailLength), size_t(trailLength), Mth::Vector());
	}
	const int32_t before = live;
	live += count;
	if (live > capacity)
	{
		// After overwriting, the ring starts at the oldest survivor. With capacity 8, start 0, 6
		// alive and 5 new, slots 6, 7, 0, 1 and 2 are written and the start becomes 3.
		ringStart = static_cast<int32_t>((static_cast<int64_t>(ringStart) + before + count - capacity) % capacity);
		live = capacity;
	}
}

void CParticle::PreRoll(float t)
{
	using namespace ParticleFlexibleDetail;
	if (emitRate != 0.0f)
	{
		// Uses the plain rate without the wave or detail factor, and leaves the accumulator as it
		// is.
		const int32_t n = CountFromFloat(emitRate * (accumulator + t));
		if (n != 0)
			Emit(n);
	}
	for (int32_t k = 0; k < live; ++k)
	{
		sFlexParticle& particle = GetParticle(k);
		if (particle.lifetime <= 0.0f)
			continue;
		// Age 0 marks a new particle, which gets a random age up to the smaller of t and its
		// lifetime: lifetime 4 and t 1 give an age from 0 to 1. Older ones advance by t and wrap,
		// so age 1.5 plus 2 with lifetime 2 becomes 1.5.
		if (particle.age == 0.0f)
			particle.age = particle.lifetime * std::min(1.0f, t / particle.lifetime) *
			               (static_cast<float>(m_random.Rnd(32768)) / 32767.0f);
		else
		{
			const float turns = (particle.age + t) / particle.lifetime;
			particle.age = (turns - std::floor(turns)) * particle.lifetime;
		}
	}
	AdvanceTrails();
	for (int32_t k = 0; k < live; ++k)
	{
		sFlexParticle& particle = GetParticle(k);
		// Moves each particle in one jump covering its whole age, with the system's force only;
		// wind, floor and follow motion play no part here.
		particle.velocity += force * particle.age;
		const Mth::Vector d = particle.velocity * particle.age;
		particle.position += d;
		if (trails != nullptr)
			RecordTrail((ringStart + k) % capacity, d);
	}
}

void CParticle::AdvanceTrails()
{
	if (trailLength <= 0)
		return;
	// The indices walk backwards and wrap: with length 4 they go 0, 3, 2, 1. They belong to the
	// system, so each call moves the write position for every particle.
	trailIndex0 = trailIndex0 - 1 < 0 ? trailLength - 1 : trailIndex0 - 1;
	trailIndex1 = trailIndex1 - 1 < 0 ? trailLength - 1 : trailIndex1 - 1;
}

void CParticle::RecordTrail(int32_t slot, const Mth::Vector& d)
{
	if (trails == nullptr || trailLength <= 0)
		return;
	const int32_t entry = std::clamp(trailIndex1, 0, trailLength - 1);
	Mth::Vector& out =
	    trails[static_cast<size_t>(slot) * static_cast<size_t>(trailLength) + static_cast<size_t>(entry)];
	// An entry holds the unit direction in x, y, z and the distance in w: a move of (3, 0, 4) is
	// stored as (0.6, 0, 0.8, 5). No movement stores zeros instead of dividing by zero.
	const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
	out = length > 0.0f ? Mth::Vector(d.x / length, d.y / length, d.z / length, length)
	                    : Mth::Vector(d.x, d.y, d.z, 0.0f);
}

// ---- Bases and bounds

void CParticle::BuildEmitBasis()
{
	emitBasis.Ident();
	Mth::Vector axis = emitAxis;
	if (axisBendFactor != 0.0f)
		axis += ownerVelocity * axisBendFactor;
	axis.w = 0.0f;
	// A zero axis cannot be normalised, so the basis stays the identity.
	if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
		return;
	axis.Normalize();
	// The helper direction switches to x when the axis is almost parallel to y, where the cross
	// product would shrink toward zero.
	const Mth::Vector up = std::fabs(axis.y) > 0.99f ? Mth::Vector(1.0f, 0.0f, 0.0f) : Mth::Vector(0.0f, 1.0f, 0.0f);
	emitBasis[2] = axis;
	emitBasis[0] = Mth::CrossProduct(up, axis);
	emitBasis[1] = Mth::CrossProduct(emitBasis[0], axis);
	emitBasis[3] = {};
}

Mth::Matrix CParticle::GetEmitterMatrix() const
{
	Mth::Matrix result;
	Mth::Matrix owner;
	if (ownerMatrix != nullptr)
	{
		owner = *ownerMatrix;
		// Only the owner's rotation is wanted, since emitterPosition already supplies the place.
		owner[3] = {0.0f, 0.0f, 0.0f, 1.0f};
	}
	if (eulerSet)
		result = ownerMatrix != nullptr ? eulerRotation * owner : eulerRotation;
	else if (ownerMatrix != nullptr)
		result = owner;
	return result;
}

bool CParticle::ComputeBounds()
{
	// Grows the box in place by the largest width or height, so a call must follow a step that has
	// rebuilt the box; repeated calls would keep enlarging it.
	const float m = std::max({startSize.x, endSize.x, startSize.y, endSize.y});
	Mth::Vector grow(m, m, m, 0.0f);
	boxMin -= grow;
	boxMax += grow;
	if (space != kSpaceWorld)
	{
		boxMin += Mth::Vector(emitterPosition.x, emitterPosition.y, emitterPosition.z, 0.0f);
		boxMax += Mth::Vector(emitterPosition.x, emitterPosition.y, emitterPosition.z, 0.0f);
	}
	const Mth::Vector centre = (boxMin + boxMax) * 0.5f;
	const Mth::Vector half = boxMax - centre;
	const float radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
	// A NaN in the box reaches the radius, so this one test covers it. The bounds are cleared, and
	// the false result makes Update take the system out of its cell.
	if (std::isnan(radius))
	{
		boxMin = boxMax = sphereCentre = {};
		return false;
	}
	sphereCentre = {centre.x, centre.y, centre.z, radius};
	return true;
}

void CParticle::EstimateBounds()
{
	const float forceMax = std::max({std::fabs(force.x), std::fabs(force.y), std::fabs(force.z)});
	// Needs no simulated particles: it takes the longest life, the highest speed and the largest
	// force component. With life 2, speed 1, no force and a box of 1, the radius is 121.
	const float radius = lifeMax * 60.0f * (lifeMax * forceMax + speedMax) + std::max({boxWidth, boxHeight, boxDepth});
	sphereCentre = {emitterPosition.x, emitterPosition.y, emitterPosition.z, radius};
}

// Out-of-range indices give the nearest of the three steps instead of failing.
const sParticleLodStep& CParticle::GetLodStep(int32_t index) const { return lod[std::clamp(index, 0, 2)]; }

int32_t CParticle::GetLodCount(int32_t count)
{
	Mth::Vector camera;
	// The count is left alone when the range is empty, more than one viewport is active, or there
	// is no camera to measure from. The first test also keeps the divisor below above zero.
	if (nearSquared >= farSquared || m_world.ActiveViewports() > 1 || !m_world.CurrentCamera(camera))
		return count;
	const Mth::Vector d = emitterPosition - camera;
	const float distanceSquared = d.x * d.x + d.y * d.y + d.z * d.z;
	if (distanceSquared < nearSquared)
		return count;
	if (distanceSquared > farSquared)
		return farCount;
	// Blends from capacity at the near distance down to farCount at the far one, linearly in
	// squared distance. With distances 5 and 20, capacity 100 and farCount 20, a distance of 10
	// gives 20 + 300 / 375 * 80 = 84, which then caps the requested count.
	const float blend = static_cast<float>(farCount) + (farSquared - distanceSquared) / (farSquared - nearSquared) *
	                                                       static_cast<float>(capacity - farCount);
	return std::min(count, static_cast<int32_t>(blend));
}

} // namespace Vyn
