// A small assembler for expected token streams in tests: tokens, operands and jump offsets to named labels.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/tokens/tokens.h"

namespace ScriptTest
{

using Script::EToken;

// Builds a token stream byte by byte through chained calls, each of which appends to one buffer
// and returns the builder. Jump operands are written as zeros and noted with their position and
// label, so a label may be placed before or after the jumps that use it. Bytes() resolves those
// notes at the end and returns the finished stream.
class CTokens
{
public:
	CTokens& Op(EToken token) { return Byte(static_cast<uint8_t>(token)); }
	CTokens& Byte(uint8_t value)
	{
		m_bytes.push_back(value);
		return *this;
	}
	CTokens& U16(uint16_t value) { return Byte(value & 0xFF).Byte(value >> 8); }
	CTokens& S16(int16_t value) { return U16(static_cast<uint16_t>(value)); }
	// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
	CTokens& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
	CTokens& F32(float value) { return U32(std::bit_cast<uint32_t>(value)); }

	CTokens& Line(uint32_t line) { return Op(EToken::EndOfLineNumber).U32(line); }
	CTokens& Name(const char* text) { return Op(EToken::Name).U32(Crc::GenerateChecksumValue(text)); }
	CTokens& NameCrc(uint32_t checksum) { return Op(EToken::Name).U32(checksum); }
	CTokens& Int(int32_t value) { return Op(EToken::Integer).U32(static_cast<uint32_t>(value)); }
	CTokens& Float(float value) { return Op(EToken::Float).F32(value); }
	CTokens& Pair(float x, float y) { return Op(EToken::Pair).F32(x).F32(y); }
	CTokens& Vector(float x, float y, float z) { return Op(EToken::Vector).F32(x).F32(y).F32(z); }
	CTokens& Arg(const char* name) { return Op(EToken::Arg).Name(name); }

	CTokens& Str(const std::string& text)
	{
		// The count includes the closing zero: "ab" gives 3, and the whole token takes 1 + 4 + 3 =
		// 8 bytes.
		Op(EToken::String).U32(static_cast<uint32_t>(text.size() + 1));
		for (char c : text)
			Byte(static_cast<uint8_t>(c));
		return Byte(0);
	}

	// Wide strings as the compiler stores them: UTF-16 units big-endian, zero-terminated.
	CTokens& Wide(const std::u16string& text)
	{
		// The count is in bytes and includes the two-byte terminator: two units give 6.
		Op(EToken::WideString).U32(static_cast<uint32_t>(2 * text.size() + 2));
		for (char16_t unit : text)
			Byte(static_cast<uint8_t>(unit >> 8)).Byte(static_cast<uint8_t>(unit & 0xFF));
		return Byte(0).Byte(0);
	}

	// Has no length field, so the text runs to the first zero byte. With no text the token is 6
	// bytes long.
	CTokens& ChecksumName(uint32_t checksum, const std::string& text = "")
	{
		Op(EToken::ChecksumName).U32(checksum);
		for (char c : text)
			Byte(static_cast<uint8_t>(c));
		return Byte(0);
	}

	// Jump operands: a u16 counted from the operand itself, or a u32 counted from the end of the operand.
	CTokens& To16(const std::string& label)
	{
		m_fixups.push_back({m_bytes.size(), label, false});
		return U16(0);
	}
	CTokens& To32(const std::string& label)
	{
		m_fixups.push_back({m_bytes.size(), label, true});
		return U32(0);
	}
	CTokens& Label(const std::string& label)
	{
		// Placing the same label again moves it, and earlier jumps to it follow, since targets are
		// looked up in Bytes().
		m_labels[label] = m_bytes.size();
		return *this;
	}
	size_t Here() const { return m_bytes.size(); }

	// Patches a copy, so the builder can be extended and read again. A jump to a label that was
	// never placed makes at() throw.
	std::vector<uint8_t> Bytes() const
	{
		std::vector<uint8_t> bytes = m_bytes;
		for (const SFixup& fixup : m_fixups)
		{
			size_t target = m_labels.at(fixup.label);
			if (fixup.wide)
			{
				// For an operand at 10 and a label at 20 this stores 20 - 14 = 6, where the narrow
				// form stores 20 - 10 = 10. A backward jump wraps round to the two's complement
				// value.
				uint32_t value = static_cast<uint32_t>(target - (fixup.pos + 4));
				for (int i = 0; i < 4; ++i)
					bytes[fixup.pos + i] = static_cast<uint8_t>(value >> (8 * i));
			}
			else
			{
				uint16_t value = static_cast<uint16_t>(target - fixup.pos);
				bytes[fixup.pos] = static_cast<uint8_t>(value);
				bytes[fixup.pos + 1] = static_cast<uint8_t>(value >> 8);
			}
		}
		return bytes;
	}

private:
	struct SFixup
	{
		size_t pos;
		std::string label;
		bool wide;
	};
	std::vector<uint8_t> m_bytes;
	std::vector<SFixup> m_fixups;
	std::map<std::string, size_t> m_labels;
};

} // namespace ScriptTest
