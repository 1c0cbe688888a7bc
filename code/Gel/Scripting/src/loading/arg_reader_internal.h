// Helpers shared by the argument reader and the expression evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/struct.h"

namespace Script::detail
{

inline SReadResult ReadDone(size_t pos) { return {pos, false}; }
inline SReadResult ReadStop(size_t pos) { return {pos, true}; }

inline SReadContext NestedContext(const SReadContext& context)
{
	SReadContext nested = context;
	++nested.depth;
	return nested;
}

// ResolveJumps with the context's random-branch state; nothing for a malformed jump or random operator. The check
// for a jump or random token is inline, since nearly every value starts with neither.
std::optional<size_t> ResolveJumpsForSlow(TokenBytes stream, size_t pos, const SReadContext& context);
inline std::optional<size_t> ResolveJumpsFor(TokenBytes stream, size_t pos, const SReadContext& context)
{
	if (pos >= stream.size() || !IsJumpOrRandom(stream[pos]))
		return pos;
	return ResolveJumpsForSlow(stream, pos, context);
}

// `to` (cleared first) takes `from`'s type, value and size over; `from` is left empty. Names stay.
void MoveValue(CComponent* to, CComponent* from);

// A borrowed structure or array becomes a deep copy that the component owns.
void MakeOwned(CComponent* component);

// The name of the parameter reference (45, 22, name) at `pos`.
std::optional<uint32_t> ParameterName(TokenBytes stream, size_t pos);

// A global reference at `pos`: "$" with a name, or "$<x>" taking the name that parameter x holds.
struct SGlobalName
{
	size_t next = 0;    // after the reference
	bool found = false; // false for $<x> whose x is missing or holds no name
	uint32_t name = 0;
};
std::optional<SGlobalName> ReadGlobalName(TokenBytes stream, size_t pos, const CStruct* params);

} // namespace Script::detail
