// Building a drawable mesh from its stored record: every count is checked against the image and the buffers before
// the device is asked for anything, and a build that stops (a stream without vertex data, a buffer the device
// refuses, a material the scene lacks) gives back every buffer it made.
#include <algorithm>
#include <cstring>
#include <vector>

#include "render/platform/mesh.h"
#include "render/platform/skin_data.h"

namespace VynXenon
{

namespace MeshBuildDetail
{
namespace
{

// How a stored vertex element is turned into the machine's byte order: `words` values of `width` bytes swapped
// each (width 1: copied unchanged); 0 words: the element is left as the buffer was made (zero).
struct SElementSwap
{
	uint8_t type;
	uint8_t width;
	uint8_t words;
};
constexpr SElementSwap kElementSwaps[] = {
    {Host::kDeclFloat1, 4, 1},   {Host::kDeclFloat2, 4, 2},   {Host::kDeclFloat3, 4, 3},  {Host::kDeclFloat4, 4, 4},
    {Host::kDeclColor, 4, 1},    {Host::kDeclUByte4, 1, 4},   {Host::kDeclUByte4N, 1, 4}, {Host::kDeclShort2, 2, 2},
    {Host::kDeclShort2N, 2, 2},  {Host::kDeclUShort2N, 2, 2}, {Host::kDeclShort4, 2, 4},  {Host::kDeclShort4N, 2, 4},
    {Host::kDeclUShort4N, 2, 4},
};

const SElementSwap* FindSwap(uint8_t type)
{
	for (const SElementSwap& swap : kElementSwaps)
	{
		if (swap.type == type)
			return &swap;
	}
	return nullptr;
}

// The elements a stored vertex is converted by: those of the highest stream the format uses.
std::vector<Host::VertexElement> ConvertedElements(const VertexFormat& format)
{
	uint16_t highest = 0;
	for (const Host::VertexElement& element : format.elements)
	{
		if (element.stream != Host::kDeclEnd.stream)
			highest = std::max(highest, element.stream);
	}
	std::vector<Host::VertexElement> elements;
	for (const Host::VertexElement& element : format.elements)
	{
		if (element.stream == highest)
			elements.push_back(element);
	}
	return elements;
}

void ConvertVertices(std::span<const uint8_t> stored, uint8_t* out, uint32_t vertexCount, uint32_t stride,
                     std::span<const Host::VertexElement> elements)
{
	for (uint32_t vertex = 0; vertex < vertexCount; ++vertex)
	{
		for (const Host::VertexElement& element : elements)
		{
			const SElementSwap* swap = FindSwap(element.type);
			if (swap == nullptr)
				continue;
			const size_t at = size_t{vertex} * stride + element.offset;
			for (uint32_t word = 0; word < swap->words; ++word)
			{
				const uint8_t* from = stored.data() + at + size_t{word} * swap->width;
				uint8_t* to = out + at + size_t{word} * swap->width;
				for (uint32_t byte = 0; byte < swap->width; ++byte)
					to[byte] = from[swap->width - 1 - byte];
			}
		}
	}
}

// What the checks found, used once the device is asked.
struct SChecked
{
	std::span<const uint8_t> vertices[kMaxMeshStreams];
	bool present[kMaxMeshStreams] = {};
	std::vector<uint16_t> indices; // in the machine's order, converted when the primitive needs it
	bool converted = false;
	Host::PrimitiveType primitive = Host::PrimitiveType::TriangleStrip;
	const VertexFormat* format = nullptr;
	std::vector<Host::VertexElement> elements;
	std::shared_ptr<SSkinData> skin; // decoded skinning data; null for a rigid mesh
};

// The buffers a build has made so far; what is not handed over to the mesh is released when it goes.
struct SMadeBuffers
{
	explicit SMadeBuffers(Host::IGraphicsDevice& device) : device(device) {}
	~SMadeBuffers()
	{
		for (Host::VertexBufferHandle buffer : vertexBuffers)
		{
			if (buffer)
				device.Release(buffer);
		}
		if (indexBuffer)
			device.Release(indexBuffer);
	}
	SMadeBuffers(const SMadeBuffers&) = delete;
	SMadeBuffers& operator=(const SMadeBuffers&) = delete;

	Host::IGraphicsDevice& device;
	Host::VertexBufferHandle vertexBuffers[kMaxMeshStreams];
	Host::IndexBufferHandle indexBuffer;
};

EMeshBuild Refuse(Core::SImageError& error, const char* field, size_t position, uint64_t expected, uint64_t got)
{
	error.Set(Core::EImageFault::Refused, "mesh record", field, position, expected, got);
	return EMeshBuild::BadRecord;
}

// The stored record's counts against its image and its format; nothing is made on the device. Answers Built when
// the record may be built.
EMeshBuild CheckRecord(const SStoredMesh& stored, const SMeshSource& source, Core::SImageError& error,
                       SChecked& checked)
{
	const auto wordAt = [&](size_t position) { return stored.recordAt + position; };
	const uint32_t streamCount = stored.streamBytes[1];
	const uint32_t stride = stored.streamBytes[2];
	if (streamCount == 0 || streamCount > kMaxMeshStreams)
		return Refuse(error, "stream count", wordAt(kStoredStreamBytes + 1), kMaxMeshStreams, streamCount);
	if (!DevicePrimitive(stored.primitive, checked.primitive))
		return Refuse(error, "primitive type", wordAt(kStoredPrimitive), 0, stored.primitive);
	// Each new word makes a format (and a device declaration) that lives as long as the registry.
	if (!IsDefinedVertexFlagWord(stored.vertexFormat))
		return Refuse(error, "vertex format", wordAt(kStoredVertexFormat), stored.vertexFormat & ~kVertexUndefinedBits,
		              stored.vertexFormat);
	const uint64_t vertexBytes = uint64_t{stored.vertexCount} * stride;
	if (vertexBytes > stored.vertexBufferSize)
		return Refuse(error, "vertex buffer size", wordAt(kStoredVertexBufferSize), vertexBytes,
		              stored.vertexBufferSize);

	// Indices: inside the image, naming vertices the mesh has (restart indices only in strips and fans).
	const Core::SImageOffset& indexData = stored.indexData;
	Core::CByteReader indexReader =
	    source.image.Resolve(indexData, stored.indexCount == 0 ? 0 : kStoredBlockHeader + size_t{stored.indexCount} * 2,
	                         error, "mesh index data");
	if (indexReader.Failed())
		return EMeshBuild::BadRecord;
	const bool restartAllowed = stored.primitive == static_cast<uint32_t>(EStoredPrimitive::TriangleStrip) ||
	                            stored.primitive == static_cast<uint32_t>(EStoredPrimitive::TriangleFan);
	if (stored.indexCount != 0)
		indexReader.Skip(kStoredBlockHeader);
	std::vector<uint16_t> indices(stored.indexCount);
	for (uint16_t& index : indices)
	{
		index = indexReader.ReadU16BE();
		if (index >= stored.vertexCount && !(restartAllowed && index == kRestartIndex))
			return Refuse(error, "index past the vertex count", indexData.storedAt, stored.vertexCount, index);
	}
	checked.converted = ConvertToList(stored.primitive, indices, checked.indices);
	if (!checked.converted)
		checked.indices = std::move(indices);
	else
		checked.primitive = Host::PrimitiveType::TriangleList;
	if (checked.indices.size() > 0xFFFF)
		return Refuse(error, "converted index count", indexData.storedAt, 0xFFFF, checked.indices.size());

	// Vertex data of the streams in use: inside the image. The build stops at the first stream without any.
	for (uint32_t stream = 0; stream < streamCount; ++stream)
	{
		const Core::SImageOffset& data = stored.vertexData[stream];
		if (data.IsNone() || stored.vertexBufferSize == 0)
			break;
		// The block holds the whole buffer's bytes: a size the image does not hold is refused before the device is
		// asked for a buffer that large.
		const Core::CByteReader block =
		    source.image.Resolve(data, kStoredBlockHeader + size_t{stored.vertexBufferSize}, error, "mesh vertex data");
		if (block.Failed())
			return EMeshBuild::BadRecord;
		checked.vertices[stream] = block.RemainingBytes().subspan(kStoredBlockHeader, vertexBytes);
		checked.present[stream] = true;
	}

	// Skinning data: decoded once here, for exactly the mesh's vertices.
	if (!stored.skinningData.IsNone())
	{
		checked.skin = std::make_shared<SSkinData>();
		if (!DecodeSkinData(source.image, stored.skinningData, stored.vertexCount, *checked.skin, error))
			return EMeshBuild::BadRecord;
	}

	// The format's converted elements lie inside a vertex.
	checked.format = &source.formats.GetVertexFormat(stored.vertexFormat);
	checked.elements = ConvertedElements(*checked.format);
	for (const Host::VertexElement& element : checked.elements)
	{
		const SElementSwap* swap = FindSwap(element.type);
		if (swap != nullptr && element.offset + uint32_t{swap->width} * swap->words > stride)
			return Refuse(error, "vertex element past the stride", wordAt(kStoredVertexFormat), stride,
			              element.offset + uint32_t{swap->width} * swap->words);
	}
	if (!checked.format->declaration)
		return EMeshBuild::DeviceRefused;
	return EMeshBuild::Built;
}

} // namespace
} // namespace MeshBuildDetail

EMeshBuild sMesh::BuildFromStored(const SStoredMesh& stored, const SMeshSource& source, const SMeshServices& services,
                                  Core::SImageError& error)
{
	using namespace MeshBuildDetail;
	Release(services);
	*this = sMesh();

	// The plain fields. Query slots are the table's to give: a stored slot number is not kept. The sharing and
	// index-ownership bits describe this mesh's own buffers, never the file's.
	std::copy(std::begin(stored.sphere), std::end(stored.sphere), boundingSphere);
	flags = (stored.flags | kMeshFromScene) & ~(kMeshSharedBuffers | kMeshOwnsIndices);
	queryState = stored.queryBytes[1] == kQueryOff ? kQueryOff : kQueryWanted;
	texCoordOffset = stored.queryBytes[2];
	colourOffset = stored.queryBytes[3];
	visibility = stored.placement[0];
	bone = stored.placement[1];
	indexInGeom = stored.placement[2];
	vertexCount = stored.vertexCount;
	vertexBufferSize = stored.vertexBufferSize;
	streamCount = stored.streamBytes[1];
	stride = stored.streamBytes[2];
	skinningData = stored.skinningData;
	skinSlot = stored.skinSlot;
	hidingWordA = stored.hidingWords[0];
	hidingWordB = stored.hidingWords[1];
	sceneByte = stored.tailBytes[0];

	SChecked checked;
	const EMeshBuild result = CheckRecord(stored, source, error, checked);
	if (result != EMeshBuild::Built)
	{
		streamCount = 1;
		return result;
	}

	Host::IGraphicsDevice& device = services.device;
	SMadeBuffers made(device);
	for (uint32_t stream = 0; stream < streamCount; ++stream)
	{
		if (!checked.present[stream])
			return EMeshBuild::NoVertexData;
		made.vertexBuffers[stream] = CreateVertexBuffer(device, vertexBufferSize);
		uint8_t* bytes =
		    made.vertexBuffers[stream] ? LockVertexBuffer(device, made.vertexBuffers[stream], nullptr) : nullptr;
		if (bytes == nullptr)
			return EMeshBuild::DeviceRefused;
		ConvertVertices(checked.vertices[stream], bytes, vertexCount, stride, checked.elements);
		device.Unlock(made.vertexBuffers[stream]);
	}
	if (!checked.indices.empty())
	{
		const auto bytes = static_cast<uint32_t>(checked.indices.size() * sizeof(uint16_t));
		made.indexBuffer = CreateIndexBuffer(device, bytes);
		uint8_t* locked = made.indexBuffer ? LockIndexBuffer(device, made.indexBuffer) : nullptr;
		if (locked == nullptr)
			return EMeshBuild::DeviceRefused;
		std::memcpy(locked, checked.indices.data(), bytes);
		device.Unlock(made.indexBuffer);
	}

	SMeshMaterial found;
	if (!source.materials.FindMeshMaterial(stored.material, found) || found.material == nullptr)
		return EMeshBuild::NoMaterial;

	// Everything made: the mesh takes the buffers over.
	for (uint32_t stream = 0; stream < kMaxMeshStreams; ++stream)
		std::swap(vertexBuffers[stream], made.vertexBuffers[stream]);
	std::swap(indexBuffer, made.indexBuffer);
	if (indexBuffer)
		flags |= kMeshOwnsIndices;
	indexCount = static_cast<uint16_t>(checked.indices.size());
	primitiveType = checked.primitive;
	material = found.material;
	skin = std::move(checked.skin);
	vertexFormat = checked.format;
	declaration = checked.format->declaration;
	pointList = nullptr;
	passData = 0;
	flags = (found.effectFlags & kEffectFlag2) != 0 ? flags | kMeshEffectFlag2 : flags;
	flags = (found.effectFlags & kEffectFlag400) != 0 ? flags | kMeshEffectFlag400 : flags & ~kMeshEffectFlag400;
	if ((found.techniqueFlags & kTechniqueSortBits) == 0)
		flags &= ~kMeshSorted;
	lightSet = services.lightSets.AllocLightSet();
	std::fill(std::begin(colour), std::end(colour), 0.0f);
	colourAlpha = 0;
	colourModeA = kBuiltColourModeA;
	colourModeB = kBuiltColourModeB;
	built = true;
	return EMeshBuild::Built;
}

} // namespace VynXenon
