// Compiling snippets in tests: the token body, the trailing name checksums and the errors, kept apart.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/tokens/token_dump.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/vm/script_text_loader.h"

namespace ScriptTest
{

struct SCompiled
{
	bool ok = false;
	std::vector<uint8_t> all;
	std::vector<uint8_t> body;   // every token before the trailing checksum-name tokens
	std::vector<uint32_t> names; // checksums of the trailing tokens, in order
	std::vector<Script::SCompileError> errors;
};

inline SCompiled CompileText(std::string_view source)
{
	SCompiled result;
	Script::CQComp compiler;
	result.ok = compiler.Compile(source, result.all, "test.q");
	result.errors = compiler.GetErrors();
	if (!result.ok)
		return result;
	Script::TokenBytes stream(result.all);
	size_t p = 0;
	while (Script::PeekCode(stream, p) != Script::ToByte(Script::EToken::ChecksumName) &&
	       Script::PeekCode(stream, p) != Script::ToByte(Script::EToken::EndOfFile) && Script::CanSkipToken(stream, p))
		p = Script::SkipToken(stream, p);
	result.body.assign(result.all.begin(), result.all.begin() + static_cast<std::ptrdiff_t>(p));
	while (Script::PeekCode(stream, p) == Script::ToByte(Script::EToken::ChecksumName))
	{
		result.names.push_back(*Script::ReadWord(stream, p + 1));
		p = Script::SkipToken(stream, p);
	}
	EXPECT_EQ(p + 1, result.all.size()) << "the stream must end with one end token after the names";
	EXPECT_EQ(Script::PeekCode(stream, p), 0);
	return result;
}

inline std::string ErrorsText(const std::vector<Script::SCompileError>& errors)
{
	std::string text;
	for (const auto& error : errors)
		text += Script::FormatCompileError(error) + "\n";
	return text;
}

// Compares token streams and shows both listings when they differ.
inline void ExpectTokens(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected)
{
	EXPECT_EQ(actual, expected) << "actual:\n"
	                            << Script::DumpTokens(actual) << "expected:\n"
	                            << Script::DumpTokens(expected);
}

// Compiles script text and loads it as the game's script file "scripts\game\<file>.qb" would be from its package
// entry: its scripts and globals are defined.
inline void LoadGameScriptText(const std::string& file, std::string_view text)
{
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	ASSERT_TRUE(compiler.Compile(text, tokens, file + ".q"))
	    << (compiler.GetErrors().empty() ? "" : Script::FormatCompileError(compiler.GetErrors()[0]));
	const std::string name = "scripts\\game\\" + file + ".qb";
	ASSERT_TRUE(Script::LoadScriptTextFromMemory(name.c_str(), tokens)) << Script::GetLastScriptTextError();
}

// The same for the source of one of the game's script files: `<file>.q` in the folder `gameScripts`.
inline void LoadGameScriptFile(const std::filesystem::path& gameScripts, const std::string& file)
{
	std::ifstream in(gameScripts / (file + ".q"), std::ios::binary);
	ASSERT_TRUE(in) << file;
	std::stringstream text;
	text << in.rdbuf();
	LoadGameScriptText(file, text.str());
}

} // namespace ScriptTest
