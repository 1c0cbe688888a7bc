/*
 * Steps through token streams to find where values, groups, lines and scripts end, and derives a
 * contents checksum and line numbers on the way. Nearly everything rests on TokenSize, which gives
 * 0 for a token that cannot be stepped over. A walk ends there instead of reading on, so the
 * skipping functions may return a position short of what was sought. Nothing here changes the
 * stream.
 */
#include "gel/scripting/tokens/token_walk.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/crc.h"

namespace Script
{

namespace
{

constexpr uint8_t WalkCode(EToken token) { return ToByte(token); }

// Total size from `pos` when it fits in the stream, else 0. Sizes come from data, so the sum is formed in 64 bits.
size_t SizeIfFits(TokenBytes stream, size_t pos, uint64_t size)
{
	// `pos` must not lie past the end of the stream, or this subtraction wraps and any size seems
	// to fit.
	uint64_t available = stream.size() - pos;
	return size <= available ? static_cast<size_t>(size) : 0;
}

// Walks the tokens from `pos`: `step(code, p, size)` sees each token that can be sized and answers where the walk
// ends, or nothing to go on to the next; a token that cannot be sized ends the walk at its start.
template <class Step> size_t WalkTokens(TokenBytes stream, size_t pos, Step&& step)
{
	for (size_t p = pos;;)
	{
		const uint8_t code = PeekCode(stream, p);
		const size_t size = TokenSize(stream, p);
		// Testing for 0 before calling `step` means a step can rely on a nonzero size, and the
		// walk moves forward each round.
		if (size == 0)
			return p;
		if (const std::optional<size_t> end = step(code, p, size))
			return *end;
		p += size;
	}
}

// Walks from an opening token to the token after its matching close, counting only that pair.
size_t SkipGroup(TokenBytes stream, size_t pos, uint8_t open, uint8_t close)
{
	int depth = 0;
	return WalkTokens(stream, pos,
	                  [&](uint8_t code, size_t p, size_t size) -> std::optional<size_t>
	                  {
		                  if (code == open)
			                  ++depth;
		                  else if (code == close)
			                  --depth;
		                  // For an opening token inside another of its kind, depth runs 1, 2, 1, 0
		                  // and the walk ends after the outer close. If the first token is not the
		                  // opening one, depth is still 0 and only that token is skipped.
		                  if (depth <= 0)
			                  return p + size;
		                  return std::nullopt;
	                  });
}

// Crc::UpdateBytes counts in int; a string token may in principle be longer.
uint32_t UpdateCrc(TokenBytes bytes, uint32_t crc)
{
	constexpr size_t kChunk = 1u << 30;
	for (size_t done = 0; done < bytes.size(); done += kChunk)
	{
		size_t count = std::min(kChunk, bytes.size() - done);
		crc = Crc::UpdateBytes(bytes.data() + done, static_cast<int>(count), crc);
	}
	return crc;
}

} // namespace

namespace detail
{

// Sizes the kinds whose length depends on their data. Other kinds give 0 here, as does data that
// runs past the stream.
size_t CountedTokenSize(TokenBytes stream, size_t pos)
{
	if (pos >= stream.size())
		return 0;
	switch (GetTokenInfo(stream[pos]).operands)
	{
	case EOperands::Counted:
	{
		auto count = ReadWord(stream, pos + 1);
		return count ? SizeIfFits(stream, pos, 5 + uint64_t{*count}) : 0;
	}
	case EOperands::ChecksumText:
	{
		// The code and checksum must be present first, or the search length below would wrap.
		if (SizeIfFits(stream, pos, 5) == 0)
			return 0;
		const uint8_t* text = stream.data() + pos + 5;
		const void* zero = std::memchr(text, 0, stream.size() - pos - 5);
		// The 6 covers the code, the four checksum bytes and the closing zero: text "abc" has its
		// zero at index 3, giving 9 bytes.
		return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text) + 6 : 0;
	}
	case EOperands::RandomTable:
	{
		auto count = ReadWord(stream, pos + 1);
		// Each branch takes a two-byte weight and a four-byte offset, so a count of 2 gives 17
		// bytes. Only the table is covered; the branches themselves follow as ordinary tokens.
		return count ? SizeIfFits(stream, pos, 5 + 6 * uint64_t{*count}) : 0;
	}
	case EOperands::PackedStruct:
	{
		auto length = ReadHalfWord(stream, pos + 1);
		if (!length)
			return 0;
		// Measuring back from the end of the data also counts any bytes between the length field
		// and the start of the data.
		size_t end = InlineStructDataOffset(pos) + *length;
		return end <= stream.size() ? end - pos : 0;
	}
	default:
		return 0;
	}
}

} // namespace detail

// Returns `pos` unchanged when no value starts there, so callers must check for progress before
// looping on it.
size_t SkipValue(TokenBytes stream, size_t pos)
{
	switch (static_cast<EToken>(PeekCode(stream, pos)))
	{
	case EToken::StartStruct:
		return SkipGroup(stream, pos, WalkCode(EToken::StartStruct), WalkCode(EToken::EndStruct));
	case EToken::StartArray:
		return SkipGroup(stream, pos, WalkCode(EToken::StartArray), WalkCode(EToken::EndArray));
	case EToken::Name:
	case EToken::Integer:
	case EToken::Float:
	case EToken::Unused24:
	case EToken::String:
	case EToken::WideString:
	case EToken::Vector:
	case EToken::Pair:
		return SkipToken(stream, pos);
	case EToken::GlobalRef:
		// A reference is a value only together with the name behind it: one byte plus the five of
		// the name.
		if (PeekCode(stream, pos + 1) == WalkCode(EToken::Name) && CanSkipToken(stream, pos + 1))
			return pos + 6;
		return pos;
	default:
		return pos;
	}
}

bool IsEndOfLine(TokenBytes stream, size_t pos)
{
	// The end of the stream counts as a line end too, although SkipEndOfLines does not step over
	// it.
	uint8_t code = PeekCode(stream, pos);
	return code == WalkCode(EToken::EndOfFile) || code == WalkCode(EToken::EndOfLine) ||
	       code == WalkCode(EToken::EndOfLineNumber);
}

size_t SkipEndOfLines(TokenBytes stream, size_t pos)
{
	return WalkTokens(stream, pos,
	                  [](uint8_t code, size_t p, size_t) -> std::optional<size_t>
	                  {
		                  if (code != WalkCode(EToken::EndOfLine) && code != WalkCode(EToken::EndOfLineNumber))
			                  return p;
		                  return std::nullopt;
	                  });
}

// Line ends inside structures, arrays or parentheses belong to the surrounding line. The result
// lies just past the line end found, so an empty line is a line of its own.
size_t SkipToNextLine(TokenBytes stream, size_t pos)
{
	int depth = 0;
	return WalkTokens(stream, pos,
	                  [&depth](uint8_t code, size_t p, size_t size) -> std::optional<size_t>
	                  {
		                  switch (static_cast<EToken>(code))
		                  {
		                  case EToken::StartStruct:
		                  case EToken::StartArray:
		                  case EToken::OpenParenth:
			                  ++depth;
			                  break;
		                  case EToken::EndStruct:
		                  case EToken::EndArray:
		                  case EToken::CloseParenth:
			                  // Starting inside a group, its close arrives at depth 0. Going
			                  // negative would hide the line ends after it.
			                  depth = std::max(0, depth - 1);
			                  break;
		                  case EToken::EndOfLine:
		                  case EToken::EndOfLineNumber:
			                  if (depth == 0)
				                  return p + size;
			                  break;
		                  default:
			                  break;
		                  }
		                  return std::nullopt;
	                  });
}

size_t SkipParentheses(TokenBytes stream, size_t pos)
{
	if (PeekCode(stream, pos) != WalkCode(EToken::OpenParenth))
		return pos;
	return SkipGroup(stream, pos, WalkCode(EToken::OpenParenth), WalkCode(EToken::CloseParenth));
}

size_t SkipToEndOfScript(TokenBytes stream, size_t pos)
{
	return WalkTokens(stream, pos,
	                  [stream](uint8_t code, size_t p, size_t size) -> std::optional<size_t>
	                  {
		                  if (code != WalkCode(EToken::EndScript))
			                  return std::nullopt;
		                  const size_t after = p + size;
		                  // A numbered line end directly after the script belongs to it and is
		                  // skipped; a plain EndOfLine is not.
		                  if (PeekCode(stream, after) == WalkCode(EToken::EndOfLineNumber))
			                  return SkipToken(stream, after);
		                  return after;
	                  });
}

bool PointsInsideScript(TokenBytes stream, size_t pos, size_t scriptStart)
{
	size_t p = scriptStart;
	for (;;)
	{
		// Equality is tested before EndScript, so the position of the endscript token itself
		// counts as inside. A position within a token is stepped over and refused: with tokens at
		// 0, 5 and 10, 7 gives false.
		if (p == pos)
			return true;
		if (p > pos || PeekCode(stream, p) == WalkCode(EToken::EndScript))
			return false;
		size_t size = TokenSize(stream, p);
		if (size == 0)
			return false;
		p += size;
	}
}

uint32_t CalculateScriptContentsChecksum(TokenBytes stream, size_t scriptStart)
{
	uint32_t crc = 0xFFFFFFFFu;
	WalkTokens(stream, scriptStart,
	           [stream, &crc](uint8_t code, size_t p, size_t size) -> std::optional<size_t>
	           {
		           if (code == WalkCode(EToken::EndScript))
			           return p;
		           // Line ends are left out, so moving a script or changing its line breaks keeps
		           // the checksum. Other tokens count with code and operands, so binding calls in
		           // the stream can change it.
		           if (code != WalkCode(EToken::EndOfLine) && code != WalkCode(EToken::EndOfLineNumber))
			           crc = UpdateCrc(stream.subspan(p, size), crc);
		           return std::nullopt;
	           });
	return crc;
}

// Searches forward, because a line's number is stored in the token that ends it. A plain EndOfLine
// or the endscript token ends the search without a number.
int GetLineNumber(TokenBytes stream, size_t pos, bool insideCachedScript)
{
	if (stream.data() == nullptr)
		return kLineNumberNoPosition;
	const int unknown = insideCachedScript ? kLineNumberUnknownCached : kLineNumberUnknownUncached;
	size_t p = pos;
	for (;;)
	{
		uint8_t code = PeekCode(stream, p);
		size_t size = TokenSize(stream, p);
		if (size == 0 || code == WalkCode(EToken::EndOfLine) || code == WalkCode(EToken::EndScript))
			return unknown;
		if (code == WalkCode(EToken::EndOfLineNumber))
			return static_cast<int>(*ReadWord(stream, p + 1));
		p += size;
	}
}

} // namespace Script
