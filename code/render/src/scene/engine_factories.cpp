#include <algorithm>
#include <new>

#include "core/crc.h"
#include "core/log_once.h"
#include "render/core/null_services.h"
#include "render/scene/engine.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/platform_viewport.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene_manager.h"
#include "render/scene/texture_system.h"

namespace Vyn
{

namespace EngineFactoriesDetail
{
namespace
{

// A destroy of something that cannot have been made: null is taken, anything else is refused and said.
bool DestroyUnbuilt(const void* object, const char* what)
{
	if (object == nullptr)
		return true;
	SayNotBuilt(what, "nothing of that kind can be destroyed");
	return false;
}

} // namespace
} // namespace EngineFactoriesDetail

SEngineFactoryState::SEngineFactoryState() = default;

SEngineFactoryState::~SEngineFactoryState() = default;

std::unique_ptr<CXenonViewport> NewPlatformViewport(const SPlatformViewportServices& services,
                                                    const SViewportRect& rect, Gfx::Camera* camera)
{
	return std::unique_ptr<CXenonViewport>(new (std::nothrow) CXenonViewport(services, rect, camera));
}

CModel* CEngine::sCreateModel(bool)
{
	if (m_services.models == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "models", "no model is made");
		return nullptr;
	}
	std::unique_ptr<CModel> model(new (std::nothrow) CXboxModel(*m_services.models));
	if (model == nullptr)
		return nullptr;
	m_made.models.push_back(std::move(model));
	return m_made.models.back().get();
}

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
	const auto at = std::find_if(made.begin(), made.end(), [&](const auto& kept) { return kept.get() == model; });
	if (at == made.end())
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "sDestroyModel: not a model of this engine");
		return false;
	}
	made.erase(at);
	return true;
}

CGeom* CEngine::sCreateGeom(bool)
{
	SayNotBuilt("geometry", "no geom is made");
	return nullptr;
}

bool CEngine::sDestroyGeom(CGeom* geom) { return EngineFactoriesDetail::DestroyUnbuilt(geom, "geometry"); }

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
	if (m_made.spriteTexDict == nullptr)
		m_made.spriteTexDict = sCreateTexDict(textures, Crc::NameChecksum("sprite"));
	return m_made.spriteTexDict != nullptr;
}

CXboxTexDict* CEngine::sGetSpriteTexDict() const { return m_made.spriteTexDict.get(); }

} // namespace Vyn
