// Script source text: the compiler must refuse bad text with errors, and what it accepts must be a well-formed
// token stream whose jumps all land inside it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_target.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/tokens/token_walk.h"

namespace FuzzTarget_qcomp
{

namespace
{

bool TargetsInside(const std::vector<uint8_t>& out, size_t pos)
{
	using Script::EToken;
	const size_t size = out.size();
	// Both readers dereference their result unchecked, so the caller tests TokenSize first and the
	// || skips this function when that is 0.
	auto u16 = [&](size_t at) { return size_t{*Script::ReadHalfWord(out, at)}; };
	auto u32 = [&](size_t at) { return size_t{*Script::ReadWord(out, at)}; };
	switch (static_cast<EToken>(out[pos]))
	{
	case EToken::If:
	case EToken::Else:
	case EToken::ShortJump:
		// The offset counts from its own field, not the token: at pos 10 an offset of 5 lands on
		// 16. Landing exactly on size passes.
		return pos + 1 + u16(pos + 1) <= size;
	case EToken::ElseIf:
		return pos + 1 + u16(pos + 1) <= size && pos + 3 + u16(pos + 3) <= size;
	case EToken::Jump:
		// Here the offset counts from the end of the 5-byte token.
		return pos + 5 + u32(pos + 1) <= size;
	case EToken::Random:
	case EToken::Random2:
	case EToken::RandomNoRepeat:
	case EToken::RandomPermute:
	{
		const size_t count = u32(pos + 1);
		for (size_t i = 0; i < count; ++i)
		{
			// The 4-byte offsets follow count 2-byte entries: with pos 10 and count 3 they sit at
			// 21, 25 and 29, each counting from its own end.
			const size_t offset = pos + 5 + 2 * count + 4 * i;
			if (offset + 4 + u32(offset) > size)
				return false;
		}
		return true;
	}
	default:
		return true;
	}
}

} // namespace

ZUB_FUZZ_TARGET(qcomp)
{
	std::string_view text(reinterpret_cast<const char*>(data), size);
	Script::CQComp compiler;
	std::vector<uint8_t> out;
	if (!compiler.Compile(text, out))
	{
		if (compiler.GetErrors().empty() || !out.empty())
			__builtin_trap();
		return 0;
	}
	size_t pos = 0;
	while (Script::PeekCode(out, pos) != 0)
	{
		size_t tokenSize = Script::TokenSize(out, pos);
		// A zero size would also keep pos still and loop forever.
		if (tokenSize == 0 || !TargetsInside(out, pos))
			__builtin_trap();
		pos += tokenSize;
	}
	// The zero code that ended the walk must be the last byte.
	if (pos + 1 != out.size())
		__builtin_trap();
	return 0;
}

} // namespace FuzzTarget_qcomp
