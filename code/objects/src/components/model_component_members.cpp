// The "Model" member table: what scripts ask of an object's model component; every row has its handler.
#include <array>
#include <optional>

#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/model_appearance.h"
#include "objects/components/model_component.h"
#include "objects/composite/component_members.h"
#include "objects/composite/composite_object_manager.h"
#include "packages/cas_helpers.h"
#include "render/core/viewport_manager.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"

namespace Obj
{

namespace ModelComponentMembersDetail
{
namespace
{

using Crc::literals::operator""_crc;
using Script::Lib::ReadChecksum;
using Script::Lib::ReadFloat;
using Script::Lib::ReadInteger;
using Script::Lib::ReadString;

// Default geom selector: handlers that read an optional "geom" or "in" pass this when the script
// names none, so the change reaches every geom of the model.
constexpr uint32_t kAll = Vyn::kAllGeoms;
constexpr uint32_t kGeomKey = "geom"_crc;
constexpr uint32_t kMaterialKey = "material"_crc;
constexpr uint32_t kShaderVar = "shader_var"_crc;
// Given by AddGeom to a new geom when the script passes no "lightgroup".
constexpr uint32_t kLightGroupDefault = 0xE3714DC1;
constexpr uint32_t kUvOffsetParam = 0x5FACE2AA;

// Can give null, so each handler tests the result before it uses the component.
CModelComponent* Self(void* target) { return MemberTarget<CModelComponent>(target); }

// Null stands for two cases, no component and a component without a model, so handlers that need
// just the model make a single test.
Vyn::CModel* ModelOf(void* target)
{
	CModelComponent* self = Self(target);
	return self != nullptr ? self->GetModel() : nullptr;
}

// The scale parameters: "scale" (one value for x, y and z, or a vector), then "x", "y", "z"; (1, 1, 1, 1) by
// default. Empty when none is given.
std::optional<Mth::Vector> ReadScale(const Script::CStruct* params)
{
	float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	if (params == nullptr || !Cas::GetColorParams(params, scale))
		return std::nullopt;
	return Mth::Vector(scale[0], scale[1], scale[2], scale[3]);
}

// A viewport's bit: bit `index` for an index, the live viewport's own bit for a name; none (logged) for a name no
// live viewport has.
std::optional<uint32_t> ViewportBit(void* target, const Script::CStruct* params)
{
	int32_t index = 0;
	// An index needs no live viewport: 3 gives 1u << 3 = 8. The limit of 16 matches the 0xFFFF
	// mask in ClearVisibility. An integer outside 0 to 15 falls through to the name lookup below.
	if (params != nullptr && params->GetInteger("viewport"_crc, &index) && index >= 0 && index < 16)
		return 1u << index;
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum("viewport"_crc, &name))
		return std::nullopt;
	// Any link of this chain may be missing, for instance on a component that has no object yet.
	// Each step passes null on, and the whole chain then ends in the same logged failure as an
	// unknown name.
	const CModelComponent* self = Self(target);
	const CCompositeObject* object = self != nullptr ? self->GetObject() : nullptr;
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	Vyn::CViewportManager* viewports = manager != nullptr ? manager->Services().cameras.Viewports() : nullptr;
	const Vyn::CViewport* viewport = viewports != nullptr ? viewports->FindViewport(name) : nullptr;
	// A zero bit counts as not found. Passed on, it would make an exclusive SetVisibility store an
	// empty mask, and the other calls would change no viewport.
	if (viewport == nullptr || viewport->GetBit() == 0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "no live viewport %08X shows models; visibility kept", name);
		return std::nullopt;
	}
	return viewport->GetBit();
}

// Has three outcomes. With a scale it is applied, and "update_only" is handed on. Without a scale
// the scaling is reset, unless "update_only" is set, in which case the component is left as it is.
bool ApplyScaling(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	if (self == nullptr)
		return true;
	const bool updateOnly = params != nullptr && params->ContainsFlag("update_only"_crc);
	if (const std::optional<Mth::Vector> scale = ReadScale(params))
		self->ApplyScaling(updateOnly, *scale);
	else if (!updateOnly)
		self->ResetScaling();
	return true;
}

// Answers false when there is no model to scale, unlike ApplyScaling, which answers true even
// without a component.
bool MorphScaling(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	if (self == nullptr || self->GetModel() == nullptr)
		return false;
	Mth::Vector target(0.0f, 0.0f, 0.0f, 0.0f);
	// "target_scale" wins. Failing that, the presence of an unnamed checksum selects the initial
	// scale; its value is not looked at. With neither, the morph runs towards the zero vector set
	// above.
	if (!(params != nullptr && params->GetVector("target_scale"_crc, &target)) &&
	    Script::Lib::UnnamedChecksum(params).has_value())
		target = self->GetInitialScale();
	self->StartScaleMorph(target, ReadFloat(params, "blend_duration"_crc, 0.3f));
	return true;
}

bool GetScaling(void* t, Script::CStruct*, Script::CScript* script)
{
	if (Vyn::CModel* model = ModelOf(t))
	{
		const Mth::Vector& s = model->GetScale();
		// The fourth component is returned as 0 whatever the model holds. Without a model no
		// "scaling" is added although the handler still returns true, so a script has to check for
		// the value itself.
		Script::Lib::CResults(script).AddVector("scaling"_crc, Mth::Vector(s.x, s.y, s.z, 0.0f));
	}
	return true;
}

// Adds one viewport to the model's mask, or with "exclusive" makes it the sole one. With mask 5
// and viewport index 1 (bit 2), the plain call stores 5 | 2 = 7 and the exclusive call stores 2.
// An unresolved viewport leaves the mask as it was.
bool SetVisibility(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	const std::optional<uint32_t> bit = ViewportBit(t, params);
	if (model == nullptr || !bit)
		return true;
	// params can be used without a test here: ViewportBit returns nothing for null params, and
	// that case has already left the function.
	const bool exclusive = params->ContainsFlag("exclusive"_crc);
	model->SetVisibility(exclusive ? *bit : (model->GetVisibility() | *bit));
	return true;
}

bool ClearVisibility(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	const std::optional<uint32_t> bit = ViewportBit(t, params);
	if (model != nullptr && bit)
		model->SetVisibility(model->GetVisibility() & ~*bit & 0xFFFFu);
	return true;
}

bool ClearColor(void* t, Script::CStruct*, Script::CScript*)
{
	if (Vyn::CModel* model = ModelOf(t))
		model->ClearGeomColor(kAll);
	return true;
}

uint8_t ColourByte(float x) { return static_cast<uint8_t>(static_cast<int>(x * 255.0f + 0.5f)); }

// All three of "h", "s" and "v" must be present as integers, otherwise the colour stays unchanged.
bool SetColor(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	int32_t h = 0, s = 0, v = 0;
	if (model == nullptr || params == nullptr || !params->GetInteger("h"_crc, &h) || !params->GetInteger("s"_crc, &s) ||
	    !params->GetInteger("v"_crc, &v))
		return true;
	float r = 0.0f, g = 0.0f, b = 0.0f;
	// Saturation and value arrive as percentages and are scaled to fractions, so 50 becomes 0.5.
	// The hue is passed on in the script's own units.
	Cas::HsvToRgb(static_cast<float>(h), static_cast<float>(s) * 0.01f, static_cast<float>(v) * 0.01f, &r, &g, &b);
	model->SetColor(ColourByte(r), ColourByte(g), ColourByte(b), 255);
	return true;
}

// Takes the channels as bytes, with no conversion as in SetColor, and needs all three. Values
// belong in 0 to 255, because the casts below keep just the low byte.
bool SetColorRGB(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	int32_t r = 0, g = 0, b = 0;
	if (model == nullptr || params == nullptr || !params->GetInteger("r"_crc, &r) || !params->GetInteger("g"_crc, &g) ||
	    !params->GetInteger("b"_crc, &b))
		return true;
	model->SetColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255);
	return true;
}

// "offset" and "material" are both required and nothing is written if one is missing. "geom" is
// optional and widens to every geom.
bool SetUvOffset(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	float offset = 0.0f;
	uint32_t material = 0;
	if (model == nullptr || params == nullptr || !params->GetFloat("offset"_crc, &offset) ||
	    !params->GetChecksum(kMaterialKey, &material))
		return true;
	model->SetGeomMaterialParamX(ReadChecksum(params, kGeomKey, kAll), material, kUvOffsetParam, offset);
	return true;
}

// Accepts either an "array" of entries or a single entry given directly in the parameters. Returns
// true if at least one entry replaced a texture, so a partly failed array still counts as success.
bool ReplaceTexture(void* t, Script::CStruct* params, Script::CScript* script)
{
	Vyn::CModel* model = ModelOf(t);
	if (model == nullptr)
		return true;
	bool replaced = false;
	// The call to the model stands to the left of the || on purpose. With the operands swapped,
	// short-circuiting would skip every entry after the first success. Entries that lack "src" or
	// "dest" are passed over.
	auto one = [&](const Script::CStruct* entry)
	{
		const char* src = ReadString(entry, "src"_crc, nullptr);
		const char* dest = ReadString(entry, "dest"_crc, nullptr);
		if (src != nullptr && dest != nullptr)
			replaced = model->ReplaceTexture(ReadChecksum(entry, "in"_crc, kAll), src, dest, 0) || replaced;
	};
	Script::CArray* array = nullptr;
	// An array that is present but empty replaces nothing and returns false; it does not fall back
	// to reading the parameters as an entry.
	if (params != nullptr && params->GetArray("array"_crc, &array) && array != nullptr)
	{
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			one(array->GetStructure(i));
	}
	else
		one(params);
	(void)script;
	return replaced;
}

// Differs from ReplaceTexture in that "dest" is a checksum and not a string, and in that it
// handles one replacement per call. False means missing input, no model, or a refusal by the
// model.
bool ReplaceSpriteTexture(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	const char* src = ReadString(params, "src"_crc, nullptr);
	uint32_t dest = 0;
	if (model == nullptr || src == nullptr || params == nullptr || !params->GetChecksum("dest"_crc, &dest))
		return false;
	return model->ReplaceTextureWith(ReadChecksum(params, "in"_crc, kAll), src, dest);
}

bool HasModelLights(void* t, Script::CStruct*, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	return model != nullptr && model->GetModelLights() != nullptr;
}

bool InitModel(void* t, Script::CStruct* params, Script::CScript*)
{
	if (CModelComponent* self = Self(t))
		self->InitModel(params);
	return true;
}

// A geom name: "name", else the first unnamed checksum.
uint32_t GeomName(const Script::CStruct* params)
{
	// Ends as 0 when no name is given in either form. AddGeom and ClearGeom pass that 0 on to the
	// model code without a test of their own.
	uint32_t name = 0;
	if (params != nullptr && params->GetChecksum("name"_crc, &name))
		return name;
	return Script::Lib::UnnamedChecksum(params).value_or(0);
}

// Loads the geom through the component, not straight into the model. The result is true even when
// "model" is missing or no geom comes back, so it tells the script nothing about success.
bool AddGeom(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	const char* model = ReadString(params, "model"_crc, nullptr);
	if (self == nullptr || model == nullptr)
		return true;
	// The light group can be set only on a geom that was really added, hence the test on the
	// returned pointer.
	if (Vyn::CGeom* geom = self->AddGeomFromModelName(model, GeomName(params)))
		geom->SetLightGroup(ReadChecksum(params, "lightgroup"_crc, kLightGroupDefault));
	return true;
}

// Reads the name by the same rule as AddGeom, so the name form that added a geom also removes it.
bool ClearGeom(void* t, Script::CStruct* params, Script::CScript*)
{
	if (Vyn::CModel* model = ModelOf(t))
		model->RemoveGeom(GeomName(params));
	return true;
}

// Reads the geom from the unnamed checksum alone; a "name" parameter, which AddGeom and ClearGeom
// accept, is not looked at here. SwitchOnAtomic and AtomicIsHidden follow the same rule, so the
// three can be called with identical parameters.
bool SwitchOffAtomic(void* t, Script::CStruct* params, Script::CScript*)
{
	if (Vyn::CModel* model = ModelOf(t))
		model->HideGeom(Script::Lib::UnnamedChecksum(params).value_or(0), true);
	return true;
}

bool SwitchOnAtomic(void* t, Script::CStruct* params, Script::CScript*)
{
	if (Vyn::CModel* model = ModelOf(t))
		model->HideGeom(Script::Lib::UnnamedChecksum(params).value_or(0), false);
	return true;
}

// False covers two cases: the geom is not hidden, or there is no model at all.
bool AtomicIsHidden(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	return model != nullptr && model->IsGeomHidden(Script::Lib::UnnamedChecksum(params).value_or(0));
}

// Row 29: the appearance "struct" (its random parts chosen) built by the model builder with `buildscript` and
// "params".
bool InitModelFromProfile(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	if (self == nullptr)
		return true;
	// The appearance lives on this stack frame and is gone when the handler returns, so the build
	// must not hold on to a reference to it.
	Gfx::CModelAppearance appearance;
	appearance.Load(Script::Lib::ReadStructure(params, "struct"_crc), true);
	self->InitModelFromAppearance(appearance, Script::Lib::ReadStructure(params, "params"_crc),
	                              ReadChecksum(params, "buildscript"_crc, 0));
	return true;
}

// Can only switch the setting on: no parameter is read, and no handler in this table passes false
// for it.
bool SetRenderLast(void* t, Script::CStruct*, Script::CScript*)
{
	if (Vyn::CModel* model = ModelOf(t))
		model->SetRenderLast(true, false);
	return true;
}

// The model's toon outline on with the flag "on", off without it.
bool SetOutlineFlag(void* t, Script::CStruct* params, Script::CScript*)
{
	if (Vyn::CModel* model = ModelOf(t))
		model->SetOutlineFlag(params != nullptr && params->ContainsFlag("on"_crc));
	return true;
}

// The geom index value: with an integer "index", every geom's render instance keeps it as its instance byte (the
// low byte of the value); without one nothing changes.
bool SetGeomIndexValue(void* t, Script::CStruct* params, Script::CScript*)
{
	int32_t index = 0;
	if (params == nullptr || !params->GetInteger("index"_crc, &index))
		return true;
	// The cast keeps the value modulo 256, so 300 is stored as 44 and -1 as 255. Distinct indices
	// need to stay within 0 to 255 to remain distinct.
	if (Vyn::CModel* model = ModelOf(t))
		model->SetInstanceByte(static_cast<uint8_t>(index));
	return true;
}

bool UpdateGeomMeshes(void* t, Script::CStruct*, Script::CScript*)
{
	if (Vyn::CModel* model = ModelOf(t))
		model->UpdateGeomMeshes();
	return true;
}

// The radius is the unnamed float. Without one the sphere is left alone; Obj_RestoreBoundingSphere
// is the separate call for going back.
bool SetBoundingSphere(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	const std::optional<float> radius = Script::Lib::UnnamedFloat(params);
	if (self != nullptr && radius)
		self->SetBoundingSphereRadius(*radius);
	return true;
}

// Row 0x7ADD91D2: the segment "line" {start, end} against the bone volumes (only "boneid" when given); a hit
// returns the bone's checksum as "hitbone".
bool LineTestBoneVolumes(void* t, Script::CStruct* params, Script::CScript* script)
{
	CModelComponent* self = Self(t);
	Script::CStruct* line = nullptr;
	if (self == nullptr || params == nullptr || !params->GetStructure("line"_crc, &line) || line == nullptr)
		return true;
	Mth::Vector start;
	Mth::Vector end;
	line->GetVector("start"_crc, &start);
	line->GetVector("end"_crc, &end);
	// A w of 1 makes both ends positions, so that a matrix with a translation moves them. The
	// script's vectors are not relied on to carry it.
	start.w = 1.0f;
	end.w = 1.0f;
	// The component returns 0 for a miss and also when the model has no volumes or the object no
	// usable skeleton. In all these cases "hitbone" is not added and the handler still returns
	// true, so scripts must look for "hitbone" and not at the result.
	if (const uint32_t hit = self->LineTestBoneVolumes(Mth::Line{start, end}, ReadChecksum(params, "boneid"_crc, 0)))
		Script::Lib::CResults(script).AddChecksum("hitbone"_crc, hit);
	return true;
}

// Row 0xDFD57B3C: one bone volume's radius, offset and, with "angles" (degrees) and "length", its far end.
bool EditBoneVolume(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	uint32_t bone = 0;
	if (self == nullptr || params == nullptr || !params->GetChecksum("bone"_crc, &bone))
		return false;
	// Only the parts the script gives are written into the edit, apart from the length, which is
	// always written and is 0 when absent. Each vector read is tested before use, so an "offset"
	// cannot leak into the angles through the shared variable.
	Gfx::SCapsuleEdit edit;
	float radius = 0.0f;
	if (params->GetFloat("radius"_crc, &radius))
		edit.radius = radius;
	Mth::Vector vector;
	if (params->GetVector("offset"_crc, &vector))
		edit.offset = vector;
	if (params->GetVector("angles"_crc, &vector))
		edit.angles = vector;
	edit.length = ReadFloat(params, "length"_crc, 0.0f);
	// The component's own result is not passed on: true here means that a bone was named, not that
	// a volume was changed.
	self->EditBoneVolume(bone, edit);
	return true;
}

// A model without volumes, or an object without a usable skeleton, reports 0.0. With no component,
// "bone_volume" is not added at all.
bool GetBoneVolume(void* t, Script::CStruct* params, Script::CScript* script)
{
	if (CModelComponent* self = Self(t))
		Script::Lib::CResults(script).AddFloat("bone_volume"_crc,
		                                       self->GetBoneVolume(ReadChecksum(params, "bone"_crc, 0)));
	return true;
}

// Hands back the checksum of the model's first name, not a string.
bool GetModelName(void* t, Script::CStruct*, Script::CScript* script)
{
	if (Vyn::CModel* model = ModelOf(t))
		Script::Lib::CResults(script).AddChecksum("filename"_crc, model->GetFirstName());
	return true;
}

// Judges by the model's active and hidden states alone; the handler does not ask whether any
// viewport currently shows the model.
bool IsRendered(void* t, Script::CStruct*, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	return model != nullptr && model->IsActive() && !model->IsHidden();
}

bool RefreshModel(void* t, Script::CStruct*, Script::CScript*)
{
	if (CModelComponent* self = Self(t))
	{
		self->Refresh();
		self->SetScaleSphere(false);
	}
	return true;
}

bool IsWet(void* t, Script::CStruct*, Script::CScript*)
{
	CModelComponent* self = Self(t);
	return self != nullptr && self->IsWet();
}

bool SetMaterialColor(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	if (model == nullptr)
		return true;
	const uint32_t geom = ReadChecksum(params, kGeomKey, kAll);
	const uint32_t var = ReadChecksum(params, kShaderVar, kMaterialColourParam);
	const Script::CStruct* colour = Script::Lib::ReadStructure(params, "color"_crc);
	const float r = ReadFloat(colour, "r"_crc, 0.0f);
	const float g = ReadFloat(colour, "g"_crc, 0.0f);
	const float b = ReadFloat(colour, "b"_crc, 0.0f);
	// "alpha" beside the colour wins over "a" inside it, and 1 is used when both are absent. For a
	// colour of r 1 and a 0.5 with alpha 0.2, the value written is (1, 0, 0, 0.2), as missing
	// channels count as 0.
	const float a = ReadFloat(params, "alpha"_crc, ReadFloat(colour, "a"_crc, 1.0f));
	uint32_t material = 0;
	// A named material narrows the write to that one; without it, the parameter is set across the
	// materials of the chosen geoms.
	if (params != nullptr && params->GetChecksum(kMaterialKey, &material))
		model->SetGeomMaterialParam4(geom, material, var, r, g, b, a);
	else
		model->SetGeomMaterialParam4All(geom, var, r, g, b, a);
	return true;
}

bool GetMaterialColor(void* t, Script::CStruct* params, Script::CScript* script)
{
	Vyn::CModel* model = ModelOf(t);
	if (model == nullptr)
		return false;
	std::array<float, 4> colour{};
	// There is no "geom" choice when reading, unlike in SetMaterialColor. If the model cannot
	// supply the parameter, the script gets false and no "color", so a failed read cannot pass for
	// black.
	if (!model->GetMaterialParam(ReadChecksum(params, kMaterialKey, 0),
	                             ReadChecksum(params, kShaderVar, kMaterialColourParam), colour))
		return false;
	Script::CStruct out;
	out.AddFloat("r"_crc, colour[0]);
	out.AddFloat("g"_crc, colour[1]);
	out.AddFloat("b"_crc, colour[2]);
	out.AddFloat("a"_crc, colour[3]);
	Script::Lib::CResults(script).AddStructure("color"_crc, &out);
	return true;
}

// Writes the alpha to two shader parameters, first the fixed alpha one and then the one named by
// "shader_var" or its default. An absent value means 1.
bool SetMaterialAlpha(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	if (model == nullptr)
		return true;
	const uint32_t geom = ReadChecksum(params, kGeomKey, kAll);
	const uint32_t var = ReadChecksum(params, kShaderVar, kMaterialColourParam);
	const float alpha = Script::Lib::UnnamedFloat(params).value_or(1.0f);
	uint32_t material = 0;
	if (params != nullptr && params->GetChecksum(kMaterialKey, &material))
	{
		model->SetGeomMaterialParamX(geom, material, kMaterialAlphaParam, alpha);
		// The script's answer comes from this second write; the result of the first is not
		// considered. The branch without a material works the same way.
		return model->SetGeomMaterialParamX(geom, material, var, alpha);
	}
	model->SetGeomMaterialParam(geom, kMaterialAlphaParam, alpha);
	return model->SetGeomMaterialParam(geom, var, alpha);
}

// Applies to one named material or, without a name, to the whole geom selection, with the same
// defaults as the colour and alpha handlers.
bool MakeMaterialUnique(void* t, Script::CStruct* params, Script::CScript*)
{
	Vyn::CModel* model = ModelOf(t);
	if (model == nullptr)
		return true;
	const uint32_t geom = ReadChecksum(params, kGeomKey, kAll);
	uint32_t material = 0;
	if (params != nullptr && params->GetChecksum(kMaterialKey, &material))
		model->MakeMaterialUniqueOn(geom, material);
	else
		model->MakeMaterialUnique(geom);
	return true;
}

// The distance is the unnamed float and is required: without it nothing is set up and the script
// gets false. Only the fade time has a default.
bool SetupDistanceFade(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	const std::optional<float> distance = Script::Lib::UnnamedFloat(params);
	if (self == nullptr || !distance)
		return false;
	self->SetupDistanceFade(*distance, ReadFloat(params, "fade_time"_crc, 0.5f));
	return true;
}

bool BlendAlpha(void* t, Script::CStruct* params, Script::CScript*)
{
	CModelComponent* self = Self(t);
	float to = 0.0f;
	if (self == nullptr || params == nullptr || !params->GetFloat("to"_crc, &to))
		return false;
	float from = 0.0f;
	const bool hasFrom = params->GetFloat("from"_crc, &from);
	// A null start tells the component that no "from" was given, which an explicit 0.0 could not
	// express. The pointer refers to a local, so it is valid only during this call.
	self->BlendAlpha(ReadFloat(params, "time"_crc, 0.0f), hasFrom ? &from : nullptr, to);
	return true;
}

// Writes all three axes on each call, so a missing flag switches its axis off. Passing "mask_x"
// alone also clears y and z, and a call without flags clears the whole mask.
bool SetScaleMask(void* t, Script::CStruct* params, Script::CScript*)
{
	if (CModelComponent* self = Self(t))
		self->SetKeepAxes(params != nullptr && params->ContainsFlag("mask_x"_crc),
		                  params != nullptr && params->ContainsFlag("mask_y"_crc),
		                  params != nullptr && params->ContainsFlag("mask_z"_crc));
	return true;
}

using C = CModelComponent;

// The model lights' brightness, ambient and diffuse switches (AcceptMember): the lights are set by the level's lights,
// so these take their parameters and change nothing.
constexpr Script::SMemberEntry kModelMembers[] = {
    {"Obj_EnableScaling"_crc, kModelComponentType, ApplyMember<&C::EnableScaling, true>},
    {"Obj_DisableScaling"_crc, kModelComponentType, ApplyMember<&C::EnableScaling, false>},
    {"Obj_ApplyScaling"_crc, kModelComponentType, ApplyScaling},
    {"Obj_MorphScaling"_crc, kModelComponentType, MorphScaling},
    {"Obj_GetScaling"_crc, kModelComponentType, GetScaling},
    {"Obj_SetVisibility"_crc, kModelComponentType, SetVisibility},
    {"Obj_ClearVisibility"_crc, kModelComponentType, ClearVisibility},
    {"Obj_ClearColor"_crc, kModelComponentType, ClearColor},
    {"Obj_SetColor"_crc, kModelComponentType, SetColor},
    {"Obj_SetColorRGB"_crc, kModelComponentType, SetColorRGB},
    {0xC188ACB5, kModelComponentType, SetUvOffset},
    {"Obj_ReplaceTexture"_crc, kModelComponentType, ReplaceTexture},
    {"Obj_ReplaceSpriteTexture"_crc, kModelComponentType, ReplaceSpriteTexture},
    {"Obj_ClearGeoms"_crc, kModelComponentType, ApplyMember<&C::ClearGeoms>},
    {"Obj_HasModelLights"_crc, kModelComponentType, HasModelLights},
    {"Obj_UpdateBrightness"_crc, kModelComponentType, AcceptMember},
    {"Obj_EnableAmbientLight"_crc, kModelComponentType, AcceptMember},
    {"Obj_DisableAmbientLight"_crc, kModelComponentType, AcceptMember},
    {"Obj_EnableDiffuseLight"_crc, kModelComponentType, AcceptMember},
    {"Obj_DisableDiffuseLight"_crc, kModelComponentType, AcceptMember},
    {"Obj_SetLightAmbientColor"_crc, kModelComponentType, AcceptMember},
    {"Obj_SetLightDirection"_crc, kModelComponentType, AcceptMember},
    {"Obj_SetLightDiffuseColor"_crc, kModelComponentType, AcceptMember},
    {"Obj_InitModel"_crc, kModelComponentType, InitModel},
    {"AddGeom"_crc, kModelComponentType, AddGeom},
    {"ClearGeom"_crc, kModelComponentType, ClearGeom},
    {"SwitchOffAtomic"_crc, kModelComponentType, SwitchOffAtomic},
    {"SwitchOnAtomic"_crc, kModelComponentType, SwitchOnAtomic},
    {"AtomicIsHidden"_crc, kModelComponentType, AtomicIsHidden},
    {"Obj_InitModelFromProfile"_crc, kModelComponentType, InitModelFromProfile},
    {"Obj_SetBoundingSphere"_crc, kModelComponentType, SetBoundingSphere},
    {"Obj_RestoreBoundingSphere"_crc, kModelComponentType, ApplyMember<&C::RestoreBoundingSphere>},
    {0x7ADD91D2, kModelComponentType, LineTestBoneVolumes},
    {0xDFD57B3C, kModelComponentType, EditBoneVolume},
    {"Obj_GetBoneVolume"_crc, kModelComponentType, GetBoneVolume},
    {"Obj_GetModelName"_crc, kModelComponentType, GetModelName},
    {"Obj_UpdateModel"_crc, kModelComponentType, ApplyMember<&C::Update>},
    {"Obj_IsRendered"_crc, kModelComponentType, IsRendered},
    {0x74C59AC5, kModelComponentType, SetRenderLast},
    {0x544144F1, kModelComponentType, UpdateGeomMeshes},
    {"Obj_SetOutlineFlag"_crc, kModelComponentType, SetOutlineFlag},
    {0x4C3A8AF8, kModelComponentType, SetGeomIndexValue},
    {0x2977C3DD, kModelComponentType, AcceptMember},
    {0xED876727, kModelComponentType, RefreshModel},
    {0x9BB813D9, kModelComponentType, AcceptMember},
    {"SetWet"_crc, kModelComponentType, ApplyMember<&C::SetWet, true>},
    {"SetDry"_crc, kModelComponentType, ApplyMember<&C::SetWet, false>},
    {"IsWet"_crc, kModelComponentType, IsWet},
    {"Obj_SetMaterialColor"_crc, kModelComponentType, SetMaterialColor},
    {"Obj_GetMaterialColor"_crc, kModelComponentType, GetMaterialColor},
    {"Obj_SetMaterialAlpha"_crc, kModelComponentType, SetMaterialAlpha},
    {"Obj_MakeMaterialUnique"_crc, kModelComponentType, MakeMaterialUnique},
    {0xBFA43A25, kModelComponentType, SetupDistanceFade},
    {"Obj_BlendAlpha"_crc, kModelComponentType, BlendAlpha},
    {0xD450E53F, kModelComponentType, SetScaleMask},
    {0, 0, nullptr},
};

} // namespace
} // namespace ModelComponentMembersDetail

// The table has static storage, so the span stays valid for the whole run. It covers the full
// array, including the closing row of zeros with a null handler, which readers must not call.
std::span<const Script::SMemberEntry> CModelComponent::MemberTable()
{
	return ModelComponentMembersDetail::kModelMembers;
}

// Answers the three wetness names directly and leaves the rest to the base class. The same names
// have rows in kModelMembers, so a change to their behaviour has to be made in both places.
int CModelComponent::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	if (name == Crc::NameChecksum("SetWet") || name == Crc::NameChecksum("SetDry"))
	{
		// The branch is entered for two names only, so this comparison gives true for "SetWet" and
		// false for "SetDry".
		SetWet(name == Crc::NameChecksum("SetWet"));
		return 1;
	}
	if (name == Crc::NameChecksum("IsWet"))
		return IsWet() ? 1 : 0;
	return CBaseComponent::CallMemberFunction(name, params, script);
}

} // namespace Obj
