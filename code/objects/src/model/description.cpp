/*
 * Describes the script structures of processor groups, pass groups and composite objects as tables
 * of fields, and copies such structures into native records. A row gives a key, a value kind and
 * an offset into the record; rows for nested records and lists also point to the descriptor of
 * what they hold. Each ReadDesc overload picks the table of its type, and ReadFields passes the
 * rows to the script binding one by one. Inner tables are defined before the outer ones that point
 * to them.
 */
#include "objects/model/description.h"

#include <cstddef>
#include <type_traits>

#include "core/crc.h"

namespace Obj
{

namespace
{

using namespace Crc::literals;
using Script::ENativeKind;
using Script::SNativeFieldDesc;
using Script::SNativeRecordDesc;

// The binding writes into records through these offsets, so every record must have a standard layout.
static_assert(std::is_standard_layout_v<CProcessorGroupDesc> && std::is_standard_layout_v<CProcessorDesc> &&
              std::is_standard_layout_v<CProcessorTaskDesc> && std::is_standard_layout_v<CPassGroupDesc> &&
              std::is_standard_layout_v<CPassDesc> && std::is_standard_layout_v<CCompositeObjectDesc> &&
              std::is_standard_layout_v<CComponentGroupDesc> && std::is_standard_layout_v<CComponentDesc>);

// The last value of a field row, telling whether its key may be left out.
constexpr uint8_t kRequired = 0;
constexpr uint8_t kOptional = 1;

constexpr SNativeFieldDesc Word(uint32_t name, uint32_t offset, uint8_t optional)
{
	return {name, nullptr, ENativeKind::Word, ENativeKind::None, offset, optional};
}

// Always optional, so a task or component may be written without params.
constexpr SNativeFieldDesc Structure(uint32_t name, uint32_t offset)
{
	return {name, nullptr, ENativeKind::Structure, ENativeKind::None, offset, kOptional};
}

// Describes a record embedded by value at the offset, laid out by `sub`. Its key is required.
constexpr SNativeFieldDesc Record(uint32_t name, const SNativeRecordDesc* sub, uint32_t offset)
{
	return {name, sub, ENativeKind::Record, ENativeKind::None, offset, kRequired};
}

// A list field: `element` describes record elements; null means word elements.
constexpr SNativeFieldDesc List(uint32_t name, const SNativeRecordDesc* element, uint32_t offset)
{
	// The element kind follows from the pointer: a pass lists its processors as plain words
	// (null), while a processor group lists them as full records (kProcessorDesc).
	return {name,   element,  ENativeKind::NativeArray, element != nullptr ? ENativeKind::Record : ENativeKind::Word,
	        offset, kOptional};
}

// The list's binding field sits at the list's own offset.
using WordList = CDescList<uint32_t, 1>;
using RecordList = CDescList<CPassDesc, 1>;
// The rows use a list's offset as the offset of its binding field. If that field moved within the
// list, the binding would write to the wrong place. One word list and one record list are checked.
static_assert(offsetof(WordList, field) == 0 && offsetof(RecordList, field) == 0);

// ---- Processor groups
const SNativeFieldDesc kTaskFields[] = {
    Word("name"_crc, offsetof(CProcessorTaskDesc, name), kRequired),
    Structure("params"_crc, offsetof(CProcessorTaskDesc, params)),
};
// The final 2 is the number of rows in kTaskFields. Here and in the other descriptors it is
// written by hand, so it has to change together with the table.
const SNativeRecordDesc kTaskDesc = {"CProcessorTaskDesc"_crc, sizeof(CProcessorTaskDesc), &kTaskDesc, kTaskFields, 2};

const SNativeFieldDesc kProcessorFields[] = {
    Word("name"_crc, offsetof(CProcessorDesc, name), kRequired),
    Record("task"_crc, &kTaskDesc, offsetof(CProcessorDesc, task)),
};
const SNativeRecordDesc kProcessorDesc = {"CProcessorDesc"_crc, sizeof(CProcessorDesc), &kProcessorDesc,
                                          kProcessorFields, 2};

// A top-level table has no descriptor of its own, because ReadFields makes one for each row.
const SNativeFieldDesc kProcessorGroupFields[] = {
    Word("name"_crc, offsetof(CProcessorGroupDesc, name), kRequired),
    List("processors"_crc, &kProcessorDesc, offsetof(CProcessorGroupDesc, processors)),
};

// ---- Pass groups
const SNativeFieldDesc kPassFields[] = {
    Word("name"_crc, offsetof(CPassDesc, name), kRequired),
    List("processors"_crc, nullptr, offsetof(CPassDesc, processors)),
};
const SNativeRecordDesc kPassDesc = {"CPassDesc"_crc, sizeof(CPassDesc), &kPassDesc, kPassFields, 2};

const SNativeFieldDesc kPassGroupFields[] = {
    Word("name"_crc, offsetof(CPassGroupDesc, name), kRequired),
    List("passes"_crc, &kPassDesc, offsetof(CPassGroupDesc, passes)),
};

// ---- Composite objects
const SNativeFieldDesc kComponentFields[] = {
    Word("name"_crc, offsetof(CComponentDesc, name), kRequired),
    Structure("params"_crc, offsetof(CComponentDesc, params)),
};
const SNativeRecordDesc kComponentDesc = {"CComponentDesc"_crc, sizeof(CComponentDesc), &kComponentDesc,
                                          kComponentFields, 2};

const SNativeFieldDesc kComponentGroupFields[] = {
    Word("pass"_crc, offsetof(CComponentGroupDesc, pass), kRequired),
    List("components"_crc, &kComponentDesc, offsetof(CComponentGroupDesc, components)),
};
const SNativeRecordDesc kComponentGroupDesc = {"CComponentGroupDesc"_crc, sizeof(CComponentGroupDesc),
                                               &kComponentGroupDesc, kComponentGroupFields, 2};

// The callback comes before the passes and may be missing. Bound as one record, an object without
// a callback would lose its passes as well, which is the case ReadFields avoids.
const SNativeFieldDesc kCompositeObjectFields[] = {
    Word("name"_crc, offsetof(CCompositeObjectDesc, name), kRequired),
    Word("callback"_crc, offsetof(CCompositeObjectDesc, callback), kOptional),
    List("passes"_crc, &kComponentGroupDesc, offsetof(CCompositeObjectDesc, passes)),
};

// Binds one top-level field at a time. The binding ends a record at its first missing optional key; read this way
// a missing key costs only its own field. Nested records end with their optional lists, so the rule cannot cut
// them short.
template <typename T, size_t FieldCount>
bool ReadFields(const Script::CStruct* structure, const SNativeFieldDesc (&fields)[FieldCount], T& desc)
{
	if (structure == nullptr)
		return false;
	for (const SNativeFieldDesc& field : fields)
	{
		// Holds a single row but the full size of T. The row's offset still counts from the start
		// of T, so each round writes to its own place in the same record.
		const SNativeRecordDesc single = {0, sizeof(T), nullptr, &field, 1};
		// Rows bound before a failure stay written, so the record is complete only when the result
		// is true.
		if (!Script::CopyStructToNative(structure, &single, reinterpret_cast<uint8_t*>(&desc)))
			return false;
	}
	return true;
}

} // namespace

// The table has to be the one written for the record's type: ReadFields takes the two separately,
// and the offsets in the rows mean nothing in another record.
bool ReadDesc(const Script::CStruct* structure, CProcessorGroupDesc& desc)
{
	return ReadFields(structure, kProcessorGroupFields, desc);
}

bool ReadDesc(const Script::CStruct* structure, CPassGroupDesc& desc)
{
	return ReadFields(structure, kPassGroupFields, desc);
}

bool ReadDesc(const Script::CStruct* structure, CCompositeObjectDesc& desc)
{
	return ReadFields(structure, kCompositeObjectFields, desc);
}

} // namespace Obj
