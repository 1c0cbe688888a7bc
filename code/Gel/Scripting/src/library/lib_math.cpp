// The math family of the script-function library: integer and float arithmetic, trigonometry in degrees, vectors
// and quaternions, and linear mapping. Angles given to and handed back to scripts are degrees.
#include <climits>
#include <cmath>

#include "core/math.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

namespace
{

using namespace Lib;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

// A missing argument yields 0 for either need; ENeed::Required only adds the assertion message.
float UnnamedValue(const CStruct* params, ENeed need)
{
	const std::optional<float> value = UnnamedFloat(params);
	if (!value && need == ENeed::Required)
		AssertFailed("unnamed float argument missing");
	return value.value_or(0.0f);
}

// The unnamed vector of the parameters, (x, y, z, 1); (0, 0, 0, 1) when missing.
Mth::Vector UnnamedVector(const CStruct* params)
{
	Mth::Vector vector(0.0f, 0.0f, 0.0f, 1.0f);
	// A failed read returns a freshly built default, so the result does not depend on what the
	// lookup left in the local.
	if (params == nullptr || !params->GetVector(0, &vector, true))
		return Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	return vector;
}

// a % b truncating, with the sign of a. Division by zero and INT_MIN % -1 trap on this machine: refused.
bool Mod(CStruct* params, CScript* script)
{
	const int32_t a = ReadInteger(params, LibKey::kA, 0, ENeed::Required);
	const int32_t b = ReadInteger(params, LibKey::kB, 0, ENeed::Required);
	// A refused call adds no result, so scripts have to test the return value before they use the
	// remainder.
	if (b == 0)
		return false;
	// Every integer divides evenly by -1, so answering 0 directly is exact and skips the trapping
	// division. The sign follows a: -7 and 3 give -1, while 7 and -3 give 1.
	CResults(script).AddInteger(LibKey::kMod, b == -1 ? 0 : a % b);
	return true;
}

bool MathMin(CStruct* params, CScript* script)
{
	const float a = ReadFloat(params, LibKey::kA, 0.0f, ENeed::Required);
	const float b = ReadFloat(params, LibKey::kB, 0.0f, ENeed::Required);
	// When the values are equal or either one is NaN the comparison is false and b is the result.
	CResults(script).AddFloat(LibKey::kMin, a < b ? a : b);
	return true;
}

bool Clamp(CStruct* params, CScript* script)
{
	const float value = UnnamedValue(params, ENeed::Optional);
	const float low = ReadFloat(params, LibKey::kMin, 0.0f, ENeed::Required);
	const float high = ReadFloat(params, LibKey::kMax, 0.0f, ENeed::Required);
	// The low bound is tested first. With 0 and 10, a value of 12 gives 10 and -3 gives 0. If the
	// bounds are reversed, a value below low gives low and any other gives high. A NaN value fails
	// both comparisons and gives high.
	CResults(script).AddFloat(LibKey::kClamped, value < low ? low : (value < high ? value : high));
	return true;
}

// A float turned into an integer result, saturated at the integer range (an out-of-range conversion is undefined).
int32_t Saturate(float value)
{
	if (std::isnan(value))
		return 0;
	// The limit is 2^31 because INT32_MAX itself has no exact float. Every float below it converts
	// without overflow.
	if (value >= 2147483648.0f)
		return INT32_MAX;
	// The test is strict because -2^31 is both an exact float and a valid int32_t, so it may go
	// through the cast.
	if (value < -2147483648.0f)
		return INT32_MIN;
	return static_cast<int32_t>(value);
}

bool MathFloor(CStruct* params, CScript* script)
{
	// Rounding comes before the integer conversion, which on its own would cut toward zero: -2.5
	// has to give -3, not -2.
	CResults(script).AddInteger(LibKey::kFloor, Saturate(std::floor(UnnamedValue(params, ENeed::Required))));
	return true;
}

bool MathCeil(CStruct* params, CScript* script)
{
	// Rounds toward positive infinity, so 2.1 gives 3 and -2.5 gives -2.
	CResults(script).AddInteger(LibKey::kCeil, Saturate(std::ceil(UnnamedValue(params, ENeed::Required))));
	return true;
}

bool MathPow(CStruct* params, CScript* script)
{
	const float value = UnnamedValue(params, ENeed::Required);
	const float exponent = ReadFloat(params, LibKey::kExp, 0.0f, ENeed::Required);
	// A negative base with a fractional exponent gives NaN, which is passed on to the script as it
	// is.
	CResults(script).AddFloat(LibKey::kPow, std::pow(value, exponent));
	return true;
}

// One unnamed float in, one float result out.
template <uint32_t Key, float (*Compute)(float)> bool Unary(CStruct* params, CScript* script)
{
	// The result key and the computation are template arguments, so each instantiation is a plain
	// function with the signature that the rows of kMathRows need.
	CResults(script).AddFloat(Key, Compute(UnnamedValue(params, ENeed::Required)));
	return true;
}

float SquareRoot(float v) { return std::sqrt(v); }
// Zero gives negative infinity and a negative input gives NaN; neither is filtered out.
float NaturalLog(float v) { return std::log(v); }
float SineDegrees(float v) { return std::sin(v * kDegreesToRadians); }
float CosineDegrees(float v) { return std::cos(v * kDegreesToRadians); }
float TangentDegrees(float v) { return std::tan(v * kDegreesToRadians); }
// Inputs outside -1 to 1 give NaN, here and in the arc cosine. Valid ones land in -90 to 90
// degrees, and in 0 to 180 for the arc cosine.
float ArcSineDegrees(float v) { return std::asin(v) * kRadiansToDegrees; }
float ArcCosineDegrees(float v) { return std::acos(v) * kRadiansToDegrees; }
float ArcTangentDegrees(float v) { return std::atan(v) * kRadiansToDegrees; }

bool LinearMap(CStruct* params, CScript* script)
{
	// The script chooses the name its result is stored under, unlike the fixed result keys of the
	// other functions.
	const uint32_t key = ReadChecksum(params, LibKey::kResult, 0, ENeed::Required);
	const float from = ReadFloat(params, LibKey::kFrom, 0.0f, ENeed::Required);
	const float to = ReadFloat(params, LibKey::kTo, 0.0f, ENeed::Required);
	const float value = ReadFloat(params, LibKey::kLinearMapValue, 0.0f, ENeed::Required);
	const float lower = ReadFloat(params, LibKey::kLowerBound, 0.0f, ENeed::Required);
	const float upper = ReadFloat(params, LibKey::kUpperBound, 0.0f, ENeed::Required);
	float result = from;
	// Equal bounds would divide by zero, so such a call keeps the "from" value.
	if (lower != upper)
	{
		float t = (value - lower) / (upper - lower);
		// Clamping t keeps the result between the two ends for values outside the bounds. Mapping
		// 15 from bounds 10 and 20 onto 0 to 100 gives t = 0.5 and the result 50; a value of 30
		// gives t = 2, cut to 1, and the result 100. Reversed bounds work too, since both
		// differences change sign.
		t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
		result = from + (to - from) * t;
	}
	CResults(script).AddFloat(key, result);
	return true;
}

bool GetVectorComponents(CStruct* params, CScript* script)
{
	const Mth::Vector vector = UnnamedVector(params);
	CResults results(script);
	results.AddFloat(LibKey::kX, vector.x);
	results.AddFloat(LibKey::kY, vector.y);
	results.AddFloat(LibKey::kZ, vector.z);
	return true;
}

bool SetVectorComponents(CStruct* params, CScript* script)
{
	// The unnamed argument names a vector among the caller's parameters; the vector is not passed
	// by value.
	const uint32_t name = UnnamedChecksum(params, ENeed::Required).value_or(0);
	CStruct* locals = CallerParams(script);
	if (locals == nullptr)
		return true;
	Mth::Vector vector(0.0f, 0.0f, 0.0f, 1.0f);
	locals->GetVector(name, &vector);
	// The present component serves as the default, so a call that gives only y leaves x and z as
	// they were.
	vector.x = ReadFloat(params, LibKey::kX, vector.x);
	vector.y = ReadFloat(params, LibKey::kY, vector.y);
	vector.z = ReadFloat(params, LibKey::kZ, vector.z);
	// Stores the vector straight into the caller's parameters under its own name, instead of going
	// through CResults.
	locals->AddVector(name, vector);
	return true;
}

bool VectorLength(CStruct* params, CScript* script)
{
	const Mth::Vector vector =
	    ReadVector(params, LibKey::kVector, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), ENeed::Required);
	CResults(script).AddFloat(LibKey::kLength, vector.Length());
	return true;
}

bool NormalizeVector(CStruct* params, CScript* script)
{
	Mth::Vector vector = UnnamedVector(params);
	const float length = vector.Length();
	// A zero vector has no direction. It is returned unchanged with length 0, which also avoids
	// the division by zero.
	if (length > 0.0f)
		vector = Mth::Vector(vector.x / length, vector.y / length, vector.z / length, 1.0f);
	CResults results(script);
	results.AddVector(LibKey::kNorm, vector);
	// This is the length before normalizing, so a script can scale the unit vector back.
	results.AddFloat(LibKey::kLength, length);
	return true;
}

bool GetAngle(CStruct* params, CScript* script)
{
	const Mth::Vector zero(0.0f, 0.0f, 0.0f, 1.0f);
	Mth::Vector first = ReadVector(params, LibKey::kVec1, zero, ENeed::Required);
	Mth::Vector second = ReadVector(params, LibKey::kVec2, zero, ENeed::Required);
	const uint32_t axis = ReadChecksum(params, LibKey::kGetAngleAxis, 0);
	// Clearing one component of both vectors flattens them onto the plane perpendicular to that
	// axis. About y, (1, 5, 0) and (0, -3, 1) become (1, 0, 0) and (0, 0, 1), a right angle apart.
	// Without a recognized axis the full angle is measured.
	if (axis == LibKey::kX)
		first.x = second.x = 0.0f;
	else if (axis == LibKey::kY)
		first.y = second.y = 0.0f;
	else if (axis == LibKey::kZ)
		first.z = second.z = 0.0f;
	// Normalizing has to follow the clearing above, which changes the lengths.
	first.Normalize();
	second.Normalize();
	CResults(script).AddFloat(LibKey::kAngle, Mth::GetAngleBetween(first, second));
	return true;
}

bool RotateVector(CStruct* params, CScript* script)
{
	Mth::Vector vector(0.0f, 0.0f, 0.0f, 1.0f);
	// The form of the input also decides the form of the output: a vector comes back as one
	// vector, separate x, y, z as three floats.
	const bool vectorForm = params != nullptr && params->GetVector(LibKey::kVector, &vector);
	if (!vectorForm)
	{
		vector.x = ReadFloat(params, LibKey::kX, 0.0f, ENeed::Required);
		vector.y = ReadFloat(params, LibKey::kY, 0.0f, ENeed::Required);
		vector.z = ReadFloat(params, LibKey::kZ, 0.0f, ENeed::Required);
		vector.w = 1.0f;
	}
	Mth::Matrix rotation;
	Mth::Quat quat;
	// A quaternion takes precedence; the rx, ry and rz angles are then not read at all.
	if (params != nullptr && params->GetQuaternion(LibKey::kQuat, &quat))
	{
		quat.GetMatrix(rotation);
	}
	else
	{
		// R = RotZ * RotY * RotX: v * R turns about z first, then y, then x.
		Mth::Matrix about;
		// An omitted angle reads as 0 and so adds no turn about its axis.
		Mth::CreateRotateXMatrix(rotation, ReadFloat(params, LibKey::kRx, 0.0f) * kDegreesToRadians);
		rotation = Mth::CreateRotateYMatrix(about, ReadFloat(params, LibKey::kRy, 0.0f) * kDegreesToRadians) * rotation;
		rotation = Mth::CreateRotateZMatrix(about, ReadFloat(params, LibKey::kRz, 0.0f) * kDegreesToRadians) * rotation;
	}
	const Mth::Vector turned = rotation.Transform(vector);
	CResults results(script);
	if (vectorForm)
	{
		results.AddVector(LibKey::kResultVector, turned);
		return true;
	}
	results.AddFloat(LibKey::kX, turned.x);
	results.AddFloat(LibKey::kY, turned.y);
	results.AddFloat(LibKey::kZ, turned.z);
	return true;
}

bool MultiplyQuats(CStruct* params, CScript* script)
{
	Mth::Quat first;
	Mth::Quat second;
	if (params != nullptr)
	{
		params->GetQuaternion(LibKey::kFirst, &first, true);
		params->GetQuaternion(LibKey::kSecond, &second, true);
	}
	// Multiplies in place, so "first" holds the product afterwards. Quaternion products depend on
	// order, so swapping the operands changes the result.
	first.Multiply(second);
	CResults(script).AddQuaternion(LibKey::kResult, first);
	return true;
}

constexpr SFunctionRow kMathRows[] = {
    {"Mod", Mod},
    {"MathMin", MathMin},
    {"Clamp", Clamp},
    {"MathFloor", MathFloor},
    {"MathCeil", MathCeil},
    {"MathPow", MathPow},
    {"Sqrt", Unary<LibKey::kSqrt, SquareRoot>},
    {"Ln", Unary<LibKey::kLn, NaturalLog>},
    {"Sin", Unary<LibKey::kSin, SineDegrees>},
    {"Cos", Unary<LibKey::kCos, CosineDegrees>},
    {"Tan", Unary<LibKey::kTan, TangentDegrees>},
    {"ASin", Unary<LibKey::kASin, ArcSineDegrees>},
    {"ACos", Unary<LibKey::kACos, ArcCosineDegrees>},
    {"ATan", Unary<LibKey::kATan, ArcTangentDegrees>},
    {"LinearMap", LinearMap},
    {"GetVectorComponents", GetVectorComponents},
    {"SetVectorComponents", SetVectorComponents},
    {"VectorLength", VectorLength},
    {"NormalizeVector", NormalizeVector},
    {"GetAngle", GetAngle},
    {"RotateVector", RotateVector},
    {"MultiplyQuats", MultiplyQuats},
};

} // namespace

std::span<const SFunctionRow> MathFunctionRows() { return kMathRows; }

} // namespace Script
