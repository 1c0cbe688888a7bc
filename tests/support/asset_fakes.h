// Recording stand-ins for the subsystems the asset types hand their data to, and a manager fixture with its own
// symbol table and script loader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "assets/ass_man.h"
#include "assets/asset_services.h"
#include "assets/null_services.h"
#include "core/crc.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"

namespace AssetTest
{

using Crc::literals::operator""_crc;

// Objects the fakes hand out: a tag and the bytes they were made from.
struct SFakeObject
{
	std::string kind;
	uint32_t name = 0;
	// Points at the caller's bytes without copying them, so it may be followed only while that
	// buffer lives. Comparing the address is possible for longer.
	const void* data = nullptr;
	uint32_t size = 0;
	std::vector<void*> texDicts;
};

// Serves images, texture dictionaries, scenes and meshes from one log, so a test can check the
// order of calls across them, for example that a mesh is unloaded before its textures are
// released.
struct CFakeRender final : Ass::IRenderAssets
{
	// Each object has its own allocation, so the pointers handed out stay valid while the vector
	// grows. Releasing only writes to the log, and the objects stay readable until the fake is
	// destroyed.
	std::vector<std::unique_ptr<SFakeObject>> made;
	std::vector<std::string> calls;
	// Moves only when a test changes it, which lets the test decide when a frame counts as
	// presented.
	uint64_t presentCount = 7;

	// Common path for everything this fake creates: keeps the object, logs "make " and the kind,
	// and returns the object's address as the opaque handle.
	void* Make(const char* kind, uint32_t name, const void* data, uint32_t size)
	{
		made.push_back(std::make_unique<SFakeObject>(SFakeObject{kind, name, data, size, {}}));
		calls.push_back(std::string("make ") + kind);
		return made.back().get();
	}
	void* CreateImage(void* data, uint32_t size, uint32_t name) override { return Make("image", name, data, size); }
	void ReleaseImage(void*) override { calls.push_back("release image"); }
	void* CreateTexDict(uint32_t name, void* data, uint32_t size, bool, bool, bool) override
	{
		return Make("texdict", name, data, size);
	}
	void ReleaseTexDict(void*) override { calls.push_back("release texdict"); }
	void* LoadScene(uint32_t sceneName, void* data, uint32_t size, std::span<void* const> texDicts,
	                const Ass::SSceneOptions&) override
	{
		// The cast back is valid because Make returns the address of an SFakeObject.
		auto* scene = static_cast<SFakeObject*>(Make("scene", sceneName, data, size));
		// Copies the handles out of the span, whose storage belongs to the caller and may be gone
		// after this call.
		scene->texDicts.assign(texDicts.begin(), texDicts.end());
		return scene;
	}
	void UnloadScene(void*) override { calls.push_back("unload scene"); }
	void SetSceneActive(void*, bool active) override { calls.push_back(active ? "scene on" : "scene off"); }
	void AddSceneCollision(void*, void*, uint32_t, bool) override { calls.push_back("scene collision"); }
	void* LoadMesh(uint32_t name, void* data, uint32_t size, std::span<void* const> texDicts) override
	{
		auto* mesh = static_cast<SFakeObject*>(Make("mesh", name, data, size));
		mesh->texDicts.assign(texDicts.begin(), texDicts.end());
		return mesh;
	}
	void UnloadMesh(void*) override { calls.push_back("unload mesh"); }
	void SetMeshSceneActive(void*, bool active) override { calls.push_back(active ? "mesh on" : "mesh off"); }
	void AddMeshCollision(void*, void*, uint32_t) override { calls.push_back("mesh collision"); }
	uint64_t GetPresentCount() override { return presentCount; }
};

struct CFakeAnimation final : Ass::IAnimationAssets
{
	std::vector<Ass::SAnimHeader> headers;
	// Set to false, it makes LoadSkeleton return null, so a test can follow the failure path.
	bool skeletonLoads = true;
	// Counts frame data and skeletons together; a test that needs them apart has to load only one
	// kind.
	int destroyed = 0;
	// Only the address matters: every frame data handle is this same pointer, so handles from two
	// loads cannot be told apart.
	int frameData = 0;
	int skeleton = 0;

	void* CreateFrameData(void*, uint32_t, const Ass::SAnimHeader& header) override
	{
		headers.push_back(header);
		return &frameData;
	}
	void DestroyFrameData(void*) override { ++destroyed; }
	void* LoadSkeleton(void*, uint32_t, uint32_t) override { return skeletonLoads ? &skeleton : nullptr; }
	void DeleteSkeleton(void*) override { ++destroyed; }
};

struct CFakeSound final : Ass::ISoundAssets
{
	// One answer for every sound, whatever name or data is asked about.
	bool inUse = false;
	std::vector<std::string> calls;
	bool IsSoundSystemOn() override { return true; }
	void RegisterSoundData(uint32_t, const Ass::SSoundData&) override { calls.push_back("register"); }
	void SetSoundDataLoaded(uint32_t, bool loaded, void*) override { calls.push_back(loaded ? "loaded" : "unloaded"); }
	void UnregisterSoundData(uint32_t, void*) override { calls.push_back("unregister"); }
	void StopAllInstances(uint32_t) override { calls.push_back("stop"); }
	bool IsSoundDataInUse(uint32_t, void*) override { return inUse; }
};

struct CFakeFonts final : Ass::IFontAssets
{
	// Holds copies of the bytes, unlike SFakeObject, so a font's content can still be checked
	// after its buffer was freed or changed.
	std::vector<std::vector<uint8_t>> loaded;
	int font = 0;
	void* LoadFontFromData(uint32_t, void* data, uint32_t size, uint32_t, bool, bool) override
	{
		const auto* bytes = static_cast<const uint8_t*>(data);
		// Builds the copy from the range [bytes, bytes + size), so a size of 0 records an empty
		// entry.
		loaded.emplace_back(bytes, bytes + size);
		return &font;
	}
	void UnloadFont(uint32_t) override {}
};

struct CFakeNodeArrays final : Ass::INodeArrayAssets
{
	std::vector<std::string> calls;
	// Keeps the last asset given, null included. Setting it leaves no entry in calls.
	Ass::CAsset* levelAsset = nullptr;
	void AddNodeArray(uint32_t, bool level, uint32_t) override { calls.push_back(level ? "add level" : "add"); }
	void SetLevelNodeArrayAsset(Ass::CAsset* asset) override { levelAsset = asset; }
	void ReleaseNodes(Script::CArray*) override { calls.push_back("release nodes"); }
	void RemoveNodeArray(uint32_t) override { calls.push_back("remove"); }
	void MarkOrphanObjectsDead() override { calls.push_back("orphans"); }
};

// Runs no script: it records kills, spawns and waits, and the test plays the script system by
// calling the stored conditions.
struct CFakeScripts final : Ass::IScriptAssets
{
	struct SSpawn
	{
		uint32_t name;
		uint32_t phase;
		uint32_t data;
		uint32_t scene;
		// Stays -1 when a spawn comes without parameters, which tells it from a result of 0.
		int32_t result;
	};
	std::vector<uint32_t> killed;
	std::vector<SSpawn> spawned;
	// Each wait's condition (on the key) and its key.
	std::vector<std::pair<std::function<bool(Crc::CChecksum)>, uint32_t>> waits;
	void KillSpawnedScriptsWithId(uint32_t id) override { killed.push_back(id); }
	bool SpawnScript(uint32_t name, const Script::CStruct* params) override;
	bool WaitUntil(Script::CScript*, const SWaitCondition& condition) override
	{
		// The lambda holds its own copy of the condition, so it can be called after this function
		// returns, as long as the condition's owner lives. The key is stored beside it because the
		// test has to pass it in. Nothing is evaluated here.
		waits.push_back({[condition](Crc::CChecksum key) { return condition.done(condition.owner, key); },
		                 condition.key.GetValue()});
		return true;
	}
};

// Picks the known parameters out of the structure at once, since the caller may destroy params
// after the call. A null params is allowed and leaves the defaults.
inline bool CFakeScripts::SpawnScript(uint32_t name, const Script::CStruct* params)
{
	SSpawn spawn{name, 0, 0, 0, -1};
	if (params != nullptr)
	{
		if (params->ContainsFlag("start"_crc))
			spawn.phase = "start"_crc;
		// Checked after "start", so if both flags are present the phase is "End".
		if (params->ContainsFlag("End"_crc))
			spawn.phase = "End"_crc;
		params->GetChecksum("DATA"_crc, &spawn.data);
		params->GetChecksum("scene"_crc, &spawn.scene);
		params->GetInteger("result"_crc, &spawn.result);
	}
	// Recorded with or without parameters, so the length of the list is the number of spawn
	// requests.
	spawned.push_back(spawn);
	return true;
}

// A manager given every fake, over its own symbol table and script loader. A test takes an owner away by pointing
// its member at the null owner and making the manager again.
struct SManagerRig
{
	// By the time the body runs all members exist, the two scopes included, so the manager is made
	// with the table and loader already current.
	SManagerRig() { MakeManager(); }
	// The manager goes first, while the scopes still hold. Left to the members' own order, the
	// scopes, declared after it, would end before it is destroyed.
	~SManagerRig() { m_manager.reset(); }

	void MakeManager()
	{
		// The old manager is destroyed before the new one is built. Assignment alone would build
		// the second while the first still lives, and both would use the same fakes.
		m_manager.reset();
		// The owner pointers are followed here, once. Changing one later has no effect on the
		// running manager until this function is called again.
		m_manager = std::make_unique<Ass::CAssMan>(Ass::SAssetServices{*m_renderOwner, *m_animationOwner,
		                                                               Ass::NullPhysicsAssets(), m_fonts, *m_soundOwner,
		                                                               m_nodeArrays, m_scripts});
	}

	Ass::CAssMan& Manager() { return *m_manager; }

	Script::CSymbolTable m_table;
	// Built on m_table, so it must be declared after it.
	Script::CQbLoader m_loader{m_table};
	CFakeRender m_render;
	CFakeAnimation m_animation;
	CFakeSound m_sound;
	CFakeFonts m_fonts;
	CFakeNodeArrays m_nodeArrays;
	CFakeScripts m_scripts;
	// Render, sound and animation go through pointers so that each can be swapped for a null
	// owner. Fonts, node arrays and scripts are always the fakes, and physics is always the null
	// one.
	Ass::IRenderAssets* m_renderOwner = &m_render;
	Ass::ISoundAssets* m_soundOwner = &m_sound;
	Ass::IAnimationAssets* m_animationOwner = &m_animation;
	// Declared after the fakes it refers to, so it would be destroyed before them in any case.
	std::unique_ptr<Ass::CAssMan> m_manager;
	// Declared last: the table is current from the constructor's body on and stops being so before the other
	// members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
	// Ends before the table's scope, as members are destroyed in reverse order of declaration.
	Script::CQbLoader::CScope m_loaderScope{m_loader};
};

// Each test gets a new fixture and with it a new manager, table and set of fakes, so no log
// carries over. The protected base lets test bodies use the members directly.
class ManagerFixture : public ::testing::Test, protected SManagerRig
{
};

} // namespace AssetTest
