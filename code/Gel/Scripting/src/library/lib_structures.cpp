// The structure family of the script-function library: components of the caller's parameters and of global
// structures, required-parameter checks, interpolation between two parameter sets and random values.
#include <cmath>
#include <limits>

#include "core/random.h"
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_ref.h"

namespace Script
{

namespace
{

using namespace Lib;

// The caller's structure of that name; null when it has none.
CStruct* LocalStructure(CScript* script, uint32_t name)
{
	// ClearStruct, AddParam and others here make their changes through the returned pointer, so it
	// stands for the caller's own structure.
	const CStruct* locals = CallerParams(script);
	CStruct* structure = nullptr;
	if (locals == nullptr || !locals->GetStructure(name, &structure))
		return nullptr;
	return structure;
}

// A global structure that may be changed in place; holders that cached its components look it up again.
CStruct* ModifiableGlobalStructure(uint32_t name)
{
	const CSymbolTableEntry* global = ModifiableGlobal(name, ESymbolType::Structure);
	if (global == nullptr)
		return nullptr;
	// Runs on each successful lookup, before the caller makes its change through the returned
	// pointer. Code that edits a global structure should get it from here so that this step is not
	// missed.
	InvalidateSymbolRef(global->name);
	return global->value.structure;
}

bool AddParams(CStruct* params, CScript* script)
{
	CStruct* locals = CallerParams(script);
	// With either side absent there is nothing to merge, and the script still sees success.
	if (params != nullptr && locals != nullptr)
		locals->AppendStructure(params);
	return true;
}

bool AddParam(CStruct* params, CScript* script)
{
	const uint32_t name = ReadChecksum(params, LibKey::kName, 0, ENeed::Required);
	CStruct* target = CallerParams(script);
	if (target == nullptr || params == nullptr)
		return true;
	uint32_t structureName = 0;
	// With a structure name the value goes into that structure of the caller's; otherwise it goes
	// directly into the caller's parameters.
	if (params->GetChecksum(LibKey::kStructureName, &structureName))
	{
		CStruct* structure = LocalStructure(script, structureName);
		if (structure == nullptr)
		{
			// Creates the missing structure in the caller's parameters, then looks it up again,
			// because the code below needs a pointer to the stored one.
			target->AddStructure(structureName, nullptr);
			structure = LocalStructure(script, structureName);
		}
		target = structure;
		if (target == nullptr)
			return true;
	}
	// The value may have any of several types, so the list is walked and the type is read from the
	// component itself. The loop does not stop at the first match: several values are all added
	// under the same name, in list order.
	for (const CComponent* component = params->GetHead(); component != nullptr; component = component->next)
	{
		if (component->name != LibKey::kValue)
			continue;
		switch (component->GetType())
		{
		case ESymbolType::Integer:
			target->AddInteger(name, component->value.integer);
			break;
		case ESymbolType::Float:
			target->AddFloat(name, component->value.number);
			break;
		case ESymbolType::String:
			target->AddString(name, component->value.string);
			break;
		case ESymbolType::Structure:
			target->AddStructure(name, component->value.structure);
			break;
		case ESymbolType::Array:
			target->AddArray(name, component->value.array);
			break;
		case ESymbolType::Name:
			target->AddChecksum(name, component->value.checksum);
			break;
		// Types without a case add nothing, and the function still returns true.
		default:
			break;
		}
	}
	return true;
}

bool RemoveComponent(CStruct* params, CScript* script)
{
	uint32_t name = 0;
	// The name may come as a named parameter or as the unnamed one; the named form is tried first.
	if (params == nullptr || !params->GetChecksum(LibKey::kName, &name))
		name = UnnamedChecksum(params, ENeed::Required).value_or(0);
	CStruct* target = CallerParams(script);
	uint32_t structureName = 0;
	if (params != nullptr && params->GetChecksum(LibKey::kStructureName, &structureName))
		target = LocalStructure(script, structureName);
	if (target == nullptr)
		return false;
	// The outcome of the removal is not checked, so true means that a target existed, not that the
	// component did.
	target->RemoveComponent(name);
	return true;
}

bool RemoveParameter(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	CStruct* locals = CallerParams(script);
	if (name && locals != nullptr)
	{
		// A flag has no name of its own and carries its checksum as its value, so a parameter and
		// a flag of the same name are separate entries and need separate removals.
		locals->RemoveComponent(*name);
		locals->RemoveFlag(*name);
	}
	return true;
}

bool RemoveFlag(CStruct* params, CScript* script)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	CStruct* locals = CallerParams(script);
	if (name && locals != nullptr)
		locals->RemoveFlag(*name);
	return true;
}

bool AddFlag(CStruct* params, CScript* script)
{
	// Name 0 makes the checksum an unnamed component, which is what a flag is. Without an argument
	// nothing is added.
	if (const std::optional<uint32_t> flag = UnnamedChecksum(params))
		CResults(script).AddChecksum(0, *flag);
	return true;
}

// The destination structure of ClearStruct and AppendStruct: the global "struct" with "globalstruct", else the
// caller's structure "struct".
CStruct* StructArgument(const CStruct* params, CScript* script)
{
	const uint32_t name = ReadChecksum(params, LibKey::kStruct, 0, ENeed::Required);
	// The flag alone picks the scope. A global that cannot be had gives null, without trying the
	// caller's structure of that name.
	if (HasFlag(params, LibKey::kGlobalStruct))
		return ModifiableGlobalStructure(name);
	return LocalStructure(script, name);
}

bool ClearStruct(CStruct* params, CScript* script)
{
	CStruct* structure = StructArgument(params, script);
	if (structure == nullptr)
		return false;
	structure->Clear();
	return true;
}

bool AppendStruct(CStruct* params, CScript* script)
{
	const uint32_t field = ReadChecksum(params, LibKey::kField, 0, ENeed::Required);
	// The source is checked before the destination is looked up, so a call without it fails before
	// any global's cached references are invalidated.
	const CStruct* source = ReadStructure(params, LibKey::kParams, ENeed::Required);
	if (source == nullptr)
		return false;
	CStruct* destination = StructArgument(params, script);
	if (destination == nullptr)
		return false;
	// The source becomes a nested structure under the field name; its components are not merged
	// into the destination.
	destination->AddStructure(field, source);
	return true;
}

bool UpdateStructElement(CStruct* params, CScript* script)
{
	const uint32_t name = ReadChecksum(params, LibKey::kStruct, 0, ENeed::Required);
	const uint32_t element = ReadChecksum(params, LibKey::kElement, 0, ENeed::Required);
	// The change is made on a local copy, so the global itself stays as it is and the script
	// receives the changed version as a result. If no such global exists, the copy starts empty
	// and ends up with just the new element.
	CStruct copy;
	if (const CStruct* global = GetStructure(name))
		copy.CopyFrom(global);
	// Removing the element first drops the old value whatever its type, since the new one may be
	// of another type.
	copy.RemoveComponent(element);
	uint32_t checksum = 0;
	// A checksum wins over an integer value when both are given.
	if (params != nullptr && params->GetChecksum(LibKey::kChecksum, &checksum))
		copy.AddChecksum(element, checksum);
	else
		copy.AddInteger(element, ReadInteger(params, LibKey::kValue, 0, ENeed::Required));
	CResults(script).AddStructure(LibKey::kNewStruct, &copy);
	return true;
}

bool StructureContains(CStruct* params, CScript* script)
{
	const CStruct* structure = ReadStructure(params, LibKey::kStructure);
	uint32_t structureName = 0;
	// The argument may be a structure itself or the name of one among the caller's parameters; the
	// name is tried only when no structure was passed.
	if (structure == nullptr && params != nullptr && params->GetChecksum(LibKey::kStructure, &structureName))
		structure = LocalStructure(script, structureName);
	if (structure == nullptr)
		return false;
	uint32_t key = 0;
	if (params == nullptr || !params->GetChecksum(LibKey::kName, &key))
	{
		// Without a named key the unnamed checksum is used. Having neither counts as "not
		// contained" and is not asserted as a missing argument.
		const std::optional<uint32_t> unnamed = UnnamedChecksum(params);
		if (!unnamed)
			return false;
		key = *unnamed;
	}
	return structure->ContainsComponentNamed(key) != nullptr;
}

// The running tally that RequireParams hands to CountRequired through the untyped user pointer.
// The name list must be set before the walk, because IsListed reads it without a null check.
struct SRequireCount
{
	const CArray* names = nullptr;
	uint32_t present = 0;
	uint32_t extra = 0;
};

bool IsListed(const CArray* names, uint32_t checksum)
{
	// An array of another element type, or an empty one, lists nothing, so every component then
	// counts as extra.
	if (names->GetType() != ESymbolType::Name)
		return false;
	for (uint32_t i = 0; i < names->GetSize(); ++i)
	{
		if (names->GetChecksum(i).GetValue() == checksum)
			return true;
	}
	return false;
}

void CountRequired(CComponent* component, void* user)
{
	auto* count = static_cast<SRequireCount*>(user);
	// A flag counts by its value, a named component by its name.
	const uint32_t checksum = component->name != 0 ? component->name : component->value.checksum;
	// Counts visited components, not distinct names: a flag and a parameter that share a listed
	// name add two.
	if (IsListed(count->names, checksum))
		++count->present;
	else
		++count->extra;
}

bool RequireParams(CStruct* params, CScript* script)
{
	CStruct* structure = nullptr;
	uint32_t structureName = 0;
	// The structure to check is sought in order: the caller's structure of the given name, a
	// structure passed directly, then the caller's own parameters. A name that finds nothing is no
	// failure by itself; the search goes on.
	if (params != nullptr && params->GetChecksum(LibKey::kStructure, &structureName))
		structure = LocalStructure(script, structureName);
	if (structure == nullptr)
		structure = ReadStructure(params, LibKey::kStructure);
	if (structure == nullptr)
		structure = CallerParams(script);
	if (structure == nullptr)
		return false;

	const CArray* names = UnnamedArray(params);
	// Without a list nothing may be present, so only an empty structure passes.
	if (names == nullptr)
		return structure->GetHead() == nullptr;

	SRequireCount count;
	count.names = names;
	structure->ForEachNamedComponent(CountRequired, &count, 1);
	// For the list a, b, c and a structure holding a, b, d, present is 2 and extra is 1. "only"
	// fails because of d, "all" fails because 2 is less than 3, and with neither flag the call
	// succeeds. Whatever the flags, at least one listed name has to be present.
	if (HasFlag(params, LibKey::kOnly) && count.extra > 0)
		return false;
	if (HasFlag(params, LibKey::kAll))
		return count.present >= names->GetSize() && count.present > 0;
	return count.present > 0;
}

// Brings a finite angle into [0, 360) degrees; NaN and infinities stay as they are. (A loop adding or subtracting
// 360 would never end for a huge angle, whose float has no room for the step.)
float WrapDegrees(float angle)
{
	if (!std::isfinite(angle))
		return angle;
	// fmod keeps the sign of the angle: -390 leaves -30, which the next step turns into 330.
	float wrapped = std::fmod(angle, 360.0f);
	if (wrapped < 0.0f)
		wrapped += 360.0f;
	// A tiny negative remainder plus 360 can round to exactly 360.0f, which lies outside the
	// half-open range, so it becomes 0.
	return wrapped >= 360.0f ? 0.0f : wrapped;
}

// The ignore and angles lists are optional; an absent one lists nothing.
bool IsNameListed(const CArray* names, uint32_t name) { return names != nullptr && IsListed(names, name); }

bool InterpolateParameters(CStruct* params, CScript* script)
{
	const CStruct* a = ReadStructure(params, LibKey::kA, ENeed::Required);
	const CStruct* b = ReadStructure(params, LibKey::kB, ENeed::Required);
	if (a == nullptr || b == nullptr)
		return false;
	// The proportion is not clamped: 0 gives a's values, 1 gives b's, and values outside that
	// range extrapolate. When it is missing, a's values come out.
	const float proportion = ReadFloat(params, LibKey::kProportion, 0.0f);
	const CArray* ignore = ReadArray(params, LibKey::kIgnore);
	const CArray* angles = ReadArray(params, LibKey::kAngles);

	CStruct interpolated;
	for (const CComponent* component = a->GetHead(); component != nullptr; component = component->next)
	{
		const ESymbolType type = component->GetType();
		// Only named integers and floats of a that are not on the ignore list take part. The
		// others are left out of the result, not copied over.
		if (component->name == 0 || IsNameListed(ignore, component->name) ||
		    (type != ESymbolType::Integer && type != ESymbolType::Float))
			continue;
		const float from =
		    type == ESymbolType::Integer ? static_cast<float>(component->value.integer) : component->value.number;
		bool integerResult = false;
		float to = 0.0f;
		UValue other{};
		if (b->GetValue(component->name, ESymbolType::Integer, &other))
		{
			to = static_cast<float>(other.integer);
			// The result stays an integer only when both sides are integers; any mix becomes a
			// float.
			integerResult = type == ESymbolType::Integer;
		}
		else if (b->GetValue(component->name, ESymbolType::Float, &other))
			to = other.number;
		else
			continue;

		float result = 0.0f;
		if (IsNameListed(angles, component->name))
		{
			// The short way round.
			float delta = WrapDegrees(to - from);
			// The wrapped difference is in 0 to 360, so one above 180 is shorter the other way.
			// From 350 to 10 the difference -340 wraps to 20, and halfway is 360, wrapped to 0.
			// From 10 to 350 it is 340, reduced to -20, and halfway is again 0.
			if (delta > 180.0f)
				delta -= 360.0f;
			result = WrapDegrees(from + delta * proportion);
		}
		else
			result = from + (to - from) * proportion;

		if (integerResult)
			interpolated.AddInteger(component->name, TruncateToInteger(result));
		else
			interpolated.AddFloat(component->name, result);
	}
	CResults(script).AddStructure(LibKey::kInterpolated, &interpolated);
	return true;
}

bool GetRandomValue(CStruct* params, CScript* script)
{
	const uint32_t name = ReadChecksum(params, LibKey::kName, 0);
	CResults results(script);
	if (HasFlag(params, LibKey::kInteger))
	{
		// The bounds are held in 64 bits because high - low + 1 can exceed the 32-bit range, as it
		// does for INT32_MIN and INT32_MAX.
		int64_t low = ReadInteger(params, LibKey::kA, 0);
		int64_t high = ReadInteger(params, LibKey::kB, 0);
		// Integer bounds may come in either order. After the swap the span counts both ends: 3 and
		// 7 give 5 possible values.
		if (high < low)
			std::swap(low, high);
		// The span of two extreme bounds does not fit the draw; such a draw covers as much of it as it can.
		const int64_t span = std::min<int64_t>(high - low + 1, std::numeric_limits<int32_t>::max());
		results.AddInteger(name, static_cast<int32_t>(low + Mth::Rnd(static_cast<int>(span))));
		return true;
	}
	const float low = ReadFloat(params, LibKey::kA, 0.0f);
	const float high = ReadFloat(params, LibKey::kB, 0.0f);
	const int32_t resolution = ReadInteger(params, LibKey::kResolution, 1000);
	// The draw is made whatever the resolution, so the random stream stays in step.
	const int draw = Mth::Rnd(resolution);
	if (resolution <= 1)
	{
		// One value (or none) between the bounds: the low bound, not a division by zero.
		results.AddFloat(name, low);
		return true;
	}
	// Dividing by resolution - 1 makes the upper bound reachable. With bounds 0 and 10 and a
	// resolution of 11, the steps are 1 apart and a draw of 10 gives exactly 10. Reversed bounds
	// need no swap here, as the difference simply turns negative.
	results.AddFloat(name, low + static_cast<float>(draw) * (high - low) / static_cast<float>(resolution - 1));
	return true;
}

// Pairs each name with its handler. A new function needs a row here to be part of the span
// returned below.
constexpr SFunctionRow kStructureRows[] = {
    {"AddParams", AddParams},
    {"AddParam", AddParam},
    {"RemoveComponent", RemoveComponent},
    {"RemoveParameter", RemoveParameter},
    {"RemoveFlag", RemoveFlag},
    {"AddFlag", AddFlag},
    {"ClearStruct", ClearStruct},
    {"AppendStruct", AppendStruct},
    {"UpdateStructElement", UpdateStructElement},
    {"StructureContains", StructureContains},
    {"RequireParams", RequireParams},
    {"InterpolateParameters", InterpolateParameters},
    {"GetRandomValue", GetRandomValue},
};

} // namespace

std::span<const SFunctionRow> StructureFunctionRows() { return kStructureRows; }

} // namespace Script
