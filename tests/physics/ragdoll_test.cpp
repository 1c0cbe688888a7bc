// Ragdoll data: our ragdoll files read back or refused whole, instances placed, of the quality type asked for and put
// on their groups' layers, bodies found by bone, bone names compared.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/crc.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/ragdoll.h"
#include "physics_fakes.h"

namespace RagdollTests
{

using namespace Crc::literals;

// Builds one small ragdoll of three bodies and two joints, writes it to bytes in memory and checks
// what comes of reading those bytes. Bodies and Constraints go through the writer in SampleFile,
// Load turns the bytes into ragdoll data, and CreateInstance makes placed bodies and joints from
// that data. The order of the body list matters, since joints, expected layers and expected
// positions refer to bodies by index. The refusal test edits the bytes at fixed offsets, so it
// depends on the file layout as well as on the sample's values.
std::vector<Phys::SRagdollBodyDesc> Bodies()
{
	return {
	    {"pelvis"_crc, Phys::ERagdollShape::Box, {0.2f, 0.1f, 0.15f}, 10.0f, {0.0f, 1.0f, 0.0f}, {}},
	    {"spine"_crc, Phys::ERagdollShape::Sphere, {0.15f, 0.0f, 0.0f}, 8.0f, {0.0f, 1.4f, 0.0f}, {}},
	    {"head"_crc, Phys::ERagdollShape::Box, {0.1f, 0.12f, 0.1f}, 4.0f, {0.0f, 1.75f, 0.0f}, {}},
	};
}

// The two numbers after the kind are indices into Bodies(): joint 0 ties pelvis 0 to spine 1,
// joint 1 ties spine 1 to head 2. Pivots share the space of the body positions, so joint 0 at
// height 1.2 lies 0.2 above the pelvis centre and 0.2 below the spine centre; the joint-closing
// test counts on those distances.
std::vector<Phys::SRagdollConstraintDesc> Constraints()
{
	return {
	    {Host::PhysicsConstraintKind::BallAndSocket, 0, 1, {0.0f, 1.2f, 0.0f}, {1.0f, 0.0f, 0.0f}},
	    {Host::PhysicsConstraintKind::Hinge, 1, 2, {0.0f, 1.6f, 0.0f}, {1.0f, 0.0f, 0.0f}},
	};
}

std::vector<uint8_t> SampleFile() { return Phys::WriteRagdollFile(Bodies(), Constraints()); }

TEST(RagdollData, AFileReadsBackAndMakesPlacedInstancesOnTheirGroupsLayers)
{
	Core::SImageError error;
	const auto data = Phys::CRagdollData::Load(SampleFile(), error);
	ASSERT_NE(data, nullptr) << error.Describe();
	EXPECT_EQ(data->GetBoneCount(), 3u);
	EXPECT_EQ(data->FindBody("spine"_crc), 1);
	EXPECT_EQ(data->FindBody("tail"_crc), -1);
	ASSERT_EQ(data->GetConstraints().size(), 2u);
	EXPECT_EQ(data->GetConstraints()[1].kind, Host::PhysicsConstraintKind::Hinge);

	// A bone's layer follows from the place of its group in this list: the head is in group 0 and
	// gets 16, the pelvis and spine are in group 1 and get 17. The second set lies 8 higher, which
	// gives 24 and 25.
	const Phys::RagdollBoneGroups groups = {{"head"_crc}, {"pelvis"_crc, "spine"_crc}};
	struct SCase
	{
		const char* title;
		const Phys::RagdollBoneGroups* groups;
		bool secondSet;
		// One filter word per body in the order of Bodies(): pelvis, spine, head.
		uint32_t layers[3];
		Host::PhysicsQuality quality;
	};
	const SCase cases[] = {
	    {"first set", &groups, false, {17, 17, 16}, Host::PhysicsQuality::Critical},
	    {"second set", &groups, true, {25, 25, 24}, Host::PhysicsQuality::Moving},
	    {"no groups: every bit set",
	     nullptr,
	     false,
	     {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
	     Host::PhysicsQuality::Bullet},
	};
	for (const SCase& row : cases)
	{
		// A new world for each row, so the counts below start from nothing. It is declared before
		// the instance and therefore outlives it.
		PhysicsFakes::SWorld world;
		Phys::SRagdollInstance instance =
		    data->CreateInstance({5.0f, 0.0f, -2.0f}, row.groups, row.quality, row.secondSet);
		ASSERT_EQ(instance.bodies.size(), 3u) << row.title;
		ASSERT_EQ(instance.constraints.size(), 2u) << row.title;
		for (size_t i = 0; i < 3; ++i)
		{
			EXPECT_EQ(instance.bodies[i]->GetFilterInfo(), row.layers[i]) << row.title << " " << i;
			EXPECT_EQ(instance.bodies[i]->GetQuality(), row.quality) << row.title << " " << i;
			// The shape carries its bone's checksum, which ties a shape back to a bone without the
			// ragdoll data.
			EXPECT_EQ(instance.bodies[i]->GetShape()->userData, Bodies()[i].bone) << row.title;
			// The position argument is added to each body's position in the file: x goes from 0 to
			// 5, while y keeps the file's height because the argument's y is 0.
			EXPECT_NEAR(instance.bodies[i]->GetPosition().x, 5.0f, 1e-6f) << row.title;
			EXPECT_NEAR(instance.bodies[i]->GetPosition().y, Bodies()[i].position.y, 1e-6f) << row.title;
		}
		ASSERT_TRUE(instance.AddToWorld(world.World())) << row.title;
		EXPECT_FALSE(instance.AddToWorld(world.World())) << "already in";
		world.manager.Step();
		EXPECT_EQ(world.World().GetStatistics().constraints, 2u);
		instance.RemoveFromWorld(world.World());
		EXPECT_EQ(world.World().GetStatistics().bodies, 0u);
	}
}

// Overwrites four bytes in place in the machine's own byte order. The caller keeps at + 4 within
// the vector; the length stays the same, so a changed file differs in that one field only.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
void PutF32(std::vector<uint8_t>& bytes, size_t at, float value) { std::memcpy(&bytes[at], &value, 4); }

TEST(RagdollData, AFileThatBreaksARuleIsRefusedWhole)
{
	const std::vector<uint8_t> good = SampleFile();
	// An empty file would let the length loop below run zero times and pass without checking
	// anything.
	ASSERT_FALSE(good.empty());
	// Tries each length from 0 to one byte short, so the cut falls inside the header, inside a
	// body and inside a joint, as well as on the borders between them.
	for (size_t length = 0; length < good.size(); ++length)
	{
		Core::SImageError error;
		EXPECT_EQ(Phys::CRagdollData::Load(std::span(good.data(), length), error), nullptr) << length;
		EXPECT_TRUE(error.Failed()) << length;
	}
	// The header takes 16 bytes, with the version at 4, the body count at 8 and the joint count at
	// 12. In a body the bone is at 0, the shape at 4, the mass at 20 and the last rotation
	// component at 48. Three bodies put the first joint at 16 + 3 * 52 = 172.
	constexpr size_t kBody0 = 16;
	constexpr size_t kBodyBytes = 52;
	constexpr size_t kConstraint0 = kBody0 + 3 * kBodyBytes;
	struct SCase
	{
		const char* title;
		// A plain function pointer, so the lambdas may capture nothing; they can use the offsets
		// above because those are constexpr.
		void (*change)(std::vector<uint8_t>&);
	};
	// A joint count of 3 claims one more than the two stored. In joint 0 the second body's index
	// is at offset 8: 3 is one past the last body, and 0 equals the joint's first body.
	const SCase cases[] = {
	    {"a byte past the end", [](std::vector<uint8_t>& b) { b.push_back(0); }},
	    {"another magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
	    {"another version", [](std::vector<uint8_t>& b) { PutU32(b, 4, 2); }},
	    {"no bodies", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0); }},
	    {"more bodies than allowed", [](std::vector<uint8_t>& b) { PutU32(b, 8, Phys::kMaxRagdollBodies + 1); }},
	    {"a count the bytes do not hold", [](std::vector<uint8_t>& b) { PutU32(b, 12, 3); }},
	    {"a bone named 0", [](std::vector<uint8_t>& b) { PutU32(b, kBody0, 0); }},
	    {"a bone given twice", [](std::vector<uint8_t>& b) { PutU32(b, kBody0 + kBodyBytes, "pelvis"_crc); }},
	    {"an unknown shape", [](std::vector<uint8_t>& b) { PutU32(b, kBody0 + 4, 7); }},
	    {"a mass of 0", [](std::vector<uint8_t>& b) { PutF32(b, kBody0 + 20, 0.0f); }},
	    {"a rotation that is not a unit one", [](std::vector<uint8_t>& b) { PutF32(b, kBody0 + 48, 2.0f); }},
	    {"a constraint on a body past the list", [](std::vector<uint8_t>& b) { PutU32(b, kConstraint0 + 8, 3); }},
	    {"a constraint joining a body to itself", [](std::vector<uint8_t>& b) { PutU32(b, kConstraint0 + 8, 0); }},
	    {"an unknown constraint kind", [](std::vector<uint8_t>& b) { PutU32(b, kConstraint0, 5); }},
	};
	for (const SCase& row : cases)
	{
		// Each row starts from a fresh copy, so exactly one rule is broken at a time.
		std::vector<uint8_t> bytes = good;
		row.change(bytes);
		Core::SImageError error;
		EXPECT_EQ(Phys::CRagdollData::Load(bytes, error), nullptr) << row.title;
		EXPECT_TRUE(error.Failed()) << row.title;
	}
	// The writer refuses what the reader would.
	std::vector<Phys::SRagdollBodyDesc> twice = Bodies();
	// The head takes the pelvis's checksum, the same duplicate as in the reader's cases; the
	// writer answers with an empty vector.
	twice[2].bone = twice[0].bone;
	EXPECT_TRUE(Phys::WriteRagdollFile(twice, {}).empty());
}

TEST(RagdollData, RagdollAssetsLoadThroughThePhysicsOwner)
{
	PhysicsFakes::SWorld world;
	Phys::CPhysicsAssets assets(world.manager);
	EXPECT_TRUE(assets.HasLoader("HavokRagdoll"));
	std::vector<uint8_t> bytes = SampleFile();
	// The asset comes back as an untyped pointer, so the cast below must name the type it was made
	// as, and the pointer goes back through ReleaseRagdoll.
	void* ragdoll = assets.LoadRagdoll(1, bytes.data(), static_cast<uint32_t>(bytes.size()));
	ASSERT_NE(ragdoll, nullptr);
	EXPECT_EQ(static_cast<Phys::CRagdollData*>(ragdoll)->GetBoneCount(), 3u);
	assets.ReleaseRagdoll(ragdoll);
	bytes.pop_back();
	EXPECT_EQ(assets.LoadRagdoll(1, bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
}

TEST(RagdollData, BoneNamesMatchTheHexTextOfTheirChecksums)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%x", "Bone_Pelvis"_crc);
	// The result reads like strcmp's: 0 is a match, anything else a difference.
	EXPECT_EQ(Phys::BoneNameMatches("Bone_Pelvis", text), 0);
	EXPECT_NE(Phys::BoneNameMatches("Bone_Spine", text), 0);
	// Only the first ten characters count.
	EXPECT_EQ(Phys::BoneNameMatches("Bone_Pelvis", (std::string(text) + "_extra").c_str()), 0);
}

} // namespace RagdollTests

namespace RagdollTests
{

// A joint whose two ends (the file's pivot as each body now carries it) lie further apart than the allowed error is
// closed by a share of the gap, by moving the body that moves (B, else A); within the error, or between two unmoving
// bodies, nothing moves.
TEST(RagdollData, AJointPulledApartIsClosedByAShareOfTheGap)
{
	Core::SImageError error;
	const auto data = Phys::CRagdollData::Load(SampleFile(), error);
	ASSERT_NE(data, nullptr) << error.Describe();
	// A half turn has w = cos 90 = 0 and the whole length on its axis, here z.
	const Host::PhysicsRotation halfTurnZ{0.0f, 0.0f, 1.0f, 0.0f};
	const struct
	{
		const char* what;
		// An index into the data's joints; 2 is one past the end, and that row expects false and
		// no movement.
		size_t constraint;
		size_t shifted; // the body moved (constraint 0 joins pelvis 0 and spine 1 at height 1.2)
		Host::PhysicsVector shift;
		bool turnPelvis; // the pelvis turned half about z about its centre: its end of the joint at 0.8
		bool keyframeSpine;
		bool keyframePelvis;
		bool closed;
		Host::PhysicsVector pelvis; // where the bodies end
		Host::PhysicsVector spine;
	} cases[] = {
	    {"the spine pulled away", 0, 1, {0.3f, 0.0f, 0.0f}, false, false, false, true, {0, 1, 0}, {0.06f, 1.4f, 0}},
	    {"within the error", 0, 1, {0.04f, 0.0f, 0.0f}, false, false, false, false, {0, 1, 0}, {0.04f, 1.4f, 0}},
	    {"a keyframed spine: the pelvis goes",
	     0,
	     1,
	     {0.3f, 0, 0},
	     false,
	     true,
	     false,
	     true,
	     {0.24f, 1, 0},
	     {0.3f, 1.4f, 0}},
	    {"neither moves", 0, 1, {0.3f, 0, 0}, false, true, true, false, {0, 1, 0}, {0.3f, 1.4f, 0}},
	    {"the pelvis turned carries its end", 0, 0, {0, 0, 0}, true, false, false, true, {0, 1, 0}, {0, 1.08f, 0}},
	    {"no such joint", 2, 1, {0.3f, 0, 0}, false, false, false, false, {0, 1, 0}, {0.3f, 1.4f, 0}},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// The instance is never put in a world, so no step or gravity shifts the bodies, and the
		// positions checked come from the calls below alone.
		Phys::SRagdollInstance instance =
		    data->CreateInstance({0.0f, 0.0f, 0.0f}, nullptr, Host::PhysicsQuality::Moving, false);
		ASSERT_EQ(instance.bodies.size(), 3u);
		Host::PhysicsBody& moved = *instance.bodies[c.shifted];
		const Host::PhysicsVector at = moved.GetPosition();
		moved.SetPosition({at.x + c.shift.x, at.y + c.shift.y, at.z + c.shift.z});
		if (c.turnPelvis)
			instance.bodies[0]->SetRotation(halfTurnZ);
		if (c.keyframeSpine)
			instance.bodies[1]->SetMotion(Host::PhysicsMotion::Keyframed);
		if (c.keyframePelvis)
			instance.bodies[0]->SetMotion(Host::PhysicsMotion::Keyframed);
		// 0.05 is the allowed gap and 0.8 the share closed. A spine 0.3 away goes back by 0.3 *
		// 0.8 = 0.24 and ends at 0.06. With the pelvis turned, its end drops from 1.2 to 0.8, the
		// gap is 0.4, and the spine comes down by 0.32 from 1.4 to 1.08.
		EXPECT_EQ(Phys::CheckAndFixConstraint(*data, instance, c.constraint, 0.05f, 0.8f), c.closed);
		// Both ends of joint 0 are checked, so moving the wrong body, or both of them, shows up
		// too.
		for (const auto& [body, expected] : {std::pair{0, c.pelvis}, std::pair{1, c.spine}})
		{
			const Host::PhysicsVector p = instance.bodies[static_cast<size_t>(body)]->GetPosition();
			EXPECT_NEAR(p.x, expected.x, 1e-5f) << body;
			EXPECT_NEAR(p.y, expected.y, 1e-5f) << body;
			EXPECT_NEAR(p.z, expected.z, 1e-5f) << body;
		}
	}
}

} // namespace RagdollTests
