// Core::CSwapMap: a description of the structural words of a big-endian image record (which bytes hold a u32, a u16,
// a u8, an f32 or an offset, and which member of a native struct each goes to), so a loader decodes a record in one
// call: `reader.Decode(map, out, error)` (core/byte_reader.h). The record stays as stored; nothing is swapped or
// patched in place.
//
// A map is a constant table. Each field is made by Field<&Record::member>(position) or, for an offset,
// Field<&Record::member>(position, rule, name); the member's type says how many bytes the field takes and how they
// are read (uint32_t, uint16_t, uint8_t, float, SImageOffset), and a member that is an array of one of those reads
// that many consecutive values. Bytes that no field names are skipped. The map's constructor runs at compile time
// and refuses a table whose fields run past the record or overlap, or whose offset rule is malformed
// (SwapMapFault says why), so a wrong map does not build.
//
// Decode reads the record at the reader's cursor and moves past it. Offsets are checked as ReadOffsetBE checks
// them, against the reader's image and base, each by its field's rule; the first bad one ends the decode with
// false, the fault in the error (named by the map and the field) and the reader stopped. `out` may then be partly
// written. Decoding takes a few loads and a store per field and allocates nothing; any thread may decode.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/byte_reader.h"

namespace Core
{

enum class ESwapKind : uint8_t
{
	U32,
	U16,
	U8,
	F32,
	Offset, // a u32 offset, checked by the field's rule into an SImageOffset
};

constexpr size_t SwapKindWidth(ESwapKind kind) { return kind == ESwapKind::U16 ? 2 : kind == ESwapKind::U8 ? 1 : 4; }

template <typename Record> struct SSwapField
{
	ESwapKind kind = ESwapKind::U32;
	uint16_t at = 0;    // byte position in the record
	uint16_t count = 1; // consecutive values, for an array member
	SOffsetRule rule;   // offsets only
	const char* name = nullptr;
	// Stores value `index` of the field: `bits` as read (an offset comes checked in `offset`).
	void (*store)(Record& out, size_t index, uint32_t bits, const SImageOffset& offset) = nullptr;
};

namespace SwapMapDetail
{

template <typename Member> struct SMember;
template <typename Owner, typename Value> struct SMember<Value Owner::*>
{
	using Record = Owner;
	using Element = Value;
	static constexpr size_t kCount = 1;
};
template <typename Owner, typename Value, size_t N> struct SMember<Value (Owner::*)[N]>
{
	using Record = Owner;
	using Element = Value;
	static constexpr size_t kCount = N;
};

template <typename Value> constexpr ESwapKind KindOf()
{
	if constexpr (std::is_same_v<Value, uint32_t>)
		return ESwapKind::U32;
	else if constexpr (std::is_same_v<Value, uint16_t>)
		return ESwapKind::U16;
	else if constexpr (std::is_same_v<Value, uint8_t>)
		return ESwapKind::U8;
	else if constexpr (std::is_same_v<Value, float>)
		return ESwapKind::F32;
	else
	{
		static_assert(std::is_same_v<Value, SImageOffset>,
		              "a swap map field is a uint32_t, uint16_t, uint8_t, float or SImageOffset member, or an array "
		              "of one of them");
		return ESwapKind::Offset;
	}
}

template <auto Member>
void Store(typename SMember<decltype(Member)>::Record& out, size_t index, uint32_t bits, const SImageOffset& offset)
{
	using Traits = SMember<decltype(Member)>;
	using Value = typename Traits::Element;
	Value value;
	if constexpr (std::is_same_v<Value, SImageOffset>)
		value = offset;
	else if constexpr (std::is_same_v<Value, float>)
		value = std::bit_cast<float>(bits);
	else
		value = static_cast<Value>(bits);
	if constexpr (Traits::kCount == 1)
		out.*Member = value;
	else
		(out.*Member)[index] = value;
}

template <auto Member> constexpr auto MakeField(uint16_t at, SOffsetRule rule, const char* name)
{
	using Traits = SMember<decltype(Member)>;
	static_assert(Traits::kCount <= 0xFFFF, "a swap map field holds at most 65535 values");
	return SSwapField<typename Traits::Record>{
	    KindOf<typename Traits::Element>(), at, static_cast<uint16_t>(Traits::kCount), rule, name, &Store<Member>};
}

// Not constexpr: reaching it while a map is built at compile time stops the build with `reason` in the message.
inline void SwapMapFaultFound(const char* reason) { (void)reason; }

} // namespace SwapMapDetail

// A u32, u16, u8 or f32 field (or a run of them, for an array member) at byte `at` of the record.
template <auto Member> constexpr auto Field(uint16_t at)
{
	using Element = typename SwapMapDetail::SMember<decltype(Member)>::Element;
	static_assert(SwapMapDetail::KindOf<Element>() != ESwapKind::Offset,
	              "an offset field names its rule and what it points at: Field<&Record::member>(at, rule, name)");
	return SwapMapDetail::MakeField<Member>(at, {}, nullptr);
}

// An offset field (or a run of them) at byte `at`, checked by `rule`; `name` (a static string) names it in errors.
template <auto Member> constexpr auto Field(uint16_t at, SOffsetRule rule, const char* name)
{
	using Element = typename SwapMapDetail::SMember<decltype(Member)>::Element;
	static_assert(SwapMapDetail::KindOf<Element>() == ESwapKind::Offset, "only an SImageOffset member has a rule");
	return SwapMapDetail::MakeField<Member>(at, rule, name);
}

// Why a table of fields cannot describe a record of `size` bytes, or null when it can.
template <typename Record> constexpr const char* SwapMapFault(std::span<const SSwapField<Record>> fields, size_t size)
{
	for (size_t i = 0; i < fields.size(); ++i)
	{
		const SSwapField<Record>& field = fields[i];
		if (field.store == nullptr)
			return "a field names no member";
		if (field.count == 0)
			return "a field holds no value";
		const size_t end = field.at + field.count * SwapKindWidth(field.kind);
		if (end > size)
			return "a field runs past the end of the record";
		if (field.kind == ESwapKind::Offset)
		{
			if (field.rule.align == 0 || (field.rule.align & (field.rule.align - 1)) != 0)
				return "an offset's alignment is not a power of two";
			if (field.name == nullptr)
				return "an offset field has no name";
		}
		for (size_t j = 0; j < i; ++j)
		{
			const size_t otherEnd = fields[j].at + fields[j].count * SwapKindWidth(fields[j].kind);
			if (field.at < otherEnd && fields[j].at < end)
				return "two fields overlap";
		}
	}
	return nullptr;
}

template <typename Record> class CSwapMap
{
public:
	// `name` (a static string) names the record in errors; `fields` is a constant table.
	template <size_t N>
	consteval CSwapMap(const char* name, size_t size, const SSwapField<Record> (&fields)[N])
	    : m_name(name), m_size(size), m_fields(fields)
	{
		if (const char* fault = SwapMapFault<Record>(m_fields, size))
			SwapMapDetail::SwapMapFaultFound(fault);
	}

	const char* Name() const { return m_name; }
	size_t Size() const { return m_size; }
	std::span<const SSwapField<Record>> Fields() const { return m_fields; }

private:
	const char* m_name;
	size_t m_size;
	std::span<const SSwapField<Record>> m_fields;
};

template <typename Record> bool CByteReader::Decode(const CSwapMap<Record>& map, Record& out, SImageError& error)
{
	const size_t start = ImagePosition();
	const size_t remaining = m_failed ? 0 : Remaining();
	const CByteReader record = SubReader(map.Size());
	if (record.Failed())
		return error.Set(EImageFault::Truncated, map.Name(), nullptr, start, map.Size(), remaining);
	const uint8_t* bytes = record.m_bytes.data();
	for (const SSwapField<Record>& field : map.Fields())
	{
		const size_t width = SwapKindWidth(field.kind);
		for (size_t index = 0; index < field.count; ++index)
		{
			const size_t at = field.at + index * width;
			uint32_t bits = 0;
			for (size_t i = 0; i < width; ++i)
				bits = bits << 8 | bytes[at + i];
			SImageOffset offset;
			if (field.kind == ESwapKind::Offset)
			{
				offset = CheckOffset(bits, start + at, field.rule, error, map.Name(), field.name);
				if (offset.none && !IsNoneValue(bits, field.rule))
					return Fail();
			}
			field.store(out, index, bits, offset);
		}
	}
	return true;
}

} // namespace Core
