// What the render suites that draw through effects share: a shader clock stopped at 0, effect library files that
// read nothing, our built material library read whole, and the render core with the effect pass state over a
// device the test makes. Only the render suite includes it: it reads the library
// from ZUB_MATERIAL_LIBRARY, which that suite defines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/graphics_device.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"

namespace TestSupport
{

// A shader clock stopped at 0 for tests that do not look at the time constants.
class StillClock final : public Vyn::IShaderClock
{
public:
	float GameSeconds() override { return 0.0f; }
	float RealSeconds() override { return 0.0f; }
	float FrameSeconds() override { return 0.0f; }
	float SongSeconds() override { return 0.0f; }
};

// Effect library files that hold nothing: every read fails with no bytes.
class NoFiles final : public Vyn::IEffectLibraryFiles
{
public:
	bool ReadWhole(const char*, std::vector<uint8_t>& bytes) override
	{
		bytes.clear();
		return false;
	}
};

// Our built material library read whole into `file`; false (and `file` empty) when it cannot be opened. The file
// (megabytes) is read once a process and copied out to each caller.
inline bool ReadLibrary(std::vector<uint8_t>& file)
{
	static const std::vector<uint8_t> read = []
	{
		std::vector<uint8_t> bytes;
		std::FILE* stream = std::fopen(ZUB_MATERIAL_LIBRARY, "rb");
		if (stream == nullptr)
			return bytes;
		if (std::fseek(stream, 0, SEEK_END) == 0)
			bytes.reserve(static_cast<size_t>(std::max(std::ftell(stream), 0L)));
		std::rewind(stream);
		uint8_t buffer[65536];
		for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), stream)) != 0;)
			bytes.insert(bytes.end(), buffer, buffer + got);
		std::fclose(stream);
		return bytes;
	}();
	file = read;
	return !read.empty();
}

// No viewport being drawn: a pass that samples the frame leaves its samplers as they are.
class NoDrawnViewport final : public Vyn::IDrawnViewport
{
public:
	Vyn::CRenderTargetSet* GetTargets() override { return nullptr; }
	bool IsResolved() override { return false; }
	void SetResolved() override {}
};

// The render core over `device`, its shader caches and the effect pass state over both, with render values over no
// effects (or the test's), no drawn viewport and a still clock. The device and the test's effects outlive the
// rig; the device's state defaults are the test's to set (SetDeviceStateDefaults), as some tests make the engine
// targets first.
struct EffectPassRig
{
	EffectPassRig(Host::IGraphicsDevice& device, const Vyn::SDeviceCaps& caps) : EffectPassRig(device, caps, noEffects)
	{
	}
	EffectPassRig(Host::IGraphicsDevice& device, const Vyn::SDeviceCaps& caps, Vyn::IEffectLibrary& effects)
	    : values(effects), core({.device = device, .build = build, .draw = draw, .values = values}, caps),
	      shaders(device), passes({.core = core, .shaders = shaders, .viewport = viewport, .clock = clock})
	{
	}
	EffectPassRig(const EffectPassRig&) = delete;
	EffectPassRig& operator=(const EffectPassRig&) = delete;

	Vyn::CNullEffectLibrary noEffects;
	Vyn::CRenderValues values;
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CRenderCore core;
	Vyn::CShaderCaches shaders;
	NoDrawnViewport viewport;
	StillClock clock;
	Vyn::CEffectPassState passes;
};

// The effect pass rig with an effect library (its files read nothing; the test loads an image into it) whose shader
// entries fill the rig's caches, the vertex formats and the built-in shaders over that library. The test inits the
// formats and the shaders once its library is loaded; the library is unloaded before the shaders go.
struct BuiltinShaderRig : EffectPassRig
{
	BuiltinShaderRig(Host::IGraphicsDevice& device, const Vyn::SDeviceCaps& caps)
	    : EffectPassRig(device, caps), formats(device),
	      builtins({.effects = library, .passes = passes, .formats = formats})
	{
		entries.SetCaches(&shaders);
	}
	~BuiltinShaderRig()
	{
		library.Unload();
		entries.SetCaches(nullptr);
	}

	NoFiles files;
	Vyn::CShaderCacheEntries entries;
	Vyn::CEffectLibrary library{files, entries};
	VynXenon::CVertexFormats formats;
	VynXenon::CBuiltinShaders builtins;
};

} // namespace TestSupport
