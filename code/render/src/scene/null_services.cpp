// The unbuilt services of the texture owner.
#include "render/scene/null_services.h"

#include "core/log.h"
#include "core/log_once.h"
#include "render/scene/geom.h"

namespace Vyn
{

// Both arguments are ignored: a lookup ends in a report and null, whatever it asks for.
CTexture* CNullOverrideSources::FindOverrideTexture(uint32_t, uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotBuilt, "texture overrides", "viewports");
	return nullptr;
}

CViewport* CNullOverrideSources::FindViewport(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotBuilt, "texture overrides", "viewports");
	return nullptr;
}

// The viewport is not looked at. The empty handle is what CXenonViewport::GetColourTexture gives
// for a viewport without targets.
Host::TextureHandle CNullOverrideSources::GetViewportTexture(CViewport&)
{
	Core::LogUnavailable(Core::LogChannel::Plain, Core::Unavailable::NotBuilt, "texture overrides", "viewports");
	return {};
}

CGeom* CNullModelGeomFactory::CreateGeom(CModelGeometry&, CModel&, bool)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "model geoms", "render instances");
	return nullptr;
}

// Deleting null does nothing, so the null CreateGeom returns may come back here. The delete needs
// the full CGeom type, and the geom must have come from new and have no other owner left to delete
// it.
void CNullModelGeomFactory::DestroyGeom(CGeom* geom)
{
	// Nothing can have been made here; a geom handed to a model directly is the model's to delete.
	delete geom;
}

CModelGeometry* CNullModelAssets::GetModelGeometry(uint32_t, Ass::CAssetHandle& handle)
{
	// The handle is the caller's: it is released before the null goes back, so it does not keep an
	// asset from an earlier request.
	handle.Release();
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "model geometry", "no model file is read");
	return nullptr;
}

void* CNullModelAssets::GetResource(uint32_t, Ass::CAssetHandle& handle)
{
	handle.Release();
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "model geometry", "no model file is read");
	return nullptr;
}

CTexture* CNullModelAssets::GetTexture(uint32_t, Ass::CAssetHandle& handle)
{
	handle.Release();
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "model geometry", "no model file is read");
	return nullptr;
}

// False tells the caller that no reference was taken on the capsules.
bool CNullModelCollRefs::AddRef(Gfx::IModelCollCapsules&)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "model collision capsules",
	                     "no set is attached");
	return false;
}

Gfx::IModelCollCapsules* CNullModelCollRefs::Acquire(const Gfx::SCollSkeleton&)
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "model collision capsules",
	                     "no set is attached");
	return nullptr;
}

CModelLights* CNullModelLightsTable::CreateModelLights()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "model lights");
	return nullptr;
}

// CreateModelLights hands out null alone, so there is nothing to free or report.
void CNullModelLightsTable::ReleaseModelLights(CModelLights*) {}

} // namespace Vyn
