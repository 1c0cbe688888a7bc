// Phys::CSceneCollisionAssets: the render assets of scene collision. A scene's collision asset hands its file to
// AddSceneCollision with the scene the scene asset made (a Vyn::CScene); this reads the file (scene_collision.h),
// adds its sectors' bodies to the physics manager's world and gives each scene sector its collision. Every other
// render-asset call goes to `others` unchanged (the chain's link, assets/chained_render_assets.h), so the object stands
// between the scene assets (which forward what is not a scene to it) and the rest of the render side.
//
// The collision asset type ("HavokColl") has its loader here, so scene collision assets link. A model's collision
// file (a collision asset that depends on a model's asset) is read into the model's geometry (model_collision.h), where
// rigid bodies of the model find their shape. A file that is refused, a world not made yet or a call without a scene
// or a model gives the scene or model no collision and says so (the refusal with its fault, the rest once). The world
// must outlive the scenes that hold its bodies. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "assets/asset_services.h"
#include "assets/chained_render_assets.h"

namespace Phys
{

class Manager;

class CSceneCollisionAssets final : public Ass::CChainedRenderAssets
{
public:
	CSceneCollisionAssets(Manager& physics, Ass::IRenderAssets& others)
	    : Ass::CChainedRenderAssets(others), m_physics(physics)
	{
	}

	void AddSceneCollision(void* scene, void* data, uint32_t size, bool isNet) override;
	// The number of scene collision files attached so far.
	uint32_t GetAttachedCount() const { return m_attached; }

	// Collision assets ("HavokColl") load here; every other type is the others' to answer.
	bool HasLoader(const char* typeName) override
	{
		return std::string_view(typeName) == "HavokColl" || m_others.HasLoader(typeName);
	}
	// `mesh` is the model's Vyn::CModelGeometry.
	void AddMeshCollision(void* mesh, void* data, uint32_t size) override;
	// The number of model collision files given to models so far.
	uint32_t GetModelsWithCollision() const { return m_modelsWithCollision; }

private:
	Manager& m_physics;
	uint32_t m_attached = 0;
	uint32_t m_modelsWithCollision = 0;
};

} // namespace Phys
