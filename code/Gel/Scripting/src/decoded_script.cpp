// Decoding script statements into their decoded form, and computing decoded expressions and items.
#include "gel/scripting/decoded_script.h"

#include <optional>

#include "expression_internal.h"
#include "gel/scripting/expression.h"
#include "gel/scripting/struct.h"
#include "gel/scripting/token_walk.h"

namespace Script
{

namespace
{

// An expression with more operands or operators than this stays with the walker, so the walker's stacks (20
// entries) can never overflow on one that is decoded, and the decoded stack has a fixed size.
constexpr uint32_t kMaxDecodedOperands = 16;

bool Is(uint8_t code, EToken token) { return code == ToByte(token); }

bool IsDecodedOperator(uint8_t code)
{
	switch (static_cast<EToken>(code))
	{
	case EToken::Add:
	case EToken::Minus:
	case EToken::Multiply:
	case EToken::Divide:
	case EToken::LessThan:
	case EToken::LessThanEqual:
	case EToken::GreaterThan:
	case EToken::GreaterThanEqual:
	case EToken::Equals:
	case EToken::NotEqual:
	case EToken::And:
	case EToken::Or:
		return true;
	default:
		return false;
	}
}

bool IsNumber(ESymbolType type) { return type == ESymbolType::Integer || type == ESymbolType::Float; }

// The type sits above bit 0 of a component's type byte, and bit 0 is left clear: type value 3
// gives 6.
uint8_t TypeByte(ESymbolType type) { return static_cast<uint8_t>(static_cast<uint8_t>(type) << 1); }

} // namespace

// Reads statements; every reader answers nothing for tokens it does not decode, and the statement is then dropped
// with whatever it appended.
class CDecodedScript::CDecoder
{
public:
	// The readers append straight into the script's item and code lists while they parse, so a
	// reader that fails may leave entries behind; Statement and the script's constructor remove
	// them.
	CDecoder(TokenBytes stream, CDecodedScript& script) : m_stream(stream), m_script(script) {}

	// The defaults line: items from the start of the stream up to its end of line.
	bool Defaults(SDecodedStatement* statement)
	{
		statement->kind = EDecodedStatement::Call;
		if (!ItemsOf(0, false, statement))
			return false;
		statement->end = SkipToNextLine(m_stream, statement->end);
		return true;
	}

	// Tries to decode one statement at `pos`. The list sizes are taken first, because a failed
	// read may already have appended items or code that no statement would refer to.
	void Statement(size_t pos)
	{
		const size_t items = m_script.m_items.size();
		const size_t code = m_script.m_code.size();
		SDecodedStatement statement;
		if (ReadStatement(pos, &statement))
		{
			// `end` stays on the end-of-line token while `afterLine` passes the whole run of them,
			// so a caller can choose either. An end-of-line-number token cut off by the end of the
			// stream stops the run, since its operand cannot be skipped.
			statement.afterLine = statement.end;
			while (
			    Is(Peek(statement.afterLine), EToken::EndOfLine) ||
			    (Is(Peek(statement.afterLine), EToken::EndOfLineNumber) && CanSkipToken(m_stream, statement.afterLine)))
				statement.afterLine = SkipToken(m_stream, statement.afterLine);
			m_script.m_statements.push_back(statement);
			// The index holds the statement's number plus one, since 0 means that nothing was
			// decoded at this position: the first statement is stored as 1.
			m_script.m_index[pos] = static_cast<uint32_t>(m_script.m_statements.size());
			return;
		}
		m_script.m_items.resize(items);
		m_script.m_code.resize(code);
	}

private:
	uint8_t Peek(size_t pos) const { return PeekCode(m_stream, pos); }
	// The word operand of a word token at `pos` that lies wholly inside the stream; nothing for any other token.
	std::optional<uint32_t> Word(size_t pos) const
	{
		if (GetTokenInfo(Peek(pos)).operands != EOperands::Word || !CanSkipToken(m_stream, pos))
			return std::nullopt;
		return LoadWord(m_stream.data() + pos + 1);
	}
	// The name of "<name>" at `pos`.
	std::optional<uint32_t> ParameterName(size_t pos) const
	{
		if (!Is(Peek(pos), EToken::Arg) || !Is(Peek(pos + 1), EToken::Name))
			return std::nullopt;
		return Word(pos + 1);
	}

	// The first token selects the kind: "(" a condition, Return a return, and a name either an
	// assignment or a call, depending on whether Equals follows it. False leaves the position
	// without a decoded statement.
	bool ReadStatement(size_t pos, SDecodedStatement* statement)
	{
		const uint8_t code = Peek(pos);
		if (Is(code, EToken::OpenParenth))
		{
			statement->kind = EDecodedStatement::Condition;
			const std::optional<size_t> end = Expression(pos, &statement->value);
			if (!end)
				return false;
			statement->end = *end;
			return true;
		}
		if (Is(code, EToken::Return))
		{
			statement->kind = EDecodedStatement::Return;
			return ItemsOf(pos + 1, false, statement);
		}
		if (!Is(code, EToken::Name))
			return false;
		const std::optional<uint32_t> name = Word(pos);
		if (!name)
			return false;
		statement->name = *name;
		// A name token takes five bytes: its code and a 32-bit word.
		const size_t next = pos + 5;
		if (Is(Peek(next), EToken::Colon))
			return false;
		if (!Is(Peek(next), EToken::Equals))
		{
			statement->kind = EDecodedStatement::Call;
			return ItemsOf(next, false, statement);
		}
		const size_t valuePos = next + 1;
		if (Is(Peek(valuePos), EToken::StartStruct))
		{
			statement->kind = EDecodedStatement::AssignStructure;
			return ItemsOf(valuePos + 1, true, statement);
		}
		statement->kind = EDecodedStatement::Assign;
		const std::optional<size_t> end = Value(valuePos, &statement->value);
		if (!end)
			return false;
		statement->end = *end;
		return true;
	}

	// Items never nest, as a structure literal inside a list makes Items fail, so a statement's
	// items form one unbroken run. With 7 items already stored and 3 read here, firstItem is 7 and
	// itemCount is 3.
	bool ItemsOf(size_t pos, bool literal, SDecodedStatement* statement)
	{
		statement->firstItem = static_cast<uint32_t>(m_script.m_items.size());
		const std::optional<size_t> end = Items(pos, literal);
		if (!end)
			return false;
		statement->itemCount = static_cast<uint32_t>(m_script.m_items.size()) - statement->firstItem;
		statement->end = *end;
		return true;
	}

	// The items of an argument list (up to, not over, its end of line) or of a structure literal from after its "{"
	// (to after its "}", end-of-line tokens passed over anywhere), as the walker's argument reader reads them.
	std::optional<size_t> Items(size_t pos, bool literal)
	{
		for (;;)
		{
			if (literal)
				pos = SkipEndOfLines(m_stream, pos);
			const uint8_t code = Peek(pos);
			if (literal && Is(code, EToken::EndStruct))
				return pos + 1;
			if (!literal &&
			    (Is(code, EToken::EndOfLine) || (Is(code, EToken::EndOfLineNumber) && CanSkipToken(m_stream, pos))))
				return pos;
			SDecodedItem item;
			switch (static_cast<EToken>(code))
			{
			// Commas are passed over wherever they stand, so they may be missing, doubled or
			// trailing without changing the items.
			case EToken::Comma:
				++pos;
				continue;
			case EToken::Name:
			{
				const std::optional<uint32_t> name = Word(pos);
				if (!name)
					return std::nullopt;
				// In a literal the "=" may stand on a later line than its name, so line ends are
				// skipped before looking for it. `pos` itself does not move until it is known
				// whether this is a named item or a bare name.
				size_t after = pos + 5;
				if (literal)
					after = SkipEndOfLines(m_stream, after);
				if (!Is(Peek(after), EToken::Equals))
				{
					item.value = SDecodedValue{EDecodedValue::Name, *name};
					pos += 5;
					break;
				}
				item.name = *name;
				size_t valuePos = after + 1;
				if (literal)
					valuePos = SkipEndOfLines(m_stream, valuePos);
				const std::optional<size_t> end = Value(valuePos, &item.value);
				if (!end)
					return std::nullopt;
				pos = *end;
				break;
			}
			case EToken::Integer:
			case EToken::Float:
			case EToken::Arg:
			{
				const std::optional<size_t> end = Value(pos, &item.value);
				if (!end || item.value.kind == EDecodedValue::Expression)
					return std::nullopt;
				pos = *end;
				break;
			}
			default:
				return std::nullopt;
			}
			m_script.m_items.push_back(item);
		}
	}

	// A number, a name, "<name>" or a parenthesised expression; the position after it.
	std::optional<size_t> Value(size_t pos, SDecodedValue* value)
	{
		const uint8_t code = Peek(pos);
		if (Is(code, EToken::OpenParenth))
			return Expression(pos, value);
		if (Is(code, EToken::Arg))
		{
			const std::optional<uint32_t> name = ParameterName(pos);
			if (!name)
				return std::nullopt;
			*value = SDecodedValue{EDecodedValue::Parameter, *name};
			// One byte for the Arg token plus five for the name.
			return pos + 6;
		}
		EDecodedValue kind = EDecodedValue::None;
		if (Is(code, EToken::Integer))
			kind = EDecodedValue::Integer;
		else if (Is(code, EToken::Float))
			kind = EDecodedValue::Float;
		else if (Is(code, EToken::Name))
			kind = EDecodedValue::Name;
		if (kind == EDecodedValue::None)
			return std::nullopt;
		// The word is kept as raw bits for a float as well; only `kind` tells how to read it
		// later.
		const std::optional<uint32_t> word = Word(pos);
		if (!word)
			return std::nullopt;
		*value = SDecodedValue{kind, *word};
		return pos + 5;
	}

	void Emit(SDecodedCode code) { m_script.m_code.push_back(code); }

	// From "(": postfix code in the order the walker's operator-precedence evaluation applies the operators.
	// Operands are numbers, "<name>" and "<name>.member"; anything else (names, texts, literals, jumps, line ends,
	// a number where an operator belongs) leaves the expression to the walker.
	std::optional<size_t> Expression(size_t pos, SDecodedValue* value)
	{
		if (!Is(Peek(pos), EToken::OpenParenth))
			return std::nullopt;
		value->kind = EDecodedValue::Expression;
		value->firstCode = static_cast<uint32_t>(m_script.m_code.size());
		// Pending operators; 0 marks an open parenthesis.
		std::vector<uint8_t> pending;
		uint32_t operands = 0;
		uint32_t operators = 0;
		bool expectOperand = true;
		// The outermost "(" is not pushed, so a ")" that finds `pending` empty is the one that
		// ends the expression.
		++pos;
		for (;;)
		{
			// Checked at the top of each round, and a closing ")" still has to be read after the
			// last operand, so a 17th operand is refused before the expression can end.
			// EvaluateDecoded relies on this for its fixed stack.
			if (operands > kMaxDecodedOperands || operators > kMaxDecodedOperands)
				return std::nullopt;
			const uint8_t code = Peek(pos);
			if (expectOperand)
			{
				if (Is(code, EToken::Integer) || Is(code, EToken::Float))
				{
					const std::optional<uint32_t> word = Word(pos);
					if (!word)
						return std::nullopt;
					Emit({Is(code, EToken::Integer) ? EDecodedOp::Integer : EDecodedOp::Float, 0, *word, 0});
					pos += 5;
				}
				else if (Is(code, EToken::Arg))
				{
					const std::optional<uint32_t> name = ParameterName(pos);
					if (!name)
						return std::nullopt;
					pos += 6;
					if (Is(Peek(pos), EToken::Dot))
					{
						const std::optional<uint32_t> member =
						    Is(Peek(pos + 1), EToken::Name) ? Word(pos + 1) : std::nullopt;
						if (!member)
							return std::nullopt;
						// The dot and the five-byte member name after it.
						pos += 6;
						Emit({EDecodedOp::Member, 0, *name, *member});
					}
					else
					{
						Emit({EDecodedOp::Parameter, 0, *name, 0});
					}
					// A member of a member, or an index, is the walker's.
					if (Is(Peek(pos), EToken::Dot) || Is(Peek(pos), EToken::StartArray))
						return std::nullopt;
				}
				else if (Is(code, EToken::OpenParenth))
				{
					// A parenthesis is no operand, so `expectOperand` stays true, and "()" is
					// refused by the next round.
					pending.push_back(0);
					++pos;
					continue;
				}
				else
				{
					return std::nullopt;
				}
				++operands;
				expectOperand = false;
				continue;
			}
			if (IsDecodedOperator(code))
			{
				const int precedence = CExpressionEvaluator::Precedence(code);
				// Pending operators that bind at least as tightly are emitted first, and an equal
				// operator counts as such, which groups to the left. For (10 - 4 - 3) the second
				// minus emits the first one, giving 10 4 - 3 - and so 3. The 0 marker stops the
				// loop from reaching outside the current parenthesis.
				while (!pending.empty() && pending.back() != 0 &&
				       (pending.back() == code || precedence <= CExpressionEvaluator::Precedence(pending.back())))
				{
					Emit({EDecodedOp::Operator, pending.back(), 0, 0});
					pending.pop_back();
				}
				pending.push_back(code);
				++operators;
				++pos;
				expectOperand = true;
				continue;
			}
			if (!Is(code, EToken::CloseParenth))
				return std::nullopt;
			++pos;
			// Closing a parenthesis applies what is pending inside it. What remains is either the
			// marker of an inner "(", which is dropped below, or nothing, which means that the
			// outermost one has closed.
			while (!pending.empty() && pending.back() != 0)
			{
				Emit({EDecodedOp::Operator, pending.back(), 0, 0});
				pending.pop_back();
			}
			if (pending.empty())
				break;
			pending.pop_back();
		}
		// Every operator takes two values and leaves one, so this balance makes the code end with
		// exactly one value on the stack.
		if (operands != operators + 1)
			return std::nullopt;
		value->codeCount = static_cast<uint32_t>(m_script.m_code.size()) - value->firstCode;
		return pos;
	}

	TokenBytes m_stream;
	CDecodedScript& m_script;
};

// Keeps a pointer to the stream and its size, not a copy of the bytes. The index has one slot for
// each byte, so a token position can be looked up directly. The defaults are read first, while the
// lists are empty, which is why a failure can simply clear them.
CDecodedScript::CDecodedScript(TokenBytes stream)
    : m_index(stream.size(), 0), m_streamData(stream.data()), m_streamSize(stream.size())
{
	CDecoder decoder(stream, *this);
	m_hasDefaults = decoder.Defaults(&m_defaults);
	if (!m_hasDefaults)
	{
		m_items.clear();
		m_code.clear();
	}
	// Each token is tried as a statement start, not only those that begin a line, so positions in
	// the middle of a statement can get entries too: the "(" in x = (1) is also decoded as a
	// condition.
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
		decoder.Statement(pos);
}

// Runs postfix code on a small stack of numbers. False means that the walker has to evaluate the
// expression, and `out` is then untouched. `params` may be null, in which case any step that reads
// a parameter fails.
bool EvaluateDecoded(std::span<const SDecodedCode> code, const CStruct* params, CComponent* out)
{
	struct SNumber
	{
		ESymbolType type;
		UValue value;
	};
	SNumber stack[kMaxDecodedOperands + 1];
	int top = 0;
	for (const SDecodedCode& step : code)
	{
		switch (step.op)
		{
		case EDecodedOp::Integer:
			stack[top++] = {ESymbolType::Integer, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Float:
			// FromChecksum only carries the 32 bits over; no conversion from integer to float
			// takes place.
			stack[top++] = {ESymbolType::Float, UValue::FromChecksum(step.word)};
			break;
		case EDecodedOp::Parameter:
		{
			const CComponent* parameter = params != nullptr ? params->FindNamedComponent(step.word) : nullptr;
			if (parameter == nullptr || !IsNumber(parameter->GetType()))
				return false;
			stack[top++] = {parameter->GetType(), parameter->value};
			break;
		}
		case EDecodedOp::Member:
		{
			const CComponent* parameter = params != nullptr ? params->FindNamedComponent(step.word) : nullptr;
			if (parameter == nullptr || !IsStructureType(parameter->GetType()) || parameter->value.structure == nullptr)
				return false;
			const CComponent* member = parameter->value.structure->FindNamedComponent(step.member);
			if (member == nullptr || !IsNumber(member->GetType()))
				return false;
			stack[top++] = {member->GetType(), member->value};
			break;
		}
		case EDecodedOp::Operator:
		{
			// The right operand is on top because it was pushed last. The left one is a reference,
			// so the result overwrites it in place and the stack shrinks by one: 10 4 - leaves 6.
			const SNumber right = stack[--top];
			SNumber& left = stack[top - 1];
			if (left.type == ESymbolType::Integer && right.type == ESymbolType::Integer)
			{
				// Integer arithmetic wraps as 32-bit two's complement, as the operator table's does.
				const uint32_t a = left.value.checksum;
				const uint32_t b = right.value.checksum;
				bool done = true;
				switch (static_cast<EToken>(step.token))
				{
				case EToken::Add:
					left.value = UValue::FromChecksum(a + b);
					break;
				case EToken::Minus:
					left.value = UValue::FromChecksum(a - b);
					break;
				case EToken::Multiply:
					left.value = UValue::FromChecksum(a * b);
					break;
				case EToken::LessThan:
					// Compared through the signed member: as unsigned words, -1 would be
					// 0xFFFFFFFF and -1 < 1 would come out false.
					left.value = UValue::FromInteger(left.value.integer < right.value.integer ? 1 : 0);
					break;
				case EToken::GreaterThan:
					left.value = UValue::FromInteger(left.value.integer > right.value.integer ? 1 : 0);
					break;
				// Division, the other comparisons, And and Or have no short form here and go to
				// ApplyOperator, as does any pair with a float in it.
				default:
					done = false;
					break;
				}
				// This leaves the switch on the step's kind, so the general path below is skipped.
				if (done)
					break;
			}
			CComponent a;
			a.SetType(left.type);
			a.value = left.value;
			CComponent b;
			b.SetType(right.type);
			b.value = right.value;
			CComponent result;
			const char* error = detail::ApplyOperator(step.token, a, b, &result);
			// A result that is not a number cannot go on this stack, so it is cleared and the
			// expression is given up.
			if (error != nullptr || !IsNumber(result.GetType()))
			{
				result.ClearValue();
				return false;
			}
			left = {result.GetType(), result.value};
			break;
		}
		}
	}
	// Empty code ends here too, before stack[0] is read.
	if (top != 1)
		return false;
	out->SetType(stack[0].type);
	out->value = stack[0].value;
	return true;
}

// Adds one item to `target`, with names looked up in `params`. False means that this item added
// nothing and the walker has to handle the statement.
bool AddDecodedItem(const CDecodedScript& script, CStruct* target, const SDecodedItem& item, const CStruct* params)
{
	const SDecodedValue& value = item.value;
	switch (value.kind)
	{
	case EDecodedValue::Integer:
		target->AddValue(item.name, TypeByte(ESymbolType::Integer), UValue::FromChecksum(value.word), 0);
		return true;
	case EDecodedValue::Float:
		target->AddValue(item.name, TypeByte(ESymbolType::Float), UValue::FromChecksum(value.word), 0);
		return true;
	case EDecodedValue::Name:
		target->AddValue(item.name, TypeByte(ESymbolType::Name), UValue::FromChecksum(value.word), 0);
		return true;
	case EDecodedValue::Parameter:
	{
		const CComponent* parameter = params != nullptr ? params->FindNamedComponent(value.word) : nullptr;
		// A parameter that is not there adds nothing but still counts as success, unlike in an
		// expression, where it makes the evaluation fail.
		if (parameter == nullptr)
			return true;
		const ESymbolType type = parameter->GetType();
		// Only numbers and names are copied here; a parameter of another type, such as a
		// structure, is refused.
		if (!IsNumber(type) && type != ESymbolType::Name)
			return false;
		CComponent copy;
		CopyComponent(&copy, parameter, false, false);
		target->AddValue(item.name, copy.typeByte, copy.value, copy.size);
		return true;
	}
	case EDecodedValue::Expression:
	{
		CComponent result;
		if (!EvaluateDecoded(script.Code(value), params, &result))
			return false;
		target->AddValue(item.name, result.typeByte, result.value, 0);
		return true;
	}
	case EDecodedValue::None:
		break;
	}
	return false;
}

// Stops at the first item that fails and leaves the earlier ones in `target`, so the caller has to
// discard or clear it. Items are added in order, which matters when `target` and `params` are the
// same structure, as for a callee's defaults: with x = 1 y = <x>, the second item finds the x just
// added.
bool AddDecodedItems(const CDecodedScript& script, const SDecodedStatement& statement, CStruct* target,
                     const CStruct* params)
{
	for (const SDecodedItem& item : script.Items(statement))
	{
		if (!AddDecodedItem(script, target, item, params))
			return false;
	}
	return true;
}

} // namespace Script
