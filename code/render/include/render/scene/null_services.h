// The texture owner's services that this version does not build: the sources of texture overrides (the viewports
// of the render core and the asset lookups of the override script functions). Each call says once that it is not
// built (Core::LogUnavailable) and answers the failure value, so an override is never made.
#pragma once

#include "render/core/model_lights.h"
#include "render/scene/model.h"
#include "render/scene/tex_override.h"

namespace Vyn
{

class CNullOverrideSources final : public IOverrideSources
{
public:
	CTexture* FindOverrideTexture(uint32_t assetName, uint32_t textureName) override;
	CViewport* FindViewport(uint32_t viewportId) override;
	Host::TextureHandle GetViewportTexture(CViewport& viewport) override;
};

// The model services that this version does not build: geoms drawn through render instances, model-geometry
// assets and their data, and the render core's model-light sets. A model over them holds no geom and no lights.
class CNullModelGeomFactory final : public IModelGeomFactory
{
public:
	CGeom* CreateGeom(CModelGeometry& geometry, CModel& model, bool flag) override;
	void DestroyGeom(CGeom* geom) override;
};

class CNullModelAssets final : public IModelAssets
{
public:
	CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle& handle) override;
	void* GetResource(uint32_t name, Ass::CAssetHandle& handle) override;
	CTexture* GetTexture(uint32_t name, Ass::CAssetHandle& handle) override;
};

class CNullModelGeometryInfo final : public IModelGeometryInfo
{
public:
	CTexDict* GetTexDict(const CModelGeometry&) const override { return nullptr; }
	uint32_t GetFaceHideMask(const CModelGeometry&) const override { return 0; }
	uint32_t GetInfoWord(const CModelGeometry&) const override { return 0; }
};

// Capsule sets are counted by the physics layer's registry; without it no set is attached to a model.
class CNullModelCollRefs final : public IModelCollRefs
{
public:
	bool AddRef(Gfx::IModelCollCapsules& set) override;
	void Release(Gfx::IModelCollCapsules&) override {}
	Gfx::IModelCollCapsules* Acquire(const Gfx::SCollSkeleton& skeleton) override;
};

class CNullModelLightsTable final : public IModelLightsTable
{
public:
	CModelLights* CreateModelLights() override;
	void ReleaseModelLights(CModelLights* lights) override;
};

} // namespace Vyn
