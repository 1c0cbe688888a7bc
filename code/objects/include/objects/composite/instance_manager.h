// The composite-object instance manager and its instance pools.
//
// Composite objects made and destroyed in quantity live in instance pools: each pool has a heap of its own (a
// region of the heap size, a named heap of the memory manager), a block size, a reserve of blocks for permanent
// instances and rules for killing the least relevant instances when room runs out. A pooled object is a
// CCompositeObjectInstance, registered with the composite-object manager like any composite object; its record
// lives in its pool's heap, taken in whole blocks, so the heap's free bytes say how many more fit. Its components
// come from the program's allocation entry points, which never place blocks in heaps, so a pool counts the
// instance records only. While an instance is made its pool's heap is the allocation context, pushed with
// Mem::Manager::PushContextHeap (the pool's own heap, not heap 1).
//
// Priorities: an instance's priority is a byte; a priority below the default pool's permanent threshold (by
// default 1, so priority 0) makes it permanent. Permanent instances fit only into the reserve; the others see the
// heap's free space minus the part of the reserve that permanent instances do not use yet. A pool asks for a
// minimum of free blocks before it makes an instance: one value for priority 0, another for the rest.
//
// Making room kills, least relevant first, up to "kills per attempt" instances that are alive, not permanent and
// less important (a greater priority number) than the request. A killed instance keeps its blocks until the
// dead-object flush destroys it, so a request that had to make room waits (QueueRequest, ProcessRequests) for a
// later pass. ReservePermBlocks kills until the reserve fits and stops when a pass can kill nothing more.
//
// The relevance policy (RunRelevancePolicy) rates an instance 0..1 by how recently it was near a camera or on
// screen and how far it is from the closest camera; a zero time constant or maximum distance leaves its term
// neutral. The cameras are those of the instance's composite-object manager (its services, view_services.h);
// nothing in this version runs the policy each frame.
//
// Failure: a pool without a heap, an unknown pool key, a pool without room or a full heap make no instance (null,
// logged where it is not the ordinary "no room"). Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/composite/composite_object.h"

namespace Mem
{
class Heap;
} // namespace Mem

namespace Obj
{

using Crc::literals::operator""_crc;

class CCompositeObjectInstance;
class CCompositeObjectInstanceManager;
class CCompositeObjectManager;
class CInstancePool;

inline constexpr uint32_t kGenericPoolKey = "generic"_crc;
inline constexpr uint32_t kInstanceObjectType = kCompositeObjectType;

// What the relevance policy is run with, by role.
struct SRelevanceArgs
{
	float maxDistanceSquared = 0.0f; // 0: distance plays no part
	float falloff = 0.0f;            // relevance left at the maximum distance
	bool hide = false;
	int hidePriority = 0;
	float hideThreshold = 0.0f;
	float killRelevance = 0.1f;
};

using RelevancePolicy = void (*)(CCompositeObjectInstance& instance, const SRelevanceArgs& args, uint32_t nowMs);

// Rates the instance (relevance, distance, last seen) and hides or kills it as the rules say.
void DefaultRelevancePolicy(CCompositeObjectInstance& instance, const SRelevanceArgs& args, uint32_t nowMs);
// The same, but where the default kills for low relevance it marks the kill scheduled and runs the removal script
// (CCompositeObjectInstanceManager::kRemovalScript) on the object.
void ScriptKillRelevancePolicy(CCompositeObjectInstance& instance, const SRelevanceArgs& args, uint32_t nowMs);

// A pooled composite object.
class CCompositeObjectInstance final : public CCompositeObject
{
public:
	// The member functions of instances (registered with RegisterInstanceMemberFunctions).
	static constexpr uint32_t kGetPriorityMember = 0xCD8095FF; // adds the priority under kPriorityResult
	static constexpr uint32_t kPriorityResult = 0x4C8FF0D4;
	static constexpr uint32_t kSetPriorityMember = 0xD3AF22B6; // unnamed integer, else kPriorityResult
	static constexpr uint32_t kProtectMember = 0x632E8E5D;

	CCompositeObjectInstance(CCompositeObjectManager* manager, CInstancePool& pool, uint8_t priority);
	~CCompositeObjectInstance() override;

	// The record lives in the pool's heap: null when the heap cannot hold it. Delete gives the blocks back and
	// tells the pool what was freed.
	static void* operator new(size_t size, CInstancePool& pool) noexcept;
	static void operator delete(void* payload, CInstancePool& pool) noexcept;
	static void operator delete(void* payload) noexcept;

	void Finalize() override;

	CInstancePool& GetPool() const { return m_pool; }
	uint8_t GetPriority() const { return m_priority; }
	void SetPriority(uint8_t priority) { m_priority = priority; }
	float GetRelevance() const { return m_relevance; }
	void SetRelevance(float relevance) { m_relevance = relevance; }
	bool IsProtected() const { return m_protected; }
	void SetProtected(bool on) { m_protected = on; }
	bool IsKillScheduled() const { return m_killScheduled; }
	uint32_t GetBlocksUsed() const { return m_blocksUsed; }
	uint32_t GetBytesUsed() const { return m_bytesUsed; }
	uint32_t GetLastSeen() const { return m_lastSeen; }
	void SetLastSeen(uint32_t ms) { m_lastSeen = ms; }
	float GetDistanceSquared() const { return m_distanceSquared; }
	void SetDistanceSquared(float value) { m_distanceSquared = value; }
	// Marks the kill scheduled and runs the removal script on the object (the script-kill policy's kill).
	void ScheduleRemoval();
	float GetNearRadiusSquared() const { return m_nearRadiusSquared; }
	void SetNearRadiusSquared(float value) { m_nearRadiusSquared = value; }
	float GetPoolMaxDistanceSquared() const { return m_poolMaxDistanceSquared; }

private:
	friend class CCompositeObjectInstanceManager;

	CInstancePool& m_pool;
	uint32_t m_blocksUsed = 0;
	uint32_t m_bytesUsed = 0;
	uint32_t m_lastSeen = 0;
	float m_distanceSquared = 0.0f;
	float m_nearRadiusSquared = 0.0f;
	uint8_t m_priority;
	float m_relevance = 1.0f;
	bool m_protected = false;
	bool m_killScheduled = false;
	float m_poolMaxDistanceSquared = 0.0f;
};

// A creation waiting for room: its parameters (copied) and what to do with the new instance before and after it
// is measured.
class CObjInstanceRequest
{
public:
	explicit CObjInstanceRequest(const Script::CStruct* params);
	virtual ~CObjInstanceRequest();
	CObjInstanceRequest(const CObjInstanceRequest&) = delete;
	CObjInstanceRequest& operator=(const CObjInstanceRequest&) = delete;

	// The instance's components, its pool's key and the finalize flag: what CreateInstance is given.
	virtual const Script::CArray* GetComponents() const = 0;
	virtual uint32_t GetPoolKey() const = 0;
	virtual void BeforeMeasure(CCompositeObjectInstance& instance) = 0;
	virtual void AfterMeasure(CCompositeObjectInstance& instance) = 0;

	Script::CStruct* GetParams() const { return m_params.get(); }

private:
	std::unique_ptr<Script::CStruct> m_params;
};

// One pool: its heap, its rules and its instances (newest last).
class CInstancePool
{
public:
	// Pool parameters, read from the initialisation parameters, else the script global of the same name.
	static constexpr uint32_t kKillsPerAttemptParam = 0xD84C26CF;
	static constexpr uint32_t kMinFreeBlocksParam = 0xB5527B89;
	static constexpr uint32_t kMinFreeBlocksOthersParam = 0xB87C390F;
	static constexpr uint32_t kReserveParam = 0xA8735078;
	static constexpr uint32_t kKillPriorityParam = "coim_kill_priority"_crc;
	static constexpr uint32_t kKillRelevanceParam = "coim_kill_relevance"_crc;
	static constexpr uint32_t kMaxDistanceParam = "coim_max_distance"_crc;
	static constexpr uint32_t kExtraIntegerParam = 0x40196482; // kept for other code
	static constexpr uint32_t kExtraFloatParam = 0xE01221ED;   // kept for other code
	static constexpr uint32_t kKeyParam = 0x4C321E58;
	static constexpr uint32_t kPriorityParam = "coim_priority"_crc;
	static constexpr uint32_t kScriptKillFlag = 0xEBBB6A3D;

	explicit CInstancePool(uint32_t key = kGenericPoolKey);
	~CInstancePool();
	CInstancePool(const CInstancePool&) = delete;
	CInstancePool& operator=(const CInstancePool&) = delete;

	// Reads the parameters above (null: every one absent).
	void ReadParams(const Script::CStruct* params);

	uint32_t key = kGenericPoolKey;
	int32_t priority = -1;
	RelevancePolicy policy = DefaultRelevancePolicy;
	int32_t killsPerAttempt = 2;
	int32_t blockSize = 0;
	int32_t minFreeBlocks = 5;
	int32_t minFreeBlocksOthers = 5;
	int32_t permanentReserve = 0;
	int32_t permanentThreshold = 1;
	float killRelevance = 0.1f;
	float maxDistanceSquared = 0.0f;
	int32_t extraInteger = 128;
	float extraFloat = 0.0f;
	// Heap bookkeeping: free bytes before the current creation, the smallest number of bytes one deletion freed,
	// bytes freed by deletions minus bytes taken by creations.
	int64_t freeBeforeCreation = 0;
	int64_t minimumFreed = 1000000;
	int64_t accounting = 0;

	Mem::Heap* GetHeap() const { return m_heap; }
	// Free bytes of the heap (0 without one).
	int64_t FreeBytes() const;
	const std::vector<CCompositeObjectInstance*>& Instances() const { return m_instances; }
	size_t PendingRequestCount() const { return m_requests.size(); }

private:
	friend class CCompositeObjectInstance;
	friend class CCompositeObjectInstanceManager;

	// A block of the heap for an instance record, rounded up to whole blocks; null when it does not fit.
	void* AllocateRecord(size_t size);
	void FreeRecord(void* payload);

	Mem::Heap* m_heap = nullptr;
	std::vector<CCompositeObjectInstance*> m_instances;
	std::vector<std::unique_ptr<CObjInstanceRequest>> m_requests;
};

// A test an instance passes or fails (the instance walks take any number of them).
class COIMRule
{
public:
	virtual ~COIMRule() = default;
	virtual bool Test(const CCompositeObjectInstance& instance) const = 0;
};

// Comparison modes of the compare rules.
enum class ECompare : int
{
	Less = 2,
	Greater = 4,
	Equal = 8,
	LessOrEqual = 10,
	GreaterOrEqual = 12,
};

class COIMRule_IsAlive final : public COIMRule
{
public:
	explicit COIMRule_IsAlive(int mode = 0) : m_mode(mode) {}
	bool Test(const CCompositeObjectInstance& instance) const override;

private:
	int m_mode; // bit 0 inverts
};

class COIMRule_IsPerm final : public COIMRule
{
public:
	COIMRule_IsPerm(const CCompositeObjectInstanceManager& manager, int mode = 0) : m_manager(manager), m_mode(mode) {}
	bool Test(const CCompositeObjectInstance& instance) const override;

private:
	const CCompositeObjectInstanceManager& m_manager;
	int m_mode; // bit 0 inverts
};

class COIMRule_ComparePriority final : public COIMRule
{
public:
	COIMRule_ComparePriority(int mode, int value) : m_mode(mode), m_value(value) {}
	bool Test(const CCompositeObjectInstance& instance) const override;

private:
	int m_mode;
	int m_value;
};

class COIMRule_CompareRelevance final : public COIMRule
{
public:
	COIMRule_CompareRelevance(int mode, float value) : m_mode(mode), m_value(value) {}
	bool Test(const CCompositeObjectInstance& instance) const override;

private:
	int m_mode;
	float m_value;
};

// What a walk does with each instance that passes its rules.
class COIMEnumCallback
{
public:
	virtual ~COIMEnumCallback() = default;
	virtual void Call(CCompositeObjectInstance& instance) = 0;
};

class COIMEnumCallback_SumBlocksUsed final : public COIMEnumCallback
{
public:
	void Call(CCompositeObjectInstance& instance) override { total += instance.GetBlocksUsed(); }
	uint32_t total = 0;
};

class COIMEnumCallback_Kill final : public COIMEnumCallback
{
public:
	void Call(CCompositeObjectInstance& instance) override;
	uint32_t blocks = 0;
};

class COIMEnumCallback_CalcTheoreticalPadding final : public COIMEnumCallback
{
public:
	explicit COIMEnumCallback_CalcTheoreticalPadding(int32_t trialBlockSize) : m_blockSize(trialBlockSize) {}
	void Call(CCompositeObjectInstance& instance) override;
	int64_t padding = 0;

private:
	int32_t m_blockSize;
};

// The best trial block sizes for a pool's instances: below the current block size, and from it up.
struct SBlockSizeReport
{
	int32_t belowSize = 0;
	int64_t belowPadding = 0;
	int32_t aboveSize = 0;
	int64_t abovePadding = 0;
};

class CCompositeObjectInstanceManager
{
public:
	static constexpr const char* kDefaultHeapName = "COIMHeap";
	static constexpr uint32_t kDefaultHeapChecksum = "COIMHeap"_crc;
	static constexpr int kDefaultHeapSlot = 49;
	// Creation parameters read for every instance.
	static constexpr uint32_t kProtectedParam = 0x7C9B006F;    // "true" protects the instance
	static constexpr uint32_t kNearRadiusParam = 0xA3CBE03C;   // also the global read when it is absent
	static constexpr uint32_t kPriorityParam = "priority"_crc; // Read from a request's parameters
	static constexpr uint32_t kTrue = "true"_crc;
	// Script globals: seconds until an unseen instance's relevance is gone, and until it may be hidden.
	static constexpr uint32_t kRelevanceTimeGlobal = 0xD46B5F00;
	static constexpr uint32_t kHideTimeGlobal = 0xBC682BD0;
	// The script that the script-kill policy runs on an instance it gives up.
	static constexpr uint32_t kRemovalScript = 0x61943B50;

	// Instances register with `components` (null: with none). One pool, the generic one, without a heap.
	explicit CCompositeObjectInstanceManager(CCompositeObjectManager* components = nullptr);
	~CCompositeObjectInstanceManager();
	CCompositeObjectInstanceManager(const CCompositeObjectInstanceManager&) = delete;
	CCompositeObjectInstanceManager& operator=(const CCompositeObjectInstanceManager&) = delete;

	// The program's manager is made and dropped by the object system (object_system.h), with its pools.

	CInstancePool* FindPool(uint32_t key) const;
	// The first pool, whose permanent threshold decides which instances are permanent.
	CInstancePool* GetDefaultPool() const { return m_pools.empty() ? nullptr : m_pools.front().get(); }
	const std::vector<std::unique_ptr<CInstancePool>>& Pools() const { return m_pools; }
	// True when a pool has a heap.
	bool IsInitialised() const;

	// Initialises the only pool while it has no heap, else appends a pool; reads the parameters, then makes the
	// heap. Null (logged) for a block size below 32 or when the heap could not be made (the pool stays, without
	// a heap).
	CInstancePool* InitPool(int64_t heapSize, int32_t blockSize, const Script::CStruct* params);
	// Releases the pool's heap (deleting its instances and pending requests first); with a size, makes a new heap
	// of that size named `name` (null: "COIMHeap"). False (logged) when the new heap could not be made.
	bool ResizeHeap(CInstancePool& pool, int64_t size, const char* name);

	// A new instance in the pool with that key: null when no pool has it, it has no heap or no room, or a
	// component could not be made.
	CCompositeObjectInstance* CreateInstance(const Script::CArray* components, Script::CStruct* params, int priority,
	                                         uint32_t poolKey, bool finalize);

	// Whether a request of `priority` finds `blocks` free blocks (0: the pool's minimum for that priority).
	// `alternativeHeap` (a heap's name checksum, or 0) is counted for non-permanent requests when the pool has no
	// room.
	bool HasRoom(const CInstancePool& pool, int priority, int32_t blocks, uint32_t alternativeHeap) const;
	// Kills, least relevant first, up to the pool's kills per attempt instances that are alive, not permanent and
	// of a greater priority number than `priority`. True when one was killed.
	bool MakeRoom(CInstancePool& pool, int priority);
	// Sets the reserve and kills non-permanent instances, least relevant first, until the reserve fits; stops when
	// nothing is left to kill.
	void ReservePermBlocks(CInstancePool& pool, int32_t blocks);

	// With room, makes the instance at once and answers false; otherwise makes room and keeps the request (true).
	// A request whose pool does not exist is dropped (false).
	bool QueueRequest(std::unique_ptr<CObjInstanceRequest> request);
	// Pending requests of the pool (null: of every pool with a heap), in order, until one has no room: that one
	// waits when making room killed something, and is dropped when nothing could be killed.
	void ProcessRequests(CInstancePool* pool);
	// Drops the pending requests whose parameters hold `value` under `key`.
	void RemoveRequestsFor(uint32_t key, uint32_t value);

	// Calls back for each instance, in list order, that passes every rule, up to `limit` (-1: no limit). Answers
	// the number of calls.
	int ForEach(CInstancePool& pool, int limit, COIMEnumCallback& callback,
	            std::initializer_list<const COIMRule*> rules) const;
	// Stable sort of the pool's instances, least relevant first.
	void SortByRelevance(CInstancePool& pool) const;
	SBlockSizeReport CalcBestBlockSize(CInstancePool& pool) const;
	// Runs the pool's policy on each of its instances with the pool's values and `args` for the rest.
	void RunRelevancePolicy(CInstancePool& pool, SRelevanceArgs args, uint32_t nowMs) const;
	// Logs a line per instance of the pool and the block-size report.
	void DumpEntries(CInstancePool& pool) const;

	// An instance with a priority below the default pool's permanent threshold is permanent.
	bool IsPermanent(const CCompositeObjectInstance& instance) const;
	uint32_t PermanentBlocksUsed(CInstancePool& pool) const;

private:
	CCompositeObjectManager* Components() const;
	// Makes the instance of a request whose pool has room, then drops the request.
	void Fulfil(CInstancePool& pool, std::unique_ptr<CObjInstanceRequest> request);

	CCompositeObjectManager* m_components;
	std::vector<std::unique_ptr<CInstancePool>> m_pools;
};

// Registers the instance member functions (kGetPriorityMember and the others) with the "CompositeObject" class; false
// while there is no symbol table.
bool RegisterInstanceMemberFunctions();

} // namespace Obj
