// Linking packed script files into the symbol table, and unlinking them.
//
// An image (qb_file.h) is checked whole before anything is made: on any fault nothing is linked and the loader
// reports "bad script file <name>" with the reason. A good image becomes native records (symbol entries, texts,
// pairs, vectors, script payloads with their header words in machine order, structures, components and arrays) in
// one block owned by the image; the bytes handed in are only read and may be freed once linking returns. Each
// record is then linked as the live symbol of its name (CSymbolTable::LinkSymbolRecord).
//
// Script data of a linked image is used in place and must not be changed: a global that must change is first
// copied with MakeGlobalModifiable. Components that run-time code adds to an image's structures are released when
// the image is unloaded. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gel/scripting/loading/qb_file.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

class CArray;
class CStruct;
class CSymbolTable;

// Where a loader reads script files from (the program's reads through the file layer).
class IQbFileSource
{
public:
	virtual ~IQbFileSource() = default;
	// The file at `path` (a data path such as "scripts\engine\engine_params.qb.xen"), read in the context of the
	// heap named `heapName` (0: the current one): at least its header and the image up to the end offset the header
	// declares; a source need not read what follows (QbImageExtent). False when it cannot be read.
	virtual bool ReadFile(const char* path, uint32_t heapName, std::vector<uint8_t>* out) = 0;
	// The name of the script file linked under the checksum `fileName`, when the source knows it (a refusal names
	// the file by it); null otherwise. The text stays valid while the source lives.
	virtual const char* FileNameOf(uint32_t /*fileName*/) { return nullptr; }
};

// The records of one linked image and the block that holds them.
class CQbImage
{
public:
	~CQbImage();
	CQbImage(const CQbImage&) = delete;
	CQbImage& operator=(const CQbImage&) = delete;

	// The checksum the image was linked under.
	uint32_t GetFileName() const { return m_fileName; }
	// The buffer the image was linked from (null for images that LoadQB read itself).
	const void* GetKey() const { return m_key; }
	std::span<CSymbolTableEntry* const> GetRecords() const { return m_records; }
	// Whether the address lies in the image's block.
	bool Holds(const void* address) const;

private:
	friend class CQbLoader;
	friend class CQbBuilder;
	CQbImage(uint32_t fileName, const void* key) : m_fileName(fileName), m_key(key) {}
	// Frees the components that run-time code added to the image's structures, and array storage.
	void ReleaseRunTimeData();

	uint32_t m_fileName;
	const void* m_key;
	uint8_t* m_block = nullptr;
	size_t m_blockSize = 0;
	std::vector<CSymbolTableEntry*> m_records;
	std::vector<CStruct*> m_structures;
	std::vector<CArray*> m_arrays;
};

// A script file refused whole (its image damaged, or no memory for it): the checksum and the name it was refused
// under, and the scripts its records named. A damaged image cannot be read as a whole, so its script records are
// found by their headers' own layout (type 7 and a value word that is the offset right after the header, on a
// 4-byte boundary): every script whose header is whole is named, wherever the damage lies.
struct SRefusedQbFile
{
	uint32_t fileName = 0;
	std::string displayName;
	std::vector<uint32_t> scripts;
};

class CQbLoader
{
public:
	// The table, and the file source when given, must outlive the loader. Without a source Load reads nothing.
	explicit CQbLoader(CSymbolTable& table, IQbFileSource* fileSource = nullptr);
	// Unloads every image. No scope may be open over the loader any more.
	~CQbLoader();
	CQbLoader(const CQbLoader&) = delete;
	CQbLoader& operator=(const CQbLoader&) = delete;

	// While one is alive, its loader is the one that the process-wide functions below use; the newest scope alive
	// wins, and when it ends the loader current before it is current again. Scopes end in the reverse order of
	// their opening. Main thread only; the loader outlives the scope.
	class CScope
	{
	public:
		explicit CScope(CQbLoader& loader);
		~CScope();
		CScope(const CScope&) = delete;
		CScope& operator=(const CScope&) = delete;

	private:
		CQbLoader* m_previousCurrent;
	};

	void SetFileSource(IQbFileSource* source) { m_fileSource = source; }
	bool HasFileSource() const { return m_fileSource != nullptr; }

	// Checks `bytes` and links its records under the file checksum `fileName`; `displayName` names the file in the
	// refusal (null: its recorded checksum name, else the name the file source knows, else the checksum). `flag` is not
	// used. Null on refusal, with `error` filled when given. A buffer that is linked already is refused.
	CQbImage* LoadFromBuffer(uint32_t fileName, std::span<const uint8_t> bytes, int flag = 0,
	                         const char* displayName = nullptr, SQbError* error = nullptr);
	// Reads "<name>.xen" through the file source (in the context of the heap `heapName`) and links it under the
	// checksum of `name`; the bytes read are freed at once.
	bool Load(const char* name, uint32_t heapName, SQbError* error = nullptr);

	// Removes exactly the image's own records that are still in the table, releases what run-time code added to its
	// structures, frees the image and stops the scripts whose code went away. False when `key` names no linked
	// buffer (nothing happens).
	bool Unload(const void* key);
	void Unload(CQbImage* image);
	// Destroys every symbol whose source is `fileName` (registered functions excepted) and unloads the images linked
	// under that checksum.
	void UnloadFile(uint32_t fileName);
	void UnloadFile(const char* name);

	// The refused script file whose records named the script `name`, or null. A file linked later under the same
	// checksum is no longer refused; a buffer refused for being linked already refuses no script.
	const SRefusedQbFile* FindRefusedFileOf(uint32_t name) const;
	std::span<const SRefusedQbFile> GetRefusedFiles() const { return m_refused; }

	bool IsLinked(const void* key) const { return FindImage(key) != nullptr; }
	CQbImage* FindImage(const void* key) const;
	std::span<const std::unique_ptr<CQbImage>> GetImages() const { return m_images; }

private:
	CQbImage* Link(uint32_t fileName, std::span<const uint8_t> bytes, const void* key, uint32_t heapName,
	               const char* displayName, SQbError* error);
	void Release(std::unique_ptr<CQbImage> image);
	void NoteRefused(uint32_t fileName, const char* displayName, std::span<const uint8_t> bytes);

	CSymbolTable& m_table;
	IQbFileSource* m_fileSource = nullptr;
	std::vector<std::unique_ptr<CQbImage>> m_images;
	std::vector<SRefusedQbFile> m_refused;
};

// ---- The process-wide loader (made with the process-wide symbol table, or a test's in a scope)

CQbLoader* GetCurrentQbLoader();

// `ignored` has no effect. False when the file is missing, bad or no loader is installed.
bool LoadQB(const char* name, int ignored, uint32_t heapName);
bool LoadQBFromBuffer(uint32_t fileName, std::span<const uint8_t> image, int flag = 0);
// Unlinking an image that is not linked does nothing.
void UnloadQB(const void* image);
void UnloadQBFile(uint32_t fileName);
void UnloadQBFile(const char* name);

// Calls `callback` with each native record of the image in file order.
using QbRecordCallback = void (*)(CSymbolTableEntry* record, void* user, void* user2);
void WalkQBRecords(const CQbImage& image, QbRecordCallback callback, void* user, void* user2);

} // namespace Script
