// The expression evaluator's stacks and its reader of token streams. The operator table is in
// expression_operators.cpp.
#include "gel/scripting/loading/expression.h"

#include <cmath>
#include <optional>

#include "core/assert.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "loading/arg_reader_internal.h"
#include "loading/expression_internal.h"

namespace Script
{

namespace
{

constexpr const char* kUnexpectedToken = "Unexpected token in expression";
constexpr const char* kNestedTooDeeply = "Expression nested too deeply";

bool Is(uint8_t code, EToken token) { return code == ToByte(token); }

// Pushes a view of a value owned elsewhere: words and texts copied, structures and arrays borrowed. With `resolve`, a
// name or global reference naming a global value stands for that value.
void PushView(CExpressionEvaluator& evaluator, ESymbolType type, UValue value, uint16_t size, bool resolve)
{
	// `view` only points at the data; it is never cleared, since it owns nothing.
	CComponent view;
	view.SetType(type);
	view.value = value;
	view.size = size;
	if (resolve)
		ResolveGlobalReference(&view);
	// One copy that borrows structures and arrays; the evaluator takes it over.
	CComponent borrowed;
	CopyComponent(&borrowed, &view, true, false);
	evaluator.TakeValue(&borrowed);
}

// The evaluators of the expressions being computed, innermost last. An expression met while another is computed
// (inside a literal, or in a script that a script function runs) takes the next one, so it never disturbs the outer
// one, and evaluating allocates nothing. Past the last one a nested evaluation gets an evaluator of its own.
class CEvaluatorStack
{
public:
	static constexpr int kKept = 8;

	// Hands out the next evaluator for the duration of one evaluation, and takes it back empty.
	class CLease
	{
	public:
		explicit CLease(CEvaluatorStack& stack)
		    : m_stack(stack), m_evaluator(stack.m_inUse < kKept ? &stack.m_evaluators[stack.m_inUse] : nullptr)
		{
			++stack.m_inUse;
			if (m_evaluator == nullptr)
				m_evaluator = &m_own.emplace();
		}
		~CLease()
		{
			m_evaluator->ClearIfUsed();
			--m_stack.m_inUse;
		}
		CLease(const CLease&) = delete;
		CLease& operator=(const CLease&) = delete;
		CExpressionEvaluator& Get() { return *m_evaluator; }

	private:
		CEvaluatorStack& m_stack;
		CExpressionEvaluator* m_evaluator;
		std::optional<CExpressionEvaluator> m_own;
	};

private:
	CExpressionEvaluator m_evaluators[kKept];
	int m_inUse = 0;
};

CEvaluatorStack sEvaluators;

// From inside an expression at parenthesis depth `depth`: the position after the expression's own closing
// parenthesis, stepping over everything in between without evaluating it; nothing when the stream ends first.
std::optional<size_t> SkipRestOfExpression(TokenBytes stream, size_t pos, int depth)
{
	for (;;)
	{
		const uint8_t code = PeekCode(stream, pos);
		if (Is(code, EToken::OpenParenth))
			++depth;
		else if (Is(code, EToken::CloseParenth) && depth-- == 0)
			return pos + 1;
		if (!CanSkipToken(stream, pos))
			return std::nullopt;
		pos = SkipToken(stream, pos);
	}
}

bool IsOperatorToken(uint8_t code)
{
	switch (static_cast<EToken>(code))
	{
	case EToken::StartArray:
	case EToken::Equals:
	case EToken::Dot:
	case EToken::Minus:
	case EToken::Add:
	case EToken::Divide:
	case EToken::Multiply:
	case EToken::LessThan:
	case EToken::LessThanEqual:
	case EToken::GreaterThan:
	case EToken::GreaterThanEqual:
	case EToken::Or:
	case EToken::And:
	case EToken::NotEqual:
		return true;
	default:
		return false;
	}
}

bool IsOperandToken(uint8_t code)
{
	switch (static_cast<EToken>(code))
	{
	case EToken::StartStruct:
	case EToken::String:
	case EToken::Vector:
	case EToken::Pair:
	case EToken::RandomRange:
	case EToken::RandomRange2:
	case EToken::WideString:
	case EToken::Integer:
	case EToken::Float:
		return true;
	default:
		return false;
	}
}

} // namespace

int CExpressionEvaluator::Precedence(uint8_t op)
{
	switch (op)
	{
	case 5:
	case 8:
		return 100;
	case 12:
	case 13:
		return 99;
	case 10:
	case 11:
		return 98;
	case 53:
		return 90;
	case 54:
		return 89;
	case 18:
		return 80;
	case 19:
		return 79;
	case 20:
		return 78;
	case 21:
		return 77;
	case 7:
	case 77:
		return 76;
	case 51:
		return 60;
	case 52:
		return 59;
	case 50:
		return 58;
	default:
		return -1;
	}
}

int32_t CExpressionEvaluator::GetTruth(const CComponent* value)
{
	if (value == nullptr)
		return 0;
	if (value->GetType() == ESymbolType::Integer)
		return value->value.integer;
	if (value->GetType() == ESymbolType::Float)
		return value->value.number != 0.0f || std::isnan(value->value.number) ? 1 : 0;
	return 0;
}

void CExpressionEvaluator::FreeValues()
{
	for (int i = 0; i < m_valueCount; ++i)
	{
		m_values[i].ClearValue();
		m_values[i].size = 0;
	}
	m_valueCount = 0;
}

void CExpressionEvaluator::Clear()
{
	FreeValues();
	for (SOperator& entry : m_operators)
		entry = SOperator{};
	m_operatorTop = 0;
	m_error = nullptr;
}

void CExpressionEvaluator::ClearIfUsed()
{
	if (m_valueCount != 0 || m_operatorTop != 0 || m_operators[0].openParentheses != 0 || m_error != nullptr)
		Clear();
}

void CExpressionEvaluator::SetError(const char* message)
{
	Clear();
	m_error = message;
}

void CExpressionEvaluator::TakeValue(CComponent* value)
{
	if (m_valueCount >= kStackSize)
	{
		value->ClearValue();
		SetError("Value stack overflow");
		return;
	}
	CComponent& slot = m_values[m_valueCount];
	detail::MoveValue(&slot, value);
	slot.name = 0;
	++m_valueCount;
}

void CExpressionEvaluator::PushValue(const CComponent* value)
{
	CComponent copy;
	if (value != nullptr)
		CopyComponent(&copy, value, false, false);
	TakeValue(&copy);
}

void CExpressionEvaluator::InputOperator(uint8_t op)
{
	while (m_operatorTop > 0 && m_operators[m_operatorTop].openParentheses == 0)
	{
		const int32_t top = m_operators[m_operatorTop].op;
		if (top != op && Precedence(op) > Precedence(static_cast<uint8_t>(top)))
			break;
		Execute();
		if (m_error != nullptr)
			return;
	}
	if (m_operatorTop + 1 >= kStackSize)
	{
		SetError("Operator stack overflow");
		return;
	}
	++m_operatorTop;
	m_operators[m_operatorTop] = SOperator{op, 0};
}

void CExpressionEvaluator::OpenParenthesis()
{
	ZUB_ASSERT_MSG(m_operatorTop >= 0 && m_operatorTop < kStackSize, "the operator stack stays inside its array");
	++m_operators[m_operatorTop].openParentheses;
}

void CExpressionEvaluator::CloseParenthesis()
{
	// Each Execute removes an operator; at the base entry without a count Execute fails, so the loop ends.
	while (m_error == nullptr)
	{
		SOperator& top = m_operators[m_operatorTop];
		if (top.openParentheses > 0)
		{
			--top.openParentheses;
			return;
		}
		Execute();
	}
}

void CExpressionEvaluator::Execute()
{
	if (m_valueCount < 2)
	{
		SetError("Not enough values in stack to execute operation");
		return;
	}
	SOperator& top = m_operators[m_operatorTop];
	if (top.openParentheses != 0)
	{
		SetError("Non-zero parentheses count");
		return;
	}
	if (m_operatorTop == 0 || top.op == 0)
	{
		SetError("Tried to execute with no operator");
		return;
	}
	ZUB_ASSERT_MSG(m_valueCount <= kStackSize && m_operatorTop < kStackSize, "the stacks stay inside their arrays");
	CComponent& left = m_values[m_valueCount - 2];
	CComponent& right = m_values[m_valueCount - 1];
	CComponent result;
	if (const char* error = detail::ApplyOperator(static_cast<uint8_t>(top.op), left, right, &result))
	{
		result.ClearValue();
		SetError(error);
		return;
	}
	right.ClearValue();
	detail::MoveValue(&left, &result);
	--m_valueCount;
	top = SOperator{};
	--m_operatorTop;
}

bool CExpressionEvaluator::GetResult(CComponent* result)
{
	for (;;)
	{
		if (m_operators[m_operatorTop].openParentheses != 0)
		{
			SetError("Not enough close parentheses");
			return false;
		}
		if (m_valueCount <= 1)
		{
			if (m_operatorTop > 0)
			{
				SetError("Too many operators in expression");
				return false;
			}
			result->ClearValue();
			result->size = 0;
			if (m_valueCount == 1)
			{
				detail::MoveValue(result, &m_values[0]);
				detail::MakeOwned(result);
				m_valueCount = 0;
			}
			return true;
		}
		Execute();
		if (m_error != nullptr)
			return false;
	}
}

SReadResult CExpressionEvaluator::Evaluate(TokenBytes stream, size_t pos, const SReadContext& context,
                                           CComponent* result)
{
	result->ClearValue();
	result->size = 0;
	ClearIfUsed();
	if (!Is(PeekCode(stream, pos), EToken::OpenParenth))
	{
		SetError(kUnexpectedToken);
		return detail::ReadStop(pos);
	}
	if (context.depth >= kMaxReadDepth)
	{
		SetError(kNestedTooDeeply);
		return detail::ReadStop(pos);
	}
	const SReadContext inner = detail::NestedContext(context);
	auto malformed = [&](size_t at)
	{
		SetError(kUnexpectedToken);
		return detail::ReadStop(at);
	};

	++pos;
	int depth = 0;
	bool expectOperand = true;
	bool afterDot = false;
	for (;;)
	{
		if (pos < stream.size() && IsJumpOrRandom(stream[pos]))
		{
			const std::optional<size_t> resolved = detail::ResolveJumpsForSlow(stream, pos, inner);
			if (!resolved)
				return malformed(pos);
			pos = *resolved;
		}
		const uint8_t code = PeekCode(stream, pos);
		if (!CanSkipToken(stream, pos))
			return malformed(pos);
		bool finished = false;

		if (expectOperand && (Is(code, EToken::Integer) || Is(code, EToken::Float)))
		{
			// What ReadValue gives for a number, without its general checks: the token is known to fit.
			CComponent operand;
			operand.SetType(Is(code, EToken::Integer) ? ESymbolType::Integer : ESymbolType::Float);
			operand.value.raw = LoadWord(stream.data() + pos + 1);
			TakeValue(&operand);
			pos += 5;
			expectOperand = false;
			afterDot = false;
		}
		else if (Is(code, EToken::EndOfLine) || Is(code, EToken::EndOfLineNumber) || Is(code, EToken::EndArray))
		{
			pos = SkipToken(stream, pos);
		}
		else if (IsOperandToken(code))
		{
			if (expectOperand)
			{
				CComponent operand;
				const SReadResult read = ReadValue(stream, pos, inner, &operand);
				if (read.malformed)
				{
					operand.ClearValue();
					return malformed(read.position);
				}
				TakeValue(&operand);
				pos = read.position;
				expectOperand = false;
				afterDot = false;
			}
			else if (Is(code, EToken::Integer) && *ReadWord(stream, pos + 1) >= 0x80000000u)
			{
				// "a -1": the negative number after an operand is a subtraction.
				InputOperator(ToByte(EToken::Minus));
				CComponent operand;
				operand.SetType(ESymbolType::Integer);
				operand.value = UValue::FromInteger(static_cast<int32_t>(0u - *ReadWord(stream, pos + 1)));
				TakeValue(&operand);
				pos = SkipToken(stream, pos);
			}
			else if (Is(code, EToken::Float) && *ReadFloat(stream, pos + 1) < 0.0f)
			{
				InputOperator(ToByte(EToken::Minus));
				CComponent operand;
				operand.SetType(ESymbolType::Float);
				operand.value = UValue::FromFloat(-*ReadFloat(stream, pos + 1));
				TakeValue(&operand);
				pos = SkipToken(stream, pos);
			}
			else
			{
				// Any other operand where an operator belongs ends the expression; the caller reads it.
				finished = true;
			}
		}
		else if (Is(code, EToken::Name))
		{
			const uint32_t name = *ReadWord(stream, pos + 1);
			pos = SkipToken(stream, pos);
			const CSymbolTableEntry* symbol = afterDot ? nullptr : ResolveSymbol(name);
			if (symbol != nullptr && symbol->GetType() == ESymbolType::ScriptFunction)
			{
				CStruct arguments;
				const SReadResult read = BuildParameters(&arguments, stream, pos, inner, nullptr);
				if (read.malformed)
					return malformed(read.position);
				pos = read.position;
				const CFunctionRegistry& registry =
				    context.functions != nullptr ? *context.functions : FunctionRegistry();
				const CFunction function = registry.GetFunction(symbol->value.checksum);
				CComponent answer;
				answer.SetType(ESymbolType::Integer);
				answer.value = UValue::FromInteger(function != nullptr && function(&arguments, context.script) ? 1 : 0);
				TakeValue(&answer);
			}
			else
			{
				CComponent checksum;
				checksum.SetType(ESymbolType::Name);
				checksum.value = UValue::FromChecksum(name);
				TakeValue(&checksum);
			}
			expectOperand = false;
			afterDot = false;
		}
		else if (Is(code, EToken::AllArgs))
		{
			pos = SkipToken(stream, pos);
			if (context.params != nullptr)
				PushView(*this, ESymbolType::BorrowedStructure, UValue::FromPointer(context.params), 0, false);
			expectOperand = false;
			afterDot = false;
		}
		else if (Is(code, EToken::Arg))
		{
			const std::optional<uint32_t> name = detail::ParameterName(stream, pos);
			if (!name)
				return malformed(pos);
			pos += 6;
			if (const CComponent* parameter =
			        context.params != nullptr ? context.params->FindNamedComponent(*name) : nullptr)
				PushView(*this, parameter->GetType(), parameter->value, parameter->size, !afterDot);
			expectOperand = false;
			afterDot = false;
		}
		else if (Is(code, EToken::GlobalRef))
		{
			const std::optional<detail::SGlobalName> global = detail::ReadGlobalName(stream, pos, context.params);
			if (!global)
				return malformed(pos);
			pos = global->next;
			if (global->found)
				PushView(*this, ESymbolType::GlobalReference, UValue::FromChecksum(global->name), 0, true);
			expectOperand = false;
			afterDot = false;
		}
		else if (IsOperatorToken(code))
		{
			InputOperator(code);
			afterDot = Is(code, EToken::Dot);
			expectOperand = true;
			pos = SkipToken(stream, pos);
		}
		else if (Is(code, EToken::OpenParenth))
		{
			if (!expectOperand)
			{
				finished = true;
			}
			else
			{
				OpenParenthesis();
				++depth;
				pos = SkipToken(stream, pos);
			}
		}
		else if (Is(code, EToken::CloseParenth))
		{
			pos = SkipToken(stream, pos);
			if (depth == 0)
			{
				finished = true;
			}
			else
			{
				CloseParenthesis();
				--depth;
				expectOperand = false;
			}
		}
		else
		{
			// The comma, "^", "not", a keyword or the end of the stream: nothing an expression can hold.
			return malformed(pos);
		}

		if (m_error != nullptr)
		{
			// An error ends the computation; the rest of the expression is stepped over unevaluated.
			const char* error = m_error;
			const std::optional<size_t> end = SkipRestOfExpression(stream, pos, depth);
			Clear();
			m_error = error;
			if (!end)
				return detail::ReadStop(pos);
			return detail::ReadDone(*end);
		}
		if (finished)
		{
			GetResult(result);
			return detail::ReadDone(pos);
		}
	}
}

SReadResult EvaluateExpression(TokenBytes stream, size_t pos, const SReadContext& context, CComponent* result,
                               const char** error)
{
	CEvaluatorStack::CLease lease(sEvaluators);
	CExpressionEvaluator& evaluator = lease.Get();
	const SReadResult read = evaluator.Evaluate(stream, pos, context, result);
	if (error != nullptr)
		*error = evaluator.GetError();
	return read;
}

} // namespace Script
