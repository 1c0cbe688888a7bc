// The compiler's entry points: source preparation, lexing and token output in turn, and error formatting.
#include <cstring>

#include "compiler/qcomp_internal.h"
#include "gel/scripting/compiler/qcomp.h"

namespace Script
{

// Turns script source into a token stream by running preparation, lexing and token output in that
// order, with one diagnostics object collecting errors from all three. The vector form of Compile
// does this work; the buffer form calls it and copies the result when it fits.
std::string FormatCompileError(const SCompileError& error)
{
	std::string text;
	if (!error.file.empty())
		text += error.file + ':';
	text += std::to_string(error.line);
	text += ": ";
	text += error.message;
	return text;
}

bool CQComp::HandleCheckObjectNames(std::string_view) { return false; }

bool CQComp::Compile(std::string_view source, std::vector<uint8_t>& output, std::string_view fileName)
{
	m_errors.clear();
	output.clear();
	CDiagnostics diagnostics(m_errors, fileName);
	SSourceText text = PrepareSourceText(source, diagnostics);
	std::vector<SLexeme> lexemes = Lex(text, diagnostics);
	std::vector<uint8_t> tokens = EmitTokens(
	    lexemes, diagnostics, [this](std::string_view arguments) { return HandleCheckObjectNames(arguments); });
	// The stages do not stop at each other's errors, so one call can report problems from all of
	// them. The tokens are moved out only past this check, which leaves the output empty on
	// failure.
	if (diagnostics.Any())
		return false;
	output = std::move(tokens);
	return true;
}

size_t CQComp::Compile(std::string_view source, std::span<uint8_t> output, std::string_view fileName)
{
	std::vector<uint8_t> tokens;
	if (!Compile(source, tokens, fileName))
		return 0;
	if (tokens.size() > output.size())
	{
		m_errors.push_back({std::string(fileName), 0,
		                    "The compiled script (" + std::to_string(tokens.size()) +
		                        " bytes) does not fit in the output buffer (" + std::to_string(output.size()) +
		                        " bytes)"});
		return 0;
	}
	std::memcpy(output.data(), tokens.data(), tokens.size());
	return tokens.size();
}

} // namespace Script
