// Model images loaded as model geometry. For any bytes: the load refuses with a fault and leaves no device buffer,
// or gives a mesh whose lookup table is sorted and whose resolved entries point at a triangle inside their mesh's
// strip, over which geoms place render instances and a skinned instance skins the meshes that carry skinning data
// into a skinning buffer (never past a mesh's range); everything gives its buffers back when it goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_target.h"
#include "host/video_recording.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/model_geometry.h"
#include "render/scene/render_instance.h"
#include "render/scene/scene.h"
#include "render/scene/skinning.h"
#include "render_quiet.h"

namespace FuzzTarget_model_mesh
{

namespace
{

using FuzzRender::Check;
using FuzzRender::Messages;
using FuzzRender::NoEffects;
using FuzzRender::NoLightSets;

// Skins every skinned mesh by 128 bones that each move 1 along x, into a buffer of room for 4,096 vertices.
void Skin(Vyn::CXboxMesh& mesh, Host::IGraphicsDevice& device)
{
	std::vector<Mth::Matrix> bones(128);
	for (Mth::Matrix& bone : bones)
		bone[3] = {1.0f, 0.0f, 0.0f, 1.0f};
	Vyn::SGeomBox box;
	Vyn::CRenderInstance instance(mesh.GetMeshList(), box, Mth::Matrix(), static_cast<uint32_t>(bones.size()),
	                              bones.data(), 0, nullptr);
	Vyn::CSkinningBuffer buffer(device, 4096 * VynXenon::kSkinnedVertexBytes);
	buffer.Create();
	buffer.Begin();
	instance.QueueSkinning(buffer, 1);
	buffer.End();
	Check(buffer.GetWriteOffset() <= 4096 * VynXenon::kSkinnedVertexBytes);
}

void Exercise(Vyn::CXboxMesh& mesh, Host::IGraphicsDevice& device)
{
	Skin(mesh, device);
	if (const Vyn::STriLookupTable* table = mesh.GetLookupTable())
		for (size_t i = 1; i < table->entries.size(); ++i)
			Check(!Vyn::TriLookupLess(table->entries[i], table->entries[i - 1]));
	std::unique_ptr<Vyn::CPlatGeom> geom = Vyn::CPlatGeom::CreateFromModelGeometry(mesh, nullptr, 0, nullptr);
	Check((geom != nullptr) == !mesh.GetMeshList().empty());
	if (geom == nullptr)
		return;
	geom->SetPosition({1.0f, 2.0f, 3.0f, 1.0f});
	geom->RotateY(1);
	geom->SetScale({2.0f, 2.0f, 2.0f, 1.0f});
	uint32_t materials[32] = {};
	const uint32_t count = geom->GetMaterialList(materials);
	for (uint32_t i = 0; i < count; ++i)
		geom->MakeMaterialUnique(materials[i]);
	std::unique_ptr<Vyn::CGeom> copy = geom->CloneForModel(false, nullptr, 0);
	geom->Release();
}

} // namespace

ZUB_FUZZ_TARGET(model_mesh)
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
		std::unique_ptr<Vyn::CXboxMesh> mesh =
		    Vyn::CXboxMesh::Load(1, std::span<const uint8_t>(data, size), {}, services, 0, error);
		if (mesh == nullptr)
			Check(error.Failed());
		else
			Exercise(*mesh, device);
	}
	Check(device.GetLiveResourceCount() == before);
	return 0;
}

} // namespace FuzzTarget_model_mesh
