// The frame controller's build half, the frame switches, the world-bounds
// constants and the material library's file name.
#include <algorithm>
#include <string>

#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script.h"
#include "render/core/engine_services.h"
#include "render/core/frame_controller.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/viewport.h"

namespace Vyn
{

namespace FrameBuildDetail
{
namespace
{

// The material libraries of the game data.
constexpr const char* kNvidiaLibrary = "fxfiles\\MaterialLibraryNvidia.bin.xen";
constexpr const char* kAtiLibrary = "fxfiles\\MaterialLibraryAti.bin.xen";
constexpr const char* kSm20Library = "fxfiles\\MaterialLibrary_SM20.bin.xen";

} // namespace
} // namespace FrameBuildDetail

int32_t CScriptGlobals::GetInteger(uint32_t name) { return Script::GetInteger(name); }

float CScriptGlobals::GetFloat(uint32_t name) { return Script::GetFloat(name); }

std::string CScriptGlobals::GetString(uint32_t name) { return Script::GetString(name); }

bool CScriptGlobals::RunScript(uint32_t name) { return Script::RunScript(name, nullptr); }

uint32_t CScriptGlobals::GetFloats(uint32_t name, std::span<float> out)
{
	const Script::CArray* array = Script::GetArray(name);
	if (array == nullptr ||
	    (array->GetType() != Script::ESymbolType::Float && array->GetType() != Script::ESymbolType::Integer))
		return 0;
	const uint32_t count = std::min<uint32_t>(array->GetSize(), static_cast<uint32_t>(out.size()));
	for (uint32_t i = 0; i < count; ++i)
		out[i] = array->GetFloat(i);
	return count;
}

SFrameSwitches ReadFrameSwitches(IScriptGlobals& globals)
{
	SFrameSwitches switches;
	switches.instances = globals.GetInteger(kSwitchInstances) != 0;
	switches.sceneMeshes = globals.GetInteger(kSwitchSceneMeshes) != 0;
	if (globals.GetInteger(kSwitchWorldLists) == 0)
	{
		switches.instances = false;
		switches.sceneMeshes = false;
	}
	switches.prepassPrims = globals.GetInteger(kSwitchPrepassPrims) != 0;
	switches.mainPrims = globals.GetInteger(kSwitchMainPrims) != 0;
	switches.tiled2D = globals.GetInteger(kSwitchTiled2D) != 0;
	switches.particles = globals.GetInteger(kSwitchParticles) != 0;
	// Any non-zero value, the program's default -1 among them, keeps the
	// frame to its scene meshes.
	if (globals.GetInteger(kSwitchQuiet) != 0)
	{
		switches.instances = false;
		switches.prepassPrims = false;
		switches.mainPrims = false;
		switches.tiled2D = false;
		switches.particles = false;
	}
	switches.clearBeforeTiles = globals.GetInteger(kSwitchClearBeforeTiles) != 0;
	switches.endOfFrameFlag = globals.GetInteger(kSwitchEndOfFrame) == 1;
	switches.viewportEnd = globals.GetInteger(kSwitchViewportEnd);
	switches.textScale = globals.GetFloat(kSwitchTextScale);
	return switches;
}

Mth::Matrix MakeWorldBoundsMatrix()
{
	Mth::Matrix m;
	for (int axis = 0; axis < 3; ++axis)
	{
		const float low = kWorldBoundsMin[axis];
		const float high = kWorldBoundsMax[axis];
		m[axis][axis] = 1.0f / (high - low);
		m[3][axis] = low / (low - high);
	}
	m[3][3] = 1.0f;
	return m;
}

std::string MaterialLibraryFileName(std::string_view scriptName, uint32_t depthTextureFormat, bool sm20Path)
{
	using namespace FrameBuildDetail;
	if (!scriptName.empty())
		return std::string(scriptName);
	if (sm20Path)
		return kSm20Library;
	return depthTextureFormat == Host::kFormatD24S8 ? kNvidiaLibrary : kAtiLibrary;
}

void CFrameController::BeginBuild() { m_services.nodeLists.BeginBuild(); }

void CFrameController::RenderWorld()
{
	m_switches = ReadFrameSwitches(m_services.globals);
	m_switches.meshesSkipped = m_meshesSkipped;
	m_services.core.SetScreenEffectsOn(m_switches.viewportEnd != 0);
	++m_services.core.Build().frameNumber;

	// A reload asked for by the scripts: with rendering on, the end of the
	// next drawn frame forgets the submitted lists (they hold the old
	// library's effects) and loads the library again. The build runs on the
	// owner thread, so there is no draw to wait for.
	{
		std::lock_guard<std::mutex> lock(m_lock);
		if (m_reloadRequested)
		{
			if (m_renderingEnabled)
			{
				m_reloadAtEnd = true;
				m_clearAtEnd = true;
			}
			m_reloadRequested = false;
			m_renderingEnabled = true;
		}
	}

	m_services.world.BuildViewports(m_switches);
	if (m_services.list2D != nullptr)
	{
		SFrame2DLayout layout;
		const CViewport* first = m_services.viewports != nullptr && m_services.viewports->GetNumActiveViewports() != 0
		                             ? m_services.viewports->GetActiveViewport(0)
		                             : nullptr;
		const CRenderValues& values = m_services.core.Values();
		const bool tiled = Tiled2DLayout(m_switches, first, values.GetScreenWidth(), values.GetScreenHeight(), layout);
		m_clearBefore2D = tiled && m_switches.clearBeforeTiles;
		m_services.list2D->Build2D(layout);
	}
}

bool Tiled2DLayout(const SFrameSwitches& switches, const CViewport* first, float screenWidth, float screenHeight,
                   SFrame2DLayout& layout)
{
	layout = {};
	if (!switches.tiled2D || first == nullptr || first->GetCamera() == nullptr || !first->HasFlags(kViewportOwnCamera))
		return false;
	const int32_t count = first->GetCamera()->GetTileCount();
	const int32_t index = first->GetCamera()->GetTileIndex();
	if (count <= 1)
		return false;
	const float tiles = static_cast<float>(count);
	layout.zoom = tiles;
	layout.offsetX = static_cast<float>(index / count) / tiles * screenWidth;
	layout.offsetY = static_cast<float>(count - index % count - 1) / tiles * screenHeight;
	return true;
}

void CFrameController::Submit()
{
	m_services.nodeLists.Submit();
	// The build's screenshot request goes with the lists it submitted.
	SubmitScreenShot();
}

void CFrameController::SetWorldBoundsConstants()
{
	CRenderCore& core = m_services.core;
	Host::TextureHandle texture;
	const bool known = m_services.worldBounds.Find(texture);
	// The first time the world-bounds object is known, the effect passes'
	// bounds matrix becomes the box's (the per-frame constants carry it).
	if (known && !m_extentsSet)
	{
		m_services.frameConstants.SetTopdownShadowmapExtents(kWorldBoundsMin[0], kWorldBoundsMax[0], kWorldBoundsMin[1],
		                                                     kWorldBoundsMax[1], kWorldBoundsMin[2],
		                                                     kWorldBoundsMax[2]);
		m_extentsSet = true;
	}
	const Mth::Matrix bounds = MakeWorldBoundsMatrix();
	float values[16];
	for (int row = 0; row < 4; ++row)
		for (int column = 0; column < 4; ++column)
			values[row * 4 + column] = bounds[row][column];
	core.GetDevice().SetVertexShaderConstantF(kWorldBoundsConstant, values);
	core.Draw().worldBounds = bounds;

	if (known)
		core.SetTexture(kWorldBoundsStage, texture);
}

} // namespace Vyn
