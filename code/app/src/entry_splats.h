// The entry's texture splats and spawned polys (entry_splats.cpp): the splat groups and the polys, made at the
// engine's start (their prims are on its prim registry) and dropped before it; the box feelers over the physics world
// (layer 11), made at their first use and dropped before the world manager; the requests built, the groups aged and lit
// and the polys moved once per frame by the render service's platform update (before task stack 1) by the game's
// frame length (standing still while the game is paused). A request waits until the world has stepped since its box
// went in, so its contacts are there whatever the order of the frame's tasks.
#pragma once

#include <array>
#include <memory>
#include <random>

#include "app/render_core_frames.h"
#include "entry_physics.h"
#include "entry_shatter.h"
#include "gel/physics/shape_feeler.h"
#include "render/platform/prim_xenon.h"
#include "render/scene/spawned_polys.h"
#include "render/scene/texture_splats.h"

namespace Ass
{
class CAssMan;
}

namespace Phys
{
class Manager;
}

namespace Sys
{
class CFrameTimer;
}

namespace Vyn
{
class CEngine;
}

namespace App
{

// The box feelers of the splats, over the physics world.
class CSplatFeelers final : public Vyn::ISplatFeelers
{
public:
	// The collision layer the boxes are put on.
	static constexpr uint32_t kFilterInfo = 11;
	// The layer a finished box goes to, where it meets nothing.
	static constexpr uint32_t kIdleFilterInfo = 1;

	explicit CSplatFeelers(const std::unique_ptr<Phys::Manager>& physics) : m_physics(physics) {}
	bool CheckBox(int index, const Mth::Vector& centre, const Mth::Vector& halfExtents) override;
	bool Stepped(int index) override;
	void TouchedSectors(int index, std::vector<uint32_t>& out) override;
	void Finish(int index) override;
	// Drops the feelers (before the world manager goes).
	void Release();

private:
	uint32_t Steps() const;

	const std::unique_ptr<Phys::Manager>& m_physics;
	std::array<std::unique_ptr<Vyn::CShapeFeeler>, Vyn::kSplatFeelers> m_feelers;
	std::array<uint32_t, Vyn::kSplatFeelers> m_checkedAt{};
};

class CEntrySplats final : public Vyn::ISplatScene, public Vyn::ISplatRequests, public Vyn::ISpawnedPolyPrims
{
public:
	// Group prims name their materials from `scenes`' loaded scenes; textures come from `assets`.
	// The splats live in `splats` and the polys in `polys` (the render part's slots, which the texture script
	// functions read).
	CEntrySplats(std::unique_ptr<Vyn::CTextureSplats>& splats, std::unique_ptr<Vyn::CSpawnedPolys>& polys,
	             const Sys::CFrameTimer& timer, const std::unique_ptr<Phys::Manager>& physics,
	             const SViewerCanvasServices& render, const std::unique_ptr<Vyn::CSceneManager>& scenes,
	             Ass::CAssMan* const& assets);
	~CEntrySplats() override;
	CEntrySplats(const CEntrySplats&) = delete;
	CEntrySplats& operator=(const CEntrySplats&) = delete;

	// Made once the engine and the render core's parts exist; false when they do not.
	bool Make();
	// Drops the groups and polys (before the engine) and the feelers (before the world manager).
	void Release();
	// Null before Make and after Release.
	Vyn::CTextureSplats* Splats() { return m_splats.get(); }
	// Builds the requests, ages and lights the groups and moves the polys (the main loop's platform render update).
	void Update();

	// Without splats (no engine): says so once and answers false.
	bool CreateTextureSplat(const Vyn::SSplatParams& params) override;

	const Vyn::CGeom* FindSectorGeometry(uint32_t sector) override;
	std::unique_ptr<Vyn::__CPrim> MakeGroupPrim() override;
	std::unique_ptr<Vyn::__CPrim> MakePolyPrim() override { return MakeGroupPrim(); }
	Vyn::CTexture* FindTexture(uint32_t name) override;
	float RecycleFraction() override;
	uint32_t NowMs() override;
	Host::IGraphicsDevice& Device() override;

private:
	const Sys::CFrameTimer& m_timer;
	SViewerCanvasServices m_render;
	Ass::CAssMan* const& m_assets;
	CSplatFeelers m_feelers;
	Vyn::CScenePrimMaterials m_materials;
	std::minstd_rand m_keys;
	std::unique_ptr<Vyn::CTextureSplats>& m_splats;
	std::unique_ptr<Vyn::CSpawnedPolys>& m_polys;
};

// The platform render classes' per-frame updates of the render service: the shattered sectors' pieces, then the
// texture splats and spawned polys.
class CEntryPlatformRenderUpdates final : public IPlatformRenderUpdates
{
public:
	CEntryPlatformRenderUpdates(CEntryShatter& shatter, CEntrySplats& splats) : m_shatter(shatter), m_splats(splats) {}
	void Update() override
	{
		m_shatter.Update();
		m_splats.Update();
	}

private:
	CEntryShatter& m_shatter;
	CEntrySplats& m_splats;
};

} // namespace App
