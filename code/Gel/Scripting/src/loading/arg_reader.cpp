/*
 * Turns script tokens into typed values, argument lists, structures and arrays. BuildParameters
 * and ParseStructureLiteral share the ReadItems loop, which resolves jumps, recognises "name ="
 * pairs and hands each value to AddValueFromTokens or AddExpression. ReadValue reads a single
 * value and recurses into the structure and array parsers for nested literals. Each reader returns
 * a position to continue from or a malformed stop, which a caller must check before moving on. A
 * value may be absent from a well-formed read, so the component's type is tested separately from
 * the result.
 */
#include "gel/scripting/loading/arg_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "core/random.h"
#include "core/small_vector.h"
#include "gel/scripting/loading/expression.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "loading/arg_reader_internal.h"
#include "values/values_internal.h"

namespace Script
{

namespace detail
{

// Uses the random list of the context when it has one, else the shared StoredRandoms().
std::optional<size_t> ResolveJumpsForSlow(TokenBytes stream, size_t pos, const SReadContext& context)
{
	CStoredRandomList& randoms = context.randoms != nullptr ? *context.randoms : StoredRandoms();
	return ResolveJumps(stream, pos, context.script, randoms);
}

// Hands over the value, pointer included, without copying what it points at. The name is not
// moved, so callers set it afterwards.
void MoveValue(CComponent* to, CComponent* from)
{
	// Without this test, ClearValue would destroy the very value that is being moved.
	if (to == from)
		return;
	to->ClearValue();
	to->SetType(from->GetType());
	to->value = from->value;
	to->size = from->size;
	// The source must forget the value, or both components would own the same block.
	from->SetType(ESymbolType::None);
	from->value = UValue{};
	from->size = 0;
}

// Replaces a borrowed structure or array with a new one held by the component, so the value no
// longer depends on its lender. A null borrowed pointer becomes an empty container; other types
// stay as they are. The old pointer is simply overwritten, since it was never owned here.
void MakeOwned(CComponent* component)
{
	if (component->GetType() == ESymbolType::BorrowedStructure)
	{
		auto* copy = new CStruct;
		if (component->value.structure != nullptr)
			copy->CopyFrom(component->value.structure);
		component->SetType(ESymbolType::Structure);
		component->value = UValue::FromPointer(copy);
	}
	else if (component->GetType() == ESymbolType::BorrowedArray)
	{
		auto* copy = new CArray;
		if (component->value.array != nullptr)
			CopyArray(copy, component->value.array, false);
		component->SetType(ESymbolType::Array);
		component->value = UValue::FromPointer(copy);
	}
}

// The form is an Arg code, a Name code and a 32-bit checksum: 1 + 1 + 4 bytes, which is why
// callers continue at pos + 6.
std::optional<uint32_t> ParameterName(TokenBytes stream, size_t pos)
{
	if (PeekCode(stream, pos) != ToByte(EToken::Arg) || PeekCode(stream, pos + 1) != ToByte(EToken::Name))
		return std::nullopt;
	return ReadWord(stream, pos + 2);
}

// Reads the name behind a GlobalRef code, given directly or through a parameter. No result means
// malformed tokens. A result with found unset means the tokens were fine but the parameter is
// missing or holds no name, and its next position is still good for stepping past.
std::optional<SGlobalName> ReadGlobalName(TokenBytes stream, size_t pos, const CStruct* params)
{
	const uint8_t code = PeekCode(stream, pos + 1);
	if (code == ToByte(EToken::Name))
	{
		const std::optional<uint32_t> name = ReadWord(stream, pos + 2);
		if (!name)
			return std::nullopt;
		// GlobalRef code, Name code and four checksum bytes make 6.
		return SGlobalName{pos + 6, true, *name};
	}
	const std::optional<uint32_t> parameter = ParameterName(stream, pos + 1);
	if (!parameter)
		return std::nullopt;
	// The Arg code in between makes this form one byte longer, 7 in all.
	SGlobalName global{pos + 7, false, 0};
	const CComponent* held = params != nullptr ? params->FindNamedComponent(*parameter) : nullptr;
	if (held != nullptr && (held->GetType() == ESymbolType::Name || held->GetType() == ESymbolType::GlobalReference))
	{
		global.found = true;
		global.name = held->value.checksum;
	}
	return global;
}

} // namespace detail

namespace
{

using detail::ReadDone;
using detail::ReadStop;

bool IsCode(TokenBytes stream, size_t pos, EToken token) { return PeekCode(stream, pos) == ToByte(token); }

// The text of a string token: up to its first zero byte, and never past its byte count. Copied straight into the
// value's block, as CopyString would make it, without a string in between.
char* CopyStringOperand(TokenBytes stream, size_t pos)
{
	// The word is read without a test, so the caller must already have checked with CanSkipToken
	// that the whole token lies in the stream. The count follows the code byte, and the text
	// starts at pos + 5.
	const uint32_t count = *ReadWord(stream, pos + 1);
	const auto* bytes = reinterpret_cast<const char*>(stream.data() + pos + 5);
	// With no zero byte std::find returns the end, so the length is then the full count.
	const size_t length = static_cast<size_t>(std::find(bytes, bytes + count, '\0') - bytes);
	auto* copy = static_cast<char*>(detail::AllocBottomUp(length + 1));
	std::memcpy(copy, bytes, length);
	copy[length] = '\0';
	return copy;
}

// The units of a prepared wide-string token (little-endian), up to its first zero unit, copied straight into the
// value's block as CopyLocalString would make it.
char16_t* CopyWideOperand(TokenBytes stream, size_t pos)
{
	const uint32_t count = *ReadWord(stream, pos + 1);
	const uint8_t* bytes = stream.data() + pos + 5;
	// Units are put together from single bytes, since the token data may start at an odd address.
	const auto unitAt = [bytes](size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
	size_t length = 0;
	// The count is in bytes, and both bytes of a unit must lie inside it: a count of 5 allows
	// units 0 and 1 and ignores the odd last byte.
	while (2 * length + 1 < count && unitAt(length) != 0)
		++length;
	auto* copy = static_cast<char16_t*>(detail::AllocBottomUp((length + 1) * sizeof(char16_t)));
	for (size_t i = 0; i < length; ++i)
		copy[i] = unitAt(i);
	copy[length] = 0;
	return copy;
}

// Frees nothing and leaves the size alone, so the component must have been cleared before.
void SetValue(CComponent* out, ESymbolType type, UValue value)
{
	out->SetType(type);
	out->value = value;
}

// "script", a name, then the script's tokens up to after its endscript (and one line-number token behind it).
SReadResult ReadScriptLiteral(TokenBytes stream, size_t pos, CComponent* out)
{
	if (!IsCode(stream, pos + 1, EToken::Name) || !CanSkipToken(stream, pos + 1))
		return ReadStop(pos);
	// One byte for the script code and five for the name token. The name itself is stepped over
	// and not stored.
	const size_t body = pos + 6;
	size_t end = body;
	// Walks whole tokens instead of searching for the byte, because an operand may contain the
	// same byte value as EndScript.
	while (!IsCode(stream, end, EToken::EndScript))
	{
		if (!CanSkipToken(stream, end))
			return ReadStop(end);
		end = SkipToken(stream, end);
	}
	++end;
	if (IsCode(stream, end, EToken::EndOfLineNumber) && CanSkipToken(stream, end))
		end = SkipToken(stream, end);
	const size_t length = end - body;
	// A script value counts its bytes in 16 bits.
	if (length > UINT16_MAX)
		return ReadStop(pos);
	auto* copy = static_cast<uint8_t*>(detail::AllocBottomUp(length));
	std::memcpy(copy, stream.data() + body, length);
	SetValue(out, ESymbolType::Script, UValue::FromPointer(copy));
	// The length test above makes this narrowing lossless.
	out->size = static_cast<uint16_t>(length);
	return ReadDone(end);
}

// Adds an expression's result: under `name`, or unnamed with a structure's components appended; no result adds
// nothing.
SReadResult AddExpression(CStruct* target, TokenBytes stream, size_t pos, uint32_t name, const SReadContext& context)
{
	// The result is evaluated into a local component first, so a new one is allocated only when
	// there is a value to add. A malformed stop is passed on to the caller through the returned
	// result.
	CComponent result;
	const SReadResult read = EvaluateExpression(stream, pos, context, &result);
	const ESymbolType type = result.GetType();
	if (name == 0 && type == ESymbolType::Structure)
	{
		// Only the components go into the target; the temporary structure is then cleared here.
		target->AppendStructure(result.value.structure);
		result.ClearValue();
	}
	else if (type != ESymbolType::None)
	{
		auto* component = new CComponent;
		detail::MoveValue(component, &result);
		component->name = name;
		target->AddComponent(component);
	}
	return read;
}

// The loop of argument lists and structure literals. Arguments end (unconsumed) at the end of the line or a close
// parenthesis; a literal ends after its "}" and steps over end-of-line tokens anywhere.
SReadResult ReadItems(CStruct* target, TokenBytes stream, size_t pos, const SReadContext& context, bool literal)
{
	// Each round resolves jumps, tests for the end, reads one item and moves on to the position it
	// returned. In a literal, line ends are skipped both before and after the jump, since a jump
	// may land on one.
	for (;;)
	{
		if (literal)
			pos = SkipEndOfLines(stream, pos);
		const std::optional<size_t> resolved = detail::ResolveJumpsFor(stream, pos, context);
		if (!resolved)
			return ReadStop(pos);
		pos = *resolved;
		if (literal)
			pos = SkipEndOfLines(stream, pos);

		const uint8_t code = PeekCode(stream, pos);
		if (literal && code == ToByte(EToken::EndStruct))
			return ReadDone(pos + 1);
		// The end token stays unread, so the caller finds it at the returned position.
		if (!literal && (IsEndOfLine(stream, pos) || code == ToByte(EToken::CloseParenth)))
			return ReadDone(pos);

		SReadResult read;
		switch (static_cast<EToken>(code))
		{
		// A name is either the key of a "name = value" pair or a value by itself, and only the
		// token behind it tells which. Line ends may stand around the "=" in a literal but not in
		// an argument list, where a name at the end of a line is a plain value.
		case EToken::Name:
		{
			if (!CanSkipToken(stream, pos))
				return ReadStop(pos);
			size_t after = pos + 5;
			if (literal)
				after = SkipEndOfLines(stream, after);
			if (!IsCode(stream, after, EToken::Equals))
			{
				read = AddValueFromTokens(target, stream, pos, 0, context);
				break;
			}
			const uint32_t name = *ReadWord(stream, pos + 1);
			size_t valuePos = after + 1;
			if (literal)
				valuePos = SkipEndOfLines(stream, valuePos);
			// The value may itself begin with a jump. It is resolved before the parenthesis test,
			// which has to see the token that is really read.
			const std::optional<size_t> value = detail::ResolveJumpsFor(stream, valuePos, context);
			if (!value)
				return ReadStop(valuePos);
			if (IsCode(stream, *value, EToken::OpenParenth))
				read = AddExpression(target, stream, *value, name, context);
			else
				read = AddValueFromTokens(target, stream, *value, name, context);
			break;
		}
		case EToken::AllArgs:
			if (context.params != nullptr)
				target->AppendStructure(context.params);
			read = ReadDone(pos + 1);
			break;
		// An unnamed structure is parsed straight into the same target, which flattens it: { a=1 {
		// b=2 } } holds a and b side by side. A named one, as in c={ b=2 }, takes the branch above
		// and stays a component of its own.
		case EToken::StartStruct:
			read = ParseStructureLiteral(target, stream, pos, context);
			break;
		case EToken::Comma:
			read = ReadDone(pos + 1);
			break;
		case EToken::OpenParenth:
			read = AddExpression(target, stream, pos, 0, context);
			break;
		default:
			read = AddValueFromTokens(target, stream, pos, 0, context);
			break;
		}
		// Items added before the stop remain in the target.
		if (read.malformed)
			return read;
		pos = read.position;
	}
}

// Chooses the type for the whole array. The last element of a listed type other than integer wins,
// and integer counts only while nothing else has been seen: 1 and 2.5 give Float in either order,
// while 2.5 followed by a text gives String. Types not listed have no influence.
ESymbolType ArrayTypeOf(std::span<CComponent* const> elements)
{
	ESymbolType type = ESymbolType::None;
	for (const CComponent* element : elements)
	{
		switch (element->GetType())
		{
		case ESymbolType::Integer:
			if (type == ESymbolType::None)
				type = ESymbolType::Integer;
			break;
		case ESymbolType::Float:
		case ESymbolType::String:
		case ESymbolType::LocalString:
		case ESymbolType::Pair:
		case ESymbolType::Vector:
		case ESymbolType::Structure:
		case ESymbolType::Array:
		case ESymbolType::Name:
		case ESymbolType::GlobalReference:
			type = element->GetType();
			break;
		default:
			break;
		}
	}
	return type;
}

bool IsChecksumWord(ESymbolType type) { return type == ESymbolType::Integer || IsChecksumType(type); }

// Whether an element of `element` type can be stored in an array of `array` type, and the word it is stored as.
std::optional<UValue> ElementWord(ESymbolType array, const CComponent* element)
{
	const ESymbolType type = element->GetType();
	// For pointer types this is the element's own pointer, not a copy, so whoever stores it must
	// also take it away from the element.
	if (type == array)
		return element->value;
	if (array == ESymbolType::Float && type == ESymbolType::Integer)
		return UValue::FromFloat(static_cast<float>(element->value.integer));
	// Integers and checksums are all 32-bit words: a number among names is taken as a checksum.
	if (IsChecksumType(array) && IsChecksumWord(type))
		return UValue::FromChecksum(element->value.checksum);
	// No word means that the element does not fit, and FillArray leaves it out.
	return std::nullopt;
}

// An element whose value has been handed on must already be of type None, or its value would be
// freed here as well.
void FreeElements(std::span<CComponent* const> elements)
{
	for (CComponent* element : elements)
	{
		element->ClearValue();
		delete element;
	}
}

// Takes over the elements and deletes them all, stored or not. Unfitting ones are dropped: 1.5,
// "a" and 2 make a String array with the single element "a".
void FillArray(CArray* target, std::span<CComponent* const> elements)
{
	const ESymbolType type = ArrayTypeOf(elements);
	// Counted with the same test that the filling loop uses, so the size matches the number of
	// words written.
	uint32_t count = 0;
	for (const CComponent* element : elements)
		count += ElementWord(type, element).has_value() ? 1 : 0;
	target->Clear();
	// If the array refuses the size or type nothing is stored, and the elements are still freed
	// below.
	if (target->SetSizeAndType(count, type))
	{
		uint32_t index = 0;
		for (CComponent* element : elements)
		{
			const std::optional<UValue> word = ElementWord(type, element);
			if (!word)
				continue;
			target->GetData()[index++] = *word;
			// The array owns the value now.
			element->SetType(ESymbolType::None);
			element->value = UValue{};
		}
	}
	FreeElements(elements);
}

} // namespace

// Expects pos at the pair behind the range token. Two whole bounds give an integer, otherwise the
// result is a float; the bounds may come in either order.
SReadResult EvaluateRandomRange(TokenBytes stream, size_t pos, bool secondStream, CComponent* out)
{
	out->ClearValue();
	out->size = 0;
	if (!IsCode(stream, pos, EToken::Pair) || !CanSkipToken(stream, pos))
		return ReadStop(pos);
	const float x = *ReadFloat(stream, pos + 1);
	const float y = *ReadFloat(stream, pos + 5);
	auto draw = [secondStream](int n) { return secondStream ? Mth::Rnd2(n) : Mth::Rnd(n); };
	// Moves the bound 0.1 away from zero before truncating, so that 2.9999998 becomes 3 rather
	// than 2, and likewise -2.9999998 becomes -3.
	auto roundBound = [](float bound) { return TruncateToInteger(bound < 0.0f ? bound - 0.1f : bound + 0.1f); };
	const int32_t roundedX = roundBound(x);
	const int32_t roundedY = roundBound(y);
	// Both bounds must lie within 1e-5 of a whole number. (1, 3) draws integers, while (1, 2.5)
	// draws floats.
	if (std::fabs(x - static_cast<float>(roundedX)) < 1e-5f && std::fabs(y - static_cast<float>(roundedY)) < 1e-5f)
	{
		// Held in 64 bits because high - low + 1 can exceed 32 bits. For (3, 1) low is 1 and the
		// span 3, so a draw of 0 gives 1 and a draw of 2 gives 3.
		const int64_t low = std::min(roundedX, roundedY);
		const int64_t high = std::max(roundedX, roundedY);
		// A range wider than a draw can cover is drawn over the part that fits, from its low end.
		const int64_t span = std::min<int64_t>(high - low + 1, INT_MAX);
		SetValue(out, ESymbolType::Integer,
		         UValue::FromInteger(static_cast<int32_t>(low + draw(static_cast<int>(span)))));
	}
	else
	{
		const float low = std::min(x, y);
		const float high = std::max(x, y);
		// Step 32760 times the factor below is about 1, which reaches the high bound. For (1,
		// 2.5), step 16380 is about half way and gives 1.75.
		const auto step = static_cast<float>(draw(32761));
		SetValue(out, ESymbolType::Float, UValue::FromFloat(low + step * (high - low) * 3.0525032e-5f));
	}
	// A pair token is its code byte and two 4-byte floats.
	return ReadDone(pos + 9);
}

// Reads one value into out, which owns whatever was allocated for it. A component still of type
// None after a good read means that there was no value, as with a comma or an absent parameter.
SReadResult ReadValue(TokenBytes stream, size_t pos, const SReadContext& context, CComponent* out)
{
	out->ClearValue();
	out->size = 0;
	const std::optional<size_t> resolved = detail::ResolveJumpsFor(stream, pos, context);
	if (!resolved)
		return ReadStop(pos);
	pos = *resolved;
	const uint8_t code = PeekCode(stream, pos);
	// Every token with operands must lie wholly inside the stream before its operands are read.
	if (!CanSkipToken(stream, pos))
		return ReadStop(pos);
	const size_t next = SkipToken(stream, pos);
	switch (static_cast<EToken>(code))
	{
	case EToken::Name:
		SetValue(out, ESymbolType::Name, UValue::FromChecksum(*ReadWord(stream, pos + 1)));
		return ReadDone(next);
	case EToken::Integer:
		SetValue(out, ESymbolType::Integer, UValue::FromInteger(static_cast<int32_t>(*ReadWord(stream, pos + 1))));
		return ReadDone(next);
	case EToken::Float:
		SetValue(out, ESymbolType::Float, UValue::FromFloat(*ReadFloat(stream, pos + 1)));
		return ReadDone(next);
	case EToken::String:
		SetValue(out, ESymbolType::String, UValue::FromPointer(CopyStringOperand(stream, pos)));
		return ReadDone(next);
	case EToken::WideString:
		SetValue(out, ESymbolType::LocalString, UValue::FromPointer(CopyWideOperand(stream, pos)));
		return ReadDone(next);
	case EToken::Vector:
		SetValue(out, ESymbolType::Vector,
		         UValue::FromPointer(new CVector(*ReadFloat(stream, pos + 1), *ReadFloat(stream, pos + 5),
		                                         *ReadFloat(stream, pos + 9))));
		return ReadDone(next);
	case EToken::Pair:
		SetValue(out, ESymbolType::Pair,
		         UValue::FromPointer(new CPair(*ReadFloat(stream, pos + 1), *ReadFloat(stream, pos + 5))));
		return ReadDone(next);
	case EToken::StartStruct:
	{
		// Stored in out before parsing, so a literal that stops half way still has an owner. The
		// array case does the same.
		auto* structure = new CStruct;
		SetValue(out, ESymbolType::Structure, UValue::FromPointer(structure));
		return ParseStructureLiteral(structure, stream, pos, context);
	}
	case EToken::StartArray:
	{
		auto* array = new CArray;
		SetValue(out, ESymbolType::Array, UValue::FromPointer(array));
		return ParseArrayLiteral(array, stream, pos, context);
	}
	case EToken::Script:
		return ReadScriptLiteral(stream, pos, out);
	case EToken::AllArgs:
		// As a single value the parameters become a new structure; ReadItems instead spreads them
		// over its target.
		if (context.params != nullptr)
			SetValue(out, ESymbolType::Structure, UValue::FromPointer(new CStruct(*context.params)));
		return ReadDone(next);
	case EToken::Arg:
	{
		const std::optional<uint32_t> name = detail::ParameterName(stream, pos);
		if (!name)
			return ReadStop(pos);
		if (const CComponent* parameter =
		        context.params != nullptr ? context.params->FindNamedComponent(*name) : nullptr)
		{
			// The copied component may still be a borrowed one, so MakeOwned has to follow. The
			// name is reset because whoever files the value names it.
			CopyComponent(out, parameter, false, false);
			detail::MakeOwned(out);
			out->name = 0;
		}
		return ReadDone(pos + 6);
	}
	case EToken::RandomRange:
	case EToken::RandomRange2:
		// Passes the position behind the range token, where the pair is expected.
		return EvaluateRandomRange(stream, next, code == ToByte(EToken::RandomRange2), out);
	case EToken::GlobalRef:
	{
		// Only the name is stored, as a reference; the global's value is not looked up here.
		const std::optional<detail::SGlobalName> global = detail::ReadGlobalName(stream, pos, context.params);
		if (!global)
			return ReadStop(pos);
		if (global->found)
			SetValue(out, ESymbolType::GlobalReference, UValue::FromChecksum(global->name));
		return ReadDone(global->next);
	}
	case EToken::Comma:
		return ReadDone(next);
	default:
		return ReadStop(pos);
	}
}

// Adds one value under a name, or unnamed when name is 0. Parameters are handled here and not by
// ReadValue, because an unnamed structure among them has its components spread over the target.
SReadResult AddValueFromTokens(CStruct* target, TokenBytes stream, size_t pos, uint32_t name,
                               const SReadContext& context)
{
	const std::optional<size_t> resolved = detail::ResolveJumpsFor(stream, pos, context);
	if (!resolved)
		return ReadStop(pos);
	pos = *resolved;
	if (IsCode(stream, pos, EToken::AllArgs))
	{
		if (context.params != nullptr)
		{
			if (name != 0)
				target->AddStructure(name, context.params);
			else
				target->AppendStructure(context.params);
		}
		return ReadDone(pos + 1);
	}
	if (IsCode(stream, pos, EToken::Arg))
	{
		const std::optional<uint32_t> parameterName = detail::ParameterName(stream, pos);
		if (!parameterName)
			return ReadStop(pos);
		const CComponent* parameter =
		    context.params != nullptr ? context.params->FindNamedComponent(*parameterName) : nullptr;
		// With x holding { a=1 }, an unnamed use of x adds a=1 to the target, while y=<x> adds a
		// structure named y.
		if (parameter != nullptr && name == 0 && IsStructureType(parameter->GetType()))
		{
			if (parameter->value.structure != nullptr)
				target->AppendStructure(parameter->value.structure);
		}
		else if (parameter != nullptr)
		{
			auto* copy = new CComponent;
			CopyComponent(copy, parameter, false, false);
			detail::MakeOwned(copy);
			copy->name = name;
			target->AddComponent(copy);
		}
		return ReadDone(pos + 6);
	}

	CComponent value;
	const SReadResult read = ReadValue(stream, pos, context, &value);
	// Tests the type and not the result, so the part of a literal read before a malformed stop is
	// still added.
	if (value.GetType() != ESymbolType::None)
	{
		auto* component = new CComponent;
		detail::MoveValue(component, &value);
		component->name = name;
		target->AddComponent(component);
	}
	return read;
}

// Arguments come in two forms. Token arguments are parsed into target, while an inline structure
// leaves target untouched and is returned as packed bytes, which a caller must ask for by passing
// a pointer. The target must not be the context's own params, since it is cleared before they are
// read.
SReadResult BuildParameters(CStruct* target, TokenBytes stream, size_t pos, const SReadContext& context,
                            std::span<const uint8_t>* packed)
{
	if (IsCode(stream, pos, EToken::InlineStruct))
	{
		if (packed == nullptr || !CanSkipToken(stream, pos))
			return ReadStop(pos);
		// A view into the stream, not a copy, so it is valid only as long as the stream's bytes.
		const size_t data = InlineStructDataOffset(pos);
		*packed = stream.subspan(data, *ReadHalfWord(stream, pos + 1));
		return ReadDone(SkipToken(stream, pos));
	}
	if (packed != nullptr)
		*packed = {};
	target->Clear();
	return ReadItems(target, stream, pos, context, false);
}

// The target is not cleared: ReadItems relies on this to merge an unnamed nested structure into
// the one being built. The depth limit bounds the recursion through nested literals.
SReadResult ParseStructureLiteral(CStruct* target, TokenBytes stream, size_t pos, const SReadContext& context)
{
	if (!IsCode(stream, pos, EToken::StartStruct) || context.depth >= kMaxReadDepth)
		return ReadStop(pos);
	return ReadItems(target, stream, pos + 1, detail::NestedContext(context), true);
}

SReadResult ParseArrayLiteral(CArray* target, TokenBytes stream, size_t pos, const SReadContext& context)
{
	// A refusal here returns before the target is touched, unlike a malformed element later on.
	if (!IsCode(stream, pos, EToken::StartArray) || context.depth >= kMaxReadDepth)
		return ReadStop(pos);
	const SReadContext nested = detail::NestedContext(context);
	// Most literals are short: their elements are gathered on the stack, so reading one allocates no list.
	Core::CSmallVector<CComponent*, 16> elements;
	SReadResult read = ReadDone(pos + 1);
	pos += 1;
	for (;;)
	{
		// Separators are optional and may repeat, so "1,,2" gives two elements. They are skipped
		// again after a jump, which may land on one.
		auto skipSeparators = [&]
		{
			while (IsCode(stream, pos, EToken::Comma) || IsCode(stream, pos, EToken::EndOfLine) ||
			       (IsCode(stream, pos, EToken::EndOfLineNumber) && CanSkipToken(stream, pos)))
				pos = SkipToken(stream, pos);
		};
		skipSeparators();
		const std::optional<size_t> resolved = detail::ResolveJumpsFor(stream, pos, nested);
		if (!resolved)
		{
			read = ReadStop(pos);
			break;
		}
		pos = *resolved;
		skipSeparators();
		if (IsCode(stream, pos, EToken::EndArray))
		{
			read = ReadDone(pos + 1);
			break;
		}
		auto* element = new CComponent;
		// Elements are read as plain values, so an open parenthesis stops the read as malformed.
		read = ReadValue(stream, pos, nested, element);
		// A read without a value, such as an absent parameter, adds no element and the array is
		// shorter for it.
		if (element->GetType() != ESymbolType::None)
			elements.PushBack(element);
		else
			delete element;
		if (read.malformed)
			break;
		pos = read.position;
	}
	// Runs after a malformed stop too, because the list holds bare pointers that FillArray frees.
	// The array then keeps the fitting elements read so far.
	FillArray(target, elements.Items());
	return read;
}

} // namespace Script
