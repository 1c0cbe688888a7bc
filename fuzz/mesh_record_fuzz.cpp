// Stored mesh records and the meshes built from them. For any bytes, read as a scene image whose first 128 bytes
// are a mesh record: the reader either refuses with a fault or gives a record whose offsets lie inside the image; a
// build either makes a mesh whose indices all name its vertices (or restart a strip or fan) or leaves it unbuilt
// holding nothing; copies of a built mesh, shared and full, and the mesh itself give every buffer back when released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_target.h"
#include "host/video_recording.h"
#include "render/platform/mesh.h"
#include "render_quiet.h"

namespace FuzzTarget_mesh_record
{

namespace
{

using FuzzRender::Check;
using FuzzRender::Messages;
using FuzzRender::NoLightSets;

// Every checksum names a material; a record's first byte chooses what the material's effect carries.
alignas(16) unsigned char gMaterial[16];

struct AnyMaterial final : VynXenon::IMeshMaterials
{
	bool FindMeshMaterial(uint32_t checksum, VynXenon::SMeshMaterial& out) override
	{
		out = {reinterpret_cast<VynXenon::sMaterial*>(gMaterial), checksum, checksum >> 8};
		return true;
	}
};

void CheckIndices(Host::IGraphicsDevice& device, const VynXenon::sMesh& mesh)
{
	if (mesh.indexCount == 0)
		return;
	const uint8_t* bytes = VynXenon::LockIndexBuffer(device, mesh.indexBuffer);
	Check(bytes != nullptr);
	const bool restart = mesh.primitiveType == Host::PrimitiveType::TriangleStrip ||
	                     mesh.primitiveType == Host::PrimitiveType::TriangleFan;
	for (size_t i = 0; i < mesh.indexCount; ++i)
	{
		uint16_t index = 0;
		std::memcpy(&index, bytes + 2 * i, 2);
		Check(index < mesh.vertexCount || (restart && index == VynXenon::kRestartIndex));
	}
	device.Unlock(mesh.indexBuffer);
}

} // namespace

ZUB_FUZZ_TARGET(mesh_record)
{
	const std::span<const uint8_t> input(data, size);
	Core::CByteReader reader(input);
	VynXenon::SStoredMesh stored;
	Core::SImageError error;
	if (!VynXenon::DecodeStoredMesh(reader, stored, error))
	{
		Check(error.Failed());
		return 0;
	}
	for (const Core::SImageOffset& offset : stored.vertexData)
		Check(offset.IsNone() || offset.target <= size);
	Check(stored.indexData.IsNone() || stored.indexData.target <= size);

	Host::VideoLog log;
	Messages messages;
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 16;
	parameters.backBufferHeight = 16;
	Host::RecordingGraphicsDevice device(log, parameters, messages);
	{
		VynXenon::CVertexFormats formats(device);
		VynXenon::COcclusionQueries queries(device);
		AnyMaterial materials;
		NoLightSets lightSets;
		const VynXenon::SMeshServices services{device, queries, lightSets};
		const Core::CByteReader image(input);
		VynXenon::sMesh mesh;
		Core::SImageError buildError;
		const VynXenon::EMeshBuild result =
		    mesh.BuildFromStored(stored, {image, materials, formats}, services, buildError);
		Check((result == VynXenon::EMeshBuild::Built) == mesh.built);
		Check((result == VynXenon::EMeshBuild::BadRecord) == buildError.Failed());
		if (mesh.built)
		{
			CheckIndices(device, mesh);
			std::unique_ptr<VynXenon::sMesh> shared = mesh.Clone(true, services);
			std::unique_ptr<VynXenon::sMesh> full = mesh.Clone(false, services);
			if (full != nullptr)
			{
				CheckIndices(device, *full);
				full->Release(services);
			}
			if (shared != nullptr)
				shared->Release(services);
			mesh.EnableQuery(true);
			mesh.AllocateQuerySlots(queries);
		}
		else
			Check(!mesh.vertexBuffers[0] && !mesh.indexBuffer && !mesh.declaration && mesh.material == nullptr);
		mesh.Release(services);
		size_t declarations = 0;
		for (size_t i = 0; i < formats.GetFormatCount(); ++i)
			declarations += formats.GetFormatAt(i)->declaration ? 1 : 0;
		Check(device.GetLiveResourceCount() == declarations);
	}
	Check(device.GetLiveResourceCount() == 0);
	return 0;
}

} // namespace FuzzTarget_mesh_record
