// The engine's queries (asset resources, textures across the dictionaries, the largest screen share of a sphere), the
// render-state save and restore, and the entries whose subsystems this version does not build.
#include <cmath>
#include <limits>
#include <new>
#include <span>

#include "core/crc.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "render/core/camera.h"
#include "render/core/null_services.h"
#include "render/core/viewport.h"
#include "render/scene/engine.h"
#include "render/scene/scene_manager.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

namespace EngineQueriesDetail
{
namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesToRadians = kPi / 180.0f;

using namespace Crc::literals;

constexpr uint32_t kKeyQuad = "quad"_crc;
constexpr uint32_t kKeyName = "name"_crc;
constexpr uint32_t kKeyCreatedAtStart = "CreatedAtStart"_crc;
// The name of an occluder node that gives none.
constexpr uint32_t kDefaultOccluderNodeName = 0x64dbcfcbu;

// The share of one viewport's screen that a sphere of `radius` at `distance` from its camera covers.
float ScreenShare(Gfx::Camera& camera, const SViewportRect& rect, float distance, float radius)
{
	// The camera is inside the sphere or on its surface, so the sphere counts as larger than any
	// screen. This also keeps a distance of 0 out of the division below.
	if (distance <= radius)
		return std::numeric_limits<float>::max();
	const float halfAngle = camera.GetVerticalFov() * kDegreesToRadians * 0.5f;
	const float span = 2.0f * std::tan(halfAngle);
	// Written as a negated test so that a NaN fails it too. A field of view of 0 gives a span of 0
	// and ends here, before the division by its square.
	if (!(span > 0.0f) || !std::isfinite(span))
		return 0.0f;
	const float ratio = radius / distance;
	// With a field of view of 90 degrees the span is 2. A radius of 1 at a distance of 10, with an
	// aspect of 1 and a rect of 1 by 1, then gives pi * 0.01 / 4, about 0.0079. The result is not
	// capped at 1.
	const float share = kPi * ratio * ratio * camera.GetAspect() / (span * span) * rect.w * rect.h;
	return std::isfinite(share) ? share : std::numeric_limits<float>::max();
}

// The answer of `find` asked with the assets unlocked; their lock is put back as it was.
template <typename TFind> auto FindUnlocked(IEngineAssets& assets, TFind find)
{
	// The old state is kept and put back, rather than locking at the end, so a caller that had the
	// assets unlocked finds them unlocked afterwards.
	const bool locked = assets.AreAssetsLocked();
	assets.SetAssetsLocked(false);
	auto* found = find(assets);
	assets.SetAssetsLocked(locked);
	return found;
}

} // namespace
} // namespace EngineQueriesDetail

void* CEngine::sGetAssetResource(uint32_t name)
{
	return EngineQueriesDetail::FindUnlocked(m_services.queries.assets,
	                                         [name](IEngineAssets& assets) { return assets.FindAssetData(name); });
}

CTexture* CEngine::sGetTextureAsset(uint32_t name)
{
	return EngineQueriesDetail::FindUnlocked(m_services.queries.assets,
	                                         [name](IEngineAssets& assets) { return assets.FindImageTexture(name); });
}

CTexture* CEngine::sFindTextureInAllDictionaries(uint32_t name)
{
	// There may be no texture system; the answer is then null, the same as for no texture.
	const CTextureSystem* textures = m_services.queries.textures.GetTextureSystem();
	return textures != nullptr ? textures->FindTexture(name) : nullptr;
}

void CEngine::ForEachActiveCamera(const std::function<void(CViewport&, Gfx::Camera&)>& each)
{
	IEngineViewports& viewports = m_services.queries.viewports;
	// The count is read once, before the loop, so viewports that a callback makes active do not
	// extend the walk. A viewport that is null or has no camera is skipped, which is why the
	// callback can take references.
	const uint32_t count = viewports.GetNumActiveViewports();
	for (uint32_t i = 0; i < count; ++i)
	{
		CViewport* viewport = viewports.GetActiveViewport(i);
		Gfx::Camera* camera = viewport != nullptr ? viewport->GetCamera() : nullptr;
		if (camera != nullptr)
			each(*viewport, *camera);
	}
}

// Takes the largest share over the active cameras, not their sum. It is 0 when no camera is
// active, and the largest float as soon as one camera is inside the sphere.
float CEngine::sGetMaxScreenSize(const Mth::Vector& centre, float radius)
{
	float largest = 0.0f;
	ForEachActiveCamera(
	    [&](CViewport& viewport, Gfx::Camera& camera)
	    {
		    const Mth::Vector offset = centre - camera.GetPos();
		    // The length is taken over x, y and z alone, so whatever w holds has no effect.
		    const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
		    const float share = EngineQueriesDetail::ScreenShare(camera, viewport.GetRect(), distance, radius);
		    if (share > largest)
			    largest = share;
	    });
	return largest;
}

// There is room for one saved state: a second save overwrites the first, so saves do not nest. The
// first save allocates the copy and later ones reuse it. If the allocation fails, nothing is saved
// and sRestoreRenderState returns false.
void CEngine::sSaveRenderState(const EngineGlobals& globals)
{
	if (m_savedGlobals == nullptr)
		m_savedGlobals.reset(new (std::nothrow) EngineGlobals(globals));
	else
		*m_savedGlobals = globals;
	if (m_savedGlobals == nullptr)
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "engine: no memory to save the render state");
}

bool CEngine::sRestoreRenderState(EngineGlobals& globals) const
{
	if (m_savedGlobals == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "engine render state not saved", Core::LogLevel::Warning,
		              "engine: no render state was saved; the render globals are left as they are");
		return false;
	}
	// The saved copy stays, so the same state can be restored again.
	globals = *m_savedGlobals;
	return true;
}

// Passes on the answer of EnableOccluder, or -1 when there are no occluders yet.
int CEngine::sSetMeshActive(uint32_t name, bool active)
{
	if (m_occluders == nullptr)
	{
		SayNotStarted("occluders", "the BVS is not made");
		return -1;
	}
	return m_occluders->EnableOccluder(name, active);
}

bool CEngine::sAddOccluder(int kind, const Mth::Vector corners[4], uint32_t name)
{
	if (m_occluders == nullptr)
	{
		SayNotStarted("occluders", "the BVS is not made");
		return false;
	}
	// A negative kind is refused before the cast, which would turn -1 into 4294967295. The
	// parameter is in truth a plain pointer, so the caller has to supply four corners; the span
	// takes that on trust.
	return kind >= 0 &&
	       m_occluders->AddOccluder(static_cast<uint32_t>(kind), std::span<const Mth::Vector, 4>(corners, 4), name);
}

// A level node's quad: its name (or the default name), the array "quad" of four vectors (each with w = 1), enabled
// when the node is created at start. A node without four vectors adds nothing.
bool CEngine::sAddOccluderFromNode(const Script::CStruct* node)
{
	using namespace EngineQueriesDetail;
	if (node == nullptr)
		return false;
	Script::CArray* quad = nullptr;
	// The element type is checked as well as the size, since the loop below reads each element as
	// a vector.
	if (!node->GetArray(kKeyQuad, &quad) || quad == nullptr || quad->GetSize() != 4 ||
	    quad->GetType() != Script::ESymbolType::Vector)
		return false;
	Mth::Vector corners[4];
	for (uint32_t i = 0; i < 4; ++i)
	{
		const Script::CVector* v = quad->GetVector(i);
		// All corners are read before anything is added, so a bad one leaves no half-made occluder
		// behind.
		if (v == nullptr)
			return false;
		corners[i] = Mth::Vector(v->x, v->y, v->z, 1.0f);
	}
	// Set before the read, so a node without a name keeps the default. All such nodes share this
	// one name, and a lookup by name cannot tell them apart.
	uint32_t name = kDefaultOccluderNodeName;
	node->GetChecksum(kKeyName, &name);
	if (!sAddOccluder(static_cast<int>(kOccluderKindQuad), corners, name))
		return false;
	// A new quad goes into the BVS on: one whose node is not created at start is switched off again.
	sSetMeshActive(name, node->ContainsFlag(kKeyCreatedAtStart));
	return true;
}

// Without instances the state is 0.
uint8_t CEngine::sGetInstanceState(uint32_t name) { return m_instances != nullptr ? m_instances->GetState(name) : 0; }

void CEngine::sPurgeInstances(bool onlyOrphans)
{
	if (m_instances == nullptr)
		return;
	IEngineLevelNodes& nodes = m_services.queries.levelNodes;
	// The purge gets two callbacks: one tells whether a level node still exists, the other takes
	// an instance out of its BVS. The second follows instance.bvs without a test, so an instance
	// handed to it must have one.
	m_instances->Purge(
	    onlyOrphans, [&nodes](uint32_t node) { return nodes.NodeExists(node); },
	    [this](SLevelInstance& instance) { sBvsRemoveInstance(*instance.bvs, instance.bvsId); });
}

CScene* CEngine::sLoadSceneFromMemory(uint32_t name, std::span<const uint8_t> image, bool sky)
{
	if (m_services.scenes != nullptr)
		return m_services.scenes->LoadScene(name, image, {}, sky, false);
	SayNotStarted("scenes", "no scene is loaded");
	return nullptr;
}

// The scene pointer is optional. Without a scene manager it is set to null, so the caller does not
// go on with an old value.
CSector* CEngine::sGetSector(uint32_t name, CScene** scene) const
{
	if (m_services.scenes != nullptr)
		return m_services.scenes->GetSector(name, scene);
	if (scene != nullptr)
		*scene = nullptr;
	return nullptr;
}

std::span<CScene* const> CEngine::sGetSceneList() const
{
	// A missing scene manager gives an empty span, so callers can loop without a test. The span
	// only views the list and does not own the scenes. The permanent and library lists below work
	// the same way.
	return m_services.scenes != nullptr ? m_services.scenes->GetScenes() : std::span<CScene* const>();
}

CScene* CEngine::sGetFirstSceneNode() const
{
	const std::span<CScene* const> list = sGetSceneList();
	// The front of an empty span must not be read, so no scenes, or no scene manager, gives null.
	return list.empty() ? nullptr : list.front();
}

std::span<CScene* const> CEngine::sGetPermanentSceneList() const
{
	return m_services.scenes != nullptr ? m_services.scenes->GetPermanentScenes() : std::span<CScene* const>();
}

std::span<CScene* const> CEngine::sGetLibrarySceneList() const
{
	return m_services.scenes != nullptr ? m_services.scenes->GetLibraryScenes() : std::span<CScene* const>();
}

} // namespace Vyn
