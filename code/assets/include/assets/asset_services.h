// What the asset types hand their data to: the subsystems that own each kind of data (render, animation,
// physics, fonts, sound, node arrays, scripts) implement these interfaces, and the entry hands the asset manager
// one of each when it makes it (SAssetServices). A subsystem this version lacks is a null object
// (assets/null_services.h) whose HasLoader says once that the type cannot load and answers false, so the asset's
// load fails; nothing pretends to load.
//
// Objects these interfaces return are opaque to the asset manager: it keeps them as the asset's data and hands
// them back when the asset dies. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"

namespace Ass
{

class CAsset;

// What every owner of a kind of asset data answers before a load: whether it loads assets of that type.
class IAssetDataOwner
{
public:
	virtual ~IAssetDataOwner() = default;
	// False for an owner that is not there (a null object), which says once that assets of the type cannot load.
	virtual bool HasLoader(const char* typeName)
	{
		(void)typeName;
		return true;
	}
};

// The scene options of a scene load (the scene load context).
struct SSceneOptions
{
	bool optionA = true;
	bool isSky = false;
	bool isDictionary = false;
	bool isNet = false;
};

// Images, texture dictionaries, scenes and meshes (models, scenes and textures).
class IRenderAssets : public IAssetDataOwner
{
public:
	virtual void* CreateImage(void* data, uint32_t size, uint32_t name) = 0;
	virtual void ReleaseImage(void* image) = 0;
	// Named by `name`; the options are the texture dictionary load's D, E, F bytes.
	virtual void* CreateTexDict(uint32_t name, void* data, uint32_t size, bool optionD, bool optionE, bool optionF) = 0;
	// Drops a reference; the last one destroys the dictionary.
	virtual void ReleaseTexDict(void* texDict) = 0;
	// `texDicts` is the dictionary list (entries may be null).
	virtual void* LoadScene(uint32_t sceneName, void* data, uint32_t size, std::span<void* const> texDicts,
	                        const SSceneOptions& options) = 0;
	virtual void UnloadScene(void* scene) = 0;
	virtual void SetSceneActive(void* scene, bool active) = 0;
	virtual void AddSceneCollision(void* scene, void* data, uint32_t size, bool isNet) = 0;
	virtual void* LoadMesh(uint32_t name, void* data, uint32_t size, std::span<void* const> texDicts) = 0;
	// Deletes the mesh.
	virtual void UnloadMesh(void* mesh) = 0;
	// Switches off (or on) the scene the mesh owns, if any.
	virtual void SetMeshSceneActive(void* mesh, bool active) = 0;
	virtual void AddMeshCollision(void* mesh, void* data, uint32_t size) = 0;
	// The number of presented frames.
	virtual uint64_t GetPresentCount() = 0;
};

// The animation header words after the fix-up: word 8 as it is, and the five data offsets of words 12 to 28,
// each checked to lie inside the data (`present` clear for a stored -1, the null offset).
struct SAnimHeader
{
	static constexpr int kOffsetCount = 5;
	uint32_t word8 = 0;
	uint32_t offsets[kOffsetCount] = {};
	bool present[kOffsetCount] = {};
};

// Animation frame data and skeletons (animation).
class IAnimationAssets : public IAssetDataOwner
{
public:
	// The frame-data object over the data (which stays owned by its package or file); null when it does not
	// initialise.
	virtual void* CreateFrameData(void* data, uint32_t size, const SAnimHeader& header) = 0;
	virtual void DestroyFrameData(void* frameData) = 0;
	// The skeleton loaded from the data and named `name`; null when the data does not load.
	virtual void* LoadSkeleton(void* data, uint32_t size, uint32_t name) = 0;
	virtual void DeleteSkeleton(void* skeleton) = 0;
};

// Ragdolls and the entity queue (physics glue).
class IPhysicsAssets : public IAssetDataOwner
{
public:
	// A ragdoll record loaded from the data; null when it does not load.
	virtual void* LoadRagdoll(uint32_t name, void* data, uint32_t size) = 0;
	virtual void ReleaseRagdoll(void* ragdoll) = 0;
	// Moves queued entities into the physics world (once per frame).
	virtual void ProcessEntityAddQueue(int32_t first, int32_t second) = 0;
};

// Fonts (frontend).
class IFontAssets : public IAssetDataOwner
{
public:
	// The font made from the data, named `name`; null when it does not load.
	virtual void* LoadFontFromData(uint32_t name, void* data, uint32_t size, uint32_t reserved, bool optionG,
	                               bool optionH) = 0;
	virtual void UnloadFont(uint32_t name) = 0;
};

// The sound-data record a sound asset registers.
struct SSoundData
{
	void* data = nullptr;
	uint32_t size = 0;
	float volume = 1.0f;
	float pitch = 1.0f;
};

// Sounds played from asset data in place (sound).
class ISoundAssets : public IAssetDataOwner
{
public:
	virtual bool IsSoundSystemOn() = 0;
	virtual void RegisterSoundData(uint32_t name, const SSoundData& record) = 0;
	virtual void SetSoundDataLoaded(uint32_t name, bool loaded, void* data) = 0;
	virtual void UnregisterSoundData(uint32_t name, void* data) = 0;
	virtual void StopAllInstances(uint32_t name) = 0;
	virtual bool IsSoundDataInUse(uint32_t name, void* data) = 0;
};

// The node-array manager and the objects placed at nodes (object framework).
class INodeArrayAssets
{
public:
	virtual ~INodeArrayAssets() = default;
	virtual void AddNodeArray(uint32_t nodeArrayName, bool level, uint32_t ownerContext) = 0;
	virtual void SetLevelNodeArrayAsset(CAsset* asset) = 0;
	// Before the array goes: node flags, proximity nodes and node objects of its nodes are released.
	virtual void ReleaseNodes(Script::CArray* nodes) = 0;
	virtual void RemoveNodeArray(uint32_t nodeArrayName) = 0;
	// Marks dead every object that names a node no loaded node array holds any more.
	virtual void MarkOrphanObjectsDead() = 0;
	// A package's node prefix table (entry type ".pfx"), read from `data`, which need not outlive the call. False
	// when the table is refused; an owner that keeps no prefix tables refuses them all.
	virtual bool AddNodePrefixTable(uint32_t entryName, std::span<const uint8_t> data)
	{
		(void)entryName;
		(void)data;
		return false;
	}
};

// The script VM's spawned scripts and waits, as asset and package loading use them.
class IScriptAssets
{
public:
	virtual ~IScriptAssets() = default;
	// Stops the spawned scripts started under that id (a script file's name).
	virtual void KillSpawnedScriptsWithId(uint32_t id) = 0;
	// Spawns the script `name` with a copy of `params`; false when no script was started.
	virtual bool SpawnScript(uint32_t name, const Script::CStruct* params) = 0;
	// What a wait waits for: `done(owner, key)` holds (the owner is the object the condition asks, e.g. a package
	// loader).
	struct SWaitCondition
	{
		bool (*done)(const void* owner, Crc::CChecksum key) = nullptr;
		const void* owner = nullptr;
		Crc::CChecksum key;
	};
	// Makes `script` wait (a handler wait) until the condition holds; false when the script cannot wait.
	virtual bool WaitUntil(Script::CScript* script, const SWaitCondition& condition) = 0;
};

// The owners an asset manager hands its assets' data to; each outlives the manager.
struct SAssetServices
{
	IRenderAssets& render;
	IAnimationAssets& animation;
	IPhysicsAssets& physics;
	IFontAssets& fonts;
	ISoundAssets& sound;
	INodeArrayAssets& nodeArrays;
	IScriptAssets& scripts;
};

// The script VM's spawned scripts and waits (stateless, lives for the process).
IScriptAssets& ScriptVmAssets();

} // namespace Ass
