/*
 * Keeps object instances in pools with a heap of their own, measured in blocks, and decides which
 * instances must go when room runs short. A request is fulfilled at once if its pool has room;
 * otherwise less important instances are killed and the request waits in the pool's queue until
 * ProcessRequests finds room. A relevance policy scores instances by the time since they were last
 * seen and by their distance from the camera, and removes those that score low. A lower priority
 * number means more important, and numbers below the default pool's threshold make an instance
 * permanent.
 */
#include "objects/composite/instance_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/view_services.h"

namespace Obj
{

namespace
{

// An instance record is preceded by one 16-byte word that names its pool, so that delete finds the pool.
constexpr size_t kRecordPrefix = 16;

bool GlobalExists(uint32_t name) { return Script::ResolveSymbol(name) != nullptr; }

// A value in the structure wins, then a global of the same name, then the fallback. The global is
// looked up first, so that a missing one is not read. ReadFloat follows the same order.
int32_t ReadInteger(const Script::CStruct* params, uint32_t name, int32_t fallback)
{
	int32_t value = 0;
	if (params != nullptr && params->GetInteger(name, &value))
		return value;
	return GlobalExists(name) ? Script::GetInteger(name) : fallback;
}

float ReadFloat(const Script::CStruct* params, uint32_t name, float fallback)
{
	float value = 0.0f;
	if (params != nullptr && params->GetFloat(name, &value))
		return value;
	return GlobalExists(name) ? Script::GetFloat(name) : fallback;
}

// A mode outside the enumeration gives false, so a rule with such a mode matches nothing.
bool Compare(int mode, float a, float b)
{
	switch (static_cast<ECompare>(mode))
	{
	case ECompare::Less:
		return a < b;
	case ECompare::Greater:
		return a > b;
	case ECompare::Equal:
		return a == b;
	case ECompare::LessOrEqual:
		return a <= b;
	case ECompare::GreaterOrEqual:
		return a >= b;
	}
	return false;
}

// 1 - min(1, elapsed / (seconds x 1000)); a time constant of 0 or less leaves the term neutral (1).
float Freshness(uint32_t elapsedMs, float seconds)
{
	// With a span of 4 seconds, 1000 ms unseen give 1 - 0.25 = 0.75, and 4000 ms or more give 0.
	const float span = seconds * 1000.0f;
	// Written as a negation so that a NaN also takes the neutral way out.
	if (!(span > 0.0f))
		return 1.0f;
	return 1.0f - std::min(1.0f, static_cast<float>(elapsedMs) / span);
}

// The default pool's threshold of the instance manager the instance's composite-object manager reaches.
int32_t PermanentThreshold(const CCompositeObjectInstance& instance)
{
	// When a link in this chain is missing the threshold is 1, which leaves only priority 0
	// permanent. IsPermanent falls back to the same value.
	const CCompositeObjectManager* components = instance.GetComponentManager();
	const CCompositeObjectInstanceManager* manager = components != nullptr ? components->Managers().instances : nullptr;
	const CInstancePool* pool = manager != nullptr ? manager->GetDefaultPool() : nullptr;
	return pool != nullptr ? pool->permanentThreshold : 1;
}

enum class EKillAction
{
	Kill,
	RunRemovalScript,
};

void RunPolicy(CCompositeObjectInstance& instance, const SRelevanceArgs& args, uint32_t nowMs, EKillAction action,
               int32_t permanentThreshold)
{
	// An instance whose removal script has been started is left to that script.
	if (instance.IsKillScheduled())
		return;
	const CCompositeObjectManager* manager = instance.GetComponentManager();
	IViewServices& view = manager != nullptr ? manager->Services().view : NullObjectServices().view;
	// Without a camera position the instance keeps its last distance and its last-seen time, and
	// it is scored with those.
	if (Mth::Vector camera; view.GetClosestCameraPosition(instance.GetPos(), &camera))
	{
		const Mth::Vector offset = instance.GetPos() - camera;
		const float distanceSquared =
		    offset[Mth::X] * offset[Mth::X] + offset[Mth::Y] * offset[Mth::Y] + offset[Mth::Z] * offset[Mth::Z];
		instance.SetDistanceSquared(distanceSquared);
		// Inside its near radius an instance counts as seen even when its model is out of view.
		if (distanceSquared < instance.GetNearRadiusSquared() || view.IsModelVisible(instance))
			instance.SetLastSeen(nowMs);
	}
	// Unsigned subtraction gives the right span even when the millisecond clock has wrapped: last
	// seen at 0xFFFFFFF0 and now 0x10 makes 32.
	const uint32_t unseen = nowMs - instance.GetLastSeen();
	const float fresh = Freshness(unseen, Script::GetFloat(CCompositeObjectInstanceManager::kRelevanceTimeGlobal));
	// Falls from 1 at the camera to the falloff value at the maximum distance, and stays there
	// beyond it. With a falloff of 0.5 and an instance at half the maximum distance, the squared
	// ratio is 0.25 and the term 1 - 0.5 x 0.25 = 0.875; a freshness of 0.8 then gives a relevance
	// of 0.7. Without a maximum distance the term stays neutral.
	float distanceTerm = 1.0f;
	if (args.maxDistanceSquared > 0.0f)
		distanceTerm =
		    1.0f - (1.0f - args.falloff) * std::min(1.0f, instance.GetDistanceSquared() / args.maxDistanceSquared);
	instance.SetRelevance(std::clamp(fresh * distanceTerm, 0.0f, 1.0f));

	// Hiding applies to instances of exactly one priority and has its own time constant. It
	// returns before the removal tests, so an instance hidden in this run is not killed in it.
	if (args.hide && instance.GetPriority() == args.hidePriority &&
	    Freshness(unseen, Script::GetFloat(CCompositeObjectInstanceManager::kHideTimeGlobal)) <= args.hideThreshold)
	{
		instance.Hide(true);
		return;
	}
	// Permanent and protected instances are spared here. A relevance equal to the limit is already
	// low enough.
	if (instance.GetPriority() >= permanentThreshold && !instance.IsProtected() &&
	    args.killRelevance >= instance.GetRelevance())
	{
		if (action == EKillAction::Kill)
			instance.Kill();
		else
			instance.ScheduleRemoval();
		return;
	}
	// A second rule for priority numbers from 20 up: a relevance of 0.5 or less is enough,
	// whatever the pool's own limit says.
	if (instance.GetPriority() >= 20 && instance.GetRelevance() <= 0.5f && !instance.IsDead())
		instance.Kill();
}

} // namespace

// ---- Relevance policies

void DefaultRelevancePolicy(CCompositeObjectInstance& instance, const SRelevanceArgs& args, uint32_t nowMs)
{
	RunPolicy(instance, args, nowMs, EKillAction::Kill, PermanentThreshold(instance));
}

void ScriptKillRelevancePolicy(CCompositeObjectInstance& instance, const SRelevanceArgs& args, uint32_t nowMs)
{
	// Scores as the default policy does, but an instance that falls below the pool's limit gets
	// its removal script to run instead of being killed on the spot.
	RunPolicy(instance, args, nowMs, EKillAction::RunRemovalScript, PermanentThreshold(instance));
}

// ---- Instances

CCompositeObjectInstance::CCompositeObjectInstance(CCompositeObjectManager* manager, CInstancePool& pool,
                                                   uint8_t priority)
    : CCompositeObject(manager), m_pool(pool), m_priority(priority), m_poolMaxDistanceSquared(pool.maxDistanceSquared)
{
	SetFlag(kFlagInstancePool, true);
	// The pool lists its instances by plain pointer and the destructor takes this one out again.
	// The instance holds its pool by reference and must not outlive it.
	pool.m_instances.push_back(this);
}

CCompositeObjectInstance::~CCompositeObjectInstance()
{
	auto& list = m_pool.m_instances;
	list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void* CCompositeObjectInstance::operator new(size_t size, CInstancePool& pool) noexcept
{
	// Because this operator is noexcept, a null result makes the whole new expression null without
	// running the constructor. CreateInstance relies on that.
	return pool.AllocateRecord(size);
}

// The language calls this form when the constructor throws after the matching operator new; an
// ordinary delete uses the one below.
void CCompositeObjectInstance::operator delete(void* payload, CInstancePool& pool) noexcept
{
	pool.FreeRecord(payload);
}

void CCompositeObjectInstance::operator delete(void* payload) noexcept
{
	if (payload == nullptr)
		return;
	// The destructor has run by now, so m_pool can no longer be read. The pool's address comes
	// from the prefix that AllocateRecord wrote in front of the payload.
	CInstancePool* pool = nullptr;
	std::memcpy(&pool, static_cast<uint8_t*>(payload) - kRecordPrefix, sizeof pool);
	pool->FreeRecord(payload);
}

void CCompositeObjectInstance::Finalize()
{
	CCompositeObject::Finalize();
	// Cleared again after the base class has finished: CreateInstance sets this state itself, once
	// the instance's size has been measured.
	SetState(kStateFinalizeDone, false);
}

void CCompositeObjectInstance::ScheduleRemoval()
{
	// Set before the script starts. RunPolicy tests it first and so does not start the script a
	// second time.
	m_killScheduled = true;
	RunScript(CCompositeObjectInstanceManager::kRemovalScript, 0, nullptr);
}

// ---- Requests

CObjInstanceRequest::CObjInstanceRequest(const Script::CStruct* params) : m_params(std::make_unique<Script::CStruct>())
{
	// The request keeps a structure of its own, since it may wait in a queue after the caller's
	// structure is gone.
	if (params != nullptr)
		m_params->AppendStructure(params);
}

CObjInstanceRequest::~CObjInstanceRequest() = default;

// ---- Pools

CInstancePool::CInstancePool(uint32_t poolKey) : key(poolKey) {}

CInstancePool::~CInstancePool()
{
	m_requests.clear();
	// A copy, because an instance's destructor erases it from m_instances. The instances must go
	// before the heap, which holds their memory.
	const std::vector<CCompositeObjectInstance*> instances = m_instances;
	for (CCompositeObjectInstance* instance : instances)
		DestroyObject(instance);
	if (m_heap != nullptr)
	{
		if (Mem::Manager* manager = Mem::Manager::Instance())
			manager->RemoveHeap(m_heap, true);
		m_heap = nullptr;
	}
}

void CInstancePool::ReadParams(const Script::CStruct* params)
{
	// Called again, this keeps the present value where neither the structure nor a global gives
	// one. The minimum for others, the priority, the key and the policy are the exceptions: they
	// are set anew on each call.
	killsPerAttempt = ReadInteger(params, kKillsPerAttemptParam, killsPerAttempt);
	minFreeBlocks = ReadInteger(params, kMinFreeBlocksParam, minFreeBlocks);
	int32_t value = 0;
	// Follows minFreeBlocks unless it is given, so it has to be read after that one.
	minFreeBlocksOthers =
	    params != nullptr && params->GetInteger(kMinFreeBlocksOthersParam, &value) ? value : minFreeBlocks;
	if (params != nullptr && params->GetInteger(kReserveParam, &value))
		permanentReserve = value;
	permanentThreshold = ReadInteger(params, kKillPriorityParam, permanentThreshold);
	killRelevance = ReadFloat(params, kKillRelevanceParam, killRelevance);
	// The fallback of -1 stands for "not given": a negative distance leaves the old limit alone. A
	// distance of 50 is stored as 2500, ready to be compared with squared distances.
	const float maxDistance = ReadFloat(params, kMaxDistanceParam, -1.0f);
	if (maxDistance >= 0.0f)
		maxDistanceSquared = maxDistance * maxDistance;
	extraInteger = ReadInteger(params, kExtraIntegerParam, extraInteger);
	extraFloat = ReadFloat(params, kExtraFloatParam, extraFloat);
	priority = params != nullptr && params->GetInteger(kPriorityParam, &value) ? value : -1;
	uint32_t name = 0;
	key = params != nullptr && params->GetChecksum(kKeyParam, &name) ? name : kGenericPoolKey;
	policy =
	    params != nullptr && params->ContainsFlag(kScriptKillFlag) ? ScriptKillRelevancePolicy : DefaultRelevancePolicy;
}

int64_t CInstancePool::FreeBytes() const
{
	return m_heap != nullptr ? static_cast<int64_t>(m_heap->TotalFreeBytes()) : 0;
}

void* CInstancePool::AllocateRecord(size_t size)
{
	if (m_heap == nullptr || blockSize <= 0)
		return nullptr;
	// Payload and header together fill whole blocks, so the heap's free bytes count whole blocks too.
	const size_t block = static_cast<size_t>(blockSize);
	// Rounded up to whole blocks, header included. If the header took 32 bytes, a size of 1000
	// with blocks of 256 would want 1000 + 16 + 32 = 1048, which rounds up to 1280 and leaves a
	// payload of 1248.
	const size_t wanted = size + kRecordPrefix + Mem::kBlockHeaderSize;
	const size_t payload = (wanted + block - 1) / block * block - Mem::kBlockHeaderSize;
	// The heap's flag is 0 only while a record is allocated or freed here. It is set back before
	// the null test, so a failed allocation leaves it at 1 too.
	m_heap->m_flag = 0;
	auto* block16 = static_cast<uint8_t*>(m_heap->AllocateAligned(payload, 16, false));
	m_heap->m_flag = 1;
	if (block16 == nullptr)
		return nullptr;
	// Zeroing must come before the pool's address is written, because it covers the prefix as
	// well.
	std::memset(block16, 0, payload);
	CInstancePool* self = this;
	std::memcpy(block16, &self, sizeof self);
	return block16 + kRecordPrefix;
}

void CInstancePool::FreeRecord(void* payload)
{
	uint8_t* block = static_cast<uint8_t*>(payload) - kRecordPrefix;
	// With the heap gone its memory is gone too, so there is nothing to give back.
	if (m_heap == nullptr)
		return;
	// What came free is measured as the difference in the heap's free bytes, not taken from the
	// record's size. CreateInstance subtracts from the same account what a creation took.
	const int64_t before = FreeBytes();
	m_heap->m_flag = 0;
	m_heap->Free(block);
	m_heap->m_flag = 1;
	const int64_t freed = FreeBytes() - before;
	accounting += freed;
	minimumFreed = std::min(minimumFreed, freed);
}

// ---- Rules and walks

bool COIMRule_IsAlive::Test(const CCompositeObjectInstance& instance) const
{
	// Bit 0 of the mode turns the answer round: mode 0 passes live instances, mode 1 dead ones.
	// COIMRule_IsPerm uses the bit in the same way.
	return !instance.IsDead() != ((m_mode & 1) != 0);
}

bool COIMRule_IsPerm::Test(const CCompositeObjectInstance& instance) const
{
	return m_manager.IsPermanent(instance) != ((m_mode & 1) != 0);
}

bool COIMRule_ComparePriority::Test(const CCompositeObjectInstance& instance) const
{
	// A byte-sized priority is represented exactly as a float, so the test for equality is
	// reliable on that side.
	return Compare(m_mode, static_cast<float>(instance.GetPriority()), static_cast<float>(m_value));
}

bool COIMRule_CompareRelevance::Test(const CCompositeObjectInstance& instance) const
{
	return Compare(m_mode, instance.GetRelevance(), m_value);
}

void COIMEnumCallback_Kill::Call(CCompositeObjectInstance& instance)
{
	// Blocks of instances that are already dead are counted as well; they are just not killed a
	// second time.
	blocks += instance.GetBlocksUsed();
	if (!instance.IsDead())
		instance.Kill();
}

void COIMEnumCallback_CalcTheoreticalPadding::Call(CCompositeObjectInstance& instance)
{
	if (m_blockSize <= 0)
		return;
	const int64_t bytes = instance.GetBytesUsed();
	// The bytes lost to rounding: 1000 bytes in blocks of 256 fill 1024, so 24 are padding.
	const int64_t rounded = (bytes + m_blockSize - 1) / m_blockSize * m_blockSize;
	padding += rounded - bytes;
}

// ---- The manager

CCompositeObjectInstanceManager::CCompositeObjectInstanceManager(CCompositeObjectManager* components)
    : m_components(components)
{
	// One generic pool exists from the start, without a heap. The first InitPool call gives it
	// one.
	m_pools.push_back(std::make_unique<CInstancePool>(kGenericPoolKey));
}

// Clearing the pools destroys their instances while the manager's other members still exist.
CCompositeObjectInstanceManager::~CCompositeObjectInstanceManager() { m_pools.clear(); }

CCompositeObjectManager* CCompositeObjectInstanceManager::Components() const { return m_components; }

// Keys are not kept unique: with two pools of the same key, the one made first is found.
CInstancePool* CCompositeObjectInstanceManager::FindPool(uint32_t key) const
{
	for (const std::unique_ptr<CInstancePool>& pool : m_pools)
	{
		if (pool->key == key)
			return pool.get();
	}
	return nullptr;
}

bool CCompositeObjectInstanceManager::IsInitialised() const
{
	return std::any_of(m_pools.begin(), m_pools.end(), [](const auto& pool) { return pool->GetHeap() != nullptr; });
}

CInstancePool* CCompositeObjectInstanceManager::InitPool(int64_t heapSize, int32_t blockSize,
                                                         const Script::CStruct* params)
{
	if (blockSize < 32)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "instance pool refused: a block size of %d bytes is below 32", blockSize);
		return nullptr;
	}
	CInstancePool* pool = nullptr;
	// The pool from the constructor is used as long as it is the only one and has no heap; later
	// calls add a pool. If ResizeHeap fails, the pool stays in the list without a heap and the
	// caller gets null.
	if (m_pools.size() == 1 && m_pools.front()->GetHeap() == nullptr)
		pool = m_pools.front().get();
	else
		pool = m_pools.emplace_back(std::make_unique<CInstancePool>()).get();
	pool->blockSize = blockSize;
	pool->ReadParams(params);
	return ResizeHeap(*pool, heapSize, nullptr) ? pool : nullptr;
}

// Empties the pool completely: waiting requests are dropped, instances destroyed and the old heap
// removed before a new one is tried. A size of 0 or less stops there and counts as success; a
// failure also leaves the pool without a heap.
bool CCompositeObjectInstanceManager::ResizeHeap(CInstancePool& pool, int64_t size, const char* name)
{
	pool.m_requests.clear();
	const std::vector<CCompositeObjectInstance*> instances = pool.m_instances;
	for (CCompositeObjectInstance* instance : instances)
		DestroyObject(instance);
	Mem::Manager* memory = Mem::Manager::Instance();
	if (pool.m_heap != nullptr)
	{
		if (memory != nullptr)
			memory->RemoveHeap(pool.m_heap, true);
		pool.m_heap = nullptr;
	}
	pool.accounting = 0;
	// A high starting value, so that the first record freed normally sets the minimum.
	pool.minimumFreed = 1000000;
	if (size <= 0)
		return true;
	const char* heapName = name != nullptr ? name : kDefaultHeapName;
	const uint32_t checksum = name != nullptr ? Crc::GenerateChecksumValue(name) : kDefaultHeapChecksum;
	if (memory == nullptr || size > Mem::Manager::kMaxHeapBytes)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "instance pool %08X: no heap \"%s\" of %lld bytes can be made", pool.key, heapName,
		          static_cast<long long>(size));
		return false;
	}
	// The heap's own slot when it is free, else the first free slot above it.
	int slot = -1;
	for (int candidate = kDefaultHeapSlot; candidate < 100 && slot < 0; ++candidate)
	{
		// A slot reserved under another heap's name is passed over even when it is empty.
		const uint32_t reserved = memory->GetSlotName(candidate);
		if (memory->GetHeap(static_cast<uint32_t>(candidate)) == nullptr && (reserved == 0 || reserved == checksum))
			slot = candidate;
	}
	auto* region = new (std::nothrow) Mem::AllocRegion(static_cast<size_t>(size));
	Mem::Heap* heap = nullptr;
	if (region != nullptr && region->TotalSize() > 0 && slot >= 0)
		heap = memory->CreateHeap(region, Mem::Allocator::kBottomUp, heapName, slot, checksum);
	if (heap == nullptr)
	{
		// No heap has taken over the region, so it is released here. Deleting null is harmless,
		// which covers a failed allocation.
		delete region;
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "instance pool %08X: the heap \"%s\" of %lld bytes could not be made%s", pool.key, heapName,
		          static_cast<long long>(size), slot < 0 ? " (no heap slot is free)" : "");
		return false;
	}
	heap->m_flag = 1;
	pool.m_heap = heap;
	return true;
}

bool CCompositeObjectInstanceManager::IsPermanent(const CCompositeObjectInstance& instance) const
{
	// The default pool's threshold decides for instances of other pools too.
	const CInstancePool* pool = GetDefaultPool();
	return static_cast<int32_t>(instance.GetPriority()) < (pool != nullptr ? pool->permanentThreshold : 1);
}

uint32_t CCompositeObjectInstanceManager::PermanentBlocksUsed(CInstancePool& pool) const
{
	COIMEnumCallback_SumBlocksUsed sum;
	const COIMRule_IsPerm permanent(*this);
	ForEach(pool, -1, sum, {&permanent});
	return sum.total;
}

// Tells whether a request fits. A permanent request draws on the unused part of the reserve,
// others on the free bytes beyond it. With blocks of 100 bytes, a reserve of 10 blocks of which
// permanent instances use 4, and 2000 bytes free, 600 bytes are open to a permanent request and
// 2000 - 600 = 1400 to another.
bool CCompositeObjectInstanceManager::HasRoom(const CInstancePool& pool, int priority, int32_t blocks,
                                              uint32_t alternativeHeap) const
{
	auto& walked = const_cast<CInstancePool&>(pool);
	// Zero blocks means "use the pool's own minimum", which differs between priority 0 and the
	// rest.
	if (blocks == 0)
		blocks = priority == 0 ? pool.minFreeBlocks : pool.minFreeBlocksOthers;
	const int64_t blockSize = pool.blockSize;
	const int64_t unusedReserve = pool.permanentReserve - static_cast<int64_t>(PermanentBlocksUsed(walked));
	const CInstancePool* first = GetDefaultPool();
	const uint32_t threshold = static_cast<uint32_t>(first != nullptr ? first->permanentThreshold : 1);
	// Compared unsigned: a priority of -1 is the least important of all.
	const bool permanent = static_cast<uint32_t>(priority) < threshold;
	const int64_t available = permanent ? blockSize * unusedReserve : pool.FreeBytes() - blockSize * unusedReserve;
	const int64_t needed = static_cast<int64_t>(blocks) * blockSize;
	if (available >= needed)
		return true;
	// Another heap can stand in for requests that are not permanent, and only when the caller
	// names one.
	if (alternativeHeap == 0 || permanent || blockSize <= 0)
		return false;
	const Mem::Manager* memory = Mem::Manager::Instance();
	Mem::Heap* other = memory != nullptr ? memory->GetHeapByName(alternativeHeap, false) : nullptr;
	if (other == nullptr)
		return false;
	// Rounded down to whole blocks: 1000 free bytes with blocks of 300 count as 900.
	const int64_t otherFree = static_cast<int64_t>(other->TotalFreeBytes()) / blockSize * blockSize;
	return otherFree >= needed;
}

// Kills up to killsPerAttempt instances that are less important than the request, the least
// relevant first. The result says whether one was killed, which tells ProcessRequests whether
// waiting makes sense.
bool CCompositeObjectInstanceManager::MakeRoom(CInstancePool& pool, int priority)
{
	SortByRelevance(pool);
	// The request's priority as an instance would carry it (a byte), so that -1 is the least important of all.
	const int requested = static_cast<uint8_t>(priority);
	int killed = 0;
	const std::vector<CCompositeObjectInstance*> instances = pool.m_instances;
	for (CCompositeObjectInstance* instance : instances)
	{
		if (killed >= pool.killsPerAttempt)
			break;
		if (instance->IsDead() || IsPermanent(*instance) || static_cast<int>(instance->GetPriority()) <= requested)
			continue;
		instance->Kill();
		++killed;
	}
	return killed > 0;
}

void CCompositeObjectInstanceManager::ReservePermBlocks(CInstancePool& pool, int32_t blocks)
{
	pool.permanentReserve = blocks;
	if (pool.blockSize <= 0)
		return;
	// Blocks that permanent instances already hold count towards the reserve, together with the
	// whole blocks still free.
	int64_t free = PermanentBlocksUsed(pool) + pool.FreeBytes() / pool.blockSize;
	while (free < blocks)
	{
		SortByRelevance(pool);
		CCompositeObjectInstance* victim = nullptr;
		// The list has just been sorted by rising relevance, so the first live instance that is
		// not permanent is the least relevant one.
		for (CCompositeObjectInstance* instance : pool.m_instances)
		{
			if (!instance->IsDead() && !IsPermanent(*instance))
			{
				victim = instance;
				break;
			}
		}
		// Nothing left to kill: the reserve cannot fit, and trying again would find the same.
		if (victim == nullptr)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "instance pool %08X: the reserve of %d blocks does not fit; %lld blocks can be had", pool.key,
			          blocks, static_cast<long long>(free));
			return;
		}
		// The victim's blocks are added by its recorded size because its memory may come back only
		// at a later flush. Kill marks it dead, so the next round finds another victim and the
		// loop ends.
		free += victim->GetBlocksUsed();
		victim->Kill();
	}
}

CCompositeObjectInstance* CCompositeObjectInstanceManager::CreateInstance(const Script::CArray* components,
                                                                          Script::CStruct* params, int priority,
                                                                          uint32_t poolKey, bool finalize)
{
	CInstancePool* pool = FindPool(poolKey);
	if (pool == nullptr || pool->GetHeap() == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          pool == nullptr ? "instance not created: no instance pool has the key %08X"
		                          : "instance not created: the instance pool %08X has no heap",
		          poolKey);
		return nullptr;
	}
	// No room is an ordinary outcome and gives null without a log entry.
	if (!HasRoom(*pool, priority, 0, 0))
		return nullptr;
	CCompositeObjectManager* manager = Components();
	// Directs allocations in this scope to the pool's heap, so that the components built below
	// count towards the instance's size.
	Mem::ScopedContext heapContext(pool->GetHeap());
	pool->freeBeforeCreation = pool->FreeBytes();
	auto* instance = new (*pool) CCompositeObjectInstance(manager, *pool, static_cast<uint8_t>(priority));
	if (instance == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "instance not created: the heap of the instance pool %08X is full", poolKey);
		return nullptr;
	}
	// Registered before parameters and components are applied, so the failure below must go
	// through DestroyObject.
	if (manager != nullptr)
		manager->RegisterObject(*instance);
	if (params != nullptr)
	{
		instance->ApplyParams(params);
		uint32_t protect = 0;
		instance->SetProtected(params->GetChecksum(kProtectedParam, &protect) && protect == kTrue);
	}
	// Read even without a parameter structure, since a global may supply the radius. It is squared
	// because RunPolicy compares squared distances.
	const float nearRadius = ReadFloat(params, kNearRadiusParam, 0.0f);
	instance->SetNearRadiusSquared(nearRadius * nearRadius);
	const bool made = instance->BuildComponents(components, params, finalize);
	if (!made || instance->IsRefused())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "instance %08X not created: one of its components could not be made or lacks one it requires",
		          instance->GetId());
		DestroyObject(instance);
		return nullptr;
	}
	// The drop in free bytes covers the record and what its components took from the pool's heap.
	// It is held at 0 or above for the unsigned count: 4096 bytes with blocks of 1024 are stored
	// as 4 blocks.
	const int64_t taken = pool->freeBeforeCreation - pool->FreeBytes();
	pool->accounting -= taken;
	instance->m_bytesUsed = static_cast<uint32_t>(std::max<int64_t>(taken, 0));
	instance->m_blocksUsed = static_cast<uint32_t>(instance->m_bytesUsed / static_cast<uint32_t>(pool->blockSize));
	// Set last, when size and block count are in place.
	instance->SetState(CCompositeObject::kStateFinalizeDone, true);
	return instance;
}

void CCompositeObjectInstanceManager::Fulfil(CInstancePool& pool, std::unique_ptr<CObjInstanceRequest> request)
{
	Script::CStruct* params = request->GetParams();
	int32_t priority = -1;
	params->GetInteger(kPriorityParam, &priority);
	CCompositeObjectInstance* instance = CreateInstance(request->GetComponents(), params, priority, pool.key, true);
	// A creation that fails ends the request here: it is neither queued again nor are its two
	// functions called.
	if (instance == nullptr)
		return;
	request->BeforeMeasure(*instance);
	request->AfterMeasure(*instance);
}

// True means that the request is now waiting. False covers both a request handled at once and one
// that was dropped, so it does not signal a failure by itself.
bool CCompositeObjectInstanceManager::QueueRequest(std::unique_ptr<CObjInstanceRequest> request)
{
	if (request == nullptr)
		return false;
	CInstancePool* pool = FindPool(request->GetPoolKey());
	if (pool == nullptr || pool->GetHeap() == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "instance request dropped: no instance pool with a heap has the key %08X", request->GetPoolKey());
		return false;
	}
	// Stays at -1, the least important priority, when the request names none.
	int32_t priority = -1;
	request->GetParams()->GetInteger(kPriorityParam, &priority);
	if (HasRoom(*pool, priority, 0, 0))
	{
		Fulfil(*pool, std::move(request));
		return false;
	}
	// The result is not needed here: the request is queued even if nothing could be killed, and
	// ProcessRequests decides about it later.
	MakeRoom(*pool, priority);
	pool->m_requests.push_back(std::move(request));
	return true;
}

// Works through the queues from the front, in order of arrival; null means all pools. A request
// that does not fit holds back those behind it in the same pool.
void CCompositeObjectInstanceManager::ProcessRequests(CInstancePool* only)
{
	for (const std::unique_ptr<CInstancePool>& owned : m_pools)
	{
		CInstancePool& pool = *owned;
		if ((only != nullptr && &pool != only) || pool.GetHeap() == nullptr)
			continue;
		while (!pool.m_requests.empty())
		{
			int32_t priority = -1;
			pool.m_requests.front()->GetParams()->GetInteger(kPriorityParam, &priority);
			if (HasRoom(pool, priority, 0, 0))
			{
				// Taken out of the queue before it is fulfilled, because creating the instance
				// runs other code that could change the queue.
				std::unique_ptr<CObjInstanceRequest> request = std::move(pool.m_requests.front());
				pool.m_requests.erase(pool.m_requests.begin());
				Fulfil(pool, std::move(request));
				continue;
			}
			// Killed instances free their blocks at the next flush: the request waits for a later pass.
			if (!MakeRoom(pool, priority))
				pool.m_requests.erase(pool.m_requests.begin());
			// The front request is dropped if nothing could be killed for it and waits otherwise.
			// In both cases this pool is done for this pass.
			break;
		}
	}
}

void CCompositeObjectInstanceManager::RemoveRequestsFor(uint32_t key, uint32_t value)
{
	for (const std::unique_ptr<CInstancePool>& pool : m_pools)
	{
		auto& requests = pool->m_requests;
		requests.erase(std::remove_if(requests.begin(), requests.end(),
		                              [&](const std::unique_ptr<CObjInstanceRequest>& request)
		                              {
			                              // A request that does not hold the key at all is kept,
			                              // even when the value looked for is 0.
			                              uint32_t held = 0;
			                              return request->GetParams()->GetChecksum(key, &held) && held == value;
		                              }),
		               requests.end());
	}
}

// A negative limit means no limit, and the limit counts calls, not instances looked at. With an
// empty rule list every instance passes, as CalcBestBlockSize needs.
int CCompositeObjectInstanceManager::ForEach(CInstancePool& pool, int limit, COIMEnumCallback& callback,
                                             std::initializer_list<const COIMRule*> rules) const
{
	int called = 0;
	// A copy: a callback may kill, and a flush during it may destroy, instances.
	const std::vector<CCompositeObjectInstance*> instances = pool.m_instances;
	for (CCompositeObjectInstance* instance : instances)
	{
		if (limit >= 0 && called >= limit)
			break;
		if (std::all_of(rules.begin(), rules.end(), [&](const COIMRule* rule) { return rule->Test(*instance); }))
		{
			callback.Call(*instance);
			++called;
		}
	}
	return called;
}

void CCompositeObjectInstanceManager::SortByRelevance(CInstancePool& pool) const
{
	// The pool's own list is reordered, least relevant first. The sort is stable, so instances of
	// equal relevance keep their order.
	std::stable_sort(pool.m_instances.begin(), pool.m_instances.end(),
	                 [](const CCompositeObjectInstance* a, const CCompositeObjectInstance* b)
	                 { return a->GetRelevance() < b->GetRelevance(); });
}

SBlockSizeReport CCompositeObjectInstanceManager::CalcBestBlockSize(CInstancePool& pool) const
{
	SBlockSizeReport report;
	const int32_t current = pool.blockSize;
	// Trial sizes go in steps of 16 from about half to three times the current size. For 128 that
	// is 64 to 384: 64 to 112 compete as "below", 128 and up as "above".
	const int32_t first = std::max(16, current / 32 * 16);
	const int32_t last = (3 * current + 15) / 16 * 16;
	bool haveBelow = false;
	bool haveAbove = false;
	for (int32_t trial = first; trial <= last; trial += 16)
	{
		COIMEnumCallback_CalcTheoreticalPadding padding(trial);
		ForEach(pool, -1, padding, {});
		// The strict comparison keeps the smaller size when two give the same padding.
		if (trial < current && (!haveBelow || padding.padding < report.belowPadding))
		{
			report.belowSize = trial;
			report.belowPadding = padding.padding;
			haveBelow = true;
		}
		if (trial >= current && (!haveAbove || padding.padding < report.abovePadding))
		{
			report.aboveSize = trial;
			report.abovePadding = padding.padding;
			haveAbove = true;
		}
	}
	return report;
}

void CCompositeObjectInstanceManager::RunRelevancePolicy(CInstancePool& pool, SRelevanceArgs args, uint32_t nowMs) const
{
	// The pool's own limits replace what the caller put in these two fields. The arguments come by
	// value, so the caller's copy is not changed.
	args.maxDistanceSquared = pool.maxDistanceSquared;
	args.killRelevance = pool.killRelevance;
	// A copy, since the policy may kill instances or start scripts while the loop runs.
	const std::vector<CCompositeObjectInstance*> instances = pool.m_instances;
	for (CCompositeObjectInstance* instance : instances)
		pool.policy(*instance, args, nowMs);
}

void CCompositeObjectInstanceManager::DumpEntries(CInstancePool& pool) const
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Info,
	          "instance pool %08X: %zu instances, block size %d, %lld bytes free, reserve %d blocks", pool.key,
	          pool.m_instances.size(), pool.blockSize, static_cast<long long>(pool.FreeBytes()), pool.permanentReserve);
	for (const CCompositeObjectInstance* instance : pool.m_instances)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Info, "  %08X priority %u relevance %.3f blocks %u%s%s",
		          instance->GetId(), static_cast<unsigned>(instance->GetPriority()),
		          static_cast<double>(instance->GetRelevance()), instance->GetBlocksUsed(),
		          instance->IsDead() ? " dead" : "", instance->IsProtected() ? " protected" : "");
	// Walks the pool once for each trial size, so a dump of a large pool costs far more than its
	// listing.
	const SBlockSizeReport report = CalcBestBlockSize(pool);
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Info,
	          "  best block size below: %d (%lld bytes padding), from the current one up: %d (%lld bytes padding)",
	          report.belowSize, static_cast<long long>(report.belowPadding), report.aboveSize,
	          static_cast<long long>(report.abovePadding));
}

} // namespace Obj
