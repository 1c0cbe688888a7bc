#include "gel/physics/scene_collision_assets.h"

#include "core/log.h"
#include "core/log_once.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/scene_collision.h"
#include "render/scene/scene.h"

namespace Phys
{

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
	++m_attached;
}

void CSceneCollisionAssets::AddMeshCollision(void* mesh, void* data, uint32_t size)
{
	if (m_others.HasLoader("HavokColl"))
	{
		m_others.AddMeshCollision(mesh, data, size);
		return;
	}
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "mesh collision",
	                     "a mesh's collision file is left out");
}

} // namespace Phys
