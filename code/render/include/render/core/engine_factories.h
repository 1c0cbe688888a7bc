// What the engine's factories keep and make beside the engine owner (engine.h): the sprite texture dictionary that
// the engine makes once the texture system exists, the geoms and models made, the models' services (with the engine's
// own geom factory), and the platform viewport factory by which viewports are made.
//
// The sprite dictionary is a dictionary of the texture system (texture_system.h): it tells that system's overrides of
// the textures it deletes, so it must go before the texture system does (the engine goes first). Main thread only.
#pragma once

#include <memory>
#include <vector>

namespace Gfx
{
class Camera;
}

namespace Vyn
{

class CGeom;
class CModel;
class CModelGeometry;
class IModelGeomFactory;
struct SModelServices;
class CTextureSystem;
class CXboxTexDict;
class CXenonViewport;
struct SPlatformViewportServices;
struct SViewportRect;

struct SEngineFactoryState
{
	SEngineFactoryState();
	~SEngineFactoryState();
	SEngineFactoryState(const SEngineFactoryState&) = delete;
	SEngineFactoryState& operator=(const SEngineFactoryState&) = delete;

	std::unique_ptr<CXboxTexDict> spriteTexDict;
	// The geoms made and not yet destroyed. Declared before the models, whose geoms they are: the models go first
	// and give theirs back through the factory while the list still stands.
	std::vector<std::unique_ptr<CGeom>> geoms;
	// What the engine's models are made over (made with the first model): the engine's model services with the
	// engine's geom factory.
	std::unique_ptr<IModelGeomFactory> modelGeoms;
	std::unique_ptr<SModelServices> modelServices;
	// The models made and not yet destroyed.
	std::vector<std::unique_ptr<CModel>> models;
};

// A platform viewport over `rect` with `camera` (null: none); null when it cannot be allocated.
std::unique_ptr<CXenonViewport> NewPlatformViewport(const SPlatformViewportServices& services,
                                                    const SViewportRect& rect, Gfx::Camera* camera);

} // namespace Vyn
