// The entry's spatial regions (entry_steps_regions.cpp).
#pragma once

#include <memory>
#include <random>

#include "entry_step.h"
#include "gel/regions/region_manager.h"
#include "gel/regions/region_routes.h"
#include "objects/model/object_services.h"
#include "render/platform/prim_xenon.h"
#include "render/scene/scene_fx_materials.h"

namespace PakMan
{
class CPackages;
}

namespace Vyn
{
class CEngine;
class CFontRegistry;
class CSceneManager;
class CViewportManager;
} // namespace Vyn

namespace App
{

struct SRenderContext;

// Makes the region manager (first pass) and binds the region script functions to it.
bool AddRegionScriptFunctions(EntryContext& context);
// Drops the region manager and its prim (before the render core goes).
void ReleaseRegions(EntryContext& context);

// Region files: the entry of that name in a loaded package (the venue's package carries its region), else the file
// layer's (raw packages, then the disk).
class CEntryRegionFiles final : public ss::IRegionFiles
{
public:
	explicit CEntryRegionFiles(PakMan::CPackages& packages) : m_packages(packages) {}
	bool ReadRegionBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) override;

private:
	PakMan::CPackages& m_packages;
};

// The scripts' global integers (0 is "none": the region globals are counts), arrays (the terrain cost table) and
// floats (the node-use timeout), and the game clock.
class CEntryRegionSettings final : public ss::IRegionSettings
{
public:
	std::optional<int32_t> GetGlobalInteger(uint32_t name) override;
	const Script::CArray* GetGlobalArray(uint32_t name) override;
	float GetGlobalFloat(uint32_t name) override;
	uint32_t GetGameTimeMs() override;
};

// The prims of the regions' visualizer and of the objects' components (particle chains): registered on the engine's
// prim registry, drawn through the render core, the vertex formats, the built-in shaders and the material binder
// while they all exist; none otherwise. A material a prim names is one of the scene manager's scenes'. The
// visualizer's labels: projected through viewport 0 (while it exists) and queued as debug text in a registered font.
class CEntryRegionPrims final : public ss::IRegionPrims, public Obj::IObjectPrims
{
public:
	CEntryRegionPrims(SRenderContext& render, const std::unique_ptr<Vyn::CEngine>& engine,
	                  const std::unique_ptr<Vyn::CSceneManager>& scenes, const Vyn::CViewportManager& viewports,
	                  Vyn::CFontRegistry& fonts)
	    : m_render(render), m_engine(engine), m_viewports(viewports), m_fonts(fonts), m_sceneMaterials(scenes)
	{
	}
	std::unique_ptr<Vyn::__CPrim> MakePrim() override;
	std::optional<SScreenPoint> ProjectThroughViewport0(const Mth::Vector& point) override;
	bool QueueDebugText(uint32_t font, const std::string& text, float x, float y, float scale,
	                    uint32_t colour) override;

private:
	SRenderContext& m_render;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
	const Vyn::CViewportManager& m_viewports;
	Vyn::CFontRegistry& m_fonts;
	Vyn::CScenePrimMaterials m_sceneMaterials;
	std::minstd_rand m_keys;
};

// Regions (code/Gel/Regions): the entry's part of the context.
struct SRegionsContext
{
	SRegionsContext(PakMan::CPackages& packages, SRenderContext& render, const std::unique_ptr<Vyn::CEngine>& engine,
	                const std::unique_ptr<Vyn::CSceneManager>& scenes, const Vyn::CViewportManager& viewports,
	                Vyn::CFontRegistry& fonts)
	    : files(packages), prims(render, engine, scenes, viewports, fonts)
	{
	}

	// The region manager, made by the first pass with the services below and kept while the entry lives, its script
	// functions (ss_*) bound to it.
	CEntryRegionFiles files;
	CEntryRegionSettings settings;
	CEntryRegionPrims prims;
	std::unique_ptr<ss::CRegionMgr> regions;
	// The routes the objects' motion components walk, found through the manager while there is one.
	ss::CRegionRoutes routes{regions};
	bool functionsBound = false;
};

} // namespace App
