// Structure lookups: the typed getters, GetChecksum's own rules and the flag and name searches.
#include <cmath>

#include "core/hash_table.h"
#include "gel/scripting/values/compact_struct.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace Script
{

namespace
{

constexpr int kConversionLength = 1024;

// Each converting getter draws on a set of its own, so a conversion in one does not use up the
// buffers of another. The text handed out lies in these shared buffers and does not belong to the
// caller.
CRotatingText<char, 5, kConversionLength> sGetStringBuffers;
CRotatingText<char, 5, kConversionLength> sGetRequiredStringBuffers;
CRotatingText<char16_t, 5, kConversionLength> sGetLocalStringBuffers;
CRotatingText<char16_t, 5, kConversionLength> sGetRequiredLocalStringBuffers;

// An include is a global reference without a name; a reference with a name is an ordinary
// parameter whose value is looked up.
bool LookupIsInclude(const CComponent* component)
{
	return component->name == 0 && component->GetType() == ESymbolType::GlobalReference;
}

// The global is resolved anew at each lookup, through the symbol table current at that moment.
// Null covers a component that is no include, a global that is missing and one that is not a
// structure.
const CStruct* LookupIncludedStructure(const CComponent* component)
{
	if (!LookupIsInclude(component))
		return nullptr;
	const CSymbolTableEntry* global = ResolveSymbol(component->value.checksum);
	return global != nullptr && global->GetType() == ESymbolType::Structure ? global->value.structure : nullptr;
}

// The component an index yields for a name; null for a miss or an index that holds no table (a copied one).
const CComponent* IndexLookup(const CComponent* index, uint32_t name)
{
	const Lst::HashTable* table = index->value.lookupIndex;
	return table != nullptr ? static_cast<const CComponent*>(table->GetItem(name)) : nullptr;
}

// A compact block (owned, or nested in another block) answers lookups of the structure it stands for.
bool IsCompactBlock(const CComponent* component)
{
	const ESymbolType type = component->GetType();
	return type == ESymbolType::CompactStructure || type == ESymbolType::CompactStructureInBlock;
}

// An index without a table does not count as live, so the searches walk on through the list
// instead of asking it.
bool IsLiveIndex(const CComponent* component)
{
	return component->GetType() == ESymbolType::LookupIndex && component->value.lookupIndex != nullptr;
}

// A value of type `have` taken for `wanted`: the same type, or an integer converted for a float.
bool Take(ESymbolType have, UValue value, ESymbolType wanted, UValue* out)
{
	if (have == wanted)
	{
		*out = value;
		return true;
	}
	// The conversion goes one way: an Integer 3 read as Float gives 3.0, but a Float asked for as
	// Integer is refused.
	if (have == ESymbolType::Integer && wanted == ESymbolType::Float)
	{
		*out = UValue::FromFloat(static_cast<float>(value.integer));
		return true;
	}
	return false;
}

// Walks the list in order, with includes and compact blocks searched in their place. Without
// unique names the last match wins: x=1 followed by x=2 gives 2. With unique names the walk stops
// at the first, giving 1. A component of the right name but the wrong type does not end the
// search.
bool FindValue(const CStruct* structure, uint32_t name, ESymbolType type, UValue* out, int depth)
{
	const bool firstWins = structure->GetNamesUnique();
	bool found = false;
	for (const CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		const ESymbolType componentType = component->GetType();
		if (IsLiveIndex(component))
		{
			const CComponent* hit = IndexLookup(component, name);
			if (hit != nullptr && Take(hit->GetType(), hit->value, type, out))
				return true;
			// A live index settles the search, so nothing after it is read. On a miss or a wrong
			// type, a match made before the index still stands.
			return found;
		}
		if (IsCompactBlock(component))
		{
			UValue inner{};
			if (FindCompactEntry(component->value.pointer, name, type, &inner))
			{
				*out = inner;
				found = true;
				if (firstWins)
					return true;
			}
			continue;
		}
		if (componentType == ESymbolType::GlobalReference)
		{
			const CSymbolTableEntry* global = ResolveSymbol(component->value.checksum);
			if (global == nullptr)
				continue;
			// The depth limit ends the recursion when structures include each other in a circle.
			if (component->name == 0 && global->GetType() == ESymbolType::Structure && depth < kMaxIncludeDepth &&
			    global->value.structure != nullptr)
			{
				UValue inner{};
				if (FindValue(global->value.structure, name, type, &inner, depth + 1))
				{
					*out = inner;
					found = true;
					if (firstWins)
						return true;
				}
			}
			// A named reference answers with the global's value: if speed refers to a global
			// Integer 7, asking for speed gives 7. When name 0 is asked for, an include also gets
			// here after its contents were searched.
			if (component->name == name && Take(global->GetType(), global->value, type, out))
			{
				found = true;
				if (firstWins)
					return true;
			}
			continue;
		}
		if (component->name == name && Take(componentType, component->value, type, out))
		{
			found = true;
			if (firstWins)
				return true;
		}
	}
	return found;
}

// Accepts names only, with no conversion. GetNamesUnique is not consulted, so the last match in
// the list wins even in a structure with unique names; only a hit in a live index returns at once.
bool FindChecksum(const CStruct* structure, uint32_t name, uint32_t* out, int depth)
{
	bool found = false;
	for (const CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		const ESymbolType type = component->GetType();
		if (IsLiveIndex(component))
		{
			const CComponent* hit = IndexLookup(component, name);
			if (hit != nullptr && hit->GetType() == ESymbolType::Name)
			{
				*out = hit->value.checksum;
				return true;
			}
			// Unlike in FindValue, a miss in the index does not end the search; the components
			// after it are still read.
			continue;
		}
		if (IsCompactBlock(component))
		{
			UValue inner{};
			if (FindCompactEntry(component->value.pointer, name, ESymbolType::Name, &inner))
			{
				*out = inner.checksum;
				found = true;
			}
			continue;
		}
		if (component->name == name && type == ESymbolType::Name)
		{
			*out = component->value.checksum;
			found = true;
			continue;
		}
		if (type != ESymbolType::GlobalReference)
			continue;
		const CSymbolTableEntry* global = ResolveSymbol(component->value.checksum);
		if (global == nullptr)
			continue;
		const ESymbolType globalType = global->GetType();
		if (component->name == 0 && globalType == ESymbolType::Structure)
		{
			// An include (or, asking for name 0, an unnamed reference to a structure): searched in its place.
			uint32_t inner = 0;
			if (depth < kMaxIncludeDepth && global->value.structure != nullptr &&
			    FindChecksum(global->value.structure, name, &inner, depth + 1))
			{
				*out = inner;
				found = true;
			}
			continue;
		}
		if (component->name != name)
			continue;
		switch (globalType)
		{
		case ESymbolType::Name:
			*out = global->value.checksum;
			found = true;
			break;
		// A reference to a script or function yields the name of the entry finally reached. If it
		// refers to A, and A is an alias of script B, the result is B's name.
		case ESymbolType::Script:
		case ESymbolType::ScriptFunction:
		case ESymbolType::MemberFunction:
			*out = global->name;
			found = true;
			break;
		default:
			break;
		}
	}
	return found;
}

// Yields the name a reference carries, without resolving it, so the global need not exist. The
// last match wins.
bool FindGlobalName(const CStruct* structure, uint32_t name, uint32_t* out, int depth)
{
	bool found = false;
	for (const CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		if (component->GetType() != ESymbolType::GlobalReference)
			continue;
		// The name is compared before the include test, so for name 0 an include gives its own
		// global's name and is not entered.
		if (component->name == name)
		{
			*out = component->value.checksum;
			found = true;
		}
		else if (const CStruct* included = LookupIncludedStructure(component))
		{
			uint32_t inner = 0;
			if (depth < kMaxIncludeDepth && FindGlobalName(included, name, &inner, depth + 1))
			{
				*out = inner;
				found = true;
			}
		}
	}
	return found;
}

// A flag is an unnamed component of type Name whose checksum is the flag itself. Named components
// are passed over, so a parameter that merely holds the same checksum does not count.
bool ContainsFlagAt(const CStruct* structure, uint32_t flag, int depth)
{
	for (const CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		if (component->name != 0)
			continue;
		if (component->GetType() == ESymbolType::Name && component->value.checksum == flag)
			return true;
		if (IsCompactBlock(component) && CompactHasFlag(component->value.pointer, flag))
			return true;
		const CStruct* included = LookupIncludedStructure(component);
		if (included != nullptr && depth < kMaxIncludeDepth && ContainsFlagAt(included, flag, depth + 1))
			return true;
	}
	return false;
}

// Returns the first component that either bears the name or is the flag of that name. It may lie
// inside an included global structure, and a change made through the pointer then changes that
// global for all its users. Compact blocks and lookup indexes are not searched.
CComponent* ContainsNamedAt(const CStruct* structure, uint32_t name, int depth)
{
	for (CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		if (component->name == name)
			return component;
		if (component->name != 0)
			continue;
		if (component->GetType() == ESymbolType::Name && component->value.checksum == name)
			return component;
		const CStruct* included = LookupIncludedStructure(component);
		if (included != nullptr && depth < kMaxIncludeDepth)
		{
			if (CComponent* inner = ContainsNamedAt(included, name, depth + 1))
				return inner;
		}
	}
	return nullptr;
}

// Compares names alone, so flags are not found, and a named global reference is returned as it
// stands, not resolved. The last match wins unless names are unique.
CComponent* FindNamedAt(const CStruct* structure, uint32_t name, int depth)
{
	const bool firstWins = structure->GetNamesUnique();
	CComponent* match = nullptr;
	for (CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		// The index's answer is final, even when it is null and an earlier component had matched.
		if (IsLiveIndex(component))
			return const_cast<CComponent*>(IndexLookup(component, name));
		CComponent* candidate = nullptr;
		if (component->name == name)
			candidate = component;
		else if (const CStruct* included = LookupIncludedStructure(component);
		         included != nullptr && depth < kMaxIncludeDepth)
			candidate = FindNamedAt(included, name, depth + 1);
		if (candidate != nullptr)
		{
			match = candidate;
			if (firstWins)
				return match;
		}
	}
	return match;
}

// What FindValue finds in a list of named components, compared by name alone (as FindNamedComponent's inline search
// compares them): includes, compact blocks and lookup indexes are unnamed, so over such a list FindValue's checks of
// each component come to the name and the type of those of the name asked for. Unsure, with nothing decided, when
// the list holds an unnamed component or the name is that of a component FindValue reads otherwise (a global
// reference, whose value is the global's, or a block or index): FindValue's full walk decides. Most argument lists
// of script functions and most levels' parameters are such lists.
enum class ENamedFind : uint8_t
{
	Missing,
	Found,
	Unsure
};

// The output may already be written when the result is Unsure: x=1 followed by an unnamed
// component stores 1 and then gives up. Callers must ignore the value unless the result is Found.
inline ENamedFind FindNamedValue(const CStruct* structure, uint32_t name, ESymbolType type, UValue* out)
{
	// Name 0 would match every unnamed component, includes among them, which this search cannot
	// read.
	if (name == 0)
		return ENamedFind::Unsure;
	const bool firstWins = structure->GetNamesUnique();
	ENamedFind result = ENamedFind::Missing;
	for (const CComponent* component = structure->GetHead(); component != nullptr; component = component->next)
	{
		if (component->name != name)
		{
			// An include or block here could hold a later value for the name, which would replace
			// the one found so far.
			if (component->name == 0)
				return ENamedFind::Unsure;
			continue;
		}
		const ESymbolType componentType = component->GetType();
		if (componentType == ESymbolType::GlobalReference || componentType == ESymbolType::LookupIndex ||
		    IsCompactBlock(component))
			return ENamedFind::Unsure;
		if (Take(componentType, component->value, type, out))
		{
			result = ENamedFind::Found;
			if (firstWins)
				return result;
		}
	}
	return result;
}

// Returns false in every case, so a getter can report a miss and return in one statement.
bool Miss(bool assert, const char* what)
{
	if (assert)
		AssertFailed(what);
	return false;
}

} // namespace

void AssertFailed(const char*) {}

namespace
{

// GetValue's search, inline in the number getters (the arguments most script functions read).
[[gnu::always_inline]] inline bool FindTypedValue(const CStruct* structure, uint32_t name, ESymbolType type,
                                                  UValue* value, bool assert)
{
	const ENamedFind named = FindNamedValue(structure, name, type, value);
	if (named == ENamedFind::Missing || (named == ENamedFind::Unsure && !FindValue(structure, name, type, value, 0)))
		return Miss(assert, "structure value not found");
	return true;
}

} // namespace

// A null output is allowed and turns the call into a test for a value of that name and type.
bool CStruct::GetValue(uint32_t name, ESymbolType type, UValue* out, bool assert) const
{
	UValue value{};
	if (!FindTypedValue(this, name, type, &value, assert))
		return false;
	if (out != nullptr)
		*out = value;
	return true;
}

bool CStruct::GetInteger(uint32_t name, int32_t* out, bool assert) const
{
	UValue value{};
	if (!FindTypedValue(this, name, ESymbolType::Integer, &value, assert))
		return false;
	*out = value.integer;
	return true;
}

// Also succeeds for an Integer component, converted to float, whereas GetInteger refuses a Float
// one.
bool CStruct::GetFloat(uint32_t name, float* out, bool assert) const
{
	UValue value{};
	if (!FindTypedValue(this, name, ESymbolType::Float, &value, assert))
		return false;
	*out = value.number;
	return true;
}

// Both searches run without assert, so a missing String is not reported while a LocalString may
// still be found. A String is preferred wherever it stands in the list, and it is handed out as
// stored; only a LocalString is converted into a shared buffer.
bool CStruct::GetString(uint32_t name, const char** out, bool assert) const
{
	UValue value{};
	if (GetValue(name, ESymbolType::String, &value))
	{
		*out = value.string;
		return true;
	}
	if (GetValue(name, ESymbolType::LocalString, &value))
	{
		*out = ConvertToUtf8(value.localString, sGetStringBuffers.Next(), kConversionLength);
		return true;
	}
	return Miss(assert, "string not found");
}

// The mirror of GetString: a LocalString is preferred and returned as stored, and a String is
// widened into a shared buffer.
bool CStruct::GetLocalString(uint32_t name, const char16_t** out, bool assert) const
{
	UValue value{};
	if (GetValue(name, ESymbolType::LocalString, &value))
	{
		*out = value.localString;
		return true;
	}
	if (GetValue(name, ESymbolType::String, &value))
	{
		*out = WidenString(value.string, sGetLocalStringBuffers.Next(), kConversionLength);
		return true;
	}
	return Miss(assert, "local string not found");
}

// A component whose pair pointer is null counts as missing. On a miss x and y keep what the caller
// put there.
bool CStruct::GetPair(uint32_t name, float* x, float* y, bool assert) const
{
	UValue value{};
	if (!GetValue(name, ESymbolType::Pair, &value) || value.pair == nullptr)
		return Miss(assert, "pair not found");
	*x = value.pair->x;
	*y = value.pair->y;
	return true;
}

// Unlike GetPair, a miss overwrites the output with zeros, so a default set beforehand is lost.
bool CStruct::GetPairObject(uint32_t name, CPair* out, bool assert) const
{
	if (GetPair(name, &out->x, &out->y, assert))
		return true;
	out->x = 0.0f;
	out->y = 0.0f;
	return false;
}

bool CStruct::GetVector(uint32_t name, Mth::Vector* out, bool assert) const
{
	UValue value{};
	if (!GetValue(name, ESymbolType::Vector, &value) || value.vector == nullptr)
		return Miss(assert, "vector not found");
	out->Set(value.vector->x, value.vector->y, value.vector->z);
	return true;
}

// A quaternion is held as a Vector of its first three parts, and the fourth is rebuilt from unit
// length, never negative. For (0.6, 0, 0) the rest is 1 - 0.36 = 0.64 and the fourth part 0.8.
bool CStruct::GetQuaternion(uint32_t name, Mth::Quat* out, bool assert) const
{
	UValue value{};
	if (!GetValue(name, ESymbolType::Vector, &value) || value.vector == nullptr)
		return Miss(assert, "quaternion not found");
	const float x = value.vector->x;
	const float y = value.vector->y;
	const float z = value.vector->z;
	// The rest drops below zero when the three squares sum to more than 1, if only by rounding;
	// the clamp keeps the square root from giving a NaN.
	const float rest = 1.0f - (x * x + y * y + z * z);
	*out = Mth::Quat(x, y, z, std::sqrt(rest > 0.0f ? rest : 0.0f));
	return true;
}

// Hands out the pointer held by the component or global, not a copy, so changes through it reach
// the original.
bool CStruct::GetStructure(uint32_t name, CStruct** out, bool assert) const
{
	UValue value{};
	if (!GetValue(name, ESymbolType::Structure, &value, assert))
		return false;
	*out = value.structure;
	return true;
}

bool CStruct::GetArray(uint32_t name, CArray** out, bool assert) const
{
	UValue value{};
	if (!GetValue(name, ESymbolType::Array, &value, assert))
		return false;
	*out = value.array;
	return true;
}

// The name stored is the one asked for, even when the script was reached through a reference to a
// global with another name.
bool CStruct::GetScript(uint32_t name, SScriptValue* out, bool assert) const
{
	UValue value{};
	if (!GetValue(name, ESymbolType::Script, &value, assert))
		return false;
	out->name = name;
	out->payload = value.script;
	return true;
}

bool CStruct::GetChecksum(uint32_t name, uint32_t* out, bool assert) const
{
	uint32_t value = 0;
	if (!FindChecksum(this, name, &value, 0))
		return Miss(assert, "checksum not found");
	*out = value;
	return true;
}

// A stored checksum is preferred; otherwise the text is hashed, after a conversion if it is a
// LocalString. Both lookups stay silent, so only a miss of the two is reported.
bool CStruct::GetChecksumOrString(uint32_t name, uint32_t* out, bool assert) const
{
	if (GetChecksum(name, out))
		return true;
	const char* text = nullptr;
	if (GetString(name, &text))
	{
		*out = Crc::GenerateChecksumValue(text);
		return true;
	}
	return Miss(assert, "checksum or string not found");
}

// Helps where a reference resolves to neither a name nor a script. A reference to a global Integer
// fails in GetChecksum, and the global's name is returned instead of its value.
bool CStruct::GetChecksumOrGlobalName(uint32_t name, uint32_t* out, bool assert) const
{
	if (GetChecksum(name, out))
		return true;
	uint32_t value = 0;
	if (FindGlobalName(this, name, &value, 0))
	{
		*out = value;
		return true;
	}
	return Miss(assert, "checksum or global name not found");
}

// A miss gives 0, which the caller cannot tell from a stored 0.
int32_t CStruct::GetRequiredInteger(uint32_t name) const
{
	int32_t value = 0;
	GetInteger(name, &value, true);
	return value;
}

// Returns null on a miss, so the result needs a check before use.
CStruct* CStruct::GetRequiredStructure(uint32_t name) const
{
	CStruct* value = nullptr;
	GetStructure(name, &value, true);
	return value;
}

// A miss yields a checksum of 0.
Crc::CChecksum CStruct::GetRequiredChecksum(uint32_t name) const
{
	uint32_t value = 0;
	GetChecksum(name, &value, true);
	return Crc::CChecksum(value);
}

// Follows GetString's order of preference, but converts into buffers of its own and returns null
// on a miss.
const char* CStruct::GetRequiredString(uint32_t name) const
{
	UValue value{};
	if (GetValue(name, ESymbolType::String, &value))
		return value.string;
	if (GetValue(name, ESymbolType::LocalString, &value))
		return ConvertToUtf8(value.localString, sGetRequiredStringBuffers.Next(), kConversionLength);
	Miss(true, "required string not found");
	return nullptr;
}

const char16_t* CStruct::GetRequiredLocalString(uint32_t name) const
{
	UValue value{};
	if (GetValue(name, ESymbolType::LocalString, &value))
		return value.localString;
	if (GetValue(name, ESymbolType::String, &value))
		return WidenString(value.string, sGetRequiredLocalStringBuffers.Next(), kConversionLength);
	Miss(true, "required local string not found");
	return nullptr;
}

// Only a name equal to kTrueChecksum is true. An Integer 1 is not a name, so it counts as a miss
// and gives false.
bool CStruct::GetBoolean(uint32_t name) const
{
	uint32_t value = 0;
	return GetChecksum(name, &value, true) && value == kTrueChecksum;
}

bool CStruct::ContainsFlag(uint32_t flag) const { return ContainsFlagAt(this, flag, 0); }

CComponent* CStruct::ContainsComponentNamed(uint32_t name) const { return ContainsNamedAt(this, name, 0); }

CComponent* CStruct::FindNamedComponentFully(uint32_t name) const { return FindNamedAt(this, name, 0); }

} // namespace Script
