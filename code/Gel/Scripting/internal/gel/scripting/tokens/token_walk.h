// Walkers over compiled token streams.
//
// Positions are byte offsets into a stream. Every walker is bounds-checked: a token whose operands would run past
// the end of the stream cannot be stepped over, exactly like the codes that "stay" (end of stream and codes that
// never occur in a compiled script), and a position at or past the end reads as the end of the stream. A walker
// never advances past such a token: it returns that token's position. Callers that loop must therefore stop when a
// walker hands back the position it was given (`CanSkipToken` tells the two apart up front).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gel/scripting/tokens/tokens.h"

namespace Script
{

// Code at `pos`, or EndOfFile at or past the end of the stream.
inline uint8_t PeekCode(TokenBytes stream, size_t pos)
{
	return pos < stream.size() ? stream[pos] : ToByte(EToken::EndOfFile);
}

namespace detail
{
// TokenSize for the operand kinds whose size is read from the stream.
size_t CountedTokenSize(TokenBytes stream, size_t pos);
} // namespace detail

// Size of the token at `pos`, or 0 when it cannot be stepped over. Inline for the fixed sizes, which are nearly
// every token the interpreter steps over.
inline size_t TokenSize(TokenBytes stream, size_t pos)
{
	if (pos >= stream.size())
		return 0;
	size_t size = 0;
	switch (GetTokenInfo(stream[pos]).operands)
	{
	case EOperands::None:
		return 1;
	case EOperands::Stays:
		return 0;
	case EOperands::Word:
	case EOperands::TwoHalfWords:
		size = 5;
		break;
	case EOperands::HalfWord:
		size = 3;
		break;
	case EOperands::Pair:
		size = 9;
		break;
	case EOperands::Vector:
		size = 13;
		break;
	default:
		return detail::CountedTokenSize(stream, pos);
	}
	return size <= stream.size() - pos ? size : 0;
}
inline bool CanSkipToken(TokenBytes stream, size_t pos) { return TokenSize(stream, pos) != 0; }

// Position after the token at `pos`; `pos` itself for a token that cannot be stepped over.
inline size_t SkipToken(TokenBytes stream, size_t pos) { return pos + TokenSize(stream, pos); }

// Position after the value at `pos`: a structure literal (3 to its matching 4), an array literal (5 to its matching
// 6), a name, integer, float or code 24, a string or wide string, a vector, a pair, or a global reference followed
// by a name. Any other code: `pos`. A literal whose closing token is never reached ends where the walk stopped.
size_t SkipValue(TokenBytes stream, size_t pos);

// True for the end-of-stream and both end-of-line codes.
bool IsEndOfLine(TokenBytes stream, size_t pos);

// First position that holds neither end-of-line code.
size_t SkipEndOfLines(TokenBytes stream, size_t pos);

// Position after the first end-of-line token met while no brace, bracket or parenthesis opened since `pos` is still
// open; the position of the end-of-stream code (or of a token that cannot be stepped over) when met first.
size_t SkipToNextLine(TokenBytes stream, size_t pos);

// From an open parenthesis: position after its matching close parenthesis (or where the walk stopped).
size_t SkipParentheses(TokenBytes stream, size_t pos);

// Position after the first endscript token, and after one line-number token directly behind it; where the walk
// stopped when there is no endscript.
size_t SkipToEndOfScript(TokenBytes stream, size_t pos);

// True when `pos` is the start of one of the tokens of the script that starts at `scriptStart`, its endscript
// token included.
bool PointsInsideScript(TokenBytes stream, size_t pos, size_t scriptStart);

// Plain CRC (seeded 0xFFFFFFFF, not inverted) over the bytes of every token before endscript except the two
// end-of-line tokens, so that moving code between lines does not change it. A script that starts with endscript
// gives 0xFFFFFFFF.
uint32_t CalculateScriptContentsChecksum(TokenBytes stream, size_t scriptStart = 0);

// Results of GetLineNumber that are not line numbers.
inline constexpr int kLineNumberNoPosition = -1;
inline constexpr int kLineNumberUnknownCached = -3;   // no line token, position inside a cached script
inline constexpr int kLineNumberUnknownUncached = -4; // no line token, anywhere else

// Source line of the statement at `pos`: the operand of the first line-number token at or after it. A plain end of
// line, endscript or a token that cannot be stepped over met first gives one of the "unknown" results, chosen by
// `insideCachedScript` (the script cache knows which streams are its own). A stream without data gives
// kLineNumberNoPosition.
int GetLineNumber(TokenBytes stream, size_t pos, bool insideCachedScript = false);

} // namespace Script
