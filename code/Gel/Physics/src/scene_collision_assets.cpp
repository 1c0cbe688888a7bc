/*
 * Takes collision files as raw pointers and passes them to the scene or model they belong to.
 * Input that is missing or refused is logged and left out, with no error to the caller; the two
 * counters go up only on success.
 */
#include "gel/physics/scene_collision_assets.h"

#include "core/log.h"
#include "core/log_once.h"
#include "gel/physics/model_collision.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/scene_collision.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene.h"

namespace Phys
{

// Needs a running physics world, unlike AddMeshCollision, because the sectors get their bodies at
// once. `scene` must really point to a Vyn::CScene, as the cast can't check it.
void CSceneCollisionAssets::AddSceneCollision(void* scene, void* data, uint32_t size, bool)
{
	if (scene == nullptr || data == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "scene collision without a scene", Core::LogLevel::Warning,
		              "scene collision: a collision file came without its scene or its data; it is left out");
		return;
	}
	Host::PhysicsWorld* world = m_physics.GetWorld();
	if (world == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "the physics world",
		                     "scenes load without collision");
		return;
	}
	Core::SImageError error;
	if (!LoadSceneCollision(*static_cast<Vyn::CScene*>(scene), {static_cast<const uint8_t*>(data), size}, *world,
	                        error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "scene collision refused: %s",
		          error.Describe().c_str());
		return;
	}
	// Counts files, not sectors.
	++m_attached;
}

void CSceneCollisionAssets::AddMeshCollision(void* mesh, void* data, uint32_t size)
{
	if (mesh == nullptr || data == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Zub, "model collision without a model", Core::LogLevel::Warning,
		              "model collision: a collision file came without its model or its data; it is left out");
		return;
	}
	Core::SImageError error;
	// The cast from void* is unchecked: `mesh` has to be a Vyn::CModelGeometry.
	auto& geometry = *static_cast<Vyn::CModelGeometry*>(mesh);
	if (!AddModelCollision(geometry, {static_cast<const uint8_t*>(data), size}, error))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "model collision of 0x%08x refused: %s",
		          geometry.GetName(), error.Describe().c_str());
		return;
	}
	// Goes up per accepted call, so one model given two files counts twice.
	++m_modelsWithCollision;
}

} // namespace Phys
