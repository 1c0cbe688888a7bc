// Named descriptions of the object update schedule, written by scripts as structures and kept by three
// description managers:
//
// - processor-group descriptions: the processors (update strategies) that exist, each with a type and parameters;
// - pass-group descriptions: the ordered passes and the processors each pass runs;
// - composite-object descriptions: for a kind of composite object, the passes it takes part in and its components
//   in each, and a script run when such an object is built.
//
// A description is read from a script structure once, registered under its name checksum and shared through
// counted handles: the manager holds one reference and every user holds its own while it works with the record,
// so a description replaced by a new registration lives on until its last user lets go.
//
// Records are plain structures. Every name field starts as kUnsetName; a list field has room for its full
// capacity from the start (its elements constructed) and a count that reading sets. A list longer than its
// capacity makes the whole description unreadable: it is refused, never cut short. Each optional key is read on
// its own, so a missing one leaves only its own field at its default.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/crc.h"
#include "core/handle.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_binding.h"
#include "objects/model/checksum_map.h"

namespace Obj
{

using Crc::literals::operator""_crc;

// The value of a name field that the structure did not supply.
inline constexpr uint32_t kUnsetName = 0x249BCC3E;
// A composite-object description's callback that runs nothing.
inline constexpr uint32_t kNoCallbackScript = "NullScript"_crc;
// The description key of composite objects whose creator chose none.
inline constexpr uint32_t kDefaultDescriptionKey = 0x1EA07B02;
// The one pass of objects whose description key names no description.
inline constexpr uint32_t kPassDefault = "pass_default"_crc;

// A list field: element storage for the full capacity, made with the record, and the count read into it.
template <typename T, uint32_t Capacity> struct CDescList
{
	static constexpr uint32_t kCapacity = Capacity;

	CDescList() : field{new T[Capacity], Capacity, 0} {}
	~CDescList() { delete[] static_cast<T*>(field.storage); }
	CDescList(const CDescList&) = delete;
	CDescList& operator=(const CDescList&) = delete;

	std::span<const T> Items() const { return {static_cast<const T*>(field.storage), field.count}; }
	uint32_t Count() const { return field.count; }

	// What the binding fills: the storage above, the capacity and the count read.
	Script::SNativeArrayField field;
};

struct CProcessorTaskDesc
{
	uint32_t name = kUnsetName; // the processor type checksum
	Script::CStruct params;     // a copy of the task's "params"
};

struct CProcessorDesc
{
	uint32_t name = kUnsetName; // the processor's name, by which passes refer to it
	CProcessorTaskDesc task;
};

struct CProcessorGroupDesc
{
	static constexpr uint32_t kMaxProcessors = 13;
	uint32_t name = kUnsetName;
	CDescList<CProcessorDesc, kMaxProcessors> processors;
};

struct CPassDesc
{
	static constexpr uint32_t kMaxProcessors = 3;
	uint32_t name = kUnsetName;
	CDescList<uint32_t, kMaxProcessors> processors; // names of processors of the active processor group
};

struct CPassGroupDesc
{
	static constexpr uint32_t kMaxPasses = 13;
	uint32_t name = kUnsetName;
	CDescList<CPassDesc, kMaxPasses> passes; // in update order
};

struct CComponentDesc
{
	uint32_t name = kUnsetName; // the component type checksum
	Script::CStruct params;     // the component's initialisation structure
};

struct CComponentGroupDesc
{
	static constexpr uint32_t kMaxComponents = 71;
	uint32_t pass = kUnsetName; // a pass of the active pass group
	CDescList<CComponentDesc, kMaxComponents> components;
};

struct CCompositeObjectDesc
{
	static constexpr uint32_t kMaxPasses = 13;
	uint32_t name = kUnsetName;
	uint32_t callback = kUnsetName; // run when an object is built from the description; kNoCallbackScript: none
	CDescList<CComponentGroupDesc, kMaxPasses> passes;
};

// A description manager: name checksum -> counted handle to a record, in N buckets.
template <uint32_t N, typename T> class CDescMgr
{
public:
	using Handle = Core::CHandle<Core::CRefCounter<T, Mem::CDeleteFunctor<T>>>;
	static constexpr uint32_t kBuckets = N;

	CDescMgr() : m_entries(N, 64, "description entries") {}
	virtual ~CDescMgr() = default;

	// A new record with its defaults; the handle holds the only reference.
	Handle CreateDesc() const { return Handle(new T); }
	// A new reference to the registered record, or an empty handle.
	Handle Find(const uint32_t* key) const
	{
		const Handle* found = m_entries.Find(*key);
		return found != nullptr ? *found : Handle();
	}
	// Enters the record under the key, replacing an entry with that key. False only when no entry node is left.
	bool Register(const uint32_t* key, const Handle& desc)
	{
		m_entries.Erase(*key);
		return m_entries.Insert(*key, desc);
	}
	// Drops the entry with the key, if any.
	bool Remove(const uint32_t* key)
	{
		m_entries.Erase(*key);
		return true;
	}
	// Releases every entry.
	void Clear() { m_entries.Clear(); }

	const CChecksumMap<Handle>& Entries() const { return m_entries; }

private:
	CChecksumMap<Handle> m_entries;
};

using CCompositeObjectDescMgr = CDescMgr<107, CCompositeObjectDesc>;
using CProcessorGroupDescMgr = CDescMgr<13, CProcessorGroupDesc>;
using CPassGroupDescMgr = CDescMgr<1, CPassGroupDesc>;

// Fills a record from a structure, reading each top-level field on its own: a missing optional key leaves its
// field at the default and the later fields are still read. False (the record partly filled) when a required key
// is missing, a value does not suit its field, or a list holds more than its capacity.
bool ReadDesc(const Script::CStruct* structure, CProcessorGroupDesc& desc);
bool ReadDesc(const Script::CStruct* structure, CPassGroupDesc& desc);
bool ReadDesc(const Script::CStruct* structure, CCompositeObjectDesc& desc);

} // namespace Obj
