// The operator table of the expression evaluator: what each operator gives for each pair of operand types.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "loading/expression_internal.h"

namespace Script::detail
{

namespace
{

// The longest string sum, terminator included.
constexpr size_t kMaxStringSum = 200;

// Callers must have checked that the operand is an Integer or a Float, since any other type would
// be read through the float member. A float holds integers exactly only up to 2^24, so 16777217
// becomes 16777216.0 as soon as it meets a float operand.
float AsFloat(const CComponent& value)
{
	return value.GetType() == ESymbolType::Integer ? static_cast<float>(value.value.integer) : value.value.number;
}

// Integer arithmetic wraps as 32-bit two's complement, as the script machine's words do.
int32_t Wrap(uint32_t word) { return static_cast<int32_t>(word); }
// Reads the operand's 32 bits as unsigned, for an integer and a name alike. Sums, differences and
// products are formed on these words and turned back by Wrap, because signed overflow is undefined
// in C++: 0x7FFFFFFF + 1 becomes 0x80000000, which is INT32_MIN.
uint32_t Word(const CComponent& value) { return value.value.checksum; }

// Like the other setters here, writes type and value together and releases nothing that `out` held
// before, so it depends on `out` being empty. The component's name is left alone.
void SetInteger(CComponent* out, int32_t value)
{
	out->SetType(ESymbolType::Integer);
	out->value = UValue::FromInteger(value);
}
void SetFloat(CComponent* out, float value)
{
	out->SetType(ESymbolType::Float);
	out->value = UValue::FromFloat(value);
}
void SetName(CComponent* out, uint32_t value)
{
	out->SetType(ESymbolType::Name);
	out->value = UValue::FromChecksum(value);
}
// The new pair is handed to `out` and no other pointer to it is kept, so callers check their
// operands first and call this only once the result is certain.
void SetPair(CComponent* out, float x, float y)
{
	out->SetType(ESymbolType::Pair);
	out->value = UValue::FromPointer(new CPair(x, y));
}
void SetVector(CComponent* out, float x, float y, float z)
{
	out->SetType(ESymbolType::Vector);
	out->value = UValue::FromPointer(new CVector(x, y, z));
}
// Takes over the structure it is given instead of copying it, and marks it with the owned type,
// never the borrowed one. The caller must not delete it afterwards.
void SetStructure(CComponent* out, CStruct* structure)
{
	out->SetType(ESymbolType::Structure);
	out->value = UValue::FromPointer(structure);
}

// Records a value holds; a pair, vector, structure or array value without its record is treated as no value of that
// type at all (only a caller pushing hand-made components can make one).
const CPair* PairOf(const CComponent& value)
{
	return value.GetType() == ESymbolType::Pair ? value.value.pair : nullptr;
}
const CVector* VectorOf(const CComponent& value)
{
	return value.GetType() == ESymbolType::Vector ? value.value.vector : nullptr;
}
// Accepts the owned and the borrowed form, because reading a structure does not depend on who owns
// it. Null therefore means either another type or a missing record, and callers have to test for
// it.
const CStruct* StructureOf(const CComponent& value)
{
	return IsStructureType(value.GetType()) ? value.value.structure : nullptr;
}
const CArray* ArrayOf(const CComponent& value) { return IsArrayType(value.GetType()) ? value.value.array : nullptr; }

// The type is not looked at, so the caller must already know that the operand is a String. A null
// pointer reads as empty text, which lets a sum with it give the other operand unchanged.
const char* TextOf(const CComponent& value) { return value.value.string != nullptr ? value.value.string : ""; }
const char16_t* WideOf(const CComponent& value)
{
	return value.value.localString != nullptr ? value.value.localString : u"";
}

// The left operand is the container and the right one the index, counted from 0. Pairs and vectors
// give a float; arrays give whatever their element type is.
const char* Index(const CComponent& left, const CComponent& right, CComponent* out)
{
	if (right.GetType() != ESymbolType::Integer)
		return "[] index must be an integer";
	const int32_t index = right.value.integer;
	const ESymbolType type = left.GetType();
	if (type == ESymbolType::Pair)
	{
		const CPair* pair = PairOf(left);
		// The record is tested before the index so that the read below cannot go through null.
		// Only 0 for x and 1 for y are accepted.
		if (pair == nullptr || index < 0 || index > 1)
			return "Bad index used to dereference a pair";
		SetFloat(out, index == 0 ? pair->x : pair->y);
		return nullptr;
	}
	if (type == ESymbolType::Vector)
	{
		const CVector* vector = VectorOf(left);
		if (vector == nullptr || index < 0 || index > 2)
			return "Bad index used to dereference a vector";
		SetFloat(out, index == 0 ? vector->x : (index == 1 ? vector->y : vector->z));
		return nullptr;
	}
	if (IsArrayType(type))
	{
		const CArray* array = ArrayOf(left);
		// A negative index is refused before the cast, which would turn -1 into 4294967295. With
		// three elements, 2 is the last index accepted and 3 is refused.
		if (array == nullptr || index < 0 || static_cast<uint32_t>(index) >= array->GetSize())
			return "[] index out of range";
		// The last argument passes on whether the array itself is only borrowed, so that the
		// element can be treated in the same way.
		GetArrayElementComponent(array, static_cast<uint32_t>(index), out, type == ESymbolType::BorrowedArray);
		// A type still at None is the only sign that the element could not be delivered. The test
		// works only because `out` was empty on entry.
		if (out->GetType() == ESymbolType::None)
			return "Array type cannot be accessed using [] yet ...";
		return nullptr;
	}
	return "Array element operator not supported for this type";
}

// One token serves two purposes, chosen by the left operand: a dot product for pairs and vectors,
// member access for structures. For example (1, 2) . (3, 4) gives 1*3 + 2*4 = 11 as a float.
const char* Dot(const CComponent& left, const CComponent& right, CComponent* out)
{
	const ESymbolType type = left.GetType();
	if (type == ESymbolType::Pair)
	{
		const CPair* a = PairOf(left);
		const CPair* b = PairOf(right);
		if (a == nullptr || b == nullptr)
			return "Pair can only be dot producted with another pair";
		SetFloat(out, a->x * b->x + a->y * b->y);
		return nullptr;
	}
	if (type == ESymbolType::Vector)
	{
		const CVector* a = VectorOf(left);
		const CVector* b = VectorOf(right);
		if (a == nullptr || b == nullptr)
			return "Vector can only be dot producted with another vector";
		SetFloat(out, a->x * b->x + a->y * b->y + a->z * b->z);
		return nullptr;
	}
	if (IsStructureType(type))
	{
		if (right.GetType() != ESymbolType::Name)
			return "Structure dot operator requires 2nd arg to be a name";
		const CStruct* structure = StructureOf(left);
		// A structure without its record is reported in the same way as a missing member, so the
		// lookup is skipped for null.
		const CComponent* member = structure != nullptr ? structure->FindNamedComponent(right.value.checksum) : nullptr;
		if (member == nullptr)
			return "Structure dot operator cannot find the component to the right of the dot";
		CopyComponent(out, member, type == ESymbolType::BorrowedStructure, false);
		// The result is a bare operand, so the member's own name must not travel with it; name 0
		// marks a component as unnamed.
		out->name = 0;
		return nullptr;
	}
	return "Dot product not supported for this type";
}

// The left operand's type picks the case and the right one is then checked against it, so the
// order of operands matters: a name plus an integer gives a name, while an integer plus a name is
// refused.
const char* Add(const CComponent& left, const CComponent& right, CComponent* out)
{
	const ESymbolType l = left.GetType();
	const ESymbolType r = right.GetType();
	switch (l)
	{
	case ESymbolType::Integer:
		// Two integers stay an integer and wrap, while a float on the right turns the whole sum
		// into a float: 7 + 2 gives 9, and 7 + 0.5 gives 7.5.
		if (r == ESymbolType::Integer)
			SetInteger(out, Wrap(Word(left) + Word(right)));
		else if (r == ESymbolType::Float)
			SetFloat(out, AsFloat(left) + AsFloat(right));
		else
			return "Second arg cannot be added to an integer";
		return nullptr;
	case ESymbolType::Float:
		if (!IsNumberType(r))
			return "Second arg cannot be added to a float";
		SetFloat(out, AsFloat(left) + AsFloat(right));
		return nullptr;
	case ESymbolType::String:
	{
		if (r != ESymbolType::String)
			return "Second arg cannot be added to a string";
		std::string sum = TextOf(left);
		sum += TextOf(right);
		// The limit counts the terminator: 199 characters make 200 and pass, 200 characters make
		// 201 and are refused. The test comes before `out` is touched, so a refusal leaves nothing
		// to release.
		if (sum.size() + 1 > kMaxStringSum)
			return "Result of string addition too long";
		out->SetType(ESymbolType::String);
		out->value = UValue::FromPointer(CopyString(sum.c_str()));
		return nullptr;
	}
	case ESymbolType::LocalString:
	{
		if (r != ESymbolType::LocalString)
			return "Second arg cannot be added to a wide-string";
		std::u16string sum = WideOf(left);
		sum += WideOf(right);
		out->SetType(ESymbolType::LocalString);
		out->value = UValue::FromPointer(CopyLocalString(sum.c_str()));
		return nullptr;
	}
	case ESymbolType::Pair:
	{
		const CPair* a = PairOf(left);
		const CPair* b = PairOf(right);
		if (a == nullptr || b == nullptr)
			return "Second arg cannot be added to a pair";
		SetPair(out, a->x + b->x, a->y + b->y);
		return nullptr;
	}
	case ESymbolType::Vector:
	{
		const CVector* a = VectorOf(left);
		const CVector* b = VectorOf(right);
		if (a == nullptr || b == nullptr)
			return "Second arg cannot be added to a vector";
		SetVector(out, a->x + b->x, a->y + b->y, a->z + b->z);
		return nullptr;
	}
	case ESymbolType::Structure:
	case ESymbolType::BorrowedStructure:
	{
		if (!IsStructureType(r))
			return "Structure add operator requires 2nd arg to be a structure";
		// The sum is built in a new structure, left operand first, so neither operand changes. An
		// operand without its record adds nothing, and two such operands give an empty structure.
		auto* sum = new CStruct;
		if (const CStruct* a = StructureOf(left))
			sum->CopyFrom(a);
		if (const CStruct* b = StructureOf(right))
			sum->AppendStructure(b);
		SetStructure(out, sum);
		return nullptr;
	}
	case ESymbolType::Array:
	case ESymbolType::BorrowedArray:
	{
		// The left array is copied before the append so that the operand keeps its own elements.
		// The result is an owned array even when the left one was borrowed, and a left array
		// without its record counts as empty.
		auto* sum = new CArray;
		if (const CArray* a = ArrayOf(left))
			CopyArray(sum, a, false);
		// An element of another type than the array's is not appended: an array keeps one type for all elements.
		sum->AppendComponentValue(&right);
		out->SetType(ESymbolType::Array);
		out->value = UValue::FromPointer(sum);
		return nullptr;
	}
	case ESymbolType::Name:
		if (r != ESymbolType::Integer && r != ESymbolType::Name)
			return "Second arg cannot be added to a checksum";
		// The sum is taken modulo 2^32, so name 0xFFFFFFFF plus 2 gives name 1.
		SetName(out, Word(left) + Word(right));
		return nullptr;
	default:
		return "Addition not supported for this type";
	}
}

// Removes the components named `name` and the flag `name`.
void RemoveNamed(CStruct* structure, uint32_t name)
{
	structure->RemoveComponent(name);
	structure->RemoveFlag(name);
}

// Removes from a copy of the left structure, so the operand itself stays whole. Both checks on the
// right operand come before the copy is allocated, so a refusal has nothing to free.
const char* SubtractFromStructure(const CComponent& left, const CComponent& right, CComponent* out)
{
	const ESymbolType r = right.GetType();
	if (r != ESymbolType::Name && !IsArrayType(r) && !IsStructureType(r))
		return "Structure minus operator requires 2nd arg to be a name, an array of names, or a structure";
	// An empty array passes whatever its element type is, as it has no names to remove. For a
	// right operand that is not an array the pointer is null and the test is skipped.
	if (const CArray* names = ArrayOf(right);
	    names != nullptr && names->GetSize() > 0 && names->GetType() != ESymbolType::Name)
		return "Subtracting an array from a structure requires the array to be an array of names";

	auto* difference = new CStruct;
	if (const CStruct* source = StructureOf(left))
		difference->CopyFrom(source);
	// An array or structure without its record matches none of the three branches, so the result
	// is then a plain copy of the left operand.
	if (r == ESymbolType::Name)
	{
		RemoveNamed(difference, right.value.checksum);
	}
	else if (const CArray* names = ArrayOf(right))
	{
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			RemoveNamed(difference, names->GetChecksum(i).GetValue());
	}
	else if (const CStruct* removed = StructureOf(right))
	{
		for (const CComponent* component = removed->GetHead(); component != nullptr; component = component->next)
		{
			if (component->name == 0)
				difference->RemoveComponentOfType(0, component->GetType());
			else if (component->GetType() == ESymbolType::Name)
				RemoveNamed(difference, component->value.checksum);
		}
	}
	SetStructure(out, difference);
	return nullptr;
}

// Follows the same pattern as Add, with the left type picking the case, but covers fewer types:
// strings, arrays and names on the left end in the default message. Integers wrap, so 3 - 5 passes
// through 0xFFFFFFFE and comes back as -2.
const char* Subtract(const CComponent& left, const CComponent& right, CComponent* out)
{
	const ESymbolType l = left.GetType();
	const ESymbolType r = right.GetType();
	switch (l)
	{
	case ESymbolType::Integer:
		if (r == ESymbolType::Integer)
			SetInteger(out, Wrap(Word(left) - Word(right)));
		else if (r == ESymbolType::Float)
			SetFloat(out, AsFloat(left) - AsFloat(right));
		else
			return "Second arg cannot be subtracted from an integer";
		return nullptr;
	case ESymbolType::Float:
		if (!IsNumberType(r))
			return "Second arg cannot be subtracted from a float";
		SetFloat(out, AsFloat(left) - AsFloat(right));
		return nullptr;
	case ESymbolType::Pair:
	{
		const CPair* a = PairOf(left);
		const CPair* b = PairOf(right);
		if (a == nullptr || b == nullptr)
			return "Second arg cannot be subtracted from a pair";
		SetPair(out, a->x - b->x, a->y - b->y);
		return nullptr;
	}
	case ESymbolType::Vector:
	{
		const CVector* a = VectorOf(left);
		const CVector* b = VectorOf(right);
		if (a == nullptr || b == nullptr)
			return "Second arg cannot be subtracted from a vector";
		SetVector(out, a->x - b->x, a->y - b->y, a->z - b->z);
		return nullptr;
	}
	case ESymbolType::Structure:
	case ESymbolType::BorrowedStructure:
		return SubtractFromStructure(left, right, out);
	default:
		return "Subtraction not supported for this type";
	}
}

// A number times a pair or vector, either way round; false when `scaled` is neither.
bool Scale(const CComponent& scaled, float factor, CComponent* out)
{
	// The accessor returns null for any other type, so these lookups are the type checks too. A
	// pair or vector without its record also ends in false, and `out` is then untouched.
	if (const CPair* pair = PairOf(scaled))
	{
		SetPair(out, pair->x * factor, pair->y * factor);
		return true;
	}
	if (const CVector* vector = VectorOf(scaled))
	{
		SetVector(out, vector->x * factor, vector->y * factor, vector->z * factor);
		return true;
	}
	return false;
}

// Numbers multiply with numbers and scale pairs and vectors from either side, while two vectors
// give their cross product. Two pairs have no product here.
const char* Multiply(const CComponent& left, const CComponent& right, CComponent* out)
{
	const ESymbolType l = left.GetType();
	const ESymbolType r = right.GetType();
	switch (l)
	{
	case ESymbolType::Integer:
		// Only the low 32 bits of the product are kept, and they are the same for signed and
		// unsigned words: 65536 * 65536 gives 0.
		if (r == ESymbolType::Integer)
			SetInteger(out, Wrap(Word(left) * Word(right)));
		else if (r == ESymbolType::Float)
			SetFloat(out, AsFloat(left) * AsFloat(right));
		else if (!Scale(right, AsFloat(left), out))
			return "Second arg cannot be multiplied by an integer";
		return nullptr;
	case ESymbolType::Float:
		if (IsNumberType(r))
			SetFloat(out, AsFloat(left) * AsFloat(right));
		else if (!Scale(right, AsFloat(left), out))
			return "Second arg cannot be multiplied by a float";
		return nullptr;
	case ESymbolType::Pair:
		// The number check has to stand first, because AsFloat is only valid for an Integer or a
		// Float.
		if (!IsNumberType(r) || !Scale(left, AsFloat(right), out))
			return "Pair cannot be multiplied by second arg";
		return nullptr;
	case ESymbolType::Vector:
	{
		// Tried before the cross product: a number on the right scales the vector. Anything else
		// falls through, and a left vector without its record is then caught by the null test
		// below.
		if (IsNumberType(r) && Scale(left, AsFloat(right), out))
			return nullptr;
		const CVector* a = VectorOf(left);
		const CVector* b = VectorOf(right);
		if (a == nullptr || b == nullptr)
			return "Vector cannot be multiplied by second arg";
		// Swapping the operands flips the sign of this cross product. For example (1, 0, 0) * (0,
		// 1, 0) gives (0, 0, 1), and the reverse order gives (0, 0, -1).
		SetVector(out, a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
		return nullptr;
	}
	default:
		return "Multiplication not supported for this type";
	}
}

// The divisor is judged before the left type, so every case below can divide without testing
// again. As a result, a string divided by 0 reports a division by zero, not an unsupported type.
const char* Divide(const CComponent& left, const CComponent& right, CComponent* out)
{
	const ESymbolType l = left.GetType();
	const ESymbolType r = right.GetType();
	if (r == ESymbolType::Integer && right.value.integer == 0)
		return "Integer division by zero";
	// Floats close to zero count as zero: 0.0000005 is refused, 0.000002 is accepted. The sign
	// makes no difference.
	if (r == ESymbolType::Float && std::fabs(right.value.number) < 1e-6f)
		return "Float division by zero";
	switch (l)
	{
	case ESymbolType::Integer:
		// Two integers divide with truncation toward zero, so 7 / 2 gives 3 and -7 / 2 gives -3. A
		// float on the right keeps the fraction: 7 / 2.0 gives 3.5.
		if (r == ESymbolType::Integer)
		{
			// The one quotient that does not fit wraps, as the other integer operators do, instead of trapping.
			if (left.value.integer == INT32_MIN && right.value.integer == -1)
				SetInteger(out, INT32_MIN);
			else
				SetInteger(out, left.value.integer / right.value.integer);
		}
		else if (r == ESymbolType::Float)
		{
			SetFloat(out, AsFloat(left) / AsFloat(right));
		}
		else
		{
			return "Integer cannot be divided by second arg";
		}
		return nullptr;
	case ESymbolType::Float:
		if (!IsNumberType(r))
			return "Float cannot be divided by second arg";
		SetFloat(out, AsFloat(left) / AsFloat(right));
		return nullptr;
	case ESymbolType::Pair:
	{
		const CPair* pair = PairOf(left);
		if (!IsNumberType(r) || pair == nullptr)
			return "Pair cannot be divided by second arg";
		SetPair(out, pair->x / AsFloat(right), pair->y / AsFloat(right));
		return nullptr;
	}
	case ESymbolType::Vector:
	{
		const CVector* vector = VectorOf(left);
		if (!IsNumberType(r) || vector == nullptr)
			return "Vector cannot be divided by second arg";
		const float divisor = AsFloat(right);
		SetVector(out, vector->x / divisor, vector->y / divisor, vector->z / divisor);
		return nullptr;
	}
	default:
		return "Division not supported for this type";
	}
}

// Two vectors or two pairs are multiplied component by component, so (1, 2, 3) and (4, 5, 6) give
// (4, 10, 18). Every other combination is a truth test with an integer result.
const char* And(const CComponent& left, const CComponent& right, CComponent* out)
{
	const CVector* va = VectorOf(left);
	const CVector* vb = VectorOf(right);
	if (va != nullptr && vb != nullptr)
	{
		SetVector(out, va->x * vb->x, va->y * vb->y, va->z * vb->z);
		return nullptr;
	}
	const CPair* pa = PairOf(left);
	const CPair* pb = PairOf(right);
	if (pa != nullptr && pb != nullptr)
	{
		SetPair(out, pa->x * pb->x, pa->y * pb->y);
		return nullptr;
	}
	// A vector with a pair, or an operand without its record, also ends up here. The single &
	// calls GetTruth for both operands, with no short circuit.
	SetInteger(out, CExpressionEvaluator::GetTruth(&right) & CExpressionEvaluator::GetTruth(&left));
	return nullptr;
}

} // namespace

// Picks the function for the token code; an unknown code ends in the default message. The messages
// are string literals, so the caller can keep the pointer and must not free it. Comparisons, And
// and Or return null for all operands, while the others can refuse a pair of types.
const char* ApplyOperator(uint8_t op, const CComponent& left, const CComponent& right, CComponent* out)
{
	switch (static_cast<EToken>(op))
	{
	case EToken::StartArray:
		return Index(left, right, out);
	case EToken::Dot:
		return Dot(left, right, out);
	case EToken::Equals:
		// The comparison helpers receive the operands whatever their types are, and their answer
		// becomes the integer 1 or 0, as the result has to be a component like any other.
		SetInteger(out, ComponentsEqual(&left, &right) ? 1 : 0);
		return nullptr;
	case EToken::NotEqual:
		SetInteger(out, ComponentNotEqual(&left, &right) ? 1 : 0);
		return nullptr;
	case EToken::LessThan:
		SetInteger(out, ComponentLess(&left, &right) ? 1 : 0);
		return nullptr;
	case EToken::GreaterThan:
		SetInteger(out, ComponentGreater(&left, &right) ? 1 : 0);
		return nullptr;
	case EToken::LessThanEqual:
		SetInteger(out, ComponentLessOrEqual(&left, &right) ? 1 : 0);
		return nullptr;
	case EToken::GreaterThanEqual:
		SetInteger(out, ComponentGreaterOrEqual(&left, &right) ? 1 : 0);
		return nullptr;
	case EToken::Add:
		return Add(left, right, out);
	case EToken::Minus:
		return Subtract(left, right, out);
	case EToken::Multiply:
		return Multiply(left, right, out);
	case EToken::Divide:
		return Divide(left, right, out);
	case EToken::And:
		return And(left, right, out);
	case EToken::Or:
		// Unlike And, this has no component-wise form: two vectors give an integer as well.
		SetInteger(out, CExpressionEvaluator::GetTruth(&right) | CExpressionEvaluator::GetTruth(&left));
		return nullptr;
	default:
		return "Operator not supported";
	}
}

} // namespace Script::detail
