/*
 * Readies a script's token stream for running by editing it in place. The end is located first,
 * then one pass swaps wide strings and hands inline structures to the binder, and a second pass
 * turns names at line starts into bound calls. Replacements keep token sizes, so positions stay
 * valid. Running it twice on one stream would swap the wide strings back.
 */
#include "gel/scripting/tokens/prepare.h"

#include <optional>

#include "gel/scripting/tokens/token_walk.h"

namespace Script
{

namespace
{

constexpr uint8_t PrepareCode(EToken token) { return ToByte(token); }

// Position of the endscript token, or nothing when a token before it cannot be stepped over.
std::optional<size_t> FindEndScript(TokenBytes stream)
{
	size_t p = 0;
	while (PeekCode(stream, p) != PrepareCode(EToken::EndScript))
	{
		size_t size = TokenSize(stream, p);
		if (size == 0)
			return std::nullopt;
		p += size;
	}
	return p;
}

// Reverses the bytes of every UTF-16 character of the wide string token at `pos`, up to its zero character.
void SwapWideString(MutableTokenBytes stream, size_t pos)
{
	size_t count = *ReadWord(stream, pos + 1);
	size_t first = pos + 5;
	// The count is in bytes, so an odd last byte is left alone: with 5, the pairs at 0 and 2 are
	// swapped.
	for (size_t i = 0; i + 1 < count; i += 2)
	{
		if (stream[first + i] == 0 && stream[first + i + 1] == 0)
			break;
		SwapHalfWord(stream, first + i);
	}
}

void BindCall(MutableTokenBytes stream, size_t pos, const IScriptBinder& binder)
{
	SCallBinding binding = binder.FindCall(*ReadWord(stream, pos + 1));
	switch (binding.kind)
	{
	case ECallKind::None:
		break;
	case ECallKind::Function:
		stream[pos] = PrepareCode(EToken::FunctionCall);
		WriteWord(stream, pos + 1, binding.index);
		break;
	case ECallKind::MemberEntry:
		stream[pos] = PrepareCode(EToken::MemberEntryCall);
		WriteWord(stream, pos + 1, binding.index);
		break;
	// Only the code changes here; the name's checksum stays as the operand for lookup at run time.
	case ECallKind::MemberByName:
		stream[pos] = PrepareCode(EToken::MemberCallByName);
		break;
	}
}

} // namespace

EPrepareResult PrepareScript(MutableTokenBytes stream, const IScriptBinder& binder)
{
	// Nothing is written before this check, so a Malformed stream is left unchanged.
	auto found = FindEndScript(stream);
	if (!found)
		return EPrepareResult::Malformed;
	const size_t end = *found;

	for (size_t p = 0; p < end; p += TokenSize(stream, p))
	{
		uint8_t code = stream[p];
		if (code == PrepareCode(EToken::WideString))
			SwapWideString(stream, p);
		else if (code == PrepareCode(EToken::InlineStruct))
		{
			size_t data = InlineStructDataOffset(p);
			if (!binder.PrepareInlineStructure(stream.subspan(data, *ReadHalfWord(stream, p + 1))))
				return EPrepareResult::StructureRejected;
		}
	}

	// Binding starts at the second line; a name on the first is left as it is.
	for (size_t p = SkipToNextLine(stream, 0); p < end;)
	{
		size_t q = p;
		uint8_t code = stream[q];
		if (code == PrepareCode(EToken::If) || code == PrepareCode(EToken::ElseIf))
		{
			q += TokenSize(stream, q);
			if (q < end && stream[q] == PrepareCode(EToken::Not))
				++q;
		}
		if (q < end && stream[q] == PrepareCode(EToken::Name))
			BindCall(stream, q, binder);
		size_t next = SkipToNextLine(stream, p);
		// No progress means the token at p cannot be sized; without this exit the loop would spin.
		if (next == p)
			break;
		p = next;
	}
	return EPrepareResult::Prepared;
}

} // namespace Script
