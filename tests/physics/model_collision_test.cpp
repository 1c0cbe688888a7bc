/*
 * Writes collision files in memory from convex pieces, reads them back through CModelCollision and
 * checks the result, so the writer and the reader are tested against each other. ModelFile turns a
 * list of pieces into bytes and StandFile uses it for the mic stand that several tests share. The
 * tests then check bounds, the refusal of damaged bytes, the merge into a geometry's box, and a
 * falling body that rays hit piece by piece. The amp test alone takes its bytes from a file on
 * disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "gel/physics/collision_file.h"
#include "gel/physics/collision_filter.h"
#include "gel/physics/model_collision.h"
#include "physics_fakes.h"
#include "render/scene/model_geometry.h"
#include "render/scene/scene.h"

namespace ModelCollisionTests
{

// The collidable material every child of these models takes.
const Phys::hkVynMeshMaterial kSolid{Phys::kChildCollidable, 0, 0.5f};
// Each piece's subpart points at this index; 0 picks the first entry at its materialBase, which is
// kSolid.
const uint8_t kFirstMaterial = 0;

// One convex child of a model, placed by its own shapes subpart.
struct SPiece
{
	// ModelFile takes over this reference and drops it, so a list of pieces can be passed only
	// once.
	Host::PhysicsShape* shape = nullptr; // adopted
	Host::PhysicsVector offset;
};

// A collision file of convex pieces and, when asked, a floor of triangles.
std::vector<uint8_t> ModelFile(const std::vector<SPiece>& pieces, bool triangles = false)
{
	Phys::hkVynStorageExtendedMeshShape shape(0.0f, 12);
	// Stands outside the condition so that the arrays its subpart points into live until the file
	// is written.
	PhysicsFakes::SFloor floor(1.0f);
	if (triangles)
		shape.AddTrianglesSubpart(floor.Subpart(&kSolid));
	for (const SPiece& piece : pieces)
	{
		Host::PhysicsRef<Host::PhysicsShape> child(piece.shape);
		// This array lives for one turn of the loop while the file is written after it, so
		// AddShapesSubpart has to take what it needs before it returns.
		Host::PhysicsShape* const children[] = {child.Get()};
		Phys::SShapesSubpart subpart;
		subpart.childShapes = children;
		subpart.offsetSet = true;
		subpart.offset = piece.offset;
		subpart.materialIndexBase = &kFirstMaterial;
		subpart.materialBase = &kSolid;
		shape.AddShapesSubpart(subpart);
	}
	return Phys::WriteCollisionFile(shape);
}

// Our mic stand's shape: a flat foot and a thin pole, its origin at its middle, rounded as the scene tool rounds them
// (a quarter of their thinnest half extent).
std::vector<uint8_t> StandFile()
{
	// The foot spans -0.76 ± 0.02, so -0.78 to -0.74, and the pole 0.02 ± 0.76, so -0.74 to 0.78:
	// they meet at -0.74 and the whole is 1.56 high. The foot is piece 0 and the pole piece 1, an
	// order the ray test relies on.
	return ModelFile({{Host::CreateBoxShape({0.2f, 0.02f, 0.2f}, 0.005f), {0.0f, -0.76f, 0.0f}},
	                  {Host::CreateBoxShape({0.025f, 0.76f, 0.025f}, 0.00625f), {0.0f, 0.02f, 0.0f}}});
}

void ExpectNear(const Host::PhysicsVector& got, const Host::PhysicsVector& want, float tolerance, const char* title)
{
	EXPECT_NEAR(got.x, want.x, tolerance) << title;
	EXPECT_NEAR(got.y, want.y, tolerance) << title;
	EXPECT_NEAR(got.z, want.z, tolerance) << title;
}

TEST(ModelCollision, TheShapesBoundsAreThoseOfTheFilesPieces)
{
	struct SCase
	{
		const char* title;
		std::vector<uint8_t> file;
		Host::PhysicsVector low;
		Host::PhysicsVector high;
		// What CanMove should say: false as soon as the file holds triangles, even beside a convex
		// piece.
		bool moves;
	};
	const Host::PhysicsVector wedge[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
	// Each bound is the piece's offset plus and minus its extent: the lifted box gives 1.0 ± 0.25,
	// so 0.75 to 1.25. In the last row the floor sets the sides and the low of 0, and the box
	// above it the high of 2.0 + 0.5.
	const SCase cases[] = {
	    {"a box lifted off the origin",
	     ModelFile({{Host::CreateBoxShape({0.5f, 0.25f, 0.5f}), {0.0f, 1.0f, 0.0f}}}),
	     {-0.5f, 0.75f, -0.5f},
	     {0.5f, 1.25f, 0.5f},
	     true},
	    {"a foot and a pole", StandFile(), {-0.2f, -0.78f, -0.2f}, {0.2f, 0.78f, 0.2f}, true},
	    {"a sphere to one side",
	     ModelFile({{Host::CreateSphereShape(0.3f), {2.0f, 0.0f, 0.0f}}}),
	     {1.7f, -0.3f, -0.3f},
	     {2.3f, 0.3f, 0.3f},
	     true},
	    {"a wedge without rounding",
	     ModelFile({{Host::CreateConvexVerticesShape(wedge, 0.0f), {}}}),
	     {0, 0, 0},
	     {1, 1, 1},
	     true},
	    {"triangles make a mesh that cannot move",
	     ModelFile({{Host::CreateBoxShape({0.5f, 0.5f, 0.5f}), {0.0f, 2.0f, 0.0f}}}, true),
	     {-1.0f, 0.0f, -1.0f},
	     {1.0f, 2.5f, 1.0f},
	     false},
	};
	for (const SCase& row : cases)
	{
		Core::SImageError error;
		const std::unique_ptr<Phys::CModelCollision> collision = Phys::CModelCollision::Read(row.file, error);
		ASSERT_NE(collision, nullptr) << row.title << ": " << error.Describe();
		ASSERT_NE(collision->GetShape(), nullptr) << row.title;
		EXPECT_EQ(collision->CanMove(), row.moves) << row.title;
		// Bullet's boxes round inside their extents, its hulls outside by their radius; a margin of a few mm.
		ExpectNear(collision->GetLow(), row.low, 0.01f, row.title);
		ExpectNear(collision->GetHigh(), row.high, 0.01f, row.title);
	}
}

TEST(ModelCollision, OurAmpsCollisionIsItsCabinetGrilleAndPanel)
{
	std::ifstream in(ZUB_AMP_COLLISION, std::ios::binary);
	ASSERT_TRUE(in) << ZUB_AMP_COLLISION;
	// The extra brackets round the first iterator keep this from being read as the declaration of
	// a function.
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	Core::SImageError error;
	const std::unique_ptr<Phys::CModelCollision> collision = Phys::CModelCollision::Read(bytes, error);
	ASSERT_NE(collision, nullptr) << error.Describe();
	EXPECT_TRUE(collision->CanMove());
	EXPECT_EQ(collision->GetMesh().GetShapesSubparts().size(), 3u) << "one box per node of the model";
	// The model's extents (models/z_club/amp.gltf): the cabinet 0.9 x 1.2 x 0.5 m from its foot, the grille and the
	// panel 2 cm proud of its front.
	ExpectNear(collision->GetLow(), {-0.45f, 0.0f, -0.25f}, 0.01f, "low");
	// The front lies at 0.25, half the cabinet's depth, plus the 0.02 by which the panels stand
	// out.
	ExpectNear(collision->GetHigh(), {0.45f, 1.2f, 0.27f}, 0.01f, "high");
}

TEST(ModelCollision, AFileCutShortOrHoldingNoShapeIsRefused)
{
	const std::vector<uint8_t> good = StandFile();
	struct SCase
	{
		const char* title;
		std::vector<uint8_t> file;
	};
	// The cuts are prefixes of a good file, so only their length is wrong. The last row is
	// complete but holds no shape, which must be refused as well.
	std::vector<SCase> cases = {
	    {"empty", {}},
	    {"the magic only", {good.begin(), good.begin() + 4}},
	    {"the header without its chunks", {good.begin(), good.begin() + 8}},
	    {"cut inside the first pieces", {good.begin(), good.begin() + 60}},
	    {"one byte short", {good.begin(), good.end() - 1}},
	    {"a head and no piece", ModelFile({})},
	};
	for (const SCase& row : cases)
	{
		Core::SImageError error;
		EXPECT_EQ(Phys::CModelCollision::Read(row.file, error), nullptr) << row.title;
		EXPECT_TRUE(error.Failed()) << row.title;
		// The place of the fault may equal the file's size, when the bytes ran out, but never lies
		// past it.
		EXPECT_LE(error.at, row.file.size()) << row.title;
	}
}

TEST(ModelCollision, AGeometryTakesTheCollisionAndGrowsItsBoxOrStaysAsItWas)
{
	Vyn::CXboxMesh geometry;
	Vyn::SGeomBox box;
	box.minimum = Mth::Vector(-0.1f, -0.1f, -0.1f, 1.0f);
	box.maximum = Mth::Vector(0.1f, 0.5f, 0.1f, 1.0f);
	geometry.SetBox(box);

	std::vector<uint8_t> cut = StandFile();
	cut.resize(cut.size() - 3);
	Core::SImageError error;
	EXPECT_FALSE(Phys::AddModelCollision(geometry, cut, error));
	EXPECT_TRUE(error.Failed());
	EXPECT_EQ(Phys::GetModelCollision(geometry), nullptr);
	// A refused file must leave the box alone; had the stand been merged, this would read 0.78.
	EXPECT_FLOAT_EQ(geometry.GetBox().maximum.y, 0.5f);

	Core::SImageError none;
	ASSERT_TRUE(Phys::AddModelCollision(geometry, StandFile(), none)) << none.Describe();
	ASSERT_NE(Phys::GetModelCollision(geometry), nullptr);
	// The new box encloses both the old one and the stand: the top goes from 0.5 to 0.78 and the
	// low x from -0.1 to -0.2.
	const Vyn::SGeomBox& grown = geometry.GetBox();
	EXPECT_NEAR(grown.minimum.x, -0.2f, 0.01f);
	EXPECT_NEAR(grown.minimum.y, -0.78f, 0.01f);
	EXPECT_NEAR(grown.maximum.y, 0.78f, 0.01f);
	EXPECT_NEAR(grown.maximum.z, 0.2f, 0.01f);
}

// A ray collector that keeps the nearest hit.
class CNearest final : public Host::IPhysicsRayCollector
{
public:
	void AddHit(const Host::PhysicsRayHit& hit) override
	{
		// Hits may come in any order. The first is taken whatever `nearest` started with, and of
		// two equal fractions the earlier stays.
		if (!found || hit.fraction < nearest.fraction)
			nearest = hit;
		found = true;
	}
	bool found = false;
	Host::PhysicsRayHit nearest;
};

TEST(ModelCollision, ABodyOfTheModelFallsOntoAFloorAndRaysMeetItsPieces)
{
	PhysicsFakes::SWorld world;
	Core::SImageError error;
	const std::unique_ptr<Phys::CModelCollision> collision = Phys::CModelCollision::Read(StandFile(), error);
	ASSERT_NE(collision, nullptr) << error.Describe();
	// A box of half extent 1 centred at -1 has its top at height 0, so heights below can be read
	// as heights above the floor.
	Host::PhysicsRef<Host::PhysicsBody> floor =
	    PhysicsFakes::MakeBox({0.0f, -1.0f, 0.0f}, 1.0f, Host::PhysicsMotion::Fixed);
	Host::PhysicsBodySettings settings;
	// The shape comes from `collision`, which is declared before the body and so outlives it.
	settings.shape = collision->GetShape();
	settings.motion = Host::PhysicsMotion::BoxInertia;
	settings.mass = 4.0f;
	settings.position = {0.0f, 1.5f, 0.0f};
	settings.filterInfo = 2;
	Host::PhysicsRef<Host::PhysicsBody> stand(Host::CreateBody(settings));
	ASSERT_NE(stand.Get(), nullptr) << "a body of convex pieces may move";
	ASSERT_TRUE(world.World().AddBody(*floor, true));
	ASSERT_TRUE(world.World().AddBody(*stand, true));
	// Three seconds of simulation, stepped on the world directly and not through the manager.
	for (int step = 0; step < 180; ++step)
		world.World().Step(1.0f / 60.0f);
	// It stands on its foot: its middle 0.78 m above the floor, upright.
	EXPECT_NEAR(stand->GetPosition().y, 0.78f, 0.03f);
	// A quaternion and its negative are the same rotation, so only the size of w counts; near 1 it
	// means hardly any turn.
	EXPECT_NEAR(std::fabs(stand->GetRotation().w), 1.0f, 0.01f);

	struct SRay
	{
		const char* title;
		Host::PhysicsVector from;
		Host::PhysicsVector to;
		uint32_t subpart; // the piece hit
		float height;     // where
	};
	// Where it came to rest (a landing slides it a little).
	const float x = stand->GetPosition().x;
	const float z = stand->GetPosition().z;
	// With the origin at 0.78, the pole's top is at 0.78 + 0.78 = 1.56 and the foot's at 0.78 -
	// 0.74 = 0.04. An offset of 0.1 clears the pole's half width of 0.025 and stays within the
	// foot's 0.2.
	const SRay rays[] = {
	    {"down onto the pole's top", {x, 3.0f, z}, {x, -3.0f, z}, 1, 1.56f},
	    {"down beside the pole onto the foot", {x + 0.1f, 3.0f, z + 0.1f}, {x + 0.1f, -3.0f, z + 0.1f}, 0, 0.04f},
	};
	for (const SRay& ray : rays)
	{
		CNearest hits;
		world.World().CastRay({ray.from, ray.to, true, 0, 2}, hits);
		ASSERT_TRUE(hits.found) << ray.title;
		EXPECT_EQ(hits.nearest.body, stand.Get()) << ray.title;
		ASSERT_TRUE(hits.nearest.hasChild) << ray.title;
		EXPECT_EQ(hits.nearest.child.kind, Host::PhysicsChildKey::Kind::Shape) << ray.title;
		EXPECT_EQ(hits.nearest.child.subpart, ray.subpart) << ray.title;
		// Turns the fraction back into a height: a ray from 3 to -3 that hits at 0.24 gives 3 - 6
		// * 0.24 = 1.56.
		EXPECT_NEAR(ray.from.y + (ray.to.y - ray.from.y) * hits.nearest.fraction, ray.height, 0.05f) << ray.title;
	}
	world.World().RemoveBody(*stand);
	world.World().RemoveBody(*floor);
}

} // namespace ModelCollisionTests
