// The entry's render core (entry_steps_render.cpp, entry_steps_builtin_shaders.cpp, entry_steps_draw_2d.cpp,
// entry_steps_textures.cpp, entry_steps_sprites.cpp, entry_steps_scenes.cpp, entry_steps_texture_functions.cpp): the
// game's files as the texture owner and the material library read them, the material library's script functions,
// the frame duration and shader clock the render parts read, and the steps that make and drop the render core, its
// device objects, the textures, sprites and scenes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/render_core_frames.h"
#include "entry_step.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/scene/texture_system.h"

namespace Host
{
class IGraphicsDevice;
}

namespace Script
{
class CScript;
class CStruct;
struct SFunctionRow;
} // namespace Script

namespace App
{

// The engine parameters of the render core, read while their file is loaded: the screen size (what the render
// values held when a key is absent) and the start-up far distance of the render globals (0 when absent).
struct SRenderEngineParams
{
	float screenWidth = 0.0f;
	float screenHeight = 0.0f;
	float startupFar = 0.0f;
};

// Render (code/render): the texture owner's files and the engine's scene files, the game's data folder through
// the file system.
class CGameDataTextureFiles final : public Vyn::ITextureFiles
{
public:
	bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) override;
};

// Render (code/render): the material library's files, the game's data folder through the file system.
class CGameDataEffectFiles final : public Vyn::IEffectLibraryFiles
{
public:
	bool ReadWhole(const char* fileName, std::vector<uint8_t>& bytes) override;
};

// Render (code/render): the material library's script function, bound while the render core's frame controller
// lives. ReloadShaderBinFile asks the frame controller for a reload at the end of a frame, read as stored (a file
// with a byte-order mark is read as its mark says).
class CEffectScriptFunctions
{
public:
	CEffectScriptFunctions(Vyn::CFrameController& frames, Vyn::CEffectLibrary& effects)
	    : m_frames(frames), m_effects(effects)
	{
	}
	bool ReloadShaderBinFile(Script::CStruct* params, Script::CScript* script);
	// Stores `count` (1 when absent) as the frame controller's capture counter.
	bool ExecutePixCapture(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	Vyn::CFrameController& m_frames;
	Vyn::CEffectLibrary& m_effects;
};

// The frame controller's last measured frame duration while the render core's frames exist (0 without them).
class CFrameDurationRelay final : public Vyn::IFrameDuration
{
public:
	explicit CFrameDurationRelay(const std::unique_ptr<CRenderCoreFrames>& frames) : m_frames(frames) {}
	uint32_t GetLastFrameMicroseconds() const override;

private:
	const std::unique_ptr<CRenderCoreFrames>& m_frames;
};

// Render (code/render): what the effect passes' per-frame time vector is made of, from the process-wide frame timer
// and the song timer.
class CEngineShaderClock final : public Vyn::IShaderClock
{
public:
	float GameSeconds() override;
	float RealSeconds() override;
	float FrameSeconds() override;
	float SongSeconds() override;
};

// The UI texture dictionary the entry loads: "textures/zub_ui.tex.xen" in the game's data.
inline constexpr const char* kUiTextureDictionary = "textures/zub_ui.tex";

// Render core (entry_steps_render.cpp): the render core's screen size, the window, the device with the render core over
// it, and the CPU-skinning buffers. Reads the render core's values of the engine parameter block.
void ReadRenderEngineParams(EntryContext& context);
bool SetScreenSize(EntryContext& context);
bool StartEngine(EntryContext& context);
bool StartRenderSingletons(EntryContext& context);
// Drops the render core and its frame renderer (before the device goes).
void ReleaseRenderCore(EntryContext& context);
// entry_steps_builtin_shaders.cpp: the vertex formats and the built-in shaders, set up with the render device state
// (after the effect passes) and dropped before the effect passes.
bool MakeBuiltinShaders(EntryContext& context, Host::IGraphicsDevice& device);
void ReleaseBuiltinShaders(EntryContext& context);
bool MakeDraw2DList(EntryContext& context);
void ReleaseDraw2DList(EntryContext& context);
bool CreateSkinningBuffers(EntryContext& context);
// Drops the CPU-skinning ring buffers (at the entry's end).
void ReleaseSkinningBuffers(EntryContext& context);

// Textures (entry_steps_textures.cpp, entry_steps_texture_functions.cpp, entry_steps_sprites.cpp): the texture owner
// and the UI texture dictionary.
bool LoadUiTextures(EntryContext& context);
// Marks the services the texture family waits for missing and registers its rows.
bool AddTextureScriptFunctions(EntryContext& context);
// The sprites' owner over the 2D draw list.
bool MakeSprites(EntryContext& context);
void ReleaseSprites(EntryContext& context);
// Drops the texture owner (at the entry's end, before the device).
void ReleaseTextures(EntryContext& context);
// The texture owner over the kept device, made by the first step that needs it.
Vyn::CTextureSystem& MakeTextureSystem(EntryContext& context, Host::IGraphicsDevice& device);
// Scenes (entry_steps_scenes.cpp): made by the render core's step once its parts exist, released after the engine.
bool MakeScenes(EntryContext& context, Host::IGraphicsDevice& device);
void ReleaseScenes(EntryContext& context);

} // namespace App
