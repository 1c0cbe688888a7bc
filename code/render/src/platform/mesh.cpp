// Meshes: the stored record's reader, copies, release, extra streams, switches, occlusion-query slots and the
// buffer helpers.
#include "render/platform/mesh.h"

#include <cstring>
#include <new>

#include "core/log_once.h"
#include "core/swap_map.h"

namespace VynXenon
{

namespace MeshDetail
{
namespace
{

// Decodes a mesh's stored record and manages what a run-time mesh holds afterwards: vertex
// streams, index buffer, light set, point list and occlusion-query slots. A record goes through
// DecodeStoredMesh to BuildFromStored, which fills the mesh. Clone and AddStreams then copy
// buffers through CopyBuffer, and Release gives everything back. Two flag bits decide what Release
// hands to the device: kMeshSharedBuffers keeps it off the vertex buffers, and kMeshOwnsIndices
// must be set for the index buffer to go. Code that moves or copies handles has to keep those bits
// in step.
constexpr Core::SOffsetRule kMeshOffset{Core::EOffsetNone::AllOnes, 1};

// Bytes the scene leaves as stored are read as bytes; the owner word (0x3c) and the word at 0x50 are run-time
// words whose stored values mean nothing here and are not read.
constexpr Core::SSwapField<SStoredMesh> kStoredFields[] = {
    Core::Field<&SStoredMesh::sphere>(kStoredSphere),
    Core::Field<&SStoredMesh::flags>(kStoredFlags),
    Core::Field<&SStoredMesh::material>(kStoredMaterial),
    Core::Field<&SStoredMesh::queryBytes>(kStoredQueryBytes),
    Core::Field<&SStoredMesh::vertexFormat>(kStoredVertexFormat),
    Core::Field<&SStoredMesh::placement>(kStoredPlacement),
    Core::Field<&SStoredMesh::indexCount>(kStoredIndexCount),
    Core::Field<&SStoredMesh::vertexCount>(kStoredVertexCount),
    Core::Field<&SStoredMesh::primitive>(kStoredPrimitive),
    Core::Field<&SStoredMesh::colour>(kStoredColour),
    Core::Field<&SStoredMesh::colourModes>(kStoredColourModes),
    Core::Field<&SStoredMesh::vertexData>(kStoredVertexData, kMeshOffset, "vertex data"),
    Core::Field<&SStoredMesh::vertexBufferSize>(kStoredVertexBufferSize),
    Core::Field<&SStoredMesh::declarationWord>(kStoredDeclaration),
    Core::Field<&SStoredMesh::streamBytes>(kStoredStreamBytes),
    Core::Field<&SStoredMesh::indexData>(kStoredIndexData, kMeshOffset, "index data"),
    Core::Field<&SStoredMesh::skinningData>(kStoredSkinningData, kMeshOffset, "skinning data"),
    Core::Field<&SStoredMesh::skinSlot>(kStoredSkinSlot),
    Core::Field<&SStoredMesh::hidingWords>(kStoredHidingWords),
    Core::Field<&SStoredMesh::lightSetWord>(kStoredLightSet),
    Core::Field<&SStoredMesh::pointListWord>(kStoredPointList),
    Core::Field<&SStoredMesh::passData>(kStoredPassData),
    Core::Field<&SStoredMesh::tailBytes>(kStoredSceneByte),
};
constexpr Core::CSwapMap<SStoredMesh> kStoredMap("mesh record", kStoredMeshBytes, kStoredFields);

// Copies the whole of one vertex or index buffer into a new one of `bytes` that `create` makes; null when the
// device refuses either.
template <typename THandle>
THandle CopyBuffer(Host::IGraphicsDevice& device, THandle source, uint32_t bytes,
                   THandle (*create)(Host::IGraphicsDevice&, uint32_t))
{
	// An empty source gives the same empty handle as a device refusal, so a caller for whom
	// "nothing to copy" is legal has to test for it first, as Clone does.
	if (!source || bytes == 0)
		return {};
	THandle copy = create(device, bytes);
	if (!copy)
		return {};
	// Only the bytes copied are locked, so a source smaller than the copy refuses the lock instead of being read
	// past its end.
	const uint8_t* from = device.Lock(source, 0, bytes, 0);
	// Size 0 locks the whole buffer. The copy is locked only once the source is, so a null `to`
	// covers a failure of either lock.
	uint8_t* to = from != nullptr ? device.Lock(copy, 0, 0, 0) : nullptr;
	if (to != nullptr)
	{
		std::memcpy(to, from, bytes);
		device.Unlock(copy);
	}
	// The source is unlocked even when the copy's lock failed; otherwise it would stay locked
	// after the early return below.
	if (from != nullptr)
		device.Unlock(source);
	if (to == nullptr)
	{
		device.Release(copy);
		return {};
	}
	return copy;
}

Host::VertexBufferHandle CopyVertexBuffer(Host::IGraphicsDevice& device, Host::VertexBufferHandle source,
                                          uint32_t bytes)
{
	return CopyBuffer(device, source, bytes, &CreateVertexBuffer);
}

Host::IndexBufferHandle CopyIndexBuffer(Host::IGraphicsDevice& device, Host::IndexBufferHandle source, uint32_t bytes)
{
	return CopyBuffer(device, source, bytes, &CreateIndexBuffer);
}

} // namespace
} // namespace MeshDetail

bool DecodeStoredMesh(Core::CByteReader& reader, SStoredMesh& out, Core::SImageError& error)
{
	// Taken before decoding, so that it is the start of the record: CheckRecord adds field offsets
	// to it to give a fault's position in the image.
	out.recordAt = reader.ImagePosition();
	return reader.Decode(MeshDetail::kStoredMap, out, error);
}

const char* DescribeMeshBuild(EMeshBuild result)
{
	switch (result)
	{
	case EMeshBuild::Built:
		return "built";
	case EMeshBuild::BadRecord:
		return "the record is refused";
	case EMeshBuild::NoVertexData:
		return "a stream has no vertex data";
	case EMeshBuild::DeviceRefused:
		return "the device refused a buffer";
	case EMeshBuild::NoMaterial:
		return "the scene has no such material";
	}
	// Reached only by a value outside the cases above, so the answer is never null.
	return "?";
}

Vyn::SLightSet* CNullMeshLightSets::AllocLightSet()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "mesh light sets",
	                     "meshes are lit without one");
	// Callers store this null as the mesh's light set, and ReleasePointList skips the free for it.
	return nullptr;
}

// Copies all fields first, then replaces those that must not be shared. With shareBuffers the copy
// borrows this mesh's handles, so this mesh must outlive its use of them; without it, the copy
// gets buffers and a light set of its own. Null when memory or a buffer copy fails.
std::unique_ptr<sMesh> sMesh::Clone(bool shareBuffers, const SMeshServices& services) const
{
	std::unique_ptr<sMesh> copy(new (std::nothrow) sMesh(*this));
	if (copy == nullptr)
		return nullptr;
	// The query slots are this mesh's: a copy asks for its own.
	copy->querySlotA = 0;
	copy->querySlotB = 0;
	// A held state would claim slots the copy no longer has, so anything but off goes back to
	// wanted.
	if (copy->queryState != kQueryOff)
		copy->queryState = kQueryWanted;
	// Both pointers still belong to this mesh; left in the copy, they would be freed twice.
	copy->lightSet = nullptr;
	copy->pointList = nullptr;
	if (shareBuffers)
	{
		// Every buffer stays this mesh's, the index buffer too.
		copy->flags = (copy->flags | kMeshSharedBuffers) & ~kMeshOwnsIndices;
		return copy;
	}

	Host::IGraphicsDevice& device = services.device;
	copy->flags &= ~(kMeshSharedBuffers | kMeshOwnsIndices | kMeshEffectFlag400);
	copy->passData = 0;
	// The borrowed handles must go before anything can fail: the shared bit is already clear, so
	// the Release on the failure path would otherwise free this mesh's buffers.
	for (Host::VertexBufferHandle& buffer : copy->vertexBuffers)
		buffer = {};
	copy->indexBuffer = {};
	copy->streamCount = 1;
	// Sized by the vertices, not by the source's buffer: 100 vertices of stride 32 give 3200 bytes
	// even if the source buffer is larger.
	const uint32_t vertexBytes = uint32_t{stride} * vertexCount;
	copy->vertexBufferSize = vertexBytes;
	bool made = true;
	if (vertexBuffers[0] && vertexBytes != 0)
	{
		// Each stream is a copy of this mesh's own (a built mesh's streams hold different data).
		copy->streamCount = streamCount;
		for (uint32_t stream = 0; made && stream < streamCount && stream < kMaxMeshStreams; ++stream)
		{
			if (!vertexBuffers[stream])
				continue;
			copy->vertexBuffers[stream] = MeshDetail::CopyVertexBuffer(device, vertexBuffers[stream], vertexBytes);
			made = static_cast<bool>(copy->vertexBuffers[stream]);
		}
	}
	// A mesh that counts indices but has no index buffer fails here, because CopyBuffer answers an
	// empty source with an empty handle.
	if (made && indexCount != 0)
	{
		// Indices are 16-bit, hence two bytes each.
		copy->indexBuffer = MeshDetail::CopyIndexBuffer(device, indexBuffer, uint32_t{indexCount} * 2);
		copy->flags |= kMeshOwnsIndices;
		made = static_cast<bool>(copy->indexBuffer);
	}
	if (!made)
	{
		// Gives back the streams already copied; the light set is asked for only after this point.
		copy->Release(services);
		return nullptr;
	}
	copy->lightSet = services.lightSets.AllocLightSet();
	return copy;
}

// Handles are cleared whether or not they were owned, so a second call finds no buffer to release.
// Counts, stride and material stay as they are.
void sMesh::Release(const SMeshServices& services)
{
	ReleaseQueries(services.queries);
	ReleasePointList(services.lightSets);
	if ((flags & kMeshSharedBuffers) == 0)
	{
		for (uint32_t stream = 0; stream < kMaxMeshStreams; ++stream)
		{
			if (vertexBuffers[stream])
				services.device.Release(vertexBuffers[stream]);
		}
	}
	for (Host::VertexBufferHandle& buffer : vertexBuffers)
		buffer = {};
	// Tested apart from the shared bit, since index ownership has its own flag.
	if ((flags & kMeshOwnsIndices) != 0 && indexBuffer)
		services.device.Release(indexBuffer);
	indexBuffer = {};
	flags &= ~kMeshOwnsIndices;
	built = false;
}

void sMesh::ReleasePointList(IMeshLightSets& lightSets)
{
	if (lightSet != nullptr)
		lightSets.FreeLightSet(lightSet);
	lightSet = nullptr;
	delete pointList;
	pointList = nullptr;
}

// Adds `count` copies of stream 0, all or none. It works only on a mesh with one stream, so a
// second non-zero call is refused. With count 2, streams 1 and 2 are made and streamCount becomes
// 3.
bool sMesh::AddStreams(uint32_t count, Host::IGraphicsDevice& device)
{
	if (count == 0)
		return true;
	// `count` excludes stream 0, so it must stay below kMaxMeshStreams for the total to fit.
	if (!vertexBuffers[0] || streamCount != 1 || count >= kMaxMeshStreams)
		return false;
	Host::VertexBufferHandle made[kMaxMeshStreams];
	for (uint32_t stream = 1; stream <= count; ++stream)
	{
		made[stream] = MeshDetail::CopyVertexBuffer(device, vertexBuffers[0], vertexBufferSize);
		if (!made[stream])
		{
			// Streams 1 to stream - 1 were made before the failure; the mesh itself is still
			// untouched.
			for (uint32_t back = 1; back < stream; ++back)
				device.Release(made[back]);
			return false;
		}
	}
	for (uint32_t stream = 1; stream <= count; ++stream)
		vertexBuffers[stream] = made[stream];
	streamCount = static_cast<uint8_t>(count + 1);
	return true;
}

void sMesh::SetRenderSwitches(bool a, bool b, bool c, bool d)
{
	const uint32_t switches = (a ? kMeshRenderSwitchA : 0) | (b ? kMeshRenderSwitchB : 0) |
	                          (c ? kMeshRenderSwitchC : 0) | (d ? kMeshRenderSwitchD : 0);
	// All four bits are replaced together: a false argument clears its switch rather than leaving
	// it alone.
	flags = (flags & ~(kMeshRenderSwitchA | kMeshRenderSwitchB | kMeshRenderSwitchC | kMeshRenderSwitchD)) | switches;
}

// Enabling changes only the off state, so a mesh that already holds slots is not set back to
// wanted. Disabling keeps the slot numbers; ReleaseQueries gives them back.
void sMesh::EnableQuery(bool enable)
{
	if (!enable)
		queryState = kQueryOff;
	else if (queryState == kQueryOff)
		queryState = kQueryWanted;
}

// Slot 0 means none. Only the first slot is required: without a second the answer is still true
// and querySlotB stays 0. If slot 3 is acquired first, the second search starts at 4.
bool sMesh::AllocateQuerySlots(COcclusionQueries& queries)
{
	uint32_t lookedAt = 0;
	if (querySlotA == 0)
	{
		querySlotA = queries.Acquire();
		if (querySlotA == 0)
			return false;
		lookedAt = querySlotA;
	}
	// A slot acquired just now is the first free one, so every slot below it is taken: the search for the second
	// from the one after it misses no free slot (and one held from before leaves lookedAt 0, a search from 1).
	if (querySlotB == 0)
		querySlotB = queries.Acquire(lookedAt + 1);
	queryState = kQueryHeld;
	return true;
}

void sMesh::ReleaseQueries(COcclusionQueries& queries)
{
	queries.Release(querySlotA);
	queries.Release(querySlotB);
	querySlotA = 0;
	querySlotB = 0;
}

float sMesh::GetQueryPixels(const COcclusionQueries& queries) const
{
	// Without held slots there is no result to read, so the count is zero.
	if (queryState == kQueryOff || queryState == kQueryWanted)
		return 0.0f;
	return queries.GetPixels(querySlotA);
}

// A given mesh takes precedence over `buffer`, and its stream 0 is locked. The caller must unlock
// that same handle.
uint8_t* LockVertexBuffer(Host::IGraphicsDevice& device, Host::VertexBufferHandle buffer, const sMesh* mesh)
{
	const Host::VertexBufferHandle locked = mesh != nullptr ? mesh->vertexBuffers[0] : buffer;
	return locked ? device.Lock(locked, 0, 0, 0) : nullptr;
}

// Empty for a mesh without indices and also when the lock is refused; the two cannot be told apart
// here.
std::vector<uint16_t> sMesh::ReadIndices(Host::IGraphicsDevice& device) const
{
	if (!indexBuffer || indexCount == 0)
		return {};
	const uint8_t* data = device.Lock(indexBuffer, 0, 0, Host::kLockReadOnly);
	if (data == nullptr)
		return {};
	std::vector<uint16_t> indices(indexCount);
	std::memcpy(indices.data(), data, indices.size() * sizeof(uint16_t));
	device.Unlock(indexBuffer);
	return indices;
}

uint8_t* LockIndexBuffer(Host::IGraphicsDevice& device, Host::IndexBufferHandle buffer)
{
	return buffer ? device.Lock(buffer, 0, 0, 0) : nullptr;
}

// Shares its signature with CreateIndexBuffer's pattern so that CopyBuffer can take either as
// `create`; copies thus get the same usage and pool as built buffers.
Host::VertexBufferHandle CreateVertexBuffer(Host::IGraphicsDevice& device, uint32_t bytes)
{
	return device.CreateVertexBuffer(bytes, Host::kUsageWriteOnly, Host::Pool::Managed);
}

Host::IndexBufferHandle CreateIndexBuffer(Host::IGraphicsDevice& device, uint32_t bytes)
{
	return device.CreateIndexBuffer(bytes, Host::kUsageWriteOnly, Host::Pool::Managed);
}

} // namespace VynXenon
