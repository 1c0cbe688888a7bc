// Package loads, slots, load contexts and unloads.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "assets/ass_man.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "files/file_api.h"
#include "packages/pak_man.h"
#include "packages/pak_signature.h"
#include "pak_internal.h"

namespace PakMan
{

namespace
{

uint32_t RoundToSectors(uint64_t size)
{
	const uint64_t sector = File::GetSectorSize();
	const uint64_t rounded = (size + sector - 1) / sector * sector;
	return rounded > UINT32_MAX ? 0 : static_cast<uint32_t>(rounded);
}

void FreeBuffer(uint8_t* buffer)
{
	if (buffer != nullptr)
		Mem::AlignedFree(buffer);
}

void CloseHandle(File::CFileHandle*& handle)
{
	if (handle != nullptr)
		File::Close(handle);
	handle = nullptr;
}

// A file handle that is closed when the scope ends, unless it was closed or handed on before.
class CScopedHandle
{
public:
	CScopedHandle() = default;
	explicit CScopedHandle(File::CFileHandle* handle) : m_handle(handle) {}
	~CScopedHandle() { Close(); }
	CScopedHandle(const CScopedHandle&) = delete;
	CScopedHandle& operator=(const CScopedHandle&) = delete;

	File::CFileHandle* Get() const { return m_handle; }
	// Closes the handle held (if any) and holds `handle`.
	void Reset(File::CFileHandle* handle)
	{
		Close();
		m_handle = handle;
	}
	void Close() { CloseHandle(m_handle); }
	// The scope's end no longer closes the handle.
	File::CFileHandle* Release() { return std::exchange(m_handle, nullptr); }

private:
	File::CFileHandle* m_handle = nullptr;
};

// The size of a file, through a synchronous handle opened for it and left in `handle`; -1 (and no handle) when it
// cannot be opened.
int64_t OpenForSize(const std::string& name, uint32_t location, CScopedHandle& handle)
{
	handle.Reset(File::Open(name.c_str(), File::OpenFlag::kSynchronous, location, 100));
	if (handle.Get() == nullptr)
		return -1;
	const int status = File::GetFileStatus(handle.Get());
	if (status != 0 && status != 1)
	{
		handle.Close();
		return -1;
	}
	return File::GetFileSize(handle.Get());
}

// Reads the table at the start of a plain package file through the synchronous `handle`, a chunk at a time and
// without keeping it, into `extent`; then puts the file position back at the start. False when the file ends (or
// cannot be read) before the end entry.
bool MeasureTable(File::CFileHandle* handle, CPakExtent& extent)
{
	constexpr uint32_t kChunk = 64 * 1024;
	static_assert(kChunk % kEntrySize == 0);
	std::vector<uint8_t> chunk(kChunk);
	while (!extent.IsComplete())
	{
		const int64_t moved = File::Read(handle, chunk.data(), kChunk);
		if (moved <= 0)
			break;
		for (size_t at = 0; at + kEntrySize <= static_cast<size_t>(moved) && !extent.IsComplete(); at += kEntrySize)
			extent.AddEntry(chunk.data() + at);
		if (moved < kChunk)
			break;
	}
	return File::Seek(handle, 0, 0) == 0 && extent.IsComplete();
}

// The data of the entry named `name` in a loaded package's table, with its size in `size` when that is given; null
// where the table has no such entry.
const uint8_t* FindInImage(const SPakImage& image, uint32_t name, uint32_t* size)
{
	for (size_t i = 0;; ++i)
	{
		const SPakEntry entry = ReadEntry(image.table + i * kEntrySize);
		if (entry.type == Ext::kLast)
			return nullptr;
		if (entry.name == name)
		{
			if (size != nullptr)
				*size = entry.size;
			return EntryData(image, i, entry);
		}
	}
}

} // namespace

// Until Release, the end of the scope frees the buffers the context owns (ownedBuffer, body) and gives the record
// back, as a load refused before it started must. Release hands the context to what ends the load: FinishLoad,
// FailLoad or the completion of an asynchronous read.
class CPakLoader::CContextClaim
{
public:
	CContextClaim(CPakLoader& loader, SLoadContext* context) : m_loader(loader), m_context(context) {}
	~CContextClaim()
	{
		if (m_context == nullptr)
			return;
		FreeBuffer(m_context->ownedBuffer);
		FreeBuffer(m_context->body);
		m_loader.FreeContext(m_context);
	}
	CContextClaim(const CContextClaim&) = delete;
	CContextClaim& operator=(const CContextClaim&) = delete;

	SLoadContext* Release() { return std::exchange(m_context, nullptr); }

private:
	CPakLoader& m_loader;
	SLoadContext* m_context;
};

CPakLoader::CPakLoader() = default;

CPakLoader::~CPakLoader()
{
	for (SPakSlot& slot : m_slots)
	{
		if (slot.ownsBuffer)
			FreeBuffer(slot.buffer);
		FreeBuffer(slot.body);
	}
	// Contexts of loads that record a slot share the slot's buffers; the others' buffers are their callers'.
	(void)m_contexts;
}

Ass::CAssMan* CPakLoader::Assets() const { return m_assets; }

// ---- Load contexts and slots

CPakLoader::SLoadContext* CPakLoader::TakeContext()
{
	for (SLoadContext& context : m_contexts)
	{
		if (!context.inUse)
		{
			context = SLoadContext{};
			context.loader = this;
			context.inUse = true;
			return &context;
		}
	}
	return nullptr;
}

void CPakLoader::FreeContext(SLoadContext* context)
{
	if (context != nullptr)
		*context = SLoadContext{};
}

void CPakLoader::MarkContextsFree()
{
	for (SLoadContext& context : m_contexts)
	{
		if (context.inUse && context.file == nullptr)
			context = SLoadContext{};
	}
}

int CPakLoader::CountContextsInUse() const
{
	return static_cast<int>(std::count_if(std::begin(m_contexts), std::end(m_contexts),
	                                      [](const SLoadContext& context) { return context.inUse; }));
}

const SPakSlot* CPakLoader::GetSlot(int index) const
{
	return index >= 0 && index < CountSlots() ? &m_slots[static_cast<size_t>(index)] : nullptr;
}

const SPakSlot* CPakLoader::FindSlot(uint32_t key) const
{
	for (const SPakSlot& slot : m_slots)
	{
		if (slot.key == key)
			return &slot;
	}
	return nullptr;
}

SPakSlot* CPakLoader::FindSlotMutable(uint32_t key) { return const_cast<SPakSlot*>(FindSlot(key)); }

SPakImage CPakLoader::SlotImage(const SPakSlot& slot) const
{
	SPakImage image;
	image.table = slot.buffer;
	image.tableSize = slot.tableBytes;
	image.body = slot.body;
	image.bodySize = slot.bodyBytes;
	image.headerSize = slot.headerSize;
	image.split = slot.buffer != nullptr && slot.body != nullptr;
	return image;
}

bool CPakLoader::UnloadSlot(uint32_t key)
{
	for (size_t i = 0; i < m_slots.size(); ++i)
	{
		SPakSlot& slot = m_slots[i];
		if (slot.key != key)
			continue;
		if (slot.raw && slot.useCount != 0)
		{
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
			          "raw package %s is not freed: %d of its assets are still linked", slot.name.c_str(),
			          slot.useCount);
			return false;
		}
		if (slot.ownsBuffer)
			FreeBuffer(slot.buffer);
		FreeBuffer(slot.body);
		slot = std::move(m_slots.back());
		m_slots.pop_back();
		return true;
	}
	return false;
}

// ---- Loading

bool CPakLoader::LoadPak(const SLoadPakRequest& request)
{
	const std::string name = GetPakFileName(request.path, request.localized);
	const uint32_t key = PakKey(name);
	if (const SPakSlot* existing = FindSlot(key))
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Warning, "%s is loaded already", name.c_str());
		return existing->ready || request.asynchronous;
	}
	if (CountSlots() >= kSlotCapacity)
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s not loaded: all %d package slots are in use",
		          name.c_str(), kSlotCapacity);
		return false;
	}
	if (request.fixedBuffer != nullptr && request.split)
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "%s not loaded: a split package cannot be read into a fixed buffer", name.c_str());
		return false;
	}
	SLoadContext* context = TakeContext();
	if (context == nullptr)
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "%s not loaded: all %d package load contexts are in use", name.c_str(), kLoadContextCapacity);
		return false;
	}
	// Every refusal until the load is handed on gives back the context, the buffers recorded in it and the handles.
	CContextClaim claim(*this, context);

	CScopedHandle handle;
	CScopedHandle bodyHandle;
	uint32_t size = request.size;
	if (request.fixedBuffer != nullptr)
		size = request.fixedSize;
	else if (!request.hasSize)
	{
		const int64_t fileSize = OpenForSize(name, request.location, handle);
		if (fileSize <= 0 || fileSize > int64_t(UINT32_MAX))
		{
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
			          "%s not loaded: the file cannot be opened or is empty", name.c_str());
			return false;
		}
		size = static_cast<uint32_t>(fileSize);
	}
	const std::string bodyName = BodyFileName(name);
	int64_t bodySize = 0;
	if (request.split)
	{
		bodySize = OpenForSize(bodyName, request.location, bodyHandle);
		if (bodySize < 0 || bodySize > int64_t(UINT32_MAX))
		{
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s not loaded: its body %s cannot be opened",
			          name.c_str(), bodyName.c_str());
			return false;
		}
	}

	// A plain file's table is read first, so that the buffers hold what the table accounts for and never what follows
	// it: bytes appended to a package cost nothing. A table without its end entry bounds nothing (the whole-image
	// check refuses it), and a listed file is decompressed whole, its table entry bounding it.
	if (request.fixedBuffer == nullptr && !File::IsCompressed(name.c_str()))
	{
		if (handle.Get() == nullptr)
			OpenForSize(name, request.location, handle);
		CPakExtent extent;
		if (handle.Get() != nullptr && MeasureTable(handle.Get(), extent))
		{
			if (request.split)
			{
				// The table file ends at the header size; the body holds the data after it.
				const uint64_t tableEnd = std::max<uint64_t>(extent.FirstDataOffset(), extent.TableEnd());
				size = static_cast<uint32_t>(std::min<uint64_t>(size, tableEnd));
				const uint64_t bodyEnd =
				    extent.End() > extent.FirstDataOffset() ? extent.End() - extent.FirstDataOffset() : 0;
				bodySize = std::min<int64_t>(bodySize, static_cast<int64_t>(bodyEnd));
			}
			else
				size = static_cast<uint32_t>(std::min<uint64_t>(size, extent.End()));
		}
	}

	// Buffers: a split package's table from heap 1 whatever `heap` says, everything else from the pushed heap.
	// Each is recorded in the context as soon as it exists, so the claim frees it on a refusal.
	uint8_t* buffer = static_cast<uint8_t*>(request.fixedBuffer);
	uint8_t* body = nullptr;
	if (buffer == nullptr)
	{
		const uint32_t capacity = RoundToSectors(size);
		{
			const Mem::ScopedContext heap = PakHeapContext(request.split ? 0 : request.heap);
			buffer = static_cast<uint8_t*>(Mem::AlignedCalloc(1, std::max<uint32_t>(capacity, 1)));
		}
		context->ownedBuffer = buffer;
		if (buffer == nullptr || capacity == 0)
		{
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s not loaded: no memory for %u bytes",
			          name.c_str(), size);
			return false;
		}
	}
	if (request.split)
	{
		{
			const Mem::ScopedContext heap = PakHeapContext(request.heap);
			body = static_cast<uint8_t*>(
			    Mem::AlignedCalloc(1, std::max<uint32_t>(RoundToSectors(static_cast<uint64_t>(bodySize)), 1)));
		}
		context->body = body;
		if (body == nullptr)
		{
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s not loaded: no memory for its body",
			          name.c_str());
			return false;
		}
	}

	context->name = name;
	context->raw = request.raw;
	context->heap = request.heap;
	context->key = key;
	context->buffer = buffer;
	context->bufferSize = size;
	context->location = request.location;
	context->split = request.split;
	context->slot = true;
	context->scriptsAllowed = request.location != kLocationContent;

	// The body is read first, synchronously on both paths, so no walk ever sees a body that has not arrived.
	if (request.split)
	{
		const int64_t moved = File::Read(bodyHandle.Get(), body, RoundToSectors(static_cast<uint64_t>(bodySize)));
		const int status = File::GetFileStatus(bodyHandle.Get());
		bodyHandle.Close();
		if (moved < 0 || (status != 0 && status != 1))
		{
			handle.Close();
			FailLoad(*claim.Release(), "its body file could not be read");
			return false;
		}
		context->bodyBytes = static_cast<size_t>(moved);
	}

	SPakSlot slot;
	slot.buffer = buffer;
	slot.body = body;
	slot.heap = request.heap;
	slot.key = key;
	slot.raw = request.raw;
	slot.ownsBuffer = request.fixedBuffer == nullptr;
	slot.size = size;
	slot.name = name;

	if (request.asynchronous)
	{
		handle.Close();
		context->asynchronous = true;
		context->argument = request.callbackScript;
		context->startEnd = &SPakCallbacks::OnLoadCallbackScript;
		context->user = request.callbackData;
		context->file = File::Open(name.c_str(), 0, request.location, 0);
		if (context->file == nullptr)
		{
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s not loaded: the file cannot be opened",
			          name.c_str());
			return false;
		}
		m_slots.push_back(slot);
		m_asyncLoad = true;
		// From here the read's completion ends the load, failed or not.
		claim.Release();
		if (File::Read(context->file, buffer, RoundToSectors(size), &SPakCallbacks::OnReadDone, context) < 0)
		{
			CompleteRead(*context, -1);
			return false;
		}
		return true;
	}

	// Synchronous.
	if (handle.Get() == nullptr)
		handle.Reset(File::Open(name.c_str(), File::OpenFlag::kSynchronous, request.location, 100));
	int64_t moved = -1;
	int status = 5;
	if (handle.Get() != nullptr)
	{
		moved = File::Read(handle.Get(), buffer, request.fixedBuffer != nullptr ? size : RoundToSectors(size));
		status = File::GetFileStatus(handle.Get());
	}
	handle.Close();
	context->argument = reinterpret_cast<uintptr_t>(name.c_str());
	context->startEnd = &SPakCallbacks::OnSyncLoadDone;
	if (moved < 0 || (status != 0 && status != 1))
	{
		FailLoad(*claim.Release(), "the file could not be read");
		return false;
	}
	SPakImage image;
	image.table = buffer;
	image.tableSize = static_cast<size_t>(std::min<int64_t>(moved, size));
	image.body = body;
	image.bodySize = context->bodyBytes;
	image.split = request.split;
	std::string why;
	if (!CheckPakImage(image, true, &why))
	{
		FailLoad(*claim.Release(), why.c_str());
		return false;
	}
	if (request.location == kLocationContent)
		context->scriptsAllowed = VerifyContentPackage(name, request.location, image);
	slot.tableBytes = image.tableSize;
	slot.bodyBytes = image.bodySize;
	slot.headerSize = image.headerSize;
	slot.scriptsAllowed = context->scriptsAllowed;
	// Linked assets point into the buffers from here on: they belong to the slot, never to the claim.
	claim.Release();
	FinishLoad(*context, image);
	FreeContext(context);
	// A split package keeps its table (a few bytes per entry) with its body: unloading walks it again.
	slot.ready = true;
	m_slots.push_back(slot);
	return true;
}

void CPakLoader::FailLoad(SLoadContext& context, const char* why)
{
	Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s refused: %s", context.name.c_str(), why);
	if (context.startEnd != nullptr)
		context.startEnd(*this, 1, nullptr, nullptr, nullptr, nullptr, nullptr, context.argument, context.user, true);
	if (context.slot)
	{
		// The slot's buffers are the context's: remove the record without freeing them twice.
		for (size_t i = 0; i < m_slots.size(); ++i)
		{
			if (m_slots[i].key == context.key && !m_slots[i].ready)
			{
				m_slots[i] = std::move(m_slots.back());
				m_slots.pop_back();
				break;
			}
		}
		FreeBuffer(context.ownedBuffer);
		FreeBuffer(context.body);
		// A failed asynchronous load ends here: nothing will clear the flag later.
		if (context.asynchronous)
			m_asyncLoad = false;
	}
	FreeContext(&context);
}

void CPakLoader::FinishLoad(SLoadContext& context, SPakImage& image)
{
	if (context.startEnd != nullptr)
		context.startEnd(*this, 1, nullptr, nullptr, nullptr, nullptr, nullptr, context.argument, context.user, false);
	context.scenes = SSceneResults{};
	m_mainSceneName = 0;
	if (!context.raw)
	{
		m_linkingPackage = context.name;
		LinkEntries(0, image, &context.scenes, context.perEntry, context.user, context.heap, context.scriptsAllowed);
		m_linkingPackage.clear();
	}
	if (context.startEnd != nullptr)
		context.startEnd(*this, 0, context.scenes.main, context.scenes.flag04, context.scenes.flag40,
		                 context.scenes.flag02, context.scenes.flag20, context.argument, context.user, false);
}

void CPakLoader::CompleteRead(SLoadContext& context, int64_t result)
{
	const int status = context.file != nullptr ? File::GetFileStatus(context.file) : 5;
	const bool readFailed = result < 0 || (status != 0 && status != 1);
	if (context.cancelled)
		return;
	File::CFileHandle* handle = context.file;
	context.file = nullptr;
	if (handle != nullptr)
		File::Close(handle);
	if (readFailed)
	{
		FailLoad(context, "the file could not be read");
		return;
	}

	SPakImage image;
	image.table = context.buffer;
	image.tableSize = static_cast<size_t>(std::min<int64_t>(result, context.bufferSize));
	image.body = context.body;
	image.bodySize = context.bodyBytes;
	image.split = context.split;
	std::string why;
	if (!CheckPakImage(image, true, &why))
	{
		FailLoad(context, why.c_str());
		return;
	}
	SPakSlot* slot = context.slot ? FindSlotMutable(context.key) : nullptr;
	if (slot != nullptr && context.location == kLocationContent)
		context.scriptsAllowed = VerifyContentPackage(slot->name, context.location, image);
	FinishLoad(context, image);
	slot = context.slot ? FindSlotMutable(context.key) : nullptr;
	if (slot != nullptr)
	{
		slot->tableBytes = image.tableSize;
		slot->bodyBytes = image.bodySize;
		slot->headerSize = image.headerSize;
		slot->scriptsAllowed = context.scriptsAllowed;
		slot->ready = true;
	}
	if (context.slot && context.asynchronous)
		m_asyncLoad = false;
	FreeContext(&context);
}

File::CFileHandle* CPakLoader::LoadPakAsync(const char* fileName, uint8_t* buffer, uint32_t size, uintptr_t argument,
                                            StartEndCallback startEnd, EntryCallback perEntry, bool asynchronous,
                                            uintptr_t user, uint32_t heap, int32_t handleTag, bool extraOpenFlag,
                                            uint32_t location)
{
	if (fileName == nullptr || buffer == nullptr || size == 0)
		return nullptr;
	uint32_t flags = extraOpenFlag ? File::OpenFlag::kStream : 0;
	if (!asynchronous)
		flags |= File::OpenFlag::kSynchronous;
	CScopedHandle handle(File::Open(fileName, flags, location, 0));
	if (handle.Get() == nullptr)
		return nullptr;
	if (handleTag > 0)
		File::SetHandleTag(handle.Get(), static_cast<uint32_t>(handleTag));
	SLoadContext* context = TakeContext();
	if (context == nullptr)
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "%s not loaded: all %d package load contexts are in use", fileName, kLoadContextCapacity);
		return nullptr;
	}
	CContextClaim claim(*this, context);
	context->name = fileName;
	context->argument = argument;
	context->startEnd = startEnd;
	context->perEntry = perEntry;
	context->user = user;
	context->heap = heap;
	context->buffer = buffer;
	context->bufferSize = size;
	context->location = location;
	context->file = handle.Get();
	context->scriptsAllowed = location != kLocationContent;
	if (asynchronous)
	{
		if (File::Read(handle.Get(), buffer, size, &SPakCallbacks::OnReadDone, context) < 0)
		{
			context->file = nullptr;
			return nullptr;
		}
		// The read's completion ends the load and closes the handle.
		claim.Release();
		return handle.Release();
	}
	const int64_t moved = File::Read(handle.Get(), buffer, size);
	// CompleteRead ends the load and closes the handle.
	claim.Release();
	CompleteRead(*context, moved);
	return handle.Release();
}

void CPakLoader::CancelPakLoad(File::CFileHandle* handle, uintptr_t argument, CancelCallback callback)
{
	for (SLoadContext& context : m_contexts)
	{
		if (!context.inUse || context.file != handle || handle == nullptr)
			continue;
		context.cancelled = true;
		context.cancel = callback;
		context.cancelArgument = argument;
		File::Cancel(handle, &SPakCallbacks::OnCancelled, &context);
		return;
	}
}

// ---- Unloading

bool CPakLoader::UnloadPak(uint32_t key)
{
	SPakSlot* slot = FindSlotMutable(key);
	if (slot == nullptr)
		return false;
	if (!slot->ready)
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error, "%s is still loading; it is not unloaded",
		          slot->name.c_str());
		return false;
	}
	if (slot->raw)
		return UnloadSlot(key);
	QueueUnload(key, SlotImage(*slot));
	return true;
}

void CPakLoader::QueueUnload(uint32_t key, SPakImage image)
{
	if (IsUnloadPending(key, 0))
		return;
	Ass::CAssMan* assets = Assets();
	if (image.table != nullptr)
	{
		UnlinkScriptEntries(image, 0, nullptr, 0, key);
		UnlinkAssetEntries(image, 0, nullptr, 0, key);
	}
	if (assets != nullptr)
		assets->ProcessDeadAssets();
	if (assets == nullptr || assets->NoDyingAssetsFor(key))
	{
		UnloadSlot(key);
		return;
	}
	m_pending.push_back({key, 0, image, nullptr, nullptr});
}

void CPakLoader::QueueBufferUnload(uint32_t key, uint32_t secondKey, uint8_t* buffer, size_t size)
{
	if (IsUnloadPending(key, secondKey))
		return;
	SPakImage image;
	image.table = buffer;
	image.tableSize = size;
	if (buffer != nullptr && size != 0)
	{
		UnlinkScriptEntries(image, 0, nullptr, 0, key);
		UnlinkAssetEntries(image, 0, nullptr, 0, key);
	}
	Ass::CAssMan* assets = Assets();
	if (assets != nullptr)
		assets->ProcessDeadAssets();
	if (assets == nullptr || assets->NoDyingAssetsFor(key))
		return;
	m_pending.push_back({key, secondKey, image, nullptr, nullptr});
}

bool CPakLoader::IsUnloadPending(uint32_t key, uint32_t secondKey) const
{
	if (key == 0)
		return !m_pending.empty();
	return std::any_of(m_pending.begin(), m_pending.end(),
	                   [&](const SPending& pending) { return pending.key == key && pending.secondKey == secondKey; });
}

void CPakLoader::ProcessPendingUnloads()
{
	Ass::CAssMan* assets = Assets();
	for (size_t i = 0; i < m_pending.size();)
	{
		if (assets != nullptr && !assets->NoDyingAssetsFor(m_pending[i].key))
		{
			++i;
			continue;
		}
		const uint32_t key = m_pending[i].key;
		m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
		UnloadSlot(key);
	}
}

bool CPakLoader::WaitForAllUnloads()
{
	Ass::CAssMan* assets = Assets();
	for (;;)
	{
		const size_t pendingBefore = m_pending.size();
		const int dyingBefore = assets != nullptr ? assets->CountDyingAssets() : 0;
		if (assets != nullptr)
			assets->ProcessDeadAssets();
		ProcessPendingUnloads();
		const int dying = assets != nullptr ? assets->CountDyingAssets() : 0;
		if (m_pending.empty() && dying == 0)
			return true;
		if (m_pending.size() == pendingBefore && dying == dyingBefore)
		{
			Core::Log(Core::LogChannel::Packages, Core::LogLevel::Warning,
			          "%zu package unloads wait for assets that are still in use", m_pending.size());
			return false;
		}
	}
}

// ---- Raw packages

void CPakLoader::LinkRawAsset(uint32_t key, uint32_t assetName)
{
	for (SPakSlot& slot : m_slots)
	{
		if (slot.key != key || !slot.raw || !slot.ready)
			continue;
		++slot.useCount;
		SPakImage image = SlotImage(slot);
		SSceneResults scenes;
		m_linkingPackage = slot.name;
		LinkEntries(assetName, image, &scenes, nullptr, 0, slot.heap, slot.scriptsAllowed);
		m_linkingPackage.clear();
		return;
	}
}

bool CPakLoader::UnlinkRawAsset(uint32_t key, uint32_t assetName)
{
	SPakSlot* slot = FindSlotMutable(key);
	if (slot == nullptr || !slot->ready)
		return false;
	SPakImage image = SlotImage(*slot);
	if (image.table == nullptr)
	{
		Core::Log(Core::LogChannel::Packages, Core::LogLevel::Error,
		          "%s keeps no table; its assets cannot be unlinked one by one", slot->name.c_str());
		return false;
	}
	UnlinkScriptEntries(image, assetName, nullptr, 0, 0);
	UnlinkAssetEntries(image, assetName, nullptr, 0, 0);
	if (slot->useCount > 0)
		--slot->useCount;
	return true;
}

const uint8_t* CPakLoader::FindRawFile(uint32_t key, uint32_t name, uint32_t* size)
{
	for (const SPakSlot& slot : m_slots)
	{
		if ((key != 0 && slot.key != key) || !slot.raw || !slot.ready || slot.buffer == nullptr)
			continue;
		if (const uint8_t* found = FindInImage(SlotImage(slot), name, size))
			return found;
		if (key != 0)
			return nullptr;
	}
	return nullptr;
}

const uint8_t* CPakLoader::FindLoadedFile(uint32_t name, uint32_t* size)
{
	for (const SPakSlot& slot : m_slots)
	{
		if (!slot.ready || slot.buffer == nullptr)
			continue;
		if (const uint8_t* found = FindInImage(SlotImage(slot), name, size))
			return found;
	}
	return nullptr;
}

// ---- Free functions

std::string CPakLoader::GetPakFileName(std::string_view path, bool localized) const
{
	const char* suffix = m_languageSource != nullptr ? m_languageSource() : nullptr;
	return BuildPakFileName(path, localized, suffix != nullptr ? suffix : "", Ass::kPlatformWord);
}

uint32_t CPakLoader::GetPakKey(std::string_view path, bool localized) const
{
	return PakKey(GetPakFileName(path, localized));
}

bool CPakLoader::LookUpRawFile(uint32_t checksum, const void** data, uint32_t* size)
{
	const uint8_t* found = FindRawFile(0, checksum, size);
	*data = found;
	return found != nullptr;
}

} // namespace PakMan
