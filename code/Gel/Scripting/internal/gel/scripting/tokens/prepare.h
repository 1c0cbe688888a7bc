// Preparation of a freshly decoded script stream, run by the script cache each time it decodes a payload.
#pragma once

#include <cstdint>

#include "gel/scripting/tokens/tokens.h"

namespace Script
{

// What a statement's leading name is bound to.
enum class ECallKind : uint8_t
{
	None,         // not a registered function: the statement keeps its name token
	Function,     // a registered script function: token 67 with the function's table index
	MemberEntry,  // a member function with an entry: token 70 with the entry's table index
	MemberByName, // a member function without an entry: token 68, keeping the name
};

struct SCallBinding
{
	ECallKind kind = ECallKind::None;
	uint32_t index = 0;
};

// The questions preparation asks of the rest of the script system. The symbol table and the structure reader
// answer them; preparation itself knows neither.
class IScriptBinder
{
public:
	virtual ~IScriptBinder() = default;

	// Binding of the global symbol `name` after following chains of name and global-reference symbols to the first
	// symbol of another type (or the last one found).
	virtual SCallBinding FindCall(uint32_t name) const = 0;

	// Converts one inline packed structure (the data bytes of token 74, in the stored byte order) in place so that
	// the structure reader can use it; false when the data is not a valid packed structure.
	virtual bool PrepareInlineStructure(MutableTokenBytes packed) const = 0;
};

enum class EPrepareResult : uint8_t
{
	Prepared,
	Malformed,         // a token before endscript cannot be stepped over; the stream is unchanged
	StructureRejected, // the binder refused an inline structure; the stream is half prepared and must be discarded
};

// Prepares the script that starts at the beginning of `stream`, in place:
//  1. every wide string before endscript is swapped from the stored big-endian order to little-endian, exactly once,
//     and every inline packed structure is handed to the binder;
//  2. from the second line on (the first holds the default parameters), a statement that starts with a name, or an
//     if/elseif (with an optional not) followed by a name, is rewritten as the binder directs.
EPrepareResult PrepareScript(MutableTokenBytes stream, const IScriptBinder& binder);

} // namespace Script
