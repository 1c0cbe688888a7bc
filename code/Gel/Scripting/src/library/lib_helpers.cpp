/*
 * Gives script functions one way to read their arguments and return results. The Read functions
 * fetch a value by key and fall back to a preset or null, and report a missing argument only when
 * it is required. The Unnamed functions search the parameter list by type instead. CResults writes
 * answers into the calling script's own parameters, where the script finds them after the call.
 * The last part copies text into arrays and finds global symbols, with or without following
 * references.
 */
#include "gel/scripting/library/lib_helpers.h"

#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/script.h"

namespace Script::Lib
{

namespace
{

// Turns the caller's need into the assert argument of the getters, so an optional argument can be
// absent without a report.
bool Asserting(ENeed need) { return need == ENeed::Required; }

// The first unnamed component of the type; null when there is none.
const CComponent* FirstUnnamed(const CStruct* params, ESymbolType type)
{
	if (params == nullptr)
		return nullptr;
	// Name 0 marks an unnamed component. The walk goes in list order, so with two of the same type
	// the earlier one is the answer.
	for (const CComponent* component = params->GetHead(); component != nullptr; component = component->next)
	{
		if (component->name == 0 && component->GetType() == type)
			return component;
	}
	return nullptr;
}

} // namespace

int32_t ReadInteger(const CStruct* params, uint32_t key, int32_t preset, ENeed need)
{
	int32_t value = preset;
	// With parameters present the getter does the reporting; with null parameters there is no
	// getter to call, so the report is made here. The other Read functions that take a need follow
	// the same pattern.
	if (params == nullptr || !params->GetInteger(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("integer argument missing");
		// Returns the preset and not the local, so the result does not depend on what a failed
		// getter left in it.
		return preset;
	}
	return value;
}

float ReadFloat(const CStruct* params, uint32_t key, float preset, ENeed need)
{
	float value = preset;
	if (params == nullptr || !params->GetFloat(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("float argument missing");
		return preset;
	}
	return value;
}

uint32_t ReadChecksum(const CStruct* params, uint32_t key, uint32_t preset, ENeed need)
{
	uint32_t value = preset;
	if (params == nullptr || !params->GetChecksum(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("checksum argument missing");
		return preset;
	}
	return value;
}

// Accepts a checksum or a string under the key, for arguments that scripts may write either way.
// It has no need argument and makes no report of its own.
uint32_t ReadName(const CStruct* params, uint32_t key, uint32_t preset)
{
	uint32_t value = preset;
	if (params == nullptr || !params->GetChecksumOrString(key, &value))
		return preset;
	return value;
}

// No copy is made here: the pointer is the one the getter gave or the caller's preset, and the
// caller must not free it.
const char* ReadString(const CStruct* params, uint32_t key, const char* preset, ENeed need)
{
	const char* value = preset;
	if (params == nullptr || !params->GetString(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("string argument missing");
		return preset;
	}
	return value;
}

const char16_t* ReadLocalString(const CStruct* params, uint32_t key, const char16_t* preset, ENeed need)
{
	const char16_t* value = preset;
	if (params == nullptr || !params->GetLocalString(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("local string argument missing");
		return preset;
	}
	return value;
}

// Null means absent, so callers must test it before use or pass it on to code that accepts null.
// The structure is not handed over to the caller.
CStruct* ReadStructure(const CStruct* params, uint32_t key, ENeed need)
{
	CStruct* value = nullptr;
	if (params == nullptr || !params->GetStructure(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("structure argument missing");
		return nullptr;
	}
	return value;
}

CArray* ReadArray(const CStruct* params, uint32_t key, ENeed need)
{
	CArray* value = nullptr;
	if (params == nullptr || !params->GetArray(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("array argument missing");
		return nullptr;
	}
	return value;
}

// Returned by value, so changes to the result do not reach the parameters.
Mth::Vector ReadVector(const CStruct* params, uint32_t key, const Mth::Vector& preset, ENeed need)
{
	Mth::Vector value = preset;
	if (params == nullptr || !params->GetVector(key, &value, Asserting(need)))
	{
		if (params == nullptr && Asserting(need))
			AssertFailed("vector argument missing");
		return preset;
	}
	return value;
}

bool Has(const CStruct* params, uint32_t key)
{
	// True for a named component of any type, whatever its value: a key holding 0 still counts as
	// present.
	return params != nullptr && params->FindNamedComponent(key) != nullptr;
}

std::optional<uint32_t> UnnamedChecksum(const CStruct* params, ENeed need)
{
	if (const CComponent* component = FirstUnnamed(params, ESymbolType::Name))
		return component->value.checksum;
	// FirstUnnamed stays silent, so the report is made here; this also covers null parameters.
	if (Asserting(need))
		AssertFailed("unnamed checksum missing");
	return std::nullopt;
}

std::optional<int32_t> UnnamedInteger(const CStruct* params)
{
	if (const CComponent* component = FirstUnnamed(params, ESymbolType::Integer))
		return component->value.integer;
	return std::nullopt;
}

// The first unnamed number wins, whether float or integer: 3 followed by 2.5 gives 3.0. Code that
// must tell the two apart has to ask UnnamedInteger first, as the assert message in the debug
// functions does.
std::optional<float> UnnamedFloat(const CStruct* params)
{
	if (params == nullptr)
		return std::nullopt;
	for (const CComponent* component = params->GetHead(); component != nullptr; component = component->next)
	{
		if (component->name != 0)
			continue;
		if (component->GetType() == ESymbolType::Float)
			return component->value.number;
		if (component->GetType() == ESymbolType::Integer)
			return static_cast<float>(component->value.integer);
	}
	return std::nullopt;
}

CArray* UnnamedArray(const CStruct* params)
{
	const CComponent* component = FirstUnnamed(params, ESymbolType::Array);
	// Null stands for no such component as well as for one that holds a null pointer; callers
	// cannot tell these apart. The pointers of the other Unnamed functions behave the same way.
	return component != nullptr ? component->value.array : nullptr;
}

CPair* UnnamedPair(const CStruct* params)
{
	const CComponent* component = FirstUnnamed(params, ESymbolType::Pair);
	return component != nullptr ? component->value.pair : nullptr;
}

const char* UnnamedString(const CStruct* params)
{
	const CComponent* component = FirstUnnamed(params, ESymbolType::String);
	return component != nullptr ? component->value.string : nullptr;
}

const char16_t* UnnamedLocalString(const CStruct* params)
{
	const CComponent* component = FirstUnnamed(params, ESymbolType::LocalString);
	return component != nullptr ? component->value.localString : nullptr;
}

bool HasFlag(const CStruct* params, uint32_t flag) { return params != nullptr && params->ContainsFlag(flag); }

// A script's parameters also serve as its local variables, so they are both where results go and
// where names are looked up. Null when no script is calling.
CStruct* CallerParams(CScript* script) { return script != nullptr ? script->GetParams() : nullptr; }

// The target is fetched once, here. If it is null, each Add function quietly does nothing, so
// callers need not test for a script before adding results.
CResults::CResults(CScript* script) : m_target(CallerParams(script)) {}

void CResults::AddInteger(uint32_t key, int32_t value)
{
	if (m_target != nullptr)
		m_target->AddInteger(key, value);
}

void CResults::AddFloat(uint32_t key, float value)
{
	if (m_target != nullptr)
		m_target->AddFloat(key, value);
}

void CResults::AddString(uint32_t key, const char* text)
{
	if (m_target != nullptr)
		m_target->AddString(key, text);
}

void CResults::AddLocalString(uint32_t key, const char16_t* text)
{
	if (m_target != nullptr)
		m_target->AddLocalString(key, text);
}

void CResults::AddChecksum(uint32_t key, uint32_t value)
{
	if (m_target != nullptr)
		m_target->AddChecksum(key, value);
}

void CResults::AddVector(uint32_t key, const Mth::Vector& value)
{
	if (m_target != nullptr)
		m_target->AddVector(key, value);
}

void CResults::AddQuaternion(uint32_t key, const Mth::Quat& value)
{
	if (m_target != nullptr)
		m_target->AddQuaternion(key, value);
}

void CResults::AddStructure(uint32_t key, const CStruct* structure)
{
	if (m_target != nullptr)
		m_target->AddStructure(key, structure);
}

void CResults::AddArray(uint32_t key, const CArray* array)
{
	if (m_target != nullptr)
		m_target->AddArray(key, array);
}

// Finds an array passed directly or by name. A direct unnamed array wins; otherwise the names
// among the parameters are tried in order, as global arrays if the kGlobalArray flag is set and
// else as arrays in the calling script's parameters.
CArray* ArrayArgument(const CStruct* params, CScript* script)
{
	if (CArray* unnamed = UnnamedArray(params))
		return unnamed;
	const CStruct* locals = CallerParams(script);
	if (params == nullptr || locals == nullptr)
		return nullptr;
	const bool global = params->ContainsFlag(LibKey::kGlobalArray);
	for (const CComponent* component = params->GetHead(); component != nullptr; component = component->next)
	{
		// Named and unnamed components are both considered, as long as the value is a name.
		if (component->GetType() != ESymbolType::Name)
			continue;
		// Reset for each candidate, so a name that leads to no array is passed over and the next
		// one tried.
		CArray* array = nullptr;
		if (global)
			array = GetArray(component->value.checksum);
		else
			locals->GetArray(component->value.checksum, &array);
		if (array != nullptr)
			return array;
	}
	return nullptr;
}

// The text goes through a component of its type so that the copy is made and
// owned as any script string value; the array takes the copy over, or it goes
// with the component when the slot is refused.
void SetStringCopy(CArray& array, uint32_t index, const char* text)
{
	CComponent one;
	one.SetType(ESymbolType::String);
	one.value.string = const_cast<char*>(text); // only read: the copy is made from it
	CComponent copy;
	CopyComponent(&copy, &one, false, false);
	// This component only borrowed the caller's text; cleared so that its destructor does not free
	// it.
	one.value.raw = 0;
	// Once the array accepts the text it owns it, and clearing the copy prevents a second free. If
	// the index is refused the copy stays set and its destructor releases the text.
	if (array.SetString(index, copy.value.string))
		copy.value.raw = 0;
}

void SetLocalStringCopy(CArray& array, uint32_t index, const char16_t* text)
{
	CComponent one;
	one.SetType(ESymbolType::LocalString);
	one.value.localString = const_cast<char16_t*>(text); // only read: the copy is made from it
	CComponent copy;
	CopyComponent(&copy, &one, false, false);
	// The same ownership steps as for narrow strings: let go of the borrowed text first, then of
	// the copy if the array took it.
	one.value.raw = 0;
	if (array.SetLocalString(index, copy.value.localString))
		copy.value.raw = 0;
}

// Returns the entry of exactly this name, which may itself be a reference. Removal and replacement
// need this form, since they act on the name and not on what it leads to.
CSymbolTableEntry* LookUpSymbol(uint32_t name) { return FindSymbol(name); }

// Follows references to the symbol behind them, for callers interested in the value.
CSymbolTableEntry* LookUpSymbolFollowing(uint32_t name) { return ResolveSymbol(name); }

CSymbolTableEntry* ModifiableGlobal(uint32_t name, ESymbolType type)
{
	CSymbolTableEntry* global = LookUpSymbolFollowing(name);
	// Checked after references are followed, so it is the final symbol that must have the type.
	if (global == nullptr || global->GetType() != type)
		return nullptr;
	if ((global->flags & CSymbolTableEntry::kFlagInImage) != 0)
	{
		// Copied out because the entry may be replaced by the call below. It is the entry's own
		// name, not the one asked for: if A refers to B, it is B that must become modifiable.
		const uint32_t globalName = global->name;
		MakeGlobalModifiable(globalName);
		global = LookUpSymbol(globalName);
		// Looked up again and tested again, so an entry still in the image is answered with null
		// and not handed out for writing.
		if (global == nullptr || (global->flags & CSymbolTableEntry::kFlagInImage) != 0)
			return nullptr;
	}
	return global;
}

} // namespace Script::Lib
