// Computing decoded expressions, values and items (decoded_script.h) over a level's parameters or a loop's slots, as
// the walker computes them.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "gel/scripting/loading/expression.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/decoded_script.h"
#include "loading/expression_internal.h"

namespace Script
{

namespace
{

bool IsNumber(ESymbolType type) { return type == ESymbolType::Integer || type == ESymbolType::Float; }

uint8_t TypeByte(ESymbolType type) { return static_cast<uint8_t>(static_cast<uint8_t>(type) << 1); }

// Applies operator `token` to two numbers into `left`, as the walker's operator table does; false for an operator
// error or a result that is no number.
bool ApplyNumberOperator(uint8_t token, SDecodedNumber& left, const SDecodedNumber& right)
{
	if (left.type == ESymbolType::Integer && right.type == ESymbolType::Integer && IsIntegerFormOperator(token))
	{
		left.value = UValue::FromChecksum(ApplyIntegerOperator(token, left.value.checksum, right.value.checksum));
		return true;
	}
	CComponent a;
	a.SetType(left.type);
	a.value = left.value;
	CComponent b;
	b.SetType(right.type);
	b.value = right.value;
	CComponent result;
	const char* error = detail::ApplyOperator(token, a, b, &result);
	if (error != nullptr || !IsNumber(result.GetType()))
	{
		result.ClearValue();
		return false;
	}
	left = {result.GetType(), result.value};
	return true;
}

// Whether a parameter is a name that names no global: the walker reads the operand "<name>" of such a parameter as
// the name itself (a global's name would read as the global's value).
bool IsPlainName(const CComponent& parameter)
{
	return parameter.GetType() == ESymbolType::Name && ResolveSymbol(parameter.value.checksum) == nullptr;
}

// Whether a name in an expression is the name of a script function, as the walker resolves it there.
bool NamesScriptFunction(uint32_t name)
{
	const CSymbolTableEntry* symbol = ResolveSymbol(name);
	return symbol != nullptr && symbol->GetType() == ESymbolType::ScriptFunction;
}

// Runs postfix code whose Parameter and Member steps `operand` answers (false: the walker computes it).
template <typename Operand> bool EvaluateCode(std::span<const SDecodedCode> code, Operand operand, SDecodedNumber* out)
{
	SDecodedNumber stack[kMaxDecodedOperands + 1];
	int top = 0;
	for (const SDecodedCode& step : code)
	{
		switch (step.op)
		{
		case EDecodedOp::Integer:
			stack[top++] = {ESymbolType::Integer, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Float:
			stack[top++] = {ESymbolType::Float, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Name:
			// The walker calls a script function of that name where it stands, with the arguments after it.
			if (NamesScriptFunction(step.word))
				return false;
			stack[top++] = {ESymbolType::Name, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Parameter:
		case EDecodedOp::Member:
		case EDecodedOp::Element:
			if (!operand(step, &stack[top]))
				return false;
			++top;
			break;
		case EDecodedOp::Operator:
		{
			--top;
			if (!ApplyNumberOperator(step.token, stack[top - 1], stack[top]))
				return false;
			break;
		}
		}
	}
	if (top != 1)
		return false;
	*out = stack[0];
	return true;
}

// The index an element step reads over the slots: its constant, or the integer in the slot it names; false for a
// slot that holds no integer.
bool SlotIndex(const SDecodedCode& step, const SDecodedNumber* slots, uint32_t& index)
{
	index = step.member;
	if (step.token == 0)
		return true;
	if (slots[step.member].type != ESymbolType::Integer)
		return false;
	index = slots[step.member].value.checksum;
	return true;
}

// The quick path of both evaluators: code that is one operator of the integer form over two operands, each an
// integer constant or an integer that `read` (step, word) finds; false where the code is not of that form or `read`
// finds no integer.
template <typename Read> bool FoldIntegerPair(std::span<const SDecodedCode> code, Read read, uint32_t& result)
{
	if (code.size() != 3 || code[2].op != EDecodedOp::Operator || !IsIntegerFormOperator(code[2].token))
		return false;
	uint32_t operands[2];
	for (size_t i = 0; i < 2; ++i)
	{
		const SDecodedCode& step = code[i];
		if (step.op == EDecodedOp::Integer)
			operands[i] = step.word;
		else if (!read(step, operands[i]))
			return false;
	}
	result = ApplyIntegerOperator(code[2].token, operands[0], operands[1]);
	return true;
}

} // namespace

bool EvaluateDecoded(std::span<const SDecodedCode> code, const CStruct* params, CComponent* out)
{
	// Most expressions are one operator of the integer form over two integer constants, parameters or members of
	// structure parameters: computed here, as the operator table does, with one lookup per parameter.
	uint32_t folded = 0;
	const auto integerParameter = [params](const SDecodedCode& step, uint32_t& word)
	{
		if (step.op != EDecodedOp::Parameter && (step.op != EDecodedOp::Member || step.token != 0))
			return false;
		const CComponent* parameter = params->FindNamedComponent(step.word);
		// "<name>.member": a member of a structure parameter, as the code runner reads it.
		if (step.op == EDecodedOp::Member)
			parameter =
			    parameter != nullptr && IsStructureType(parameter->GetType()) && parameter->value.structure != nullptr
			        ? parameter->value.structure->FindNamedComponent(step.member)
			        : nullptr;
		if (parameter == nullptr || parameter->GetType() != ESymbolType::Integer)
			return false;
		word = parameter->value.checksum;
		return true;
	};
	if (params != nullptr && FoldIntegerPair(code, integerParameter, folded))
	{
		out->SetType(ESymbolType::Integer);
		out->value = UValue::FromChecksum(folded);
		return true;
	}
	const auto operand = [params](const SDecodedCode& step, SDecodedNumber* number)
	{
		const CComponent* parameter = params != nullptr ? params->FindNamedComponent(step.word) : nullptr;
		if (step.op == EDecodedOp::Element)
		{
			// Only an integer index inside an array of numbers or names; the walker reports every other case.
			if (parameter == nullptr || !IsArrayType(parameter->GetType()) || parameter->value.array == nullptr)
				return false;
			uint32_t index = step.member;
			if (step.token != 0)
			{
				const CComponent* held = params->FindNamedComponent(step.member);
				if (held == nullptr || held->GetType() != ESymbolType::Integer)
					return false;
				index = held->value.checksum;
			}
			const CArray* array = parameter->value.array;
			// An element of an array of names is a name operand (the index operator reads it as it is).
			if (index >= array->GetSize() || (!IsNumber(array->GetType()) && array->GetType() != ESymbolType::Name))
				return false;
			*number = {array->GetType(), array->GetData()[index]};
			return true;
		}
		if (step.op == EDecodedOp::Member)
		{
			if (parameter == nullptr || !IsStructureType(parameter->GetType()) || parameter->value.structure == nullptr)
				return false;
			parameter = parameter->value.structure->FindNamedComponent(step.member);
			if (step.token != 0)
			{
				if (parameter == nullptr || !IsStructureType(parameter->GetType()) ||
				    parameter->value.structure == nullptr)
					return false;
				parameter = parameter->value.structure->FindNamedComponent(step.inner);
			}
		}
		// A name is an operand too (an operator over it gives what the operator table gives), unless it is the
		// name of a global, whose value the walker reads in its place.
		if (parameter == nullptr ||
		    (!IsNumber(parameter->GetType()) && (step.op != EDecodedOp::Parameter || !IsPlainName(*parameter))))
			return false;
		*number = {parameter->GetType(), parameter->value};
		return true;
	};
	SDecodedNumber result;
	if (!EvaluateCode(code, operand, &result))
		return false;
	out->SetType(result.type);
	out->value = result.value;
	return true;
}

bool EvaluateDecodedSlots(std::span<const SDecodedCode> code, const SDecodedNumber* slots, SDecodedNumber* out,
                          const CArray* const* arrays)
{
	// Most loop code that the loop runner leaves to this is one operator of the integer form over an integer slot or
	// constant and an element of an array of integers (a sum over an array): computed here, as the general code
	// below computes it.
	uint32_t folded = 0;
	const auto integerOperand = [slots, arrays](const SDecodedCode& step, uint32_t& word)
	{
		if (step.op == EDecodedOp::Parameter && slots[step.word].type == ESymbolType::Integer)
		{
			word = slots[step.word].value.checksum;
			return true;
		}
		if (step.op != EDecodedOp::Element)
			return false;
		const CArray* array = arrays[step.word];
		uint32_t index = 0;
		if (!SlotIndex(step, slots, index))
			return false;
		if (array->GetType() != ESymbolType::Integer || index >= array->GetSize())
			return false;
		word = array->GetData()[index].checksum;
		return true;
	};
	if (arrays != nullptr && FoldIntegerPair(code, integerOperand, folded))
	{
		*out = {ESymbolType::Integer, UValue::FromChecksum(folded)};
		return true;
	}
	const auto operand = [slots, arrays](const SDecodedCode& step, SDecodedNumber* number)
	{
		if (step.op == EDecodedOp::Element)
		{
			// As EvaluateDecoded reads an element: an integer index inside an array of numbers or names.
			if (arrays == nullptr)
				return false;
			const CArray* array = arrays[step.word];
			uint32_t index = 0;
			if (!SlotIndex(step, slots, index))
				return false;
			// An element of an array of names is a name operand (the index operator reads it as it is).
			if (index >= array->GetSize() || (!IsNumber(array->GetType()) && array->GetType() != ESymbolType::Name))
				return false;
			*number = {array->GetType(), array->GetData()[index]};
			return true;
		}
		// A slot may hold a name, which an operator reads as the operator table does when it names no global.
		*number = slots[step.word];
		return step.op == EDecodedOp::Parameter &&
		       (IsNumber(number->type) ||
		        (number->type == ESymbolType::Name && ResolveSymbol(number->value.checksum) == nullptr));
	};
	return EvaluateCode(code, operand, out);
}

namespace
{

// The array parameter a lone element read "(<name>[index])" reads, and the index, when the index operator would
// read it without an error: an integer index inside an array parameter. Null otherwise.
const CArray* ElementArray(const SDecodedCode& step, const CStruct* params, uint32_t* index)
{
	const CComponent* parameter = params != nullptr ? params->FindNamedComponent(step.word) : nullptr;
	if (parameter == nullptr || !IsArrayType(parameter->GetType()) || parameter->value.array == nullptr)
		return nullptr;
	*index = step.member;
	if (step.token != 0)
	{
		const CComponent* held = params->FindNamedComponent(step.member);
		if (held == nullptr || held->GetType() != ESymbolType::Integer)
			return nullptr;
		*index = held->value.checksum;
	}
	// A negative index is a large one here.
	return *index < parameter->value.array->GetSize() ? parameter->value.array : nullptr;
}

// Whether `code` is one element read and nothing else.
bool IsLoneElement(std::span<const SDecodedCode> code) { return code.size() == 1 && code[0].op == EDecodedOp::Element; }

} // namespace

bool ReadDecodedElement(const SDecodedCode& step, const CStruct* params, CComponent* out)
{
	uint32_t index = 0;
	const CArray* array = ElementArray(step, params, &index);
	if (array == nullptr)
		return false;
	// The walker's index operator reads an element of the parameter's array through a view of it, so a structure or
	// array element is a view too; the expression's result is then made a copy of its own.
	GetArrayElementComponent(array, index, out, true);
	switch (out->GetType())
	{
	case ESymbolType::None:
		return false;
	case ESymbolType::BorrowedStructure:
	{
		auto* copy = new CStruct;
		if (out->value.structure != nullptr)
			copy->CopyFrom(out->value.structure);
		out->SetType(ESymbolType::Structure);
		out->value = UValue::FromPointer(copy);
		break;
	}
	case ESymbolType::BorrowedArray:
	{
		auto* copy = new CArray;
		if (out->value.array != nullptr)
			CopyArray(copy, out->value.array, false);
		out->SetType(ESymbolType::Array);
		out->value = UValue::FromPointer(copy);
		break;
	}
	default:
		break;
	}
	out->size = 0;
	return true;
}

bool ComputeDecodedValue(const CDecodedScript& script, const SDecodedValue& value, const CStruct* params,
                         CComponent* out)
{
	switch (value.kind)
	{
	case EDecodedValue::Integer:
		out->typeByte = TypeByte(ESymbolType::Integer);
		out->value = UValue::FromChecksum(value.word);
		return true;
	case EDecodedValue::Float:
		out->typeByte = TypeByte(ESymbolType::Float);
		out->value = UValue::FromChecksum(value.word);
		return true;
	case EDecodedValue::Name:
		out->typeByte = TypeByte(ESymbolType::Name);
		out->value = UValue::FromChecksum(value.word);
		return true;
	case EDecodedValue::Parameter:
	{
		const CComponent* parameter = params != nullptr ? params->FindNamedComponent(value.word) : nullptr;
		if (parameter == nullptr)
			return true;
		const ESymbolType type = parameter->GetType();
		if (!IsNumber(type) && type != ESymbolType::Name)
			return false;
		// What CopyComponent leaves in an empty component for a number or name: the value itself, no size.
		out->name = parameter->name;
		out->typeByte = TypeByte(type);
		out->value = parameter->value;
		out->size = 0;
		return true;
	}
	case EDecodedValue::Expression:
	{
		const std::span<const SDecodedCode> code = script.Code(value);
		if (IsLoneElement(code))
		{
			// An element of an array of names is a name, which owns nothing either.
			uint32_t index = 0;
			const CArray* array = ElementArray(code[0], params, &index);
			if (array == nullptr || array->GetType() != ESymbolType::Name)
				return EvaluateDecoded(code, params, out);
			out->typeByte = TypeByte(ESymbolType::Name);
			out->value = array->GetData()[index];
			out->size = 0;
			return true;
		}
		if (!EvaluateDecoded(code, params, out))
			return false;
		out->size = 0;
		return true;
	}
	case EDecodedValue::None:
	case EDecodedValue::Structure:
	case EDecodedValue::String:
		break;
	}
	return false;
}

bool AddDecodedItem(const CDecodedScript& script, CStruct* target, const SDecodedItem& item, const CStruct* params)
{
	// The values most arguments are, added straight from their source (as ComputeDecodedValue reads them).
	switch (item.value.kind)
	{
	case EDecodedValue::Integer:
		target->AddValue(item.name, TypeByte(ESymbolType::Integer), UValue::FromChecksum(item.value.word), 0);
		return true;
	case EDecodedValue::Parameter:
	{
		const CComponent* parameter = params != nullptr ? params->FindNamedComponent(item.value.word) : nullptr;
		if (parameter == nullptr)
			return true;
		const ESymbolType type = parameter->GetType();
		// An unnamed structure's components are merged into the items by the walker: that is the walker's.
		if (IsStructureType(type) && item.name != 0)
		{
			// A copy, made before the add, which may replace the parameter itself when `target` is `params`.
			auto* copy = new CStruct;
			if (parameter->value.structure != nullptr)
				copy->CopyFrom(parameter->value.structure);
			target->AddValue(item.name, TypeByte(ESymbolType::Structure), UValue::FromPointer(copy), 0);
			return true;
		}
		if (IsArrayType(type) && item.name != 0)
		{
			auto* copy = new CArray;
			if (parameter->value.array != nullptr)
				CopyArray(copy, parameter->value.array, false);
			target->AddValue(item.name, TypeByte(ESymbolType::Array), UValue::FromPointer(copy), 0);
			return true;
		}
		if (type == ESymbolType::String)
		{
			// A copy of the text, made before the add, which may replace the parameter itself.
			target->AddValue(item.name, TypeByte(type), UValue::FromPointer(CopyString(parameter->value.string)), 0);
			return true;
		}
		if (!IsNumber(type) && type != ESymbolType::Name)
			return false;
		// Read before the add, which may replace the parameter itself when `target` is `params`.
		const UValue value = parameter->value;
		target->AddValue(item.name, TypeByte(type), value, 0);
		return true;
	}
	case EDecodedValue::String:
		target->AddValue(item.name, TypeByte(ESymbolType::String),
		                 UValue::FromPointer(CopyString(script.Text(item.value))), 0);
		return true;
	case EDecodedValue::Structure:
	{
		auto* structure = new CStruct;
		for (const SDecodedItem& inner : script.LiteralItems(item.value))
		{
			if (!AddDecodedItem(script, structure, inner, params))
			{
				delete structure;
				return false;
			}
		}
		target->AddValue(item.name, TypeByte(ESymbolType::Structure), UValue::FromPointer(structure), 0);
		return true;
	}
	case EDecodedValue::Expression:
	{
		// "name=(<array>[index])" of an array of any type: the element, read (as a copy) before the add, which may
		// replace the array itself when `target` is `params`. An unnamed structure or array is merged by the walker.
		const std::span<const SDecodedCode> code = script.Code(item.value);
		if (item.name == 0 || !IsLoneElement(code))
			break;
		CComponent element;
		if (!ReadDecodedElement(code[0], params, &element))
			return false;
		target->AddValue(item.name, element.typeByte, element.value, 0);
		return true;
	}
	default:
		break;
	}
	CComponent value;
	if (!ComputeDecodedValue(script, item.value, params, &value))
		return false;
	if (value.GetType() != ESymbolType::None)
		target->AddValue(item.name, value.typeByte, value.value, value.size);
	return true;
}

bool AddDecodedItems(const CDecodedScript& script, const SDecodedStep& statement, CStruct* target,
                     const CStruct* params, bool* borrowed)
{
	const std::span<const SDecodedItem> items = script.Items(statement);
	// A view is no Structure: a later item of the same name would not replace it as it replaces a copy, so a name
	// given twice gets copies.
	const auto namedOnce = [items](uint32_t name)
	{
		return std::count_if(items.begin(), items.end(),
		                     [name](const SDecodedItem& other) { return other.name == name; }) == 1;
	};
	for (const SDecodedItem& item : items)
	{
		if (borrowed != nullptr && item.name != 0 && item.value.kind == EDecodedValue::Parameter && params != nullptr &&
		    namedOnce(item.name))
		{
			// A view the caller holds itself is passed on as the same view.
			const CComponent* parameter = params->FindNamedComponent(item.value.word);
			if (parameter != nullptr && IsStructureType(parameter->GetType()) && parameter->value.structure != nullptr)
			{
				target->AddValue(item.name, TypeByte(ESymbolType::BorrowedStructure), parameter->value, 0);
				*borrowed = true;
				continue;
			}
		}
		if (!AddDecodedItem(script, target, item, params))
			return false;
	}
	return true;
}

void OwnBorrowedStructures(CStruct* target)
{
	for (CComponent* component = target->GetHead(); component != nullptr; component = component->next)
	{
		if (component->GetType() != ESymbolType::BorrowedStructure)
			continue;
		auto* copy = new CStruct;
		if (component->value.structure != nullptr)
			copy->CopyFrom(component->value.structure);
		component->SetType(ESymbolType::Structure);
		component->value = UValue::FromPointer(copy);
	}
}

} // namespace Script
