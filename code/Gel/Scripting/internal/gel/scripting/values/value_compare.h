// Exact equality of script values, arrays and structures, and the required-name count of RequireParams.
//
// These compare values as stored, type by type: unlike ComponentsEqual (struct.h) nothing is resolved through
// globals, integers and floats are never mixed, and floats compare by their bits. Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/value_types.h"

namespace Script
{

class CArray;
class CComponent;
class CStruct;

// Whether two value slots of one type hold equal values. Structures and arrays (also borrowed ones) are compared
// by content; nesting deeper than kMaxIncludeDepth levels compares unequal unless both slots point at the same
// record, so a structure that refers to itself cannot recurse without end.
bool ValuesEqual(uint8_t type, const UValue* a, const UValue* b);
// Same count, same element type and every element equal by ValuesEqual.
bool ArraysEqual(const CArray* a, const CArray* b);
// a's components and b's walked side by side in list order (names are not compared): equal types and values for
// each of a's components; components b has beyond a's are not looked at.
bool StructuresEqual(const CStruct* a, const CStruct* b);

// The tally RequireParams takes of a structure: of its components, how many are named in `names`.
struct sRequiredNameCount
{
	// Counts the component as found when its name, or (for an unnamed component) its value, is one of the names.
	void Count(const CComponent* component);

	const CArray* names = nullptr; // name checksums; null counts as empty
	uint32_t found = 0;
	uint32_t missing = 0;
};

// The per-component callback form of Count (CStruct::ForEachComponent): `record` is an sRequiredNameCount.
void CountRequiredName(CComponent* component, void* record);

} // namespace Script
