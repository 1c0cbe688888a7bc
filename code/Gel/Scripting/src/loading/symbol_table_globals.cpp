// Typed getters of global values: each resolves the name through the installed symbol table.
#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/script_strings.h"

namespace Script
{

namespace
{

// Text that a getter has to convert lives in these shared buffers and not in the symbol entry, so
// a caller that needs it for long must copy it.
CRotatingText<char, 50, 100> sStringBuffers;
CRotatingText<char16_t, 50, 100> sLocalStringBuffers;

// Gives null both for a name that does not resolve and for an entry of another type, so the
// getters built on it need one null test and convert nothing.
const CSymbolTableEntry* Resolved(uint32_t name, ESymbolType type)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	return entry != nullptr && entry->GetType() == type ? entry : nullptr;
}

// A null name is hashed as the empty string, so the text overloads below accept null.
uint32_t GlobalNameOf(const char* text) { return Crc::GenerateChecksumValue(text != nullptr ? text : ""); }

} // namespace

int32_t GetInteger(uint32_t name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (entry == nullptr)
		return 0;
	if (entry->GetType() == ESymbolType::Integer)
		return entry->value.integer;
	// A float global also answers an integer request, cut to an integer by TruncateToInteger;
	// other types fall through to 0.
	if (entry->GetType() == ESymbolType::Float)
		return TruncateToInteger(entry->value.number);
	return 0;
}

float GetFloat(uint32_t name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (entry == nullptr)
		return 0.0f;
	if (entry->GetType() == ESymbolType::Float)
		return entry->value.number;
	// The cast rounds integers a float cannot hold exactly: 16777217 comes back as 16777216.
	if (entry->GetType() == ESymbolType::Integer)
		return static_cast<float>(entry->value.integer);
	return 0.0f;
}

uint32_t GetChecksum(uint32_t name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	// The type is not tested here, unlike in the other getters: the value's checksum member is
	// returned for an entry of any type, and a name that does not resolve gives 0.
	return entry != nullptr ? entry->value.checksum : 0;
}

const char* GetString(uint32_t name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (entry == nullptr)
		return "";
	// A String entry with a null pointer fails this test and the next one, and so ends at the
	// empty string below.
	if (entry->GetType() == ESymbolType::String && entry->value.string != nullptr)
		return entry->value.string;
	if (entry->GetType() == ESymbolType::LocalString)
	{
		// The conversion is made anew on every call, so two calls for one local string can return
		// different pointers.
		char* buffer = sStringBuffers.Next();
		return ConvertToUtf8(entry->value.localString, buffer, decltype(sStringBuffers)::kLength);
	}
	return "";
}

const char16_t* GetLocalString(uint32_t name)
{
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	if (entry == nullptr)
		return u"";
	// The stored pointer itself is returned when the type matches; only a String entry needs a
	// buffer.
	if (entry->GetType() == ESymbolType::LocalString && entry->value.localString != nullptr)
		return entry->value.localString;
	if (entry->GetType() == ESymbolType::String)
	{
		char16_t* buffer = sLocalStringBuffers.Next();
		return WidenString(entry->value.string, buffer, decltype(sLocalStringBuffers)::kLength);
	}
	return u"";
}

CStruct* GetStructure(uint32_t name)
{
	// Callers receive the entry's own structure and not a copy, so a change made through the
	// pointer changes the global.
	const CSymbolTableEntry* entry = Resolved(name, ESymbolType::Structure);
	return entry != nullptr ? entry->value.structure : nullptr;
}

CArray* GetArray(uint32_t name)
{
	const CSymbolTableEntry* entry = Resolved(name, ESymbolType::Array);
	return entry != nullptr ? entry->value.array : nullptr;
}

CPair* GetPair(uint32_t name)
{
	const CSymbolTableEntry* entry = Resolved(name, ESymbolType::Pair);
	return entry != nullptr ? entry->value.pair : nullptr;
}

CVector* GetVector(uint32_t name)
{
	const CSymbolTableEntry* entry = Resolved(name, ESymbolType::Vector);
	return entry != nullptr ? entry->value.vector : nullptr;
}

CFunction GetScriptFunction(uint32_t name)
{
	const CSymbolTableEntry* entry = Resolved(name, ESymbolType::ScriptFunction);
	// Two lookups are chained: the name gives the symbol entry, and the checksum stored there is
	// the key into the function registry.
	return entry != nullptr ? FunctionRegistry().GetFunction(entry->value.checksum) : nullptr;
}

// The text overloads only hash the name and forward it, so the rules of the checksum versions hold
// for them too.
int32_t GetInteger(const char* name) { return GetInteger(GlobalNameOf(name)); }
float GetFloat(const char* name) { return GetFloat(GlobalNameOf(name)); }
uint32_t GetChecksum(const char* name) { return GetChecksum(GlobalNameOf(name)); }
const char* GetString(const char* name) { return GetString(GlobalNameOf(name)); }
const char16_t* GetLocalString(const char* name) { return GetLocalString(GlobalNameOf(name)); }
CStruct* GetStructure(const char* name) { return GetStructure(GlobalNameOf(name)); }
CArray* GetArray(const char* name) { return GetArray(GlobalNameOf(name)); }
CPair* GetPair(const char* name) { return GetPair(GlobalNameOf(name)); }
CVector* GetVector(const char* name) { return GetVector(GlobalNameOf(name)); }
CFunction GetScriptFunction(const char* name) { return GetScriptFunction(GlobalNameOf(name)); }

} // namespace Script
