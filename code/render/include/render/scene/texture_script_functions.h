// The texture, colour, textured-poly and vertex-colour script functions: LoadTexture, UnloadTexture,
// IsTextureLoaded, IsTextureInDictionary, ReplaceTexture, HSVtoRGB, RGBtoHSV, SpawnPoly, PreAllocTextureSplat,
// KillTextureSplats, CompressVC, NudgeVC and DumpTextures, and UpdateFxLighting, which refreshes the splats' colours.
//
// The rows are members of `Vyn::CTextureScriptFunctions`, which reaches the asset manager through the pointer the
// program gives (set once the manager exists; while it is null the texture functions say so and answer false). A
// texture is an image asset whose data is its Vyn::CTexture, named by the checksum of the file part of its path
// (after the last '/' or '\'). The colour functions convert between the script data's scales: RGB(A) with 128 as
// full intensity, HSV(A) with hue 0..360, saturation 0..90 and value 0..60; a fourth entry (alpha) is copied.
//
// The vertex-colour functions (CompressVC, NudgeVC) retint the vertex colours of every geometry of the loaded and
// permanent scenes of the scene manager the program gives (none yet: there is nothing to retint); alpha is kept.
//
// The splat functions reach the texture splats (texture_splats.h) once they exist (before: said once, false).
// PreAllocTextureSplat makes the group of a material ahead of use; max_polys outside 1 to kSplatMaxSlots is refused.
// KillTextureSplats with a `box` {width height dist} kills the splats in the box from (-width/2, 0, 0) to
// (width/2, height, dist) (a negative size gives the extent 0 to 0 on its axis); with a `texture` the groups of that
// material or texture; with a `node` the splats within the bounding box of the loaded sector of that name; with the
// flag `all` every splat and trail.
//
// SpawnPoly hands a quad to the spawned polys (spawned_polys.h) once they exist (before: said once, false); it is
// refused (false, said) without a position, dimensions or a positive lifetime, and when the pool is full. Colours are
// integers 0xRRGGBBAA; `just` names the point of the quad the position is (left, center, right; top, center, bottom).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Ass
{
class CAssMan;
}

namespace Vyn
{

class CSceneManager;
class CSpawnedPolys;
class CTextureSplats;
class CTextureSystem;

// The colour conversions on the script data's scales (three channels; alpha is the caller's).
std::array<int32_t, 3> HsvToRgb(int32_t hue, int32_t saturation, int32_t value);
std::array<int32_t, 3> RgbToHsv(int32_t red, int32_t green, int32_t blue);

class CTextureScriptFunctions
{
public:
	// `assets`, `scenes` and `textures` are read on every call: the program's asset manager, scene manager and
	// texture owner, null until they exist (and without scenes or textures, none by default).
	explicit CTextureScriptFunctions(Ass::CAssMan* const& assets,
	                                 const std::unique_ptr<CSceneManager>& scenes = None<CSceneManager>(),
	                                 const std::unique_ptr<CTextureSystem>& textures = None<CTextureSystem>(),
	                                 const std::unique_ptr<CTextureSplats>& splats = None<CTextureSplats>(),
	                                 const std::unique_ptr<CSpawnedPolys>& polys = None<CSpawnedPolys>())
	    : m_assets(assets), m_scenes(scenes), m_textures(textures), m_splats(splats), m_polys(polys)
	{
	}
	// An owner that stays empty, for a part these functions are made without (made where the four kinds are
	// complete, for the owner's destructor; one for each kind the constructor takes).
	template <class T> static const std::unique_ptr<T>& None();

	static std::span<const Script::SFunctionRow> Rows();

	bool LoadTexture(Script::CStruct* params, Script::CScript* script);
	bool UnloadTexture(Script::CStruct* params, Script::CScript* script);
	bool IsTextureLoaded(Script::CStruct* params, Script::CScript* script);
	// Whether a texture named `texture` is in the texture owner's dictionaries (the global one or a loaded one).
	bool IsTextureInDictionary(Script::CStruct* params, Script::CScript* script);
	bool ReplaceTexture(Script::CStruct* params, Script::CScript* script);
	bool HSVtoRGB(Script::CStruct* params, Script::CScript* script);
	bool RGBtoHSV(Script::CStruct* params, Script::CScript* script);
	bool SpawnPoly(Script::CStruct* params, Script::CScript* script);
	bool PreAllocTextureSplat(Script::CStruct* params, Script::CScript* script);
	bool KillTextureSplats(Script::CStruct* params, Script::CScript* script);
	bool UpdateFxLighting(Script::CStruct* params, Script::CScript* script);
	bool CompressVC(Script::CStruct* params, Script::CScript* script);
	bool NudgeVC(Script::CStruct* params, Script::CScript* script);
	bool DumpTextures(Script::CStruct* params, Script::CScript* script);

private:
	// The manager; null (said once) before it exists.
	Ass::CAssMan* Assets() const;
	// The splats; null (said once) before they exist.
	CTextureSplats* Splats() const;

	// Calls `visit` for every geometry of the loaded scenes, then of the permanent ones, whose sector's light group
	// is `lightGroup` (every geometry for 0).
	template <typename Visit> void ForEachSceneGeom(uint32_t lightGroup, Visit&& visit) const;

	Ass::CAssMan* const& m_assets;
	const std::unique_ptr<CSceneManager>& m_scenes;
	const std::unique_ptr<CTextureSystem>& m_textures;
	const std::unique_ptr<CTextureSplats>& m_splats;
	const std::unique_ptr<CSpawnedPolys>& m_polys;
};

} // namespace Vyn
