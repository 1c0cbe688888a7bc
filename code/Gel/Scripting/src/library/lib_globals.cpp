// The global-symbol family of the script-function library: tests of global symbols, their removal and change.
#include "gel/scripting/library/lib_families.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_ref.h"

namespace Script
{

namespace
{

using namespace Lib;

// Maps a type word used by scripts to a symbol type. Several words may share a type, as kInt and
// kInteger do, so the table is searched by word.
struct STypeWord
{
	uint32_t word;
	ESymbolType type;
};

// Types without a row, such as Script and LocalString, cannot be asked for by word.
constexpr STypeWord kTypeWords[] = {
    {LibKey::kChecksum, ESymbolType::Name},       {LibKey::kName, ESymbolType::Name},
    {LibKey::kFloat, ESymbolType::Float},         {LibKey::kStruct, ESymbolType::Structure},
    {LibKey::kStructure, ESymbolType::Structure}, {LibKey::kArray, ESymbolType::Array},
    {LibKey::kString, ESymbolType::String},       {LibKey::kInteger, ESymbolType::Integer},
    {LibKey::kInt, ESymbolType::Integer},         {LibKey::kVector, ESymbolType::Vector},
    {LibKey::kPair, ESymbolType::Pair},
};

// The name under `key`: a name component's value, or the name a global reference holds (not resolved).
std::optional<uint32_t> NameOrReference(const CStruct* params, uint32_t key)
{
	const CComponent* component = params != nullptr ? params->FindNamedComponent(key) : nullptr;
	if (component == nullptr)
		return std::nullopt;
	// Both kinds keep their name in the checksum field of the value; reading that field for
	// another kind would give unrelated bits.
	if (component->GetType() == ESymbolType::Name || component->GetType() == ESymbolType::GlobalReference)
		return component->value.checksum;
	return std::nullopt;
}

// Looks up the exact name, so a global that is itself a reference is tested as a reference and not
// as what it leads to. The type is compared only if one is given: for an Integer global, kInt
// answers true and kFloat false.
bool GlobalExists(CStruct* params, CScript*)
{
	const std::optional<uint32_t> name = NameOrReference(params, LibKey::kName);
	const CSymbolTableEntry* symbol = name ? LookUpSymbol(*name) : nullptr;
	if (symbol == nullptr)
		return false;
	uint32_t word = 0;
	if (params == nullptr || !params->GetChecksum(LibKey::kType, &word))
		return true;
	for (const STypeWord& row : kTypeWords)
	{
		if (row.word == word)
			return symbol->GetType() == row.type;
	}
	// A word that is not in the table answers false even though the global exists.
	return false;
}

// Follows references, unlike GlobalExists: a global that refers to a script counts as a script
// here.
bool IsSymbolOfType(const CStruct* params, ESymbolType type)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params);
	const CSymbolTableEntry* symbol = name ? LookUpSymbolFollowing(*name) : nullptr;
	return symbol != nullptr && symbol->GetType() == type;
}

// True for scripts alone; a name bound to a script function answers false here and true in
// SymbolIsCFunc.
bool ScriptExists(CStruct* params, CScript*) { return IsSymbolOfType(params, ESymbolType::Script); }

bool SymbolIsCFunc(CStruct* params, CScript*) { return IsSymbolOfType(params, ESymbolType::ScriptFunction); }

bool CleanUpAndRemoveSymbol(CStruct* params, CScript*)
{
	const std::optional<uint32_t> name = UnnamedChecksum(params, ENeed::Required);
	// Not followed: if the name is a reference, the reference goes and the symbol it leads to
	// stays.
	CSymbolTableEntry* symbol = name ? LookUpSymbol(*name) : nullptr;
	if (symbol == nullptr)
		return false;
	// Read now, because the entry must not be touched once DestroySymbol has run.
	const bool wasScript = symbol->GetType() == ESymbolType::Script;
	InvalidateSymbolRef(*name);
	DestroySymbol(symbol);
	// Scripts that run the removed code must stop before its bytes are read again.
	if (wasScript)
	{
		if (CSymbolTable* table = GetCurrentSymbolTable())
			table->NotifyCodeRemoved();
	}
	return true;
}

// A value of its own for a new symbol, copied from `value` of `type`; type None for the kinds a symbol cannot be
// given this way.
ESymbolType CopySymbolValue(ESymbolType type, UValue value, UValue* copy)
{
	*copy = UValue{};
	// Integers, floats and names live in the value itself, so a plain assignment copies them. The
	// other kinds are pointers and need an object of their own, or two symbols would share, and
	// later free, the same one.
	switch (type)
	{
	case ESymbolType::Integer:
	case ESymbolType::Float:
	case ESymbolType::Name:
		*copy = value;
		return type;
	case ESymbolType::String:
		// A null source becomes an empty string; the pair, vector, structure and array cases
		// likewise make a default object, so the new symbol has something to point to.
		copy->string = CopyString(value.string != nullptr ? value.string : "");
		return type;
	case ESymbolType::LocalString:
		copy->localString = CopyLocalString(value.localString != nullptr ? value.localString : u"");
		return type;
	case ESymbolType::Pair:
		copy->pair = value.pair != nullptr ? new CPair(*value.pair) : new CPair;
		return type;
	case ESymbolType::Vector:
		copy->vector = value.vector != nullptr ? new CVector(*value.vector) : new CVector;
		return type;
	case ESymbolType::Structure:
	{
		auto* structure = new CStruct;
		if (value.structure != nullptr)
			structure->AppendStructure(value.structure);
		copy->structure = structure;
		return type;
	}
	case ESymbolType::Array:
	{
		auto* array = new CArray;
		if (value.array != nullptr)
			CopyArray(array, value.array, false);
		copy->array = array;
		return type;
	}
	// Scripts, functions and references end here, with the copy still zeroed.
	default:
		return ESymbolType::None;
	}
}

// Sets the component of a global structure named `target` from the parameters, keeping its type.
bool ChangeStructureComponent(const CStruct* params, uint32_t structureName, uint32_t target)
{
	CStruct* global = GetStructure(structureName);
	// The component must exist already; a name the structure lacks is refused and not added.
	CComponent* component = global != nullptr ? global->FindNamedComponent(target) : nullptr;
	if (component == nullptr)
		return false;
	// The existing component's type picks the getter, which writes straight into the component. An
	// Integer component is thus read with GetInteger and stays an Integer; kinds without a case
	// keep their value.
	switch (component->GetType())
	{
	case ESymbolType::Integer:
		params->GetInteger(target, &component->value.integer);
		break;
	case ESymbolType::Float:
		params->GetFloat(target, &component->value.number);
		break;
	case ESymbolType::Name:
		params->GetChecksum(target, &component->value.checksum);
		break;
	default:
		break;
	}
	InvalidateSymbolRef(structureName);
	return true;
}

// Takes two forms. In the named form kGlobalName gives the target and kNewValue the value. In the
// short form one component is both: its name is the target and its value the new value, so foo=3
// sets foo to 3. Adding kStructurename to either form makes the target a component of that global
// structure.
bool Change(CStruct* params, CScript*)
{
	if (params == nullptr)
		return false;
	uint32_t structureName = 0;
	const bool structureForm = params->GetChecksum(LibKey::kStructurename, &structureName);
	uint32_t globalName = 0;
	const bool namedGlobal = params->GetChecksum(LibKey::kGlobalName, &globalName);

	const CComponent* valueComponent = nullptr;
	uint32_t target = 0;
	if (namedGlobal)
	{
		valueComponent = params->FindNamedComponent(LibKey::kNewValue);
		target = globalName;
	}
	else
	{
		valueComponent = params->GetHead();
		// The short structure form depends on order: the structure's name comes first and the
		// component to change second.
		if (structureForm && valueComponent != nullptr)
			valueComponent = valueComponent->next;
		if (valueComponent != nullptr)
			target = valueComponent->name;
	}
	if (valueComponent == nullptr)
		return false;
	if (structureForm)
		return ChangeStructureComponent(params, structureName, target);

	// Done before the old entry is looked up and destroyed, so a reference to this name is not
	// left relying on it.
	InvalidateSymbolRef(target);
	CSymbolTableEntry* old = LookUpSymbol(target);
	if (old == nullptr)
		return false;
	const ESymbolType oldType = old->GetType();
	// Code is not data: scripts and functions cannot be overwritten with a value.
	if (oldType == ESymbolType::Script || oldType == ESymbolType::ScriptFunction ||
	    oldType == ESymbolType::MemberFunction)
		return false;

	ESymbolType type = valueComponent->GetType();
	UValue value = valueComponent->value;
	// A name is normally stored as a name. With the flag it stands for the symbol it names, and
	// that symbol's type and value are taken; if no such symbol exists, the name itself is stored.
	if (type == ESymbolType::Name && params->ContainsFlag(LibKey::kResolve))
	{
		if (const CSymbolTableEntry* named = LookUpSymbolFollowing(value.checksum))
		{
			type = named->GetType();
			value = named->value;
		}
	}
	// A reference is followed without any flag, so the global gets the value and not a link to it.
	if (type == ESymbolType::GlobalReference)
	{
		if (const CSymbolTableEntry* referenced = LookUpSymbolFollowing(value.checksum))
		{
			type = referenced->GetType();
			value = referenced->value;
		}
	}
	// The copy is made before the old symbol goes: the new value may be the old symbol's own.
	UValue copy{};
	const ESymbolType storedType = CopySymbolValue(type, value, &copy);

	// Saved before the entry is destroyed and given to its replacement, so the global keeps its
	// recorded source through the change.
	const uint32_t source = old->source;
	DestroySymbol(old);
	CSymbolTableEntry* symbol = NewSymbol(target);
	if (symbol == nullptr)
	{
		// The copy has no owner until a symbol takes it, so it is freed here. The old symbol is
		// already gone by then.
		FreeValue(storedType, copy);
		return false;
	}
	symbol->source = source;
	symbol->SetType(storedType);
	// From here the symbol owns the copy.
	symbol->value = copy;
	return true;
}

bool ConvertPippedScriptGlobalToModifiable(CStruct* params, CScript*)
{
	const uint32_t name = ReadChecksum(params, LibKey::kGlobal, 0, ENeed::Required);
	// The reference is invalidated after the conversion, so the next use looks the global up in
	// its modifiable form.
	MakeGlobalModifiable(name);
	InvalidateSymbolRef(name);
	return true;
}

constexpr SFunctionRow kGlobalRows[] = {
    {"GlobalExists", GlobalExists},
    {"ScriptExists", ScriptExists},
    {"SymbolIsCFunc", SymbolIsCFunc},
    {"CleanUpAndRemoveSymbol", CleanUpAndRemoveSymbol},
    {"Change", Change},
    {"ConvertPippedScriptGlobalToModifiable", ConvertPippedScriptGlobalToModifiable},
};

} // namespace

std::span<const SFunctionRow> GlobalFunctionRows() { return kGlobalRows; }

} // namespace Script
