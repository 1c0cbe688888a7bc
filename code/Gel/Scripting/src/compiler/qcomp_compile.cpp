// The script compiler's output stage: writes tokens for the lexemes, checks the block structure and fills in the
// jump offsets of conditionals, switches and random operators.
#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <unordered_set>

#include "compiler/qcomp_internal.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/tokens/tokens.h"

namespace Script
{

namespace
{

// Walks the lexemes from first to last and appends token bytes to one buffer, while stacks
// remember the open brackets, loops, conditionals, switches and random operators. A forward jump
// is written with a zero operand whose position is kept, and is patched once the target has been
// reached. A ring of recent token positions lets a closing sign rewrite tokens that are already in
// the buffer. Errors go to the diagnostics and the walk goes on, so the handlers keep their stacks
// matched even after reporting. At the end come the leftover-block checks, the list of names met
// and the end token.
constexpr uint8_t Code(EToken token) { return ToByte(token); }

// One open if. Just one operand at a time waits for the next branch: first the if's, then that of
// the latest elseif or else, and endif settles the last one.
struct SConditional
{
	enum class EPending : uint8_t
	{
		If,
		ElseIf,
		Else
	};
	size_t pendingOffset = 0; // operand that leads to the next branch
	EPending pending = EPending::If;
	std::vector<size_t> elseIfEndOffsets; // second operands of the elseifs: they lead to the endif
	bool sawElse = false;
	// Number of loops open when the if was met; repeat and endif compare it with the current depth
	// to find an if block that crosses a loop boundary.
	int loopDepth = 0;
	int line = 0;
};

// One open switch. A label's own jump can be settled at the next label or at endswitch, but the
// jumps that end the bodies must all wait for endswitch.
struct SSwitch
{
	size_t pendingLabelOffset = 0; // operand of the last label's short jump: leads to the next label
	int labels = 0;
	std::vector<size_t> endJumps; // short jumps at the end of each case body: they lead past endswitch
	int line = 0;
};

// One open random operator. Its header is the code byte, a u32 count, one u16 weight per branch
// and one u32 offset per branch. With the header at 100 and 3 branches, the weights are at 105,
// 107 and 109, the offsets at 111, 115 and 119, and the first branch starts at 123.
struct SRandom
{
	size_t header = 0; // position of the operator code
	uint32_t count = 0;
	// Index of the branch being written; it stays -1 until the first '@', which is how a missing
	// one is noticed.
	int branch = -1;
	int parenDepth = 0; // depth of the operator's own parenthesis
	int64_t weightSum = 0;
	std::vector<size_t> endJumps; // 46 operands at the end of each branch: they lead past the operator
	bool reportedMissingAt = false;
	int line = 0;

	size_t WeightPos(uint32_t i) const { return header + 5 + 2 * size_t{i}; }
	size_t OffsetPos(uint32_t i) const { return header + 5 + 2 * size_t{count} + 4 * size_t{i}; }
};

// Open brackets of one kind, with the line of each, so that an unclosed one is reported where it was opened.
struct SGroupCount
{
	std::vector<int> openLines;
	const char* moreCloseMessage;
	const char* moreOpenMessage;
};

// Keeps references to the lexemes, the diagnostics and the callback, so these must outlive it. Run
// moves the buffer out, so an emitter serves for a single run.
class CQCompEmitter
{
public:
	CQCompEmitter(const std::vector<SLexeme>& lexemes, CDiagnostics& diagnostics,
	              const std::function<bool(std::string_view)>& handleCheckObjectNames)
	    : m_lexemes(lexemes), m_diagnostics(diagnostics), m_handleCheckObjectNames(handleCheckObjectNames)
	{
	}

	// The loop position is a member because OpenRandom and HandleAt advance it themselves to
	// consume the lexemes they have looked ahead at.
	std::vector<uint8_t> Run()
	{
		m_out.reserve(m_lexemes.size() * 4 + 16);
		for (m_index = 0; m_index < m_lexemes.size(); ++m_index)
		{
			const SLexeme& lexeme = m_lexemes[m_index];
			m_line = lexeme.line;
			if (lexeme.kind == ELexeme::End)
				break;
			Handle(lexeme);
		}
		Finish();
		return std::move(m_out);
	}

private:
	void Error(std::string_view message) { m_diagnostics.Add(m_line, message); }
	void ErrorAt(int line, std::string_view message) { m_diagnostics.Add(line, message); }
	size_t Here() const { return m_out.size(); }

	const SLexeme* PeekLexeme(size_t ahead = 1) const
	{
		size_t i = m_index + ahead;
		return i < m_lexemes.size() ? &m_lexemes[i] : nullptr;
	}

	bool NextIsToken(EToken token, size_t ahead = 1) const
	{
		const SLexeme* next = PeekLexeme(ahead);
		return next && next->kind == ELexeme::Token && next->code == Code(token);
	}

	// ---- output ----

	void BeginToken(uint8_t code)
	{
		// Between a random operator's "(" and its first '@' only line numbers may be written. The
		// flag limits this to one error per operator, however many tokens stand there.
		if (!m_randoms.empty() && code != Code(EToken::EndOfLineNumber))
		{
			SRandom& random = m_randoms.back();
			if (random.branch < 0 && random.parenDepth == m_parenDepth && !random.reportedMissingAt)
			{
				Error("Missing the initial '@' in 'Random' operator");
				random.reportedMissingAt = true;
			}
		}
		// The position is noted before the code byte is pushed, so it points at the code itself
		// and the operand starts one byte later.
		m_recent[m_recentHead % m_recent.size()] = Here();
		++m_recentHead;
		m_recentValid = std::min(m_recentValid + 1, m_recent.size());
		m_out.push_back(code);
	}

	void Put8(uint8_t value) { m_out.push_back(value); }
	void Put16(uint16_t value)
	{
		m_out.push_back(static_cast<uint8_t>(value));
		m_out.push_back(static_cast<uint8_t>(value >> 8));
	}
	void Put32(uint32_t value)
	{
		for (int i = 0; i < 4; ++i)
			m_out.push_back(static_cast<uint8_t>(value >> (8 * i)));
	}
	void Patch16(size_t pos, uint16_t value) { WriteHalfWord(m_out, pos, value); }
	void Patch32(size_t pos, uint32_t value) { WriteWord(m_out, pos, value); }

	void Emit(EToken token) { BeginToken(Code(token)); }
	void EmitWord(EToken token, uint32_t value)
	{
		BeginToken(Code(token));
		Put32(value);
	}
	void EmitName(uint32_t checksum)
	{
		EmitWord(EToken::Name, checksum);
		// The set filters out duplicates while the vector keeps the order of first appearance, so
		// the name list at the end does not depend on hash order.
		if (m_nameSet.insert(checksum).second)
			m_names.push_back(checksum);
	}
	void EmitCounted(EToken token, const std::string& bytes, size_t terminatorSize)
	{
		BeginToken(Code(token));
		// The stored length includes the terminator: a String of the three bytes "abc" gets length
		// 4, then the bytes and one zero. A WideString ends in two zero bytes.
		Put32(static_cast<uint32_t>(bytes.size() + terminatorSize));
		m_out.insert(m_out.end(), bytes.begin(), bytes.end());
		m_out.insert(m_out.end(), terminatorSize, 0);
	}

	// Position and code of the k-th most recent token (0 = the last one), when still remembered.
	bool Recent(size_t k, size_t& pos) const
	{
		if (k >= m_recentValid)
			return false;
		pos = m_recent[(m_recentHead - 1 - k) % m_recent.size()];
		return true;
	}
	int RecentCode(size_t k) const
	{
		size_t pos = 0;
		// -1 can equal no token code, since codes are single bytes, so callers may compare without
		// checking how many tokens are remembered.
		return Recent(k, pos) ? m_out[pos] : -1;
	}
	// Must go with cutting the same tokens off the buffer, or the ring would hold positions past
	// its end. The count may not exceed the number of remembered tokens.
	void ForgetRecent(size_t count)
	{
		m_recentHead -= count;
		m_recentValid -= count;
	}

	// Sets the u16 offset at `operand` to lead to `target` (counted from the operand itself).
	void SetOffset16(size_t operand, size_t target, const char* tooBigMessage)
	{
		// The first test keeps the unsigned subtraction from wrapping. The longest reach is 65,535
		// bytes; beyond it the operand keeps its zero and the error makes the compile fail.
		if (target < operand || target - operand > 0xFFFF)
		{
			Error(tooBigMessage);
			return;
		}
		Patch16(operand, static_cast<uint16_t>(target - operand));
	}

	// ---- lexemes ----

	void Handle(const SLexeme& lexeme)
	{
		const bool firstWord = m_firstWord;
		switch (lexeme.kind)
		{
		case ELexeme::End:
			return;
		case ELexeme::LineFeed:
			EmitWord(EToken::EndOfLineNumber, static_cast<uint32_t>(lexeme.line));
			m_firstWord = true;
			return;
		case ELexeme::At:
			HandleAt(); // the branch marker does not take the place of the line's first word
			return;
		case ELexeme::Pragma:
			if (!m_handleCheckObjectNames(lexeme.arguments))
				Error("#pragma CheckObjectNames not supported!");
			return;
		case ELexeme::Name:
			EmitName(lexeme.value);
			break;
		case ELexeme::Integer:
			EmitWord(EToken::Integer, lexeme.value);
			break;
		case ELexeme::Float:
			EmitWord(EToken::Float, lexeme.value);
			break;
		case ELexeme::String:
			EmitCounted(EToken::String, lexeme.text, 1);
			break;
		case ELexeme::WideString:
			EmitCounted(EToken::WideString, lexeme.text, 2);
			break;
		case ELexeme::Token:
			HandleToken(static_cast<EToken>(lexeme.code), firstWord);
			break;
		}
		m_firstWord = false;
	}

	// Reports and lets the caller carry on. A misplaced keyword still opens or closes its block,
	// so its partner further down does not cause a second, misleading error.
	void RequireScript(const char* message)
	{
		if (!m_inScript)
			Error(message);
	}

	void RequireFirstWord(bool firstWord, const char* message)
	{
		if (!firstWord)
			Error(message);
	}

	void HandleToken(EToken token, bool firstWord)
	{
		switch (token)
		{
		case EToken::OpenParenth:
			OpenGroup(m_parens);
			++m_parenDepth;
			Emit(token);
			return;
		case EToken::CloseParenth:
			CloseParenthesis();
			return;
		case EToken::StartStruct:
			OpenGroup(m_braces);
			Emit(token);
			return;
		case EToken::EndStruct:
			CloseGroup(m_braces);
			Emit(token);
			return;
		case EToken::StartArray:
			OpenGroup(m_brackets);
			Emit(token);
			return;
		case EToken::EndArray:
			CloseGroup(m_brackets);
			Emit(token);
			return;
		case EToken::GreaterThan:
		case EToken::GreaterThanEqual:
			// "<", a name and ">" are a parameter reference; with ">=" an equals sign follows it.
			if (RecentCode(0) == Code(EToken::Name) && RecentCode(1) == Code(EToken::LessThan))
			{
				// The "<" already written is turned into Arg in place and the name after it stays,
				// so "<x>" becomes Arg, Name x and the ">" leaves no token. A line break inside
				// puts a line number token between them and the match fails.
				size_t less = 0;
				Recent(1, less);
				m_out[less] = Code(EToken::Arg);
				if (token == EToken::GreaterThanEqual)
					Emit(EToken::Equals);
				return;
			}
			Emit(token);
			return;
		case EToken::Begin:
			RequireScript("begin keyword can only be used inside scripts");
			RequireFirstWord(firstWord, "begin keyword must be the first word on its line");
			if (static_cast<int>(m_loopLines.size()) >= CQComp::kMaxNestedLoops)
				Error("Too many nested loops");
			// Pushed even when the limit was exceeded, so that the matching repeat finds its
			// begin.
			m_loopLines.push_back(m_line);
			Emit(token);
			return;
		case EToken::Repeat:
			RequireScript("repeat keyword can only be used inside scripts");
			RequireFirstWord(firstWord, "repeat keyword must be the first word on its line");
			if (m_loopLines.empty())
				Error("repeat without begin");
			else
			{
				// Equal depths mean that the innermost open if began inside this loop and has no
				// endif yet. For begin, if, repeat both are 1, an error; for if, begin, repeat the
				// if has 0 against 1, which is fine.
				if (!m_conditionals.empty() && m_conditionals.back().loopDepth == LoopDepth())
					Error("if-endif straddles a begin-repeat");
				m_loopLines.pop_back();
			}
			Emit(token);
			return;
		case EToken::Break:
			RequireScript("break keyword can only be used inside scripts");
			RequireFirstWord(firstWord, "break keyword must be the first word on its line");
			if (m_loopLines.empty())
				Error("break keyword must be inside a begin-repeat loop");
			Emit(token);
			return;
		case EToken::Return:
			RequireScript("return keyword can only be used inside scripts");
			RequireFirstWord(firstWord, "return keyword must be the first word on its line");
			Emit(token);
			return;
		case EToken::Script:
			// At the start of a line outside any literal it starts a script; elsewhere it is a script value.
			if (firstWord && m_braces.openLines.empty() && m_brackets.openLines.empty())
			{
				if (m_inScript)
				{
					// The error points at the line of the script left open, not at the new one.
					// Its blocks are dropped here so they do not carry over into the new script.
					ErrorAt(m_scriptLine, "Missing endscript");
					CloseOpenBlocks();
				}
				m_inScript = true;
				m_scriptLine = m_line;
			}
			Emit(token);
			return;
		case EToken::EndScript:
			if (!m_inScript)
				Error("endscript without corresponding script");
			CloseOpenBlocks();
			m_inScript = false;
			Emit(token);
			return;
		case EToken::If:
			HandleIf(firstWord);
			return;
		case EToken::ElseIf:
			HandleElseIf(firstWord);
			return;
		case EToken::Else:
			HandleElse(firstWord);
			return;
		case EToken::EndIf:
			HandleEndIf(firstWord);
			return;
		case EToken::Switch:
			if (static_cast<int>(m_switches.size()) >= CQComp::kMaxNestedSwitches)
				Error("Too many nested switch statements");
			m_switches.push_back({});
			m_switches.back().line = m_line;
			Emit(token);
			return;
		case EToken::Case:
		case EToken::Default:
			HandleCaseLabel(token);
			return;
		case EToken::EndSwitch:
			HandleEndSwitch();
			return;
		case EToken::Random:
		case EToken::Random2:
		case EToken::RandomNoRepeat:
		case EToken::RandomPermute:
			OpenRandom(token);
			return;
		case EToken::RandomRange:
		case EToken::RandomRange2:
			RequireScript("'RandomRange' operator can only be used inside scripts");
			Emit(token);
			return;
		case EToken::UseHeap:
			if (m_inScript)
				Error("'UseHeap' keyword cannot be used inside scripts");
			if (!m_braces.openLines.empty())
				Error("'UseHeap' keyword cannot be used inside structure definitions");
			if (!m_brackets.openLines.empty())
				Error("'UseHeap' keyword cannot be used inside array definitions");
			Emit(token);
			return;
		case EToken::GlobalRef:
		{
			// The check only looks ahead; the name or "<" is written on its own turn. A parameter
			// reference shows up as "<" here because it becomes Arg only when its ">" arrives.
			const SLexeme* next = PeekLexeme();
			if (!next || !(next->kind == ELexeme::Name ||
			               (next->kind == ELexeme::Token && next->code == Code(EToken::LessThan))))
				Error("'$' must be followed by a name or a parameter reference");
			Emit(token);
			return;
		}
		default:
			Emit(token);
			return;
		}
	}

	// ---- brackets ----

	void OpenGroup(SGroupCount& group) { group.openLines.push_back(m_line); }

	void CloseGroup(SGroupCount& group)
	{
		if (group.openLines.empty())
			Error(group.moreCloseMessage);
		else
			group.openLines.pop_back();
	}

	void CloseParenthesis()
	{
		// A depth equal to that of the innermost random operator means this is the operator's own
		// parenthesis. Its "(" was never written, so no CloseParenth is written either.
		if (!m_randoms.empty() && m_randoms.back().parenDepth == m_parenDepth)
		{
			CloseRandom();
			return;
		}
		if (m_parens.openLines.empty())
		{
			Error(m_parens.moreCloseMessage);
			Emit(EToken::CloseParenth);
			return;
		}
		m_parens.openLines.pop_back();
		--m_parenDepth;
		// When the numbers are folded into a pair or vector, the "(" has been removed from the
		// buffer, so the ")" must not be written.
		if (!RewriteNumbersInParentheses())
			Emit(EToken::CloseParenth);
	}

	// "(", then two or three numbers separated by commas, then ")" is a pair or a vector.
	bool RewriteNumbersInParentheses()
	{
		// The argument counts back from the newest token. For "(1,2)" 0 is the 2, 1 the comma, 2
		// the 1 and 3 the "("; a vector has its "(" at 5. A line number token or anything else in
		// between breaks the pattern, and the ordinary tokens stay.
		auto isNumber = [&](size_t k)
		{
			int code = RecentCode(k);
			return code == Code(EToken::Integer) || code == Code(EToken::Float);
		};
		auto isCode = [&](size_t k, EToken token) { return RecentCode(k) == Code(token); };
		size_t numbers = 0;
		if (isNumber(0) && isCode(1, EToken::Comma) && isNumber(2))
		{
			if (isCode(3, EToken::OpenParenth))
				numbers = 2;
			else if (isCode(3, EToken::Comma) && isNumber(4) && isCode(5, EToken::OpenParenth))
				numbers = 3;
		}
		if (numbers == 0)
			return false;

		float values[3] = {};
		for (size_t i = 0; i < numbers; ++i)
		{
			size_t pos = 0;
			// Picks the numbers in source order: for three of them i = 0, 1, 2 looks back 4, 2 and
			// 0 tokens, stepping over the commas.
			Recent(2 * (numbers - 1 - i), pos);
			uint32_t bits = *ReadWord(m_out, pos + 1);
			// Integers are converted and floats keep their bits, so "(1, 2.5)" is stored as 1.0
			// and 2.5. This has to happen before the buffer is cut, as the cut discards the number
			// tokens.
			values[i] = m_out[pos] == Code(EToken::Integer) ? static_cast<float>(static_cast<int32_t>(bits))
			                                                : std::bit_cast<float>(bits);
		}
		size_t open = 0;
		Recent(2 * numbers - 1, open);
		// The numbers, the commas and the "(" are 4 tokens for a pair and 6 for a vector. They
		// leave both the ring and the buffer before the single replacement token takes their
		// place.
		ForgetRecent(2 * numbers);
		m_out.resize(open);
		BeginToken(Code(numbers == 2 ? EToken::Pair : EToken::Vector));
		for (size_t i = 0; i < numbers; ++i)
			Put32(std::bit_cast<uint32_t>(values[i]));
		return true;
	}

	// ---- conditionals ----

	int LoopDepth() const { return static_cast<int>(m_loopLines.size()); }

	void HandleIf(bool firstWord)
	{
		RequireScript("if keyword can only be used inside scripts");
		RequireFirstWord(firstWord, "if keyword must be the first word on its line");
		if (static_cast<int>(m_conditionals.size()) >= CQComp::kMaxNestedIfs)
			Error("Too many nested if statements");
		Emit(EToken::If);
		SConditional conditional;
		// Taken after the code byte is written, so it is the position of the two-byte operand that
		// follows.
		conditional.pendingOffset = Here();
		conditional.loopDepth = LoopDepth();
		conditional.line = m_line;
		m_conditionals.push_back(std::move(conditional));
		Put16(0);
	}

	static const char* PendingTooBigMessage(SConditional::EPending pending)
	{
		switch (pending)
		{
		case SConditional::EPending::If:
			return "If statement jump offset too big";
		case SConditional::EPending::ElseIf:
			return "elseif jump offset too big";
		case SConditional::EPending::Else:
			return "else statement jump offset too big";
		}
		return "";
	}

	void HandleElseIf(bool firstWord)
	{
		RequireScript("elseif keyword can only be used inside scripts");
		RequireFirstWord(firstWord, "elseif keyword must be the first word on its line");
		// An elseif takes five bytes: the code at `at`, the operand to the next branch at at + 1
		// and the operand to the endif at at + 3. All are written before the checks, so an error
		// does not change the token's size.
		const size_t at = Here();
		Emit(EToken::ElseIf);
		Put16(0);
		Put16(0);
		if (m_conditionals.empty())
		{
			Error("Elseif without if");
			return;
		}
		SConditional& conditional = m_conditionals.back();
		if (conditional.sawElse)
		{
			Error("Encountered elseif after else ?");
			return;
		}
		if (static_cast<int>(conditional.elseIfEndOffsets.size()) >= CQComp::kMaxElseIfs)
		{
			Error("Too many elseif's!");
			return;
		}
		conditional.elseIfEndOffsets.push_back(at + 3);
		// The branch before fails to this elseif, which then tests its own condition.
		SetOffset16(conditional.pendingOffset, at, PendingTooBigMessage(conditional.pending));
		conditional.pendingOffset = at + 1;
		conditional.pending = SConditional::EPending::ElseIf;
	}

	void HandleElse(bool firstWord)
	{
		RequireScript("else keyword can only be used inside scripts");
		RequireFirstWord(firstWord, "else keyword must be the first word on its line");
		// The else token is reached by the end of the branch before it, and its operand then skips
		// the else body. A failed condition must enter that body, so its jump goes past the three
		// bytes of this token. With the if at 10, else at 40 and endif at 60, the if's operand at
		// 11 gets 43 - 11 = 32 and the else's operand at 41 gets 61 - 41 = 20.
		const size_t at = Here();
		Emit(EToken::Else);
		Put16(0);
		if (m_conditionals.empty())
		{
			Error("Else without if");
			return;
		}
		SConditional& conditional = m_conditionals.back();
		if (conditional.sawElse)
		{
			Error("Two else statements for the same if");
			return;
		}
		SetOffset16(conditional.pendingOffset, at + 3, PendingTooBigMessage(conditional.pending));
		conditional.pendingOffset = at + 1;
		conditional.pending = SConditional::EPending::Else;
		conditional.sawElse = true;
	}

	void HandleEndIf(bool firstWord)
	{
		RequireScript("endif keyword can only be used inside scripts");
		RequireFirstWord(firstWord, "endif keyword must be the first word on its line");
		const size_t at = Here();
		Emit(EToken::EndIf);
		if (m_conditionals.empty())
		{
			Error("Endif without if");
			return;
		}
		SConditional& conditional = m_conditionals.back();
		// A loop begun inside this if is still open. The opposite case, a repeat reached before
		// the endif, is reported by the repeat.
		if (LoopDepth() > conditional.loopDepth)
			Error("if-endif straddles a begin-repeat");
		// A failed if or elseif lands on the endif (a no-op); the end of an else branch jumps past it.
		const size_t pendingTarget = conditional.pending == SConditional::EPending::Else ? at + 1 : at;
		SetOffset16(conditional.pendingOffset, pendingTarget, PendingTooBigMessage(conditional.pending));
		// These are the second operands of the elseifs; they lead to the endif itself, unlike the
		// operand of an else, which leads one byte past it.
		for (size_t operand : conditional.elseIfEndOffsets)
			SetOffset16(operand, at, "Elseif endif jump offset too big");
		m_conditionals.pop_back();
	}

	// ---- switches ----

	void HandleCaseLabel(EToken label)
	{
		if (m_switches.empty())
		{
			Error(label == EToken::Case ? "case keyword not in a switch statement"
			                            : "default keyword not in a switch statement");
			Emit(label);
			return;
		}
		SSwitch& sw = m_switches.back();
		if (sw.labels >= CQComp::kMaxCaseLabels)
		{
			Error("Too many case statements, need to increase MAX_CASE_STATEMENTS in qcomp");
			return;
		}
		// The first label has no body before it to end and no earlier label to settle.
		if (sw.labels > 0)
		{
			// The previous body ends with a jump past endswitch; its label's test fails to this label.
			Emit(EToken::ShortJump);
			sw.endJumps.push_back(Here());
			Put16(0);
			// Must come after the closing jump and before the new label: a failed test then skips
			// that jump and lands on the label's code byte.
			SetOffset16(sw.pendingLabelOffset, Here(), "Bad case jump offset");
		}
		Emit(label);
		// Each label is followed at once by its own short jump. With labels at 50 and 90, the
		// first label's operand at 52 gets 90 - 52 = 38. The jump ending its body starts at 87,
		// and with endswitch at 120 its operand at 88 gets 121 - 88 = 33.
		BeginToken(Code(EToken::ShortJump));
		sw.pendingLabelOffset = Here();
		Put16(0);
		++sw.labels;
	}

	void HandleEndSwitch()
	{
		if (m_switches.empty())
		{
			Error("endswitch without corresponding switch");
			Emit(EToken::EndSwitch);
			return;
		}
		SSwitch& sw = m_switches.back();
		const size_t at = Here();
		// If the last label's test fails, it leads to the endswitch itself. The last body needs no
		// closing jump, since it runs straight into the endswitch.
		if (sw.labels > 0)
			SetOffset16(sw.pendingLabelOffset, at, "Bad case jump offset");
		Emit(EToken::EndSwitch);
		for (size_t operand : sw.endJumps)
			SetOffset16(operand, at + 1, "Bad jump offset");
		m_switches.pop_back();
	}

	// ---- random operators ----

	// Branches of the random operator whose "(" is the lexeme at `open`: the "@" at its own parenthesis depth.
	uint32_t CountBranches(size_t open) const
	{
		// The count must be known before any branch is written, because it sets the size of the
		// header. In "Random(@1 @Random(@2 @3) @4)" the outer operator gets 3, as the inner '@'
		// signs are at depth 2, and the inner one gets 2. An unclosed operator is counted up to
		// the endscript or the end of the lexemes.
		uint32_t count = 0;
		int depth = 0;
		for (size_t i = open; i < m_lexemes.size(); ++i)
		{
			const SLexeme& lexeme = m_lexemes[i];
			if (lexeme.kind == ELexeme::End)
				break;
			if (lexeme.kind == ELexeme::At && depth == 1)
				++count;
			if (lexeme.kind != ELexeme::Token)
				continue;
			if (lexeme.code == Code(EToken::OpenParenth))
				++depth;
			else if (lexeme.code == Code(EToken::CloseParenth) && --depth == 0)
				break;
			else if (lexeme.code == Code(EToken::EndScript))
				break;
		}
		return count;
	}

	void OpenRandom(EToken token)
	{
		RequireScript("'Random' operator can only be used inside scripts");
		if (!NextIsToken(EToken::OpenParenth))
		{
			Error("'Random' keyword must be followed by an open parenthesis");
			return;
		}
		if (static_cast<int>(m_randoms.size()) >= CQComp::kMaxNestedRandoms)
			Error("Too many nested 'Random' operators");

		SRandom random;
		random.count = CountBranches(m_index + 1);
		random.line = m_line;
		random.header = Here();
		Emit(token);
		Put32(random.count);
		// Weights start at 1 and offsets at 0; HandleAt overwrites both for each branch as it
		// reaches its '@'.
		for (uint32_t i = 0; i < random.count; ++i)
			Put16(1);
		for (uint32_t i = 0; i < random.count; ++i)
			Put32(0);

		++m_index; // the operator's own parenthesis is not written
		OpenGroup(m_parens);
		// The parenthesis still counts towards the depth though it is not written, which is how
		// HandleAt and CloseParenthesis recognize what belongs directly to this operator.
		random.parenDepth = ++m_parenDepth;
		m_randoms.push_back(std::move(random));
	}

	void HandleAt()
	{
		const bool weighted = NextIsToken(EToken::Multiply);
		// An '@' inside further parentheses within a branch is refused as well, in agreement with
		// CountBranches, which does not count it.
		if (m_randoms.empty() || m_randoms.back().parenDepth != m_parenDepth)
		{
			Error(weighted ? "Got an '@*' weight value outside of a 'Random' operator"
			               : "Got an '@' character outside of a 'Random' operator");
			return;
		}
		SRandom& random = m_randoms.back();
		if (static_cast<uint32_t>(random.branch + 1) >= random.count)
			return; // cannot happen: the branches were counted over the same lexemes
		// The previous branch has to be closed before the offset is taken, or the new branch would
		// start at the jump that ends the old one.
		if (random.branch >= 0)
			EndRandomBranch(random);
		const uint32_t index = static_cast<uint32_t>(++random.branch);
		const size_t offsetPos = random.OffsetPos(index);
		// These 32-bit offsets count from the end of their own four bytes, while the 16-bit ones
		// count from their start. With the header at 100 and 2 branches, the first offset is at
		// 109 and the first branch at 117, which gives 117 - 113 = 4.
		Patch32(offsetPos, static_cast<uint32_t>(Here() - (offsetPos + 4)));

		int weight = 1;
		if (weighted)
		{
			// Steps onto the "*", so the lexeme peeked at next is the weight. It is consumed only
			// if it is an integer; anything else is left to be handled as usual, and a line feed
			// still writes its line number.
			++m_index;
			const SLexeme* value = PeekLexeme();
			if (!value || value->kind == ELexeme::LineFeed || value->kind == ELexeme::End)
				Error("In the 'random' operator, @* must be followed by an integer with no line breaks");
			else if (value->kind != ELexeme::Integer)
				Error("In the 'random' operator, @* must be followed by an integer");
			else
			{
				++m_index;
				const auto given = static_cast<int32_t>(value->value);
				// Zero is allowed for a single branch, since only the sum has to be positive. A
				// refused value leaves the weight at 1.
				if (given < 0)
					Error("'Random' operator weight values cannot be negative.");
				else if (given > CQComp::kMaxRandomWeight)
					Error("'Random' operator weight value is too large. Max is 32767");
				else
					weight = given;
			}
		}
		Patch16(random.WeightPos(index), static_cast<uint16_t>(weight));
		random.weightSum += weight;
	}

	void EndRandomBranch(SRandom& random)
	{
		BeginToken(Code(EToken::Jump));
		random.endJumps.push_back(Here());
		Put32(0);
	}

	void CloseRandom()
	{
		SRandom& random = m_randoms.back();
		if (random.branch < 0)
		{
			// Reached by an operator with nothing but line breaks inside, where BeginToken had no
			// token to complain about.
			if (!random.reportedMissingAt)
				Error("Missing the initial '@' in 'Random' operator");
		}
		else
			EndRandomBranch(random);
		const size_t end = Here();
		for (size_t operand : random.endJumps)
			Patch32(operand, static_cast<uint32_t>(end - (operand + 4)));
		// The sum is kept in 64 bits and checked only here, so many large weights cannot wrap it
		// around before the comparison.
		if (random.weightSum <= 0 && random.branch >= 0)
			Error("The sum of the 'Random' operator weight values must be greater than zero.");
		else if (random.weightSum > CQComp::kMaxRandomWeight)
			Error("The sum of the 'Random' operator weight values is too large.\nThe sum of the weights must not "
			      "exceed 32767 otherwise the calculations in the game code will overflow.");
		m_parens.openLines.pop_back();
		--m_parenDepth;
		m_randoms.pop_back();
	}

	// ---- ends ----

	// At endscript, at a new script and at the end of the text: every block still open is an error.
	void CloseOpenBlocks()
	{
		// For each kind of block only the innermost open one is reported, then all are dropped.
		if (!m_randoms.empty())
		{
			ErrorAt(m_randoms.back().line, "Missing close parenthesis after 'Random'");
			while (!m_randoms.empty())
			{
				m_parenDepth = m_randoms.back().parenDepth - 1;
				// Cuts the parenthesis list back to the state before the operator. Without this,
				// its own "(" and those opened inside it would be reported a second time in
				// Finish.
				m_parens.openLines.resize(static_cast<size_t>(std::max(0, m_parenDepth)));
				m_randoms.pop_back();
			}
		}
		if (!m_loopLines.empty())
			ErrorAt(m_loopLines.back(), "Missing repeat");
		if (!m_switches.empty())
			ErrorAt(m_switches.back().line, "Missing endswitch");
		if (!m_conditionals.empty())
			ErrorAt(m_conditionals.back().line, "Missing endif");
		m_loopLines.clear();
		m_switches.clear();
		m_conditionals.clear();
	}

	void Finish()
	{
		if (m_inScript)
			ErrorAt(m_scriptLine, "Missing endscript");
		// Must run before the names are written: it clears the random operators, and BeginToken
		// would otherwise take the names for tokens ahead of a missing '@'.
		CloseOpenBlocks();
		for (SGroupCount* group : {&m_parens, &m_braces, &m_brackets})
			if (!group->openLines.empty())
				ErrorAt(group->openLines.back(), group->moreOpenMessage);

		// Every name met, as a checksum with an empty text, then the end of the stream.
		for (uint32_t checksum : m_names)
		{
			BeginToken(Code(EToken::ChecksumName));
			Put32(checksum);
			Put8(0);
		}
		BeginToken(Code(EToken::EndOfFile));
	}

	const std::vector<SLexeme>& m_lexemes;
	CDiagnostics& m_diagnostics;
	const std::function<bool(std::string_view)>& m_handleCheckObjectNames;
	std::vector<uint8_t> m_out;
	size_t m_index = 0;
	int m_line = 1;

	// Positions of the last ten tokens, used as a ring. The longest pattern looked for, an
	// unclosed vector, needs six.
	std::array<size_t, 10> m_recent{};
	size_t m_recentHead = 0;
	size_t m_recentValid = 0;

	bool m_inScript = false;
	int m_scriptLine = 0;
	// Starts true because the beginning of the text counts as the start of a line.
	bool m_firstWord = true;
	// Equals the number of entries in m_parens.openLines; code that changes one must change the
	// other.
	int m_parenDepth = 0;
	SGroupCount m_parens{
	    {}, "More close parentheses than open parentheses", "More open parentheses than close parentheses"};
	SGroupCount m_braces{
	    {}, "More close curly brackets than open curly brackets", "More open curly brackets than close curly brackets"};
	SGroupCount m_brackets{{},
	                       "More close square brackets than open square brackets",
	                       "More open square brackets than close square brackets"};
	// Line of each open begin; the size of the list is the current loop depth.
	std::vector<int> m_loopLines;
	std::vector<SConditional> m_conditionals;
	std::vector<SSwitch> m_switches;
	std::vector<SRandom> m_randoms;
	std::vector<uint32_t> m_names;
	std::unordered_set<uint32_t> m_nameSet;
};

} // namespace

// Returns the stream even when errors were reported; the caller has to check the diagnostics
// before using it, as CQComp::Compile does.
std::vector<uint8_t> EmitTokens(const std::vector<SLexeme>& lexemes, CDiagnostics& diagnostics,
                                const std::function<bool(std::string_view)>& handleCheckObjectNames)
{
	return CQCompEmitter(lexemes, diagnostics, handleCheckObjectNames).Run();
}

} // namespace Script
