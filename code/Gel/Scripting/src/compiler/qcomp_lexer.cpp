// The script compiler's lexer: comments, line breaks, quoted texts, numbers, names, keywords and punctuation.
#include <array>
#include <bit>
#include <cstring>

#include "compiler/qcomp_internal.h"
#include "core/crc.h"
#include "core/hex.h"
#include "core/utf8.h"
#include "gel/scripting/tokens/tokens.h"

namespace Script
{

namespace
{

struct SKeyword
{
	const char* text;
	EToken token;
};

// Words are compared whole and without regard to case, so the order of entries doesn't matter:
// "random" can't capture "random2". Two spellings, "randompermute" and "randomshuffle", give the
// same token.
constexpr std::array kKeywords{
    SKeyword{"begin", EToken::Begin},
    SKeyword{"repeat", EToken::Repeat},
    SKeyword{"break", EToken::Break},
    SKeyword{"script", EToken::Script},
    SKeyword{"endscript", EToken::EndScript},
    SKeyword{"if", EToken::If},
    SKeyword{"else", EToken::Else},
    SKeyword{"elseif", EToken::ElseIf},
    SKeyword{"endif", EToken::EndIf},
    SKeyword{"return", EToken::Return},
    SKeyword{"random", EToken::Random},
    SKeyword{"randomrange", EToken::RandomRange},
    SKeyword{"random2", EToken::Random2},
    SKeyword{"randomrange2", EToken::RandomRange2},
    SKeyword{"randomnorepeat", EToken::RandomNoRepeat},
    SKeyword{"randompermute", EToken::RandomPermute},
    SKeyword{"randomshuffle", EToken::RandomPermute},
    SKeyword{"not", EToken::Not},
    SKeyword{"switch", EToken::Switch},
    SKeyword{"endswitch", EToken::EndSwitch},
    SKeyword{"case", EToken::Case},
    SKeyword{"default", EToken::Default},
    SKeyword{"useheap", EToken::UseHeap},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII only and independent of the locale; the bytes of a multi-byte UTF-8 character are not word
// characters.
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// Letters and '_' are accepted so that "12abc" is taken as one bad number instead of a number
// followed by a name.
bool IsNumberChar(char c) { return IsWordChar(c) || c == '.'; }
// Line breaks are left out on purpose: they become lexemes and advance the line count.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b)
{
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i)
		if (Lower(a[i]) != Lower(b[i]))
			return false;
	return true;
}

// An empty word gives false, although it holds no character that fails the test.
bool AllHexDigits(std::string_view word)
{
	for (char c : word)
		if (Text::HexNibble(c) < 0)
			return false;
	return !word.empty();
}

class CLexer
{
public:
	CLexer(const SSourceText& source, CDiagnostics& diagnostics)
	    : m_text(source.text), m_utf8(source.utf8), m_diagnostics(diagnostics)
	{
	}

	// Works once per object, because the result is moved out of m_out.
	std::vector<SLexeme> Run()
	{
		// Only a starting capacity, guessing about one lexeme per three bytes; the vector grows if
		// there are more.
		m_out.reserve(m_text.size() / 3 + 16);
		for (;;)
		{
			SkipSpaceAndComments();
			if (m_pos >= m_text.size())
			{
				Push(ELexeme::End);
				return std::move(m_out);
			}
			LexOne();
		}
	}

private:
	// Reads '\0' past the end, so lookahead needs no bounds check. A zero byte in the text looks
	// the same, which is why loops test AtEnd instead.
	char Peek(size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }
	bool AtEnd(size_t ahead = 0) const { return m_pos + ahead >= m_text.size(); }
	void Error(std::string_view message) { m_diagnostics.Add(m_line, message); }

	// Stamps the current line on the new lexeme. The reference is valid only until the next Push,
	// which may reallocate the vector.
	SLexeme& Push(ELexeme kind)
	{
		m_out.emplace_back();
		SLexeme& lexeme = m_out.back();
		lexeme.kind = kind;
		lexeme.line = m_line;
		m_firstWord = false;
		return lexeme;
	}

	// For readers that have not yet consumed their characters; LexWord calls Push directly because
	// TakeRun has already moved the position.
	void PushToken(EToken token, size_t length)
	{
		Push(ELexeme::Token).code = ToByte(token);
		m_pos += length;
	}

	// A carriage return is a line break; a line feed right after it belongs to it.
	void LineBreak()
	{
		// Pushed before the line count goes up, so the lexeme carries the number of the line it
		// ends.
		Push(ELexeme::LineFeed);
		if (m_text[m_pos] == '\r' && Peek(1) == '\n')
			++m_pos;
		++m_pos;
		++m_line;
		// Has to follow Push, which clears the flag.
		m_firstWord = true;
	}

	void SkipSpaceAndComments()
	{
		// Loops because blanks and comments can alternate. It stops in front of a line break, also
		// after a line comment, leaving it for LexOne to turn into a lexeme.
		while (!AtEnd())
		{
			char c = Peek();
			if (IsSpace(c))
				++m_pos;
			else if (c == ';' || (c == '/' && Peek(1) == '/'))
			{
				while (!AtEnd() && Peek() != '\n' && Peek() != '\r')
					++m_pos;
			}
			else if (c == '/' && Peek(1) == '*')
				SkipBlockComment();
			else
				return;
		}
	}

	void SkipBlockComment()
	{
		const int startLine = m_line;
		int depth = 0;
		while (!AtEnd())
		{
			char c = Peek();
			if (c == '/' && Peek(1) == '*')
			{
				++depth;
				m_pos += 2;
			}
			else if (c == '*' && Peek(1) == '/')
			{
				m_pos += 2;
				if (--depth == 0)
					return;
			}
			else if (c == '\n' || c == '\r')
			{
				// Line breaks inside comments still end lines, so every later line keeps its number.
				LineBreak();
			}
			else
				++m_pos;
		}
		// Reported at the line where the comment opened, since m_line has by now reached the end
		// of the text.
		m_diagnostics.Add(startLine, "Missing */ at the end of a comment");
	}

	void LexOne()
	{
		const char c = Peek();
		switch (c)
		{
		case '\n':
		case '\r':
			LineBreak();
			return;
		case '"':
			LexWideString();
			return;
		case '\'':
			LexString();
			return;
		case '#':
			LexHash();
			return;
		case '$':
			LexDollar();
			return;
		case '<':
			// The longest form is tried first; otherwise "<...>" would split into a less-than sign
			// and dots.
			if (m_text.compare(m_pos, 5, "<...>") == 0)
				PushToken(EToken::AllArgs, 5);
			else if (Peek(1) == '=')
				PushToken(EToken::LessThanEqual, 2);
			else
				PushToken(EToken::LessThan, 1);
			return;
		case '>':
			if (Peek(1) == '=')
				PushToken(EToken::GreaterThanEqual, 2);
			else
				PushToken(EToken::GreaterThan, 1);
			return;
		case '|':
			// Single and doubled forms give the same token and differ only in the length consumed.
			PushToken(EToken::Or, Peek(1) == '|' ? 2 : 1);
			return;
		case '&':
			PushToken(EToken::And, Peek(1) == '&' ? 2 : 1);
			return;
		case '!':
			if (Peek(1) == '=')
				PushToken(EToken::NotEqual, 2);
			else
				Unrecognized();
			return;
		case '@':
			Push(ELexeme::At);
			++m_pos;
			return;
		case '{':
			PushToken(EToken::StartStruct, 1);
			return;
		case '}':
			PushToken(EToken::EndStruct, 1);
			return;
		case '[':
			PushToken(EToken::StartArray, 1);
			return;
		case ']':
			PushToken(EToken::EndArray, 1);
			return;
		case '=':
			PushToken(EToken::Equals, 1);
			return;
		case ',':
			PushToken(EToken::Comma, 1);
			return;
		case '+':
			PushToken(EToken::Add, 1);
			return;
		case '*':
			PushToken(EToken::Multiply, 1);
			return;
		case '/':
			PushToken(EToken::Divide, 1);
			return;
		case '(':
			PushToken(EToken::OpenParenth, 1);
			return;
		case ')':
			PushToken(EToken::CloseParenth, 1);
			return;
		case '^':
			PushToken(EToken::Xor, 1);
			return;
		case ':':
			PushToken(EToken::Colon, 1);
			return;
		case '-':
			// A minus directly before a digit is taken as a sign, whatever came before it: "a-1"
			// gives a name and the integer -1, while "a - 1" gives a name, Minus and 1.
			if (IsDigit(Peek(1)) || (Peek(1) == '.' && IsDigit(Peek(2))))
				LexNumber();
			else
				PushToken(EToken::Minus, 1);
			return;
		case '.':
			if (IsDigit(Peek(1)))
				LexNumber();
			else
				PushToken(EToken::Dot, 1);
			return;
		default:
			break;
		}
		if (IsDigit(c))
			LexNumber();
		else if (IsLetter(c) || c == '_')
			LexWord();
		else
			Unrecognized();
	}

	// Adds no lexeme, but must consume at least one byte or Run would loop forever on the same
	// character.
	void Unrecognized()
	{
		Error("Unrecognized character sequence");
		++m_pos;
		// A multi-byte UTF-8 character is one unrecognized sequence, not several.
		while (!AtEnd() && Text::Utf8::IsContinuation(static_cast<uint8_t>(Peek())))
			++m_pos;
	}

	// The returned view points into m_text and is empty when the first character is not accepted.
	std::string_view TakeRun(bool (*accept)(char))
	{
		size_t start = m_pos;
		while (!AtEnd() && accept(Peek()))
			++m_pos;
		return std::string_view(m_text).substr(start, m_pos - start);
	}

	// Only reports; the caller goes on with the full word.
	void CheckWordLength(std::string_view word)
	{
		if (word.size() > CQComp::kMaxWordLength)
			Error("Word too long");
	}

	void LexWord()
	{
		std::string_view word = TakeRun(IsWordChar);
		CheckWordLength(word);
		for (const SKeyword& keyword : kKeywords)
		{
			if (EqualsNoCase(word, keyword.text))
			{
				Push(ELexeme::Token).code = ToByte(keyword.token);
				return;
			}
		}
		// Only the checksum is kept; the lexeme's text stays empty.
		Push(ELexeme::Name).value = Crc::NameChecksum(word);
	}

	// Hexadecimal digits after "0x", "$" or "#0x". `prefix` names the prefix in the message about missing digits.
	uint32_t ParseHex(std::string_view digits, const char* missingDigitsMessage)
	{
		if (digits.empty())
		{
			Error(missingDigitsMessage);
			return 0;
		}
		// Sixteen digits of four bits fill the 64-bit accumulator exactly, so the shift below
		// can't lose bits. Leading zeros are allowed up to that length; the value itself is
		// checked against 32 bits afterwards.
		if (digits.size() > 16)
		{
			Error("Hex too long");
			return 0;
		}
		uint64_t value = 0;
		for (char c : digits)
		{
			int digit = Text::HexNibble(c);
			if (digit < 0)
			{
				Error("Bad character in hex value");
				return 0;
			}
			value = value << 4 | static_cast<uint64_t>(digit);
		}
		if (value > 0xFFFFFFFFu)
		{
			Error("Hex value too big");
			return 0;
		}
		return static_cast<uint32_t>(value);
	}

	// Handles hexadecimal, decimal integers and floats, with an optional minus sign. After an
	// error it still pushes a zero-valued number, so the lexeme list keeps a value in that place.
	void LexNumber()
	{
		const size_t start = m_pos;
		if (Peek() == '-')
			++m_pos;
		TakeRun(IsNumberChar);
		std::string_view word = std::string_view(m_text).substr(start, m_pos - start);
		CheckWordLength(word);

		const bool negative = word[0] == '-';
		std::string_view body = negative ? word.substr(1) : word;
		if (body.size() >= 2 && body[0] == '0' && Lower(body[1]) == 'x')
		{
			if (negative)
			{
				Error("Bad character in number");
				Push(ELexeme::Integer);
				return;
			}
			Push(ELexeme::Integer).value =
			    ParseHex(body.substr(2),
			             "No digits in hex value. Make sure there is no white space between the 0x and the value.");
			return;
		}

		size_t point = body.find('.');
		// Without a point, find returns npos and this takes the entire body.
		std::string_view whole = body.substr(0, point);
		for (char c : whole)
		{
			if (!IsDigit(c))
			{
				Error("Bad character in number");
				Push(ELexeme::Integer);
				return;
			}
		}
		if (point == std::string_view::npos)
		{
			if (whole.empty())
			{
				Error("Numeric value with no digits");
				Push(ELexeme::Integer);
				return;
			}
			uint64_t magnitude = 0;
			// Checked before accumulating: ten digits fit easily in 64 bits, while a longer run
			// might wrap round and pass the range test. Leading zeros count as digits here.
			bool tooBig = whole.size() > 10;
			for (char c : whole)
				magnitude = tooBig ? magnitude : magnitude * 10 + static_cast<uint64_t>(c - '0');
			// The negative range reaches one further, so -2147483648 is accepted while 2147483648
			// is not.
			const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
			if (tooBig || magnitude > limit)
			{
				Error("Integer value out of range");
				Push(ELexeme::Integer);
				return;
			}
			uint32_t bits = static_cast<uint32_t>(magnitude);
			// Unsigned negation gives the two's complement bits without signed overflow: -5
			// becomes 0xFFFFFFFB.
			Push(ELexeme::Integer).value = negative ? 0u - bits : bits;
			return;
		}

		// Either side of the point may be empty, so "5." and ".5" are both floats. A second point,
		// as in "1.2.3", fails the digit test below.
		std::string_view fraction = body.substr(point + 1);
		for (char c : fraction)
		{
			if (!IsDigit(c))
			{
				Error("Bad character in fractional part of float");
				Push(ELexeme::Float);
				return;
			}
		}
		if (fraction.size() > static_cast<size_t>(CQComp::kMaxFractionDigits))
		{
			Error("Too many digits in fractional part of float");
			Push(ELexeme::Float);
			return;
		}
		if (whole.empty() && fraction.empty())
		{
			Error("Numeric value with no digits");
			Push(ELexeme::Float);
			return;
		}
		double wholeValue = 0.0;
		for (char c : whole)
			wholeValue = wholeValue * 10.0 + (c - '0');
		// Each fractional digit adds digit / 10^k, in single precision, as the data has always been compiled.
		float value = static_cast<float>(wholeValue);
		// For "2.25" the sum runs 2, then 2 + 2/10, then + 5/100. Rounding at each step can leave
		// different last bits than a library conversion would, so replacing this loop could change
		// compiled values.
		float divisor = 10.0f;
		for (char c : fraction)
		{
			value += static_cast<float>(c - '0') / divisor;
			divisor *= 10.0f;
		}
		Push(ELexeme::Float).value = std::bit_cast<uint32_t>(negative ? -value : value);
	}

	// Reads a quoted text starting at the opening quote; the text may not contain a line break. Returns the text
	// without its quotes; `closed` tells whether the closing quote was found on the line.
	std::string_view TakeQuoted(char quote, const char* missingQuoteMessage, bool& closed)
	{
		// Expects m_pos on the opening quote. There are no escapes: the first matching quote ends
		// the text, and the other kind of quote may appear inside.
		const size_t start = ++m_pos;
		closed = false;
		while (!AtEnd())
		{
			char c = Peek();
			if (c == quote)
			{
				std::string_view text = std::string_view(m_text).substr(start, m_pos - start);
				++m_pos;
				closed = true;
				CheckWordLength(text);
				return text;
			}
			if (c == '\r' || c == '\n')
			{
				Error(c == '\r' ? "Carriage-return character encountered inside string"
				                : "Line-feed character encountered inside string");
				// The line break is left unread, so LexOne still produces its lexeme and counts
				// the line.
				return std::string_view(m_text).substr(start, m_pos - start);
			}
			++m_pos;
		}
		Error(missingQuoteMessage);
		return std::string_view(m_text).substr(start);
	}

	void LexString()
	{
		bool closed = false;
		std::string_view text = TakeQuoted('\'', "Missing end quote in local string", closed);
		Push(ELexeme::String).text.assign(text);
	}

	void LexWideString()
	{
		bool closed = false;
		std::string_view text = TakeQuoted('"', "Eh? Missing end quote in wide-string", closed);
		const int line = m_line;
		// A leading \L is dropped first, then a \F[...] prefix with everything up to the first
		// ']': "\L\F[x]Hi" becomes "Hi". In the opposite order the \L would stay in the text. A
		// malformed \F prefix is reported and kept.
		if (text.starts_with("\\L"))
			text.remove_prefix(2);
		if (text.starts_with("\\F"))
		{
			if (text.size() < 3 || text[2] != '[')
				m_diagnostics.Add(line, "Expected \\F to be followed by [");
			else
			{
				size_t close = text.find(']');
				if (close == std::string_view::npos)
					m_diagnostics.Add(line, "Missing ] in \\F string.");
				else
					text.remove_prefix(close + 1);
			}
		}
		std::string units;
		// Room for one two-byte unit per source byte.
		units.reserve(text.size() * 2);
		if (!AppendWideCharacters(text, m_utf8, units))
			m_diagnostics.Add(line, "Invalid UTF-8 text in wide string");
		Push(ELexeme::WideString).text = std::move(units);
	}

	void LexHash()
	{
		if (m_firstWord && EqualsNoCase(std::string_view(m_text).substr(m_pos + 1, 6), "pragma") &&
		    !IsWordChar(Peek(7)))
		{
			LexPragma();
			return;
		}
		if (Peek(1) == '"')
		{
			// Steps onto the quote, where TakeQuoted expects to start. Quoting permits names with
			// spaces or other non-word characters, and #"if" gives a name where a bare if gives a
			// keyword.
			++m_pos;
			bool closed = false;
			std::string_view text = TakeQuoted('"', "Eh? Missing end quotes in string", closed);
			Push(ELexeme::Name).value = Crc::NameChecksum(text);
			return;
		}
		if (Peek(1) == '0' && Lower(Peek(2)) == 'x')
		{
			m_pos += 3;
			std::string_view digits = TakeRun(IsWordChar);
			// The digits are the checksum itself, so nothing is hashed.
			Push(ELexeme::Name).value = ParseHex(
			    digits, "No digits in hex value. Make sure there is no white space between the 0x and the value.");
			return;
		}
		Error("# character must be followed by a string in double quotes");
		++m_pos;
	}

	void LexPragma()
	{
		m_pos += 7;
		size_t start = m_pos;
		while (!AtEnd() && Peek() != '\n' && Peek() != '\r' && Peek() != ';' && !(Peek() == '/' && Peek(1) == '/'))
			++m_pos;
		std::string_view rest = std::string_view(m_text).substr(start, m_pos - start);
		auto trim = [](std::string_view s)
		{
			while (!s.empty() && IsSpace(s.front()))
				s.remove_prefix(1);
			while (!s.empty() && IsSpace(s.back()))
				s.remove_suffix(1);
			return s;
		};
		rest = trim(rest);
		size_t nameEnd = 0;
		while (nameEnd < rest.size() && !IsSpace(rest[nameEnd]))
			++nameEnd;
		std::string_view name = rest.substr(0, nameEnd);
		if (name.empty())
		{
			Error("Empty #pragma directive");
			return;
		}
		if (!EqualsNoCase(name, "CheckObjectNames"))
		{
			Error("Unsupported pragma directive");
			return;
		}
		SLexeme& pragma = Push(ELexeme::Pragma);
		pragma.text.assign(name);
		pragma.arguments.assign(trim(rest.substr(nameEnd)));
	}

	// "$" then hexadecimal digits is an integer; "$" then a name, "<name>" or "#..." is a global reference.
	void LexDollar()
	{
		const char next = Peek(1);
		if (next == '<' || next == '#')
		{
			// Consumes only the "$"; what follows is lexed by the next passes of the main loop.
			PushToken(EToken::GlobalRef, 1);
			return;
		}
		if (!IsWordChar(next))
		{
			Error("No digits in hex value. Make sure there is no white space between the $ and the value.");
			++m_pos;
			return;
		}
		// Scans ahead without moving m_pos, because a name has to stay unread for LexWord.
		size_t end = m_pos + 1;
		while (end < m_text.size() && IsWordChar(m_text[end]))
			++end;
		std::string_view word = std::string_view(m_text).substr(m_pos + 1, end - m_pos - 1);
		// Hexadecimal wins over names: "$face" is the integer 0xFACE, while "$speed" is a
		// reference followed by a name. A word starting with a digit, such as "$12zz", is also
		// treated as a number so that ParseHex reports its bad character.
		if (AllHexDigits(word) || IsDigit(word[0]))
		{
			m_pos = end;
			// The word has at least one character here, so the message for missing digits is never
			// used.
			Push(ELexeme::Integer).value = ParseHex(word, "");
			return;
		}
		PushToken(EToken::GlobalRef, 1);
	}

	// A reference, so the source must outlive the lexer. Lexemes copy the text they need and don't
	// depend on it afterwards.
	const std::string& m_text;
	const bool m_utf8;
	CDiagnostics& m_diagnostics;
	std::vector<SLexeme> m_out;
	size_t m_pos = 0;
	int m_line = 1;
	bool m_firstWord = true;
};

} // namespace

// Returns a list ending in End even after errors; callers have to look at the diagnostics to learn
// whether lexing succeeded.
std::vector<SLexeme> Lex(const SSourceText& source, CDiagnostics& diagnostics)
{
	return CLexer(source, diagnostics).Run();
}

} // namespace Script
