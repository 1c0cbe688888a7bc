// The model component's life: its model, the geoms InitModel builds, the per-frame submission and the timed scale
// morph, camera-distance fade and alpha blend.
#include "objects/components/model_component.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <string>

#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/model_builder.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/distance_cull.h"
#include "objects/composite/null_services.h"
#include "packages/cas_helpers.h"
#include "render/core/model_lights.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"

namespace Obj
{

namespace ModelComponentDetail
{
namespace
{

using Crc::literals::operator""_crc;

// These are keys and flags looked up in the init structure, except kLevelObjectClass and kNone,
// which are values compared against, and kBoneVolumesGlobal, which is a script global.
constexpr uint32_t kUseModelLights = 0x10079F2D;
constexpr uint32_t kLightGroup = 0x7E4813A7;
constexpr uint32_t kModelLightsOption = 0xD223B8BD;
constexpr uint32_t kRippleCreator = 0x94851832;
constexpr uint32_t kInteractiveWater = 0x53AC67E0;
constexpr uint32_t kClass = "class"_crc;
constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kLevelObjectClass = 0xB7B3BD86;
constexpr uint32_t kAssetName = 0x86BD5B8F;
constexpr uint32_t kCloneFrom = 0x7DD037B3;
constexpr uint32_t kTexDict = 0x01D5FCE4;
constexpr uint32_t kGeom = 0xE7308C1F;
constexpr uint32_t kGeoms = 0x44E31DFF;
constexpr uint32_t kModel = "model"_crc;
constexpr uint32_t kModelName = 0xB974F2FC;
constexpr uint32_t kModelChecksum = 0x354BA8E9;
constexpr uint32_t kNone = "none"_crc;
constexpr uint32_t kSphereRadius = 0xA7516EF6;
constexpr uint32_t kSphereRadiusFactor = 0xC72A5066;
constexpr uint32_t kBoneVolumesGlobal = 0x74FF5CB4;
constexpr uint32_t kRenderLast = 0xF2118742;
constexpr uint32_t kUpdateGeomMeshes = 0x4BFB5C8B;

// Only x, y and z count; the fourth component of a scale never enlarges a sphere.
float Largest(const Mth::Vector& v) { return std::max({v.x, v.y, v.z}); }

uint8_t ColourByte(float x) { return static_cast<uint8_t>(std::clamp(x * 255.0f + 0.5f, 0.0f, 255.0f)); }

} // namespace
} // namespace ModelComponentDetail

// Only the model this component created is destroyed; one handed over through SetModel belongs to
// somebody else.
CModelComponent::~CModelComponent()
{
	// The maker clears the geoms and deletes the model (a model whose maker went first went with it).
	if (m_ownModel != nullptr && m_models != nullptr)
		m_models->DestroyModel(m_ownModel);
}

IObjectModels& CModelComponent::Models()
{
	// The maker is looked up on first use and then kept, so the model is later destroyed by the
	// same maker that created it. Without an object or manager the null maker stands in, so
	// callers always get a usable reference.
	if (m_models == nullptr)
	{
		const CCompositeObjectManager* manager = GetObject() != nullptr ? GetObject()->GetComponentManager() : nullptr;
		m_models = manager != nullptr ? &manager->Services().models : &NullObjectModels();
	}
	return *m_models;
}

bool CModelComponent::UpdatesOnChange() const
{
	return GetObject() != nullptr && (GetObject()->GetFlags() & kObjectFlagUpdateOnChange) != 0;
}

// ---- Slots

void CModelComponent::InitFromStructure(Script::CStruct* params)
{
	// A repeated init, or a model already given by SetModel, reuses what is there instead of
	// creating a second model.
	if (m_model == nullptr && m_ownModel == nullptr)
	{
		m_ownModel = Models().CreateModel();
		m_model = m_ownModel;
	}
	m_lastMatrix = Mth::Matrix();
	// The default is set first, so a structure without the key, or no structure at all, still
	// leaves a valid group. It must be known before InitModel, which writes it to the geoms.
	m_lightGroup = kDefaultModelLightGroup;
	if (params != nullptr)
		params->GetChecksum(ModelComponentDetail::kLightGroup, &m_lightGroup);
	if (m_model != nullptr)
	{
		if (params != nullptr && params->ContainsFlag(ModelComponentDetail::kUseModelLights))
		{
			// Model lights that already exist are kept as they are, so a repeated init does not
			// push the light group a second time.
			if (m_model->GetModelLights() == nullptr && m_model->ApplyModelLights())
			{
				int32_t option = 1;
				params->GetInteger(ModelComponentDetail::kModelLightsOption, &option);
				if (Vyn::CModelLights* lights = m_model->GetModelLights())
				{
					lights->PushLightGroup(m_lightGroup);
					lights->SetOption(option);
				}
			}
		}
		else if (m_model->GetModelLights() != nullptr)
			m_model->RemoveModelLights();
		if (params != nullptr && (params->ContainsFlag(ModelComponentDetail::kRippleCreator) ||
		                          params->ContainsFlag(ModelComponentDetail::kInteractiveWater)))
			m_model->SetWaterInteraction(true);
		// The skeleton goes in before InitModel adds geoms, and before the Update that InitModel
		// may run.
		if (const Vyn::SModelSkeleton* skeleton = SkeletonOf())
			m_model->SetSkeleton(*skeleton);
	}
	InitModel(params);
}

// Caches sibling components so that Update need not look them up every frame. Either pointer may
// be null; Update tells the renderer when there is no skeleton component.
void CModelComponent::Finalize()
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	m_skeletonComponent = object->GetComponent(kSkeletonComponentType);
	m_suspendComponent = object->GetComponent(kSuspendComponentType);
}

void CModelComponent::Hide(bool hide)
{
	if (m_model != nullptr)
		m_model->SetHidden(hide);
}

// Submits the model first and then steps the timed effects. The steps sit outside the visibility
// test, so morphs and fades keep running while the model is hidden, inactive or too far away. Each
// call advances them by one frame time, including the calls made by InitModel and SetModel.
void CModelComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (m_model != nullptr && object != nullptr && m_model->IsActive() && !m_model->IsHidden() && !BeyondLod())
	{
		m_model->SetOwnerId(object->GetId());
		// m_lastMatrix is refreshed only when the model is submitted, so it holds the placement of
		// the last submission.
		object->GetDisplayMatrix(m_lastMatrix);
		const Mth::Vector& velocity = object->GetVel();
		m_model->SetVelocity(velocity,
		                     std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z));
		m_model->Render(m_lastMatrix, m_skeletonComponent == nullptr, SkeletonOf(), nullptr);
	}
	const float frameTime = Models().FrameTime();
	StepMorph(frameTime);
	// The distance fade must come before the alpha blend: it may start a fade, which
	// StepAlphaBlend then advances in the same frame.
	StepDistanceFade();
	StepAlphaBlend(frameTime);
	StepColourBlend(frameTime);
}

// ---- Building the geoms

void CModelComponent::InitModel(Script::CStruct* params)
{
	// Rebuilding replaces: the old geoms go first, and the level object mark is set again only by
	// the branch that earns it.
	if (m_model == nullptr)
		return;
	m_model->ClearGeoms();
	m_levelObject = false;
	// Whatever the steps below add is lit by the component's light group and takes the model's colour while the
	// colour modulation is on, also when a clone ends the build early.
	struct SFinishNewGeoms
	{
		CModelComponent& self;
		~SFinishNewGeoms()
		{
			// A destructor does this so that it runs on every way out of the function. WriteColour
			// is skipped while modulation is off because it would then clear the geoms' colour
			// instead.
			self.LightGeomsFrom(0);
			if (self.m_colourEnabled)
				self.WriteColour();
		}
	} finishNewGeoms{*this};
	// Model files are found among the assets of the object's package first.
	Script::CAssetContextScope context(GetObject() != nullptr ? GetObject()->GetAssetContext() : 0);
	// An empty structure stands in for a null one, so every lookup below simply finds nothing and
	// the defaults apply.
	Script::CStruct empty;
	if (params == nullptr)
		params = &empty;

	uint32_t value = 0;
	const char* text = nullptr;
	// The first source that matches wins, in this order: level sector, asset name, clone, model
	// name as text, model checksum, then a model given as a checksum, which is read as a sector
	// name. A class other than the level object falls through to the rest.
	if (params->GetChecksum(ModelComponentDetail::kClass, &value) && value == ModelComponentDetail::kLevelObjectClass)
	{
		m_levelObject = true;
		uint32_t sector = 0;
		params->GetChecksum(ModelComponentDetail::kName, &sector);
		AddSectorGeom(sector);
	}
	else if (params->GetChecksum(ModelComponentDetail::kAssetName, &value))
		m_model->AddGeomFromFile(value, 0, 0, true);
	else if (params->GetChecksum(ModelComponentDetail::kCloneFrom, &value))
	{
		// A geom the source lacks ends the build with what was added so far.
		if (!AddGeomsFrom(value, params))
			return;
	}
	else if ((params->GetString(ModelComponentDetail::kModel, &text) ||
	          params->GetString(ModelComponentDetail::kModelName, &text)) &&
	         text != nullptr)
	{
		// The text "none" matches this branch on purpose to leave the model empty; the checksum
		// branches below are then not tried.
		if (Crc::GenerateChecksumValue(text) != ModelComponentDetail::kNone)
			AddGeomFromModelName(text, 0);
	}
	else if (params->GetChecksum(ModelComponentDetail::kModelChecksum, &value))
		m_model->AddGeomFromFile(value, 0, 0, true);
	else if (params->GetChecksum(ModelComponentDetail::kModel, &value) && value != ModelComponentDetail::kNone)
		AddSectorGeom(value);

	if (UpdatesOnChange())
		Update();
	// The sphere is stored before any scaling, because ApplyScaleWithKeep multiplies the stored
	// radius and needs the unscaled one.
	StoreSphere();
	float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	const bool scaled = Cas::GetColorParams(params, scale);
	const Mth::Vector s(scale[0], scale[1], scale[2], scale[3]);
	if (scaled)
		ApplyScaleWithKeep(s, false);
	// Start scale and morph target are both set, to 1 on every axis when no scale is given, and
	// the zero duration stops a morph left over from an earlier model.
	m_initialScale = s;
	m_morphTarget = s;
	m_morphDuration = 0.0f;
	float radius = 0.0f;
	if (params->GetFloat(ModelComponentDetail::kSphereRadius, &radius))
		SetBoundingSphereRadius(radius);
	// The factor comes after the scale and the explicit radius, so it multiplies whatever radius
	// the model has by then.
	if (params->GetFloat(ModelComponentDetail::kSphereRadiusFactor, &radius))
		SetBoundingSphereRadius(GetBoundingSphere().w * radius);
	if (Script::GetInteger(ModelComponentDetail::kBoneVolumesGlobal) != 0)
		BuildBoneVolumes();
	if (params->ContainsFlag(ModelComponentDetail::kRenderLast))
		m_model->SetRenderLast(false, true);
	if (params->ContainsFlag(ModelComponentDetail::kUpdateGeomMeshes))
		m_model->UpdateGeomMeshes();
	if (GetObject() != nullptr)
		m_model->SetOwnerId(GetObject()->GetId());
}

// The counterpart of InitModel for a model assembled by the builder from an appearance. It repeats
// the finishing steps of InitModel, lighting, colour, sphere and owner, but reads no scale or
// radius from the structure.
void CModelComponent::InitModelFromAppearance(const Gfx::CModelAppearance& appearance, const Script::CStruct* params,
                                              uint32_t buildScript)
{
	if (m_model == nullptr)
		return;
	CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	Gfx::CModelBuilder builder(object != nullptr ? object->GetAssetContext() : 0,
	                           manager != nullptr ? manager->Services().assets : nullptr);
	auto* skeleton =
	    static_cast<CSkeletonComponent*>(object != nullptr ? object->GetComponent(kSkeletonComponentType) : nullptr);
	// The skeleton and ragdoll are optional and passed as null when the object lacks them; a build
	// script of 0 selects the default one.
	builder.BuildModel(appearance, m_model, skeleton != nullptr ? skeleton->GetSkeleton() : nullptr,
	                   object != nullptr ? object->GetComponent(kRagdollComponentType) : nullptr, params,
	                   buildScript != 0 ? buildScript : Gfx::kDefaultBuildScript);
	LightGeomsFrom(0);
	if (m_colourEnabled)
		WriteColour();
	if (UpdatesOnChange())
		Update();
	StoreSphere();
	if (Script::GetInteger(ModelComponentDetail::kBoneVolumesGlobal) != 0)
		BuildBoneVolumes();
	if (object != nullptr)
		m_model->SetOwnerId(object->GetId());
}

// Writes the light group to the geoms from the given index upwards, so geoms below it can be left
// alone; 0 covers the whole model.
void CModelComponent::LightGeomsFrom(int first)
{
	if (m_model == nullptr)
		return;
	for (int i = first; i < m_model->GetNumGeoms(); ++i)
		if (Vyn::CGeom* geom = m_model->GetGeomByIndex(i))
			geom->SetLightGroup(m_lightGroup);
}

// The value is the frame the model was last rendered in, not a level of detail; -1 means there is
// no model.
int CModelComponent::GetMaxGeomLevel() const { return m_model != nullptr ? m_model->GetLastRenderFrame() : -1; }

bool IsModelSeen(CCompositeObject& object, uint64_t presentCount)
{
	const auto* component = static_cast<const CModelComponent*>(object.GetComponent(kModelComponentType));
	if (component == nullptr)
		return false;
	const int drawn = component->GetMaxGeomLevel();
	// Seen means drawn in the current or the previous frame. With a last drawn frame of 100,
	// counts 100 and 101 pass and 102 fails. The middle test rejects 99, whose unsigned
	// subtraction would otherwise wrap to a huge number.
	return drawn >= 0 && presentCount >= static_cast<uint64_t>(drawn) &&
	       presentCount - static_cast<uint64_t>(drawn) <= 1;
}

int CModelComponent::SetLevelObjectColor(uint32_t colour)
{
	// Applies only to a model built from a level sector, which gets a single geom, so colouring
	// the first one is enough. Anything else returns 0.
	if (!m_levelObject || m_model == nullptr)
		return 0;
	Vyn::CGeom* first = m_model->GetGeomByIndex(0);
	return first != nullptr ? first->SetColor(colour, -1) : 0;
}

// The name must not be null, as it is turned into a string at once. Failure is logged and returned
// as null.
Vyn::CGeom* CModelComponent::AddGeomFromModelName(const char* name, uint32_t geomName)
{
	if (m_model == nullptr)
		return nullptr;
	// The package scope is opened here as well, since this may be called outside InitModel.
	Script::CAssetContextScope context(GetObject() != nullptr ? GetObject()->GetAssetContext() : 0);
	std::string path = name;
	Cas::MakeModelPath(name, path);
	// The path is lowercased before hashing, so the spelling of the name in a script does not
	// change which file is found.
	std::transform(path.begin(), path.end(), path.begin(),
	               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
	Vyn::CGeom* geom = m_model->AddGeomFromFile(Crc::GenerateChecksumValue(path.c_str()), geomName, 0, true);
	if (geom != nullptr)
		geom->SetLightGroup(m_lightGroup);
	else
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "object %08X: no model \"%s\" to add",
		          GetObject() != nullptr ? GetObject()->GetId() : 0u, path.c_str());
	return geom;
}

void CModelComponent::AddSectorGeom(uint32_t sector)
{
	// The sector keeps its own geom; the model draws a copy of it with buffers of its own (so the copy does not lean
	// on the sector's buffers), switched on, under the sector's name.
	Vyn::CGeom* geom = Models().GetSectorGeom(sector);
	// The copy stays in a unique_ptr until AddGeom takes it, and is null both when the sector is
	// not loaded and when it cannot be copied.
	std::unique_ptr<Vyn::CGeom> clone = geom != nullptr ? geom->CloneForModel(false, m_model, 0) : nullptr;
	if (clone == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "object %08X: level sector %08X %s; its model stays empty",
		          GetObject() != nullptr ? GetObject()->GetId() : 0u, sector,
		          geom == nullptr ? "is not loaded" : "cannot be copied");
		return;
	}
	clone->SetActive(true);
	m_model->AddGeom(clone.release(), sector, true);
}

// Returns false only when a geom asked for by name is absent from the source, which makes
// InitModel stop early. A missing source object is logged but returns true, so InitModel finishes
// with an empty model.
bool CModelComponent::AddGeomsFrom(uint32_t sourceId, Script::CStruct* params)
{
	const CCompositeObjectManager* manager = GetObject() != nullptr ? GetObject()->GetComponentManager() : nullptr;
	auto* source = manager != nullptr ? dynamic_cast<CCompositeObject*>(manager->GetObjectByID(sourceId)) : nullptr;
	auto* from =
	    source != nullptr ? dynamic_cast<CModelComponent*>(source->GetComponent(kModelComponentType)) : nullptr;
	if (from == nullptr || from->m_model == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "object %08X: clonefrom %08X names no object with a model; nothing is cloned",
		          GetObject() != nullptr ? GetObject()->GetId() : 0u, sourceId);
		return true;
	}
	// The geom values are taken over whole, whichever geoms are cloned afterwards.
	m_geomValues = from->m_geomValues;
	m_geomValueCount = from->m_geomValueCount;
	// The clones' materials take their textures from the named dictionary; one that is not loaded leaves them the
	// source's textures (said in the log).
	Vyn::CTexDict* dictionary = nullptr;
	uint32_t dictionaryName = 0;
	if (params->GetChecksum(ModelComponentDetail::kTexDict, &dictionaryName))
	{
		dictionary = Models().GetTexDict(dictionaryName);
		if (dictionary == nullptr)
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "object %08X: texdict %08X names no loaded texture dictionary; the clones keep their source's "
			          "textures",
			          GetObject() != nullptr ? GetObject()->GetId() : 0u, dictionaryName);
	}

	auto cloneOne = [&](uint32_t name) -> bool
	{
		Vyn::CGeom* geom = from->m_model->GetGeomByName(name);
		if (geom == nullptr)
			return false;
		std::unique_ptr<Vyn::CGeom> clone = geom->CloneForModel(true, m_model, 0, dictionary);
		if (clone == nullptr)
			return true; // the source's geom cannot be copied: nothing added, the others still are
		clone->SetActive(true);
		m_model->AddGeom(clone.release(), name, true);
		return true;
	};
	uint32_t one = 0;
	Script::CArray* names = nullptr;
	// A single geom takes precedence over a list, and without either the whole source model is
	// cloned.
	if (params->GetChecksum(ModelComponentDetail::kGeom, &one))
		return cloneOne(one);
	if (params->GetArray(ModelComponentDetail::kGeoms, &names) && names != nullptr)
	{
		// The first missing name ends the loop; clones added before it stay in the model.
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			if (!cloneOne(names->GetChecksum(i).GetValue()))
				return false;
		return true;
	}
	// The result can be ignored here because the names come from the source model itself.
	for (int i = 0; i < from->m_model->GetNumGeoms(); ++i)
		cloneOne(from->m_model->GetGeomName(i));
	return true;
}

// Switches to a model owned by the caller, or to none. The component's own model is kept and still
// destroyed with the component. With a null model the stored sphere keeps its former value.
void CModelComponent::SetModel(Vyn::CModel* model)
{
	m_model = model;
	if (UpdatesOnChange())
		Update();
	StoreSphere();
}

void CModelComponent::ClearGeoms()
{
	if (m_model != nullptr)
		m_model->ClearGeoms();
}

// ---- Sphere and scale

Mth::Vector CModelComponent::GetBoundingSphere() const
{
	return m_model != nullptr ? m_model->GetBoundingSphere() : Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f);
}

void CModelComponent::StoreSphere()
{
	if (m_model != nullptr)
		m_storedSphere = m_model->GetBoundingSphere();
}

// Puts back the sphere from the last StoreSphere, undoing radius changes made by scaling or by
// SetBoundingSphereRadius.
void CModelComponent::RestoreBoundingSphere()
{
	if (m_model != nullptr)
		m_model->SetBoundingSphereDirty(m_storedSphere);
}

// Replaces the radius and keeps the centre. The stored sphere is not touched, so later sphere
// scaling starts from the stored radius, not from this one.
void CModelComponent::SetBoundingSphereRadius(float radius)
{
	if (m_model == nullptr)
		return;
	Mth::Vector sphere = m_model->GetBoundingSphere();
	sphere.w = radius;
	m_model->SetBoundingSphereDirty(sphere);
}

void CModelComponent::EnableScaling(bool on)
{
	if (m_model != nullptr)
		m_model->SetScaleFlag(on);
}

void CModelComponent::ApplyScaleWithKeep(const Mth::Vector& scale, bool keep)
{
	if (m_model == nullptr)
		return;
	if (m_scaleSphere)
	{
		// Starting from the stored sphere keeps repeated scaling from compounding. The largest
		// axis is used so that the sphere still covers an unevenly scaled model: radius 2 with
		// scale (1, 3, 0.5) becomes 6.
		Mth::Vector sphere = m_storedSphere;
		sphere.w *= ModelComponentDetail::Largest(scale);
		m_model->SetBoundingSphereDirty(sphere);
	}
	Mth::Vector next = scale;
	if (keep)
	{
		// An axis marked in m_keep retains the model's present scale; the fourth component is
		// always taken from the new scale.
		const Mth::Vector& current = m_model->GetScale();
		for (int axis = 0; axis < 3; ++axis)
			if (m_keep[static_cast<size_t>(axis)])
				next[axis] = current[axis];
	}
	m_model->SetScale(next);
}

// With updateOnly the scale is written but the morph state is left alone, so a running morph
// overwrites it on its next step. Without it, sphere scaling is switched on and the morph ends at
// this scale.
void CModelComponent::ApplyScaling(bool updateOnly, const Mth::Vector& scale)
{
	if (!updateOnly)
		m_scaleSphere = true;
	ApplyScaleWithKeep(scale, false);
	if (!updateOnly)
	{
		m_initialScale = scale;
		m_morphTarget = scale;
		m_morphDuration = 0.0f;
	}
}

// Resets the component's scale state and ends a running morph; the scale already written to the
// model is not changed here.
void CModelComponent::ResetScaling()
{
	m_scaleSphere = true;
	m_initialScale = Mth::Vector(1.0f, 1.0f, 1.0f, 1.0f);
	m_morphTarget = m_initialScale;
	m_morphDuration = 0.0f;
}

void CModelComponent::StartScaleMorph(const Mth::Vector& target, float duration)
{
	// Starting from the model's present scale lets a new morph interrupt a running one without a
	// jump.
	m_morphStart = m_model != nullptr ? m_model->GetScale() : Mth::Vector(1.0f, 1.0f, 1.0f, 1.0f);
	m_morphTarget = target;
	m_morphDuration = duration;
	m_morphTime = 0.0f;
}

void CModelComponent::StepMorph(float frameTime)
{
	// A duration of 0 (or one set negative) is no morph: only a positive duration advances.
	if (m_morphDuration <= 0.0f)
		return;
	// m_morphTime is the fraction done, not seconds: with a duration of 2 and a frame time of 0.5
	// it grows by 0.25, so the morph ends on the fourth step.
	m_morphTime += frameTime / m_morphDuration;
	if (m_morphTime < 1.0f)
	{
		Mth::Vector now;
		for (int i = 0; i < 4; ++i)
			now[i] = m_morphStart[i] + (m_morphTarget[i] - m_morphStart[i]) * m_morphTime;
		// Kept axes are respected only during the morph; the last step below passes false and
		// writes the full target.
		ApplyScaleWithKeep(now, true);
		return;
	}
	m_morphTime = 1.0f;
	// The zero duration marks the morph as finished, and writing the exact target avoids overshoot
	// from a long frame.
	m_morphDuration = 0.0f;
	ApplyScaleWithKeep(m_morphTarget, false);
}

void CModelComponent::Refresh()
{
	if (m_model == nullptr)
		return;
	m_model->InvalidateGeoms();
	// A visible model is hidden and shown again to end up visible; one that is hidden stays
	// hidden.
	if (!m_model->IsHidden())
	{
		m_model->SetHidden(true);
		m_model->SetHidden(false);
	}
}

// ---- Geom values

bool CModelComponent::SetGeomValue(int index, float value)
{
	// Indices count from 1: with three values stored, 1 to 3 are valid and 0 or 4 is refused.
	if (index < 1 || index > m_geomValueCount)
		return false;
	m_geomValues[static_cast<size_t>(index - 1)] = value;
	return true;
}

float CModelComponent::GetGeomValue(int index) const
{
	if (index < 1 || index > m_geomValueCount)
		return 0.0f;
	return m_geomValues[static_cast<size_t>(index - 1)];
}

// Appends a value if there is room and the model has a geom of that name. The name is only
// checked, not stored, so the value is later reached by its position, which equals the new count.
bool CModelComponent::AddGeomValue(uint32_t geomName, float value)
{
	if (m_geomValueCount >= static_cast<int>(m_geomValues.size()) || m_model == nullptr ||
	    m_model->GetGeomByName(geomName) == nullptr)
		return false;
	m_geomValues[static_cast<size_t>(m_geomValueCount++)] = value;
	return true;
}

// ---- Alpha: distance fade and blend

void CModelComponent::SetupDistanceFade(float distance, float fadeTime)
{
	// The distance is kept squared so that each frame can compare without a square root.
	m_fadeDistance2 = distance * distance;
	m_fadeTime = fadeTime;
	// A squared distance is never negative, so -1 safely marks that no distance has been measured
	// yet.
	m_lastDistance2 = -1.0f;
	m_distanceFade = true;
	m_alphaTarget = 0.0f;
	m_alphaStart = 0.0f;
}

// A null start continues from the current alpha; otherwise the start value is written at once. A
// time of zero or less leaves the target unapplied, since StepAlphaBlend advances only a positive
// duration.
void CModelComponent::BlendAlpha(float time, const float* from, float to)
{
	m_alphaDuration = time;
	if (from != nullptr)
	{
		m_alphaCurrent = *from;
		WriteAlpha(m_alphaCurrent);
	}
	m_alphaTarget = to;
	m_alphaStart = m_alphaCurrent;
	m_alphaTime = 0.0f;
}

void CModelComponent::StartFade(float target)
{
	// A fade begins at the current alpha, so turning round halfway causes no jump, though it still
	// takes the full fade time.
	m_alphaStart = m_alphaCurrent;
	m_alphaTarget = target;
	m_alphaTime = 0.0f;
	m_alphaDuration = m_fadeTime;
}

void CModelComponent::SetLodDistances(float near, float far)
{
	m_lodNear = near;
	m_lodFar = far;
}

// Answers false whenever the test cannot be made: no positive far distance, no manager, model LOD
// switched off or no camera position. The model is then drawn.
bool CModelComponent::BeyondLod() const
{
	const CCompositeObject* object = GetObject();
	const CCompositeObjectManager* manager = object != nullptr ? object->GetComponentManager() : nullptr;
	Mth::Vector camera;
	if (m_lodFar <= 0.0f || manager == nullptr || !manager->IsModelLodEnabled() ||
	    !manager->Services().view.GetCurrentCameraPosition(&camera))
		return false;
	const Mth::Vector& pos = object->GetPos();
	const float dx = camera.x - pos.x;
	const float dy = camera.y - pos.y;
	const float dz = camera.z - pos.z;
	return dx * dx + dy * dy + dz * dz > m_lodFar * m_lodFar;
}

void CModelComponent::StepDistanceFade()
{
	CCompositeObject* object = GetObject();
	if (!m_distanceFade || object == nullptr)
		return;
	const CCompositeObjectManager* manager = object->GetComponentManager();
	Mth::Vector camera;
	if (manager == nullptr || !manager->Services().view.GetCurrentCameraPosition(&camera))
		return;
	const Mth::Vector& pos = object->GetPos();
	const float dx = camera.x - pos.x;
	const float dy = camera.y - pos.y;
	const float dz = camera.z - pos.z;
	const float d2 = dx * dx + dy * dy + dz * dz;
	// The first measurement starts from invisible: an object in range fades in, one out of range
	// stays at alpha 0.
	if (m_lastDistance2 == -1.0f)
	{
		m_alphaCurrent = 0.0f;
		WriteAlpha(0.0f);
		if (d2 <= m_fadeDistance2)
			StartFade(1.0f);
	}
	else if (d2 > m_fadeDistance2 && m_fadeDistance2 >= m_lastDistance2)
		StartFade(0.0f);
	else if (d2 <= m_fadeDistance2 && m_fadeDistance2 < m_lastDistance2)
		StartFade(1.0f);
	m_lastDistance2 = d2;
}

void CModelComponent::StepAlphaBlend(float frameTime)
{
	if (!m_alphaBlendOn || m_alphaDuration <= 0.0f)
		return;
	// As in StepMorph, time is a fraction and a duration of 0 means finished. The end value is set
	// exactly to the target.
	m_alphaTime += frameTime / m_alphaDuration;
	float value = 0.0f;
	if (m_alphaTime >= 1.0f)
	{
		value = m_alphaTarget;
		m_alphaTime = 1.0f;
		m_alphaDuration = 0.0f;
	}
	else
		value = m_alphaStart + (m_alphaTarget - m_alphaStart) * m_alphaTime;
	m_alphaCurrent = value;
	WriteAlpha(value);
}

// ---- Colour

void CModelComponent::WriteColour()
{
	if (m_model == nullptr)
		return;
	// Switching modulation off removes the colour from the geoms, while m_colour is kept for the
	// next time it is switched on.
	if (!m_colourEnabled)
	{
		m_model->ClearGeomColor(Vyn::kAllGeoms);
		return;
	}
	m_model->SetColor(ModelComponentDetail::ColourByte(m_colour[0]), ModelComponentDetail::ColourByte(m_colour[1]),
	                  ModelComponentDetail::ColourByte(m_colour[2]), ModelComponentDetail::ColourByte(m_colour[3]));
}

void CModelComponent::SetColorEnabled(bool on)
{
	m_colourEnabled = on;
	WriteColour();
}

void CModelComponent::SetColor(bool keep, float r, float g, float b, float a)
{
	m_colour = {r, g, b, a};
	// The remembered colour follows only when keep is false; temporary changes pass true to
	// preserve it.
	if (!keep)
		m_rememberedColour = m_colour;
	// Setting a colour directly cancels a running blend, which would otherwise overwrite it on the
	// next step.
	m_colourDuration = 0.0f;
	WriteColour();
}

void CModelComponent::BlendColorTo(const std::array<float, 4>& colour, float duration)
{
	if (duration <= 0.0f)
	{
		// Without a positive duration the colour applies at once, with keep set so that the
		// remembered colour survives.
		SetColor(true, colour[0], colour[1], colour[2], colour[3]);
		return;
	}
	m_colourStart = m_colour;
	m_colourTarget = colour;
	m_colourTime = 0.0f;
	m_colourDuration = duration;
}

// The blend advances even while modulation is off, so switching it on midway shows the colour
// reached by then.
void CModelComponent::StepColourBlend(float frameTime)
{
	if (m_colourDuration <= 0.0f)
		return;
	m_colourTime += frameTime / m_colourDuration;
	if (m_colourTime >= 1.0f)
	{
		m_colourTime = 1.0f;
		m_colourDuration = 0.0f;
		m_colour = m_colourTarget;
	}
	else
		for (size_t i = 0; i < m_colour.size(); ++i)
			m_colour[i] = m_colourStart[i] + (m_colourTarget[i] - m_colourStart[i]) * m_colourTime;
	WriteColour();
}

// The same alpha is written to both material parameters of all geoms, so the two stay in step.
void CModelComponent::WriteAlpha(float alpha)
{
	if (m_model == nullptr)
		return;
	m_model->SetGeomMaterialParam(Vyn::kAllGeoms, kMaterialColourParam, alpha);
	m_model->SetGeomMaterialParam(Vyn::kAllGeoms, kMaterialAlphaParam, alpha);
}

} // namespace Obj
