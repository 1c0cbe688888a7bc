// The expression evaluator: reads a parenthesised expression from a token stream and computes it by operator
// precedence over a value stack and an operator stack of kStackSize entries each.
//
// Operands are script values; every operator is defined per pair of operand types, and any other pair is an error.
// An error stops the expression: the stacks are cleared, the message stays readable through GetError, and the
// expression yields no value (type 0).
//
// Each evaluation in progress uses its own evaluator object, so a script function called from inside an expression
// may evaluate expressions of its own without disturbing the outer one. EvaluateExpression keeps a few evaluators for
// reuse, innermost last, so that evaluating allocates nothing.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gel/scripting/loading/arg_reader.h"
#include "gel/scripting/tokens/tokens.h"
#include "gel/scripting/values/struct.h"

namespace Script
{

class CExpressionEvaluator
{
public:
	static constexpr int kStackSize = 20;

	CExpressionEvaluator() = default;
	~CExpressionEvaluator() { Clear(); }
	CExpressionEvaluator(const CExpressionEvaluator&) = delete;
	CExpressionEvaluator& operator=(const CExpressionEvaluator&) = delete;

	// Reads the expression whose "(" is at `pos` into `result` (cleared first) and returns the position after its
	// closing parenthesis, or where it ended early: at an operand that stands where an operator is expected, or at a
	// token the reader does not accept (malformed; the result is then empty).
	SReadResult Evaluate(TokenBytes stream, size_t pos, const SReadContext& context, CComponent* result);

	// Frees every value, empties both stacks, forgets the message.
	void Clear();
	// Clear when any value, operator or message is left over.
	void ClearIfUsed();

	// A copy of the value on top of the value stack: structures and arrays the value owns are copied deeply,
	// borrowed ones stay borrowed. The 21st value is refused with "Value stack overflow".
	void PushValue(const CComponent* value);
	// Takes `value` over as the new top value (it is left empty); refused like PushValue.
	void TakeValue(CComponent* value);
	// Pushes an operator code (a token code) after executing those on the stack that bind at least as tightly.
	void InputOperator(uint8_t op);
	void OpenParenthesis();
	void CloseParenthesis();
	// Applies the top operator to the two top values.
	void Execute();
	// Finishes the expression into `result` (always its own copy); false, with `result` untouched, on an error.
	bool GetResult(CComponent* result);

	// Clears the stacks and keeps `message` (a static text).
	void SetError(const char* message);
	// The last error, or null.
	const char* GetError() const { return m_error; }

	// The truth of a value: an integer's own value, 1 for a float other than 0.0 (NaN included), else 0.
	static int32_t GetTruth(const CComponent* value);

	// Precedence of an operator code (larger binds tighter); -1 for codes that are not operators.
	static int Precedence(uint8_t op);

	int ValueCount() const { return m_valueCount; }
	int OperatorCount() const { return m_operatorTop; }

private:
	struct SOperator
	{
		int32_t op = 0;
		int32_t openParentheses = 0;
	};

	void FreeValues();

	CComponent m_values[kStackSize];
	int m_valueCount = 0; // values on the stack; the top one is m_values[m_valueCount - 1]
	SOperator m_operators[kStackSize];
	int m_operatorTop = 0; // entry 0 is the base entry and holds no operator
	const char* m_error = nullptr;
};

// Evaluates the expression whose "(" is at `pos` with an evaluator of its own; see CExpressionEvaluator::Evaluate.
// `error`, when given, receives the evaluator's message (a static text, or null).
SReadResult EvaluateExpression(TokenBytes stream, size_t pos, const SReadContext& context, CComponent* result,
                               const char** error = nullptr);

} // namespace Script
