// The texture, colour, textured-poly and vertex-colour script functions.
#include "render/scene/texture_script_functions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "assets/ass_man.h"
#include "assets/asset.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "render/platform/texture.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"
#include "render/scene/spawned_polys.h"
#include "render/scene/texture_splats.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

using Crc::literals::operator""_crc;

namespace TextureFunctionsDetail
{
namespace
{

// Carries out the script functions that load and replace textures, convert colours, spawn textured
// polys, manage splats and change the vertex colours of scenes. Rows ties each script name to a
// member, which reads its parameters from the script's struct and passes the work to the asset
// manager or to one of the owners for textures, scenes, splats and polys. Refuse logs what is
// missing and returns false, so a member can return its result directly. Colour conversions also
// write an array back into the calling script's parameters.
bool Refuse(const char* function, const char* what)
{
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning, "%s: no %s given", function, what);
	return false;
}

// The file part of a path: after the last '/' or '\'.
const char* FilePart(const char* path)
{
	// Starting at the whole path means a name without a separator comes back unchanged, and a path
	// ending in one gives an empty string. The result points into the caller's string and lives no
	// longer than it.
	const char* part = path;
	for (const char* at = path; *at != '\0'; ++at)
		if (*at == '/' || *at == '\\')
			part = at + 1;
	return part;
}

// The asset name of a texture path.
uint32_t TextureName(const char* path) { return Crc::GenerateChecksumValue(FilePart(path)); }

// The image asset of that name and its texture; null when either is missing.
CTexture* TextureOf(Ass::CAsset* asset)
{
	// The type must be checked before the cast below, which checks nothing itself. An asset that
	// is not loaded yet counts as missing.
	if (asset == nullptr || asset->GetType() != Ass::AssetType::kImage || !asset->IsLoaded())
		return nullptr;
	return static_cast<CTexture*>(asset->GetData());
}

// A script float as an integer channel: cut toward zero, held inside the integer range (NaN gives 0).
int32_t ChannelOfFloat(float value)
{
	if (std::isnan(value))
		return 0;
	// Casting a float outside the integer range is undefined, so both ends are handled before the
	// cast. The upper test uses 2^31 because the largest int32 has no exact float; the next float
	// below it, 2147483520, still converts.
	if (value <= -2147483648.0f)
		return std::numeric_limits<int32_t>::min();
	if (value >= 2147483648.0f)
		return std::numeric_limits<int32_t>::max();
	return static_cast<int32_t>(value);
}

// Three or four numbers of an integer (or float) array.
bool ReadChannels(const Script::CStruct* params, uint32_t key, std::array<int32_t, 4>& out, uint32_t& count)
{
	Script::CArray* array = nullptr;
	if (params == nullptr || !params->GetArray(key, &array) || array == nullptr)
		return false;
	count = array->GetSize();
	// The count goes back to the caller so that the answer can have as many entries as the
	// question. With 3, out[3] keeps the value the caller gave it. On failure count may already be
	// set, so only the return value tells success.
	if (count != 3 && count != 4)
		return false;
	for (uint32_t i = 0; i < count; ++i)
	{
		if (array->GetType() == Script::ESymbolType::Integer)
			out[i] = array->GetInteger(i);
		else if (array->GetType() == Script::ESymbolType::Float)
			out[i] = ChannelOfFloat(array->GetFloat(i));
		else
			return false;
	}
	return true;
}

// The result reaches the script through its own parameters. The count must not exceed 4, the size
// of values; ReadChannels lets only 3 or 4 through.
void AddChannels(Script::CScript* script, uint32_t key, const std::array<int32_t, 4>& values, uint32_t count)
{
	if (script == nullptr || script->GetParams() == nullptr)
		return;
	Script::CArray array;
	array.SetSizeAndType(count, Script::ESymbolType::Integer);
	for (uint32_t i = 0; i < count; ++i)
		array.SetInteger(i, values[i]);
	script->GetParams()->AddArray(key, &array);
}

// Whether the name ends in ".img" (any case).
bool EndsWithImageSuffix(const std::string& name)
{
	static constexpr char kSuffix[] = ".img";
	if (name.size() < 4)
		return false;
	// The suffix is lower case, so only the name's characters are folded. They go through unsigned
	// char because tolower is undefined for negative values, which a plain char may hold.
	for (size_t i = 0; i < 4; ++i)
		if (std::tolower(static_cast<unsigned char>(name[name.size() - 4 + i])) != kSuffix[i])
			return false;
	return true;
}

// Zero and below become 0.01 rather than 0, so HsvToRgb does not give full black for value 0: v is
// 0.01, and 0.01 * 128 is cut to 1. Small positive values pass unchanged.
float ClampUnit(float value)
{
	if (value <= 0.0f)
		return 0.01f;
	return value > 1.0f ? 1.0f : value;
}

// A colour channel: truncated and held to 0..255 (NaN gives 0).
uint8_t ClampByte(float value)
{
	// Written as a negated test so that NaN, for which each comparison is false, also ends here
	// and never reaches the cast.
	if (!(value > 0.0f))
		return 0;
	return value >= 255.0f ? uint8_t{255} : static_cast<uint8_t>(value);
}

// The nudge's per-vertex noise from the position on a 1/16 grid: ((x * y) xor z) and 0x7fff, the product taken
// modulo 2^32 so that far-off positions give a value, not an overflow.
uint32_t NudgeNoise(const Mth::Vector& position)
{
	// The step through a signed integer keeps negative positions defined, and the unsigned result
	// makes the product wrap. Position (1, 2, 0.5) gives 16 * 32 = 512, and 512 xor 8 = 520.
	const auto grid = [](float value) { return static_cast<uint32_t>(ChannelOfFloat(value * 16.0f)); };
	return ((grid(position.x) * grid(position.y)) ^ grid(position.z)) & 0x7fffu;
}

} // namespace
} // namespace TextureFunctionsDetail

// Gives a reference to an empty pointer that lives until the program ends, one for each T. It can
// therefore be kept by reference where a temporary would dangle.
template <class T> const std::unique_ptr<T>& CTextureScriptFunctions::None()
{
	static const std::unique_ptr<T> none;
	return none;
}
// The template's body is in a source file, so each type used from another source file needs its
// line here, or the program does not link.
template const std::unique_ptr<CSceneManager>& CTextureScriptFunctions::None<CSceneManager>();
template const std::unique_ptr<CTextureSystem>& CTextureScriptFunctions::None<CTextureSystem>();
template const std::unique_ptr<CTextureSplats>& CTextureScriptFunctions::None<CTextureSplats>();
template const std::unique_ptr<CSpawnedPolys>& CTextureScriptFunctions::None<CSpawnedPolys>();

// Hue is in degrees, full saturation is 90, full value is 60, and a full output channel is 128.
// For (120, 90, 60), h is 2, f is 0 and v is 1, so p and t are 0. Sector 2 picks {p, v, t}, giving
// (0, 128, 0).
std::array<int32_t, 3> HsvToRgb(int32_t hue, int32_t saturation, int32_t value)
{
	// Into 0..6 in one step, whatever the hue (a script's hue may be near the integer limits).
	float h = std::fmod(static_cast<float>(hue) / 60.0f, 6.0f);
	// fmod keeps the sign of the hue, so -60 gives -1 and becomes 5, the same as 300 degrees.
	if (h < 0.0f)
		h += 6.0f;
	if (h >= 6.0f) // a tiny negative remainder plus 6 rounds to 6
		h = 0.0f;
	const float s = TextureFunctionsDetail::ClampUnit(static_cast<float>(saturation) / 90.0f);
	const float v = TextureFunctionsDetail::ClampUnit(static_cast<float>(value) / 60.0f);
	const int sector = static_cast<int>(h);
	const float f = h - static_cast<float>(sector);
	const float p = v * (1.0f - s);
	const float q = v * (1.0f - f * s);
	const float t = v * (1.0f - (1.0f - f) * s);
	// (r, g, b) per sector, as indices into {v, q, p, t}.
	static constexpr int kSectorChannels[6][3] = {{0, 3, 2}, {1, 0, 2}, {2, 0, 3}, {2, 1, 0}, {3, 2, 0}, {0, 2, 1}};
	// The order must match the indices in kSectorChannels.
	const float values[4] = {v, q, p, t};
	const int* channels = kSectorChannels[sector < 5 ? sector : 5];
	const float r = values[channels[0]];
	const float g = values[channels[1]];
	const float b = values[channels[2]];
	return {static_cast<int32_t>(r * 128.0f), static_cast<int32_t>(g * 128.0f), static_cast<int32_t>(b * 128.0f)};
}

// Uses the same scales as HsvToRgb. For (128, 64, 0) the maximum is 1 and the minimum 0, so the
// hue is 60 * 0.5 = 30 and the result is (30, 90, 60). Input is not clamped: a red of 255 gives a
// value of 119.
std::array<int32_t, 3> RgbToHsv(int32_t red, int32_t green, int32_t blue)
{
	const float r = static_cast<float>(red) / 128.0f;
	const float g = static_cast<float>(green) / 128.0f;
	const float b = static_cast<float>(blue) / 128.0f;
	const float maximum = std::fmax(r, std::fmax(g, b));
	const float minimum = std::fmin(r, std::fmin(g, b));
	// Black has a maximum of 0, and the test avoids dividing by it.
	const float saturation = maximum != 0.0f ? (maximum - minimum) / maximum : 0.0f;
	float hue = 0.0f;
	// Grey has equal channels and so a range of 0. It skips the divisions below and keeps hue 0.
	if (saturation != 0.0f)
	{
		const float range = maximum - minimum;
		if (r == maximum)
			hue = 60.0f * ((g - b) / range);
		else if (g == maximum)
			hue = 60.0f * (2.0f + (b - r) / range);
		else
			hue = 60.0f * (4.0f + (r - g) / range);
		// Red as the maximum with more blue than green gives a negative hue: (128, 0, 64) gives
		// -30, which becomes 330.
		if (hue < 0.0f)
			hue += 360.0f;
		else if (hue > 360.0f)
			hue -= 360.0f;
	}
	return {static_cast<int32_t>(hue), static_cast<int32_t>(saturation * 90.0f), static_cast<int32_t>(maximum * 60.0f)};
}

// The table is static, so the returned span stays valid after the call. The strings are the names
// scripts call by, so renaming one breaks the scripts that use it.
std::span<const Script::SFunctionRow> CTextureScriptFunctions::Rows()
{
	using F = CTextureScriptFunctions;
	static constexpr Script::SFunctionRow kRows[] = {
	    {"LoadTexture", Script::Member<&F::LoadTexture>()},
	    {"UnloadTexture", Script::Member<&F::UnloadTexture>()},
	    {"IsTextureLoaded", Script::Member<&F::IsTextureLoaded>()},
	    {"IsTextureInDictionary", Script::Member<&F::IsTextureInDictionary>()},
	    {"ReplaceTexture", Script::Member<&F::ReplaceTexture>()},
	    {"HSVtoRGB", Script::Member<&F::HSVtoRGB>()},
	    {"RGBtoHSV", Script::Member<&F::RGBtoHSV>()},
	    {"SpawnPoly", Script::Member<&F::SpawnPoly>()},
	    {"PreAllocTextureSplat", Script::Member<&F::PreAllocTextureSplat>()},
	    {"KillTextureSplats", Script::Member<&F::KillTextureSplats>()},
	    {"UpdateFxLighting", Script::Member<&F::UpdateFxLighting>()},
	    {"CompressVC", Script::Member<&F::CompressVC>()},
	    {"NudgeVC", Script::Member<&F::NudgeVC>()},
	    {"DumpTextures", Script::Member<&F::DumpTextures>()},
	};
	return kRows;
}

// Only logs when there is no manager and still returns null, so callers must test the result.
Ass::CAssMan* CTextureScriptFunctions::Assets() const
{
	if (m_assets == nullptr)
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "asset manager",
		                     "no texture is loaded or found");
	return m_assets;
}

bool CTextureScriptFunctions::LoadTexture(Script::CStruct* params, Script::CScript*)
{
	const char* path = nullptr;
	if (params == nullptr || !params->GetString(0, &path) || path == nullptr)
		return TextureFunctionsDetail::Refuse("LoadTexture", "texture path");
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr)
		return false;
	const uint32_t name = TextureFunctionsDetail::TextureName(path);
	// True means the texture was loaded before this call. A call that has to request the load
	// returns false, even when the request succeeds.
	if (assets->IsAssetLoaded(name))
		return true;
	// The image asset adds ".img.<platform>" to the name it is given.
	std::string file = path;
	// Without the cut, "sky.img" would get the suffix twice. The asset's name was taken from the
	// uncut path above, so it matches what UnloadTexture computes from the same path.
	if (TextureFunctionsDetail::EndsWithImageSuffix(file))
		file.resize(file.size() - 4);
	Ass::CAssetHandle handle;
	assets->LoadAsset(handle, file.c_str(), Ass::AssetType::kImage, name);
	return false;
}

bool CTextureScriptFunctions::UnloadTexture(Script::CStruct* params, Script::CScript*)
{
	uint32_t name = 0;
	const char* path = nullptr;
	// A path is tried first, and a checksum is taken as the asset name only when there is no
	// string.
	if (params != nullptr && params->GetString(0, &path) && path != nullptr)
		name = TextureFunctionsDetail::TextureName(path);
	else if (params == nullptr || !params->GetChecksum(0, &name))
		return TextureFunctionsDetail::Refuse("UnloadTexture", "texture path or name");
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr)
		return false;
	// An asset that is not found counts as already unloaded, and the function still returns true.
	if (Ass::CAsset* asset = assets->FindAsset(name))
	{
		Ass::CAssetHandle handle(asset);
		assets->UnloadAsset(handle);
	}
	return true;
}

bool CTextureScriptFunctions::IsTextureLoaded(Script::CStruct* params, Script::CScript*)
{
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(Crc::NameChecksum("id"), &name))
		return TextureFunctionsDetail::Refuse("IsTextureLoaded", "id");
	Ass::CAssMan* assets = Assets();
	// A missing manager gives false, with the log entry made in Assets.
	return assets != nullptr && TextureFunctionsDetail::TextureOf(assets->FindAsset(name)) != nullptr;
}

bool CTextureScriptFunctions::IsTextureInDictionary(Script::CStruct* params, Script::CScript*)
{
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(Crc::NameChecksum("texture"), &name))
		return TextureFunctionsDetail::Refuse("IsTextureInDictionary", "texture");
	const CTextureSystem* textures = m_textures.get();
	if (textures == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "texture owner",
		                     "no texture is found in a dictionary");
		return false;
	}
	return textures->FindTexture(name) != nullptr;
}

bool CTextureScriptFunctions::ReplaceTexture(Script::CStruct* params, Script::CScript*)
{
	uint32_t source = 0;
	uint32_t destination = 0;
	if (params == nullptr || !params->GetChecksum(Crc::NameChecksum("src"), &source))
		return TextureFunctionsDetail::Refuse("ReplaceTexture", "src");
	if (!params->GetChecksum(Crc::NameChecksum("dest"), &destination))
		return TextureFunctionsDetail::Refuse("ReplaceTexture", "dest");
	Ass::CAssMan* assets = Assets();
	if (assets == nullptr)
		return false;
	// Both handles are named locals, so they last until the copy below is done.
	const Ass::CAssetHandle sourceAsset = assets->GetAsset(source);
	const Ass::CAssetHandle destinationAsset = assets->GetAsset(destination);
	CTexture* from = TextureFunctionsDetail::TextureOf(sourceAsset.GetAsset());
	CTexture* to = TextureFunctionsDetail::TextureOf(destinationAsset.GetAsset());
	if (from == nullptr || to == nullptr)
		return false;
	// The destination texture is changed in place and remains the same object, so pointers to it
	// need no update.
	return to->CopyTextureFrom(*from);
}

bool CTextureScriptFunctions::HSVtoRGB(Script::CStruct* params, Script::CScript* script)
{
	std::array<int32_t, 4> channels{};
	uint32_t count = 0;
	if (!TextureFunctionsDetail::ReadChannels(params, Crc::NameChecksum("hsv"), channels, count))
		return TextureFunctionsDetail::Refuse("HSVtoRGB", "hsv array of 3 or 4 numbers");
	const std::array<int32_t, 3> rgb = HsvToRgb(channels[0], channels[1], channels[2]);
	// The fourth channel passes through unconverted. It is written only when the script gave four
	// numbers, since count limits what AddChannels copies.
	TextureFunctionsDetail::AddChannels(script, Crc::NameChecksum("rgb"), {rgb[0], rgb[1], rgb[2], channels[3]}, count);
	return true;
}

bool CTextureScriptFunctions::RGBtoHSV(Script::CStruct* params, Script::CScript* script)
{
	std::array<int32_t, 4> channels{};
	uint32_t count = 0;
	if (!TextureFunctionsDetail::ReadChannels(params, Crc::NameChecksum("rgb"), channels, count))
		return TextureFunctionsDetail::Refuse("RGBtoHSV", "rgb array of 3 or 4 numbers");
	const std::array<int32_t, 3> hsv = RgbToHsv(channels[0], channels[1], channels[2]);
	TextureFunctionsDetail::AddChannels(script, Crc::NameChecksum("hsv"), {hsv[0], hsv[1], hsv[2], channels[3]}, count);
	return true;
}

// Fills the details from the parameters and hands them over as the last step. Missing positions,
// dimensions or lifetime are therefore refused before the owner is looked at.
bool CTextureScriptFunctions::SpawnPoly(Script::CStruct* params, Script::CScript*)
{
	using TextureFunctionsDetail::Refuse;
	sSpawnedPolyDetails details;
	Mth::Vector vector;
	// A single pos serves as both start and end. Both accepted branches have tested params for
	// null, so the code after them uses it without a test.
	if (params != nullptr && params->GetVector("pos"_crc, &vector))
		details.startPos = details.endPos = vector;
	else if (params != nullptr && params->GetVector("start_pos"_crc, &details.startPos) &&
	         params->GetVector("end_pos"_crc, &details.endPos))
	{
	}
	else
		return Refuse("SpawnPoly", "pos, or start_pos and end_pos");
	details.align = Script::Lib::ReadVector(params, "align_vector"_crc, {0.0f, 0.0f, 1.0f, 1.0f});
	details.up = Script::Lib::ReadVector(params, "up_vector"_crc, {0.0f, 1.0f, 0.0f, 1.0f});
	// Set after the reads, because the script's vectors may bring another w. Directions take 0 and
	// points 1, so that a translation in a matrix moves only the points.
	details.align.w = details.up.w = 0.0f;
	details.startPos.w = details.endPos.w = 1.0f;
	if (!params->GetPair("start_dims"_crc, &details.startDims[0], &details.startDims[1]) ||
	    !params->GetPair("end_dims"_crc, &details.endDims[0], &details.endDims[1]))
		return Refuse("SpawnPoly", "start_dims and end_dims");
	// The finite test is needed besides the sign test: NaN compares false with 0 and infinity is
	// positive, so both would pass the second one.
	if (!params->GetFloat("lifetime"_crc, &details.lifetime) || !std::isfinite(details.lifetime) ||
	    details.lifetime <= 0.0f)
		return Refuse("SpawnPoly", "positive lifetime");
	// Script colours are 0xRRGGBBAA; the prims take 0xAARRGGBB.
	const auto colour = [](int32_t value)
	{
		// Unsigned first, so that the right shift brings in zeros when red is 128 or more.
		// 0x11223344 becomes 0x44112233.
		const auto packed = static_cast<uint32_t>(value);
		return packed >> 8 | packed << 24;
	};
	Script::CArray* starts = nullptr;
	Script::CArray* ends = nullptr;
	// As a packed colour, -1 is 0xFFFFFFFF, so a poly without any colour given is opaque white.
	int32_t start = -1;
	int32_t end = -1;
	// Per-corner colours need both arrays, each with four integers. If either one fails, both are
	// ignored and the single colours are used.
	if (params->GetArray("start_colors"_crc, &starts) && params->GetArray("end_colors"_crc, &ends) &&
	    starts != nullptr && ends != nullptr && starts->GetSize() == 4 && ends->GetSize() == 4 &&
	    starts->GetType() == Script::ESymbolType::Integer && ends->GetType() == Script::ESymbolType::Integer)
	{
		for (uint32_t i = 0; i < 4; ++i)
		{
			details.startColours[i] = colour(starts->GetInteger(i));
			details.endColours[i] = colour(ends->GetInteger(i));
		}
	}
	else
	{
		params->GetInteger("start_color"_crc, &start);
		// Copied before end_color is read, so that a script giving only start_color gets the same
		// colour throughout.
		end = start;
		params->GetInteger("end_color"_crc, &end);
		details.startColours.fill(colour(start));
		details.endColours.fill(colour(end));
	}
	if (Script::Lib::HasFlag(params, "clip_poly"_crc))
		details.flags |= kSpawnedPolyClip;
	Script::CArray* just = nullptr;
	if (params->GetArray("just"_crc, &just) && just != nullptr && just->GetSize() == 2 &&
	    just->GetType() == Script::ESymbolType::Name)
	{
		const uint32_t h = just->GetChecksum(0).GetValue();
		const uint32_t v = just->GetChecksum(1).GetValue();
		// Names other than these give 0, the middle between the two sides. {right, top} gives 1
		// and -1.
		details.hJust = h == "right"_crc ? 1.0f : h == "left"_crc ? -1.0f : 0.0f;
		details.vJust = v == "bottom"_crc ? 1.0f : v == "top"_crc ? -1.0f : 0.0f;
	}
	details.blendName = Script::Lib::ReadChecksum(params, "blendmode"_crc, kSpawnedPolyBlend);
	// A texture that is not loaded leaves a null pointer in the details and does not stop the
	// spawn.
	if (const uint32_t texture = Script::Lib::ReadChecksum(params, "texture"_crc, 0); texture != 0)
		if (Ass::CAssMan* assets = Assets())
			details.texture = TextureFunctionsDetail::TextureOf(assets->FindAsset(texture));
	if (m_polys == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "spawned polys",
		                     "there is no engine to draw them; no poly is spawned");
		return false;
	}
	return m_polys->Spawn(details);
}

// Like Assets, this logs a missing owner and returns null, so callers must test the result.
CTextureSplats* CTextureScriptFunctions::Splats() const
{
	if (m_splats == nullptr)
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "texture splats",
		                     "there is no engine to draw them");
	return m_splats.get();
}

bool CTextureScriptFunctions::PreAllocTextureSplat(Script::CStruct* params, Script::CScript*)
{
	using Script::Lib::ReadInteger;
	const int32_t count = ReadInteger(params, "max_polys"_crc, static_cast<int32_t>(kSplatDefaultSlots));
	const uint32_t material = Script::Lib::ReadChecksum(params, "material"_crc, 0);
	// The signed test comes first, so the cast to unsigned sees only counts of 1 or more.
	if (count < 1 || static_cast<uint32_t>(count) > kSplatMaxSlots)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "PreAllocTextureSplat: max_polys %d is not 1 to %u; nothing is reserved", count, kSplatMaxSlots);
		return false;
	}
	CTextureSplats* splats = Splats();
	return splats != nullptr && splats->GetSplatInstance(material, static_cast<uint32_t>(count)) != nullptr;
}

bool CTextureScriptFunctions::KillTextureSplats(Script::CStruct* params, Script::CScript*)
{
	CTextureSplats* splats = Splats();
	if (splats == nullptr)
		return false;
	// The choices are tried in the order box, texture, node, all, and only the first one given is
	// acted on. With none of them nothing is killed, and the result is still true.
	if (const Script::CStruct* box = Script::Lib::ReadStructure(params, "box"_crc))
	{
		using Script::Lib::ENeed;
		using Script::Lib::ReadFloat;
		// Negative sizes become 0, which keeps the box's minimum from exceeding its maximum.
		const float width = std::max(0.0f, ReadFloat(box, "width"_crc, 0.0f, ENeed::Required));
		const float height = std::max(0.0f, ReadFloat(box, "height"_crc, 0.0f, ENeed::Required));
		const float dist = std::max(0.0f, ReadFloat(box, "dist"_crc, 0.0f, ENeed::Required));
		// The box is centred on x and starts at 0 in y and z: width 4, height 3 and dist 10 give
		// (-2, 0, 0) to (2, 3, 10).
		splats->KillTextureSplatsInBox({-0.5f * width, 0.0f, 0.0f, 1.0f}, {0.5f * width, height, dist, 1.0f});
	}
	else if (const uint32_t texture = Script::Lib::ReadChecksum(params, "texture"_crc, 0); texture != 0)
	{
		splats->KillTextureSplatsByMaterial(texture);
	}
	else if (const uint32_t node = Script::Lib::ReadChecksum(params, "node"_crc, 0); node != 0)
	{
		// The splats on the sector of that name: those within its bounding box.
		CSector* sector = m_scenes != nullptr ? m_scenes->GetSector(node) : nullptr;
		if (sector == nullptr)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
			          "KillTextureSplats: no loaded sector %08X; nothing is killed", node);
			return true;
		}
		const SGeomBox box = sector->GetBoundingBox();
		splats->KillTextureSplatsInBox(box.minimum, box.maximum);
	}
	else if (Script::Lib::HasFlag(params, "all"_crc))
	{
		splats->KillAllTextureSplats();
	}
	return true;
}

bool CTextureScriptFunctions::UpdateFxLighting(Script::CStruct*, Script::CScript*)
{
	// Tests the pointer directly instead of through Splats, so having no splats is not logged and
	// counts as success.
	if (m_splats != nullptr)
		m_splats->RefreshSplatColours();
	return true;
}

// Runs visit on the geometry of sectors in both the ordinary and the permanent scenes. A light
// group of 0 selects all sectors, and sectors without geometry are skipped. Without a scene
// manager nothing is visited, and the callers still return true.
template <typename Visit> void CTextureScriptFunctions::ForEachSceneGeom(uint32_t lightGroup, Visit&& visit) const
{
	if (m_scenes == nullptr)
		return;
	for (std::span<CScene* const> list : {m_scenes->GetScenes(), m_scenes->GetPermanentScenes()})
		for (CScene* scene : list)
			for (CSector* sector : scene->GetSectors())
				if (CGeom* geometry = sector->GetGeometry();
				    geometry != nullptr && (lightGroup == 0 || sector->GetLightGroup() == lightGroup))
					visit(*geometry);
}

// Draws red, green and blue toward target by percent, leaving alpha alone. With target 128 and
// percent 25 the factor is 0.75, so a channel of 200 becomes 72 * 0.75 + 128 = 182. A missing
// percent counts as 0 and changes nothing, while 100 sets each channel to the target.
bool CTextureScriptFunctions::CompressVC(Script::CStruct* params, Script::CScript*)
{
	float target = 0.0f;
	if (params == nullptr || !params->GetFloat(Crc::NameChecksum("target"), &target))
		return TextureFunctionsDetail::Refuse("CompressVC", "target");
	float percent = 0.0f;
	params->GetFloat(Crc::NameChecksum("percent"), &percent);
	uint32_t lightGroup = 0;
	// Without this parameter the group stays 0, which ForEachSceneGeom takes as no filter.
	params->GetChecksum(Crc::NameChecksum("lightgroup"), &lightGroup);
	const float factor = (100.0f - percent) * 0.01f;
	ForEachSceneGeom(lightGroup,
	                 [&](CGeom& geometry)
	                 {
		                 geometry.ChangeVertexColours(
		                     [&](const Mth::Vector&, std::array<uint8_t, 4>& rgba)
		                     {
			                     for (int channel = 0; channel < 3; ++channel)
				                     rgba[channel] = TextureFunctionsDetail::ClampByte(
				                         (static_cast<float>(rgba[channel]) - target) * factor + target);
		                     });
	                 });
	return true;
}

// Scales each vertex's brightness by a factor between 1 - x and just under 1 + x, picked by the
// noise of its position. Vertices at the same position get the same factor, even in different
// sectors.
bool CTextureScriptFunctions::NudgeVC(Script::CStruct* params, Script::CScript*)
{
	float percent = 0.0f;
	if (params == nullptr || !params->GetFloat(Crc::NameChecksum("percent"), &percent))
		return TextureFunctionsDetail::Refuse("NudgeVC", "percent");
	const float x = percent * 0.01f;
	ForEachSceneGeom(
	    0,
	    [&](CGeom& geometry)
	    {
		    geometry.ChangeVertexColours(
		        [&](const Mth::Vector& position, std::array<uint8_t, 4>& rgba)
		        {
			        // The noise is at most 32767, so the quotient stays below 1. With percent 20,
			        // noise 0 gives 0.8, noise 16384 gives 1.0 and the largest noise nearly 1.2.
			        const float factor =
			            1.0f - x +
			            2.0f * x * (static_cast<float>(TextureFunctionsDetail::NudgeNoise(position)) / 32768.0f);
			        // One factor serves all three colour channels, so their proportions hold until
			        // one is clamped at 255; alpha is not touched.
			        for (int channel = 0; channel < 3; ++channel)
				        rgba[channel] = TextureFunctionsDetail::ClampByte(static_cast<float>(rgba[channel]) * factor);
		        });
	    });
	return true;
}

// Nothing to list: the function has no output on this platform.
bool CTextureScriptFunctions::DumpTextures(Script::CStruct*, Script::CScript*) { return true; }

} // namespace Vyn
