/*
 * Checks the collision file format by writing mesh shapes to bytes and reading them back, both
 * intact and damaged. SSample builds a mesh source, a storage shape is made from it,
 * WriteCollisionFile turns that into bytes, and ReadCollisionFile gives back a shape or null with
 * an error. The damage cases patch bytes at fixed offsets, so they depend on the sample's exact
 * layout: changing SSample can move those offsets and also makes the stored seed files differ.
 * Sources refer to arrays and shapes owned elsewhere, so the owners have to outlive the building
 * of the shape.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gel/physics/collision_file.h"
#include "physics_fakes.h"

namespace CollisionFileTests
{

// A floor with per-triangle materials and a shapes subpart of a box and a convex wedge: what the fuzz seeds hold.
struct SSample
{
	// Member initializers run before this body, so the floor, the index array and the materials
	// are ready to be pointed at. The source then refers to this object's own members, so a copied
	// sample would still point into the one it came from.
	SSample()
	{
		Phys::STrianglesSubpart triangles = floor.Subpart(nullptr);
		triangles.materialIndexBase = materialIndices;
		// Indices are one byte apart, so triangle 0 takes index 1 (the 0x20810 material) and
		// triangle 1 takes index 0 (the 0x800 one). The crossed order shows up a reader that
		// ignores the indices.
		triangles.materialIndexStriding = 1;
		triangles.materialBase = materials;
		triangles.materialStriding = sizeof(Phys::hkVynMeshMaterial);
		triangles.numMaterials = 2;
		source.trianglesSubparts.push_back(triangles);
		source.trianglesSubparts.push_back(floor.Subpart(nullptr));

		const Host::PhysicsVector wedgePoints[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
		box = Host::PhysicsRef<Host::PhysicsShape>(Host::CreateBoxShape({0.5f, 1.0f, 0.5f}, 0.05f));
		wedge = Host::PhysicsRef<Host::PhysicsShape>(Host::CreateConvexVerticesShape(wedgePoints, 0.02f));
		// The children array holds plain pointers, while box and wedge hold the references that
		// keep the shapes alive.
		children[0] = box.Get();
		children[1] = wedge.Get();
		Phys::SShapesSubpart shapes;
		shapes.childShapes = children;
		shapes.materialIndexBase = materialIndices;
		// A striding of 0 makes each child use the same entry. The index entry read is 1, yet the
		// material striding of 0 still leads to the first material.
		shapes.materialIndexStriding = 0;
		shapes.materialBase = materials;
		shapes.materialStriding = 0;
		shapes.offsetSet = true;
		shapes.offset = {0.0f, 3.0f, 0.0f};
		source.shapesSubparts.push_back(shapes);
		source.weldingInfo = {7, 8};
		source.scaling = {1.0f, 2.0f, 1.0f};
		source.userData = 99;
	}

	PhysicsFakes::SFloor floor{4.0f};
	const uint8_t materialIndices[2] = {1, 0};
	const Phys::hkVynMeshMaterial materials[2] = {{0x800, 0xAABBCCDD, 0.75f}, {0x20810, 5, 0.25f}};
	Host::PhysicsRef<Host::PhysicsShape> box;
	Host::PhysicsRef<Host::PhysicsShape> wedge;
	Host::PhysicsShape* children[2] = {};
	Phys::SExtendedMeshSource source;
};

std::vector<uint8_t> SampleFile()
{
	SSample sample;
	const Phys::hkVynStorageExtendedMeshShape shape(sample.source);
	return Phys::WriteCollisionFile(shape);
}

// Checks the fields one by one and then writes the read shape again. The byte comparison at the
// end also covers what has no check of its own, such as the offset's values.
TEST(CollisionFile, AWrittenShapeReadsBackTheSame)
{
	SSample sample;
	const Phys::hkVynStorageExtendedMeshShape original(sample.source);
	const std::vector<uint8_t> bytes = Phys::WriteCollisionFile(original);
	Core::SImageError error;
	const auto read = Phys::ReadCollisionFile(bytes, error);
	ASSERT_NE(read, nullptr) << error.Describe();
	EXPECT_EQ(read->userData, 99u);
	EXPECT_EQ(read->scaling.y, 2.0f);
	EXPECT_EQ(read->weldingInfo, original.weldingInfo);
	ASSERT_EQ(read->GetTrianglesSubparts().size(), 2u);
	ASSERT_EQ(read->GetShapesSubparts().size(), 1u);
	for (uint32_t s = 0; s < 2; ++s)
	{
		EXPECT_EQ(read->GetMeshStorage(s).vertices, original.GetMeshStorage(s).vertices);
		EXPECT_EQ(read->GetMeshStorage(s).indices16, original.GetMeshStorage(s).indices16);
		for (uint32_t t = 0; t < 2; ++t)
		{
			// Both subparts have two triangles. The second was given no materials in the sample,
			// yet its keys must still find one, equal to what the original shape answers.
			const Host::PhysicsChildKey key{Host::PhysicsChildKey::Kind::Triangle, s, t};
			ASSERT_NE(read->GetChildMaterial(key), nullptr);
			EXPECT_EQ(*read->GetChildMaterial(key), *original.GetChildMaterial(key)) << s << " " << t;
		}
	}
	// The subparts point at the storages they were read into.
	EXPECT_EQ(read->GetTrianglesSubparts()[0].vertexBase, read->GetMeshStorage(0).vertices.data());
	const Phys::SShapesSubpart& shapes = read->GetShapesSubparts()[0];
	ASSERT_EQ(shapes.childShapes.size(), 2u);
	EXPECT_EQ(shapes.childShapes[0]->GetKind(), Host::PhysicsShapeKind::Box);
	EXPECT_EQ(shapes.childShapes[0]->GetConvexParameters().halfExtents.y, 1.0f);
	EXPECT_EQ(shapes.childShapes[1]->GetConvexParameters().vertices.size(), 5u);
	EXPECT_TRUE(shapes.offsetSet);
	// One material (striding 0): the first, whatever the index says.
	EXPECT_EQ(read->GetChildInfo({Host::PhysicsChildKey::Kind::Shape, 0, 1}), 0x800u);
	ASSERT_NE(read->GetHostShape(), nullptr);
	// Written again, the same bytes.
	EXPECT_EQ(Phys::WriteCollisionFile(*read), bytes);
}

// Each offset part is under 0.001 in size, and a rotation with w = -1 is the same turn as
// identity. Both flags are set in the source and must be clear once the shape has been written and
// read.
TEST(CollisionFile, ATransformWithinAThousandthOfIdentityLosesItsFlags)
{
	SSample sample;
	sample.source.shapesSubparts[0].offset = {0.0005f, 0.0f, -0.0009f};
	sample.source.shapesSubparts[0].rotationSet = true;
	sample.source.shapesSubparts[0].rotation = {0.0f, 0.0f, 0.0f, -1.0f};
	const Phys::hkVynStorageExtendedMeshShape original(sample.source);
	Core::SImageError error;
	const auto read = Phys::ReadCollisionFile(Phys::WriteCollisionFile(original), error);
	ASSERT_NE(read, nullptr) << error.Describe();
	EXPECT_FALSE(read->GetShapesSubparts()[0].offsetSet);
	EXPECT_FALSE(read->GetShapesSubparts()[0].rotationSet);
}

// Offsets into the sample file: the header (8), the HEAD chunk (8 + 28), the first TRIS chunk's header.
constexpr size_t kFirstTris = 8 + 8 + 28;
// A chunk header is a four-byte tag and a four-byte size, so the first TRIS chunk starts at 44,
// its size is at 48 and its fields begin at 52.
constexpr size_t kTrisFields = kFirstTris + 8;

// Stores the value low byte first, as the file does: 2 becomes 02 00 00 00. The four bytes must
// already exist, since nothing is appended.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct SCorruptCase
{
	const char* name;
	// A plain function pointer is enough because the lambdas in the table capture nothing.
	void (*corrupt)(std::vector<uint8_t>& bytes);
	Core::EImageFault fault;
};

TEST(CollisionFile, CorruptFilesAreRefusedWithTheirFault)
{
	// The large numbers also probe 32-bit wraparound: 0x40000000 vertices of 12 bytes come to 0
	// modulo 2^32, and a chunk size of 0xFFFFFFF0 added to offset 52 wraps to 36. Vertices start
	// at 52 + 24 = 76, indices at 124 and material indices at 140.
	const SCorruptCase cases[] = {
	    {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, Core::EImageFault::Truncated},
	    {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, Core::EImageFault::Refused},
	    {"version", [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }, Core::EImageFault::Refused},
	    {"cut in a chunk", [](std::vector<uint8_t>& b) { b.resize(kTrisFields + 10); }, Core::EImageFault::Truncated},
	    {"chunk past the end", [](std::vector<uint8_t>& b) { PutU32(b, kFirstTris + 4, 0xFFFFFFF0u); },
	     Core::EImageFault::Truncated},
	    {"vertex count past the chunk", [](std::vector<uint8_t>& b) { PutU32(b, kTrisFields, 0x40000000u); },
	     Core::EImageFault::Truncated},
	    {"an index past the vertices",
	     [](std::vector<uint8_t>& b)
	     {
		     // The first index follows 24 bytes of fields and four vertices.
		     b[kTrisFields + 24 + 48] = 9;
	     },
	     Core::EImageFault::Refused},
	    {"more triangles than indices", [](std::vector<uint8_t>& b) { PutU32(b, kTrisFields + 4, 3); },
	     Core::EImageFault::Refused},
	    // Separate triangles keep four index slots each: 16 bytes of indices.
	    {"a material index past the materials", [](std::vector<uint8_t>& b) { b[kTrisFields + 24 + 48 + 16] = 2; },
	     Core::EImageFault::Refused},
	    {"a vertex that is not a number", [](std::vector<uint8_t>& b) { PutU32(b, kTrisFields + 24, 0x7FC00000u); },
	     Core::EImageFault::Refused},
	    {"no HEAD first", [](std::vector<uint8_t>& b) { b.erase(b.begin() + 8, b.begin() + kFirstTris); },
	     Core::EImageFault::MissingData},
	    {"a second HEAD",
	     [](std::vector<uint8_t>& b)
	     {
		     // The copy spans bytes 8 to 43, header included, so the appended chunk is well formed
		     // and is refused for being the second one.
		     const std::vector<uint8_t> head(b.begin() + 8, b.begin() + kFirstTris);
		     b.insert(b.end(), head.begin(), head.end());
	     },
	     Core::EImageFault::Refused},
	    {"trailing bytes in a chunk",
	     [](std::vector<uint8_t>& b)
	     {
		     // The size field and the data grow together, so the next chunk still starts where the
		     // reader expects it. What remains wrong is one byte that the fields of this chunk do
		     // not account for. Two size bytes are enough for a chunk this small.
		     const uint32_t size = b[kFirstTris + 4] | b[kFirstTris + 5] << 8;
		     PutU32(b, kFirstTris + 4, size + 1);
		     b.insert(b.begin() + static_cast<std::ptrdiff_t>(kTrisFields + size), 0);
	     },
	     Core::EImageFault::Refused},
	};
	const std::vector<uint8_t> good = SampleFile();
	for (const SCorruptCase& row : cases)
	{
		std::vector<uint8_t> bytes = good;
		row.corrupt(bytes);
		Core::SImageError error;
		EXPECT_EQ(Phys::ReadCollisionFile(bytes, error), nullptr) << row.name;
		EXPECT_EQ(error.fault, row.fault) << row.name << ": " << error.Describe();
		// The reported position must lie inside the damaged file or exactly at its end, which for
		// the empty file means 0.
		EXPECT_LE(error.at, bytes.size()) << row.name;
	}
}

// Files the reader refuses though every count fits its chunk: what the physics world could not take.
TEST(CollisionFile, ShapesThePhysicsWorldCannotTakeAreRefused)
{
	const PhysicsFakes::SFloor floor(1.0f);
	// A strip (one index apart) of one triangle more than a subpart may have.
	std::vector<uint16_t> strip(size_t{Host::kPhysicsMaxPartTriangles} + 3, 0);
	// In a strip each triangle starts one index after the last, so n triangles need n + 2 indices:
	// the limit plus one needs the limit plus 3. The indices are all 0, which is a valid vertex,
	// so the length is what gets refused.
	Phys::STrianglesSubpart longStrip = floor.Subpart(nullptr);
	longStrip.indexBase = strip.data();
	longStrip.indexStriding = sizeof(uint16_t);
	longStrip.numTriangleShapes = Host::kPhysicsMaxPartTriangles + 1;

	struct SCase
	{
		const char* name;
		std::vector<Phys::STrianglesSubpart> triangles;
		Host::PhysicsRotation rotation;
		bool rotationSet;
		const char* refusedField; // null: read
	};
	const Phys::STrianglesSubpart empty{};
	std::vector<Phys::STrianglesSubpart> mostParts(Host::kPhysicsMaxMeshParts, floor.Subpart(nullptr));
	// An empty subpart does not count towards the limit: this list is one entry over it and is
	// still read, while the same number of filled subparts is refused.
	std::vector<Phys::STrianglesSubpart> mostPartsAndAnEmptyOne = mostParts;
	mostPartsAndAnEmptyOne.push_back(empty);
	std::vector<Phys::STrianglesSubpart> tooManyParts = mostParts;
	tooManyParts.push_back(floor.Subpart(nullptr));
	const Host::PhysicsRotation identity;
	const Host::PhysicsRotation zero{0.0f, 0.0f, 0.0f, 0.0f};
	// The two zero rotations differ in their flag alone: a rotation is checked when it is marked
	// as set and ignored otherwise. The last one has length 2, so being nonzero is not enough.
	const SCase cases[] = {
	    {"the most subparts", mostPartsAndAnEmptyOne, identity, false, nullptr},
	    {"one subpart too many", tooManyParts, identity, false, "TRIS"},
	    {"a strip too long", {longStrip}, identity, false, "numTriangles"},
	    {"a zero rotation that is set", {}, zero, true, "rotation"},
	    {"a zero rotation that is not set", {}, zero, false, nullptr},
	    {"a rotation twice too long", {}, {0.0f, 0.0f, 0.0f, 2.0f}, true, "rotation"},
	};
	for (const SCase& row : cases)
	{
		SSample sample;
		// The sample's shapes subpart stays in each case, so an empty triangle list still leaves a
		// mesh with something in it.
		sample.source.trianglesSubparts = row.triangles;
		sample.source.shapesSubparts[0].rotation = row.rotation;
		sample.source.shapesSubparts[0].rotationSet = row.rotationSet;
		const std::vector<uint8_t> bytes = Phys::WriteCollisionFile(Phys::hkVynStorageExtendedMeshShape(sample.source));
		Core::SImageError error;
		const auto read = Phys::ReadCollisionFile(bytes, error);
		if (row.refusedField == nullptr)
		{
			ASSERT_NE(read, nullptr) << row.name << ": " << error.Describe();
			EXPECT_NE(read->GetHostShape(), nullptr) << row.name;
			continue;
		}
		EXPECT_TRUE(read == nullptr) << row.name;
		EXPECT_EQ(error.fault, Core::EImageFault::Refused) << row.name << ": " << error.Describe();
		// The field name tells the reasons apart, since the refused cases share the same fault.
		EXPECT_STREQ(error.field, row.refusedField) << row.name << ": " << error.Describe();
	}
}

TEST(CollisionFile, UnknownChunksAreSkipped)
{
	std::vector<uint8_t> bytes = SampleFile();
	const uint8_t extra[] = {'N', 'O', 'T', 'E', 3, 0, 0, 0, 1, 2, 3};
	// The chunk is 11 bytes: tag, a size of 3 stored low byte first, and three bytes of data with
	// no padding. It goes in after HEAD, because HEAD has to be the first chunk.
	bytes.insert(bytes.begin() + kFirstTris, std::begin(extra), std::end(extra));
	Core::SImageError error;
	const auto read = Phys::ReadCollisionFile(bytes, error);
	ASSERT_NE(read, nullptr) << error.Describe();
	EXPECT_EQ(read->GetTrianglesSubparts().size(), 2u);
}

// The fuzz target's seeds are files this writer makes: the sample and its parts.
TEST(CollisionFile, TheFuzzSeedsAreTheWritersFiles)
{
	SSample sample;
	Phys::SExtendedMeshSource floorOnly;
	// The copied subparts still point into the sample, which therefore has to live until the last
	// file is written. The other source fields keep their defaults, so these two files differ from
	// the sample in more than the subparts.
	floorOnly.trianglesSubparts.push_back(sample.source.trianglesSubparts[0]);
	Phys::SExtendedMeshSource shapesOnly;
	shapesOnly.shapesSubparts.push_back(sample.source.shapesSubparts[0]);
	const std::pair<const char*, const Phys::SExtendedMeshSource*> seeds[] = {
	    {"sample.zcol", &sample.source}, {"floor.zcol", &floorOnly}, {"shapes.zcol", &shapesOnly}};
	for (const auto& [name, source] : seeds)
	{
		const std::vector<uint8_t> expected = Phys::WriteCollisionFile(Phys::hkVynStorageExtendedMeshShape(*source));
		const std::filesystem::path path = std::filesystem::path(ZUB_COLLISION_SEEDS) / name;
		std::ifstream file(path, std::ios::binary);
		// A missing seed reads as an empty vector and fails the comparison, so the seeds have to
		// exist as well as match.
		const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
		EXPECT_EQ(seed, expected) << path << " (written by the collision writer: rewrite the seed)";
	}
}

} // namespace CollisionFileTests
