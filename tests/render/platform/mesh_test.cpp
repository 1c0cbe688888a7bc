// Meshes: the stored record's layout, strips and fans as triangle lists, builds from small stored records on the
// recording device (and builds that stop), copies, release and the occlusion-query slots.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "mesh_test_image.h"
#include "render/platform/mesh.h"

namespace MeshTests
{

using namespace RenderTestSupport;
using namespace VynXenon;
using MeshTestImage::NumberedVertices;
using MeshTestImage::SMeshImage;
using MeshTestImage::WriteMeshImage;

// Runs small big-endian record images through decoding and building, then compares the mesh's
// fields with the calls a recording device noted. The build tests go through MeshFixture::Build,
// which decodes the record, then builds from it with the fixture's materials, formats and
// services. A test makes a new fixture for a build case, so event counts start from zero. After
// Release the live buffers and held light sets are counted again, so a resource that was kept or
// given back twice shows up. The record, strip and primitive-count tests need no device.
constexpr uint16_t R = kRestartIndex;

// Material records are never read by the mesh code: any distinct address stands for one.
alignas(16) unsigned char gMaterialBytes[2][16];
// Row 0 stands for the material and row 1 for the light set handed out below, so the two addresses
// never compare equal. Each is only 16 raw bytes: compare these pointers, do not read through
// them.
sMaterial* const kMaterial = reinterpret_cast<sMaterial*>(gMaterialBytes[0]);

struct FakeMaterials final : IMeshMaterials
{
	// An unknown checksum returns false and leaves out as it was. The build then ends with
	// NoMaterial, as the stored material 0x999 does further down.
	bool FindMeshMaterial(uint32_t checksum, SMeshMaterial& out) override
	{
		const auto found = materials.find(checksum);
		if (found == materials.end())
			return false;
		out = found->second;
		return true;
	}
	// 0x1234 is the material an SMeshImage names by default, so an unchanged image finds its
	// material. The entry has no effect flags but has the sort bits, which is why a built mesh may
	// keep kMeshSorted.
	std::map<uint32_t, SMeshMaterial> materials{{0x1234, {kMaterial, 0, kTechniqueSortBits}}};
};

// Only the balance of allocations and frees is tracked: each allocation returns the same address
// and a free ignores its argument. A missing free leaves held above zero and a second free takes
// it below.
struct CountingLightSets final : IMeshLightSets
{
	Vyn::SLightSet* AllocLightSet() override
	{
		++held;
		return reinterpret_cast<Vyn::SLightSet*>(gMaterialBytes[1]);
	}
	void FreeLightSet(Vyn::SLightSet*) override { --held; }
	int held = 0;
};

// A recording device with the vertex formats, the query table and light sets meshes are made with.
struct MeshFixture
{
	// Members are initialised in the order they are declared, and the formats, queries and
	// services are constructed from this device. It has to stay first, and services after the
	// queries and light sets it is given.
	RecordingDevice made;
	CVertexFormats formats{made.device};
	COcclusionQueries queries{made.device};
	CountingLightSets lightSets;
	FakeMaterials materials;
	SMeshServices services{made.device, queries, lightSets};

	// A record that fails to decode is reported as BadRecord, the same result BuildFromStored
	// gives for a record it refuses. A test can therefore expect one value without knowing which
	// step refused it.
	EMeshBuild Build(sMesh& mesh, const std::vector<uint8_t>& image, Core::SImageError& error)
	{
		Core::CByteReader reader(image);
		SStoredMesh stored;
		if (!DecodeStoredMesh(reader, stored, error))
			return EMeshBuild::BadRecord;
		// Decoding has moved the first reader to the end of the record, while the stored offsets
		// count from the record's first byte. The build therefore gets a new reader that starts at
		// the beginning of the image.
		const Core::CByteReader whole(image);
		return mesh.BuildFromStored(stored, {whole, materials, formats}, services, error);
	}

	// Counts creation events, not live objects, so a buffer that was made and then destroyed still
	// counts. The stopped-build test relies on that to see how far a build got.
	size_t Created(Host::DeviceCall call) const { return made.device.GetEvents(call).size(); }
	size_t Destroyed(Host::DeviceResource kind) const
	{
		size_t count = 0;
		// Destroy events of all resource kinds share one list, with the kind in the first word, so
		// they are filtered here.
		for (const Host::DeviceEvent& event : made.device.GetEvents(Host::DeviceCall::Destroy))
			count += event.words[0] == static_cast<uint32_t>(kind) ? 1 : 0;
		return count;
	}
	// Live resources that are not the formats' declarations: the buffers meshes hold.
	size_t LiveBuffers() const { return made.device.GetLiveResourceCount() - formats.GetFormatCount(); }

	// Reads indexCount 16-bit indices back from the device buffer. If the lock gives null the
	// result keeps its length but holds zeros, so a comparison fails instead of the test crashing.
	std::vector<uint16_t> Indices(const sMesh& mesh)
	{
		const uint8_t* bytes = LockIndexBuffer(made.device, mesh.indexBuffer);
		std::vector<uint16_t> indices(mesh.indexCount);
		if (bytes != nullptr)
		{
			std::memcpy(indices.data(), bytes, indices.size() * 2);
			made.device.Unlock(mesh.indexBuffer);
		}
		return indices;
	}
	// The count is in 32-bit words, not vertices or bytes: seven vertices of 28 bytes are 7 * 7 =
	// 49 words. It must not reach past the buffer, since the copy has no bound of its own.
	std::vector<uint32_t> VertexWords(Host::VertexBufferHandle buffer, size_t count)
	{
		const uint8_t* bytes = LockVertexBuffer(made.device, buffer, nullptr);
		std::vector<uint32_t> words(count);
		if (bytes != nullptr)
		{
			std::memcpy(words.data(), bytes, count * 4);
			made.device.Unlock(buffer);
		}
		return words;
	}
};

// Two runs, 0 to 3 and 4 to 6, give two triangles and one, so the strip becomes a list of nine
// indices. Index 6 is the highest that seven vertices allow, which lets the refusal cases break
// the record with a single change.
SMeshImage StripOfSeven()
{
	SMeshImage image;
	image.vertexWords = NumberedVertices(7);
	image.indices = {0, 1, 2, 3, R, 4, 5, 6};
	return image;
}

TEST(MeshRecord, StoredFieldsAreReadFromTheirOffsets)
{
	// Distinct big-endian values at every field's position; three vertex blocks and the index block after the
	// record, so every offset points inside the image.
	std::vector<uint8_t> image(256, 0);
	// One stored field: its offset, its width in bytes, the value to write there and how to read
	// it back from the decoded record. Floats are read back as bit patterns, so the comparison is
	// exact.
	struct SField
	{
		size_t at;
		int width;
		uint32_t value;
		std::function<uint64_t(const SStoredMesh&)> read;
	};
	// The offsets 0x80, 0x90, 0xB0 and 0xC0 point behind the record but inside the 256 bytes, as
	// decoding refuses an offset past the image end. The third vertex offset is 0xFFFFFFFF, which
	// must decode as no block; its reader turns that answer back into a number for the table.
	const SField fields[] = {
	    {0x00, 4, 0x3F800000, [](const SStoredMesh& m) { return std::bit_cast<uint32_t>(m.sphere[0]); }},
	    {0x0c, 4, 0x40000000, [](const SStoredMesh& m) { return std::bit_cast<uint32_t>(m.sphere[3]); }},
	    {0x10, 4, 0x00080840, [](const SStoredMesh& m) { return m.flags; }},
	    {0x14, 4, 0xCAFEF00D, [](const SStoredMesh& m) { return m.material; }},
	    {0x18, 1, 0x07, [](const SStoredMesh& m) { return m.queryBytes[0]; }},
	    {0x1b, 1, 0x14, [](const SStoredMesh& m) { return m.queryBytes[3]; }},
	    {0x1c, 4, 0x00020011, [](const SStoredMesh& m) { return m.vertexFormat; }},
	    {0x21, 1, 0x09, [](const SStoredMesh& m) { return m.placement[1]; }},
	    {0x24, 2, 0x0102, [](const SStoredMesh& m) { return m.indexCount; }},
	    {0x26, 2, 0x0304, [](const SStoredMesh& m) { return m.vertexCount; }},
	    {0x28, 4, 13, [](const SStoredMesh& m) { return m.primitive; }},
	    {0x34, 4, 0x3F000000, [](const SStoredMesh& m) { return std::bit_cast<uint32_t>(m.colour[2]); }},
	    {0x39, 1, 58, [](const SStoredMesh& m) { return m.colourModes[1]; }},
	    {0x3b, 1, 0x80, [](const SStoredMesh& m) { return m.colourModes[3]; }},
	    {0x40, 4, 0x80, [](const SStoredMesh& m) { return m.vertexData[0].target; }},
	    {0x44, 4, 0x90, [](const SStoredMesh& m) { return m.vertexData[1].target; }},
	    {0x48, 4, 0xFFFFFFFF, [](const SStoredMesh& m) { return m.vertexData[2].IsNone() ? 0xFFFFFFFFu : 0u; }},
	    {0x4c, 4, 0x00000FA0, [](const SStoredMesh& m) { return m.vertexBufferSize; }},
	    {0x59, 1, 2, [](const SStoredMesh& m) { return m.streamBytes[1]; }},
	    {0x5a, 1, 28, [](const SStoredMesh& m) { return m.streamBytes[2]; }},
	    {0x5c, 4, 0xB0, [](const SStoredMesh& m) { return m.indexData.target; }},
	    {0x60, 4, 0xC0, [](const SStoredMesh& m) { return m.skinningData.target; }},
	    {0x64, 4, 0x11223344, [](const SStoredMesh& m) { return m.skinSlot; }},
	    {0x6a, 2, 0xBEEF, [](const SStoredMesh& m) { return m.hidingWords[1]; }},
	    {0x74, 4, 0x55667788, [](const SStoredMesh& m) { return m.passData; }},
	    {0x78, 1, 0x42, [](const SStoredMesh& m) { return m.tailBytes[0]; }},
	    {0x79, 1, 0x24, [](const SStoredMesh& m) { return m.tailBytes[1]; }},
	};
	for (const SField& field : fields)
	{
		// Writes the highest byte first: for the two-byte value 0x0102 the shifts are 8 and 0,
		// giving 01 and then 02.
		for (int i = 0; i < field.width; ++i)
			image[field.at + i] = static_cast<uint8_t>(field.value >> (8 * (field.width - 1 - i)));
	}
	Core::CByteReader reader(image);
	SStoredMesh stored;
	Core::SImageError error;
	ASSERT_TRUE(DecodeStoredMesh(reader, stored, error)) << error.Describe();
	// Decoding must consume exactly the record, neither stopping short nor moving on to the blocks
	// its offsets name.
	EXPECT_EQ(reader.Offset(), kStoredMeshBytes);
	for (const SField& field : fields)
		EXPECT_EQ(field.read(stored), field.value) << "field at " << field.at;
}

TEST(MeshRecord, RecordsThatLeaveTheirImageAreRefused)
{
	const std::vector<uint8_t> good = WriteMeshImage(StripOfSeven());
	// A case either shortens the image or patches one offset word. Zero can mean "leave alone"
	// because no case cuts to nothing or patches the word at offset 0.
	struct SCase
	{
		const char* what;
		size_t cutTo;        // 0: whole
		size_t offsetWordAt; // 0: none patched
		Core::EImageFault fault;
	};
	const SCase cases[] = {
	    {"record cut short", kStoredMeshBytes - 1, 0, Core::EImageFault::Truncated},
	    {"vertex data past the image end", 0, kStoredVertexData, Core::EImageFault::OffsetPastEnd},
	    {"index data past the image end", 0, kStoredIndexData, Core::EImageFault::OffsetPastEnd},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> image = good;
		if (c.cutTo != 0)
			image.resize(c.cutTo);
		// The patched offset is one more than the image size, so it lies beyond even the end
		// position. With the image otherwise whole, the fault can only come from that word.
		if (c.offsetWordAt != 0)
			MeshTestImage::Put32(image, c.offsetWordAt, static_cast<uint32_t>(image.size() + 1));
		Core::CByteReader reader(image);
		SStoredMesh stored;
		Core::SImageError error;
		EXPECT_FALSE(DecodeStoredMesh(reader, stored, error));
		EXPECT_EQ(error.fault, c.fault) << error.Describe();
	}
}

TEST(MeshStrips, StripsFansAndQuadsBecomeTriangleLists)
{
	using Convert = void (*)(std::span<const uint16_t>, std::vector<uint16_t>&);
	struct SCase
	{
		const char* what;
		Convert convert;
		std::vector<uint16_t> input;
		std::vector<uint16_t> list;
	};
	// A strip's odd triangles swap their first two indices to keep the winding: 0 1 2 3 4 gives 0
	// 1 2, then 2 1 3, then 2 3 4. A restart begins a new run with even winding, and a run under
	// three indices gives nothing. A fan keeps its run's first index as the centre, and a quad a b
	// c d splits into a b c and a c d.
	const SCase cases[] = {
	    {"strip with a restart", StripToList, {0, 1, 2, 3, R, 4, 5, 6}, {0, 1, 2, 2, 1, 3, 4, 5, 6}},
	    {"strip winding alternates", StripToList, {0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
	    {"restart at the end", StripToList, {0, 1, 2, R}, {0, 1, 2}},
	    {"restarts next to each other", StripToList, {0, 1, 2, R, R, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
	    {"a run too short for a triangle", StripToList, {0, 1, R, 2, 3, 4}, {2, 3, 4}},
	    {"restart among the first three", StripToList, {R, 0, 1, 2}, {0, 1, 2}},
	    {"fan with a restart", FanToList, {0, 1, 2, 3, R, 4, 5, 6}, {0, 1, 2, 0, 2, 3, 4, 5, 6}},
	    {"fan run too short", FanToList, {0, 1, R, 4, 5, 6}, {4, 5, 6}},
	    {"quads", QuadsToList, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
	    {"indices after the last whole quad", QuadsToList, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 0, 2, 3}},
	};
	for (const SCase& c : cases)
	{
		// The output starts with stale entries, so a converter that appends to the list instead of
		// replacing it fails.
		std::vector<uint16_t> list = {9, 9};
		c.convert(c.input, list);
		EXPECT_EQ(list, c.list) << c.what;
	}
}

TEST(MeshStrips, PrimitiveCountsNeverWrapBelowZero)
{
	using Host::PrimitiveType;
	// Lists divide and drop the remainder, so five line indices make two lines. Strips and fans
	// subtract one or two: a triangle strip with one index must give 0, where unsigned 1 - 2 would
	// wrap to 4294967295.
	const struct
	{
		PrimitiveType type;
		uint32_t indices;
		uint32_t primitives;
	} cases[] = {
	    {PrimitiveType::PointList, 5, 5},     {PrimitiveType::LineList, 5, 2},      {PrimitiveType::LineStrip, 5, 4},
	    {PrimitiveType::TriangleList, 9, 3},  {PrimitiveType::TriangleStrip, 8, 6}, {PrimitiveType::TriangleFan, 8, 6},
	    {PrimitiveType::TriangleStrip, 1, 0}, {PrimitiveType::LineStrip, 0, 0},
	};
	for (const auto& c : cases)
		EXPECT_EQ(PrimitiveCount(c.type, c.indices), c.primitives)
		    << static_cast<int>(c.type) << " with " << c.indices << " indices";
}

TEST(MeshBuild, SmallStripRecordGetsDeviceBuffersOfTheRightSizes)
{
	MeshFixture fixture;
	SMeshImage stored = StripOfSeven();
	stored.vertexBufferSize = 7 * 28 + 4; // the buffer may be larger than the vertices
	stored.flags = kMeshOn | kMeshSorted | kMeshSharedBuffers | kMeshOwnsIndices; // sharing and ownership are ours
	stored.queryBytes[0] = 5;                                                     // a slot the table never gave
	stored.queryBytes[1] = kQueryHeld;
	sMesh mesh;
	Core::SImageError error;
	ASSERT_EQ(fixture.Build(mesh, WriteMeshImage(stored), error), EMeshBuild::Built) << error.Describe();

	const auto vertexBuffers = fixture.made.device.GetEvents(Host::DeviceCall::CreateVertexBuffer);
	ASSERT_EQ(vertexBuffers.size(), 1u);
	EXPECT_EQ(vertexBuffers[0].words[1], 7u * 28 + 4);
	EXPECT_EQ(vertexBuffers[0].words[2], Host::kUsageWriteOnly);
	EXPECT_EQ(vertexBuffers[0].words[3], static_cast<uint32_t>(Host::Pool::Managed));
	const auto indexBuffers = fixture.made.device.GetEvents(Host::DeviceCall::CreateIndexBuffer);
	ASSERT_EQ(indexBuffers.size(), 1u);
	// The buffer is sized for the converted list, three triangles or nine indices, and not for the
	// eight stored ones with their restart.
	EXPECT_EQ(indexBuffers[0].words[1], 9u * 2);

	EXPECT_TRUE(mesh.IsDrawable());
	EXPECT_EQ(mesh.primitiveType, Host::PrimitiveType::TriangleList);
	EXPECT_EQ(fixture.Indices(mesh), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6}));
	EXPECT_EQ(fixture.VertexWords(mesh.vertexBuffers[0], 7 * 7), NumberedVertices(7)); // now in the machine's order
	EXPECT_EQ(mesh.material, kMaterial);
	EXPECT_EQ(mesh.declaration, fixture.formats.GetVertexDeclaration(0x20011));
	EXPECT_EQ(mesh.vertexFormat, &fixture.formats.GetVertexFormat(0x20011));
	// The stored sharing flag is dropped and kMeshFromScene is added. kMeshOwnsIndices is set
	// because this build made the index buffer, which Release must then give back.
	EXPECT_EQ(mesh.flags, kMeshOn | kMeshSorted | kMeshFromScene | kMeshOwnsIndices);
	// Keeping the stored slot 5 would let this mesh use or free a slot that belongs to another.
	// The stored held state falls back to wanted, so the mesh asks the table for a slot of its
	// own.
	EXPECT_EQ(mesh.querySlotA, 0);
	EXPECT_EQ(mesh.queryState, kQueryWanted);
	EXPECT_EQ(mesh.colourModeA, kBuiltColourModeA);
	EXPECT_EQ(mesh.colourModeB, kBuiltColourModeB);
	EXPECT_EQ(fixture.lightSets.held, 1);

	mesh.Release(fixture.services);
	EXPECT_EQ(fixture.LiveBuffers(), 0u);
	EXPECT_EQ(fixture.lightSets.held, 0);
	EXPECT_FALSE(mesh.IsDrawable());
}

TEST(MeshBuild, StoredPrimitivesAreDrawnAsTheirDeviceTypes)
{
	using Host::PrimitiveType;
	struct SCase
	{
		const char* what;
		EStoredPrimitive stored;
		std::vector<uint16_t> indices;
		PrimitiveType type;
		std::vector<uint16_t> drawn;
	};
	// Strips and fans keep their device type while they have no restart; with one they become
	// triangle lists. Quads are converted in either case. The drawn column is what must stand in
	// the index buffer afterwards.
	const SCase cases[] = {
	    {"strip without restart",
	     EStoredPrimitive::TriangleStrip,
	     {0, 1, 2, 3},
	     PrimitiveType::TriangleStrip,
	     {0, 1, 2, 3}},
	    {"fan without restart", EStoredPrimitive::TriangleFan, {0, 1, 2, 3}, PrimitiveType::TriangleFan, {0, 1, 2, 3}},
	    {"fan with restart",
	     EStoredPrimitive::TriangleFan,
	     {0, 1, 2, R, 3, 4, 5},
	     PrimitiveType::TriangleList,
	     {0, 1, 2, 3, 4, 5}},
	    {"quad list", EStoredPrimitive::QuadList, {0, 1, 2, 3}, PrimitiveType::TriangleList, {0, 1, 2, 0, 2, 3}},
	    {"line strip", EStoredPrimitive::LineStrip, {0, 1, 2}, PrimitiveType::LineStrip, {0, 1, 2}},
	    {"no indices: built, never drawn", EStoredPrimitive::TriangleList, {}, PrimitiveType::TriangleList, {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		MeshFixture fixture;
		SMeshImage stored;
		// Six vertices cover index 5, the highest in the table, so no case is refused for its
		// indices.
		stored.vertexWords = NumberedVertices(6);
		stored.primitive = static_cast<uint32_t>(c.stored);
		stored.indices = c.indices;
		sMesh mesh;
		Core::SImageError error;
		ASSERT_EQ(fixture.Build(mesh, WriteMeshImage(stored), error), EMeshBuild::Built) << error.Describe();
		EXPECT_TRUE(mesh.built);
		// Being built and being drawable are separate: the case without indices has built set, yet
		// must not be drawn.
		EXPECT_EQ(mesh.IsDrawable(), !c.drawn.empty());
		EXPECT_EQ(mesh.primitiveType, c.type);
		EXPECT_EQ(fixture.Indices(mesh), c.drawn);
		mesh.Release(fixture.services);
		EXPECT_EQ(fixture.LiveBuffers(), 0u);
	}
}

TEST(MeshBuild, BuildThatStopsKeepsNoBufferAndIsNeverDrawn)
{
	struct SCase
	{
		const char* what;
		std::function<void(SMeshImage&)> change;
		EMeshBuild result;
		size_t buffersMade; // before the build stopped
		const char* field;  // of a refused record
	};
	// The buffer counts pin the order of the build. Refused records make no buffer, so those
	// checks come first. A second stream without data stops after the first stream's buffer, and a
	// missing material stops after the vertex and index buffers. With seven vertices index 7 is
	// already too high, and 6 * 28 = 168 bytes cannot hold their 196. In a triangle list the
	// restart value counts as an ordinary index and is out of range.
	const SCase cases[] = {
	    {"second stream without vertex data",
	     [](SMeshImage& m)
	     {
		     m.streamCount = 2;
		     m.streamHasData[1] = false;
	     },
	     EMeshBuild::NoVertexData, 1, nullptr},
	    {"material the scene lacks", [](SMeshImage& m) { m.material = 0x999; }, EMeshBuild::NoMaterial, 2, nullptr},
	    {"index past the vertex count", [](SMeshImage& m) { m.indices[2] = 7; }, EMeshBuild::BadRecord, 0,
	     "index past the vertex count"},
	    {"restart in a triangle list", [](SMeshImage& m) { m.primitive = 4; }, EMeshBuild::BadRecord, 0,
	     "index past the vertex count"},
	    {"four streams", [](SMeshImage& m) { m.streamCount = 4; }, EMeshBuild::BadRecord, 0, "stream count"},
	    {"unknown primitive code", [](SMeshImage& m) { m.primitive = 7; }, EMeshBuild::BadRecord, 0, "primitive type"},
	    {"vertices larger than the buffer", [](SMeshImage& m) { m.vertexBufferSize = 6 * 28; }, EMeshBuild::BadRecord,
	     0, "vertex buffer size"},
	    {"format wider than the stride", [](SMeshImage& m) { m.vertexFormat = 0x2aa0011; }, EMeshBuild::BadRecord, 0,
	     "vertex element past the stride"},
	    {"format with bit 5", [](SMeshImage& m) { m.vertexFormat |= 0x20; }, EMeshBuild::BadRecord, 0, "vertex format"},
	    {"format with bit 15", [](SMeshImage& m) { m.vertexFormat |= 0x8000; }, EMeshBuild::BadRecord, 0,
	     "vertex format"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		MeshFixture fixture;
		SMeshImage stored = StripOfSeven();
		c.change(stored);
		sMesh mesh;
		Core::SImageError error;
		EXPECT_EQ(fixture.Build(mesh, WriteMeshImage(stored), error), c.result);
		EXPECT_FALSE(mesh.built);
		EXPECT_FALSE(mesh.IsDrawable());
		EXPECT_FALSE(mesh.vertexBuffers[0] || mesh.vertexBuffers[1] || mesh.indexBuffer || mesh.declaration);
		EXPECT_EQ(mesh.material, nullptr);
		// The creation count shows how far the build got; the live count after it shows that those
		// buffers were given back before Build returned, without waiting for Release.
		EXPECT_EQ(fixture.Created(Host::DeviceCall::CreateVertexBuffer) +
		              fixture.Created(Host::DeviceCall::CreateIndexBuffer),
		          c.buffersMade);
		EXPECT_EQ(fixture.LiveBuffers(), 0u);
		EXPECT_EQ(fixture.lightSets.held, 0);
		if (c.field != nullptr)
		{
			ASSERT_NE(error.field, nullptr) << error.Describe();
			EXPECT_STREQ(error.field, c.field);
		}
		mesh.Release(fixture.services); // releasing an unbuilt mesh gives back nothing twice
		// The message after the check is evaluated only when the check fails, that is when there
		// is a line, so front is not called on an empty list.
		EXPECT_TRUE(fixture.made.messages.lines.empty()) << fixture.made.messages.lines.front();
	}
}

TEST(MeshBuild, MaterialEffectAndTechniqueFlagsReachTheMesh)
{
	struct SCase
	{
		uint32_t effectFlags;
		uint32_t techniqueFlags;
		uint32_t set;
		uint32_t clear;
	};
	// The record stores kMeshSorted and kMeshEffectFlag400 in each case, so the clear column shows
	// that the material decides these flags and not the record. In the last row technique flags
	// 0xFF hold no sort bit, and the stored kMeshSorted has to go.
	const SCase cases[] = {
	    {kEffectFlag2, 0x100, kMeshEffectFlag2 | kMeshSorted, kMeshEffectFlag400},
	    {kEffectFlag400, 0x10000, kMeshEffectFlag400 | kMeshSorted, kMeshEffectFlag2},
	    {0, 0xFF, 0, kMeshSorted | kMeshEffectFlag400},
	};
	for (const SCase& c : cases)
	{
		MeshFixture fixture;
		fixture.materials.materials[0x1234] = {kMaterial, c.effectFlags, c.techniqueFlags};
		SMeshImage stored = StripOfSeven();
		stored.flags = kMeshOn | kMeshSorted | kMeshEffectFlag400;
		sMesh mesh;
		Core::SImageError error;
		ASSERT_EQ(fixture.Build(mesh, WriteMeshImage(stored), error), EMeshBuild::Built);
		EXPECT_EQ(mesh.flags & c.set, c.set) << std::hex << c.effectFlags << " " << c.techniqueFlags;
		EXPECT_EQ(mesh.flags & c.clear, 0u) << std::hex << c.effectFlags << " " << c.techniqueFlags;
		mesh.Release(fixture.services);
	}
}

TEST(MeshCopy, SharedCopiesBorrowAndFullCopiesOwn)
{
	MeshFixture fixture;
	SMeshImage stored = StripOfSeven();
	stored.streamCount = 2;
	// The step makes the streams differ: word 2 of vertex 1 is 102 in the first and 10102 in the
	// second. A copy that took the first stream twice would be caught.
	stored.streamStep = 10000;
	sMesh source;
	Core::SImageError error;
	ASSERT_EQ(fixture.Build(source, WriteMeshImage(stored), error), EMeshBuild::Built) << error.Describe();
	source.EnableQuery(true);
	ASSERT_TRUE(source.AllocateQuerySlots(fixture.queries));
	const size_t sourceBuffers = fixture.LiveBuffers(); // two vertex buffers and the index buffer

	std::unique_ptr<sMesh> shared = source.Clone(true, fixture.services);
	ASSERT_NE(shared, nullptr);
	EXPECT_EQ(shared->vertexBuffers[0], source.vertexBuffers[0]);
	EXPECT_EQ(shared->indexBuffer, source.indexBuffer);
	// The shared copy must not carry kMeshOwnsIndices, or its Release would destroy the index
	// buffer the source still draws with.
	EXPECT_EQ(shared->flags & (kMeshSharedBuffers | kMeshOwnsIndices), kMeshSharedBuffers);
	// Query slots and the light set are not copied. Two meshes holding the same slot would both
	// release it.
	EXPECT_EQ(shared->querySlotA, 0);
	EXPECT_EQ(shared->lightSet, nullptr);
	EXPECT_EQ(fixture.LiveBuffers(), sourceBuffers);

	// A full copy of the shared copy: buffers of its own, with the same bytes, which it releases itself.
	std::unique_ptr<sMesh> full = shared->Clone(false, fixture.services);
	ASSERT_NE(full, nullptr);
	EXPECT_NE(full->vertexBuffers[0], source.vertexBuffers[0]);
	EXPECT_NE(full->vertexBuffers[1], source.vertexBuffers[1]);
	EXPECT_TRUE(full->vertexBuffers[1]);
	EXPECT_NE(full->indexBuffer, source.indexBuffer);
	EXPECT_EQ(full->streamCount, 2);
	// The full copy was made from a shared one, so the sharing flag must be cleared and not
	// inherited; with it set, the new buffers would count as borrowed.
	EXPECT_EQ(full->flags & (kMeshSharedBuffers | kMeshOwnsIndices), kMeshOwnsIndices);
	EXPECT_EQ(fixture.Indices(*full), fixture.Indices(source));
	// Each stream is a copy of the source's own stream.
	std::vector<uint32_t> secondStream = NumberedVertices(7);
	for (uint32_t& word : secondStream)
		word += 10000;
	EXPECT_EQ(fixture.VertexWords(full->vertexBuffers[0], 7 * 7), NumberedVertices(7));
	EXPECT_EQ(fixture.VertexWords(full->vertexBuffers[1], 7 * 7), secondStream);
	// One light set belongs to the source and one to the full copy; the shared copy holds none.
	EXPECT_EQ(fixture.lightSets.held, 2);
	EXPECT_EQ(fixture.LiveBuffers(), 2 * sourceBuffers);

	// The shared copy goes first: the source keeps every buffer, its index buffer too.
	shared->Release(fixture.services);
	EXPECT_EQ(fixture.LiveBuffers(), 2 * sourceBuffers);
	EXPECT_EQ(fixture.Indices(source), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6}));
	// Both slots are the source's own, and releasing the shared copy must leave them held.
	EXPECT_EQ(fixture.queries.GetHeldCount(), 2u);
	full->Release(fixture.services);
	source.Release(fixture.services);
	EXPECT_EQ(fixture.LiveBuffers(), 0u);
	EXPECT_EQ(fixture.queries.GetHeldCount(), 0u);
	EXPECT_EQ(fixture.lightSets.held, 0);
	EXPECT_TRUE(fixture.made.messages.lines.empty()) << fixture.made.messages.lines.front();
}

TEST(MeshQueries, FullTableRefusesAndNeverHandsOutAHeldSlot)
{
	MeshFixture fixture;
	// Slots 1 to 255 go out in pairs, mesh i getting 2i + 1 and 2i + 2. The first 127 meshes take
	// 254 slots, mesh 127 gets only slot 255, and the last mesh finds the table full.
	std::vector<sMesh> meshes(129);
	std::set<uint8_t> slots;
	for (size_t i = 0; i < 128; ++i)
	{
		sMesh& mesh = meshes[i];
		mesh.EnableQuery(true);
		ASSERT_TRUE(mesh.AllocateQuerySlots(fixture.queries)) << i;
		EXPECT_EQ(mesh.queryState, kQueryHeld);
		slots.insert(mesh.querySlotA);
		// A second slot of 0 means there is none, as on the mesh that got the last free slot. It
		// must stay out of the set, or the checks on its size and on slot 0 would fail.
		if (mesh.querySlotB != 0)
			slots.insert(mesh.querySlotB);
	}
	EXPECT_EQ(slots.size(), 255u); // every slot once, none twice, slot 0 never
	EXPECT_EQ(slots.count(0), 0u);
	EXPECT_EQ(meshes[127].querySlotA, 255);
	EXPECT_EQ(meshes[127].querySlotB, 0);

	sMesh& late = meshes[128];
	late.EnableQuery(true);
	EXPECT_FALSE(late.AllocateQuerySlots(fixture.queries));
	EXPECT_EQ(late.querySlotA, 0);
	EXPECT_EQ(late.queryState, kQueryWanted); // asks again at its next draw
	EXPECT_EQ(late.GetQueryPixels(fixture.queries), 0.0f);

	meshes[3].ReleaseQueries(fixture.queries);
	EXPECT_TRUE(late.AllocateQuerySlots(fixture.queries));
	// Mesh 3 held 2 * 3 + 1 = 7 and 8. These are the only free slots, so the late mesh must get
	// exactly them.
	EXPECT_EQ(late.querySlotA, 7);
	EXPECT_EQ(late.querySlotB, 8);
}

TEST(MeshQueries, PixelCountsComeFromTheSlotsQueryAFrameLate)
{
	MeshFixture fixture;
	sMesh mesh;
	mesh.EnableQuery(true);
	EXPECT_EQ(mesh.queryState, kQueryWanted);
	ASSERT_TRUE(mesh.AllocateQuerySlots(fixture.queries));
	mesh.EnableQuery(true); // a held state is kept
	EXPECT_EQ(mesh.queryState, kQueryHeld);

	ASSERT_TRUE(fixture.queries.Begin(mesh.querySlotA));
	const auto created = fixture.made.device.GetEvents(Host::DeviceCall::CreateQuery);
	ASSERT_EQ(created.size(), 1u);
	// The event's first word identifies the query that Begin made, so the result of 40 is set on
	// the very query the slot uses.
	fixture.made.device.SetQueryResult({created[0].words[0]}, 40);
	fixture.queries.End(mesh.querySlotA);
	fixture.queries.Collect(mesh.querySlotA); // not there yet: the count stays
	EXPECT_EQ(mesh.GetQueryPixels(fixture.queries), 0.0f);
	// The recorded result becomes available once a frame has been presented, so the second Collect
	// finds it where the first did not.
	fixture.made.device.Present();
	fixture.queries.Collect(mesh.querySlotA);
	EXPECT_EQ(mesh.GetQueryPixels(fixture.queries), 40.0f);

	mesh.EnableQuery(false);
	// Disabling the query makes the count read 0 at once, although the slot had already collected
	// 40.
	EXPECT_EQ(mesh.GetQueryPixels(fixture.queries), 0.0f);
	mesh.ReleaseQueries(fixture.queries);
	// No vertex format was asked for in this test, so the total needs no correction for
	// declarations. Zero means that releasing the slots also destroyed the device query.
	EXPECT_EQ(fixture.made.device.GetLiveResourceCount(), 0u);
}

} // namespace MeshTests
