/*
 * Makes and gives back the render objects that the engine owns. Models, geoms and the sprite
 * texture dictionary are kept in m_made, and callers get plain pointers to them. A model asks for
 * its geoms through CEngineModelGeoms, which leads back to sCreateGeom and sDestroyGeom, so these
 * geoms land in the engine's list too. Destroying null counts as done, while a model or geom that
 * is not in its list is refused and not deleted. Meshes are held by the scene manager, and the
 * mesh calls here only pass on to it.
 */
#include <algorithm>
#include <new>

#include "core/crc.h"
#include "core/log_once.h"
#include "render/scene/engine.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/model_geometry.h"
#include "render/scene/platform_viewport.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/scene_manager.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

namespace EngineFactoriesDetail
{
namespace
{

// The engine's models' geom factory: a geom is made by the engine (sCreateGeom) and initialised from the model
// geometry for its model; one that cannot be initialised is given back at once. Geoms go back to the engine.
class CEngineModelGeoms final : public IModelGeomFactory
{
public:
	explicit CEngineModelGeoms(CEngine& engine) : m_engine(engine) {}

	CGeom* CreateGeom(CModelGeometry& geometry, CModel& model, bool flag) override
	{
		CGeom* geom = m_engine.sCreateGeom(geometry, flag);
		if (geom != nullptr && !geom->InitFromModelGeometry(&geometry, &model, 0))
		{
			// Without this the failed geom would stay in the engine's list with nobody left to
			// give it back.
			m_engine.sDestroyGeom(geom);
			return nullptr;
		}
		return geom;
	}

	void DestroyGeom(CGeom* geom) override { m_engine.sDestroyGeom(geom); }

private:
	// The factory only borrows the engine, which owns it through m_made.
	CEngine& m_engine;
};

} // namespace
} // namespace EngineFactoriesDetail

// Defined here, where the included headers complete the owned types: a unique_ptr needs the full
// type to delete its object.
SEngineFactoryState::SEngineFactoryState() = default;

SEngineFactoryState::~SEngineFactoryState() = default;

std::unique_ptr<CXenonViewport> NewPlatformViewport(const SPlatformViewportServices& services,
                                                    const SViewportRect& rect, Gfx::Camera* camera)
{
	// When memory runs out the pointer is empty, so the caller has to test it.
	return std::unique_ptr<CXenonViewport>(new (std::nothrow) CXenonViewport(services, rect, camera));
}

CModel* CEngine::sCreateModel(bool)
{
	if (m_services.models == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "models", "no model is made");
		return nullptr;
	}
	// The services are built for the first model and shared by the later ones.
	if (m_made.modelServices == nullptr)
	{
		const SEngineModelServices& given = *m_services.models;
		std::unique_ptr<IModelGeomFactory> geoms(new (std::nothrow) EngineFactoriesDetail::CEngineModelGeoms(*this));
		if (geoms == nullptr)
			return nullptr;
		// The services refer to the factory, so it has to live as long as they do. It moves into
		// m_made once they exist; the move passes on ownership but leaves the object in place, so
		// the reference holds. If this allocation fails, the local pointer frees the factory and
		// the next call starts afresh.
		m_made.modelServices.reset(new (std::nothrow) SModelServices{*geoms, given.assets, given.geometry, given.lights,
		                                                             given.textures, given.collision, given.debug});
		if (m_made.modelServices == nullptr)
			return nullptr;
		m_made.modelGeoms = std::move(geoms);
	}
	std::unique_ptr<CModel> model(new (std::nothrow) CXboxModel(*m_made.modelServices));
	if (model == nullptr)
		return nullptr;
	m_made.models.push_back(std::move(model));
	return m_made.models.back().get();
}

// Geoms without a platform geom or a render instance are passed over. The visitor must not make or
// destroy models, as that changes the list being walked.
void CEngine::sForEachModelInstance(const std::function<void(const CRenderInstance&)>& visit) const
{
	for (const std::unique_ptr<CModel>& model : m_made.models)
		for (int n = 0; n < model->GetNumGeoms(); ++n)
		{
			const CGeom* geom = model->GetGeomByIndex(n);
			const CPlatGeom* platform = geom != nullptr ? geom->AsPlatGeom() : nullptr;
			if (platform != nullptr && platform->GetInstance() != nullptr)
				visit(*platform->GetInstance());
		}
}

bool CEngine::sDestroyModel(CModel* model)
{
	if (model == nullptr)
		return true;
	auto& made = m_made.models;
	// Only addresses are compared, so an unknown pointer is never followed.
	const auto at = std::find_if(made.begin(), made.end(), [&](const auto& kept) { return kept.get() == model; });
	if (at == made.end())
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "sDestroyModel: not a model of this engine");
		return false;
	}
	// The list holds the owning pointer, so erasing it deletes the model.
	made.erase(at);
	return true;
}

CGeom* CEngine::sCreateGeom(CModelGeometry& geometry, bool)
{
	// A geom draws meshes of one scene: the one the geometry's meshes belong to.
	CXboxScene* scene = geometry.GetScene();
	if (scene == nullptr)
		return nullptr;
	std::unique_ptr<CPlatGeom> geom(new (std::nothrow) CPlatGeom(*scene, scene->GetMeshServices()));
	if (geom == nullptr)
		return nullptr;
	// Without model services the geom gets a null BVS.
	geom->SetInstanceBvs(m_services.models != nullptr ? m_services.models->bvs : nullptr);
	m_made.geoms.push_back(std::move(geom));
	return m_made.geoms.back().get();
}

bool CEngine::sDestroyGeom(CGeom* geom)
{
	if (geom == nullptr)
		return true;
	auto& made = m_made.geoms;
	const auto at = std::find_if(made.begin(), made.end(), [&](const auto& kept) { return kept.get() == geom; });
	if (at == made.end())
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "sDestroyGeom: not a geom of this engine");
		return false;
	}
	made.erase(at);
	return true;
}

CModelGeometry* CEngine::sLoadMesh(uint32_t id, std::span<const uint8_t> image)
{
	if (m_services.scenes == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "model meshes",
		                     "no scene manager: no mesh is loaded");
		return nullptr;
	}
	return m_services.scenes->LoadMesh(id, image, {});
}

bool CEngine::sDestroyMesh(CModelGeometry* mesh)
{
	if (mesh == nullptr)
		return true;
	// Without a scene manager the pointer is refused just like a mesh that the manager does not
	// know.
	if (m_services.scenes == nullptr || !m_services.scenes->UnloadMesh(mesh))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "sDestroyMesh: not a model mesh of this engine");
		return false;
	}
	return true;
}

std::unique_ptr<CXboxTexDict> CEngine::sCreateTexDict(CTextureSystem& textures, uint32_t name)
{
	return textures.CreateTexDict(name);
}

bool CEngine::sCreateSpriteTexDict(CTextureSystem& textures)
{
	// Made once: later calls keep the first dictionary and return true, whichever texture system
	// they pass. A failed attempt leaves the pointer null, so the next call tries again.
	if (m_made.spriteTexDict == nullptr)
		m_made.spriteTexDict = sCreateTexDict(textures, Crc::NameChecksum("sprite"));
	return m_made.spriteTexDict != nullptr;
}

// Null until sCreateSpriteTexDict has succeeded; the engine keeps the ownership.
CXboxTexDict* CEngine::sGetSpriteTexDict() const { return m_made.spriteTexDict.get(); }

} // namespace Vyn
