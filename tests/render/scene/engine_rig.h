// An engine owner over the recording device and a real 2D list, with fakes for what it asks of the frame
// controller, the clock, the platform settings and the FX material updates: for the engine's display and factory
// tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "../render_test_device.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/engine.h"
#include "render/scene/sprite.h"
#include "render/scene/textured_poly.h"

namespace EngineRig
{

struct Frames final : Vyn::IEngineFrames
{
	void SetRenderingEnabled(bool) override {}
	bool IsRenderingEnabled() override { return true; }
	uint32_t GetFrameCount() override { return 0; }
	void RequestScreenShot(std::string_view, uint8_t, Host::TextureHandle) override {}
};

struct Clock final : Vyn::IEngineClock
{
	Vyn::SClockReading ReadLocal() override { return {}; }
};

// The engine over the recording device and a real 2D list; the fakes it is given are chosen by each suite (the
// defaults answer nothing and record nothing), and the query services by the constructor.
template <class TFrames = Frames, class TClock = Clock, class TSettings = Vyn::CNullPlatformEngineSettings,
          class TFx = Vyn::CNullFxMaterialUpdates>
struct BasicRig : RenderTestSupport::RecordingPassRig
{
	explicit BasicRig(const Vyn::SEngineQueryServices& queries = {}, Mth::CRandom* lightVolumeRandom = nullptr,
	                  Vyn::CRippleMap* ripples = nullptr)
	    : formats(made.device), builtins({.effects = noEffects, .passes = passes, .formats = formats}),
	      lists(core, {.instanceEntries = 4, .meshEntries = 4, .generalNodes = 4, .extraKilobytes = 16}),
	      list({.core = core, .values = values, .builtins = builtins, .nodeLists = lists}), sprites(list),
	      engine({.device = made.device,
	              .frames = frames,
	              .values = values,
	              .sprites = sprites,
	              .polys = polys,
	              .clock = clock,
	              .settings = settings,
	              .fxMaterials = fx,
	              .queries = queries,
	              .lightVolumeRandom = lightVolumeRandom,
	              .ripples = ripples})
	{
	}

	VynXenon::CVertexFormats formats;
	VynXenon::CBuiltinShaders builtins;
	Vyn::CNodeListManager lists;
	VynXenon::CDraw2DList list;
	Vyn::CSprites sprites;
	Vyn::CTextured3dPolyList polys;
	TFrames frames;
	TClock clock;
	TSettings settings;
	TFx fx;
	Vyn::CEngine engine;
};

using Rig = BasicRig<>;

} // namespace EngineRig
