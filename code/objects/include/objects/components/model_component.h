// The model component: gives a composite object its render model and draws it every frame at the object's display
// matrix.
//
// The component owns one render model (made through the object services' models when it is first initialised, so
// a component without models carries none and every operation that needs one does nothing). It fills the model with
// geoms from model assets or from another object's model component, submits it each frame with the display matrix,
// and runs three small timed effects of its own: a scale morph, an alpha blend written to every geom's materials,
// and a fade in or out by the current camera's distance. Scripts reach it through the "Model" member table
// (model_component_members.cpp); other code calls the public operations below.
//
// The skeleton component is looked up by type when the object is finalized; bones reach the model through
// SkeletonOf (model_component_skeleton.cpp): the skeleton component's instance, found by type (also while the
// object's components are being initialised, before Finalize, so a skinned model gets its bones before its geoms),
// none while the object has no skeleton component or its skeleton has no bones.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/distance_cull.h"
#include "objects/model/object_services.h"
#include "render/scene/model.h"

namespace Vyn
{
class CGeom;
class CModel;
struct SModelSkeleton;
} // namespace Vyn

namespace Gfx
{
class CModelAppearance;
} // namespace Gfx

namespace Obj
{

inline constexpr uint32_t kModelComponentType = 0x286A8D26;     // "model"
inline constexpr uint32_t kRagdollComponentType = 0x8B5D73B0;   // "ragdoll"
inline constexpr uint32_t kMaterialColourParam = 0x179A6A85;    // the materials' colour (alpha in w)
inline constexpr uint32_t kMaterialAlphaParam = 0x374D9A44;     // the materials' alpha
inline constexpr uint32_t kObjectFlagUpdateOnChange = 0x20;     // components update as soon as they change
inline constexpr uint32_t kDefaultModelLightGroup = 0xE3714DC1; // the level's default light group

class CModelComponent final : public TComponent<CModelComponent, kModelComponentType>
{
public:
	~CModelComponent() override;

	// The member table the registry registers under the component's type.
	static std::span<const Script::SMemberEntry> MemberTable();

	// ---- Component slots
	void Update() override;
	void InitFromStructure(Script::CStruct* params) override;
	void Finalize() override;
	void OnObjectKilled() override { Hide(true); }
	void Hide(bool hide) override;
	void Teleport() override { Update(); }
	// The wet flag's rows by name; anything else is not this component's.
	int CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// ---- Operations other code calls
	// Builds the geoms from the InitModel parameters (the model's geoms are cleared first).
	void InitModel(Script::CStruct* params);
	// Builds the geoms from `appearance` with the model builder running `buildScript` (0: the default build script)
	// with `params`; the object's skeleton gives the bones the parts are scaled on.
	void InitModelFromAppearance(const Gfx::CModelAppearance& appearance, const Script::CStruct* params,
	                             uint32_t buildScript);
	// Replaces the model pointer (the previous model stays with the caller) and stores its sphere.
	void SetModel(Vyn::CModel* model);
	Vyn::CModel* GetModel() const { return m_model; }
	// The model's bounding sphere; (0, 0, 0, 0) without a model.
	Mth::Vector GetBoundingSphere() const;
	const Mth::Vector& GetStoredSphere() const { return m_storedSphere; }
	void EnableScaling(bool on);
	// Applies `scale`; without `updateOnly` the scale sphere is switched on, the scale becomes the initial scale and
	// the morph target, and a running morph stops.
	void ApplyScaling(bool updateOnly, const Mth::Vector& scale);
	// Forgets the scale the component would return to: scale sphere on, initial scale and morph target (1, 1, 1, 1),
	// no morph. The model keeps its scale.
	void ResetScaling();
	// A morph from the model's current scale to `target` over `duration` seconds (0: never applied).
	void StartScaleMorph(const Mth::Vector& target, float duration);
	void SetKeepAxes(bool x, bool y, bool z) { m_keep = {x, y, z}; }
	// Invalidates the model's instances and shows it afresh unless it is hidden.
	void Refresh();
	void ClearGeoms();
	// The four per-geom values: index 1..count. Set and get answer false for an index out of range; AddGeomValue
	// fails when four are stored or the model has no geom of that name.
	bool SetGeomValue(int index, float value);
	float GetGeomValue(int index) const;
	bool AddGeomValue(uint32_t geomName, float value);
	int GetGeomValueCount() const { return m_geomValueCount; }
	// The camera-distance fade: a fade in or out of `fadeTime` seconds when the camera crosses `distance`.
	void SetupDistanceFade(float distance, float fadeTime);
	// An alpha blend to `to` over `time` seconds (0: at once on the next update); `from` sets the alpha now.
	void BlendAlpha(float time, const float* from, float to);
	float GetAlpha() const { return m_alphaCurrent; }
	bool IsAlphaBlending() const { return m_alphaDuration != 0.0f; }
	bool IsMorphing() const { return m_morphDuration != 0.0f; }
	const Mth::Vector& GetMorphTarget() const { return m_morphTarget; }
	const Mth::Vector& GetInitialScale() const { return m_initialScale; }
	void SetScaleSphere(bool on) { m_scaleSphere = on; }
	bool IsLevelObject() const { return m_levelObject; }
	void SetWet(bool wet) { m_wet = wet; }
	bool IsWet() const { return m_wet; }
	const Mth::Matrix& GetLastMatrix() const { return m_lastMatrix; }
	// The largest frame in which one of the model's geoms was last drawn; -1 when none was.
	int GetMaxGeomLevel() const;
	// A level object's colour on every mesh of its first geom (the geom's answer); 0 for any other model.
	int SetLevelObjectColor(uint32_t colour);
	// The light group given to the geoms InitModel and AddGeom add.
	uint32_t GetLightGroup() const { return m_lightGroup; }

	// ---- Colour modulation of the whole model. Channels run 0..1, where 0.5 is the neutral colour (byte 0x80)
	// and 1 doubles it; the model takes each as the byte x * 255 + 0.5, clamped.
	// On: the current colour modulates the model; off: the model is drawn in its own colours.
	void SetColorEnabled(bool on);
	bool IsColorEnabled() const { return m_colourEnabled; }
	// The colour at once (a running blend stops); without `keep` it becomes the remembered colour as well.
	void SetColor(bool keep, float r, float g, float b, float a);
	const std::array<float, 4>& GetColor() const { return m_colour; }
	const std::array<float, 4>& GetRememberedColor() const { return m_rememberedColour; }
	// A blend from the current colour to `colour` over `duration` seconds, run by Update (0 or less: at once).
	void BlendColorTo(const std::array<float, 4>& colour, float duration);
	bool IsColorBlending() const { return m_colourDuration > 0.0f; }
	// The skeleton component found at Finalize, or null.
	CBaseComponent* GetSkeletonComponent() const { return m_skeletonComponent; }
	// Gives the model the stored sphere again.
	void RestoreBoundingSphere();
	// Sets the model's sphere radius (the centre kept).
	void SetBoundingSphereRadius(float radius);
	// The level-of-detail distances: beyond `far` (when above 0) from the current camera the model is not drawn. Our
	// models carry one level of detail, so `near`, where a lower one would take over, is kept but draws nothing
	// differently. (0, 0): no limit, as made.
	void SetLodDistances(float near, float far);
	float GetLodNear() const { return m_lodNear; }
	float GetLodFar() const { return m_lodFar; }

	// ---- Bone volumes: the capsule set shared by every skeleton of the object's bone count, attached to the
	// model's first geom; the queries place it by the skeleton's current pose. Without a skeleton component, a
	// model, or a set, nothing is built, no line hits and every volume is 0.
	// Attaches the set unless the model already carries one.
	void BuildBoneVolumes();
	// The checksum of the first bone the segment meets (only `bone` when not 0), 0 for none. The display matrix is
	// scaled by the model's scale, and so are the capsules' radii by its mean.
	uint32_t LineTestBoneVolumes(const Mth::Line& segment, uint32_t bone);
	// The volume of the bone's capsule at the display matrix.
	float GetBoneVolume(uint32_t bone);
	// Changes the bone's capsule; false without one.
	bool EditBoneVolume(uint32_t bone, const Gfx::SCapsuleEdit& edit);
	// Loads the model file `name` (prefixed with the models folder when it holds a path, lower-cased) as a geom named
	// `geomName`; null (logged) when there is no such model.
	Vyn::CGeom* AddGeomFromModelName(const char* name, uint32_t geomName);

	// ---- The per-bone tension values (one float per pose slot, 0 relaxed to 1 tense) of the object's
	// tension-storage animation node; null while it has none. Clear forgets them only while they are the ones set.
	void SetTensionValues(const float* values) { m_tension = values; }
	void ClearTensionValues(const float* values)
	{
		if (m_tension == values)
			m_tension = nullptr;
	}
	const float* GetTensionValues() const { return m_tension; }

private:
	IObjectModels& Models();
	// Clones the geoms of the model of object `sourceId` named by "clonefrom"; false when a requested geom is
	// missing from the source.
	bool AddGeomsFrom(uint32_t sourceId, Script::CStruct* params);
	// Adds a copy of the geom of the level sector `sector`; nothing (said in the log) when it is not loaded.
	void AddSectorGeom(uint32_t sector);
	// The scale morph and the alpha blend of one frame, with its frame step.
	void StepMorph(float frameTime);
	void StepDistanceFade();
	void StepAlphaBlend(float frameTime);
	// The sphere (restored and scaled when scale sphere is on) and the model's scale, keeping the masked axes.
	void ApplyScaleWithKeep(const Mth::Vector& scale, bool keep);
	void StartFade(float target);
	void WriteAlpha(float alpha);
	void StepColourBlend(float frameTime);
	void WriteColour();
	// Gives the light group to the geoms from index `first` on.
	void LightGeomsFrom(int first);
	void StoreSphere();
	bool UpdatesOnChange() const;
	// Whether the current camera is beyond the far level-of-detail distance.
	bool BeyondLod() const;
	// The skeleton as the model sees it; null while the object has no skeleton component.
	const Vyn::SModelSkeleton* SkeletonOf() const;
	// The skeleton as the capsule queries read it (the bones' scales kept in m_boneScales); false while the object
	// has no skeleton component or its skeleton has no bones.
	bool CollSkeletonOf(Gfx::SCollSkeleton& out);
	// The model's bone volumes and the bones to place them by; false when either is missing.
	Gfx::IModelCollCapsules* BoneVolumesOf(Gfx::SCollSkeleton& bones);

	Mth::Vector m_storedSphere{0.0f, 0.0f, 0.0f, 0.0f};
	Vyn::CModel* m_model = nullptr;
	// The model this component made (destroyed with it whatever SetModel put in its place) and its maker.
	Vyn::CModel* m_ownModel = nullptr;
	IObjectModels* m_models = nullptr;
	CBaseComponent* m_skeletonComponent = nullptr;
	CBaseComponent* m_suspendComponent = nullptr;
	// What SkeletonOf answers: the skeleton's matrix array as the model sees it.
	mutable Vyn::SModelSkeleton m_skeletonView;
	std::vector<Mth::Vector> m_boneScales;
	Mth::Vector m_initialScale{1.0f, 1.0f, 1.0f, 1.0f};
	Mth::Vector m_morphStart{1.0f, 1.0f, 1.0f, 1.0f};
	Mth::Vector m_morphTarget{1.0f, 1.0f, 1.0f, 1.0f};
	float m_morphTime = 0.0f;
	float m_morphDuration = 0.0f;
	std::array<bool, 3> m_keep{false, false, false};
	bool m_scaleSphere = true;
	Mth::Matrix m_lastMatrix;
	bool m_distanceFade = false;
	float m_lastDistance2 = -1.0f;
	float m_fadeDistance2 = 0.0f;
	float m_fadeTime = 0.5f;
	bool m_alphaBlendOn = true;
	float m_alphaTarget = 0.0f;
	float m_alphaStart = 0.0f;
	float m_alphaCurrent = 0.0f;
	float m_alphaTime = 0.0f;
	float m_alphaDuration = 0.0f;
	float m_lodNear = 0.0f;
	float m_lodFar = 0.0f;
	std::array<float, 4> m_geomValues{};
	int m_geomValueCount = 0;
	bool m_levelObject = false;
	bool m_wet = false;
	uint32_t m_lightGroup = kDefaultModelLightGroup;
	bool m_colourEnabled = false;
	std::array<float, 4> m_colour{0.5f, 0.5f, 0.5f, 0.5f};
	std::array<float, 4> m_rememberedColour{0.5f, 0.5f, 0.5f, 0.5f};
	std::array<float, 4> m_colourStart{};
	std::array<float, 4> m_colourTarget{};
	float m_colourTime = 0.0f;
	float m_colourDuration = 0.0f;
	const float* m_tension = nullptr;
};

// True when the object has a model component whose model a view listed for drawing in the last frame built: its
// last drawn frame (a presented-frame count) is at most one behind `presentCount`. A model never drawn is not seen.
bool IsModelSeen(CCompositeObject& object, uint64_t presentCount);

} // namespace Obj
