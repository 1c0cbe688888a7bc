// Binding script structures to native records: a static descriptor names each field of a record, where it lies
// and what it holds, and CopyStructToNative fills the record from a structure by following it (nested records and
// arrays of records included). Used for engine configuration that scripts write as structures and native code
// reads as fixed records. Main thread only.
#pragma once

#include <cstdint>

namespace Script
{

class CArray;
class CStruct;

// What a field holds. 4 to 9 are all words copied without interpretation.
enum class ENativeKind : uint32_t
{
	Integer = 1,    // int32_t
	Float = 2,      // float
	FloatOther = 3, // float
	Word = 4,       // uint32_t (also 5 to 9)
	LastWord = 9,
	Structure = 10,       // an embedded CStruct, constructed by the record's owner, that receives a copy
	ArrayPointer = 12,    // const CArray*: the record borrows the array
	Text = 13,            // const char*: the record borrows the string
	Record = 0xF000,      // a nested record described by the field's sub-descriptor
	NativeArray = 0xF001, // an SNativeArrayField
	None = 0xF002,        // the element kind of fields that are no native array
};

struct SNativeRecordDesc;

struct SNativeFieldDesc
{
	uint32_t name;                // the structure component that feeds the field
	const SNativeRecordDesc* sub; // nested record or array element, or null
	ENativeKind kind;
	ENativeKind elementKind; // for NativeArray the kind of the elements, otherwise None
	uint32_t offset;         // of the field in the record
	uint8_t optional;        // 1: the component may be missing
};

struct SNativeRecordDesc
{
	uint32_t type;                  // name checksum of the record type
	uint32_t size;                  // of one record, the stride of arrays of such records
	const SNativeRecordDesc* self;  // the descriptor itself
	const SNativeFieldDesc* fields; // in binding order
	uint32_t fieldCount;
};

// A native array field: element storage the record's owner provides beforehand, with its capacity in elements; the
// binding sets the count.
struct SNativeArrayField
{
	void* storage;
	uint32_t capacity;
	uint32_t count;
};
static_assert(sizeof(SNativeArrayField) == 16);

// Fills the record field by field, each from the first component of the field's name (ContainsComponentNamed: a
// flag of that name answers too). A missing optional component ends the binding with true, leaving that field and
// every later one as they were. False, with the record partly filled, when a required component is missing, a
// component does not suit its field (a structure or array for a word, a pointer value for a word, anything but a
// string for a text), a nested binding fails, or records nest more than 32 levels deep. Integers bound to float
// fields are converted. The record must not outlive the structure when it borrows arrays or strings.
bool CopyStructToNative(const CStruct* structure, const SNativeRecordDesc* desc, uint8_t* record);
// Fills a native array field: the count, then each element at storage + index * stride, the stride being the
// element descriptor's size rounded down to a multiple of 4 (4 without one). Structure elements are bound with
// the element descriptor, array elements as native array fields, and word elements stored at the offset of the
// element descriptor's first field (0 without one); string elements need a descriptor whose first field is a
// text. False, with nothing written, when the array holds more elements than the field's capacity.
bool CopyArrayToNative(const CArray* array, const SNativeRecordDesc* elementDesc, uint8_t* arrayField);

} // namespace Script
