/*
 * Runs an asset through loading, handle tracking and teardown. A load borrows a context from the
 * manager in PrepareLoad, passes the bytes to the type's Link, and ends in the base Link, which
 * gives the context back and sets Loaded; a Link that fails gives it back and sets Aborted.
 * Handles do not own assets: an asset heads a doubly linked list of nodes, one per handle, so that
 * its destructor can null the handles still pointing at it. The nodes come from a single pool
 * addressed by 16-bit indexes, and one lock guards that pool together with the lists.
 */
#include "assets/asset.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "assets/ass_man.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/thread.h"
#include "files/file_api.h"
#include "gel/scripting/loading/checksum_names.h"

namespace Ass
{

namespace
{

constexpr uint16_t kNoNode = 0xFFFF;
static_assert(kHandleNodeCapacity < kNoNode, "node indexes are 16 bits with one value kept for 'none'");

// The shared pool of handle nodes. A free node keeps the index of the next free one in `next`; the free head
// equals the count of nodes ever used when no freed node is waiting.
struct SHandleNode
{
	uint16_t prev;
	uint16_t next;
	CAssetHandle* handle;
};

class CHandleNodePool
{
public:
	// Null (reported once) when every node is in use.
	uint16_t Take()
	{
		if (m_nodes == nullptr)
		{
			// The array is allocated on first use. A failed allocation returns kNoNode without a
			// log line and is tried again on the next call.
			m_nodes = static_cast<SHandleNode*>(Mem::AlignedCalloc(kHandleNodeCapacity, sizeof(SHandleNode)));
			if (m_nodes == nullptr)
				return kNoNode;
		}
		// From empty, two calls give 0 and 1 and leave head and count at 2. Give(0) then stores 2
		// in node 0 and makes 0 the head; the next Take returns 0 and restores the head to 2,
		// which equals the count again. The count grows only while the two are equal, so the value
		// stored in the last freed node stays right.
		uint16_t index = m_freeHead;
		if (index == m_count)
		{
			// Head and count both stay at the capacity here, so the first Give afterwards makes
			// Take succeed again.
			if (m_count >= kHandleNodeCapacity)
			{
				if (!m_saidFull)
					Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error,
					          "all %d asset-handle nodes are in use; the new handle stays empty", kHandleNodeCapacity);
				m_saidFull = true;
				return kNoNode;
			}
			++m_count;
			m_freeHead = m_count;
		}
		else
			m_freeHead = m_nodes[index].next;
		m_nodes[index] = {kNoNode, kNoNode, nullptr};
		++m_inUse;
		return index;
	}

	// The index must be in use. Giving the same one twice would link a free node to itself and let
	// Take hand it out repeatedly.
	void Give(uint16_t index)
	{
		m_nodes[index] = {kNoNode, m_freeHead, nullptr};
		m_freeHead = index;
		--m_inUse;
	}

	SHandleNode& operator[](uint16_t index) { return m_nodes[index]; }
	int InUse() const { return m_inUse; }

private:
	SHandleNode* m_nodes = nullptr;
	uint16_t m_freeHead = 0;
	uint16_t m_count = 0;
	int m_inUse = 0;
	bool m_saidFull = false;
};

// Both live for the whole process: handles may be released by static destructors.
Sys::CCriticalSection& HandleLock()
{
	static Sys::CCriticalSection* lock = new Sys::CCriticalSection();
	return *lock;
}

CHandleNodePool& NodePool()
{
	static CHandleNodePool* pool = new CHandleNodePool();
	return *pool;
}

const char* NameOf(uint32_t name)
{
	const char* text = Script::FindChecksumNameOrNull(name);
	return text;
}

} // namespace

int CountHandleNodesInUse()
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(HandleLock());
	return NodePool().InUse();
}

// ---- Load contexts

SLoadContext* CLoadContextPool::Take()
{
	for (int i = 0; i < kCapacity; ++i)
	{
		// Bit i of m_inUse stands for record i and the lowest clear bit wins: with 0101 in use,
		// record 1 is taken and the mask becomes 0111. The mask is cast to 8 bits, so the capacity
		// must not exceed eight.
		if ((m_inUse & (1u << i)) == 0)
		{
			m_inUse = static_cast<uint8_t>(m_inUse | (1u << i));
			// Records are cleared on taking, not on giving back, so options of an earlier load do
			// not leak into this one.
			m_records[i] = SLoadContext{};
			return &m_records[i];
		}
	}
	return nullptr;
}

bool CLoadContextPool::Give(SLoadContext* record)
{
	// The record is matched by address and by its bit, so null, a foreign pointer or a record
	// already given back changes nothing and returns false.
	for (int i = 0; i < kCapacity; ++i)
	{
		if (record == &m_records[i] && (m_inUse & (1u << i)) != 0)
		{
			m_inUse = static_cast<uint8_t>(m_inUse & ~(1u << i));
			return true;
		}
	}
	return false;
}

int CLoadContextPool::CountInUse() const
{
	int count = 0;
	for (int i = 0; i < kCapacity; ++i)
		count += (m_inUse >> i) & 1;
	return count;
}

// ---- Handles

CAssetHandle::CAssetHandle(CAsset* asset) { Set(asset); }

CAssetHandle::CAssetHandle(const CAssetHandle& other) { Set(other.m_asset); }

CAssetHandle& CAssetHandle::operator=(const CAssetHandle& other)
{
	// Assigning a handle to the same asset keeps its present node instead of giving it up and
	// taking another.
	if (this != &other && other.m_asset != m_asset)
		Set(other.m_asset);
	return *this;
}

CAssetHandle::~CAssetHandle() { Release(); }

void CAssetHandle::Release()
{
	if (m_asset != nullptr)
		m_asset->RemoveHandle(this);
}

// The old asset is left first, so a handle sits in one list at most. AddHandle then fills in
// m_asset, or leaves the handle empty when no node is free.
void CAssetHandle::Set(CAsset* asset)
{
	Release();
	if (asset != nullptr)
		asset->AddHandle(this);
}

void* CAssetHandle::GetData() const { return m_asset != nullptr ? m_asset->GetData() : nullptr; }

// ---- Assets

CAsset::~CAsset()
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(HandleLock());
	CHandleNodePool& pool = NodePool();
	uint16_t index = m_firstNode;
	while (index != kNoNode)
	{
		// The link is read before Give, which overwrites it with the free-list link.
		const uint16_t next = pool[index].next;
		if (CAssetHandle* handle = pool[index].handle)
			handle->m_asset = nullptr;
		pool.Give(index);
		index = next;
	}
	m_firstNode = m_lastNode = kNoNode;
	// An asset destroyed in the middle of a load still returns its context, otherwise the
	// manager's small pool would lose a record.
	if (m_loadContext != nullptr && m_manager != nullptr)
		m_manager->GetLoadContextPool().Give(m_loadContext);
}

void CAsset::AddHandle(CAssetHandle* handle)
{
	if (handle == nullptr)
		return;
	Sys::CScopedLock<Sys::CCriticalSection> lock(HandleLock());
	CHandleNodePool& pool = NodePool();
	const uint16_t index = pool.Take();
	if (index == kNoNode)
	{
		handle->m_asset = nullptr;
		return;
	}
	pool[index].handle = handle;
	pool[index].prev = m_lastNode;
	if (m_lastNode != kNoNode)
		pool[m_lastNode].next = index;
	else
		m_firstNode = index;
	m_lastNode = index;
	handle->m_asset = this;
}

void CAsset::RemoveHandle(CAssetHandle* handle)
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(HandleLock());
	RemoveHandleLocked(handle);
}

// The caller holds HandleLock. The walk goes through the whole list, so its cost grows with the
// number of handles, and it unlinks every node that names this handle rather than stopping at the
// first.
void CAsset::RemoveHandleLocked(CAssetHandle* handle)
{
	CHandleNodePool& pool = NodePool();
	uint16_t index = m_firstNode;
	while (index != kNoNode)
	{
		SHandleNode& node = pool[index];
		const uint16_t next = node.next;
		if (node.handle == handle)
		{
			if (node.prev != kNoNode)
				pool[node.prev].next = node.next;
			else
				m_firstNode = node.next;
			// A missing neighbour means the node was an end of the list, so m_firstNode or
			// m_lastNode moves instead; removing the sole node sets both to kNoNode.
			if (node.next != kNoNode)
				pool[node.next].prev = node.prev;
			else
				m_lastNode = node.prev;
			pool.Give(index);
		}
		index = next;
	}
	if (handle != nullptr && handle->m_asset == this)
		handle->m_asset = nullptr;
}

int CAsset::CountHandles() const
{
	Sys::CScopedLock<Sys::CCriticalSection> lock(HandleLock());
	CHandleNodePool& pool = NodePool();
	int count = 0;
	for (uint16_t index = m_firstNode; index != kNoNode; index = pool[index].next)
		++count;
	return count;
}

bool CAsset::CanDestroy() const
{
	bool noHandles = false;
	{
		Sys::CScopedLock<Sys::CCriticalSection> lock(HandleLock());
		noHandles = m_firstNode == kNoNode;
	}
	// A dependent counts like a handle here: an asset that others depend on must outlive them,
	// even when marked Dead.
	return noHandles && m_dependents == 0 && m_state == EAssetState::Dead;
}

// The count lives in the asset depended on, so one is taken from the old dependency and added to
// the new one. Null detaches, and setting the same dependency again leaves its count unchanged.
void CAsset::SetDependency(CAsset* dependency)
{
	if (m_dependency != nullptr && m_dependency->m_dependents > 0)
		--m_dependency->m_dependents;
	m_dependency = dependency;
	if (m_dependency != nullptr)
		++m_dependency->m_dependents;
}

int CAsset::LoadFromBuffer(void* data, uint32_t size, SLoadContext* context, const Script::CStruct* extra)
{
	return LoadPlaced(data, PlaceForLink(data, size), size, context, extra);
}

// Returns the caller's pointer where it will do, otherwise a 16-byte-aligned copy owned by
// m_fileData. The data must not lie in the block m_fileData already holds, since that is freed
// before copying.
void* CAsset::PlaceForLink(void* data, uint32_t size)
{
	constexpr uintptr_t kAlignment = 16;
	if (data == nullptr || !NeedsAlignedData() || reinterpret_cast<uintptr_t>(data) % kAlignment == 0)
		return data;
	FreeFileData();
	// Asking for at least one byte keeps null meaning out of memory, even for a size of 0.
	void* copy = Mem::AlignedAlloc(std::max<size_t>(size, 1));
	if (copy == nullptr)
	{
		Refuse("no memory for an aligned copy of its data");
		return nullptr;
	}
	std::memcpy(copy, data, size);
	m_fileData = copy;
	return copy;
}

int CAsset::LoadPlaced(void* source, void* placed, uint32_t size, SLoadContext* context, const Script::CStruct* extra)
{
	m_state = EAssetState::Loading;
	m_source = source;
	// A null source goes on to Link, where each type decides whether it accepts no data. Null only
	// after placing means the aligned copy failed, which PlaceForLink has already logged.
	if (source != nullptr && placed == nullptr)
	{
		m_state = EAssetState::Aborted;
		return -1;
	}
	PrepareLoad(context, extra);
	if (m_loadContext == nullptr)
		return RefuseNoLoadContext();
	m_size = size;
	if (!Link(placed, size))
	{
		ReleaseLoadContext();
		m_state = EAssetState::Aborted;
		return -1;
	}
	return 0;
}

int CAsset::LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra)
{
	PrepareLoad(context, extra);
	if (m_loadContext == nullptr)
		return RefuseNoLoadContext();
	const std::string path = std::string(fileName != nullptr ? fileName : "") + "." + kPlatformWord;
	return LoadFromFile(path.c_str());
}

int CAsset::LoadFromFile(const char* fileName)
{
	m_state = EAssetState::Loading;
	int64_t size = 0;
	void* buffer = File::LoadToMemory(fileName, &size, nullptr);
	// Sizes are kept in 32 bits, so a larger file is refused rather than truncated.
	if (buffer == nullptr || size < 0 || size > int64_t(UINT32_MAX))
	{
		if (buffer != nullptr)
			Mem::AlignedFree(buffer);
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "%s \"%s\" could not be read", GetTypeName(),
		          fileName ? fileName : "");
		ReleaseLoadContext();
		m_state = EAssetState::Aborted;
		return -1;
	}
	// The previous file's bytes are freed only once the new ones are in memory; from here the
	// asset owns the buffer.
	FreeFileData();
	m_fileData = buffer;
	m_size = static_cast<uint32_t>(size);
	if (!Link(buffer, m_size))
	{
		ReleaseLoadContext();
		m_state = EAssetState::Aborted;
		return -1;
	}
	return 0;
}

// This only clears the data pointer. A type whose data is an object of its own must release that
// object before calling here.
int CAsset::Unload()
{
	FreeFileData();
	SetData(nullptr);
	m_state = EAssetState::NotLoaded;
	return 0;
}

// The last step of a type's own Link. The load context is gone afterwards, so options in it must
// be read before this call.
bool CAsset::Link(void*, uint32_t)
{
	if (m_loadContext != nullptr && m_loadContext->file != nullptr)
	{
		File::Close(m_loadContext->file);
		m_loadContext->file = nullptr;
	}
	ReleaseLoadContext();
	m_state = EAssetState::Loaded;
	return true;
}

void CAsset::PrepareLoad(SLoadContext* context, const Script::CStruct*)
{
	// A context still held from an earlier attempt is reused. The caller's file moves into it, to
	// be closed by Link or AbortLoad.
	if (m_loadContext == nullptr && m_manager != nullptr)
		m_loadContext = m_manager->GetLoadContextPool().Take();
	if (m_loadContext != nullptr && context != nullptr)
	{
		for (int i = 0; i < 3; ++i)
			m_loadContext->reserved[i] = context->reserved[i];
		m_loadContext->file = context->file;
	}
}

bool CAsset::AbortLoad()
{
	if (m_loadContext != nullptr && m_loadContext->file != nullptr)
	{
		// The file is cancelled before it is closed. The context stays with the asset, so a later
		// PrepareLoad reuses it.
		File::Cancel(m_loadContext->file);
		File::Close(m_loadContext->file);
		m_loadContext->file = nullptr;
	}
	m_state = EAssetState::Aborted;
	return true;
}

int CAsset::RefuseNoLoadContext()
{
	Refuse("no free load context (all are in use by loads in progress)");
	m_state = EAssetState::Aborted;
	return -1;
}

void CAsset::ReleaseLoadContext()
{
	if (m_loadContext != nullptr && m_manager != nullptr)
		m_manager->GetLoadContextPool().Give(m_loadContext);
	m_loadContext = nullptr;
}

// The result is false on every path, so a Link can log and fail in one return statement. A name
// without known text is logged as its hexadecimal checksum.
bool CAsset::Refuse(const char* reason) const
{
	const char* text = NameOf(m_name);
	if (text != nullptr)
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "%s %s refused: %s", GetTypeName(), text, reason);
	else
		Core::Log(Core::LogChannel::Assets, Core::LogLevel::Error, "%s 0x%08x refused: %s", GetTypeName(), m_name,
		          reason);
	return false;
}

void CAsset::FreeFileData()
{
	if (m_fileData != nullptr)
		Mem::AlignedFree(m_fileData);
	m_fileData = nullptr;
}

} // namespace Ass
