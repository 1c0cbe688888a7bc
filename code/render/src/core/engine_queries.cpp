// The engine's queries (asset resources, textures across the dictionaries, the largest screen share of a sphere), the
// render-state save and restore, and the entries whose subsystems this version does not build.
#include <cmath>
#include <limits>
#include <new>

#include "core/log_once.h"
#include "render/core/camera.h"
#include "render/core/engine.h"
#include "render/core/viewport.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

namespace EngineQueriesDetail
{
namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesToRadians = kPi / 180.0f;

// Used by entries that have no working body here; SayNotStarted serves the null services, whose
// interfaces a real implementation can fill.
void SayNotBuilt(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, what, reason);
}

void SayNotStarted(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, what, reason);
}

// Lets the engine hold a reference to an asset service without testing for null. It has no lock to
// keep, so SetAssetsLocked is ignored and the state always reads as unlocked.
class CNullAssets final : public IEngineAssets
{
public:
	bool AreAssetsLocked() override { return false; }
	void SetAssetsLocked(bool) override {}
	void* FindAssetData(uint32_t) override
	{
		SayNotStarted("asset manager", "no asset resource is found");
		return nullptr;
	}
};

// Its null texture system is what sFindTextureInAllDictionaries turns into a null texture.
class CNullTextures final : public IEngineTextures
{
public:
	const CTextureSystem* GetTextureSystem() override
	{
		SayNotStarted("texture owner", "no texture is found");
		return nullptr;
	}
};

// Reports no viewports, so the loop in sGetMaxScreenSize doesn't run and the answer is 0. It logs
// nothing.
class CNullViewports final : public IEngineViewports
{
public:
	uint32_t GetNumActiveViewports() override { return 0; }
	CViewport* GetActiveViewport(uint32_t) override { return nullptr; }
};

// A BVS registration: nothing is registered, the id stays -1.
bool RefuseRegistration(int32_t& bvsId)
{
	SayNotBuilt("BVS", "nothing is registered");
	// Written on refusal too, so the caller isn't left with an old or uninitialised id.
	bvsId = -1;
	return false;
}

// The share of one viewport's screen that a sphere of `radius` at `distance` from its camera covers.
float ScreenShare(Gfx::Camera& camera, const SViewportRect& rect, float distance, float radius)
{
	// The camera is in or on the sphere, which counts as the largest share there is. For a radius
	// of 0 or more this also keeps a zero distance out of the division below.
	if (distance <= radius)
		return std::numeric_limits<float>::max();
	const float halfAngle = camera.GetVerticalFov() * kDegreesToRadians * 0.5f;
	// The height of the view at distance 1: a field of view of 90 degrees gives 2 * tan(45
	// degrees) = 2.
	const float span = 2.0f * std::tan(halfAngle);
	// The negated test refuses NaN as well as zero and negative spans, which a plain `span <= 0`
	// would let through.
	if (!(span > 0.0f) || !std::isfinite(span))
		return 0.0f;
	const float ratio = radius / distance;
	// The sphere is taken as a disc of area pi * ratio * ratio at distance 1. With radius 1,
	// distance 10, a span of 2, and aspect, w and h of 1, that is 0.0314 / 4, or about 0.008.
	const float share = kPi * ratio * ratio * camera.GetAspect() / (span * span) * rect.w * rect.h;
	return std::isfinite(share) ? share : std::numeric_limits<float>::max();
}

} // namespace
} // namespace EngineQueriesDetail

// The static is built on the first call and shared by later ones, so the reference stays valid
// until the program shuts down. The class has no fields, so sharing it mixes no state between
// users.
IEngineAssets& NullEngineAssets()
{
	static EngineQueriesDetail::CNullAssets none;
	return none;
}

IEngineTextures& NullEngineTextures()
{
	static EngineQueriesDetail::CNullTextures none;
	return none;
}

IEngineViewports& NullEngineViewports()
{
	static EngineQueriesDetail::CNullViewports none;
	return none;
}

// Lifts the asset lock for the lookup and then puts back the state it found, so a caller that held
// the lock still has it. The state must be read before the lock is lifted, or the restore would
// always leave it open.
void* CEngine::sGetAssetResource(uint32_t name)
{
	IEngineAssets& assets = m_services.queries.assets;
	const bool locked = assets.AreAssetsLocked();
	assets.SetAssetsLocked(false);
	void* resource = assets.FindAssetData(name);
	assets.SetAssetsLocked(locked);
	return resource;
}

CTexture* CEngine::sFindTextureInAllDictionaries(uint32_t name)
{
	const CTextureSystem* textures = m_services.queries.textures.GetTextureSystem();
	return textures != nullptr ? textures->FindTexture(name) : nullptr;
}

// Takes the largest share over the active viewports, not their sum. Viewports without a camera are
// skipped, and with none left the answer is 0; a camera inside the sphere gives the largest float.
float CEngine::sGetMaxScreenSize(const Mth::Vector& centre, float radius)
{
	IEngineViewports& viewports = m_services.queries.viewports;
	float largest = 0.0f;
	const uint32_t count = viewports.GetNumActiveViewports();
	for (uint32_t i = 0; i < count; ++i)
	{
		CViewport* viewport = viewports.GetActiveViewport(i);
		Gfx::Camera* camera = viewport != nullptr ? viewport->GetCamera() : nullptr;
		if (camera == nullptr)
			continue;
		const Mth::Vector offset = centre - camera->GetPos();
		const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
		const float share = EngineQueriesDetail::ScreenShare(*camera, viewport->GetRect(), distance, radius);
		if (share > largest)
			largest = share;
	}
	return largest;
}

// Keeps one copy: the first save allocates it and later saves overwrite it, so saves don't nest
// and a restore gives back the latest one.
void CEngine::sSaveRenderState(const EngineGlobals& globals)
{
	if (m_savedGlobals == nullptr)
		m_savedGlobals.reset(new (std::nothrow) EngineGlobals(globals));
	else
		*m_savedGlobals = globals;
	// True only when the allocation failed. The pointer is still null then, so the next save tries
	// again.
	if (m_savedGlobals == nullptr)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "engine: no memory to save the render state");
}

// The copy is kept after a restore, so the same state can be restored more than once. Without a
// save, `globals` is untouched and the answer is false.
bool CEngine::sRestoreRenderState(EngineGlobals& globals) const
{
	if (m_savedGlobals == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "engine render state not saved", Core::LogLevel::Warning,
		              "engine: no render state was saved; the render globals are left as they are");
		return false;
	}
	globals = *m_savedGlobals;
	return true;
}

int CEngine::sSetMeshActive(uint32_t, bool)
{
	EngineQueriesDetail::SayNotBuilt("occluders", "no occlusion quad exists");
	return -1;
}

bool CEngine::sAddOccluder(int, const Mth::Vector[4], uint32_t)
{
	EngineQueriesDetail::SayNotBuilt("occluders", "no occlusion quad exists");
	return false;
}

bool CEngine::sAddOccluderFromNode(const Script::CStruct*)
{
	EngineQueriesDetail::SayNotBuilt("occluders", "no occlusion quad exists");
	return false;
}

uint8_t CEngine::sGetInstanceState(uint32_t)
{
	EngineQueriesDetail::SayNotBuilt("level instances", "no instance is tracked");
	return 0;
}

void CEngine::sPurgeInstances(bool) { EngineQueriesDetail::SayNotBuilt("level instances", "no instance is tracked"); }

void CEngine::sBvsQuery() { EngineQueriesDetail::SayNotBuilt("BVS", "nothing is registered"); }

const void* CEngine::sBvsGetResults()
{
	EngineQueriesDetail::SayNotBuilt("BVS", "nothing is registered");
	return nullptr;
}

bool CEngine::sBvsRemoveSceneGeoms(CScene*)
{
	EngineQueriesDetail::SayNotBuilt("BVS", "nothing is registered");
	return false;
}

bool CEngine::sBvsAddOccluder(int32_t& bvsId) { return EngineQueriesDetail::RefuseRegistration(bvsId); }

// Registration always leaves the id at -1, so there is nothing to take out; resetting the id is
// enough and needs no log line.
void CEngine::sBvsRemoveOccluder(int32_t& bvsId) { bvsId = -1; }

bool CEngine::sBvsAddKind3(int32_t& bvsId) { return EngineQueriesDetail::RefuseRegistration(bvsId); }

void CEngine::sBvsRemoveKind3(int32_t& bvsId) { bvsId = -1; }

bool CEngine::sBvsAddParticle(int32_t& bvsId) { return EngineQueriesDetail::RefuseRegistration(bvsId); }

void CEngine::sBvsRemoveParticle(int32_t& bvsId) { bvsId = -1; }

CScene* CEngine::sLoadSceneFromMemory(uint32_t, std::span<const uint8_t>, bool)
{
	EngineQueriesDetail::SayNotBuilt("scenes", "no scene is loaded");
	return nullptr;
}

bool CEngine::sAddScene(CScene* scene, uint32_t, bool)
{
	// No scene can have been made to add.
	if (scene != nullptr)
		EngineQueriesDetail::SayNotBuilt("scenes", "no scene is loaded");
	// A null scene, which is what sLoadSceneFromMemory answers, is refused without a second
	// message.
	return false;
}

// Clears the optional output as well, so a caller that reads it after a null sector finds null
// rather than a stale scene.
CSector* CEngine::sGetSector(uint32_t, CScene** scene) const
{
	if (scene != nullptr)
		*scene = nullptr;
	return nullptr;
}

} // namespace Vyn
