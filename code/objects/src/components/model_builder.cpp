// The model builder: the build, the part operations and the member functions a build script calls.
#include "objects/components/model_builder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object.h"
#include "packages/cas_helpers.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/skeleton.h"

namespace Gfx
{

namespace ModelBuilderDetail
{
namespace
{

using Crc::literals::operator""_crc;
using Script::Lib::ReadChecksum;
using Script::Lib::ReadInteger;
using Script::Lib::ReadString;

constexpr uint32_t kPart = "part"_crc;
constexpr uint32_t kHideGeom = "hide_geom"_crc;
constexpr uint32_t kMaterials = "materials"_crc;
constexpr uint32_t kOriginalColours = "original_colors"_crc;
constexpr uint32_t kMaterialIndex = "material_index"_crc;
constexpr uint32_t kDefaultDiffuse = "default_diffuse"_crc;
constexpr uint32_t kAllMaterials = 0xE3787EFA;
constexpr uint32_t kColourParamKey = 0x5FDC2EDB;
constexpr uint32_t kColourParam = 0x179A6A85;
constexpr uint32_t kLinkedPart = 0x741CFD3F;
constexpr uint32_t kLinkedIndex = 0xF117FB4E;
constexpr uint32_t kUnique = 0xF4B4411B;
constexpr uint32_t kReplace = 0x3CCD46C2;
constexpr uint32_t kLinkedReplace = 0x153C27DD;
constexpr uint32_t kObjectScalePart = 0x8B314358;
constexpr uint32_t kKeptBones = 0x20D9AC2F;
constexpr uint32_t kNoScalingCheat = 0xB25E39FD;
constexpr uint32_t kBodyPart = 0x650FAB6D;
constexpr uint32_t kOtherBodyPart = 0x0FC85BAE;
constexpr uint32_t kBodyScaleKey = 0xE6530EF0;
constexpr uint32_t kOtherScaleKey = 0x564E3BC0;
constexpr uint32_t kBoneScaleFlag = 0x3F5F5BC2;
constexpr uint32_t kBodyShapeFlag = 0x3C4D849D;
constexpr uint32_t kBodyShapeOfDesc = 0x1ADE0DD8;
constexpr uint32_t kSwapFlag = 0x1C8F440D;
constexpr uint32_t kUVTarget = 0x8B13B98D;
constexpr uint32_t kAppearanceFunction = 0xBD09544C;
constexpr uint32_t kGeomValueA = 0x01C4B1F7;
constexpr uint32_t kGeomValueB = 0xCBE52C2A;
constexpr uint32_t kGeomValueBDefault = 0x6F1095BD;
constexpr uint32_t kSkeletonScript = 0x9E97D213;
constexpr uint32_t kRagdollOfDesc = 0xA3D56882;
constexpr uint32_t kRagdollParams = 0xB8BC580E;
constexpr uint32_t kDefaultRagdollParams = 0x2E0CB1D9;
constexpr uint32_t kUpdatesOnChange = 0x20;
// Room for materials in the fixed arrays of SaveBaseColours and ModulateColor; further materials
// of a geom or desc are not recorded.
constexpr int kMaxMaterials = 16;

using Colour = std::array<float, 3>;

// The colour a colour structure gives: "h", "s", "v" (degrees, percent), else "r", "g", "b" (bytes); none
// otherwise.
bool ColourOf(const Script::CStruct* structure, Colour& out)
{
	if (structure == nullptr)
		return false;
	// The three variables are shared by both forms. An incomplete h, s, v set may leave values in
	// them, but the r, g, b form counts only if it overwrites all three. `out` is left alone on
	// failure.
	int32_t a = 0, b = 0, c = 0;
	if (structure->GetInteger("h"_crc, &a) && structure->GetInteger("s"_crc, &b) && structure->GetInteger("v"_crc, &c))
	{
		Cas::HsvToRgb(static_cast<float>(a), static_cast<float>(b) * 0.01f, static_cast<float>(c) * 0.01f, &out[0],
		              &out[1], &out[2]);
		return true;
	}
	if (structure->GetInteger("r"_crc, &a) && structure->GetInteger("g"_crc, &b) && structure->GetInteger("b"_crc, &c))
	{
		// The factor is 1/255, so byte 255 becomes about 1.0 and 51 about 0.2. In the form above,
		// s 50 and v 50 become 0.5 each while h stays in degrees.
		out = {static_cast<float>(a) * 0.003921569f, static_cast<float>(b) * 0.003921569f,
		       static_cast<float>(c) * 0.003921569f};
		return true;
	}
	return false;
}

// The colour applied to `base`: the colour itself when replacing, else the colour at twice its value multiplied
// onto the base (so a colour of value 50 leaves the base as it is), clamped to 0..1.
Colour ApplyColour(const Colour& base, const Colour& colour, bool replace)
{
	if (replace)
		return colour;
	float h = 0.0f, s = 0.0f, v = 0.0f;
	// Doubling is done on the value in HSV, so hue and saturation stay. A grey of value 25 doubles
	// to 0.5 and turns a base channel of 0.8 into 0.4.
	Cas::RgbToHsv(colour[0], colour[1], colour[2], &h, &s, &v);
	Colour doubled{};
	Cas::HsvToRgb(h, s, v * 2.0f, &doubled[0], &doubled[1], &doubled[2]);
	Colour out{};
	for (size_t i = 0; i < 3; ++i)
		out[i] = std::clamp(base[i] * doubled[i], 0.0f, 1.0f);
	return out;
}

// Entry `index` of an "original_colors" array (arrays of four floats); false when there is none.
bool OriginalColour(const Script::CArray* colours, uint32_t index, Colour& out)
{
	if (colours == nullptr || index >= colours->GetSize())
		return false;
	const Script::CArray* entry = colours->GetArray(index);
	// Entries are saved with four floats, but three are enough here: the fourth is not used, and
	// painting sets its own 1.0.
	if (entry == nullptr || entry->GetSize() < 3)
		return false;
	for (uint32_t i = 0; i < 3; ++i)
		out[i] = entry->GetFloat(i);
	return true;
}

Script::CArray* ArrayOf(const Script::CStruct* structure, uint32_t key)
{
	Script::CArray* array = nullptr;
	return structure != nullptr && structure->GetArray(key, &array) ? array : nullptr;
}

// A desc without "geomname" uses the part's name for its geom, so the steps that add, paint and
// map a part agree on the name as long as they ask here.
uint32_t GeomNameOf(const Script::CStruct* desc, uint32_t part) { return ReadChecksum(desc, "geomname"_crc, part); }

constexpr const char* kMeshKeys[] = {"mesh1", "mesh2", "mesh3", "mesh4"};

} // namespace
} // namespace ModelBuilderDetail

CModelBuilder::CModelBuilder(uint32_t id, Ass::CAssMan* assets) : m_builderId(id), m_assets(assets)
{
	// The build script's member calls run in the builder's asset context: models load from the object's package.
	SetAssetContext(id);
}

CModelBuilder::~CModelBuilder() = default;

void CModelBuilder::BuildModel(const CModelAppearance& appearance, Vyn::CModel* model, CSkeleton* skeleton,
                               Obj::CBaseComponent* ragdoll, const Script::CStruct* params, uint32_t script)
{
	using namespace ModelBuilderDetail;
	// Mode 0 makes changes to a real model. The visitor is cleared so that none from an earlier
	// visit is kept.
	m_mode = 0;
	m_visitor = nullptr;
	Build(appearance, model, skeleton, ragdoll, params, script);
}

void CModelBuilder::VisitModel(const CModelAppearance& appearance, Vyn::CModel* model, CSkeleton* skeleton,
                               IModelVisitor* visitor, const Script::CStruct* params, uint32_t script)
{
	using namespace ModelBuilderDetail;
	// In mode 1 the same build script runs, but AddGeom and ReplaceTexture report to the visitor
	// instead of loading or changing anything. Steps such as ModulateColor, SetSkeleton and
	// SetRagdoll refuse in this mode.
	m_mode = 1;
	m_visitor = visitor;
	Build(appearance, model, skeleton, nullptr, params, script);
}

void CModelBuilder::Build(const CModelAppearance& appearance, Vyn::CModel* model, CSkeleton* skeleton,
                          Obj::CBaseComponent* ragdoll, const Script::CStruct* params, uint32_t script)
{
	using namespace ModelBuilderDetail;
	// A held appearance marks a build in progress. A nested build would overwrite the model,
	// skeleton and ragdoll pointers that the outer script is still using.
	if (m_appearance != nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "model builder %08X: a build script started another build; refused", m_builderId);
		return;
	}
	Script::CAssetContextScope context(m_builderId);
	m_skeletonSwaps = 0;
	m_ragdollSetups = 0;
	m_model = model;
	// The stored group changes only when params gives one; AddGeom later applies it to each geom
	// it loads if it isn't 0.
	uint32_t lightGroup = 0;
	if (params != nullptr && params->GetChecksum("LightGroup"_crc, &lightGroup))
		m_lightGroup = lightGroup;
	m_ragdoll = ragdoll;
	m_skeleton = skeleton;
	// The script works on a private copy, so parts cleared or altered during the build don't reach
	// the caller's appearance.
	m_appearance = std::make_unique<CModelAppearance>(appearance);
	// The builder is the script's object, so the script's member calls arrive in
	// CallMemberFunction and find the state set above. Script 0 selects the default build script.
	Script::RunScript(script != 0 ? script : kDefaultBuildScript, params, this);
	// The pointers are borrowed for the length of the build and are dropped here, so calls outside
	// a build find null and do nothing. Resetting the appearance also lets the next build start.
	m_model = nullptr;
	m_skeleton = nullptr;
	m_ragdoll = nullptr;
	m_appearance.reset();
}

Script::CStruct* CModelBuilder::DescOf(uint32_t part)
{
	using namespace ModelBuilderDetail;
	if (m_appearance == nullptr)
		return nullptr;
	Script::CStruct* desc = m_appearance->GetPartDesc(part);
	// An id of 0 means the part has no desc chosen, which is normal and stays silent. The warning
	// is for an id that is set but can't be resolved.
	const uint32_t id = m_appearance->GetPartDescId(part);
	if (desc == nullptr && id != 0)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "model builder %08X: part %08X names desc %08X, which its table lacks: the part is left out",
		          m_builderId, part, id);
	return desc;
}

bool CModelBuilder::AddGeom(uint32_t geom, const char* mesh, const char* texDict, uint32_t a, uint32_t b)
{
	using namespace ModelBuilderDetail;
	// The visitor's answer is passed back as the result. No model is needed on this path, and the
	// names go to the visitor unhashed.
	if (m_mode == 1)
		return m_visitor != nullptr && m_visitor->VisitGeom(m_builderId, geom, mesh, texDict, a, b);
	if (m_mode != 0 || m_model == nullptr || mesh == nullptr)
		return false;
	// Mesh and texture dictionary are looked up by the checksums of their names; a missing
	// dictionary name is passed as 0. `geom` is the name the later steps use to reach the result.
	Vyn::CGeom* made = m_model->AddGeomFromFile(Crc::GenerateChecksumValue(mesh), geom,
	                                            texDict != nullptr ? Crc::GenerateChecksumValue(texDict) : 0, true);
	if (made == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "model builder %08X: geom %08X: no model \"%s\": left out", m_builderId, geom, mesh);
		return false;
	}
	if (m_lightGroup != 0)
		made->SetLightGroup(m_lightGroup);
	return true;
}

bool CModelBuilder::ReplaceTexture(uint32_t geom, const char* from, const char* to)
{
	using namespace ModelBuilderDetail;
	// As in AddGeom, a visit reports the names and leaves the model untouched.
	if (m_mode == 1)
		return m_visitor != nullptr && m_visitor->VisitTexture(geom, from, to);
	if (m_mode != 0 || m_model == nullptr || from == nullptr || to == nullptr)
		return false;
	if (m_model->ReplaceTexture(geom, from, to, 0))
		return true;
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
	          "model builder %08X: geom %08X: no texture \"%s\" to replace with \"%s\": left as it is", m_builderId,
	          geom, from, to);
	return false;
}

bool CModelBuilder::AddPart(uint32_t part, uint32_t a, uint32_t b)
{
	using namespace ModelBuilderDetail;
	Script::CStruct* desc = DescOf(part);
	// A part that is absent or has no usable desc is no failure: there is nothing to add. A hidden
	// part is told apart by returning false.
	if (desc == nullptr)
		return true;
	const Script::CStruct* partStruct = m_appearance->GetPartStruct(part);
	if (partStruct != nullptr && partStruct->ContainsFlag(kHideGeom))
		return false;
	const uint32_t geom = GeomNameOf(desc, part);
	// The results of AddGeom are not looked at, so one mesh that fails to load doesn't keep the
	// others out. All meshes of a part share one geom name, and "tex" goes with the main mesh
	// alone.
	if (const char* mesh = ReadString(desc, "mesh"_crc, nullptr))
		AddGeom(geom, mesh, ReadString(desc, "tex"_crc, nullptr), a, b);
	for (const char* key : kMeshKeys)
		if (const char* mesh = ReadString(desc, Crc::GenerateChecksumValue(key), nullptr))
			AddGeom(geom, mesh, nullptr, a, b);
	// The colours must be saved now, while the materials are freshly loaded: ModulateColor works
	// from these saved values, and it skips any material that has none. A visit loads nothing, so
	// it has nothing to save.
	if (m_mode == 0)
		SaveBaseColours(desc, geom);
	return true;
}

void CModelBuilder::SaveBaseColours(Script::CStruct* desc, uint32_t geom)
{
	using namespace ModelBuilderDetail;
	// The colours are stored in the desc, which comes from the part's table and not from the
	// appearance. Once saved they are kept, so a later build can't record a painted colour as the
	// original.
	if (m_model == nullptr || desc->HasComponentNamed(kOriginalColours))
		return;
	const bool all = desc->ContainsFlag(kAllMaterials);
	// Entry i of the saved array belongs to material i of this list. ModulateColor relies on that
	// order, both for the geom's full list and for the desc's "materials".
	std::array<uint32_t, kMaxMaterials> materials{};
	uint32_t count = 0;
	if (all)
		count = m_model->GetGeomMaterials(geom, materials);
	else if (const Script::CArray* listed = ArrayOf(desc, kMaterials))
		for (uint32_t i = 0; i < listed->GetSize() && count < materials.size(); ++i)
			materials[count++] = listed->GetChecksum(i).GetValue();
	const uint32_t parameter = ReadChecksum(desc, kColourParamKey, kColourParam);
	Script::CArray colours;
	colours.SetSizeAndType(count, Script::ESymbolType::Array);
	for (uint32_t i = 0; i < count; ++i)
	{
		std::array<float, 4> value{};
		// The fallback decides what a later multiply gives. For the full list it is 0, so the
		// material stays black; for a listed material it is 1, so the result is the doubled colour
		// itself.
		if (!m_model->GetMaterialParam(materials[i], parameter, value))
			value = all ? std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f} : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
		auto* entry = new Script::CArray;
		entry->SetSizeAndType(4, Script::ESymbolType::Float);
		for (uint32_t c = 0; c < 4; ++c)
			entry->SetFloat(c, value[c]);
		colours.SetArray(i, entry);
	}
	desc->AddArray(kOriginalColours, &colours);
	Script::CleanUpArray(&colours);
}

// Only the part in the builder's copy goes, so later steps find no desc for it and pass over it.
// Geoms already in the model stay.
bool CModelBuilder::ClearPart(uint32_t part)
{
	using namespace ModelBuilderDetail;
	if (m_appearance != nullptr)
		m_appearance->RemoveKey(part);
	return true;
}

bool CModelBuilder::HideGeom(uint32_t geom, bool hide) { return m_model != nullptr && m_model->HideGeom(geom, hide); }

bool CModelBuilder::ModulateColor(const Script::CStruct* params)
{
	using namespace ModelBuilderDetail;
	// A visit has no colours to report, and outside a build there is no appearance to read.
	if (m_mode == 1 || m_appearance == nullptr || m_model == nullptr)
		return false;
	const uint32_t part = ReadChecksum(params, kPart, 0);
	const Script::CStruct* partStruct = m_appearance->GetPartStruct(part);
	const Script::CStruct* desc = DescOf(part);
	// True, because a part that isn't there needs no colour.
	if (partStruct == nullptr || desc == nullptr)
		return true;

	const Script::CArray* materials = ArrayOf(desc, kMaterials);
	const Script::CArray* originals = ArrayOf(desc, kOriginalColours);
	const bool all = desc->ContainsFlag(kAllMaterials);
	const bool unique = desc->ContainsFlag(kUnique);
	bool replace = desc->ContainsFlag(kReplace);
	const uint32_t parameter = ReadChecksum(desc, kColourParamKey, kColourParam);
	int32_t index = ReadInteger(desc, kMaterialIndex, 0);
	uint32_t geom = GeomNameOf(desc, part);
	uint32_t linked = 0;
	// A linked part lends its geom, materials, saved colours and replace setting, so this part's
	// colour lands on the other part's geom. The colour parameter, the all-materials and unique
	// flags and the default colours still come from this part's own desc.
	if (desc->GetChecksum(kLinkedPart, &linked))
	{
		const Script::CStruct* linkedDesc = m_appearance->GetPartDesc(linked);
		geom = GeomNameOf(linkedDesc, linked);
		// The index is still read from this part's desc but under another key, and it defaults to
		// 1, the second material, instead of 0.
		index = ReadInteger(desc, kLinkedIndex, 1);
		materials = ArrayOf(linkedDesc, kMaterials);
		originals = ArrayOf(linkedDesc, kOriginalColours);
		replace = linkedDesc != nullptr && linkedDesc->ContainsFlag(kLinkedReplace);
	}

	// A missing key counts as 1, which takes the colour from the desc. SetPart writes 0 together
	// with h, s and v, and then the part's own structure is the colour.
	const bool useDefault = ReadInteger(partStruct, kAppearanceOwnColourKey, 1) != 0;
	const Script::CStruct* colourStruct = partStruct;
	if (useDefault)
	{
		const Script::CArray* defaults = ArrayOf(desc, kDefaultDiffuse);
		// With two default colours, index 1 picks the second. A negative index or one of 2 or more
		// gives null, ColourOf then fails, and the material keeps its colour.
		colourStruct = defaults != nullptr && index >= 0 && static_cast<uint32_t>(index) < defaults->GetSize()
		                   ? defaults->GetStructure(static_cast<uint32_t>(index))
		                   : nullptr;
	}
	Colour colour{};
	if (!ColourOf(colourStruct, colour))
		return true;

	// Each paint starts from the saved colour and not from the present one, so painting twice
	// doesn't multiply twice. A material without a saved entry is left as it is.
	auto paint = [&](uint32_t material, uint32_t entry)
	{
		Colour base{};
		if (!OriginalColour(originals, entry, base))
			return;
		const Colour out = ApplyColour(base, colour, replace);
		m_model->SetGeomMaterialParam4(geom, material, parameter, out[0], out[1], out[2], 1.0f);
	};
	if (all)
	{
		// Materials are made unique before the list is taken, so the list holds the names that the
		// geom has at that point.
		if (unique)
			m_model->MakeMaterialUnique(geom);
		std::array<uint32_t, kMaxMaterials> list{};
		const uint32_t count = m_model->GetGeomMaterials(geom, list);
		// The position in the list doubles as the index of the saved colour, because
		// SaveBaseColours filled its array from the same call.
		for (uint32_t i = 0; i < count; ++i)
			paint(list[i], i);
		return true;
	}
	// The index comes from script data, so its sign is tested before the cast: -1 would otherwise
	// become a huge unsigned number.
	if (materials == nullptr || index < 0 || static_cast<uint32_t>(index) >= materials->GetSize())
		return true;
	const uint32_t material = materials->GetChecksum(static_cast<uint32_t>(index)).GetValue();
	if (unique)
		m_model->MakeMaterialUniqueOn(geom, material);
	// The same index serves both arrays, as the saved colours were written in the order of the
	// desc's "materials".
	paint(material, static_cast<uint32_t>(index));
	return true;
}

bool CModelBuilder::SetUVMatrix(uint32_t part, uint32_t target)
{
	using namespace ModelBuilderDetail;
	// A missing part or target counts as done and gives true. From the default check on, false
	// means that no matrix was set.
	if (m_appearance == nullptr || m_model == nullptr)
		return true;
	const Script::CStruct* partStruct = m_appearance->GetPartStruct(part);
	const Script::CStruct* targetDesc = m_appearance->GetPartDesc(target);
	if (partStruct == nullptr || targetDesc == nullptr)
		return true;
	int32_t useDefault = 1;
	// Without the key the part keeps the default mapping, so a custom one needs an explicit 0.
	if (!partStruct->GetInteger("use_default_uv"_crc, &useDefault) || useDefault != 0)
		return false;
	// The adjustment named after the part: "<part>_adjust" in the target's desc.
	const char* partName = Script::FindChecksumNameOrNull(part);
	if (partName == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "model builder %08X: part %08X has no known name to find its UV adjustment by", m_builderId, part);
		return false;
	}
	const std::string adjustName = std::string(partName) + "_adjust";
	Script::CStruct* adjust = nullptr;
	Script::CStruct* pass = nullptr;
	uint32_t material = 0;
	if (!targetDesc->GetStructure(Crc::GenerateChecksumValue(adjustName.c_str()), &adjust) || adjust == nullptr ||
	    !adjust->GetChecksum("material"_crc, &material) || !adjust->GetStructure("pass"_crc, &pass))
		return false;
	// All four values are required; if one is missing nothing is applied, so a mapping is never
	// mixed with made-up zeros.
	float u = 0.0f, v = 0.0f, scale = 0.0f, rotation = 0.0f;
	if (!partStruct->GetFloat("uv_u"_crc, &u) || !partStruct->GetFloat("uv_v"_crc, &v) ||
	    !partStruct->GetFloat("uv_scale"_crc, &scale) || !partStruct->GetFloat("uv_rot"_crc, &rotation))
		return false;
	Mth::Matrix m;
	// Texture space runs from 0 to 1, so moving by -0.5 puts its centre at the origin. Scaling and
	// turning then work about the centre, and the 0.5 added at the end moves it back.
	m[3] = Mth::Vector(-0.5f, -0.5f, 0.0f, 1.0f);
	Mth::Matrix scaling;
	// The scale is a percentage: 200 gives a factor of 2, and at 100 the coordinates keep their
	// size.
	for (int axis = 0; axis < 3; ++axis)
		scaling[axis][axis] = scale * 0.01f;
	Mth::Matrix turn;
	// The factor is pi/180, turning degrees into radians.
	Mth::CreateRotateZMatrix(turn, rotation * 0.017453292f);
	m = m * scaling * turn;
	// The offset follows the scaled and turned axes, not the plain u and v directions. With scale
	// 100, no rotation, u 10 and v 0, t.x is 0.1 - 0.5 = -0.4, and the final x offset is 0.1.
	const Mth::Vector t = m[0] * (u * 0.01f) + m[1] * (v * 0.01f) + m[3];
	m[3].x = t.x + 0.5f;
	m[3].y = t.y + 0.5f;
	m[3].z = t.z;
	// The matrix goes on the target's geom, although the values came from `part`. The pass number
	// defaults to 0 if the pass structure has none.
	return m_model->SetGeomUVMatrix(ModelBuilderDetail::GeomNameOf(targetDesc, target), material,
	                                ReadInteger(pass, "pass"_crc, 0), m);
}

bool CModelBuilder::ReplaceTextureByKeys(const Script::CStruct* desc, uint32_t part, uint32_t replaceKey,
                                         uint32_t withKey, uint32_t inKey, bool swap)
{
	using namespace ModelBuilderDetail;
	// A desc without this key has no replacement in this slot, which is normal. Once it is there,
	// the matching texture is required.
	const char* replace = ReadString(desc, replaceKey, nullptr);
	if (replace == nullptr)
		return false;
	const char* with = ReadString(desc, withKey, nullptr, Script::Lib::ENeed::Required);
	if (with == nullptr)
		return false;
	// The geom to change defaults to the part's name.
	const uint32_t in = ReadChecksum(desc, inKey, part);
	// Swapping turns the pair round, so the same keys can put the first texture back after it was
	// replaced.
	return swap ? ReplaceTexture(in, with, replace) : ReplaceTexture(in, replace, with);
}

bool CModelBuilder::ReplacePartTextures(uint32_t part, bool swap)
{
	using namespace ModelBuilderDetail;
	const Script::CStruct* desc = DescOf(part);
	if (desc == nullptr)
		return false;
	bool any = ReplaceTextureByKeys(desc, part, "REPLACE"_crc, "WITH"_crc, "IN"_crc, swap);
	// The numbered slots 1 to 6 are all tried, so a gap in the numbering doesn't hide later ones.
	for (int i = 1; i <= 6; ++i)
	{
		const std::string n = std::to_string(i);
		// The call stands before `|| any` on purpose: the other way round, one success would
		// short-circuit and skip every later replacement.
		any = ReplaceTextureByKeys(desc, part, Crc::GenerateChecksumValue(("replace" + n).c_str()),
		                           Crc::GenerateChecksumValue(("with" + n).c_str()),
		                           Crc::GenerateChecksumValue(("in" + n).c_str()), swap) ||
		      any;
	}
	return any;
}

bool CModelBuilder::ClearGeoms()
{
	using namespace ModelBuilderDetail;
	if (m_model != nullptr)
		m_model->ClearGeoms();
	return true;
}

bool CModelBuilder::ExpandBoundingSphere()
{
	using namespace ModelBuilderDetail;
	if (m_model == nullptr)
		return false;
	// The present scale is read here, so this step has to come after the scale is set. The exact
	// comparison with 1 is a shortcut for a model that was never scaled.
	const Mth::Vector& s = m_model->GetScale();
	if (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f)
		return true;
	Mth::Vector sphere = m_model->GetBoundingSphere();
	// The radius in w grows by the largest axis, so that the sphere covers a model stretched in
	// one direction. Scale 1, 1.2, 0.9 turns a radius of 50 into 60.
	sphere.w *= std::max({s.x, s.y, s.z});
	m_model->SetBoundingSphereDirty(sphere);
	return true;
}

bool CModelBuilder::RemovePolys() { return m_model != nullptr && m_model->ApplyFaceHiding(); }

bool CModelBuilder::ResetScale()
{
	using namespace ModelBuilderDetail;
	// The model's scale is reset even without a skeleton; the result tells whether bone scales
	// were reset too. Run this before ApplyBoneScale, which multiplies onto whatever scale the
	// bones already have.
	if (m_model != nullptr)
		m_model->SetScale(Mth::Vector(1.0f, 1.0f, 1.0f, 1.0f));
	if (m_skeleton == nullptr)
		return false;
	m_skeleton->ResetBoneScales();
	return true;
}

bool CModelBuilder::ApplyBodyShape(const Script::CStruct* shape)
{
	using namespace ModelBuilderDetail;
	if (m_skeleton == nullptr)
		return false;
	// Null asks for the appearance's own "body_shape". If it has none, `shape` stays null and the
	// call fails. The cast only fits the pointer to the getter's signature; the structure isn't
	// changed here.
	if (shape == nullptr && m_appearance != nullptr)
		m_appearance->Structure().GetStructure("body_shape"_crc, const_cast<Script::CStruct**>(&shape));
	return shape != nullptr && m_skeleton->ApplyBoneScales(shape);
}

bool CModelBuilder::ApplyBoneScale(uint32_t part, uint32_t fallback)
{
	using namespace ModelBuilderDetail;
	if (m_appearance == nullptr || m_skeleton == nullptr)
		return false;
	// The part's own scale comes first. Otherwise the desc of the `fallback` part may hold a
	// structure under this part's name.
	const Script::CStruct* scale = m_appearance->GetPartStruct(part);
	if (scale == nullptr)
	{
		Script::CStruct* fallbackDesc = m_appearance->GetPartDesc(fallback);
		Script::CStruct* found = nullptr;
		if (fallbackDesc != nullptr && fallbackDesc->GetStructure(part, &found))
			scale = found;
	}
	int32_t x = 0, y = 0, z = 0;
	// Scaling is opt-in: without use_default_scale the value counts as 1 and the bones are left
	// alone. A set that lacks x, y or z is ignored as a whole.
	if (scale == nullptr || ReadInteger(scale, "use_default_scale"_crc, 1) != 0 || !scale->GetInteger("x"_crc, &x) ||
	    !scale->GetInteger("y"_crc, &y) || !scale->GetInteger("z"_crc, &z))
		return false;
	// The part's name is also the name of a global array that lists the bones it scales.
	const Script::CArray* bones = Script::GetArray(part);
	const Script::CArray* kept = Script::GetArray(kKeptBones);
	if (bones == nullptr)
		return false;
	for (uint32_t i = 0; i < bones->GetSize(); ++i)
	{
		const uint32_t bone = bones->GetChecksum(i).GetValue();
		bool propagate = true;
		// A bone found in the kept list is scaled with propagate false, any other with true.
		// Without that list all bones propagate.
		for (uint32_t k = 0; kept != nullptr && k < kept->GetSize(); ++k)
			propagate = propagate && kept->GetChecksum(k).GetValue() != bone;
		Mth::Vector current(1.0f, 1.0f, 1.0f, 1.0f);
		if (!m_skeleton->GetBoneScale(bone, &current))
			continue;
		// The percentages multiply onto the current scale, so several parts can add up on one
		// bone: x 120 on a bone at 1.1 gives 1.32. Bones the skeleton doesn't have were skipped
		// above.
		m_skeleton->SetBoneScale(bone,
		                         Mth::Vector(current.x * static_cast<float>(x) / 100.0f,
		                                     current.y * static_cast<float>(y) / 100.0f,
		                                     current.z * static_cast<float>(z) / 100.0f, 1.0f),
		                         propagate);
	}
	return false;
}

bool CModelBuilder::ApplyObjectScale()
{
	using namespace ModelBuilderDetail;
	if (m_appearance == nullptr || m_model == nullptr)
		return false;
	float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	Script::CStruct* bodyShape = nullptr;
	// The first source that works wins: values at the top of the appearance, then its
	// "body_shape", then the scale part below. The || keeps body_shape from being read when the
	// first has answered.
	if (Cas::GetColorParams(&m_appearance->Structure(), scale) ||
	    (m_appearance->Structure().GetStructure("body_shape"_crc, &bodyShape) && Cas::GetColorParams(bodyShape, scale)))
	{
		m_model->SetScale(Mth::Vector(scale[0], scale[1], scale[2], scale[3]));
		return true;
	}
	const Script::CStruct* part = m_appearance->GetPartStruct(kObjectScalePart);
	int32_t x = 0, y = 0, z = 0;
	// These are whole percentages, so 95 becomes 0.95. If the part is missing, incomplete or set
	// to default, the model keeps its scale and the call still succeeds.
	if (part != nullptr && ReadInteger(part, "use_default_scale"_crc, 1) == 0 && part->GetInteger("x"_crc, &x) &&
	    part->GetInteger("y"_crc, &y) && part->GetInteger("z"_crc, &z))
		m_model->SetScale(Mth::Vector(static_cast<float>(x) / 100.0f, static_cast<float>(y) / 100.0f,
		                              static_cast<float>(z) / 100.0f, 1.0f));
	return true;
}

bool CModelBuilder::Finalize()
{
	using namespace ModelBuilderDetail;
	if (m_model != nullptr)
		m_model->TouchGeoms();
	return true;
}

bool CModelBuilder::RunPartScript(uint32_t part, uint32_t key)
{
	using namespace ModelBuilderDetail;
	const Script::CStruct* desc = m_appearance != nullptr ? m_appearance->GetPartDesc(part) : nullptr;
	Script::SScriptValue value;
	// A null desc gives a null component, and the test below stops there before desc is used. The
	// component is also needed for its size, which tells how many bytes of script the payload
	// holds.
	const Script::CComponent* component = desc != nullptr ? desc->ContainsComponentNamed(key) : nullptr;
	if (component == nullptr || !desc->GetScript(key, &value) || value.payload == nullptr)
		return false;
	Script::CScript script;
	// The script runs on the appearance and not on the builder, so its member calls are those of
	// CModelAppearance and change the copy used by this build.
	if (!script.SetScriptCopy(key, Script::TokenBytes(value.payload, component->size), nullptr, m_appearance.get()))
		return false;
	// The script must finish within this many updates. One that waits longer is given up and
	// reported as false, so it can't hang the build.
	for (int i = 0; i < Script::kMaxRunScriptUpdates; ++i)
		if (script.Update() == Script::EUpdateResult::Finished)
			return true;
	return false;
}

Ass::CAssetHandle CModelBuilder::AssetInContext(uint32_t name) const
{
	// The scope makes the lookup run in this builder's asset context and ends with the function.
	// The callers have checked m_assets for null.
	const Ass::CScopedAssetContext context(m_assets, m_builderId);
	return m_assets->GetAsset(name);
}

bool CModelBuilder::SetSkeleton(uint32_t name, uint32_t script)
{
	using namespace ModelBuilderDetail;
	if (m_mode != 0 || m_skeleton == nullptr || m_assets == nullptr)
		return false;
	const Ass::CAssetHandle asset = AssetInContext(name);
	const auto* data = static_cast<const CSkeletonData*>(asset.GetData());
	if (data == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "model builder %08X: no skeleton %08X to swap to: the skeleton is kept", m_builderId, name);
		return false;
	}
	// A swap to the current skeleton or to one with another bone count is refused without a log.
	// SetSkeletonAsset stands last, so it runs only once the cheaper tests have passed.
	if (data->GetName() == m_skeleton->GetSkeletonName() || data->GetBoneCount() != m_skeleton->GetBoneCount() ||
	    !m_skeleton->SetSkeletonAsset(asset))
		return false;
	// The ragdoll is told the new name after the swap has succeeded, so the two can't disagree
	// after a refusal.
	if (auto* ragdoll = dynamic_cast<IBuildRagdoll*>(m_ragdoll))
		ragdoll->SetSkeletonName(data->GetName());
	// The owning object is reached through the ragdoll component, so without one the change script
	// doesn't run. The owner must also carry the update flag.
	Obj::CCompositeObject* owner = m_ragdoll != nullptr ? m_ragdoll->GetObject() : nullptr;
	if (script != 0 && owner != nullptr && (owner->GetFlags() & kUpdatesOnChange) != 0)
		Script::RunScript(script, nullptr, owner);
	++m_skeletonSwaps;
	return true;
}

bool CModelBuilder::SetRagdoll(uint32_t name, const Script::CStruct* structure, const Script::CStruct* params,
                               uint32_t skeleton)
{
	// The component is held by its general base type; one that doesn't offer the ragdoll interface
	// gives null here, just like no component at all.
	auto* ragdoll = dynamic_cast<IBuildRagdoll*>(m_ragdoll);
	if (m_mode != 0 || ragdoll == nullptr || m_assets == nullptr)
		return false;
	const Ass::CAssetHandle asset = AssetInContext(name);
	// A missing asset counts as 0 bones and is refused. The new ragdoll must have as many bones as
	// the present one, so 20 against 18 leaves the old setup in place.
	const int bones = asset.GetData() != nullptr ? ragdoll->RagdollBoneCountOf(asset) : 0;
	if (bones == 0 || bones != ragdoll->GetRagdollBoneCount() ||
	    !ragdoll->SetUpRagdoll(asset, structure, params, skeleton))
		return false;
	++m_ragdollSetups;
	return true;
}

bool CModelBuilder::RemovePartAssets(uint32_t part)
{
	using namespace ModelBuilderDetail;
	const Script::CStruct* desc = DescOf(part);
	if (desc == nullptr || m_assets == nullptr)
		return false;
	// Covers both the lookups and the unloads below, so only this builder's context is searched.
	Ass::CScopedAssetContext context(m_assets, m_builderId);
	const char* tex = ReadString(desc, "tex"_crc, nullptr);
	const auto unload = [&](const std::string& file)
	{
		Ass::CAssetHandle handle = m_assets->GetAsset(Crc::GenerateChecksumValue(file.c_str()));
		// An asset that isn't loaded is passed over. This matters when several meshes name the
		// same "tex", because the unload is then asked for once per mesh.
		if (handle.GetAsset() != nullptr)
			m_assets->UnloadAsset(handle);
	};
	for (const char* key : {"mesh", "mesh1", "mesh2", "mesh3", "mesh4"})
	{
		const char* mesh = ReadString(desc, Crc::GenerateChecksumValue(key), nullptr);
		if (mesh == nullptr)
			continue;
		unload(mesh);
		if (tex != nullptr)
			unload(tex);
		else
		{
			// Without "tex" the dictionary is taken to lie beside the mesh: "arm.mdl" gives
			// "arm.tex". A name without a dot just gets ".tex" added.
			std::string dictionary = mesh;
			const size_t dot = dictionary.rfind('.');
			if (dot != std::string::npos)
				dictionary.resize(dot);
			unload(dictionary + ".tex");
		}
	}
	return true;
}

bool CModelBuilder::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	using namespace ModelBuilderDetail;
	using Script::Lib::ENeed;
	// Read for every call but not required, since several functions take no part. It is 0 when
	// missing.
	const uint32_t part = ReadChecksum(params, kPart, 0);
	switch (name)
	{
	case "ModelClearAllGeoms"_crc:
		return ClearGeoms();
	case "ModelApplyBoneScale"_crc:
	{
		// Without the flag the call succeeds and scales nothing.
		if (params == nullptr || !params->ContainsFlag(kBoneScaleFlag) || m_appearance == nullptr)
			return true;
		uint32_t fallback = 0;
		// Which body part the appearance has decides the key that names the fallback. With
		// neither, the fallback is 0 and the part's own scale alone can apply.
		if (m_appearance->GetPartStruct(kBodyPart) != nullptr)
			fallback = ReadChecksum(params, kBodyScaleKey, 0);
		else if (m_appearance->GetPartStruct(kOtherBodyPart) != nullptr)
			fallback = ReadChecksum(params, kOtherScaleKey, 0);
		return ApplyBoneScale(part, fallback);
	}
	case "ModelExpandBoundingSphere"_crc:
		return ExpandBoundingSphere();
	case "DebugPrintAppearance"_crc:
		// Accepted so that scripts may call it, but it prints nothing.
		return true;
	case "ModelAppearanceMembFunc"_crc:
	{
		const uint32_t function = ReadChecksum(params, kAppearanceFunction, 0, ENeed::Required);
		// Passes the call on to the build's copy of the appearance. The nested "params" become the
		// parameters of that function.
		return m_appearance != nullptr &&
		       m_appearance->CallMemberFunction(function, Script::Lib::ReadStructure(params, "params"_crc), script);
	}
	case "ModelApplyObjectScale"_crc:
	{
		Script::CStruct* shape = nullptr;
		if (params == nullptr || !params->GetStructure("body_shape"_crc, &shape))
			return ApplyObjectScale();
		// A shape given in the call multiplies onto the model's present scale, whereas
		// ApplyObjectScale sets it. A model at 1.2 with a factor of 0.5 ends at 0.6.
		float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
		if (m_model != nullptr && Cas::GetColorParams(shape, scale))
		{
			const Mth::Vector& s = m_model->GetScale();
			m_model->SetScale(Mth::Vector(s.x * scale[0], s.y * scale[1], s.z * scale[2], s.w * scale[3]));
		}
		return true;
	}
	case "ModelAddGeom"_crc:
		return AddPart(part, ReadChecksum(params, kGeomValueA, 0),
		               ReadChecksum(params, kGeomValueB, kGeomValueBDefault));
	case "AppearanceAllowScalingCheat"_crc:
	{
		const Script::CStruct* desc = m_appearance != nullptr ? m_appearance->GetPartDesc("cas_body"_crc) : nullptr;
		// Allowed unless the body's desc forbids it, so an appearance without a body desc also
		// answers true.
		return desc == nullptr || !desc->ContainsFlag(kNoScalingCheat);
	}
	case "ModelHideGeom"_crc:
	{
		// The number stands without a name in the call. If it is missing the call fails and
		// doesn't guess a state; any value but 0 hides. The part's name is used directly as the
		// geom name.
		const std::optional<int32_t> hide = Script::Lib::UnnamedInteger(params);
		return hide.has_value() && HideGeom(part, *hide != 0);
	}
	case "ModelRemovePolys"_crc:
		return RemovePolys();
	case "GeomReplaceTexture"_crc:
		return ReplacePartTextures(part, params != nullptr && params->ContainsFlag(kSwapFlag));
	case "GeomModulateColor"_crc:
		return ModulateColor(params);
	case "ModelRunScript"_crc:
		return RunPartScript(part, ReadChecksum(params, "target"_crc, 0, ENeed::Required));
	case "GeomSetUVMatrix"_crc:
		return SetUVMatrix(part, ReadChecksum(params, kUVTarget, 0, ENeed::Required));
	case "ModelClearGeom"_crc:
		return ClearPart(part);
	case "ModelApplyBodyShape"_crc:
	{
		// The shape is looked for in the call first, then, if the flag asks for it, in the body
		// part's desc, and last in the appearance itself, which is what passing null means.
		Script::CStruct* shape = nullptr;
		if (params != nullptr && params->GetStructure("body_shape"_crc, &shape))
			return ApplyBodyShape(shape);
		if (params != nullptr && params->ContainsFlag(kBodyShapeFlag) && m_appearance != nullptr)
			if (const Script::CStruct* desc = m_appearance->GetPartDesc(kBodyPart))
				if (desc->GetStructure(kBodyShapeOfDesc, &shape))
					return ApplyBodyShape(shape);
		return ApplyBodyShape(nullptr);
	}
	case "ModelResetScale"_crc:
		return ResetScale();
	case "ModelFinalize"_crc:
		return Finalize();
	case "SetSkeleton"_crc:
	{
		// The script names a part, and the skeleton comes from that part's desc. No desc or no
		// entry gives 0 and counts as a failure.
		const uint32_t skeleton = ReadChecksum(DescOf(part), "skeleton"_crc, 0);
		return skeleton != 0 && SetSkeleton(skeleton, ReadChecksum(params, kSkeletonScript, 0));
	}
	case "SetRagdoll"_crc:
	{
		const Script::CStruct* desc = DescOf(part);
		const uint32_t ragdoll = ReadChecksum(desc, "ragdoll"_crc, 0);
		if (ragdoll == 0)
			return false;
		// Parameters in the call take the place of the global defaults as a whole; the two are not
		// merged.
		const Script::CStruct* ragdollParams = Script::Lib::ReadStructure(params, kRagdollParams);
		if (ragdollParams == nullptr)
			ragdollParams = Script::GetStructure(kDefaultRagdollParams);
		return SetRagdoll(ragdoll, Script::Lib::ReadStructure(desc, kRagdollOfDesc), ragdollParams,
		                  ReadChecksum(desc, "skeleton"_crc, 0));
	}
	case "ModelRemoveAsset"_crc:
		return RemovePartAssets(part);
	default:
		return Obj::CObject::CallMemberFunction(name, params, script);
	}
}

} // namespace Gfx
