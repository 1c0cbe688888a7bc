// The math family of the script-function library: arithmetic, degrees trigonometry, vectors, quaternions and
// linear mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "gel/scripting/library/lib_keys.h"
#include "lib_fixture.h"

namespace LibMathTests
{

using LibTest::CLibWorld;
using LibTest::Name;
using LibTest::RunCases;
using LibTest::SCase;

// Calls the math functions and compares what they add to the caller's parameters. Cases in
// RunCases tables must match the whole parameter structure, so an extra component fails as well as
// a wrong value or type. Results that carry rounding are read by key and compared with a tolerance
// instead. Arguments stored under the library's key constants are added to a built structure and
// passed through CallWith.
TEST(LibMath, Arithmetic)
{
	CLibWorld world;
	// The type of a result counts too, as an integer is described as -1 and a float as -1f: Mod,
	// MathFloor and MathCeil give integers, the others floats. Mod takes the sign of "a", since -7
	// is -2 * 3 - 1. A floor too large for an integer stops at 2147483647.
	const SCase cases[] = {
	    {"Mod", "a = -7 b = 3", "", true, "mod = -1"},
	    {"Mod", "a = 7 b = -3", "", true, "mod = 1"},
	    // Division by zero and INT_MIN % -1 trap on this machine: refused, nothing added.
	    {"Mod", "a = 7 b = 0", "", false, ""},
	    {"Mod", "a = -2147483648 b = -1", "", true, "mod = 0"},
	    {"MathMin", "a = 2.5 b = -1", "", true, "min = -1.0"},
	    {"Clamp", "5 min = 0 max = 3", "", true, "clamped = 3.0"},
	    {"Clamp", "2 min = 0 max = 3", "", true, "clamped = 2.0"},
	    // Below "min" gives "min" even when "min" > "max".
	    {"Clamp", "-1 min = 4 max = 3", "", true, "clamped = 4.0"},
	    {"MathFloor", "-2.5", "", true, "floor = -3"},
	    {"MathCeil", "-2.5", "", true, "ceil = -2"},
	    {"MathFloor", "30000000000.0", "", true, "floor = 2147483647"},
	    {"MathPow", "2 exp = 10", "", true, "pow = 1024.0"},
	    {"Sqrt", "16", "", true, "sqrt = 4.0"},
	    {"Ln", "1", "", true, "ln = 0.0"},
	    {"Cos", "0", "", true, "cos = 1.0"},
	    {"ATan", "0", "", true, "atan = 0.0"},

	};
	RunCases(world, cases);

	// 5 lies halfway in 0..10 and maps to 10 + 0.5 * (20 - 10) = 15. Values outside the bounds
	// stop at the nearer end, 50 at 20 and -5 at 10. The empty range 3..3 gives "from".
	const struct
	{
		float value;
		float lower;
		float upper;
		float expected;
	} maps[] = {{5, 0, 10, 15}, {50, 0, 10, 20}, {-5, 0, 10, 10}, {5, 3, 3, 10}};
	for (const auto& m : maps)
	{
		// "result" names the caller's parameter that receives the mapped value, here "r".
		auto args = world.Params("result = r from = 10 to = 20");
		args->AddFloat(Script::LibKey::kLinearMapValue, m.value);
		args->AddFloat(Name("lowerbound"), m.lower);
		args->AddFloat(Name("upperbound"), m.upper);
		const LibTest::SCallResult call = world.CallWith("LinearMap", args.get());
		float result = 0.0f;
		EXPECT_TRUE(call.locals.GetFloat(Name("r"), &result));
		EXPECT_FLOAT_EQ(result, m.expected) << m.value << " in " << m.lower << ".." << m.upper;
	}
}

TEST(LibMath, TrigonometryInDegrees)
{
	CLibWorld world;
	const struct
	{
		const char* function;
		const char* argument;
		uint32_t key;
		float expected;
	} cases[] = {
	    {"Sin", "90", Name("sin"), 1.0f},   {"Cos", "180", Name("cos"), -1.0f}, {"Tan", "45", Name("tan"), 1.0f},
	    {"ASin", "1", Name("asin"), 90.0f}, {"ACos", "0", Name("acos"), 90.0f}, {"ATan", "1", Name("atan"), 45.0f},
	};
	for (const auto& c : cases)
	{
		const LibTest::SCallResult call = world.Call(c.function, c.argument);
		float value = 0.0f;
		ASSERT_TRUE(call.locals.GetFloat(c.key, &value)) << c.function;
		// Turning degrees into radians and back is not exact in floating point, hence the
		// tolerance.
		EXPECT_NEAR(value, c.expected, 1e-4f) << c.function;
	}
}

TEST(LibMath, Vectors)
{
	CLibWorld world;
	// Numbers are compared as text with six significant digits, so 3 / 5 has to agree with 0.6
	// only that far. SetVectorComponents takes the name of a caller's parameter and changes it in
	// place, here only its y.
	const SCase cases[] = {
	    {"NormalizeVector", "(3.0, 0.0, 4.0)", "", true, "norm = (0.6, 0.0, 0.8) length = 5.0"},
	    {"NormalizeVector", "(0.0, 0.0, 0.0)", "", true, "norm = (0.0, 0.0, 0.0) length = 0.0"},
	    {"VectorLength", "vector = (0.0, 3.0, 4.0)", "", true, "length = 5.0"},
	    {"GetVectorComponents", "(1.0, 2.0, 3.0)", "", true, "x = 1.0 y = 2.0 z = 3.0"},
	    {"SetVectorComponents", "v y = 9", "v = (1.0, 2.0, 3.0)", true, "v = (1.0, 9.0, 3.0)"},
	    {"GetAngle", "vec1 = (1.0, 0.0, 0.0) vec2 = (0.0, 1.0, 0.0)", "", true, "angle = 90.0"},
	    // Without an angle the vector comes back unchanged.
	    {"RotateVector", "vector = (1.0, 2.0, 3.0)", "", true, "result_vector = (1.0, 2.0, 3.0)"},
	    {"RotateVector", "x = 1 y = 2 z = 3", "", true, "x = 1.0 y = 2.0 z = 3.0"},
	    {"MultiplyQuats", "first = (0.0, 0.0, 0.0) second = (0.0, 0.0, 0.0)", "", true, "result = (0.0, 0.0, 0.0)"},
	};
	RunCases(world, cases);
}

TEST(LibMath, GetAngleLeavesOutTheNamedComponent)
{
	CLibWorld world;
	// In full these vectors are 45 degrees apart; with y left out both are (1, 0, 0) and the angle
	// is 0.
	auto args = world.Params("vec1 = (1.0, 0.0, 0.0) vec2 = (1.0, 1.0, 0.0)");
	args->AddChecksum(Script::LibKey::kGetAngleAxis, Name("y"));
	const LibTest::SCallResult call = world.CallWith("GetAngle", args.get());
	// Starts outside the expected value, so an angle that was never written cannot pass as 0.
	float angle = -1.0f;
	EXPECT_TRUE(call.locals.GetFloat(Name("angle"), &angle));
	EXPECT_NEAR(angle, 0.0f, 1e-3f);
}

TEST(LibMath, RotateVectorTurnsAboutZBeforeX)
{
	CLibWorld world;
	// (1, 0, 0) turned 90 degrees about z is (0, 1, 0); then 90 degrees about x gives (0, 0, 1). Turned about x
	// first it would stay (1, 0, 0) and then go to (0, 1, 0).
	const LibTest::SCallResult call = world.Call("RotateVector", "vector = (1.0, 0.0, 0.0) rx = 90 rz = 90");
	Mth::Vector turned;
	ASSERT_TRUE(call.locals.GetVector(Name("result_vector"), &turned));
	EXPECT_NEAR(turned.x, 0.0f, 1e-5f);
	EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
	// Only the size of z is checked, so the sense of the turns is left open; the wrong order would
	// leave z at 0.
	EXPECT_NEAR(std::fabs(turned.z), 1.0f, 1e-5f);
}

} // namespace LibMathTests
