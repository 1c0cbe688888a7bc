// Assets and asset handles.
//
// An asset is a piece of loaded game data that other parts share (a script file, a node array, a texture
// dictionary ...): an object of a class derived from CAsset, named by a name checksum, created and kept by the
// asset manager (ass_man.h). Users hold CAssetHandle records; every non-empty handle is registered with its asset,
// and the asset clears each registered handle when it is destroyed, so a handle is either empty or points at a live
// asset.
//
// Handle registration uses one pool of nodes shared by all assets (16-bit indexes, kHandleNodeCapacity nodes) and
// one lock, the asset-handle lock, which guards every handle list, the pool and the clearing at destruction.
// Everything else about assets runs on the main thread.
#pragma once

#include <cstdint>

namespace File
{
struct CFileHandle;
}

namespace Script
{
class CStruct;
}

namespace Ass
{

class CAsset;
class CAssMan;

// Asset type numbers (GetType); types 0, 1 ("BIN") and 20 ("EMPTY") have no class.
namespace AssetType
{
inline constexpr int kNone = 0;
inline constexpr int kBinary = 1;
inline constexpr int kImage = 2;
inline constexpr int kScene = 3;
inline constexpr int kTexDict = 4;
inline constexpr int kCollision = 5;
inline constexpr int kAnimation = 6;
inline constexpr int kSkeleton = 7;
inline constexpr int kSkin = 8;
inline constexpr int kRagdoll = 9;
inline constexpr int kNodeArray = 10;
inline constexpr int kLevelNodeArray = 11;
inline constexpr int kScript = 12;
inline constexpr int kRailNode = 13;
inline constexpr int kGap = 14;
inline constexpr int kNavMesh = 15;
inline constexpr int kFont = 16;
inline constexpr int kCompressedFont = 17;
inline constexpr int kSound = 18;
inline constexpr int kCrcTable = 19;
inline constexpr int kEmpty = 20;
} // namespace AssetType

enum class EAssetState : uint8_t
{
	NotLoaded = 0, // constructed, or unloaded
	Loading = 1,
	Loaded = 4,
	Dead = 5,    // unloaded by the manager, waiting for destruction
	Aborted = 6, // unloaded before it finished loading, or its load failed
};

// The per-type options of one load (the package loader and callers fill the group of the type they load). The
// first four fields are the reserved words every load context starts with; `file` is the handle of a load in
// progress.
struct SImageLoadOptions
{
	bool imagesFolder = true;
};

struct SSceneLoadOptions
{
	uint32_t texDict = 0;
	bool optionA = true;
	bool isSky = false;
	bool isDictionary = false;
	bool isNet = false;
};

struct STexDictLoadOptions
{
	bool optionD = true;
	bool optionE = false;
	bool optionF = false;
};

struct SCollisionLoadOptions
{
	uint32_t ownerName = 0;
	bool isNet = false;
};

struct SNodeArrayLoadOptions
{
	uint32_t ownerContext = 0;
	uint32_t baseName = 0;
};

struct SFontLoadOptions
{
	uint32_t reserved = 0;
	bool optionG = false;
	bool optionH = false;
};

struct SLoadContext
{
	uint32_t reserved[3] = {};
	File::CFileHandle* file = nullptr;
	SImageLoadOptions image;
	SSceneLoadOptions scene;
	STexDictLoadOptions texDict;
	SCollisionLoadOptions collision;
	SNodeArrayLoadOptions nodeArray;
	SFontLoadOptions font;
};

// The pool of load-context records a load takes from while it runs: kCapacity records and an in-use mask.
class CLoadContextPool
{
public:
	static constexpr int kCapacity = 4;

	// The lowest free record with its header words cleared and its options at their defaults; null when all are
	// in use.
	SLoadContext* Take();
	// Refused (false) for a record that is not this pool's or not in use.
	bool Give(SLoadContext* record);
	int CountInUse() const;

private:
	SLoadContext m_records[kCapacity];
	uint8_t m_inUse = 0;
};

// A reference to an asset: {asset, two words kept 0}. Copies register themselves with the asset.
class CAssetHandle
{
public:
	CAssetHandle() = default;
	// Refers to `asset` (null: empty). When the shared node pool is full the handle stays empty (reported).
	explicit CAssetHandle(CAsset* asset);
	CAssetHandle(const CAssetHandle& other);
	CAssetHandle& operator=(const CAssetHandle& other);
	~CAssetHandle();

	// Unregisters and empties the handle.
	void Release();
	// Refers to another asset (or none).
	void Set(CAsset* asset);

	CAsset* GetAsset() const { return m_asset; }
	bool IsEmpty() const { return m_asset == nullptr; }
	explicit operator bool() const { return m_asset != nullptr; }
	// The asset's data, or null for an empty handle.
	void* GetData() const;

private:
	friend class CAsset;

	CAsset* m_asset = nullptr;
	uint32_t m_reserved[2] = {};
};

// Nodes of the shared handle pool, for diagnostics and tests.
inline constexpr int kHandleNodeCapacity = 16384;
int CountHandleNodesInUse();

class CAsset
{
public:
	CAsset() = default;
	// Clears every handle still registered (under the asset-handle lock) and returns their nodes to the pool.
	virtual ~CAsset();
	CAsset(const CAsset&) = delete;
	CAsset& operator=(const CAsset&) = delete;

	virtual int GetType() const = 0;
	virtual void* GetData() const { return m_data; }
	// State 1; PrepareLoad; the size; Link. 0 when loaded; -1 (the asset aborted, its load context returned) when no
	// load context was free or Link failed.
	virtual int LoadFromBuffer(void* data, uint32_t size, SLoadContext* context, const Script::CStruct* extra);
	// PrepareLoad, then the type's file: "<name>.xen" for the base. 0 when loaded, -1 otherwise.
	virtual int LoadFile(const char* fileName, SLoadContext* context, const Script::CStruct* extra);
	// Frees the file data, clears the data, state 0.
	virtual int Unload();
	virtual bool IsLoaded() const { return m_state == EAssetState::Loaded; }
	// No handle, no dependent and dead.
	virtual bool CanDestroy() const;
	virtual void MarkDead() { m_state = EAssetState::Dead; }
	virtual const char* GetTypeName() const { return "Unnamed Asset"; }
	virtual void SetData(void* data) { m_data = data; }
	// Closes the load's file handle, returns the load context, state 4. False when the type could not make its
	// object from the data (the load fails).
	virtual bool Link(void* data, uint32_t size);
	// Takes a load-context record and copies the given context's header words into it.
	virtual void PrepareLoad(SLoadContext* context, const Script::CStruct* extra);
	// Bytes of the type's load context in the console layout (16 for the base).
	virtual int GetLoadContextSize() const { return 16; }
	// Whether the type hands its data on in place (to its owning subsystem, which keeps pointing into it), so that
	// the data must be 16-byte aligned. Types that only read their data through the bounds-checked byte reader, or
	// copy what they need, say no.
	virtual bool NeedsAlignedData() const { return true; }

	// Reads the whole file (from a loaded raw package or from game data) into a buffer the asset owns and links
	// it. 0, or -1 when nothing was read or Link failed.
	int LoadFromFile(const char* fileName);
	// Cancels and closes the load's file handle; state 6.
	bool AbortLoad();

	void AddHandle(CAssetHandle* handle);
	void RemoveHandle(CAssetHandle* handle);
	int CountHandles() const;

	uint32_t GetName() const { return m_name; }
	void SetName(uint32_t name) { m_name = name; }
	uint32_t GetContext() const { return m_context; }
	void SetContext(uint32_t context) { m_context = context; }
	bool IsHidden() const { return m_hidden; }
	void SetHidden(bool hidden) { m_hidden = hidden; }
	EAssetState GetState() const { return m_state; }
	void SetState(EAssetState state) { m_state = state; }
	// The size of the data the asset was linked from (a full word: assets may exceed 16 MB).
	uint32_t GetSize() const { return m_size; }
	void* GetFileData() const { return m_fileData; }
	// The bytes the asset was created from in memory (a package entry's data), or null.
	const void* GetSource() const { return m_source; }
	SLoadContext* GetLoadContext() const { return m_loadContext; }
	CAsset* GetDependency() const { return m_dependency; }
	// Moves this asset's dependency: the old one loses a dependent, the new one gains one.
	void SetDependency(CAsset* dependency);
	uint32_t CountDependents() const { return m_dependents; }
	CAssMan* GetManager() const { return m_manager; }
	void SetManager(CAssMan* manager) { m_manager = manager; }

protected:
	// Returns the load context to its pool (a failed load, or the base Link).
	void ReleaseLoadContext();
	// A load that found no free load context: logged, state 6, -1.
	int RefuseNoLoadContext();
	// Logs a refusal of the asset's data with its name and type.
	bool Refuse(const char* reason) const;

	void FreeFileData();
	// The bytes to link for `data`: `data` itself when it is 16-byte aligned or the type needs no alignment, else an
	// aligned copy that the asset owns as its file data until it is unloaded (a package entry's data need not be
	// aligned). Null, with a message, when there is no memory for the copy.
	void* PlaceForLink(void* data, uint32_t size);
	// LoadFromBuffer with the bytes to link placed: `source` is the caller's buffer (the asset's origin, GetSource),
	// `placed` what PlaceForLink gave for it.
	int LoadPlaced(void* source, void* placed, uint32_t size, SLoadContext* context, const Script::CStruct* extra);

private:
	friend class CAssetHandle;
	// Unregister without the lock (the caller holds it).
	void RemoveHandleLocked(CAssetHandle* handle);

	uint32_t m_name = 0;
	uint32_t m_context = 0;
	bool m_hidden = false;
	// A full count: with a byte, 256 dependents would wrap to 0 and let the asset be destroyed under them.
	uint32_t m_dependents = 0;
	void* m_data = nullptr;
	void* m_fileData = nullptr;
	const void* m_source = nullptr;
	SLoadContext* m_loadContext = nullptr;
	CAsset* m_dependency = nullptr;
	uint32_t m_size = 0;
	EAssetState m_state = EAssetState::NotLoaded;
	CAssMan* m_manager = nullptr;
	// The handle list: indexes into the shared node pool (kNoNode when empty).
	uint16_t m_firstNode = 0xFFFF;
	uint16_t m_lastNode = 0xFFFF;
};

} // namespace Ass
