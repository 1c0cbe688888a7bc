/*
 * Turns the bytes of script files into linked symbol records, and takes them out again on unload.
 * Load reads a file through the file source and LoadFromBuffer takes bytes from the caller; both
 * end in Link, which builds an image, links its records into the symbol table and keeps the image.
 * Unloading goes the other way: records leave the table before their image is destroyed, and
 * symbol references are invalidated after either change. The free functions at the end act on the
 * loader that the innermost open CScope made current.
 */
#include "gel/scripting/loading/qb_loader.h"

#include <algorithm>
#include <string>

#include "core/assert.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_alloc.h"
#include "core/mem_manager.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_ref.h"
#include "loading/qb_reader.h"

namespace Script
{

namespace
{

// Changed only by CScope and null while no scope is open. The free load functions then log and
// return false, and the unload functions do nothing.
CQbLoader* sCurrentLoader = nullptr;

// False, after saying once that no script file can be loaded without a symbol table.
bool SayNoLoader()
{
	Core::LogUnavailable(Core::LogChannel::Script, Core::Unavailable::NotStarted, "script file loading",
	                     "no symbol table to load into");
	return false;
}

// A block in the context of the named heap when there is one.
uint8_t* AllocateBlock(size_t size, uint32_t heapName)
{
	Mem::Manager* manager = Mem::Manager::Instance();
	Mem::Heap* heap = heapName != 0 && manager != nullptr ? manager->GetHeapByName(heapName, false) : nullptr;
	const Mem::ScopedContext context(heap);
	return static_cast<uint8_t*>(Mem::AlignedAlloc(size));
}

} // namespace

// ---- The image

CQbImage::~CQbImage()
{
	// Only the block is freed here. ReleaseRunTimeData has to run earlier, while the components
	// inside the block can still be walked.
	if (m_block != nullptr)
		Mem::AlignedFree(m_block);
}

// The range is half open: a 64-byte block at 0x1000 holds 0x103F but not 0x1040.
bool CQbImage::Holds(const void* address) const
{
	const auto* byte = static_cast<const uint8_t*>(address);
	return m_block != nullptr && byte >= m_block && byte < m_block + m_blockSize;
}

// Components inside the block go with it, but those added to its structures from outside were
// allocated one by one and have to be deleted one by one. Holds tells the two apart.
void CQbImage::ReleaseRunTimeData()
{
	// Collected first and deleted after the walk, because the loop still reads `next` from each
	// component.
	std::vector<CComponent*> added;
	for (CStruct* structure : m_structures)
	{
		for (CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
		{
			if (!Holds(component))
				added.push_back(component);
		}
	}
	for (CComponent* component : added)
	{
		component->ClearValue();
		delete component;
	}
	for (CArray* array : m_arrays)
		array->FreeStorage();
	// Emptying both lists makes a second call harmless, as it finds nothing left to free.
	m_structures.clear();
	m_arrays.clear();
}

// ---- The loader

CQbLoader::CQbLoader(CSymbolTable& table, IQbFileSource* fileSource) : m_table(table), m_fileSource(fileSource) {}

CQbLoader::~CQbLoader()
{
	// Its scope would leave the current loader pointing at freed memory: stop in every build.
	if (sCurrentLoader == this)
		Dbg::AssertFailed(__FILE__, __LINE__, "sCurrentLoader != this", "a loader ended inside its scope");
	// Unload erases the image from the list, which is what ends this loop. The newest image goes
	// first.
	while (!m_images.empty())
		Unload(m_images.back().get());
}

// Remembers the loader that was current before, so scopes can nest. They must end in the reverse
// order of their opening, or an outdated loader would be restored.
CQbLoader::CScope::CScope(CQbLoader& loader) : m_previousCurrent(sCurrentLoader) { sCurrentLoader = &loader; }

CQbLoader::CScope::~CScope() { sCurrentLoader = m_previousCurrent; }

CQbImage* CQbLoader::LoadFromBuffer(uint32_t fileName, std::span<const uint8_t> bytes, int, const char* displayName,
                                    SQbError* error)
{
	// The buffer's address becomes the image's key: the caller passes it to Unload later, and
	// linking the same address again while the image is held gives AlreadyLinked.
	return Link(fileName, bytes, bytes.data(), 0, displayName, error);
}

bool CQbLoader::Load(const char* name, uint32_t heapName, SQbError* error)
{
	SQbError local;
	SQbError& result = error != nullptr ? *error : local;
	result = {};
	if (name == nullptr)
		name = "";
	IQbFileSource* source = m_fileSource;
	if (source == nullptr)
	{
		result.code = EQbError::NotAvailable;
		Core::LogUnavailable(Core::LogChannel::Script, Core::Unavailable::NotStarted, "script file source",
		                     "no script file can be read");
		return false;
	}
	const std::string path = std::string(name) + "." + kQbPlatformExtension;
	std::vector<uint8_t> bytes;
	if (!source->ReadFile(path.c_str(), heapName, &bytes))
	{
		result.code = EQbError::NotFound;
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "cannot load script file %s: %s", path.c_str(),
		          DescribeQbError(result.code));
		return false;
	}
	// Images read from files get a null key, because `bytes` ends with this call. They can
	// therefore be unloaded by file name but not by key.
	return Link(Crc::GenerateChecksumValue(name), bytes, nullptr, heapName, name, &result) != nullptr;
}

// Reads the records twice: the first pass has no image and only checks them and measures the
// block, the second builds into the allocated block. The symbol table is not touched until both
// have succeeded, so a refused file leaves no symbols behind.
CQbImage* CQbLoader::Link(uint32_t fileName, std::span<const uint8_t> bytes, const void* key, uint32_t heapName,
                          const char* displayName, SQbError* error)
{
	SQbError result;
	std::unique_ptr<CQbImage> image;
	if (key != nullptr && FindImage(key) != nullptr)
		result = {EQbError::AlreadyLinked, 0, 0};
	else if (bytes.size() < kQbHeaderSize)
		result = {EQbError::TooShort, 0, 0};
	else
	{
		const uint64_t endOffset = QbImageExtent(bytes);
		if (endOffset < kQbHeaderSize || endOffset > bytes.size())
			result = {EQbError::BadEndOffset, kQbEndOffsetField, static_cast<uint32_t>(endOffset),
			          static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX))};
		else
		{
			// Bytes past the extent are ignored, so the buffer may be longer than its image.
			const std::span<const uint8_t> records = bytes.first(endOffset);
			CQbBuilder check(records, std::endian::big, nullptr);
			result = check.ReadRecords();
			if (!result)
			{
				image.reset(new CQbImage(fileName, key));
				// A size of 0 is valid and allocates nothing, which is why the memory test below
				// looks at the size as well as the pointer.
				image->m_blockSize = check.BlockBytes();
				if (image->m_blockSize != 0)
					image->m_block = AllocateBlock(image->m_blockSize, heapName);
				if (image->m_blockSize != 0 && image->m_block == nullptr)
					result = {EQbError::OutOfMemory, 0, 0};
				else
				{
					CQbBuilder build(records, std::endian::big, image.get());
					result = build.ReadRecords();
				}
			}
		}
	}
	if (error != nullptr)
		*error = result;
	if (result)
	{
		// A failed second pass can leave data outside the block, and it must be released before
		// the image and its block go.
		if (image != nullptr)
			image->ReleaseRunTimeData();
		const char* name = displayName != nullptr ? displayName : FindChecksumNameOrNull(fileName);
		if (name == nullptr && m_fileSource != nullptr)
			name = m_fileSource->FileNameOf(fileName);
		if (name == nullptr)
			name = FindChecksumName(fileName);
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "%s", FormatQbError(name, result).c_str());
		// AlreadyLinked is no refusal of the contents, as the earlier image is still in place.
		if (result.code != EQbError::AlreadyLinked)
			NoteRefused(fileName, name, bytes);
		return nullptr;
	}

	std::erase_if(m_refused, [fileName](const SRefusedQbFile& file) { return file.fileName == fileName; });

	for (CSymbolTableEntry* record : image->m_records)
		m_table.LinkSymbolRecord(record);
	InvalidateSymbolRefs();
	m_images.push_back(std::move(image));
	return m_images.back().get();
}

void CQbLoader::NoteRefused(uint32_t fileName, const char* displayName, std::span<const uint8_t> bytes)
{
	SRefusedQbFile refused{fileName, displayName, {}};
	// Reads big-endian words whatever the host's byte order is: 00 00 01 2C gives 300.
	const auto word = [&](size_t at)
	{
		return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
		       uint32_t{bytes[at + 3]};
	};
	// A script record: its 20-byte header, then at least its payload's three header words.
	constexpr size_t kScriptRecord = kQbRecordSize + 12;
	// The size test guards the subtraction, which would wrap for a buffer shorter than one record.
	// The refused bytes may be damaged, so this tries each 4-byte step instead of following
	// offsets.
	for (size_t at = kQbHeaderSize; bytes.size() >= kScriptRecord && at <= bytes.size() - kScriptRecord; at += 4)
	{
		// A match needs the script type byte and a payload offset that points just past the
		// 20-byte header: a record at 28 must hold 48 in its word at 40.
		if (bytes[at + 2] != static_cast<uint8_t>(ESymbolType::Script) || word(at + 12) != at + kQbRecordSize)
			continue;
		const uint32_t name = word(at + 4);
		if (std::find(refused.scripts.begin(), refused.scripts.end(), name) == refused.scripts.end())
			refused.scripts.push_back(name);
	}
	// Keeps one entry per file, that of the latest attempt.
	std::erase_if(m_refused, [fileName](const SRefusedQbFile& file) { return file.fileName == fileName; });
	m_refused.push_back(std::move(refused));
}

// The result points into the list of refused files, so it is good only until the next load changes
// that list.
const SRefusedQbFile* CQbLoader::FindRefusedFileOf(uint32_t name) const
{
	for (const SRefusedQbFile& file : m_refused)
	{
		if (std::find(file.scripts.begin(), file.scripts.end(), name) != file.scripts.end())
			return &file;
	}
	return nullptr;
}

CQbImage* CQbLoader::FindImage(const void* key) const
{
	// Without this test, null would match the first image that was loaded from a file.
	if (key == nullptr)
		return nullptr;
	for (const auto& image : m_images)
	{
		if (image->m_key == key)
			return image.get();
	}
	return nullptr;
}

void CQbLoader::Release(std::unique_ptr<CQbImage> image)
{
	// By identity: a later file's symbol of the same name, or an older one kept behind, is not this image's.
	for (CSymbolTableEntry* record : image->m_records)
		m_table.Remove(record);
	image->ReleaseRunTimeData();
}

bool CQbLoader::Unload(const void* key)
{
	CQbImage* image = FindImage(key);
	if (image == nullptr)
		return false;
	Unload(image);
	return true;
}

void CQbLoader::Unload(CQbImage* image)
{
	auto found =
	    std::find_if(m_images.begin(), m_images.end(), [image](const auto& held) { return held.get() == image; });
	if (found == m_images.end())
		return;
	// Ownership moves out before the erase, so the image stays alive while Release takes its
	// records out of the table.
	std::unique_ptr<CQbImage> owned = std::move(*found);
	m_images.erase(found);
	Release(std::move(owned));
	InvalidateSymbolRefs();
	m_table.NotifyCodeRemoved();
}

void CQbLoader::UnloadFile(uint32_t fileName)
{
	for (CSymbolTableEntry* entry : m_table.CollectBySource(fileName))
		m_table.Destroy(entry);
	// Counts down because an erase shifts only the images after it, which have been visited
	// already. All images of the file are removed, not just one.
	for (size_t i = m_images.size(); i-- > 0;)
	{
		if (m_images[i]->m_fileName != fileName)
			continue;
		std::unique_ptr<CQbImage> owned = std::move(m_images[i]);
		m_images.erase(m_images.begin() + static_cast<ptrdiff_t>(i));
		Release(std::move(owned));
	}
	InvalidateSymbolRefs();
	m_table.NotifyCodeRemoved();
}

void CQbLoader::UnloadFile(const char* name) { UnloadFile(Crc::GenerateChecksumValue(name != nullptr ? name : "")); }

// ---- The process-wide loader

CQbLoader* GetCurrentQbLoader() { return sCurrentLoader; }

bool LoadQB(const char* name, int, uint32_t heapName)
{
	if (sCurrentLoader == nullptr)
		return SayNoLoader();
	return sCurrentLoader->Load(name, heapName);
}

bool LoadQBFromBuffer(uint32_t fileName, std::span<const uint8_t> image, int flag)
{
	if (sCurrentLoader == nullptr)
		return SayNoLoader();
	return sCurrentLoader->LoadFromBuffer(fileName, image, flag) != nullptr;
}

void UnloadQB(const void* image)
{
	if (sCurrentLoader != nullptr)
		sCurrentLoader->Unload(image);
}

void UnloadQBFile(uint32_t fileName)
{
	if (sCurrentLoader != nullptr)
		sCurrentLoader->UnloadFile(fileName);
}

void UnloadQBFile(const char* name)
{
	if (sCurrentLoader != nullptr)
		sCurrentLoader->UnloadFile(name);
}

void WalkQBRecords(const CQbImage& image, QbRecordCallback callback, void* user, void* user2)
{
	if (callback == nullptr)
		return;
	// The callback must not unload this image, since the loop is still walking its record list.
	for (CSymbolTableEntry* record : image.GetRecords())
		callback(record, user, user2);
}

} // namespace Script
