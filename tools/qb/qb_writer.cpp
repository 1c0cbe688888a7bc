/*
 * Serialises script values into a growing byte buffer, with multi-byte numbers big-endian.
 * WriteImage lays out records after a fixed header, and AppendStructure writes a single structure;
 * both drive CWriter, whose Data, Structure and Array call one another for nested values. Offsets
 * to data that follows directly are computed ahead, while those known only later are written as
 * zero and patched. The SValue factories set just the fields that the writer reads for their type.
 */
#include "qb_writer.h"

#include <bit>
#include <utility>

namespace Qb
{

namespace
{

class CWriter
{
public:
	CWriter(std::vector<uint8_t>& out, size_t base) : m_out(out), m_base(base) {}

	size_t Position() const { return m_out.size(); }
	// Stored offsets and padding count from `m_base`, whereas Position indexes the whole buffer,
	// which is what PatchWord needs.
	uint32_t Offset() const { return static_cast<uint32_t>(m_out.size() - m_base); }

	void Byte(uint8_t value) { m_out.push_back(value); }
	void Half(uint16_t value)
	{
		Byte(static_cast<uint8_t>(value >> 8));
		Byte(static_cast<uint8_t>(value));
	}
	void Word(uint32_t value)
	{
		for (int shift = 24; shift >= 0; shift -= 8)
			Byte(static_cast<uint8_t>(value >> shift));
	}
	void PatchWord(size_t position, uint32_t value)
	{
		for (int i = 0; i < 4; ++i)
			m_out[position + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
	}
	void Pad()
	{
		while (Offset() % 4 != 0)
			Byte(0);
	}

	// Types that fit in the single value word answer false; for the others that word holds an
	// offset to the data.
	static bool HasData(EType type)
	{
		return type != EType::Integer && type != EType::Float && type != EType::Name && type != EType::GlobalReference;
	}

	// The data of a value, at the current position. `padText`: pad a text on its own (not inside an array).
	void Data(const SValue& value, bool padText)
	{
		switch (value.type)
		{
		case EType::String:
			for (char c : value.text)
				Byte(static_cast<uint8_t>(c));
			Byte(0);
			if (padText)
				Pad();
			break;
		case EType::LocalString:
			for (char16_t unit : value.wide)
				Half(unit);
			Half(0);
			if (padText)
				Pad();
			break;
		case EType::Pair:
			Word(0);
			Word(std::bit_cast<uint32_t>(value.x));
			Word(std::bit_cast<uint32_t>(value.y));
			break;
		case EType::Vector:
			Word(0);
			Word(std::bit_cast<uint32_t>(value.x));
			Word(std::bit_cast<uint32_t>(value.y));
			Word(std::bit_cast<uint32_t>(value.z));
			break;
		case EType::Script:
			// A record's script gets three header words before its bytes, whereas Structure writes
			// a component's script as bare tokens without coming here.
			Word(value.content);
			Word(value.rawLength);
			Word(static_cast<uint32_t>(value.bytes.size()));
			m_out.insert(m_out.end(), value.bytes.begin(), value.bytes.end());
			Pad();
			break;
		case EType::Structure:
			Structure(value.components);
			break;
		case EType::Array:
			Array(value);
			break;
		default:
			break;
		}
	}

	void Structure(std::span<const SComponent> components)
	{
		Word(0);
		// The first component follows this word at once: a structure at offset 28 has this word at
		// 32 and stores 36.
		Word(components.empty() ? 0 : Offset() + 4);
		for (size_t i = 0; i < components.size(); ++i)
		{
			const SComponent& component = components[i];
			const SValue& value = component.value;
			const bool tokens = value.type == EType::Script;
			Byte(0);
			Byte(static_cast<uint8_t>(static_cast<uint8_t>(value.type) | (component.marker ? 0x80 : 0)));
			Half(tokens ? static_cast<uint16_t>(value.bytes.size()) : 0);
			Word(component.name);
			// Data starts after this word and the link word behind it. For a component at offset
			// 36, this word is at 44, the link at 48 and the data at 52.
			Word(HasData(value.type) ? Offset() + 8 : value.word);
			const size_t next = Position();
			Word(0);
			if (tokens)
			{
				m_out.insert(m_out.end(), value.bytes.begin(), value.bytes.end());
				Pad();
			}
			else if (HasData(value.type))
				Data(value, true);
			// The next component's offset depends on how much data this one wrote, so it is
			// patched in now; the last link stays 0.
			if (i + 1 < components.size())
				PatchWord(next, Offset());
		}
	}

	void Array(const SValue& array)
	{
		const auto count = static_cast<uint32_t>(array.elements.size());
		Byte(0);
		Byte(0);
		Byte(count == 0 ? 0 : static_cast<uint8_t>(array.elementType));
		Byte(0);
		Word(count);
		const bool data = HasData(array.elementType);
		if (count == 0)
		{
			Word(0);
			return;
		}
		size_t slots = Position();
		// A single element needs no slot table: this word holds the element itself or the offset
		// of its data, so `slots` points here.
		if (count == 1)
			Word(data ? Offset() + 4 : array.elements[0].word);
		else
		{
			Word(Offset() + 4);
			slots = Position();
			for (const SValue& element : array.elements)
				Word(data ? 0 : element.word);
		}
		if (!data)
			return;
		// Texts are packed without padding between them. For "a" and "bc" in an array at offset 0,
		// the slots lie at 12 and 16 and receive 20 and 22; the text ends at 25 and Pad moves on
		// to 28.
		for (uint32_t i = 0; i < count; ++i)
		{
			PatchWord(slots + 4 * i, Offset());
			Data(array.elements[i], false);
		}
		Pad();
	}

private:
	std::vector<uint8_t>& m_out;
	size_t m_base;
};

} // namespace

SValue SValue::Integer(int32_t value)
{
	SValue v;
	v.type = EType::Integer;
	v.word = static_cast<uint32_t>(value);
	return v;
}

SValue SValue::Float(float value)
{
	SValue v;
	v.type = EType::Float;
	v.word = std::bit_cast<uint32_t>(value);
	return v;
}

SValue SValue::Name(uint32_t checksum)
{
	SValue v;
	v.type = EType::Name;
	v.word = checksum;
	return v;
}

SValue SValue::GlobalReference(uint32_t checksum)
{
	SValue v;
	v.type = EType::GlobalReference;
	v.word = checksum;
	return v;
}

SValue SValue::String(std::string text)
{
	SValue v;
	v.type = EType::String;
	v.text = std::move(text);
	return v;
}

SValue SValue::LocalString(std::u16string text)
{
	SValue v;
	v.type = EType::LocalString;
	v.wide = std::move(text);
	return v;
}

SValue SValue::Pair(float x, float y)
{
	SValue v;
	v.type = EType::Pair;
	v.x = x;
	v.y = y;
	return v;
}

SValue SValue::Vector(float x, float y, float z)
{
	SValue v;
	v.type = EType::Vector;
	v.x = x;
	v.y = y;
	v.z = z;
	return v;
}

SValue SValue::ScriptPayload(uint32_t content, uint32_t rawLength, std::vector<uint8_t> stored)
{
	SValue v;
	v.type = EType::Script;
	v.content = content;
	v.rawLength = rawLength;
	v.bytes = std::move(stored);
	return v;
}

SValue SValue::ScriptTokens(std::vector<uint8_t> tokens)
{
	SValue v;
	v.type = EType::Script;
	v.bytes = std::move(tokens);
	return v;
}

SValue SValue::Structure(std::vector<SComponent> components)
{
	SValue v;
	v.type = EType::Structure;
	v.components = std::move(components);
	return v;
}

SValue SValue::Array(EType elementType, std::vector<SValue> elements)
{
	SValue v;
	v.type = EType::Array;
	v.elementType = elementType;
	v.elements = std::move(elements);
	return v;
}

std::vector<uint8_t> WriteImage(std::span<const SRecord> records)
{
	// The header's end offset is unknown until the records are written, so zeros hold its place
	// and the patch at the end fills it in; an image without records gets 28.
	std::vector<uint8_t> out(28, 0);
	CWriter writer(out, 0);
	for (const SRecord& record : records)
	{
		writer.Byte(0);
		writer.Byte(record.flags);
		writer.Byte(static_cast<uint8_t>(record.value.type));
		writer.Byte(0);
		writer.Word(record.name);
		writer.Word(record.source);
		writer.Word(CWriter::HasData(record.value.type) ? writer.Offset() + 8 : record.value.word);
		writer.Word(0);
		if (CWriter::HasData(record.value.type))
			writer.Data(record.value, true);
	}
	writer.PatchWord(4, writer.Offset());
	return out;
}

void AppendStructure(std::vector<uint8_t>& out, size_t base, std::span<const SComponent> components)
{
	CWriter writer(out, base);
	writer.Structure(components);
}

} // namespace Qb
