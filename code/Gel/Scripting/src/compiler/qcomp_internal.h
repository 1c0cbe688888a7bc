// Pieces of the script compiler shared by its source files: diagnostics, source preparation and the lexer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gel/scripting/compiler/qcomp.h"

namespace Script
{

class CDiagnostics
{
public:
	CDiagnostics(std::vector<SCompileError>& errors, std::string_view file) : m_errors(errors), m_file(file) {}
	void Add(int line, std::string_view message) { m_errors.push_back({m_file, line, std::string(message)}); }
	bool Any() const { return !m_errors.empty(); }

private:
	std::vector<SCompileError>& m_errors;
	std::string m_file;
};

// The private copy of the source the lexer reads: without a byte-order mark, and converted from UTF-16 to UTF-8
// when it was UTF-16. `utf8` is set when a byte-order mark declared the encoding.
struct SSourceText
{
	std::string text;
	bool utf8 = false;
};

SSourceText PrepareSourceText(std::string_view raw, CDiagnostics& diagnostics);

// Appends the UTF-16 code units of `text` in big-endian byte order (the stored order of wide strings): decoded
// from UTF-8 when `utf8` is set, else one unit per byte. False when `text` is not valid UTF-8 (the bad bytes become
// U+FFFD).
bool AppendWideCharacters(std::string_view text, bool utf8, std::string& out);

enum class ELexeme : uint8_t
{
	End,
	LineFeed,
	Token, // a punctuation token or keyword: `code`
	Name,
	Integer,
	Float,
	String,     // `text`: the bytes, without terminator
	WideString, // `text`: UTF-16 big-endian bytes, without terminator
	At,
	Pragma, // `text`: the directive's name, `arguments`: the rest of its line
};

struct SLexeme
{
	ELexeme kind = ELexeme::End;
	uint8_t code = 0;
	int line = 0;
	uint32_t value = 0; // name checksum, integer bits or float bits
	std::string text;
	std::string arguments;
};

// Splits the prepared text into lexemes, ending with one End lexeme; lexing errors go to `diagnostics`.
std::vector<SLexeme> Lex(const SSourceText& source, CDiagnostics& diagnostics);

// Writes the tokens of the lexemes, checks the block structure and fills in every jump offset; appends the name
// checksum tokens and the end token. `handleCheckObjectNames` answers "#pragma CheckObjectNames".
std::vector<uint8_t> EmitTokens(const std::vector<SLexeme>& lexemes, CDiagnostics& diagnostics,
                                const std::function<bool(std::string_view)>& handleCheckObjectNames);

} // namespace Script
