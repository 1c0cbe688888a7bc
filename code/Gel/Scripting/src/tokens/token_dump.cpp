/*
 * Renders a token stream as text, one line per token with its position, mnemonic and decoded
 * operands. The walk sizes each token before its operands are read, which is what lets the operand
 * code read without checks of its own. It stops at the first token without a size, so it runs on
 * past the end of a script into whatever follows.
 */
#include "gel/scripting/tokens/token_dump.h"

#include <cstdarg>
#include <cstdio>

#include "gel/scripting/tokens/token_walk.h"

namespace Script
{

namespace
{

__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...)
{
	char buffer[256];
	va_list args;
	va_start(args, format);
	int length = std::vsnprintf(buffer, sizeof buffer, format, args);
	va_end(args);
	// vsnprintf returns the length the full text would have had, so longer output is cut to the
	// 255 characters that fit; an error adds nothing.
	if (length > 0)
		out.append(buffer,
		           static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer - 1);
}

void AppendText(std::string& out, TokenBytes text)
{
	out += '\'';
	for (uint8_t c : text)
	{
		if (c == 0)
			break;
		// Quotes and backslashes are escaped too, so a quote in the output can only be a
		// delimiter.
		if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'')
			out += static_cast<char>(c);
		else
			Append(out, "\\x%02X", c);
	}
	out += '\'';
}

uint32_t Word(TokenBytes stream, size_t pos) { return *ReadWord(stream, pos); }

// `size` must be the nonzero TokenSize of the token at `pos`; the reads below are dereferenced on
// that promise.
void AppendOperands(std::string& out, TokenBytes stream, size_t pos, size_t size)
{
	const auto code = static_cast<EToken>(stream[pos]);
	switch (GetTokenInfo(code).operands)
	{
	case EOperands::None:
	case EOperands::Stays:
		break;
	case EOperands::Word:
		if (code == EToken::Integer)
			Append(out, " %d", static_cast<int32_t>(Word(stream, pos + 1)));
		else if (code == EToken::Float)
			Append(out, " %.9g", *ReadFloat(stream, pos + 1));
		else if (code == EToken::EndOfLineNumber || code == EToken::FunctionCall || code == EToken::MemberEntryCall)
			Append(out, " %u", Word(stream, pos + 1));
		else if (code == EToken::Jump)
			Append(out, " -> %zu", pos + 5 + Word(stream, pos + 1));
		else
			Append(out, " 0x%08X", Word(stream, pos + 1));
		break;
	case EOperands::HalfWord:
		// The offset counts from its own first byte: at position 10, an offset of 7 leads to 18. A
		// Jump counts from the end of its operand instead, so the same numbers lead to 22.
		Append(out, " -> %zu", pos + 1 + *ReadHalfWord(stream, pos + 1));
		break;
	case EOperands::TwoHalfWords:
		Append(out, " -> %zu, -> %zu", pos + 1 + *ReadHalfWord(stream, pos + 1),
		       pos + 3 + *ReadHalfWord(stream, pos + 3));
		break;
	case EOperands::Pair:
		Append(out, " (%.9g, %.9g)", *ReadFloat(stream, pos + 1), *ReadFloat(stream, pos + 5));
		break;
	case EOperands::Vector:
		Append(out, " (%.9g, %.9g, %.9g)", *ReadFloat(stream, pos + 1), *ReadFloat(stream, pos + 5),
		       *ReadFloat(stream, pos + 9));
		break;
	case EOperands::Counted:
		if (code == EToken::String)
		{
			out += ' ';
			AppendText(out, stream.subspan(pos + 5, size - 5));
		}
		else
		{
			out += " \"";
			// Bytes are shown in stream order, so a wide string reads differently before and after
			// its characters are swapped.
			for (size_t i = pos + 5; i + 1 < pos + size; i += 2)
				Append(out, "%s%02X%02X", i == pos + 5 ? "" : " ", stream[i], stream[i + 1]);
			out += '"';
		}
		break;
	case EOperands::ChecksumText:
		Append(out, " 0x%08X ", Word(stream, pos + 1));
		AppendText(out, stream.subspan(pos + 5, size - 5));
		break;
	case EOperands::RandomTable:
	{
		uint32_t count = Word(stream, pos + 1);
		Append(out, " n=%u", count);
		for (uint32_t i = 0; i < count; ++i)
		{
			// The weights, two bytes each, come before all the offsets. With a count of 2 at
			// position 0, the weights are at 5 and 7 and the offsets at 9 and 13; a first offset
			// of 20 leads to 9 + 4 + 20 = 33.
			size_t offsetPos = pos + 5 + 2 * size_t{count} + 4 * size_t{i};
			Append(out, " [w=%d -> %zu]", static_cast<int16_t>(*ReadHalfWord(stream, pos + 5 + 2 * size_t{i})),
			       offsetPos + 4 + Word(stream, offsetPos));
		}
		break;
	}
	case EOperands::PackedStruct:
		Append(out, " length=%u data@%zu", *ReadHalfWord(stream, pos + 1), InlineStructDataOffset(pos));
		break;
	}
}

} // namespace

std::string DumpTokens(TokenBytes stream, size_t start)
{
	std::string out;
	size_t p = start;
	for (;;)
	{
		uint8_t code = PeekCode(stream, p);
		size_t size = TokenSize(stream, p);
		Append(out, "%6zu: %s", p, GetTokenInfo(code).mnemonic);
		if (size == 0)
		{
			if (code != ToByte(EToken::EndOfFile) || p < stream.size())
				Append(out, "%s", code == ToByte(EToken::EndOfFile) ? "\n" : " (cannot step over)\n");
			else
				out += " (past the end)\n";
			return out;
		}
		AppendOperands(out, stream, p, size);
		out += '\n';
		p += size;
	}
}

} // namespace Script
