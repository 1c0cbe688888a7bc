// Script structures: ordered lists of named, typed values (components). A structure is the parameter record of
// every script function and the form of most script data.
//
// Names are 32-bit name checksums; name 0 addresses unnamed components. Two kinds of unnamed component mean more:
// a flag is an unnamed name component whose value is the flag's checksum, and an include is an unnamed global
// reference whose global structure's components count, for lookups, as if they stood at the include's place.
//
// Ownership: a structure owns its components and every owned value they hold (see value_types.h); components and
// structures come from their pools. Borrowed structures and arrays are never freed through the borrower.
//
// Lookups return the last match in list order unless the names-unique flag is set, in which case the first match
// ends the search. Includes are resolved at each lookup through the symbol table; an include nested more than
// kMaxIncludeDepth levels deep, like one whose global is missing or not a structure, contributes nothing.
//
// All of this runs on the main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem_pool.h"
#include "gel/scripting/values/value_types.h"

namespace Script
{

using Crc::literals::operator""_crc;

class CArray;
class CPair;
class CSymbolTableEntry;
class CVector;

inline constexpr uint32_t kTrueChecksum = "true"_crc;
inline constexpr uint32_t kFalseChecksum = "false"_crc;

// Includes (and structures compared through references) nested deeper than this are not followed, so that data
// whose includes loop cannot recurse without end.
inline constexpr int kMaxIncludeDepth = 32;

class CComponent : public Mem::CPoolable<CComponent>
{
public:
	CComponent() = default;
	// A component does not free its value when destroyed: whoever holds it calls ClearValue first (components
	// that the interpreter fills from globals point at data they do not own).
	CComponent(const CComponent&) = delete;
	CComponent& operator=(const CComponent&) = delete;

	ESymbolType GetType() const { return static_cast<ESymbolType>(typeByte >> 1); }
	// Keeps the marker bit.
	void SetType(ESymbolType type)
	{
		typeByte = static_cast<uint8_t>((static_cast<uint8_t>(type) << 1) | (typeByte & 1u));
	}
	bool GetMarker() const { return (typeByte & 1u) != 0; }

	// Frees the value by its type, then value and type become 0 (the marker bit is kept).
	void ClearValue();

	// Switches between a structure or array the component owns and a raw pointer to it (types 10 and 12 against
	// 20 and 21); other types stay. The marker bit is kept.
	bool IsRawPointer() const;
	void ToRawPointerType();
	void FromRawPointerType();

	uint8_t unused0 = 0;
	uint8_t typeByte = 0; // type code in bits 1-7, marker in bit 0
	uint16_t size = 0;    // byte count of a script value; 0 otherwise
	uint32_t name = 0;
	UValue value{};
	CComponent* next = nullptr;
};

// What GetScript hands back: the name asked for and the script payload.
struct SScriptValue
{
	uint32_t name = 0;
	const uint8_t* payload = nullptr;
};

enum class EAddMode : int
{
	SameKind = 0, // replaces same-named components of the same kind
	AnyType = 1,  // replaces same-named components of any type (never for name 0)
};

class CStruct : public Mem::CPoolable<CStruct>
{
public:
	using ComponentCallback = void (*)(CComponent* component, void* user);
	using ComponentCallbackWithArg = void (*)(CComponent* component, void* user, void* arg);

	CStruct() = default;
	// An empty structure, then CopyFrom.
	CStruct(const CStruct& other);
	CStruct& operator=(const CStruct& other)
	{
		CopyFrom(&other);
		return *this;
	}
	~CStruct();

	// Frees every component and its value; the flag bytes stay.
	void Clear();

	bool IsEmbedded() const { return m_embedded != 0; }
	void SetEmbedded(bool embedded) { m_embedded = embedded ? 1 : 0; }
	bool GetNamesUnique() const { return m_namesUnique != 0; }
	void SetNamesUnique(bool unique) { m_namesUnique = unique ? 1 : 0; }
	CComponent* GetHead() const { return m_head; }

	// ---- Adders: each makes one component and adds it with AddComponent in mode SameKind.
	void AddInteger(uint32_t name, int32_t value);
	void AddFloat(uint32_t name, float value);
	// Null text is added as an empty text.
	void AddString(uint32_t name, const char* text);
	void AddLocalString(uint32_t name, const char16_t* text);
	void AddPair(uint32_t name, float x, float y);
	void AddVector(uint32_t name, float x, float y, float z);
	// w is dropped.
	void AddVector(uint32_t name, const Mth::Vector& vector);
	// x, y, z of the rotation, negated when w < 0 so that the rotation stored always has w >= 0.
	void AddQuaternion(uint32_t name, const Mth::Quat& quat);
	// A copy of the payload bytes. Refused (false, nothing added) when the length does not fit the component's
	// 16-bit size or the bytes are null with a non-zero length.
	bool AddScript(uint32_t name, const uint8_t* bytes, uint32_t length);
	// Name 0: a flag.
	void AddChecksum(uint32_t name, uint32_t checksum);
	void AddBoolean(uint32_t name, bool value);
	// Name 0: an include.
	void AddGlobalReference(uint32_t name, uint32_t globalName);
	// A new structure filled by CopyFrom (null: an empty one).
	void AddStructure(uint32_t name, const CStruct* structure);
	// The component takes the structure over.
	void AddStructurePointer(uint32_t name, CStruct* structure);
	// A new array filled by CopyArray without resolution (null: an empty one).
	void AddArray(uint32_t name, const CArray* array);
	void AddArrayPointer(uint32_t name, CArray* array);
	// Appends a component made by the caller (the structure takes it over) after removing the components it
	// replaces: same-named ones of the same kind (integer and float are one kind; distinct flags and distinct
	// includes are not), or in mode AnyType every same-named one. A same-named component that stays clears the
	// names-unique flag, and so does adding an include.
	void AddComponent(CComponent* component, EAddMode mode = EAddMode::SameKind);
	// AddComponent (SameKind) of a component with that name, type byte, value (taken over) and size, made from the
	// record of the first component it replaces when there is one, so that replacing a value allocates nothing.
	void AddValue(uint32_t name, uint8_t typeByte, UValue value, uint16_t size);

	// ---- Typed getters: true and `out` written when found; otherwise false, `out` untouched (GetPairObject
	// zeroes it) and, with `assert`, AssertFailed is called.
	bool GetInteger(uint32_t name, int32_t* out, bool assert = false) const;
	// An integer is converted.
	bool GetFloat(uint32_t name, float* out, bool assert = false) const;
	// A local string is taken only when no string is found, converted to UTF-8 into the next of five rotating
	// 1,024-byte buffers of this getter.
	bool GetString(uint32_t name, const char** out, bool assert = false) const;
	// A string is taken only when no local string is found, widened (cut to fit) into the next of five rotating
	// 1,024-unit buffers of this getter.
	bool GetLocalString(uint32_t name, const char16_t** out, bool assert = false) const;
	bool GetPair(uint32_t name, float* x, float* y, bool assert = false) const;
	bool GetPairObject(uint32_t name, CPair* out, bool assert = false) const;
	// (x, y, z, 1).
	bool GetVector(uint32_t name, Mth::Vector* out, bool assert = false) const;
	// x, y, z from the vector, w = sqrt(max(0, 1 - (x*x + y*y + z*z))).
	bool GetQuaternion(uint32_t name, Mth::Quat* out, bool assert = false) const;
	// The structure or array itself, not a copy; borrowed ones are not found.
	bool GetStructure(uint32_t name, CStruct** out, bool assert = false) const;
	bool GetArray(uint32_t name, CArray** out, bool assert = false) const;
	bool GetScript(uint32_t name, SScriptValue* out, bool assert = false) const;
	// A name component, or a global reference to a name global (its value) or to a script, script-function or
	// member-function global (that global's own name); see the .cpp for includes and the lookup index.
	bool GetChecksum(uint32_t name, uint32_t* out, bool assert = false) const;
	// GetChecksum, else a string (GetString rules) turned into its name checksum.
	bool GetChecksumOrString(uint32_t name, uint32_t* out, bool assert = false) const;
	// GetChecksum, else the unresolved value of a same-named global reference (includes searched, last wins).
	bool GetChecksumOrGlobalName(uint32_t name, uint32_t* out, bool assert = false) const;

	// Required getters always assert and give 0 or null on a miss.
	int32_t GetRequiredInteger(uint32_t name) const;
	CStruct* GetRequiredStructure(uint32_t name) const;
	Crc::CChecksum GetRequiredChecksum(uint32_t name) const;
	// Own rotating buffers, apart from GetString's and GetLocalString's.
	const char* GetRequiredString(uint32_t name) const;
	const char16_t* GetRequiredLocalString(uint32_t name) const;
	// GetChecksum with assert; true only for the checksum of "true".
	bool GetBoolean(uint32_t name) const;

	// The typed lookup behind the getters: the last (or, with names-unique, first) component of that name and type,
	// or an integer for a float (converted); includes count at their place; a lookup index answers from its
	// snapshot and ends the search.
	bool GetValue(uint32_t name, ESymbolType type, UValue* out, bool assert = false) const;

	// ---- Queries
	// An unnamed name component with that value, here or in an include.
	bool ContainsFlag(uint32_t flag) const;
	// The first component of that name, or a flag whose value is that name, here or in an include.
	CComponent* ContainsComponentNamed(uint32_t name) const;
	bool HasComponentNamed(uint32_t name) const { return ContainsComponentNamed(name) != nullptr; }
	// The last (names-unique: first) component of that name, includes searched; a lookup index answers alone.
	// Inline: includes and lookup indexes are unnamed (BuildLookupIndex names none), so while a search for a name
	// meets only named components it compares names alone; an unnamed one sends it the full way from the start.
	CComponent* FindNamedComponent(uint32_t name) const
	{
		if (name == 0)
			return FindNamedComponentFully(name);
		CComponent* match = nullptr;
		for (CComponent* component = m_head; component != nullptr; component = component->next)
		{
			if (component->name == name)
			{
				match = component;
				if (m_namesUnique != 0)
					return match;
			}
			else if (component->name == 0)
			{
				return FindNamedComponentFully(name);
			}
		}
		return match;
	}
	// One walk of a list of named components (no include, flag or lookup index) in which `name` and `other` each
	// stand at most once (they may be the same name): `replace(component of name, component of other)`, each null
	// when missing, may write a value of its kind into the first (a number over a number, or a value of the same
	// type) and says whether it did; that component then moves last, which is what AddValue of that value leaves.
	// False, with nothing called, for any other list. A counter and its operand cost one walk this way.
	template <typename Replace> bool ReplaceNamedMovingLast(uint32_t name, uint32_t other, Replace&& replace)
	{
		if (name == 0 || other == 0)
			return false;
		CComponent** heldLink = nullptr;
		const CComponent* otherFound = nullptr;
		CComponent** link = &m_head;
		for (CComponent* component = m_head; component != nullptr; component = component->next)
		{
			const uint32_t componentName = component->name;
			if (componentName == name)
			{
				if (heldLink != nullptr)
					return false;
				heldLink = link;
			}
			if (componentName == other)
			{
				if (otherFound != nullptr)
					return false;
				otherFound = component;
			}
			if (componentName == 0)
				return false;
			link = &component->next;
		}
		CComponent* held = heldLink != nullptr ? *heldLink : nullptr;
		if (replace(held, otherFound) && held->next != nullptr)
		{
			*heldLink = held->next;
			held->next = nullptr;
			*link = held;
		}
		return true;
	}
	// The component after `previous`, or the first for null; null at the end.
	CComponent* GetNextComponent(const CComponent* previous) const;
	int CountComponents() const;
	int CountFlags() const;
	int CountComponentsRecursive() const;
	// Clears the names-unique flag; false when the list holds an include or a repeated name. Never sets the flag.
	bool CheckNamesUnique();

	// ---- Removal (values cleared, components back to their pool)
	void RemoveComponent(uint32_t name);
	void RemoveComponentOfType(uint32_t name, ESymbolType type);
	// Every unnamed component whose value word equals `value`, whatever its type.
	void RemoveFlag(uint32_t value);
	// The first component of that name that is a name component gets value 0, or that is a global reference
	// becomes a name component with value 0. Components of other names are never touched.
	bool ZeroChecksum(uint32_t name);

	// ---- Copying
	// Assignment: the components of `source` copied in order (no replacement rule, no resolution); copying a
	// structure onto itself does nothing; the flag bytes stay. `source` may be a structure held inside this one.
	void CopyFrom(const CStruct* source);
	// Each component of `source` copied and added with AddComponent (SameKind; AnyType for the Replacing form).
	// `source` may be this structure or one held inside it.
	void AppendStructure(const CStruct* source);
	void AppendStructureChecked(const CStruct* source);
	// CopyFrom and AppendStructure that leave `source` empty: what they give is the same, but the components whose
	// copy would be the same value (numbers, names, references, texts) are moved, not copied.
	// `source` must not be held inside this structure.
	void MoveFrom(CStruct* source);
	void AppendStructureMoving(CStruct* source);
	void AppendStructureReplacing(const CStruct* source);
	// AppendStructureExpanded from this structure into `destination`.
	void CopyExpandedInto(CStruct* destination) const;

	// ---- Iteration and rearranging
	// Every component in order, includes replaced by the walk of their structures. The callback must not remove
	// the component it is given.
	void ForEachComponent(ComponentCallback callback, void* user);
	// Every named component and every flag; with `expand` 1 includes are walked too. The callback may remove the
	// component it is given.
	void ForEachNamedComponent(ComponentCallback callback, void* user, int expand);
	void ForEachNamedComponent(ComponentCallbackWithArg callback, void* user, void* arg, int expand);
	// Moves the first component of that name to the head; null when there is none.
	CComponent* MoveComponentToFront(uint32_t name);
	// Links `other`'s whole list after this one's; `other` becomes empty.
	void TakeComponents(CStruct* other);
	// Lends this structure, empty, a list of components it does not own (kept on the caller's stack, say) so that
	// lookups and reads see it as the structure's list; TakeBackList ends the loan. While lent, nothing may add to,
	// remove from, clear or destroy the structure.
	void LendList(CComponent* head) { m_head = head; }
	CComponent* TakeBackList()
	{
		CComponent* head = m_head;
		m_head = nullptr;
		return head;
	}
	// Cuts the list before `first`: `first` and all after it become `out`'s list (what `out` held is cleared
	// first). Refused (false) when `first` is not in this list or `out` is this structure.
	bool SplitAt(CComponent* first, CStruct* out);
	// Puts an index of every component (a snapshot) at the head of the list and returns its component. Removing
	// or replacing a component later takes a new snapshot, so an index never points at a freed component.
	CComponent* BuildLookupIndex();

	// ---- Comparison: every component of this list has an equal, same-named component in `other`.
	bool IsSubsetOf(const CStruct* other) const;

private:
	// FindNamedComponent over any list: includes followed, a lookup index answering alone.
	CComponent* FindNamedComponentFully(uint32_t name) const;
	void RemoveMatching(bool (*match)(const CComponent*, uint32_t, ESymbolType), uint32_t name, ESymbolType type);
	void RefreshLookupIndexes();
	void ForEachNamedComponentAt(ComponentCallbackWithArg callback, void* user, void* arg, int expand, int depth);
	void ForEachComponentAt(ComponentCallback callback, void* user, int depth);

	uint8_t m_unused0 = 0;
	uint8_t m_unused1 = 0;
	uint8_t m_embedded = 0;
	uint8_t m_namesUnique = 0;
	CComponent* m_head = nullptr;
};

// The empty assertion hook of the getters: a miss is reported by the result alone.
void AssertFailed(const char* what);

// ---- Structure-level helpers
// AppendStructure that replaces each include resolving to a global structure by that structure's components,
// expanded the same way; other includes are copied as includes.
void AppendStructureExpanded(CStruct* destination, const CStruct* source);
// Every local-string component becomes a string of the characters' low bytes, recursively through structures and
// arrays.
void ConvertLocalStrings(CStruct* structure);

// ---- Component-level operations
// Copies `source` into `destination` after clearing it: texts, pairs, vectors and script bytes are copied;
// structures and arrays are copied deeply, or with `keepPointers` borrowed (types 20, 21); with
// `resolveReferences` a global reference to a global that is not a script takes the global's type and value
// first, and structures expand their includes. Function, member-function and index values are not copied
// (value 0). Copying a component onto itself does nothing.
void CopyComponent(CComponent* destination, const CComponent* source, bool keepPointers, bool resolveReferences);
// The component's value and type; a name or global reference that names a global gives the resolved global's.
void ResolveComponentValue(const CComponent* component, UValue* value, ESymbolType* type);
// A name or global reference whose global resolves to an integer, float, string, local string, pair, vector,
// structure, array or name takes that type and value as they are: the component then points at data the global
// owns and must not be cleared with ClearValue.
void ResolveGlobalReference(CComponent* component);
// Gives `out` the element's type and value: words as they are, texts, pairs and vectors copied, structures and
// arrays copied (or with `borrow` pointed at, types 20 and 21). An index out of range or another element type
// gives type 0 and value 0. `out`'s old value is not freed.
void GetArrayElementComponent(const CArray* array, uint32_t index, CComponent* out, bool borrow);
// A float, an integer (converted) or a global reference to a float or integer global.
bool GetComponentFloat(const CComponent* component, float* out);
// An integer, or a global reference to an integer global.
bool GetComponentInteger(const CComponent* component, int32_t* out);
// A name, or a global reference to a name global.
bool GetComponentChecksum(const CComponent* component, uint32_t* out);
// The record the component holds (structures and arrays also when borrowed), or for a global reference that of
// the resolved global when it has that type; null otherwise.
CPair* GetComponentPair(const CComponent* component);
CVector* GetComponentVector(const CComponent* component);
CArray* ResolveArrayComponent(const CComponent* component);
CStruct* ResolveStructureComponent(const CComponent* component);

// Comparisons of two components after ResolveComponentValue.
bool ComponentsEqual(const CComponent* a, const CComponent* b);
bool ComponentNotEqual(const CComponent* a, const CComponent* b);
bool ComponentLess(const CComponent* a, const CComponent* b);
bool ComponentGreater(const CComponent* a, const CComponent* b);
bool ComponentLessOrEqual(const CComponent* a, const CComponent* b);
bool ComponentGreaterOrEqual(const CComponent* a, const CComponent* b);

} // namespace Script
