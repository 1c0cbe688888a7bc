#include "gel/scripting/library/lib_platform.h"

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

constexpr float kRadiansPerDegree = 0.017453292f;

struct SRotation
{
	uint32_t key;
	int axis;
};

constexpr SRotation kLocalRotations[] = {
    {LibKey::kRotXLocal, Mth::X},
    {LibKey::kRotYLocal, Mth::Y},
    {LibKey::kRotZLocal, Mth::Z},
};

constexpr SRotation kRotations[] = {
    {LibKey::kRotX, Mth::X},
    {LibKey::kRotY, Mth::Y},
    {LibKey::kRotZ, Mth::Z},
};

// Local rotations are applied before the quaternion's own (R x M), the others after it (M x R).
bool MathRotateQuat(CStruct* params, CScript* script)
{
	Mth::Quat quat;
	if (params != nullptr)
		params->GetQuaternion(LibKey::kQuat, &quat);
	Mth::Matrix matrix;
	quat.GetMatrix(matrix);
	Mth::Matrix rotation;
	float degrees = 0.0f;
	for (const SRotation& local : kLocalRotations)
	{
		if (params != nullptr && params->GetFloat(local.key, &degrees))
		{
			Mth::CreateRotateAxisMatrix(rotation, local.axis, degrees * kRadiansPerDegree);
			matrix = rotation * matrix;
		}
	}
	for (const SRotation& world : kRotations)
	{
		if (params != nullptr && params->GetFloat(world.key, &degrees))
		{
			Mth::CreateRotateAxisMatrix(rotation, world.axis, degrees * kRadiansPerDegree);
			matrix = matrix * rotation;
		}
	}
	CResults(script).AddQuaternion(LibKey::kRotatedQuat, Mth::Quat(matrix));
	return true;
}

// Profiler functions with nothing to show on this platform.
bool ProfilerNothing(CStruct*, CScript*) { return true; }

// No profiler data is recorded here: the answers are zero, and the call fails as a query without data.
bool GetProfileData(CStruct* params, CScript* script)
{
	ReadInteger(params, LibKey::kCpu, 0, ENeed::Required);
	ReadChecksum(params, LibKey::kName, 0);
	SProfileSamples& samples = ProfileSamples();
	if (samples.resetRequested)
	{
		samples.table.fill(0);
		samples.resetRequested = false;
	}
	CResults results(script);
	results.AddFloat(LibKey::kProfileDataFirst, 0.0f);
	results.AddFloat(LibKey::kProfileDataSecond, 0.0f);
	results.AddFloat(LibKey::kProfileDataThird, 0.0f);
	return false;
}

// Debug segments are not drawn on this platform; the arguments are read as the drawing would read them.
bool DebugLine(CStruct* params, CScript*)
{
	ReadVector(params, LibKey::kStart, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), ENeed::Required);
	ReadVector(params, LibKey::kEnd, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), ENeed::Required);
	ReadInteger(params, LibKey::kColor, static_cast<int32_t>(0xFF0000FFu));
	ReadInteger(params, LibKey::kFrames, 0);
	return true;
}

constexpr SFunctionRow kPlatformRows[] = {
    {"Math_RotateQuat", MathRotateQuat},
    {"MoveProfileCursor", ProfilerNothing},
    {"DumpProfileStart", ProfilerNothing},
    {"DumpProfile", ProfilerNothing},
    {"DumpProfileEnd", ProfilerNothing},
    {"GetCurrentGeomStats", ProfilerNothing},
    {"GetCurrentParticleTimes", ProfilerNothing},
    {"GetCurrentAnimTimes", ProfilerNothing},
    {"TogglePass", ProfilerNothing},
    {"GetProfileData", GetProfileData},
    {"DebugLine", DebugLine},
};

} // namespace

SProfileSamples& ProfileSamples()
{
	static SProfileSamples samples;
	return samples;
}

std::span<const SFunctionRow> PlatformFunctionRows() { return kPlatformRows; }

} // namespace Script
