#include "assets/null_services.h"

#include <cstdio>

#include "core/log.h"
#include "core/log_once.h"
#include "core/null_object.h"

namespace Ass
{

namespace
{

// Said once per type and kind, whichever asset asks.
bool NoLoader(const char* typeName, Core::Unavailable kind, const char* owner)
{
	// The fixed words take 21 of the 95 usable characters, which leaves 74 for the type name. A
	// longer text is cut off by snprintf and still ends in a terminator.
	char what[96];
	std::snprintf(what, sizeof what, "the loader of %s assets", typeName != nullptr ? typeName : "unknown");
	Core::LogUnavailable(Core::LogChannel::Assets, kind, what, owner);
	// The constant result lets each HasLoader return this call directly.
	return false;
}

// Has no data members, like the other classes here, so any number of assets can use it without
// affecting one another.
class CNullRender final : public IRenderAssets
{
public:
	bool HasLoader(const char* typeName) override
	{
		return NoLoader(typeName, Core::Unavailable::NotBuilt, "rendering");
	}
	void* CreateImage(void*, uint32_t, uint32_t) override { return nullptr; }
	void ReleaseImage(void*) override {}
	void* CreateTexDict(uint32_t, void*, uint32_t, bool, bool, bool) override { return nullptr; }
	void ReleaseTexDict(void*) override {}
	void* LoadScene(uint32_t, void*, uint32_t, std::span<void* const>, const SSceneOptions&) override
	{
		return nullptr;
	}
	void UnloadScene(void*) override {}
	void SetSceneActive(void*, bool) override {}
	void AddSceneCollision(void*, void*, uint32_t, bool) override {}
	void* LoadMesh(uint32_t, void*, uint32_t, std::span<void* const>) override { return nullptr; }
	void UnloadMesh(void*) override {}
	void SetMeshSceneActive(void*, bool) override {}
	void AddMeshCollision(void*, void*, uint32_t) override {}
	// Nothing is presented: no frame has been.
	uint64_t GetPresentCount() override { return 0; }
};

class CNullAnimation final : public IAnimationAssets
{
public:
	bool HasLoader(const char* typeName) override
	{
		return NoLoader(typeName, Core::Unavailable::NotBuilt, "animation");
	}
	void* CreateFrameData(void*, uint32_t, const SAnimHeader&) override { return nullptr; }
	void DestroyFrameData(void*) override {}
	void* LoadSkeleton(void*, uint32_t, uint32_t) override { return nullptr; }
	void DeleteSkeleton(void*) override {}
};

class CNullPhysics final : public IPhysicsAssets
{
public:
	bool HasLoader(const char* typeName) override { return NoLoader(typeName, Core::Unavailable::NotBuilt, "physics"); }
	void* LoadRagdoll(uint32_t, void*, uint32_t) override { return nullptr; }
	void ReleaseRagdoll(void*) override {}
	// No physics world: there is no queue to empty.
	void ProcessEntityAddQueue(int32_t, int32_t) override {}
};

class CNullFonts final : public IFontAssets
{
public:
	bool HasLoader(const char* typeName) override { return NoLoader(typeName, Core::Unavailable::NotBuilt, "fonts"); }
	void* LoadFontFromData(uint32_t, void*, uint32_t, uint32_t, bool, bool) override { return nullptr; }
	void UnloadFont(uint32_t) override {}
};

// Reports NotStarted where the classes above report NotBuilt, so the log tells a sound system that
// is not running from a part the program lacks.
class CNullSound final : public ISoundAssets
{
public:
	bool HasLoader(const char* typeName) override
	{
		return NoLoader(typeName, Core::Unavailable::NotStarted, "the sound system");
	}
	bool IsSoundSystemOn() override { return false; }
	void RegisterSoundData(uint32_t, const SSoundData&) override {}
	void SetSoundDataLoaded(uint32_t, bool, void*) override {}
	void UnregisterSoundData(uint32_t, void*) override {}
	void StopAllInstances(uint32_t) override {}
	// No instance can be playing the data, so a caller that asks before freeing it is not held up.
	bool IsSoundDataInUse(uint32_t, void*) override { return false; }
};

// Before the node-array manager exists there is no array to register a node array with, nor a node to release;
// the prefix tables are refused (the interface's own answer).
class CNullNodeArrays final : public INodeArrayAssets
{
public:
	void AddNodeArray(uint32_t, bool, uint32_t) override {}
	void SetLevelNodeArrayAsset(CAsset*) override {}
	void ReleaseNodes(Script::CArray*) override {}
	void RemoveNodeArray(uint32_t) override {}
	void MarkOrphanObjectsDead() override {}
};

} // namespace

IRenderAssets& NullRenderAssets() { return Core::NullObject<CNullRender>(); }

IAnimationAssets& NullAnimationAssets() { return Core::NullObject<CNullAnimation>(); }

IPhysicsAssets& NullPhysicsAssets() { return Core::NullObject<CNullPhysics>(); }

IFontAssets& NullFontAssets() { return Core::NullObject<CNullFonts>(); }

ISoundAssets& NullSoundAssets() { return Core::NullObject<CNullSound>(); }

INodeArrayAssets& NullNodeArrayAssets() { return Core::NullObject<CNullNodeArrays>(); }

// The values are matched to the members of SAssetServices by position, so this order must follow
// the order of its declaration. The last entry is ScriptVmAssets, which is not one of the null
// objects defined here.
SAssetServices NullAssetServices()
{
	return {NullRenderAssets(), NullAnimationAssets(), NullPhysicsAssets(), NullFontAssets(),
	        NullSoundAssets(),  NullNodeArrayAssets(), ScriptVmAssets()};
}

} // namespace Ass
