// Debug shape viewers: display geometries of bodies as the world draws them, the viewers' colours, and what the
// canvas is given as viewers are switched on and off.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gel/physics/shape_viewers.h"
#include "physics_fakes.h"

namespace ShapeViewersTests
{

using PhysicsFakes::SWorld;

// A fixed mesh floor of two triangles, the first with `first` as its information word, the second with `second`.
struct STaggedFloor
{
	// The subpart and the source hold plain pointers into `floor`, `materials` and `indices`,
	// which as members are ready before this body runs. The destructor takes the body out of the
	// world again, so the world must outlive the floor.
	STaggedFloor(Host::PhysicsWorld& world, uint32_t first, uint32_t second)
	    : world(world), materials{{{first, 1, 0.5f}, {second, 2, 0.5f}}}
	{
		Phys::STrianglesSubpart part = floor.Subpart(materials.data());
		part.materialIndexBase = indices.data();
		// One byte per triangle: triangle 0 reads index 0 and so gets `first`, triangle 1 reads
		// index 1 and gets `second`.
		part.materialIndexStriding = 1;
		part.materialStriding = sizeof(Phys::hkVynMeshMaterial);
		part.numMaterials = 2;
		Phys::SExtendedMeshSource source;
		source.trianglesSubparts.push_back(part);
		mesh = std::make_unique<Phys::hkVynStorageExtendedMeshShape>(source);
		Host::PhysicsBodySettings settings;
		settings.shape = mesh->GetHostShape();
		settings.motion = Host::PhysicsMotion::Fixed;
		settings.filterInfo = 35;
		body = Host::PhysicsRef<Host::PhysicsBody>(Host::CreateBody(settings));
		world.AddBody(*body, true);
	}
	~STaggedFloor() { world.RemoveBody(*body); }

	Host::PhysicsWorld& world;
	PhysicsFakes::SFloor floor{2.0f};
	std::array<Phys::hkVynMeshMaterial, 2> materials;
	std::array<uint8_t, 2> indices{0, 1};
	// Declared before `body` and so destroyed after it: the reference to the body, which was
	// created with this mesh's host shape, goes first.
	std::unique_ptr<Phys::hkVynStorageExtendedMeshShape> mesh;
	Host::PhysicsRef<Host::PhysicsBody> body;
};

TEST(ShapeDisplayBuilder, ABoxIsOneGeometryAndAMeshOnePerTaggedChild)
{
	SWorld world;
	Host::PhysicsRef<Host::PhysicsBody> box =
	    PhysicsFakes::MakeBox({3.0f, 1.0f, 0.0f}, 0.5f, Host::PhysicsMotion::Fixed, 2);
	ASSERT_TRUE(world.World().AddBody(*box, true));
	std::vector<Phys::SDisplayGeometry> out;
	Phys::hkVynShapeDisplayBuilder(true).MakeDisplayGeometries(world.World(), *box, out);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0].lines.size(), 24u) << "the twelve edges of a box";
	EXPECT_FALSE(out[0].fromChild);
	// The box reaches 0.5 to either side of x = 3, so each end of an edge has x = 2.5 or 3.5.
	for (const Host::PhysicsVector& point : out[0].lines)
		EXPECT_NEAR(std::fabs(point.x - 3.0f), 0.5f, 1e-4f) << "placed where the body is";

	STaggedFloor floor(world.World(), Phys::kChildCollidable | 4, Phys::kChildCollidable);
	// `out` still holds the box's geometry. Two geometries afterwards, not three, show that the
	// builder replaces the list.
	Phys::hkVynShapeDisplayBuilder(true).MakeDisplayGeometries(world.World(), *floor.body, out);
	ASSERT_EQ(out.size(), 2u);
	EXPECT_EQ(out[0].tag, Phys::kChildCollidable | 4);
	EXPECT_EQ(out[1].tag, Phys::kChildCollidable);
	EXPECT_EQ(out[0].lines.size(), 6u);
	// With `false` the children are not told apart: both triangles go into one geometry, 2 x 6
	// points.
	Phys::hkVynShapeDisplayBuilder(false).MakeDisplayGeometries(world.World(), *floor.body, out);
	ASSERT_EQ(out.size(), 1u);
	EXPECT_EQ(out[0].lines.size(), 12u);
	world.World().RemoveBody(*box);
}

TEST(ShapeViewers, EachViewerColoursByItsRule)
{
	SWorld world;
	STaggedFloor floor(world.World(), 0, 0);
	Host::PhysicsRef<Host::PhysicsBody> moving = PhysicsFakes::MakeBox({0.0f, 3.0f, 0.0f});
	// Colours are worked out from the low 32 bits of a body's address, which can differ from run
	// to run, so the expected values are computed from the same addresses.
	const uint32_t floorAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(floor.body.Get()));
	const uint32_t movingAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(moving.Get()));

	// A box of 10 x 10 x 10 holding `children` mesh children.
	auto children = [](size_t count)
	{
		// The first piece alone has points, and they span 10 x 10 x 10 = 1,000 m3; the others add
		// to the number of children but nothing to the volume. `count` must be at least 1 for
		// `pieces[0]`.
		std::vector<Phys::SDisplayGeometry> pieces(count);
		for (Phys::SDisplayGeometry& piece : pieces)
			piece.fromChild = true;
		pieces[0].lines = {{0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 10.0f}};
		return pieces;
	};
	const std::vector<Phys::SDisplayGeometry> thousand = children(1000);
	const std::vector<Phys::SDisplayGeometry> hundred = children(100);
	Phys::SDisplayGeometry blueTag;
	// 0x804 has bit 2 (value 4) set, 0x800 has not; the two surface rows turn on this.
	blueTag.tag = 0x804;
	Phys::SDisplayGeometry redTag;
	redTag.tag = 0x800;

	struct SCase
	{
		const char* title;
		Phys::EShapeViewer viewer;
		const Host::PhysicsBody* body;
		uint32_t id;
		const Phys::SDisplayGeometry* geometry;
		const std::vector<Phys::SDisplayGeometry>* all;
		uint32_t colour;
	};
	// A fixed body's colour is its address times the id, wrapped to 32 bits, and a moving one's is
	// the complement; the top byte is then set in both. Density is children per m3 as a red of
	// 255: 1,000 / 1,000 gives 0xFF, while 100 / 1,000 gives 25.5, cut to 25 = 0x19.
	const SCase cases[] = {
	    {"a fixed body", Phys::EShapeViewer::UniqueShapeColors, floor.body.Get(), 16, &redTag, &hundred,
	     (floorAddress * 16) | 0xFF000000u},
	    {"a moving body", Phys::EShapeViewer::UniqueShapeColors, moving.Get(), 16, &redTag, &hundred,
	     ~(movingAddress * 16) | 0xFF000000u},
	    {"unique primitives alike", Phys::EShapeViewer::UniquePrimitives, moving.Get(), 3, &redTag, &hundred,
	     ~(movingAddress * 3) | 0xFF000000u},
	    {"1,000 children in 1,000 m3", Phys::EShapeViewer::PrimitiveDensity, floor.body.Get(), 1, &redTag, &thousand,
	     0xFFFF0000u},
	    {"100 children in 1,000 m3", Phys::EShapeViewer::PrimitiveDensity, floor.body.Get(), 1, &redTag, &hundred,
	     0xFF190000u},
	    {"a body that is no mesh", Phys::EShapeViewer::PrimitiveDensity, moving.Get(), 1, &redTag, &hundred,
	     0xFF000000u},
	    {"bit 2 of the surface", Phys::EShapeViewer::SurfaceFlags, floor.body.Get(), 1, &blueTag, &hundred,
	     0xFF0000FFu},
	    {"no bit 2", Phys::EShapeViewer::SurfaceFlags, floor.body.Get(), 2, &redTag, &hundred, 0xFFFF0000u},
	    {"terrain by piece", Phys::EShapeViewer::TerrainAssignments, floor.body.Get(), 5, &redTag, &hundred,
	     (floorAddress * 5) | 0xFF000000u},
	};
	for (const SCase& row : cases)
		EXPECT_EQ(Phys::ShapeViewerColour(row.viewer, *row.body, row.id, *row.geometry, *row.all), row.colour)
		    << row.title;
	// Red and blue change places, 0x11 with 0x33; the top byte and green stay.
	EXPECT_EQ(Phys::PrimColour(0xFF112233u), 0xFF332211u);
}

// Counts the calls and keeps the vertices of the latest one, so a test can tell an empty drawing
// from no drawing at all.
class CCanvas final : public Phys::IShapeViewerCanvas
{
public:
	void DrawLines(std::span<const Vyn::SPrimVertex> vertices) override
	{
		++calls;
		last.assign(vertices.begin(), vertices.end());
	}
	int calls = 0;
	std::vector<Vyn::SPrimVertex> last;
};

TEST(ShapeViewers, AreOffUntilSwitchedOnAndClearTheirLinesWhenSwitchedOff)
{
	SWorld world;
	STaggedFloor floor(world.World(), Phys::kChildCollidable | 4, Phys::kChildCollidable);
	CCanvas canvas;
	Phys::CShapeViewers viewers(world.manager, canvas);
	viewers.Draw();
	EXPECT_EQ(canvas.calls, 0) << "off by default: nothing is drawn";

	EXPECT_FALSE(viewers.SetViewerOn("No Such Viewer", true));
	ASSERT_TRUE(viewers.SetViewerOn("Surface Flags", true));
	viewers.Draw();
	ASSERT_EQ(canvas.calls, 1);
	ASSERT_EQ(canvas.last.size(), 12u);
	// The first triangle's surface has bit 2: blue; the second red (prim colours, red in the lowest byte).
	EXPECT_EQ(canvas.last[0].colour, Phys::PrimColour(0xFF0000FFu));
	EXPECT_EQ(canvas.last[6].colour, Phys::PrimColour(0xFFFF0000u));

	// Two viewers draw their lines one after the other.
	viewers.SetMask(1u << 0 | 1u << 4);
	EXPECT_TRUE(viewers.IsViewerOn(Phys::EShapeViewer::UniqueShapeColors));
	// Both viewers' lines come in a single call, 2 x 12 points, which is why the count stands at 3
	// after the clearing below.
	viewers.Draw();
	EXPECT_EQ(canvas.last.size(), 24u);

	viewers.SetMask(0);
	// The first draw with no viewer on passes an empty list to replace the lines drawn before; the
	// next has nothing left to clear and makes no call.
	viewers.Draw();
	EXPECT_EQ(canvas.calls, 3);
	EXPECT_TRUE(canvas.last.empty()) << "switched off: last frame's lines cleared once";
	viewers.Draw();
	EXPECT_EQ(canvas.calls, 3);
}

} // namespace ShapeViewersTests
