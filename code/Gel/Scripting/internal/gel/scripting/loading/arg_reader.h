// Reading arguments and values from a token stream: the arguments of a call up to the end of its line, single
// values, structure and array literals, parameter references (<x>, <...>), global references ($name, $<x>) and
// random ranges. Used for the arguments of every call, default parameters, return, assigned, switch and case
// values, and by the expression evaluator for its operands.
//
// Jump and random operators met where a value starts are resolved first, so a random operator can choose among
// alternative values.
//
// Every reader stops at a token it does not accept, without stepping over it, and says so (`malformed`); the caller
// then stops as well instead of reading the same token again. What was read before the stop stays in the target.
// Literals and expressions nested deeper than kMaxReadDepth are refused the same way.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "gel/scripting/tokens/tokens.h"

namespace Script
{

class CArray;
class CComponent;
class CFunctionRegistry;
class CScript;
class CStoredRandomList;
class CStruct;

inline constexpr int kMaxReadDepth = 64;

// What reading needs of the running script level.
struct SReadContext
{
	// The level's parameter structure, source of <x> and <...>; may be null.
	CStruct* params = nullptr;
	// The calling script: handed to script functions that expressions call, and owner of random-branch state. May be
	// null; it is never looked into here.
	CScript* script = nullptr;
	// Random-branch state; null uses the process-wide list.
	CStoredRandomList* randoms = nullptr;
	// Script functions that expressions call; null uses the process-wide registry.
	const CFunctionRegistry* functions = nullptr;
	// Literals and expressions already open around this read.
	int depth = 0;
};

struct SReadResult
{
	// After what was read; for a malformed read, the position of the token that stopped it.
	size_t position = 0;
	bool malformed = false;
};

// The arguments of a call, from `pos` up to (not over) the end of the line or a close parenthesis. When the first
// token is an inline packed structure, its data is handed back through `packed` and `target` is not touched; without
// `packed` such arguments are refused as malformed (they cannot be read here). Otherwise `packed` is cleared, and
// `target` is cleared and receives named values, flags, the contents of structure literals, the parameters for
// <...>, expression results (structures appended, others unnamed) and every other value unnamed.
SReadResult BuildParameters(CStruct* target, TokenBytes stream, size_t pos, const SReadContext& context,
                            std::span<const uint8_t>* packed = nullptr);

// One value added to `target` under `name` (0: unnamed). An unnamed <...> appends every parameter, an unnamed <x> of
// a structure appends its components; a missing <x>, $<x> or parameter structure adds nothing.
SReadResult AddValueFromTokens(CStruct* target, TokenBytes stream, size_t pos, uint32_t name,
                               const SReadContext& context);

// One value into `out` (cleared first; type 0 when nothing was read): names, numbers, strings, pairs, vectors,
// structure and array literals, script literals, <...> (a copy of the parameters), <x> (a deep copy), global
// references, random ranges. Structures and arrays in `out` are always its own.
SReadResult ReadValue(TokenBytes stream, size_t pos, const SReadContext& context, CComponent* out);

// From "{": the literal's contents added to `target` (end-of-line tokens skipped everywhere; a nested unnamed
// structure literal adds to the same structure); the position after the matching "}".
SReadResult ParseStructureLiteral(CStruct* target, TokenBytes stream, size_t pos, const SReadContext& context);

// From "[": `target` receives the elements (end-of-line tokens and commas skipped). The element type is that of the
// last element that is not an integer (integers alone make an integer array; integers in a float array are
// converted). An element that the array cannot hold under that type (a text among numbers, a structure among texts)
// is left out, since an array keeps one type for all its elements.
SReadResult ParseArrayLiteral(CArray* target, TokenBytes stream, size_t pos, const SReadContext& context);

// From the pair token that follows randomrange (first random stream) or randomrange2 (second stream): an integer
// between the bounds, both included, when both are whole numbers, else a float between them.
SReadResult EvaluateRandomRange(TokenBytes stream, size_t pos, bool secondStream, CComponent* out);

} // namespace Script
