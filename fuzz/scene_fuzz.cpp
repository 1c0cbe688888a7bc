// Scene images parsed into scenes. For any bytes: the parse refuses with a fault and leaves no device buffer, or
// gives a scene whose sectors each hold a geometry over meshes of the scene, whose mesh lists name only the scene's
// meshes (the second list may hold none), and which gives every buffer back when it goes, also after its sectors
// were cloned, removed and switched and its meshes' triangles hidden.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_target.h"
#include "host/video_recording.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene.h"
#include "render_quiet.h"

namespace FuzzTarget_scene
{

namespace
{

using FuzzRender::Check;
using FuzzRender::Messages;
using FuzzRender::NoEffects;
using FuzzRender::NoLightSets;

bool Holds(const Vyn::CXboxScene& scene, const VynXenon::sMesh* mesh)
{
	for (const auto& held : scene.GetMeshes())
		if (held.get() == mesh)
			return true;
	return false;
}

void Exercise(Vyn::CXboxScene& scene, Host::IGraphicsDevice& device)
{
	scene.Register(1);
	for (const VynXenon::sMesh* mesh : scene.GetMeshList())
		Check(mesh != nullptr && Holds(scene, mesh));
	for (const VynXenon::sMesh* mesh : scene.GetSecondList())
		Check(mesh == nullptr || Holds(scene, mesh));
	uint32_t fresh = 0x10000;
	for (Vyn::CSector* sector : scene.GetSectors())
	{
		const auto* geometry = dynamic_cast<const Vyn::CPlatGeom*>(sector->GetGeometry());
		Check(geometry != nullptr);
		for (const VynXenon::sMesh* mesh : geometry->GetMeshes())
			Check(Holds(scene, mesh) && mesh->owner == geometry);
		sector->SetActive(false);
		scene.CloneSector(sector->GetName(), nullptr, true, 0, ++fresh);
	}
	const VynXenon::SHiddenTriangle hide[] = {{1, 0x00000001, 0x00020003, 0}, {1, 0x00010000, 0x00010002, 0}};
	VynXenon::HideTriangles(1, hide, scene.GetMeshList(), device);
	for (Vyn::CSector* sector : scene.GetSectors())
		if ((sector->GetName() & 1) != 0)
			scene.RemoveSector(sector);
	scene.CommitIfPending();
}

} // namespace

ZUB_FUZZ_TARGET(scene)
{
	Host::VideoLog log;
	Messages messages;
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 64;
	parameters.backBufferHeight = 48;
	Host::RecordingGraphicsDevice device(log, parameters, messages);
	const size_t before = device.GetLiveResourceCount();
	{
		VynXenon::CVertexFormats formats(device);
		VynXenon::COcclusionQueries queries(device);
		NoLightSets lightSets;
		NoEffects effects;
		const Vyn::SSceneServices services{{device, queries, lightSets}, formats, effects};
		Core::SImageError error;
		std::unique_ptr<Vyn::CXboxScene> scene =
		    Vyn::CXboxScene::Parse(std::vector<uint8_t>(data, data + size), {}, services, error);
		if (scene == nullptr)
			Check(error.Failed());
		else
			Exercise(*scene, device);
	}
	// Every buffer went back (the vertex formats keep the declarations they made until they go).
	Check(device.GetLiveResourceCount() == before);
	return 0;
}

} // namespace FuzzTarget_scene
