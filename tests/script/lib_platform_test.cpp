// The engine-independent part of the platform family: Math_RotateQuat, the profiler queries and DebugLine.
#include <gtest/gtest.h>

#include <cmath>

#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/library/lib_platform.h"
#include "lib_fixture.h"

namespace LibPlatformTests
{

using LibTest::CLibWorld;
using LibTest::Name;

// The rotation of the quaternion that Math_RotateQuat hands back, applied to a row vector.
Mth::Vector Rotated(CLibWorld& world, const char* args, const Mth::Vector& v)
{
	const LibTest::SCallResult call = world.Call("Math_RotateQuat", args);
	EXPECT_TRUE(call.result) << args;
	Mth::Quat quat;
	EXPECT_TRUE(call.locals.GetQuaternion(Name("rotated_quat"), &quat)) << args;
	Mth::Matrix matrix;
	quat.GetMatrix(matrix);
	return matrix.Transform(v);
}

void ExpectNear(const Mth::Vector& actual, const Mth::Vector& expected, const char* args)
{
	EXPECT_NEAR(actual.x, expected.x, 1e-5f) << args;
	EXPECT_NEAR(actual.y, expected.y, 1e-5f) << args;
	EXPECT_NEAR(actual.z, expected.z, 1e-5f) << args;
}

TEST(LibPlatform, RotateQuat)
{
	CLibWorld world;
	// Without an angle the quaternion comes back as it was.
	for (const char* args : {"quat = (0.0, 0.0, 0.0)", "quat = (0.6, 0.0, 0.0)", "quat = (0.1, -0.5, 0.3)", ""})
	{
		Mth::Quat in;
		world.Params(args)->GetQuaternion(Name("quat"), &in);
		Mth::Quat out;
		ASSERT_TRUE(world.Call("Math_RotateQuat", args).locals.GetQuaternion(Name("rotated_quat"), &out)) << args;
		EXPECT_NEAR(std::fabs(Mth::DotProduct(in, out)), 1.0f, 1e-5f) << args;
	}

	// Rows transform as v x M: z turns x into y, x turns y into z. A local rotation comes first, a world one last.
	const Mth::Vector y(0.0f, 1.0f, 0.0f);
	const struct
	{
		const char* args;
		Mth::Vector expected;
	} cases[] = {
	    {"quat = (0.0, 0.0, 0.0) rot_z = 90", Mth::Vector(-1.0f, 0.0f, 0.0f)},
	    {"quat = (0.0, 0.0, 0.0) rot_x_local = 90 rot_z = 90", Mth::Vector(0.0f, 0.0f, 1.0f)},
	    {"quat = (0.0, 0.0, 0.0) rot_z_local = 90 rot_x = 90", Mth::Vector(-1.0f, 0.0f, 0.0f)},
	    // Local (and world) rotations go in the order x, y, z, whatever the order of the arguments.
	    {"quat = (0.0, 0.0, 0.0) rot_z_local = 90 rot_x_local = 90", Mth::Vector(-1.0f, 0.0f, 0.0f)},
	    {"quat = (0.0, 0.0, 0.0) rot_x = 90 rot_z = 90", Mth::Vector(0.0f, 0.0f, 1.0f)},
	    // The quaternion's own rotation (90 degrees about x) sits between the two.
	    {"quat = (0.70710677, 0.0, 0.0) rot_z = 90", Mth::Vector(0.0f, 0.0f, 1.0f)},
	    {"quat = (0.70710677, 0.0, 0.0) rot_z_local = 90", Mth::Vector(-1.0f, 0.0f, 0.0f)},
	};
	for (const auto& c : cases)
		ExpectNear(Rotated(world, c.args, y), c.expected, c.args);
}

TEST(LibPlatform, ProfilerQueriesAndDebugDrawing)
{
	CLibWorld world;
	for (const char* name : {"MoveProfileCursor", "DumpProfileStart", "DumpProfile", "DumpProfileEnd",
	                         "GetCurrentGeomStats", "GetCurrentParticleTimes", "GetCurrentAnimTimes", "TogglePass"})
	{
		const LibTest::SCallResult call = world.Call(name, "", "a = 1");
		EXPECT_TRUE(call.result) << name;
		EXPECT_EQ(LibTest::Describe(&call.locals), world.Expect("a = 1")) << name;
	}
	EXPECT_TRUE(world.Call("DebugLine", "start = (0.0, 0.0, 0.0) end = (1.0, 1.0, 1.0) color = 255 frames = 2").result);
	EXPECT_TRUE(world.Call("DebugLine", "").result);

	Script::SProfileSamples& samples = Script::ProfileSamples();
	samples.table[7] = 3;
	const LibTest::SCallResult data = world.Call("GetProfileData", "cpu = 0 name = render");
	EXPECT_FALSE(data.result);
	EXPECT_EQ(LibTest::Describe(&data.locals), world.Expect("#0x46BACC64 = 0.0 #0xEDD65FBC = 0.0 #0xB130D9B9 = 0.0"));
	EXPECT_EQ(samples.table[7], 3) << "no reset was asked for";
	samples.resetRequested = true;
	world.Call("GetProfileData", "cpu = 0");
	EXPECT_EQ(samples.table[7], 0);
	EXPECT_FALSE(samples.resetRequested);
}

} // namespace LibPlatformTests
