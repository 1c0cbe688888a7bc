// Gfx::CModelBuilder: turns an appearance (model_appearance.h) into a render model by running a build script with
// the builder as the script's object. The script calls the builder's member functions part by part
// ("ModelAddGeom", "GeomModulateColor", "GeomReplaceTexture", ...); each reads the part's desc (the structure its
// "desc_id" names in the part's global table) and acts on the model: geoms are added from the desc's meshes,
// materials coloured from the part's colour shift or the desc's default colours, textures replaced.
//
// A second mode runs the same script against a visitor instead of a model, so a caller learns which geoms and
// textures an appearance needs without building anything.
//
// What an appearance names that the data lacks is left out and said: a part whose desc its table does not hold, a
// mesh no asset supplies, a texture replacement that finds no texture each log one line naming the part.
//
// The build context (model, skeleton, ragdoll, the appearance copy) lives only while a build script runs; member
// functions called outside a build find no model and do nothing. Builds of one builder do not nest.
//
// With an asset manager (given when made), a part may swap the object's skeleton for another of as many bones
// ("SetSkeleton"), set up the object's ragdoll from a ragdoll asset of as many bones ("SetRagdoll", through the
// ragdoll component's IBuildRagdoll side) and unload the meshes and texture dictionaries it loaded
// ("ModelRemoveAsset"). A skeleton or ragdoll of another bone count changes nothing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/math.h"
#include "objects/components/model_appearance.h"
#include "objects/model/object.h"

namespace Ass
{
class CAssetHandle;
class CAssMan;
} // namespace Ass

namespace Obj
{
class CBaseComponent;
} // namespace Obj

namespace Vyn
{
class CModel;
} // namespace Vyn

namespace Gfx
{

class CSkeleton;

// The build script run when the caller names none.
inline constexpr uint32_t kDefaultBuildScript = 0x91C1EC93;

// What a visit reports: the geoms an appearance adds and the textures it replaces.
class IModelVisitor
{
public:
	virtual ~IModelVisitor() = default;
	// `texDict` is null without one; `a` and `b` are the script's two values for the geom.
	virtual bool VisitGeom(uint32_t builderId, uint32_t geom, const char* mesh, const char* texDict, uint32_t a,
	                       uint32_t b) = 0;
	virtual bool VisitTexture(uint32_t geom, const char* from, const char* to) = 0;
};

// The ragdoll component as a build reaches it.
class IBuildRagdoll
{
public:
	virtual ~IBuildRagdoll() = default;
	virtual int GetRagdollBoneCount() const = 0;
	// The bone count of the ragdoll data `asset` holds; 0 when it holds none.
	virtual int RagdollBoneCountOf(const Ass::CAssetHandle& asset) const = 0;
	// The skeleton the object's bones now follow.
	virtual void SetSkeletonName(uint32_t skeleton) = 0;
	// Sets the ragdoll up from `asset` with the desc's `structure`, the build's `params` and the skeleton's name.
	virtual bool SetUpRagdoll(const Ass::CAssetHandle& asset, const Script::CStruct* structure,
	                          const Script::CStruct* params, uint32_t skeleton) = 0;
};

class CModelBuilder final : public Obj::CObject
{
public:
	// `id`: the asset context pushed during a build (the object the model is for).
	// `assets`: where skeleton and ragdoll assets are found and part assets unloaded; none: those operations fail.
	explicit CModelBuilder(uint32_t id, Ass::CAssMan* assets = nullptr);
	~CModelBuilder() override;

	// Builds `model` from `appearance` with `script` (0: kDefaultBuildScript) and `params`.
	void BuildModel(const CModelAppearance& appearance, Vyn::CModel* model, CSkeleton* skeleton,
	                Obj::CBaseComponent* ragdoll, const Script::CStruct* params, uint32_t script);
	// Runs the build script against `visitor`: nothing is made.
	void VisitModel(const CModelAppearance& appearance, Vyn::CModel* model, CSkeleton* skeleton, IModelVisitor* visitor,
	                const Script::CStruct* params, uint32_t script);

	// ---- What the member functions do (also for callers that build without a script)
	// Mode 0: a geom from `mesh` (and the dictionary `texDict` when given) named `geom`; mode 1: the visitor's
	// answer. False when nothing was added.
	bool AddGeom(uint32_t geom, const char* mesh, const char* texDict, uint32_t a, uint32_t b);
	bool ReplaceTexture(uint32_t geom, const char* from, const char* to);
	// The part's meshes as geoms (none for a hidden part, which answers false); true without a desc.
	bool AddPart(uint32_t part, uint32_t a, uint32_t b);
	bool ClearPart(uint32_t part);
	bool HideGeom(uint32_t geom, bool hide);
	// Colours the part's materials from its colour shift or its desc's default colour.
	bool ModulateColor(const Script::CStruct* params);
	bool SetUVMatrix(uint32_t part, uint32_t target);
	// Replaces the textures the part's desc lists ("REPLACE"/"WITH"/"IN", "replace1".."replace6", ...).
	bool ReplacePartTextures(uint32_t part, bool swap);
	bool ClearGeoms();
	bool ExpandBoundingSphere();
	bool RemovePolys();
	bool ResetScale();
	bool ApplyBodyShape(const Script::CStruct* shape);
	bool ApplyBoneScale(uint32_t part, uint32_t fallback);
	bool ApplyObjectScale();
	bool Finalize();
	bool RunPartScript(uint32_t part, uint32_t key);
	// Mode 0: the skeleton asset `name` replaces the current skeleton's when its name differs and its bone count is
	// the same; the ragdoll component learns the name and `script` (when not 0) runs on its object when that object
	// updates on change (flag 0x20). False when nothing was swapped.
	bool SetSkeleton(uint32_t name, uint32_t script);
	// Mode 0, with a ragdoll component: sets it up from the ragdoll asset `name` when its bone count is the
	// component's. False when nothing was set up.
	bool SetRagdoll(uint32_t name, const Script::CStruct* structure, const Script::CStruct* params, uint32_t skeleton);
	// Unloads, in the builder's asset context, each mesh of the part's desc and then its texture dictionary ("tex",
	// else the mesh's name with the extension ".tex"). False without a desc or an asset manager.
	bool RemovePartAssets(uint32_t part);

	int GetSkeletonSwaps() const { return m_skeletonSwaps; }
	int GetRagdollSetups() const { return m_ragdollSetups; }

	int GetMode() const { return m_mode; }
	uint32_t GetLightGroup() const { return m_lightGroup; }
	CModelAppearance* CurrentAppearance() const { return m_appearance.get(); }

	// The builder's member functions by name; other names go to the object.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

private:
	void Build(const CModelAppearance& appearance, Vyn::CModel* model, CSkeleton* skeleton,
	           Obj::CBaseComponent* ragdoll, const Script::CStruct* params, uint32_t script);
	bool ReplaceTextureByKeys(const Script::CStruct* desc, uint32_t part, uint32_t replaceKey, uint32_t withKey,
	                          uint32_t inKey, bool swap);
	void SaveBaseColours(Script::CStruct* desc, uint32_t geom);
	// The asset of that name as the builder's asset context finds it.
	Ass::CAssetHandle AssetInContext(uint32_t name) const;
	// The part's desc, saying once per build when the part names a desc its table lacks.
	Script::CStruct* DescOf(uint32_t part);

	uint32_t m_builderId;
	int m_mode = 2;
	uint32_t m_lightGroup = 0;
	IModelVisitor* m_visitor = nullptr;
	Ass::CAssMan* m_assets = nullptr;
	int m_skeletonSwaps = 0;
	int m_ragdollSetups = 0;
	// The build context.
	Vyn::CModel* m_model = nullptr;
	CSkeleton* m_skeleton = nullptr;
	Obj::CBaseComponent* m_ragdoll = nullptr;
	std::unique_ptr<CModelAppearance> m_appearance;
};

} // namespace Gfx
