// Script arrays: a typed sequence of value words. One element is held in the array's own value word; more live in
// a block of slots made in the bottom-up heap context; blocks of up to 16 slots come in four sizes and are kept for
// reuse when freed, so that the arrays made and dropped every frame allocate nothing once warm. An array that has grown
// (Resize) keeps room in its block for up to the next power of two elements, and copies of it get the same room, so
// that an array pushed to over and over grows in place instead of being moved to a new block on every push. Every
// element has the array's element type and is owned by the array as a component's value is (see value_types.h).
//
// A copy of an array of numbers or names (more than one element) holds the source's block too: the block counts its
// holders, and an array makes its block its own (MakeUnique) before it changes an element, its count or its type, so
// every holder sees its own array as it was copied. Every member that changes an array does so itself; code that
// writes elements through GetData() gets the array's own block from it, and must not keep a pointer to the slots
// across a copy of the array.
//
// Element access checks the index: an index out of range reads as 0 or null and writes nothing. Main thread only.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "core/mem_pool.h"
#include "gel/scripting/values/value_types.h"

namespace Script
{

class CComponent;
class CPair;
class CStruct;
class CVector;

class CArray : public Mem::CPoolable<CArray>
{
public:
	CArray() = default;
	CArray(const CArray&) = delete;
	CArray& operator=(const CArray&) = delete;
	~CArray() { Clear(); }

	ESymbolType GetType() const { return static_cast<ESymbolType>(m_type); }
	uint32_t GetSize() const { return m_count; }
	uint8_t GetMarker() const { return m_marker; }

	// Frees every element's value, then the storage; count and element type become 0.
	void Clear();
	// Releases the storage only (element values are not freed); count and element type become 0.
	void FreeStorage();

	// Releases the old storage without freeing element values, then holds `count` zeroed elements of `type`
	// (count 0 makes the type 0). False, with the array left empty, when the slots cannot be had.
	bool SetSizeAndType(uint32_t count, ESymbolType type);
	// Keeps the first min(old, new) elements, frees the values of dropped ones and zeroes new ones; the element
	// type stays. Growing stays in the block while it has room, otherwise moves to a block with room for the next
	// power of two. False, with the array unchanged, when the slots cannot be had.
	bool Resize(uint32_t count);
	// Removes one element without freeing its value; false for an index out of range.
	bool RemoveElement(uint32_t index);
	// Frees one element's value and zeroes its slot; the count stays.
	void FreeElement(uint32_t index);

	// The first slot (the array's own value word when it holds one element); null when empty. The non-const form is
	// for writing: it makes the block the array's own first (throws std::bad_alloc when that cannot be had).
	UValue* GetData();
	const UValue* GetData() const;

	// Gives the array a block of its own when other arrays hold its block too. False, with the array unchanged, when
	// the slots cannot be had.
	bool MakeUnique();
	// Whether this array and `other` (another array) hold one block.
	bool SharesStorageWith(const CArray* other) const
	{
		return other != nullptr && other != this && CountedBlock() && other->CountedBlock() &&
		       m_value.elements == other->m_value.elements;
	}

	int32_t GetInteger(uint32_t index) const;
	Crc::CChecksum GetChecksum(uint32_t index) const;
	// A float element, or the element's word as an integer converted.
	float GetFloat(uint32_t index) const;
	// A string element; a local-string element converted to UTF-8 into the next of 50 rotating 100-byte buffers;
	// null for other element types.
	const char* GetString(uint32_t index) const;
	// A local-string element, null otherwise.
	const char16_t* GetLocalString(uint32_t index) const;
	// The element's word as a pointer; null unless the element type matches.
	CStruct* GetStructure(uint32_t index) const;
	CArray* GetArray(uint32_t index) const;
	CPair* GetPair(uint32_t index) const;
	CVector* GetVector(uint32_t index) const;

	// Setters store the value in the slot without a type check or a copy; the array owns what it receives. False
	// (nothing stored, nothing taken over) for an index out of range.
	bool SetInteger(uint32_t index, int32_t value);
	bool SetFloat(uint32_t index, float value);
	bool SetChecksum(uint32_t index, uint32_t value);
	bool SetGlobalReference(uint32_t index, uint32_t globalName);
	bool SetString(uint32_t index, char* text);
	bool SetLocalString(uint32_t index, char16_t* text);
	bool SetPair(uint32_t index, CPair* pair);
	bool SetVector(uint32_t index, CVector* vector);
	bool SetStructure(uint32_t index, CStruct* structure);
	bool SetArray(uint32_t index, CArray* array);

	// Local-string elements become strings of their characters' low bytes; structure and array elements convert
	// theirs.
	void ConvertLocalStrings();
	// Structure elements: their recursive component counts; array elements: their nested counts; otherwise 0.
	int CountComponentsRecursive() const;
	// The array-append of expressions. An integer, float, name, string or local-string component adds one element
	// (texts copied); an array or borrowed-array component adds all of that array's elements. An empty array takes
	// the appended type; a non-empty one keeps its own: integers and floats are converted to it, any other
	// mismatch is refused. False, with the array unchanged, for a refused or other component type.
	bool AppendComponentValue(const CComponent* value);

private:
	friend bool CopyArray(CArray* destination, const CArray* source, bool resolveReferences);

	bool SetSlot(uint32_t index, UValue value);
	// Whether the array holds a block of its own making, with its count of holders (more than one element, and not
	// an array written into a compact block, whose slots lie in that block).
	bool CountedBlock() const { return m_marker == 0 && m_count > 1 && m_value.elements != nullptr; }
	// Drops this array's hold of a block; the last holder frees it. Slots in a compact block are not freed.
	void ReleaseBlock(UValue* slots);
	// The first slot without making the block the array's own: for reading, and for writing only elements of types
	// whose blocks are never shared.
	UValue* Slots();
	// SetSizeAndType with a block of 1 << roomShift slots (at least `count`) when roomShift is non-zero.
	bool SetSizeTypeAndRoom(uint32_t count, ESymbolType type, uint8_t roomShift);
	bool AppendElements(const CArray* other);
	// Takes `other`'s elements and storage over; `other` becomes empty. This array must be empty.
	void TakeStorage(CArray* other);

	[[maybe_unused]] uint8_t m_unused0 = 0;
	uint8_t m_marker = 0;
	uint8_t m_type = 0;
	// Non-zero when the slot block has room to grow: it holds 1 << m_roomShift slots. Zero when the block holds the
	// slots in use (or more, after removals) or there is no block (count 0 or 1).
	uint8_t m_roomShift = 0;
	uint32_t m_count = 0;
	UValue m_value{}; // the element itself (count 1) or the slot block (count > 1)
};

// The member Clear as a free function; null does nothing.
void CleanUpArray(CArray* array);
// Cleans `destination` up and gives it a copy of `source` (structures expanded when `resolveReferences` is set).
// Copying an array onto itself does nothing. False when the slots cannot be had (`destination` is then empty).
bool CopyArray(CArray* destination, const CArray* source, bool resolveReferences);
// Copies `count` slots of `type`: words as they are, texts, pairs and vectors as new copies, structures as new
// structures (CopyFrom, or AppendStructureExpanded when resolving), arrays through CopyArray. Other types copy
// nothing.
void CopyArrayValues(UValue* destination, const UValue* source, uint32_t count, ESymbolType type,
                     bool resolveReferences);

} // namespace Script
