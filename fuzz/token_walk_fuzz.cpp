// Token streams from data: every walker stays inside the stream on any bytes, and preparation either refuses a
// stream untouched or prepares it in place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_target.h"
#include "gel/scripting/tokens/prepare.h"
#include "gel/scripting/tokens/token_dump.h"
#include "gel/scripting/tokens/token_walk.h"

namespace FuzzTarget_token_walk
{

namespace
{

// Its answers depend on the name alone, so a stream is prepared the same way on each run. Name
// 0x0A06 gives kind 2 (0x0A06 % 4) and value 0x0A (0x0A06 >> 8).
class CBindEverything : public Script::IScriptBinder
{
public:
	Script::SCallBinding FindCall(uint32_t name) const override
	{
		return {static_cast<Script::ECallKind>(name % 4), name >> 8};
	}
	bool PrepareInlineStructure(Script::MutableTokenBytes packed) const override
	{
		// Reversing works in place and keeps the length, so the stream around the structure does
		// not move.
		std::reverse(packed.begin(), packed.end());
		return true;
	}
};

void Check(bool condition)
{
	if (!condition)
		__builtin_trap();
}

} // namespace

ZUB_FUZZ_TARGET(token_walk)
{
	Script::TokenBytes stream(data, size);
	// Capping the start positions at 48 bounds the work, since a walker may run on to the end of a
	// long stream.
	for (size_t pos = 0; pos < std::min<size_t>(size, 48); ++pos)
	{
		for (size_t next : {Script::SkipToken(stream, pos), Script::SkipValue(stream, pos),
		                    Script::SkipToNextLine(stream, pos), Script::SkipParentheses(stream, pos),
		                    Script::SkipToEndOfScript(stream, pos), Script::SkipEndOfLines(stream, pos)})
			Check(next >= pos && next <= size);
		Script::GetLineNumber(stream, pos);
		// The first position may lie past the end: with size 10 and pos 9 it is 12.
		Script::PointsInsideScript(stream, pos + 3, pos);
		Script::CalculateScriptContentsChecksum(stream, pos);
	}
	Script::DumpTokens(stream);

	// Preparation writes in place, so it gets a copy and data stays as the reference for the
	// comparison.
	std::vector<uint8_t> copy(data, data + size);
	const CBindEverything binder;
	if (Script::PrepareScript(copy, binder) == Script::EPrepareResult::Malformed)
		Check(std::equal(copy.begin(), copy.end(), data));
	return 0;
}

} // namespace FuzzTarget_token_walk
