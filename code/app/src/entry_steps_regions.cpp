// The entry's steps of the spatial regions: the region manager is made with its script functions (they are members
// of it) and kept while the entry lives.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "core/crc.h"
#include "core/mem_alloc.h"
#include "core/timer.h"
#include "entry_internal.h"
#include "files/file_api.h"
#include "gel/regions/region_manager.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "packages/packages.h"
#include "packages/pak_man.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"
#include "render/scene/engine.h"
#include "render/scene/font.h"
#include "render/scene/font_registry.h"

namespace App
{

// Looks among the files the packages have already loaded and goes to the disk only when that
// lookup finds nothing. Both ways copy the data, so the caller owns the result. An empty file, or
// one larger than limit, gives false and leaves bytes empty, as it is cleared at the start.
bool CEntryRegionFiles::ReadRegionBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes)
{
	bytes.clear();
	// A package names its entries without the leading folder separator and the platform suffix.
	std::string name = path;
	// At most one separator goes, and the suffix test is case-sensitive. For example
	// "\regions\a.dat.xen" is hashed as "regions\a.dat". The disk read further down still uses the
	// unchanged path.
	if (!name.empty() && (name.front() == '\\' || name.front() == '/'))
		name.erase(0, 1);
	if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xen") == 0)
		name.resize(name.size() - 4);
	uint32_t size = 0;
	if (const uint8_t* data = m_packages.Loader().FindLoadedFile(Crc::NameChecksum(name), &size))
	{
		// A package entry that is found settles the result: when its size is refused, the disk is
		// not tried.
		if (size == 0 || size > limit)
			return false;
		bytes.assign(data, data + size);
		return true;
	}
	int64_t fileSize = 0;
	void* data = File::LoadToMemory(path.c_str(), &fileSize, nullptr);
	if (data == nullptr)
		return false;
	// The copy has to come before the free, and the free runs for a refused size too, or the
	// loaded block would leak.
	const bool fits = fileSize > 0 && static_cast<uint64_t>(fileSize) <= limit;
	if (fits)
		bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + fileSize);
	Mem::AlignedFree(data);
	return fits;
}

std::optional<int32_t> CEntryRegionSettings::GetGlobalInteger(uint32_t name) { return Script::GetInteger(name); }

const Script::CArray* CEntryRegionSettings::GetGlobalArray(uint32_t name) { return Script::GetArray(name); }

float CEntryRegionSettings::GetGlobalFloat(uint32_t name) { return Script::GetFloat(name); }

uint32_t CEntryRegionSettings::GetGameTimeMs() { return Sys::FrameTimer().GetGameTimeNow(); }

// Gives null until the engine and the four render parts tested here exist, because the services
// below are built by dereferencing them. The caller owns the prim.
std::unique_ptr<Vyn::__CPrim> CEntryRegionPrims::MakePrim()
{
	if (m_engine == nullptr || m_render.renderCore == nullptr || m_render.vertexFormats == nullptr ||
	    m_render.builtinShaders == nullptr || m_render.materialBinder == nullptr)
		return nullptr;
	const Vyn::SPrimServices services{*m_render.renderCore,
	                                  *m_render.vertexFormats,
	                                  *m_render.builtinShaders,
	                                  *m_render.materialBinder,
	                                  m_render.sceneMaterialEffects,
	                                  m_sceneMaterials,
	                                  m_keys};
	return std::make_unique<Vyn::CXenonPrim>(services, Vyn::kPrimRegistered, &m_engine->sGetPrimRegistry());
}

// An empty result means that there is no viewport 0 or no render core. A point outside the view
// still gets its coordinates, with inside set to false.
std::optional<ss::IRegionPrims::SScreenPoint> CEntryRegionPrims::ProjectThroughViewport0(const Mth::Vector& point)
{
	Vyn::CViewport* viewport = m_viewports.FindViewport(0);
	if (viewport == nullptr || m_render.renderCore == nullptr)
		return std::nullopt;
	Vyn::SScreenPoint projected;
	const bool inDepth = viewport->TransformToScreen(point, projected, true) >= 0.0f;
	SScreenPoint screen{projected.x, projected.y, projected.depth, false};
	const Vyn::SViewportRect& rect = viewport->GetRect();
	const float width = m_render.renderValues.GetScreenWidth();
	const float height = m_render.renderValues.GetScreenHeight();
	// The rectangle is in fractions of the screen and its far edges are exclusive. With rect.x
	// 0.5, rect.w 0.5 and a width of 1280, x = 640 is inside and x = 1280 is not.
	screen.inside = inDepth && screen.x >= rect.x * width && screen.x < (rect.x + rect.w) * width &&
	                screen.y >= rect.y * height && screen.y < (rect.y + rect.h) * height;
	return screen;
}

bool CEntryRegionPrims::QueueDebugText(uint32_t font, const std::string& text, float x, float y, float scale,
                                       uint32_t colour)
{
	const Vyn::CFont* found = m_fonts.GetFont(font, false);
	return found != nullptr && found->QueueString(text, x, y, scale, scale, 0.0f, colour);
}

// Can be called repeatedly: the manager is made once and its rows are bound once. If binding fails
// the flag stays false, so another call tries again with the same manager.
bool AddRegionScriptFunctions(EntryContext& context)
{
	SRegionsContext& parts = context.regionParts;
	if (parts.regions == nullptr)
		parts.regions = std::make_unique<ss::CRegionMgr>(ss::SRegionServices{parts.files, parts.settings, parts.prims});
	if (parts.functionsBound)
		return true;
	if (!AddUnboundRows(context, ss::RegionScriptFunctionRows(), *parts.regions))
		return false;
	parts.functionsBound = true;
	return true;
}

void ReleaseRegions(EntryContext& context)
{
	SRegionsContext& parts = context.regionParts;
	// The rows are taken out by their owner's address while the manager still exists, or the
	// registry would keep functions of a destroyed object. Clearing the flag lets a later call of
	// AddRegionScriptFunctions bind them to a new manager.
	if (parts.functionsBound)
	{
		Script::FunctionRegistry().RemoveOwner(parts.regions.get());
		parts.functionsBound = false;
	}
	parts.regions.reset();
}

} // namespace App
