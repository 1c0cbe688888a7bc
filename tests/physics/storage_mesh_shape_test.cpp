/*
 * Checks that a mesh shape built from subparts owns copies of the arrays it is given. `SStrip`
 * supplies vertices and indices; the tests describe them in a subpart, hand it to
 * `AddTrianglesSubpart` or to a constructor within a source, and then look at the stored arrays
 * and their new stridings. Materials are checked through child keys, which lead by way of a
 * material index to a filter word. Child shapes are not copied but held by reference count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gel/physics/storage_mesh_shape.h"
#include "physics_fakes.h"

namespace StorageMeshShapeTests
{

using Host::PhysicsChildKey;

PhysicsChildKey Triangle(uint32_t subpart, uint32_t index) { return {PhysicsChildKey::Kind::Triangle, subpart, index}; }

// Ten triangles over twelve vertices on a line; indices read from an array of 64 counting up (so every read is in it).
struct SStrip
{
	// Indices wrap at 12 so that each names an existing vertex. The furthest triangle, number 9 at
	// three indices a triangle, ends at element 29, well inside the 64.
	SStrip()
	{
		for (uint32_t i = 0; i < 12; ++i)
			vertices.insert(vertices.end(), {static_cast<float>(i), 0.0f, static_cast<float>(i % 2)});
		for (uint32_t i = 0; i < 64; ++i)
		{
			indices16.push_back(static_cast<uint16_t>(i % 12));
			indices32.push_back(i % 12);
		}
	}

	// The subpart points into this strip, so the strip must live until the shape has taken its
	// copies. `striding` is in bytes, and the extrusion is set so that a copy of it would show.
	Phys::STrianglesSubpart Subpart(uint8_t type, uint32_t striding) const
	{
		Phys::STrianglesSubpart p;
		p.vertexBase = vertices.data();
		p.vertexStriding = 3 * sizeof(float);
		p.numVertices = 12;
		p.stridingType = type;
		p.indexBase = type == Phys::INDICES_INT16 ? static_cast<const void*>(indices16.data())
		                                          : static_cast<const void*>(indices32.data());
		p.indexStriding = striding;
		p.numTriangleShapes = 10;
		p.extrusion = {1.0f, 2.0f, 3.0f};
		return p;
	}

	std::vector<float> vertices;
	std::vector<uint16_t> indices16;
	std::vector<uint32_t> indices32;
};

struct SIndexCase
{
	uint8_t type;
	uint32_t striding;
	size_t slots;
	uint32_t storedStriding;
};

TEST(StorageMeshIndices, IndicesAreCopiedIntoSlotsByTheirStriding)
{
	// Slots are counted in elements. A striding of two elements needs 9 x 2 + 3 = 21, as the last
	// triangle begins at 18 and still has three indices. A striding of three is widened to four,
	// so 6 bytes become 8 and ten triangles take 40 slots.
	const SIndexCase cases[] = {
	    {Phys::INDICES_INT16, 2, 12, 2},                                  // a strip: one slot per triangle and two more
	    {Phys::INDICES_INT16, 4, 21, 4}, {Phys::INDICES_INT16, 6, 40, 8}, // separate triangles: four slots each
	    {Phys::INDICES_INT32, 4, 12, 4}, {Phys::INDICES_INT32, 8, 21, 8}, {Phys::INDICES_INT32, 12, 40, 16},
	};
	const SStrip strip;
	for (const SIndexCase& row : cases)
	{
		Phys::hkVynStorageExtendedMeshShape shape(0.0f, 12);
		shape.AddTrianglesSubpart(strip.Subpart(row.type, row.striding));
		const auto& storage = shape.GetMeshStorage(0);
		const bool narrow = row.type == Phys::INDICES_INT16;
		EXPECT_EQ(narrow ? storage.indices16.size() : storage.indices32.size(), row.slots) << row.striding;
		const Phys::STrianglesSubpart& subpart = shape.GetTrianglesSubparts()[0];
		EXPECT_EQ(subpart.indexStriding, row.storedStriding);
		// Each triangle's three indices, where the stored striding puts them.
		const uint32_t size = narrow ? 2 : 4;
		for (uint32_t t = 0; t < 10; ++t)
		{
			for (uint32_t corner = 0; corner < 3; ++corner)
			{
				// With 16-bit indices and a striding of 6, corner 1 of triangle 5 is read from
				// element 5 x 6 / 2 + 1 = 16, which holds 16 % 12 = 4, and is stored in slot 5 x 8
				// / 2 + 1 = 21.
				const uint32_t expected = (t * row.striding / size + corner) % 12;
				const size_t slot = t * row.storedStriding / size + corner;
				EXPECT_EQ(narrow ? storage.indices16[slot] : storage.indices32[slot], expected) << t;
			}
		}
		// The subpart points at its own copies; the extrusion is not taken.
		EXPECT_EQ(subpart.vertexBase, storage.vertices.data());
		// Each vertex grows from three floats to four, 12 bytes to 16, with 0 as the fourth.
		EXPECT_EQ(subpart.vertexStriding, 16u);
		EXPECT_EQ(storage.vertices[3][0], 3.0f);
		EXPECT_EQ(storage.vertices[3][3], 0.0f);
		EXPECT_EQ(subpart.extrusion.x, 0.0f);
	}
}

TEST(StorageMeshMaterials, WithoutMaterialIndicesEveryTriangleHasTheZeroMaterial)
{
	const SStrip strip;
	Phys::hkVynStorageExtendedMeshShape shape(0.0f, 12);
	shape.AddTrianglesSubpart(strip.Subpart(Phys::INDICES_INT16, 6));
	const Phys::STrianglesSubpart& subpart = shape.GetTrianglesSubparts()[0];
	EXPECT_EQ(subpart.numMaterials, 1u);
	EXPECT_EQ(subpart.materialStriding, 0u);
	// The index and material pointers meet at the same zeroed material, so an index read there is
	// 0; with a material striding of 0 each triangle gets that one material.
	EXPECT_EQ(subpart.materialIndexBase, subpart.materialBase);
	for (uint32_t t = 0; t < 10; ++t)
	{
		ASSERT_NE(shape.GetChildMaterial(Triangle(0, t)), nullptr);
		EXPECT_EQ(*shape.GetChildMaterial(Triangle(0, t)), Phys::hkVynMeshMaterial{});
		EXPECT_EQ(shape.GetChildInfo(Triangle(0, t)), 0u);
	}
	// Keys past the end give null: triangles run from 0 to 9, and subpart 0 is the one subpart.
	EXPECT_EQ(shape.GetChildMaterial(Triangle(0, 10)), nullptr);
	EXPECT_EQ(shape.GetChildMaterial(Triangle(1, 0)), nullptr);
}

TEST(StorageMeshMaterials, IndicesAndMaterialsAreCopiedAtTheirStridings)
{
	const SStrip strip;
	// Per-triangle 16-bit indices two words apart, three materials 16 bytes apart.
	std::vector<uint16_t> materialIndices;
	// 0xEEEE fills the gap between indices; a copy that ignored the striding of 4 bytes would pick
	// it up and lead to a wrong material.
	for (uint16_t t = 0; t < 10; ++t)
		materialIndices.insert(materialIndices.end(), {static_cast<uint16_t>(t % 3), 0xEEEE});
	struct SPadded
	{
		Phys::hkVynMeshMaterial material;
		uint32_t padding;
	};
	const SPadded materials[] = {{{0x800, 1, 0.1f}, 0}, {{0x810, 2, 0.2f}, 0}, {{0x30800, 3, 0.3f}, 0}};
	Phys::STrianglesSubpart p = strip.Subpart(Phys::INDICES_INT16, 6);
	p.materialIndexStridingType = Phys::MATERIAL_INDICES_INT16;
	p.materialIndexBase = materialIndices.data();
	p.materialIndexStriding = 4;
	p.materialBase = materials;
	p.materialStriding = sizeof(SPadded);
	p.numMaterials = 3;

	Phys::hkVynStorageExtendedMeshShape shape(0.0f, 12);
	shape.AddTrianglesSubpart(p);
	const Phys::STrianglesSubpart& subpart = shape.GetTrianglesSubparts()[0];
	EXPECT_EQ(subpart.materialIndexStriding, 2u);
	EXPECT_EQ(subpart.materialStriding, 12u);
	EXPECT_EQ(subpart.numMaterials, 3u);
	EXPECT_EQ(shape.GetMeshStorage(0).materialIndices16.size(), 10u);
	for (uint32_t t = 0; t < 10; ++t)
		EXPECT_EQ(shape.GetChildInfo(Triangle(0, t)), materials[t % 3].material.filterInfo) << t;

	// A material-index striding of 0: one index, shared by every triangle.
	p.materialIndexBase = &materialIndices[2];
	p.materialIndexStriding = 0;
	Phys::hkVynStorageExtendedMeshShape shared(0.0f, 12);
	shared.AddTrianglesSubpart(p);
	EXPECT_EQ(shared.GetTrianglesSubparts()[0].materialIndexStriding, 0u);
	EXPECT_EQ(shared.GetMeshStorage(0).materialIndices16.size(), 1u);
	for (uint32_t t = 0; t < 10; ++t)
		EXPECT_EQ(shared.GetChildInfo(Triangle(0, t)), 0x810u) << t;
}

TEST(StorageMeshShapes, ChildShapesAreHeldWhileTheShapeLives)
{
	Host::PhysicsRef<Host::PhysicsShape> box(Host::CreateBoxShape({1.0f, 1.0f, 1.0f}));
	Host::PhysicsRef<Host::PhysicsShape> sphere(Host::CreateSphereShape(0.5f));
	Host::PhysicsShape* const children[] = {box.Get(), sphere.Get()};
	// The indices are crossed, child 0 to material 1 and child 1 to material 0, so that ignoring
	// them would show.
	const uint8_t materialIndices[] = {1, 0};
	const Phys::hkVynMeshMaterial materials[] = {{0x800, 7, 0.5f}, {0x10, 8, 0.25f}};
	{
		Phys::SShapesSubpart p;
		p.childShapes = children;
		p.materialIndexBase = materialIndices;
		p.materialIndexStriding = 1;
		p.materialBase = materials;
		p.materialStriding = sizeof(Phys::hkVynMeshMaterial);
		p.numMaterials = 2;
		p.offsetSet = true;
		p.offset = {0.0f, 5.0f, 0.0f};
		Phys::SExtendedMeshSource source;
		source.shapesSubparts.push_back(p);
		Phys::hkVynStorageExtendedMeshShape shape(source);
		// One reference from creation and one taken by the shape. The end of the block ends the
		// shape's life, after which the counts must be back at 1.
		EXPECT_EQ(box->ReferenceCount(), 2);
		EXPECT_EQ(sphere->ReferenceCount(), 2);
		const PhysicsChildKey first{PhysicsChildKey::Kind::Shape, 0, 0};
		const PhysicsChildKey second{PhysicsChildKey::Kind::Shape, 0, 1};
		EXPECT_EQ(shape.GetChildInfo(first), 0x10u);
		EXPECT_EQ(shape.GetChildInfo(second), 0x800u);
		ASSERT_NE(shape.GetHostShape(), nullptr);
		// The host shape's container is the mesh shape itself, not a copy of it.
		EXPECT_EQ(shape.GetHostShape()->GetContainer(), &shape);
	}
	EXPECT_EQ(box->ReferenceCount(), 1);
	EXPECT_EQ(sphere->ReferenceCount(), 1);
}

TEST(StorageMeshShapes, TheSourcesSettingsAreCopied)
{
	const PhysicsFakes::SFloor floor(5.0f);
	const Phys::hkVynMeshMaterial material{0x800, 0, 0.5f};
	Phys::SExtendedMeshSource source;
	source.triangleRadius = 0.25f;
	source.scaling = {2.0f, 1.0f, 2.0f};
	source.userData = 0x1234;
	source.disableWelding = true;
	source.weldingInfo = {1, 2, 3};
	source.weldingType = 2;
	// The subpart refers to `floor` and `material`, which both outlive the constructor call that
	// takes the copies.
	source.trianglesSubparts.push_back(floor.Subpart(&material));
	Phys::hkVynStorageExtendedMeshShape shape(source);
	EXPECT_EQ(shape.GetTriangleRadius(), 0.25f);
	EXPECT_EQ(shape.scaling.x, 2.0f);
	EXPECT_EQ(shape.userData, 0x1234u);
	EXPECT_TRUE(shape.disableWelding);
	EXPECT_EQ(shape.weldingInfo, (std::vector<uint16_t>{1, 2, 3}));
	EXPECT_EQ(shape.weldingType, 2);
	ASSERT_NE(shape.GetHostShape(), nullptr);
	EXPECT_EQ(shape.GetHostShape()->GetKind(), Host::PhysicsShapeKind::TriangleMesh);
}

} // namespace StorageMeshShapeTests
