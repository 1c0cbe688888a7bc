/*
 * Owns the physics world, advances it by the frame time and takes bodies out of it through a
 * queue. Step does nothing until CreateWorld has run; it then moves the world and runs the
 * contacts after it. Bodies to be removed wait in a ring buffer, each with an asset handle, until
 * ProcessEntityRemoveQueue reaches them, oldest first. The queue drops its reference to a body on
 * removal or when the manager is destroyed.
 */
#include "gel/physics/physics_manager.h"

#include <cmath>
#include <utility>

#include "core/log.h"
#include "core/log_once.h"

namespace Phys
{

int SubStepCount(float seconds)
{
	// Written as a negation so that NaN gives 0 steps too, like zero and negative times.
	if (!(seconds > 0.0f) || !std::isfinite(seconds))
		return 0;
	// In double: in single precision 1/60 s x the rate rounds up to 1 and would give two steps.
	const double steps = static_cast<double>(seconds) * static_cast<double>(kSubStepRate);
	// Capping before the cast keeps a huge time from overflowing int.
	if (steps >= kMostSubSteps)
		return kMostSubSteps;
	return 1 + static_cast<int>(steps);
}

void CLibraryReports::Report(std::string_view text)
{
	// Otherwise the same message with and without a line break would be two different keys for
	// LogOnce.
	while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
		text.remove_suffix(1);
	Core::LogOnce(Core::LogChannel::Zub, text, Core::LogLevel::Warning, "physics library: %.*s",
	              static_cast<int>(text.size()), text.data());
}

Manager::Manager(const SPhysicsServices& services) : m_services(services), m_ring(kRemovalRingCapacity)
{
	m_staging.reserve(kRemovalRingCapacity);
}

Manager::~Manager()
{
	// The queue's references go first (with the assets they keep), then the world and what it holds.
	for (size_t i = 0; i < m_count; ++i)
	{
		SRemoval& entry = m_ring[(m_head + i) % m_ring.size()];
		if (entry.entity != nullptr)
			entry.entity->RemoveReference();
		entry.entity = nullptr;
		entry.asset.Release();
	}
	m_count = 0;
	m_world.reset();
}

bool Manager::CreateWorld()
{
	if (m_world != nullptr)
		return false;
	m_world = Host::CreatePhysicsWorld(CollisionWorldSettings(m_filter), m_reports);
	if (m_services.settings.GetNumber(kVisualDebuggerSetting, 0) != 0)
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "physics visual debugger",
		                     "the physics library here has no debugger server");
	return true;
}

void Manager::Step()
{
	if (m_world == nullptr)
		return;
	IPhysicsFrame& frame = m_services.frame;
	const float seconds = frame.GetFrameTime();
	if (!(seconds > 0.0f))
		return;
	if (!frame.IsSingleStepMode())
	{
		const int steps = SubStepCount(seconds);
		// Equal parts that add up to the frame time. When the count is capped, the parts get
		// longer and no time is dropped.
		const float step = seconds / static_cast<float>(steps > 0 ? steps : 1);
		for (int i = 0; i < steps; ++i)
			m_world->Step(step);
	}
	else if (frame.IsPhysicsOptionOn() && !frame.IsGamePaused())
		m_world->Step(std::min(seconds, kLongestSingleStep));
	m_contacts.Run();
}

void Manager::GetMemoryStatistics(std::array<uint32_t, 7>& out) const
{
	const Host::PhysicsWorldStatistics statistics =
	    m_world != nullptr ? m_world->GetStatistics() : Host::PhysicsWorldStatistics{};
	out = {statistics.bodies,        statistics.activeBodies,     statistics.constraints, statistics.contactManifolds,
	       statistics.contactPoints, statistics.overlappingPairs, statistics.steps};
}

void Manager::SetCollisionFilterInfo(Host::PhysicsBody& entity, uint32_t info)
{
	if (entity.GetFilterInfo() == info)
		return;
	entity.SetFilterInfo(info);
}

void Manager::GrowRing()
{
	std::vector<SRemoval> grown(m_ring.size() * 2);
	// Unwraps the ring so that it starts at 0: with size 4, head 3 and 4 entries, slots 3, 0, 1, 2
	// move to 0, 1, 2, 3.
	for (size_t i = 0; i < m_count; ++i)
		grown[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
	m_ring = std::move(grown);
	m_head = 0;
}

// Adds no reference of its own: the caller hands one over, and the queue drops it later.
void Manager::QueueEntityRemove(Host::PhysicsBody* entity, const Ass::CAssetHandle& asset, uint32_t userValue)
{
	if (entity == nullptr)
		return;
	// In a full ring the next slot is the head again, so writing without growing would overwrite
	// the oldest entry.
	if (m_count == m_ring.size())
		GrowRing();
	SRemoval& slot = m_ring[(m_head + m_count) % m_ring.size()];
	slot.entity = entity;
	slot.userValue = userValue;
	if (slot.asset.GetAsset() != asset.GetAsset())
		slot.asset = asset;
	++m_count;
}

int32_t Manager::ProcessEntityRemoveQueue(int32_t maxCount, int32_t budgetMicroseconds)
{
	IPhysicsFrame& frame = m_services.frame;
	const uint64_t deadline = frame.GetTimeUs() + static_cast<uint64_t>(std::max(budgetMicroseconds, 0));
	if (m_count == 0)
		return 0;
	int64_t limit = static_cast<int64_t>(m_count);
	// A maxCount of 0 means the whole queue.
	if (maxCount != 0 && maxCount < limit)
		limit = maxCount;
	const bool batch = limit >= kBatchRemovalCount;
	int32_t removed = 0;
	m_staging.clear();
	for (int64_t i = 0; i < limit; ++i)
	{
		SRemoval& entry = m_ring[(m_head + static_cast<size_t>(i)) % m_ring.size()];
		// With 3 constraints, up to 5 references let the body go; a sixth stops the loop.
		Host::PhysicsBody* entity = entry.entity;
		// Held by someone besides the world, its constraints in the world (which leave with it) and this queue: it
		// stays, and so does every later entry.
		if (entity->ReferenceCount() > 2 + static_cast<int>(entity->GetConstraintCount()))
			break;
		if (batch)
			m_staging.push_back(entity);
		else
		{
			if (m_world != nullptr)
				m_world->RemoveBody(*entity);
			entity->RemoveReference();
		}
		entry.entity = nullptr;
		entry.asset.Release();
		++removed;
		// Checked after a removal, so even a tiny budget lets one entry through; 0 means no time
		// limit.
		if (budgetMicroseconds != 0 && frame.GetTimeUs() >= deadline)
			break;
	}
	if (batch && !m_staging.empty())
	{
		if (m_world != nullptr)
			m_world->RemoveBodies(m_staging);
		++m_batchRemovals;
		// The queue's references, kept until the batch was out of the world.
		for (Host::PhysicsBody* entity : m_staging)
			entity->RemoveReference();
		m_staging.clear();
	}
	// Size 8, head 6 and 3 removed give a new head of 1.
	m_head = (m_head + static_cast<size_t>(removed)) % m_ring.size();
	m_count -= static_cast<size_t>(removed);
	return removed;
}

} // namespace Phys
