// Decoding script statements into their decoded form: the level's statements, switches, tests, jumps and loop tokens,
// and what a script as a whole is (a leaf, a branching leaf).
#include "gel/scripting/vm/decoded_script.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "gel/scripting/loading/expression.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/tokens/random_branches.h"
#include "gel/scripting/tokens/token_walk.h"
#include "vm/decoded_decoder.h"

namespace Script
{

uint32_t ArrayPushFunctionIndex()
{
	// The lookup runs once, on the first call, and its answer is kept for the life of the program.
	// A name that is not found gives UINT32_MAX, so a caller compares with an index no real
	// function should have.
	static const uint32_t index = FindScriptFunctionName(Crc::NameChecksum("AddArrayElement")).value_or(UINT32_MAX);
	return index;
}

// Expression takes these twelve codes as binary operators. Not is absent: If accepts it in front
// of a whole condition, and inside an expression it makes the decoding fail.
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

// Reads the items at the very start of the stream as if they were a call's arguments. The end is
// then moved to the next line, which is where FindLeaf and FindBranchingLeaf start reading the
// body.
bool CDecodedScript::CDecoder::Defaults(SDecodedStep* statement)
{
	statement->step = EDecodedStep::ScriptCall;
	if (!ItemsOf(0, false, statement))
		return false;
	statement->end = SkipToNextLine(m_stream, statement->end);
	return true;
}

void CDecodedScript::CDecoder::Statement(size_t pos)
{
	// The table sizes are remembered because nested literals and expressions append to the shared
	// tables while they are read, before it is known whether the whole statement decodes.
	const size_t items = m_script.m_items.size();
	const size_t code = m_script.m_code.size();
	SDecodedStep statement;
	statement.pc = pos;
	if (ReadStatement(pos, &statement))
	{
		// end stays right behind the statement, while after also passes the line ends that follow.
		// A numbered line end cut short by the end of the stream stops the loop.
		statement.after = statement.end;
		while (
		    IsDecodedToken(Peek(statement.after), EToken::EndOfLine) ||
		    (IsDecodedToken(Peek(statement.after), EToken::EndOfLineNumber) && CanSkipToken(m_stream, statement.after)))
			statement.after = SkipToken(m_stream, statement.after);
		m_script.m_levelSteps.push_back(statement);
		// The index holds the step's place plus one, since the size is taken after the push. The
		// first step is stored as 1, and 0, the value the table is filled with, keeps meaning that
		// nothing was decoded at this position.
		m_script.m_index[pos] = static_cast<uint32_t>(m_script.m_levelSteps.size());
		return;
	}
	// Drops what a half-read statement appended, so that a failure leaves no stray items or code
	// behind.
	m_script.m_items.resize(items);
	m_script.m_code.resize(code);
}

void CDecodedScript::CDecoder::Switch(size_t at)
{
	const size_t items = m_script.m_items.size();
	const size_t code = m_script.m_code.size();
	const size_t labels = m_script.m_switchLabels.size();
	SDecodedStep decoded;
	decoded.pc = at;
	decoded.step = EDecodedStep::LevelSwitch;
	if (ReadSwitch(&decoded))
	{
		// For a switch step, firstItem and itemCount are a range of m_switchLabels, not of m_items
		// as for other steps.
		decoded.firstItem = static_cast<uint32_t>(labels);
		decoded.itemCount = static_cast<uint32_t>(m_script.m_switchLabels.size() - labels);
		m_script.m_levelSteps.push_back(decoded);
		m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
		return;
	}
	// Labels are appended case by case, so a switch that fails at its third case has already
	// stored two, and they must go too.
	m_script.m_items.resize(items);
	m_script.m_code.resize(code);
	m_script.m_switchLabels.resize(labels);
}

// The offset counts from the byte after the token. With a jump at 10 and an offset of 20, end is
// 13 and after is 31; an offset below 2 would land inside the jump itself and is refused.
void CDecodedScript::CDecoder::Jump(size_t at)
{
	const std::optional<uint16_t> offset = ReadHalfWord(m_stream, at + 1);
	if (!offset)
		return;
	SDecodedStep jump;
	jump.pc = at;
	jump.step = EDecodedStep::LevelJump;
	jump.end = at + 3;
	jump.after = at + 1 + *offset;
	// A target must lie at or behind the jump's end and inside the stream. A short jump that lands
	// on another jump or a random is left undecoded as well; an else is not held to that last
	// rule.
	if (jump.after < jump.end || jump.after >= m_stream.size() ||
	    (IsDecodedToken(Peek(at), EToken::ShortJump) && IsJumpOrRandom(Peek(jump.after))))
		return;
	m_script.m_levelSteps.push_back(jump);
	m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
}

// Builds a test from the condition that Statement decoded earlier, so it must run after that pass.
// An if is its token and one offset; an elseif has a second offset. For an elseif at 100 the
// offsets are at 101 and 103 and the condition starts at 105.
void CDecodedScript::CDecoder::If(size_t at)
{
	SDecodedStep test;
	test.pc = at;
	test.step = EDecodedStep::LevelIf;
	test.elseIf = IsDecodedToken(Peek(at), EToken::ElseIf);
	const std::optional<uint16_t> offset = ReadHalfWord(m_stream, at + 1);
	// A short first offset of an elseif is read another way by the walker: that elseif is the walker's.
	const std::optional<uint16_t> endOffset = ReadHalfWord(m_stream, at + 3);
	// The first offset counts from at + 1, so for an elseif a value below 4 would point in front
	// of its own condition.
	if (!offset || (test.elseIf && (*offset < 4 || !endOffset)))
		return;
	// Where the walker goes from an elseif met after the branch before it: the end of the chain (the walker
	// reports one outside the stream).
	if (test.elseIf && at + 3 + *endOffset < m_stream.size() && at + 3 + *endOffset <= UINT32_MAX)
		test.target = static_cast<uint32_t>(at + 3 + *endOffset);
	size_t condition = test.elseIf ? at + 5 : at + 3;
	// One leading Not is folded into the step as a flag, and the condition is looked up behind it.
	if (IsDecodedToken(Peek(condition), EToken::Not))
	{
		test.negated = true;
		++condition;
	}
	const SDecodedStep* statement = m_script.At(condition);
	// after is where a false condition goes, while end, set below, is where a true one goes on.
	test.after = at + 1 + *offset;
	if (statement == nullptr || statement->step != EDecodedStep::Condition || test.after >= m_stream.size())
		return;
	test.value = statement->value;
	// A true condition goes on after its line: the walker's steps over its end-of-line tokens do nothing else.
	test.end = statement->after;
	m_script.m_levelSteps.push_back(test);
	m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
}

// The constructor calls this for loops that LoopAt does not find. after is the first token of the
// body that is no line end.
void CDecodedScript::CDecoder::Begin(size_t at)
{
	SDecodedStep begin;
	begin.pc = at;
	begin.step = EDecodedStep::LevelBegin;
	begin.end = at + 1;
	begin.after = begin.end;
	while (IsDecodedToken(Peek(begin.after), EToken::EndOfLine) ||
	       (IsDecodedToken(Peek(begin.after), EToken::EndOfLineNumber) && CanSkipToken(m_stream, begin.after)))
		begin.after = SkipToken(m_stream, begin.after);
	m_script.m_levelSteps.push_back(begin);
	m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
}

// begin is the position of the matching begin token, or SIZE_MAX when there is none. In that case
// target and slot keep their initial values.
void CDecodedScript::CDecoder::Repeat(size_t at, size_t begin)
{
	SDecodedStep repeat;
	repeat.pc = at;
	repeat.step = EDecodedStep::LevelRepeat;
	if (!CountItems(at, &repeat))
		return;
	repeat.after = SkipToNextLine(m_stream, repeat.end);
	if (begin < at)
	{
		// Finds the first real token of the body, so that going round again need not step over the
		// line ends.
		size_t body = begin + 1;
		while (IsDecodedToken(Peek(body), EToken::EndOfLine) ||
		       (IsDecodedToken(Peek(body), EToken::EndOfLineNumber) && CanSkipToken(m_stream, body)))
			body = SkipToken(m_stream, body);
		if (body <= UINT32_MAX)
		{
			// The byte behind the begin token and the distance from there to the body are kept
			// apart. With begin at 40 and two one-byte line ends, body is 43, target is 41 and
			// slot is 2.
			repeat.target = static_cast<uint32_t>(begin + 1);
			repeat.slot = static_cast<uint32_t>(body - (begin + 1));
		}
	}
	m_script.m_levelSteps.push_back(repeat);
	m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
}

// Searches forward for the repeat that closes the loop around the break. Each begin on the way
// raises the depth and its repeat lowers it again, so the first repeat met at depth 0 is the right
// one.
void CDecodedScript::CDecoder::Break(size_t at)
{
	size_t pos = at;
	int depth = 0;
	for (;;)
	{
		const uint8_t code = Peek(pos);
		if (IsDecodedToken(code, EToken::Begin))
			++depth;
		else if (IsDecodedToken(code, EToken::Repeat))
		{
			if (depth == 0)
				break;
			--depth;
		}
		const size_t next = SkipToken(m_stream, pos);
		// The walker reports a break outside a loop.
		if (next == pos || IsDecodedToken(code, EToken::EndScript))
			return;
		pos = next;
	}
	SDecodedStep leave;
	leave.pc = at;
	leave.step = EDecodedStep::LevelBreak;
	// The repeat's count items are read only to find where they end, which is where the break goes
	// on. If they do not decode, the break gets no step.
	if (!CountItems(pos, &leave))
		return;
	leave.after = leave.end;
	m_script.m_levelSteps.push_back(leave);
	m_script.m_index[at] = static_cast<uint32_t>(m_script.m_levelSteps.size());
}

// Reads the items behind a repeat token and, on failure, restores both tables itself, so Repeat
// and Break can simply return.
bool CDecodedScript::CDecoder::CountItems(size_t repeat, SDecodedStep* step)
{
	const size_t items = m_script.m_items.size();
	const size_t code = m_script.m_code.size();
	if (ItemsOf(repeat + 1, false, step))
		return true;
	m_script.m_items.resize(items);
	m_script.m_code.resize(code);
	return false;
}

// Collects the labels in stream order and sets after to where a value that matches none goes on. A
// false return may leave partial rows, which Switch removes.
bool CDecodedScript::CDecoder::ReadSwitch(SDecodedStep* decoded)
{
	SDecodedStep line;
	// The switched value must be exactly one unnamed item. Items refuses an unnamed parenthesised
	// expression, so a switch over one is not decoded.
	if (!ItemsOf(decoded->pc + 1, false, &line) || line.itemCount != 1 || m_script.m_items[line.firstItem].name != 0)
		return false;
	decoded->value = m_script.m_items[line.firstItem].value;
	decoded->end = line.end;
	size_t pos = line.end;
	const size_t size = m_stream.size();
	for (;;)
	{
		const uint8_t code = Peek(pos);
		if (IsDecodedToken(code, EToken::Switch))
		{
			// A nested switch, passed over whole.
			int depth = 0;
			// Runs past the nested switch's own endswitch, where the depth is back at 0, so its
			// cases are not taken for labels of the outer switch.
			do
			{
				const uint8_t c = Peek(pos);
				if (IsDecodedToken(c, EToken::Switch))
					++depth;
				else if (IsDecodedToken(c, EToken::EndSwitch))
					--depth;
				const size_t next = SkipToken(m_stream, pos);
				if (next == pos)
					return false;
				pos = next;
			} while (depth > 0);
			continue;
		}
		if (IsDecodedToken(code, EToken::EndSwitch))
		{
			// Without a default, an unmatched value goes on right behind the endswitch.
			decoded->after = pos + 1;
			return true;
		}
		if (IsDecodedToken(code, EToken::Default))
		{
			// The default's body starts four bytes on, behind its token and a three-byte jump.
			// Reading stops here, so labels behind a default are not collected.
			decoded->after = pos + 4;
			return decoded->after < size;
		}
		if (IsDecodedToken(code, EToken::Case))
		{
			const std::optional<uint16_t> offset = ReadHalfWord(m_stream, pos + 2);
			if (!offset || !IsDecodedToken(Peek(pos + 1), EToken::ShortJump))
				return false;
			// The offset counts from its own position. For a case at 50 with an offset of 30, the
			// label is read at 54 and the next case is looked for at 82.
			const size_t nextCase = pos + 2 + *offset;
			SDecodedStep label;
			const size_t items = m_script.m_items.size();
			if (!ItemsOf(pos + 4, false, &label) || label.itemCount != 1)
				return false;
			// Copied out before the table is cut back. The label's constant is kept in
			// m_switchLabels, so its item is not needed.
			const SDecodedItem item = m_script.m_items[label.firstItem];
			m_script.m_items.resize(items);
			if (item.name != 0 || (item.value.kind != EDecodedValue::Integer &&
			                       item.value.kind != EDecodedValue::Float && item.value.kind != EDecodedValue::Name))
				return false;
			// Labels with empty bodies directly behind a match fall through into the next body.
			size_t body = SkipEndOfLines(m_stream, SkipToNextLine(m_stream, label.end));
			while (IsDecodedToken(Peek(body), EToken::ShortJump))
			{
				// A body that begins with a jump is empty. With that jump at 60, a case at 63 has
				// its own jump at 64 and its label at 67, hence body + 7. For a default, that same
				// position is already the body.
				const uint8_t next = Peek(body + 3);
				if (IsDecodedToken(next, EToken::Case))
					body = SkipEndOfLines(m_stream, SkipToNextLine(m_stream, body + 7));
				else if (IsDecodedToken(next, EToken::Default))
					body = SkipEndOfLines(m_stream, body + 7);
				else
					break;
			}
			// The next case must lie further on, or this loop would not end.
			if (body >= size || nextCase <= pos || nextCase >= size)
				return false;
			m_script.m_switchLabels.push_back({item.value.kind, item.value.word, body});
			pos = nextCase;
			continue;
		}
		const size_t next = SkipToken(m_stream, pos);
		if (next == pos)
			return false;
		pos = next;
	}
}

// Chooses the kind of statement from its first token, and for a name from the token behind it. A
// false return may leave rows in the tables for Statement to remove.
bool CDecodedScript::CDecoder::ReadStatement(size_t pos, SDecodedStep* statement)
{
	const uint8_t code = Peek(pos);
	if (IsDecodedToken(code, EToken::OpenParenth))
	{
		statement->step = EDecodedStep::Condition;
		const std::optional<size_t> end = Expression(pos, &statement->value);
		if (!end)
			return false;
		statement->end = *end;
		return true;
	}
	if (IsDecodedToken(code, EToken::Return))
	{
		statement->step = EDecodedStep::LevelReturn;
		return ItemsOf(pos + 1, false, statement);
	}
	if (IsDecodedToken(code, EToken::FunctionCall))
	{
		const std::optional<uint32_t> index = Word(pos);
		if (!index)
			return false;
		statement->step = EDecodedStep::FunctionCall;
		statement->name = *index;
		return ItemsOf(pos + 5, false, statement);
	}
	if (!IsDecodedToken(code, EToken::Name))
		return false;
	const std::optional<uint32_t> name = Word(pos);
	if (!name)
		return false;
	statement->name = *name;
	const size_t next = pos + 5;
	// A name followed by a colon is not decoded as a statement.
	if (IsDecodedToken(Peek(next), EToken::Colon))
		return false;
	if (!IsDecodedToken(Peek(next), EToken::Equals))
	{
		statement->step = EDecodedStep::ScriptCall;
		return ItemsOf(next, false, statement);
	}
	const size_t valuePos = next + 1;
	if (IsDecodedToken(Peek(valuePos), EToken::StartStruct))
	{
		// The literal's items are stored on the step itself, so this outermost brace does not
		// count towards the literal depth.
		statement->step = EDecodedStep::SetStructure;
		return ItemsOf(valuePos + 1, true, statement);
	}
	// "name = (<name> + {items})": a structure literal merged into the parameter itself.
	if (IsDecodedToken(Peek(valuePos), EToken::OpenParenth) && ParameterName(valuePos + 1) == *name &&
	    IsDecodedToken(Peek(valuePos + 7), EToken::Add) && IsDecodedToken(Peek(valuePos + 8), EToken::StartStruct))
	{
		// The parameter token takes six bytes, so with the parenthesis at 20 it is at 21, the plus
		// at 27, the brace at 28 and the items start at 29. There is no second try as an
		// expression, which would refuse the brace anyway.
		statement->step = EDecodedStep::Merge;
		if (ItemsOf(valuePos + 9, true, statement) && IsDecodedToken(Peek(statement->end), EToken::CloseParenth))
		{
			++statement->end;
			return true;
		}
		return false;
	}
	statement->step = EDecodedStep::Set;
	const std::optional<size_t> end = Value(valuePos, &statement->value);
	if (!end)
		return false;
	statement->end = *end;
	return true;
}

bool CDecodedScript::CDecoder::ItemsOf(size_t pos, bool literal, SDecodedStep* statement)
{
	// The items are gathered in a list of their own and appended as one run, because nested
	// literals append theirs first. For "a=1 b={c=2 d=3}" with an empty table, c and d take places
	// 0 and 1, then a and b take 2 and 3, and firstItem is 2.
	std::vector<SDecodedItem> items;
	const std::optional<size_t> end = Items(pos, literal, items);
	if (!end)
		return false;
	statement->firstItem = static_cast<uint32_t>(m_script.m_items.size());
	statement->itemCount = static_cast<uint32_t>(items.size());
	m_script.m_items.insert(m_script.m_items.end(), items.begin(), items.end());
	statement->end = *end;
	return true;
}

// Inside a literal, line ends are passed over and the result is the position behind the closing
// brace. Otherwise the list ends at a line end, which is left unread for the caller.
std::optional<size_t> CDecodedScript::CDecoder::Items(size_t pos, bool literal, std::vector<SDecodedItem>& items)
{
	for (;;)
	{
		if (literal)
			pos = SkipEndOfLines(m_stream, pos);
		const uint8_t code = Peek(pos);
		if (literal && IsDecodedToken(code, EToken::EndStruct))
			return pos + 1;
		if (!literal && (IsDecodedToken(code, EToken::EndOfLine) ||
		                 (IsDecodedToken(code, EToken::EndOfLineNumber) && CanSkipToken(m_stream, pos))))
			return pos;
		SDecodedItem item;
		switch (static_cast<EToken>(code))
		{
		case EToken::Comma:
			// Commas add no item, so repeated or trailing ones change nothing.
			++pos;
			continue;
		case EToken::Name:
		{
			const std::optional<uint32_t> name = Word(pos);
			if (!name)
				return std::nullopt;
			size_t after = pos + 5;
			if (literal)
				after = SkipEndOfLines(m_stream, after);
			if (!IsDecodedToken(Peek(after), EToken::Equals))
			{
				// A name with no equals sign behind it is itself the value of an unnamed item.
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
		case EToken::String:
		case EToken::Arg:
		{
			const std::optional<size_t> end = Value(pos, &item.value);
			if (!end || item.value.kind == EDecodedValue::Expression)
				return std::nullopt;
			pos = *end;
			break;
		}
		// Unnamed expressions, structures and arrays end up here, and the whole list is refused.
		default:
			return std::nullopt;
		}
		items.push_back(item);
	}
}

// Reads one value and returns the position behind it. What firstCode and codeCount index depends
// on the kind: m_code for an expression, m_items for a structure, m_texts for a string.
std::optional<size_t> CDecodedScript::CDecoder::Value(size_t pos, SDecodedValue* value)
{
	const uint8_t code = Peek(pos);
	if (IsDecodedToken(code, EToken::OpenParenth))
		return Expression(pos, value);
	if (IsDecodedToken(code, EToken::StartStruct))
	{
		// Far fewer levels than the walker's reader allows, so it never refuses one decoded here.
		if (m_literalDepth >= kMaxDecodedLiteralDepth)
			return std::nullopt;
		std::vector<SDecodedItem> items;
		++m_literalDepth;
		const std::optional<size_t> end = Items(pos + 1, true, items);
		// Lowered before the result is tested, so a failed literal does not leave the depth raised
		// for later statements.
		--m_literalDepth;
		if (!end)
			return std::nullopt;
		value->kind = EDecodedValue::Structure;
		value->firstCode = static_cast<uint32_t>(m_script.m_items.size());
		value->codeCount = static_cast<uint32_t>(items.size());
		m_script.m_items.insert(m_script.m_items.end(), items.begin(), items.end());
		return end;
	}
	if (IsDecodedToken(code, EToken::Arg))
	{
		const std::optional<uint32_t> name = ParameterName(pos);
		if (!name)
			return std::nullopt;
		*value = SDecodedValue{EDecodedValue::Parameter, *name};
		return pos + 6;
	}
	if (IsDecodedToken(code, EToken::String))
	{
		// As the walker reads a string token: its text up to the first zero byte, never past its byte count.
		if (!CanSkipToken(m_stream, pos))
			return std::nullopt;
		const uint32_t count = LoadWord(m_stream.data() + pos + 1);
		const auto* bytes = reinterpret_cast<const char*>(m_stream.data() + pos + 5);
		// A count of 4 over the bytes "ab" and two zeros gives a length of 2.
		const size_t length = static_cast<size_t>(std::find(bytes, bytes + count, '\0') - bytes);
		std::vector<char>& texts = m_script.m_texts;
		*value =
		    SDecodedValue{EDecodedValue::String, 0, static_cast<uint32_t>(texts.size()), static_cast<uint32_t>(length)};
		texts.insert(texts.end(), bytes, bytes + length);
		// The closing zero is stored but not counted in the length, so the text can be read as a C
		// string.
		texts.push_back('\0');
		return SkipToken(m_stream, pos);
	}
	EDecodedValue kind = EDecodedValue::None;
	if (IsDecodedToken(code, EToken::Integer))
		kind = EDecodedValue::Integer;
	else if (IsDecodedToken(code, EToken::Float))
		kind = EDecodedValue::Float;
	else if (IsDecodedToken(code, EToken::Name))
		kind = EDecodedValue::Name;
	if (kind == EDecodedValue::None)
		return std::nullopt;
	const std::optional<uint32_t> word = Word(pos);
	if (!word)
		return std::nullopt;
	*value = SDecodedValue{kind, *word};
	return pos + 5;
}

// Starts at the opening bracket and ends behind the closing one. The emitted step's token tells
// how to read its last word: 0 for a constant index, 1 for the name of the parameter that holds
// it.
std::optional<size_t> CDecodedScript::CDecoder::Element(size_t pos, uint32_t array)
{
	++pos;
	if (IsDecodedToken(Peek(pos), EToken::Integer))
	{
		const std::optional<uint32_t> index = Word(pos);
		if (!index)
			return std::nullopt;
		Emit({EDecodedOp::Element, 0, array, *index});
		pos += 5;
	}
	else
	{
		const std::optional<uint32_t> index = ParameterName(pos);
		if (!index)
			return std::nullopt;
		Emit({EDecodedOp::Element, 1, array, *index});
		pos += 6;
	}
	if (!IsDecodedToken(Peek(pos), EToken::EndArray))
		return std::nullopt;
	return pos + 1;
}

// Turns an infix expression into postfix code in m_code, holding operators back until their right
// operand has been emitted. EvaluateCode can then run the code with a single stack. A failure
// leaves the code emitted so far for the caller to cut off.
std::optional<size_t> CDecodedScript::CDecoder::Expression(size_t pos, SDecodedValue* value)
{
	if (!IsDecodedToken(Peek(pos), EToken::OpenParenth))
		return std::nullopt;
	value->kind = EDecodedValue::Expression;
	value->firstCode = static_cast<uint32_t>(m_script.m_code.size());
	// Pending operators; 0 marks an open parenthesis.
	std::vector<uint8_t> pending;
	uint32_t operands = 0;
	uint32_t operators = 0;
	bool expectOperand = true;
	++pos;
	for (;;)
	{
		// Tested before each token, so accepted code has at most kMaxDecodedOperands operands and
		// fits the stack in EvaluateCode, which has one place more.
		if (operands > kMaxDecodedOperands || operators > kMaxDecodedOperands)
			return std::nullopt;
		const uint8_t code = Peek(pos);
		// Operands and operators must alternate. A leading minus or an empty pair of parentheses
		// therefore fails here.
		if (expectOperand)
		{
			if (IsDecodedToken(code, EToken::Integer) || IsDecodedToken(code, EToken::Float))
			{
				const std::optional<uint32_t> word = Word(pos);
				if (!word)
					return std::nullopt;
				Emit({IsDecodedToken(code, EToken::Integer) ? EDecodedOp::Integer : EDecodedOp::Float, 0, *word, 0});
				pos += 5;
			}
			else if (IsDecodedToken(code, EToken::Arg))
			{
				const std::optional<uint32_t> name = ParameterName(pos);
				if (!name)
					return std::nullopt;
				pos += 6;
				if (IsDecodedToken(Peek(pos), EToken::Dot))
				{
					const std::optional<uint32_t> member =
					    IsDecodedToken(Peek(pos + 1), EToken::Name) ? Word(pos + 1) : std::nullopt;
					if (!member)
						return std::nullopt;
					pos += 6;
					// The token is 0 for a single member and is set to 1 when an inner member
					// follows.
					SDecodedCode step{EDecodedOp::Member, 0, *name, *member};
					// "<name>.member.inner": a member of a structure member.
					if (IsDecodedToken(Peek(pos), EToken::Dot))
					{
						const std::optional<uint32_t> inner =
						    IsDecodedToken(Peek(pos + 1), EToken::Name) ? Word(pos + 1) : std::nullopt;
						if (!inner)
							return std::nullopt;
						pos += 6;
						step.token = 1;
						step.inner = *inner;
					}
					Emit(step);
				}
				else if (IsDecodedToken(Peek(pos), EToken::StartArray))
				{
					// "<name>[index]" with a constant or "<name>" index: the walker's index operator, which binds
					// before every other, over the array parameter (its "]" is passed over).
					const std::optional<size_t> end = Element(pos, *name);
					if (!end)
						return std::nullopt;
					pos = *end;
				}
				else
				{
					Emit({EDecodedOp::Parameter, 0, *name, 0});
				}
				// A third member, or an index of a member, is the walker's.
				if (IsDecodedToken(Peek(pos), EToken::Dot) || IsDecodedToken(Peek(pos), EToken::StartArray))
					return std::nullopt;
			}
			else if (IsDecodedToken(code, EToken::Name))
			{
				// A name: the walker's operand unless it is a script function's (checked when run).
				const std::optional<uint32_t> word = Word(pos);
				if (!word)
					return std::nullopt;
				Emit({EDecodedOp::Name, 0, *word, 0});
				pos += 5;
			}
			else if (IsDecodedToken(code, EToken::OpenParenth))
			{
				// A group is itself an operand, so one is still expected behind the parenthesis.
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
			// Operators that bind at least as tightly are emitted first, which groups equal ones
			// from the left: "(1 - 2 - 3)" becomes 1 2 - 3 -. The mark of an open parenthesis
			// stops the loop, so "(1 - (2 - 3))" becomes 1 2 3 - -.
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
		if (!IsDecodedToken(code, EToken::CloseParenth))
			return std::nullopt;
		++pos;
		while (!pending.empty() && pending.back() != 0)
		{
			Emit({EDecodedOp::Operator, pending.back(), 0, 0});
			pending.pop_back();
		}
		// The outermost parenthesis was not pushed, so an empty list means that it has just been
		// closed.
		if (pending.empty())
			break;
		pending.pop_back();
	}
	// Each operator turns two values into one, so exactly one result is left only when there is
	// one operand more than operators.
	if (operands != operators + 1)
		return std::nullopt;
	value->codeCount = static_cast<uint32_t>(m_script.m_code.size()) - value->firstCode;
	return pos;
}

// Decodes in passes whose order matters: statements first, then switches, tests and jumps, then
// loops, and last what reads all of these. The index has one entry for each byte of the stream,
// and the stream's bytes are referred to, not copied.
CDecodedScript::CDecodedScript(TokenBytes stream)
    : m_index(stream.size(), 0), m_streamData(stream.data()), m_streamSize(stream.size())
{
	CDecoder decoder(stream, *this);
	m_hasDefaults = decoder.Defaults(&m_defaults);
	if (!m_hasDefaults)
	{
		// The tables can be emptied outright because nothing else has been stored in them yet.
		m_items.clear();
		m_code.clear();
	}
	// Every token position is tried, even one in the middle of a statement. That is how the
	// parenthesis behind an if gets the Condition step that If looks up.
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
		decoder.Statement(pos);
	FindLeaf(stream);
	{
		const size_t code = m_code.size();
		m_numberProgram = decoder.NumberProgram();
		if (!m_numberProgram)
		{
			// Cut back rather than cleared, because the code of the statements decoded above is in
			// front of it.
			m_code.resize(code);
			m_steps.clear();
			m_stepItems.clear();
			m_numberSlots.clear();
			m_numberFirstStep = 0;
			m_numberStepCount = 0;
			m_numberBodyStart = 0;
		}
	}
	// Switches and the tests of ifs read the statements decoded above; loops read all of them.
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
	{
		const uint8_t code = PeekCode(stream, pos);
		if (IsDecodedToken(code, EToken::Switch))
			decoder.Switch(pos);
		else if (IsDecodedToken(code, EToken::If) || IsDecodedToken(code, EToken::ElseIf))
			decoder.If(pos);
		else if (IsDecodedToken(code, EToken::Else) || IsDecodedToken(code, EToken::ShortJump))
			decoder.Jump(pos);
	}
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
	{
		if (IsDecodedToken(PeekCode(stream, pos), EToken::Begin))
			decoder.Loop(pos);
	}
	// The loops that are no slot program run on the level: their begin, repeat and break tokens are level steps (read
	// after the slot loops, which read the tokens themselves).
	std::vector<size_t> begins;
	for (size_t pos = 0; CanSkipToken(stream, pos); pos = SkipToken(stream, pos))
	{
		const uint8_t code = PeekCode(stream, pos);
		if (IsDecodedToken(code, EToken::Begin))
		{
			// Pushed for slot loops too, so that each repeat below is paired with its own begin.
			begins.push_back(pos);
			if (LoopAt(pos) == nullptr)
				decoder.Begin(pos);
		}
		else if (IsDecodedToken(code, EToken::Repeat))
		{
			decoder.Repeat(pos, begins.empty() ? SIZE_MAX : begins.back());
			if (!begins.empty())
				begins.pop_back();
		}
		else if (IsDecodedToken(code, EToken::Break))
			decoder.Break(pos);
	}
	FindBranchingLeaf(stream);
}

// A leaf is a straight run of decoded assignments up to the endscript or a decoded return. Calls,
// merges and tests end the search with m_leaf unset.
void CDecodedScript::FindLeaf(TokenBytes stream)
{
	if (!m_hasDefaults)
		return;
	size_t pos = m_defaults.end;
	for (;;)
	{
		if (!SkipLineEnds(stream, pos))
			break;
		const uint8_t code = PeekCode(stream, pos);
		const SDecodedStep* statement = At(pos);
		// A return counts only when its items were decoded, while an endscript needs no step.
		if (IsDecodedToken(code, EToken::EndScript) || (IsDecodedToken(code, EToken::Return) && statement != nullptr))
		{
			m_leaf = true;
			m_leafEnd = pos;
			return;
		}
		if (statement == nullptr ||
		    (statement->step != EDecodedStep::Set && statement->step != EDecodedStep::SetStructure))
			break;
		m_leafAssignments.push_back(pos);
		pos = statement->end;
	}
	// Removes the assignments found before the search failed, so a script that is no leaf has none
	// listed.
	m_leafAssignments.clear();
}

// Needs the steps of If and Jump, so it runs last. Scripts with default items are left out, as are
// those already found to be leaves.
void CDecodedScript::FindBranchingLeaf(TokenBytes stream)
{
	if (m_leaf || !m_hasDefaults || m_defaults.itemCount != 0)
		return;
	// Read in stream order: every token of the body must be a line end, an endif, a decoded test, a jump the walker
	// takes straight, a decoded return or the endscript that ends it.
	bool tested = false;
	size_t pos = m_defaults.end;
	for (;;)
	{
		if (!SkipLineEnds(stream, pos))
			return;
		const uint8_t code = PeekCode(stream, pos);
		if (IsDecodedToken(code, EToken::EndIf))
		{
			++pos;
			continue;
		}
		if (IsDecodedToken(code, EToken::EndScript))
			break;
		const SDecodedStep* step = At(pos);
		// A step must also end further on, or the scan would not advance.
		if (step == nullptr || step->end <= pos)
			return;
		switch (step->step)
		{
		case EDecodedStep::LevelIf:
			// An elseif met after its branch jumps to the end of its chain, which must be inside the stream.
			if (step->elseIf && step->target == 0)
				return;
			tested = true;
			break;
		case EDecodedStep::LevelJump:
		case EDecodedStep::LevelReturn:
			break;
		default:
			return;
		}
		// Jumps are not followed: the scan goes on behind each step, so both branches of a test
		// are checked.
		pos = step->end;
	}
	// A body without a test is not a branching leaf, even if everything in it is accepted.
	m_branchingLeaf = tested;
}

const SDecodedLoop* CDecodedScript::LoopAt(size_t pc) const
{
	// Loops are stored in stream order.
	const auto found = std::lower_bound(m_loops.begin(), m_loops.end(), pc,
	                                    [](const SDecodedLoop& loop, size_t at) { return loop.begin < at; });
	// The search gives the first loop that begins at or behind pc, so the match has to be
	// confirmed. With loops at 40 and 90, asking for 60 finds the one at 90 and returns null.
	return found != m_loops.end() && found->begin == pc ? &*found : nullptr;
}

} // namespace Script
