// Phys::Manager: the one physics world of the game and what goes with it: the collision filter installed on it,
// the library's reports, and the deferred removal of entities (bodies) from the world.
//
// The entry makes the manager with its services (physics_services.h) and calls CreateWorld once, at the engine's
// start; the main loop calls PreStep in each frame the game is not paused and Step in every frame. Step advances the
// world by the frame time: in equal sub-steps of at most 1/60 s (a frame of 0.02 s is two steps of 0.01 s), or, while
// the single-step mode is set, by one step of at most 0.05 s and only while the physics option is on and the game
// runs. Every other physics user reaches the world through the manager it is given.
//
// Deferred removal: QueueEntityRemove takes over one reference to a body (and keeps the asset its shape uses alive);
// ProcessEntityRemoveQueue, run by the asset manager's pending-work pass, takes the oldest bodies out of the world,
// at most maxCount and within a budget in microseconds (0: no limit), ten or more in one batch call. A body still
// held by anyone but the world, its constraints in the world (taken out with it) and the queue stops the drain until
// a later call. The queue starts with room for
// 2,048 entries and grows when it is full, so nothing queued is lost.
//
// The library's reports are logged once each (by their text). The visual debugger is not built in this version: the
// setting kVisualDebuggerSetting (default 0, off) turning it on says so once. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "assets/asset.h"
#include "assets/asset_services.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/contact_collector.h"
#include "gel/physics/physics_services.h"
#include "gel/scripting/values/script_fwd.h"
#include "host/physics.h"

namespace Phys
{

inline constexpr size_t kRemovalRingCapacity = 2048;
// Removals at or above this count in one pass go out of the world in one batch call.
inline constexpr int32_t kBatchRemovalCount = 10;
// The sub-step rate, just below 60 (the single-precision value 0x426FFFFF), so that a frame of 1/60 s is one step.
inline constexpr float kSubStepRate = 59.999996f;
// The longest step of the single-step mode.
inline constexpr float kLongestSingleStep = 0.05f;
// Sub-steps of one frame at most: a frame time of hours (set by a script) does not stall the game.
inline constexpr int kMostSubSteps = 600;
// The configuration setting that asks for the visual-debugger server.
inline constexpr const char* kVisualDebuggerSetting = "Debugging.PhysicsVisualDebugger";

// The sub-steps of a frame of `seconds` in the normal mode: 1 + the whole part of seconds x kSubStepRate (at most
// kMostSubSteps); 0 for a frame that is not a positive finite time.
int SubStepCount(float seconds);

// The library's reports, each said once through the engine log.
class CLibraryReports final : public Host::IPhysicsMessages
{
public:
	void Report(std::string_view text) override;
};

class Manager
{
public:
	explicit Manager(const SPhysicsServices& services);
	~Manager();
	Manager(const Manager&) = delete;
	Manager& operator=(const Manager&) = delete;

	// Builds the world and installs the collision filter; false when the world exists already.
	bool CreateWorld();
	// Nothing to do before the frame's build.
	void PreStep() {}
	void Step();

	// Null before CreateWorld.
	Host::PhysicsWorld* GetWorld() const { return m_world.get(); }
	// The records of contact collectors, handed to their targets at the end of each Step.
	CContactQueue& GetContactQueue() { return m_contacts; }
	const hkVynCollisionFilter& GetCollisionFilter() const { return m_filter; }

	// Seven counters of the world, in this order: bodies, active bodies, constraints, contact manifolds, contact
	// points, overlapping pairs, steps taken.
	void GetMemoryStatistics(std::array<uint32_t, 7>& out) const;

	// Gives a body new filter information and filters its pairs again; nothing when it has that information already.
	void SetCollisionFilterInfo(Host::PhysicsBody& entity, uint32_t info);

	// Takes over one reference to `entity`; `asset` is kept until the entity has left the world.
	void QueueEntityRemove(Host::PhysicsBody* entity, const Ass::CAssetHandle& asset, uint32_t userValue);
	// The number of entities taken out (see the contract above).
	int32_t ProcessEntityRemoveQueue(int32_t maxCount, int32_t budgetMicroseconds);
	size_t GetQueuedRemovalCount() const { return m_count; }
	size_t GetRemovalCapacity() const { return m_ring.size(); }
	// Drain passes that took their entities out in one batch call, for statistics.
	size_t GetBatchRemovalCount() const { return m_batchRemovals; }

	// Script function: logs the seven counters of GetMemoryStatistics in one line; true.
	bool DumpHavokMemStats(Script::CStruct* params, Script::CScript* script);

private:
	struct SRemoval
	{
		Host::PhysicsBody* entity = nullptr;
		uint32_t userValue = 0;
		Ass::CAssetHandle asset;
	};

	// Doubles the ring, keeping the queue's order.
	void GrowRing();

	const SPhysicsServices m_services;
	CLibraryReports m_reports;
	hkVynCollisionFilter m_filter;
	CContactQueue m_contacts;
	std::unique_ptr<Host::PhysicsWorld> m_world;
	std::vector<SRemoval> m_ring;
	size_t m_head = 0;
	size_t m_count = 0;
	std::vector<Host::PhysicsBody*> m_staging;
	size_t m_batchRemovals = 0;
};

// The physics script functions, members of the manager: DumpHavokMemStats.
std::span<const Script::SFunctionRow> PhysicsScriptFunctionRows();

// The asset manager's physics owner: its pending-work pass drains the manager's removal queue, and ragdoll assets
// ("HavokRagdoll") load as Phys::CRagdollData (ragdoll.h; a refused file is logged with its fault and gives no data).
class CPhysicsAssets final : public Ass::IPhysicsAssets
{
public:
	explicit CPhysicsAssets(Manager& manager) : m_manager(manager) {}

	bool HasLoader(const char* typeName) override;
	void* LoadRagdoll(uint32_t name, void* data, uint32_t size) override;
	void ReleaseRagdoll(void* ragdoll) override;
	// The removal drain: `first` is the count at most, `second` the budget in microseconds.
	void ProcessEntityAddQueue(int32_t first, int32_t second) override;

private:
	Manager& m_manager;
};

} // namespace Phys
