// The flexible particle manager: creation from a record, the list, and the find, kill and destroy operations.
#include "render/particles/particle_manager.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/log_once.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Vyn
{

namespace ParticleManagerDetail
{

// A shape that fails this test makes CreateSystem refuse the record, so a new shape has to be
// added here before any system can use it.
bool KnownShape(uint32_t type)
{
	return type == kShapeBillboards || type == kShapeBillboardsAndTrails || type == kShapeRibbons ||
	       type == kShapeCrossed || type == kShapeVee;
}

// The script global counts only when it exists, is an integer and is above zero. Anything else
// gives the default size, so the cast to unsigned never sees a negative number.
uint64_t PoolFromGlobal()
{
	const Script::CSymbolTableEntry* global = Script::FindSymbol(kParticleHeapGlobal);
	if (global != nullptr && global->GetType() == Script::ESymbolType::Integer && global->value.integer > 0)
		return static_cast<uint64_t>(global->value.integer);
	return kDefaultParticleHeapBytes;
}

} // namespace ParticleManagerDetail

// A non-zero poolBytes in the services fixes the pool size for good; zero means the size comes
// from the script global.
CFlexibleParticleManager::CFlexibleParticleManager(const SParticleManagerServices& services)
    : m_services(services),
      m_poolBytes(services.poolBytes != 0 ? services.poolBytes : ParticleManagerDetail::PoolFromGlobal())
{
}

CFlexibleParticleManager::~CFlexibleParticleManager()
{
	// The systems are not deleted here. They are only detached, so that none keeps a pointer to a
	// manager that is gone.
	for (CParticle* system : m_systems)
		system->SetManager(nullptr);
}

// An explicit capacity wins over the burst count, and the burst count over the estimate of rate
// times longest life. The result may be zero or negative; CreateSystem raises it to at least 1.
int32_t CFlexibleParticleManager::RequestedCapacity(const sFlexibleParticleParams& record)
{
	if (record.capacity != 0)
		return record.capacity;
	if (record.burstCount != 0)
		return record.burstCount;
	// The added 0.5 makes the later cast round to nearest: a rate of 15 with lives of 0.5 and 1.5
	// gives 22.5 + 0.5, so 23 particles.
	const double wanted = static_cast<double>(record.emitRate) * std::max(record.lifeMin, record.lifeMax) + 0.5;
	// A rate or life from a script may be anything: the request is kept within what an int holds (the pool caps it).
	if (!(wanted >= 0.0))
		return 0;
	return wanted >= 2.0e9 ? 2000000000 : static_cast<int32_t>(wanted);
}

// Returns null for an unknown shape, a full pool or a failed allocation. The pool count and the
// lists change only after every one of those checks, so a failure leaves nothing to undo.
CParticle* CFlexibleParticleManager::CreateSystem(const sFlexibleParticleParams& record, uint32_t owner)
{
	using namespace ParticleManagerDetail;
	if (!KnownShape(record.type))
	{
		Core::LogOnce(Core::LogChannel::Zub, "particle shape", Core::LogLevel::Error,
		              "particles: system 0x%08x has the unknown mesh shape 0x%08x; it is not made", record.id,
		              record.type);
		return nullptr;
	}
	const bool trailed = record.type == kShapeBillboardsAndTrails || record.type == kShapeRibbons;
	// Shapes without trails ignore the record's trail length, so they are not charged for trail
	// storage. A negative length counts as 0.
	const int32_t trailLength = trailed ? std::max(record.trailLength, 0) : 0;
	int32_t capacity = std::max(RequestedCapacity(record), 1);

	// The script global may be set after the manager was made (the scripts load later): it is read again here.
	if (m_services.poolBytes == 0)
		m_poolBytes = PoolFromGlobal();
	// Re-reading the global can leave the pool smaller than what is already used. The test stops
	// the unsigned subtraction from wrapping round to a huge room.
	const uint64_t room = m_poolBytes > m_poolUsed ? m_poolBytes - m_poolUsed : 0;
	const uint64_t perParticle = CParticle::BufferBytes(1, trailLength);
	const uint64_t fits = room / perParticle;
	if (fits == 0)
	{
		Core::LogOnce(Core::LogChannel::Zub, "particle pool full", Core::LogLevel::Error,
		              "particles: the pool of %llu bytes is full; system 0x%08x is not made",
		              static_cast<unsigned long long>(m_poolBytes), record.id);
		return nullptr;
	}
	if (static_cast<uint64_t>(capacity) > fits)
	{
		Core::LogOnce(Core::LogChannel::Zub, "particle pool cap", Core::LogLevel::Warning,
		              "particles: system 0x%08x asks for %d particles, the pool holds %llu more; capped", record.id,
		              capacity, static_cast<unsigned long long>(fits));
		// The cast cannot overflow, because fits is below the old capacity here. With 1000 bytes
		// of room and 64 per particle, a request for 40 is cut to 15.
		capacity = static_cast<int32_t>(fits);
	}

	auto* system = new (std::nothrow) CParticle(record.id, capacity, trailLength, m_services.world, m_services.random);
	if (system == nullptr)
		return nullptr;
	// The object can exist without its buffers, so this is a separate check from the one on the
	// pointer.
	if (!system->BuffersAllocated())
	{
		delete system;
		return nullptr;
	}
	Configure(*system, record);
	// Configure has just stored the record's own owner, which takes precedence; the argument only
	// fills in when that is 0.
	if (owner != 0 && system->ownerId == 0)
		system->ownerId = owner;
	system->SetManager(this);
	// The charge is worked out from the system's own capacity and trail length and kept beside it,
	// so Unlist gives back exactly this amount. Entry k of m_systemBytes must always belong to
	// entry k of m_systems.
	const uint64_t bytes = CParticle::BufferBytes(system->capacity, system->trailLength);
	m_poolUsed += bytes;
	m_systems.push_back(system);
	m_systemBytes.push_back(bytes);
	return system;
}

// Copies the record into a new system. Where a field is guarded by a test for zero, a zero leaves
// the value the system already had.
void CFlexibleParticleManager::Configure(CParticle& s, const sFlexibleParticleParams& r)
{
	constexpr float kTwoPi = 6.2831855f;
	s.systemType = r.type;
	s.permanent = r.permanent != 0;
	s.SetActive(true);
	s.emitting = false;
	s.lightGroup = r.lightGroup;
	s.groupId = r.group;
	s.option = r.attachMode > 0;
	s.followFactor = r.followFactor;
	s.ownerId = r.ownerId;
	s.emitRate = r.emitRate;
	if (r.burstCount != 0)
		s.burstCount = r.burstCount;
	s.SetRateWave(r.rateWave, r.wavePeriod);
	if (r.updateScript != 0)
		s.SetUpdateScript(r.updateScript, r.scriptParams, r.ownerId);
	s.spherical = r.spherical;
	s.spreadAlongMotion = r.spreadAlongMotion;
	s.overwriteOldest = r.overwriteOldest;
	// The record gives spin in whole turns and the system takes radians, so 0.5 becomes about
	// 3.14.
	if (r.spinMin != 0.0f || r.spinMax != 0.0f)
		s.SetRandomSpin(r.spinMin * kTwoPi, r.spinMax * kTwoPi);
	s.spinEndFactor = r.spinEndFactor;
	s.SetSpeed(r.speedMin, r.speedMax);
	s.boxWidth = r.box.x;
	s.boxHeight = r.box.y;
	s.boxDepth = r.box.z;
	s.SetAngleRanges(r.angleMin1, r.angleMax1, r.angleMin2, r.angleMax2);
	s.farCount = r.farCount;
	s.lod[0].distance = r.nearDistance;
	s.lod[1].distance = r.farDistance;
	s.nearSquared = r.nearDistance * r.nearDistance;
	s.farSquared = r.farDistance * r.farDistance;
	s.SetRandomOption(r.randomOption);
	s.SetNormalisedBoxOffsets(r.normalisedOffsets);
	s.SetForce(r.force.x, r.force.y, r.force.z);
	s.globalWindScale = r.globalWindScale;
	s.localWindScale = r.localWindScale;
	s.windPerParticle = r.windPerParticle;
	s.SetStartSize(r.startSize.x, r.startSize.y, r.startSize.z);
	s.SetEndSize(r.endSize.x, r.endSize.y, r.endSize.z);
	s.furtherScale = r.furtherScale;
	s.SetLife(r.lifeMin, r.lifeMax);
	// A zero vector has no direction to normalise, so the system keeps the one it has.
	if (r.emitDirection.x != 0.0f || r.emitDirection.y != 0.0f || r.emitDirection.z != 0.0f)
	{
		Mth::Vector direction(r.emitDirection.x, r.emitDirection.y, r.emitDirection.z, 0.0f);
		direction.Normalize();
		s.SetEmitDirection(direction);
	}
	s.SetEmitAngles(r.eulerAngles.x, r.eulerAngles.y, r.eulerAngles.z);
	s.SetEmitAxis(r.emitAxis.x, r.emitAxis.y, r.emitAxis.z);
	s.floorOn = r.floorOn;
	s.floorHeight = r.floorHeight;
	s.bounce = r.bounce;
	s.collisionProbability = r.collisionProbability;
	if (r.collisionScript != 0)
		s.SetCollisionScript(r.collisionScript, nullptr, r.ownerId);
	s.SetColourKeys(r.colourKeyCount, r.colourA, r.colourB, r.keyTimes, r.colourMultiplier);
	s.boxAim = r.aimAtTarget;
	s.focusDistance = r.focusDistance;
	s.axisBendFactor = r.axisBendFactor;
	s.trailWidth = r.trailWidth;
	s.velocityAligned = r.velocityAligned;
	s.randomAxis = r.randomAxis;
	s.startDelay = r.startDelay;
	s.space = r.space;
	s.offsetRotated = r.offsetRotated;
	s.offset = r.offset;
	s.material = r.material;
	s.materialDesc = r.materialDesc;
	s.litVertices = r.materialDesc.lit;
}

CParticle* CFlexibleParticleManager::Find(uint32_t id) const
{
	for (CParticle* system : m_systems)
		if (system->systemId == id)
			return system;
	return nullptr;
}

// This only sets a flag: the system stays listed and keeps its share of the pool until it is
// deleted.
void CFlexibleParticleManager::KillById(uint32_t id)
{
	if (CParticle* system = Find(id))
		system->dying = true;
}

// Only the first system with this id goes. An unknown id is harmless, since deleting null does
// nothing.
void CFlexibleParticleManager::DestroyById(uint32_t id) { delete Find(id); }

void CFlexibleParticleManager::DestroyByGroup(uint32_t group)
{
	// Each delete unlists its system, so the walk starts again from the front after one.
	for (size_t k = 0; k < m_systems.size();)
	{
		// After a delete, k stays put because the next system has moved into that place; stepping
		// on would skip it.
		if (m_systems[k]->groupId == group)
			delete m_systems[k];
		else
			++k;
	}
}

void CFlexibleParticleManager::DestroyAll()
{
	// The loop ends only because each delete takes its system off the list. Working from the back
	// means no later entries have to be moved.
	while (!m_systems.empty())
		delete m_systems.back();
}

void CFlexibleParticleManager::DestroyPermanent()
{
	for (size_t k = 0; k < m_systems.size();)
	{
		if (m_systems[k]->permanent)
			delete m_systems[k];
		else
			++k;
	}
}

// Takes the system off both lists and returns its bytes to the pool. It does not delete it, and
// the pointer must still be valid because the system is told at the end that it has no manager.
void CFlexibleParticleManager::Unlist(CParticle* system)
{
	for (size_t k = 0; k < m_systems.size();)
	{
		if (m_systems[k] == system)
		{
			// The bytes must be read before the erase below removes the entry. The min keeps the
			// unsigned count from wrapping below zero.
			m_poolUsed -= std::min(m_poolUsed, m_systemBytes[k]);
			m_systems.erase(m_systems.begin() + static_cast<std::ptrdiff_t>(k));
			m_systemBytes.erase(m_systemBytes.begin() + static_cast<std::ptrdiff_t>(k));
		}
		else
			++k;
	}
	system->SetManager(nullptr);
}

} // namespace Vyn
