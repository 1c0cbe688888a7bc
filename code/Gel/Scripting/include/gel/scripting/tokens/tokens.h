// Script token codes: the one table that the walkers, the compiler, the dumper and the interpreter share.
//
// A compiled script is a stream of one-byte codes, each followed by its operands. Multi-byte operands are
// little-endian and unaligned, so every reader assembles them byte by byte. Wide-string characters are the
// exception: the compiler stores them big-endian and preparation swaps them in place (see prepare.h).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Script
{

// How a token's operands are laid out after its code byte.
enum class EOperands : uint8_t
{
	None,         // code byte only (size 1)
	Stays,        // cannot be stepped over: end of stream, or a code that never occurs in a compiled script
	Word,         // u32 (size 5)
	HalfWord,     // u16 offset (size 3)
	TwoHalfWords, // u16, u16 (size 5)
	Pair,         // 2 x f32 (size 9)
	Vector,       // 3 x f32 (size 13)
	Counted,      // u32 byte count n, then n bytes (size 5 + n)
	ChecksumText, // u32 checksum, zero-terminated text (size 5 + text + 1)
	RandomTable,  // u32 n, n x s16 weight, n x u32 offset (size 5 + 6n)
	PackedStruct, // u16 length L, padding to the next 4-aligned offset D >= P + 3, L bytes (ends at D + L)
};

// X(code, enumerator, operands, mnemonic). Ordered by code; every code from 0 to 77 is listed once.
#define ZUB_SCRIPT_TOKENS(X)                                                                                           \
	X(0, EndOfFile, Stays, "end")                                                                                      \
	X(1, EndOfLine, None, "eol")                                                                                       \
	X(2, EndOfLineNumber, Word, "line")                                                                                \
	X(3, StartStruct, None, "{")                                                                                       \
	X(4, EndStruct, None, "}")                                                                                         \
	X(5, StartArray, None, "[")                                                                                        \
	X(6, EndArray, None, "]")                                                                                          \
	X(7, Equals, None, "=")                                                                                            \
	X(8, Dot, None, ".")                                                                                               \
	X(9, Comma, None, ",")                                                                                             \
	X(10, Minus, None, "-")                                                                                            \
	X(11, Add, None, "+")                                                                                              \
	X(12, Divide, None, "/")                                                                                           \
	X(13, Multiply, None, "*")                                                                                         \
	X(14, OpenParenth, None, "(")                                                                                      \
	X(15, CloseParenth, None, ")")                                                                                     \
	X(16, Unused16, Stays, "unused16")                                                                                 \
	X(17, Unused17, None, "unused17")                                                                                  \
	X(18, LessThan, None, "<")                                                                                         \
	X(19, LessThanEqual, None, "<=")                                                                                   \
	X(20, GreaterThan, None, ">")                                                                                      \
	X(21, GreaterThanEqual, None, ">=")                                                                                \
	X(22, Name, Word, "name")                                                                                          \
	X(23, Integer, Word, "int")                                                                                        \
	X(24, Unused24, Word, "unused24")                                                                                  \
	X(25, Unused25, Stays, "unused25")                                                                                 \
	X(26, Float, Word, "float")                                                                                        \
	X(27, String, Counted, "string")                                                                                   \
	X(28, Unused28, Stays, "unused28")                                                                                 \
	X(29, Unused29, Stays, "unused29")                                                                                 \
	X(30, Vector, Vector, "vector")                                                                                    \
	X(31, Pair, Pair, "pair")                                                                                          \
	X(32, Begin, None, "begin")                                                                                        \
	X(33, Repeat, None, "repeat")                                                                                      \
	X(34, Break, None, "break")                                                                                        \
	X(35, Script, None, "script")                                                                                      \
	X(36, EndScript, None, "endscript")                                                                                \
	X(37, Unused37, None, "unused37")                                                                                  \
	X(38, Unused38, None, "unused38")                                                                                  \
	X(39, ElseIf, TwoHalfWords, "elseif")                                                                              \
	X(40, EndIf, None, "endif")                                                                                        \
	X(41, Return, None, "return")                                                                                      \
	X(42, Unused42, Stays, "unused42")                                                                                 \
	X(43, ChecksumName, ChecksumText, "checksumname")                                                                  \
	X(44, AllArgs, None, "<...>")                                                                                      \
	X(45, Arg, None, "arg")                                                                                            \
	X(46, Jump, Word, "jump")                                                                                          \
	X(47, Random, RandomTable, "random")                                                                               \
	X(48, RandomRange, None, "randomrange")                                                                            \
	X(49, At, Stays, "@")                                                                                              \
	X(50, Or, None, "||")                                                                                              \
	X(51, And, None, "&&")                                                                                             \
	X(52, Xor, None, "^")                                                                                              \
	X(53, Reserved53, None, "reserved53")                                                                              \
	X(54, Reserved54, None, "reserved54")                                                                              \
	X(55, Random2, RandomTable, "random2")                                                                             \
	X(56, RandomRange2, None, "randomrange2")                                                                          \
	X(57, Not, None, "not")                                                                                            \
	X(58, Unused58, None, "unused58")                                                                                  \
	X(59, Unused59, None, "unused59")                                                                                  \
	X(60, Switch, None, "switch")                                                                                      \
	X(61, EndSwitch, None, "endswitch")                                                                                \
	X(62, Case, None, "case")                                                                                          \
	X(63, Default, None, "default")                                                                                    \
	X(64, RandomNoRepeat, RandomTable, "randomnorepeat")                                                               \
	X(65, RandomPermute, RandomTable, "randompermute")                                                                 \
	X(66, Colon, None, ":")                                                                                            \
	X(67, FunctionCall, Word, "call")                                                                                  \
	X(68, MemberCallByName, Word, "membercallbyname")                                                                  \
	X(69, UseHeap, None, "useheap")                                                                                    \
	X(70, MemberEntryCall, Word, "membercall")                                                                         \
	X(71, If, HalfWord, "if")                                                                                          \
	X(72, Else, HalfWord, "else")                                                                                      \
	X(73, ShortJump, HalfWord, "shortjump")                                                                            \
	X(74, InlineStruct, PackedStruct, "inlinestruct")                                                                  \
	X(75, GlobalRef, None, "$")                                                                                        \
	X(76, WideString, Counted, "widestring")                                                                           \
	X(77, NotEqual, None, "!=")

// Token codes. Codes 67 and 70 carry, in this build, the index of a registered script function or member-function
// entry (not an address), so their size is the same 5 bytes on every platform.
enum class EToken : uint8_t
{
#define ZUB_SCRIPT_TOKEN_ENUM(code, name, operands, mnemonic) name = code,
	ZUB_SCRIPT_TOKENS(ZUB_SCRIPT_TOKEN_ENUM)
#undef ZUB_SCRIPT_TOKEN_ENUM
};

inline constexpr int kTokenCodeCount = 78; // codes 78..255 are not tokens and stay

struct STokenInfo
{
	EOperands operands = EOperands::Stays;
	const char* mnemonic = "invalid";
};

namespace detail
{

constexpr std::array<STokenInfo, 256> MakeTokenTable()
{
	std::array<STokenInfo, 256> table{};
#define ZUB_SCRIPT_TOKEN_INFO(code, name, ops, text) table[code] = STokenInfo{EOperands::ops, text};
	ZUB_SCRIPT_TOKENS(ZUB_SCRIPT_TOKEN_INFO)
#undef ZUB_SCRIPT_TOKEN_INFO
	return table;
}

inline constexpr std::array<STokenInfo, 256> kTokenTable = MakeTokenTable();

} // namespace detail

constexpr const STokenInfo& GetTokenInfo(uint8_t code) { return detail::kTokenTable[code]; }
constexpr const STokenInfo& GetTokenInfo(EToken token) { return detail::kTokenTable[static_cast<uint8_t>(token)]; }
constexpr uint8_t ToByte(EToken token) { return static_cast<uint8_t>(token); }

// A compiled token stream, read-only, and one that preparation may change in place.
using TokenBytes = std::span<const uint8_t>;
using MutableTokenBytes = std::span<uint8_t>;

// Unchecked little-endian loads, for operands whose token is already known to lie inside the stream.
inline uint32_t LoadWord(const uint8_t* bytes)
{
	return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
	       static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline uint16_t LoadHalfWord(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Little-endian operand access. Reads past the end give nothing; writes past the end write nothing and give
// nothing. A successful write returns the position after what it wrote. The readers are inline: the interpreter
// calls them for every operand it meets.
inline std::optional<uint32_t> ReadWord(TokenBytes stream, size_t pos)
{
	if (pos > stream.size() || stream.size() - pos < 4)
		return std::nullopt;
	return LoadWord(stream.data() + pos);
}
inline std::optional<uint16_t> ReadHalfWord(TokenBytes stream, size_t pos)
{
	if (pos > stream.size() || stream.size() - pos < 2)
		return std::nullopt;
	return LoadHalfWord(stream.data() + pos);
}
inline std::optional<float> ReadFloat(TokenBytes stream, size_t pos)
{
	if (pos > stream.size() || stream.size() - pos < 4)
		return std::nullopt;
	return std::bit_cast<float>(LoadWord(stream.data() + pos));
}
std::optional<size_t> WriteWord(MutableTokenBytes stream, size_t pos, uint32_t value);
std::optional<size_t> WriteHalfWord(MutableTokenBytes stream, size_t pos, uint16_t value);
std::optional<size_t> WriteFloat(MutableTokenBytes stream, size_t pos, float value);

// Byte-order swaps in place (one 32-bit word, one 16-bit word, two consecutive 32-bit words); false when the
// bytes are not all inside the stream, which is then unchanged.
bool SwapWord(MutableTokenBytes stream, size_t pos);
bool SwapHalfWord(MutableTokenBytes stream, size_t pos);
bool SwapWordPair(MutableTokenBytes stream, size_t pos);

// Offset of the packed data of an inline structure token at `pos`: the first multiple of 4 at or after pos + 3.
// Streams start at 4-aligned addresses, so alignment counted from the stream start equals address alignment.
constexpr size_t InlineStructDataOffset(size_t pos) { return (pos + 6) & ~size_t{3}; }

} // namespace Script
