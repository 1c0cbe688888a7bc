// Defining symbols from compiled script text: constants through the value readers and the evaluator, scripts as
// payloads, heap sections, names, redefinitions and the loader's error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/lzss.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/token_walk.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_cache.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "test_script_cache.h"
#include "token_builder.h"

namespace ScriptTextLoaderTests
{

using Script::CSymbolTableEntry;
using Script::ESymbolType;
using Script::EToken;
using Script::SScriptTextOptions;
using Script::SScriptTextResult;
using ScriptTest::CTokens;

// The function shares its name with the namespace; before :: only namespaces and types are looked
// up, so this call still reaches the namespace.
uint32_t Crc(const char* name) { return Crc::GenerateChecksumValue(name); }

std::vector<uint8_t> Compile(const std::string& source)
{
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	// EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot be used in a
	// function that returns one. After a failed compile the caller goes on with whatever tokens
	// there are.
	EXPECT_TRUE(compiler.Compile(source, tokens, "test.q")) << source;
	return tokens;
}

// Each test gets a fresh symbol table, made the current one by the scope. The scope is declared
// after the table so that it ends first.
struct CTextLoaderTest : testing::Test
{
	Script::CSymbolTable table;
	Script::CSymbolTable::CScope tableScope{table};

	CTextLoaderTest()
	{
		// Error texts name symbols and files through the checksum-name table.
		Script::ChecksumNames().Init(true);
	}

	bool Load(const std::string& source, SScriptTextResult* result = nullptr, SScriptTextOptions options = {},
	          const char* file = "scripts\\test.qb")
	{
		// Goes through the real compiler, so line numbers in results count from the first line of
		// the source. The file name is given to the loader only; its checksum becomes the source
		// of the symbols it defines.
		const std::vector<uint8_t> tokens = Compile(source);
		return Script::LoadScriptTextFromMemory(file, tokens, options, result);
	}

	// Null when the name has no symbol; otherwise the entry in front, which can hide another of
	// the same name behind it.
	CSymbolTableEntry* Find(const char* name) { return table.Find(Crc(name)); }

	// The decoded token stream of a script symbol.
	static std::vector<uint8_t> Decode(const CSymbolTableEntry* symbol)
	{
		// Content id, raw length and stored length, copied out because the payload is a plain byte
		// pointer with no alignment promised.
		uint32_t header[3];
		std::memcpy(header, symbol->value.script, sizeof(header));
		std::vector<uint8_t> raw(header[1]);
		const uint8_t* stored = symbol->value.script + Script::kScriptPayloadHeaderSize;
		// A stored length below the raw length marks an LZSS body; equal lengths mean the bytes
		// were kept as they are.
		if (header[2] < header[1])
			EXPECT_TRUE(File::LzssDecodeExact(stored, header[2], raw.data(), raw.size()).Succeeded());
		else
			std::memcpy(raw.data(), stored, raw.size());
		return raw;
	}
};

TEST_F(CTextLoaderTest, ConstantsTakeEveryKindOfValue)
{
	SScriptTextResult result;
	ASSERT_TRUE(Load("count = 7\n"
	                 "speed = 2.5\n"
	                 "mode = fast\n"
	                 "title = 'Zub'\n"
	                 "wide = \"AB\"\n"
	                 "offset = (1.0, 2.0)\n"
	                 "at = (1.0, 2.0, 3.0)\n"
	                 "alias = $count\n"
	                 "sum = ($count + 3)\n"
	                 "settings = { volume = 80 loud inner = { depth = 2 } }\n"
	                 "list = [1 2 3]\n"
	                 "later\n"
	                 "= 5\n",
	                 &result))
	    << result.message;

	EXPECT_EQ(Find("count")->GetType(), ESymbolType::Integer);
	EXPECT_EQ(Find("count")->value.integer, 7);
	EXPECT_EQ(Find("count")->source, Crc("scripts\\test.qb"));
	EXPECT_FLOAT_EQ(Find("speed")->value.number, 2.5f);
	EXPECT_EQ(Find("mode")->GetType(), ESymbolType::Name);
	EXPECT_EQ(Find("mode")->value.checksum, Crc("fast"));
	EXPECT_STREQ(Find("title")->value.string, "Zub");
	// Wide strings of constants are read from the stored big-endian order.
	ASSERT_EQ(Find("wide")->GetType(), ESymbolType::LocalString);
	EXPECT_EQ(std::u16string(Find("wide")->value.localString), u"AB");
	EXPECT_FLOAT_EQ(Find("offset")->value.pair->y, 2.0f);
	EXPECT_FLOAT_EQ(Find("at")->value.vector->z, 3.0f);
	// A bare reference stays a reference and is not replaced by the value 7. The bracketed
	// expression below is evaluated while loading, so sum becomes 7 + 3 = 10 and needs count to be
	// defined by then.
	EXPECT_EQ(Find("alias")->GetType(), ESymbolType::GlobalReference);
	EXPECT_EQ(Find("alias")->value.checksum, Crc("count"));
	EXPECT_EQ(Find("sum")->GetType(), ESymbolType::Integer);
	EXPECT_EQ(Find("sum")->value.integer, 10);
	ASSERT_EQ(Find("settings")->GetType(), ESymbolType::Structure);
	Script::CStruct* settings = Find("settings")->value.structure;
	int32_t volume = 0;
	EXPECT_TRUE(settings->GetInteger(Crc("volume"), &volume));
	EXPECT_EQ(volume, 80);
	EXPECT_TRUE(settings->ContainsFlag(Crc("loud")));
	ASSERT_EQ(Find("list")->GetType(), ESymbolType::Array);
	EXPECT_EQ(Find("list")->value.array->GetSize(), 3u);
	// A line break between the name and its equals sign is accepted.
	EXPECT_EQ(Find("later")->value.integer, 5);
	EXPECT_EQ(result.definitions.size(), 12u);
	EXPECT_EQ(result.definitions[0].line, 1);
	EXPECT_EQ(result.definitions[11].line, 12);
}

TEST_F(CTextLoaderTest, AConstantWithoutAValueStaysEmpty)
{
	const std::vector<uint8_t> tokens = CTokens()
	                                        .Name("nothing")
	                                        .Op(EToken::Equals)
	                                        .Line(1)
	                                        .Name("after")
	                                        .Op(EToken::Equals)
	                                        .Int(1)
	                                        .Line(2)
	                                        .Op(EToken::EndOfFile)
	                                        .Bytes();
	ASSERT_TRUE(Script::LoadScriptTextFromMemory("scripts\\test.qb", tokens));
	// The symbol is still created, with no type, and the definition after it is read as usual.
	ASSERT_NE(Find("nothing"), nullptr);
	EXPECT_EQ(Find("nothing")->GetType(), ESymbolType::None);
	EXPECT_EQ(Find("after")->value.integer, 1);
}

TEST_F(CTextLoaderTest, ScriptsBecomeCompressedPayloadsWithTheirContentId)
{
	const std::string source = "script long a = 1\n\tPrintf 'one'\n\tPrintf 'one'\n\tPrintf 'one'\n\tPrintf "
	                           "'one'\nendscript\nscript short\nendscript\n";
	ASSERT_TRUE(Load(source));

	const std::vector<uint8_t> tokens = Compile(source);
	// The stream opens with the script keyword, one byte, and the name, one byte plus a four-byte
	// checksum, so the body starts at offset 6. The default parameter a = 1 is part of that body.
	const size_t start = 6;
	const size_t end = Script::SkipToEndOfScript(tokens, start);
	const std::vector<uint8_t> expected(tokens.begin() + start, tokens.begin() + static_cast<std::ptrdiff_t>(end));

	const CSymbolTableEntry* longScript = Find("long");
	ASSERT_EQ(longScript->GetType(), ESymbolType::Script);
	uint32_t header[3];
	std::memcpy(header, longScript->value.script, sizeof(header));
	// The id is calculated from the body's tokens, from the same offset, so unchanged text gives
	// the same id in a later load.
	EXPECT_EQ(header[0], Script::CalculateScriptContentsChecksum(tokens, start));
	EXPECT_EQ(header[1], expected.size());
	EXPECT_LT(header[2], header[1]) << "a repetitive body is stored compressed";
	EXPECT_EQ(Decode(longScript), expected);
	EXPECT_EQ(longScript->source, Crc("scripts\\test.qb"));

	// Too short to compress: stored as is.
	const CSymbolTableEntry* shortScript = Find("short");
	std::memcpy(header, shortScript->value.script, sizeof(header));
	EXPECT_EQ(header[1], header[2]);
	// With no parameters in the header line, the body begins directly with the line end.
	EXPECT_EQ(Decode(shortScript).front(), Script::ToByte(EToken::EndOfLineNumber));
}

TEST_F(CTextLoaderTest, RedefinitionsReplaceOrFailInStrictMode)
{
	ASSERT_TRUE(Load("value = 1\nscript run\n\tPrintf 'a'\nendscript\n", nullptr, {}, "scripts\\first.qb"));
	// Kept to tell a payload left in place from one rebuilt with equal bytes.
	const uint8_t* firstPayload = Find("run")->value.script;

	// Same script text: the payload stays; a changed constant replaces the old one.
	ASSERT_TRUE(Load("value = 2\nscript run\n\tPrintf 'a'\nendscript\n", nullptr, {}, "scripts\\second.qb"));
	EXPECT_EQ(Find("value")->value.integer, 2);
	EXPECT_EQ(Find("run")->value.script, firstPayload);
	// Only run is left under the first file, since an unchanged script keeps its source; value
	// moved to the second file.
	EXPECT_EQ(table.CollectBySource(Crc("scripts\\first.qb")).size(), 1u);

	ASSERT_TRUE(Load("script run\n\tPrintf 'b'\nendscript\n", nullptr, {}, "scripts\\third.qb"));
	EXPECT_EQ(Find("run")->source, Crc("scripts\\third.qb"));
	// The next entry must not carry the same name, or the old script would only be hidden behind
	// the new one.
	EXPECT_EQ(Find("run")->next == nullptr || Find("run")->next->name != Crc("run"), true) << "the old one is gone";

	// Compiled files carry no name texts; the tool that compiles them records them.
	Script::AddChecksumName(Crc("value"), "value");
	Script::AddChecksumName(Crc("run"), "run");
	SScriptTextOptions strict;
	strict.strict = true;
	SScriptTextResult result;
	EXPECT_FALSE(Load("other = 1\nvalue = 3\n", &result, strict, "scripts\\fourth.qb"));
	EXPECT_EQ(
	    result.message,
	    "The symbol 'value' is defined twice, in scripts\\second.qb and scripts\\fourth.qb\n Try running Ferrolt ");
	EXPECT_EQ(result.line, 2);
	EXPECT_EQ(Find("value")->value.integer, 2);
	EXPECT_NE(Find("other"), nullptr) << "definitions before the error stay";
	EXPECT_NE(std::string(Script::GetLastScriptTextError()).find("line"), std::string::npos);

	EXPECT_FALSE(Load("script run\nendscript\n", &result, strict, "scripts\\fourth.qb"));
	EXPECT_EQ(result.message, "The symbol 'run' is defined twice, in scripts\\third.qb and scripts\\fourth.qb");
}

TEST_F(CTextLoaderTest, DefinitionsHideRegisteredFunctionsInsteadOfDestroyingThem)
{
	// A registered function takes an entry under the same name. The constant goes in front of it,
	// so Find sees the constant and the function waits behind it as next.
	table.AddScriptFunction(Crc("Wait"), 3);
	ASSERT_TRUE(Load("Wait = 1\n"));
	EXPECT_EQ(Find("Wait")->GetType(), ESymbolType::Integer);
	ASSERT_NE(Find("Wait")->next, nullptr);
	EXPECT_EQ(Find("Wait")->next->GetType(), ESymbolType::ScriptFunction);
}

TEST_F(CTextLoaderTest, DebugHeapSectionsNeedTheDebugMemory)
{
	// A useheap line applies to the definitions after it until the next one: b and c belong to the
	// debug section, d to the normal one again, and a comes before the first.
	const std::string source = "a = 1\nuseheap DebugHeap\nb = 2\nscript c\nendscript\nuseheap ScriptHeap\nd = 4\n";
	SScriptTextOptions options;
	options.debugHeap = Script::EScriptTextDebugHeap::Absent;
	ASSERT_TRUE(Load(source, nullptr, options));
	EXPECT_NE(Find("a"), nullptr);
	EXPECT_EQ(Find("b"), nullptr);
	EXPECT_EQ(Find("c"), nullptr);
	EXPECT_NE(Find("d"), nullptr);

	options.debugHeap = Script::EScriptTextDebugHeap::Present;
	// Loads into the same table, so a and d are defined a second time; without strict this is
	// allowed.
	ASSERT_TRUE(Load(source, nullptr, options, "scripts\\again.qb"));
	EXPECT_NE(Find("b"), nullptr);
	EXPECT_NE(Find("c"), nullptr);
}

// Loader errors, from streams the compiler would not write as well as from text.
TEST_F(CTextLoaderTest, ErrorsNameTheLineAndTheFile)
{
	struct SCase
	{
		const char* what;
		std::vector<uint8_t> tokens;
		std::string message;
		int line;
	};
	const uint32_t unknownHeap = Crc("SomeHeap");
	// These streams bring no name texts of their own, so the names have to be recorded for the
	// messages to show them.
	Script::AddChecksumName(unknownHeap, "SomeHeap");
	Script::AddChecksumName(Crc("speed"), "speed");
	const SCase cases[] = {
	    {"name without equals", CTokens().Line(1).Name("speed").Int(3).Line(2).Op(EToken::EndOfFile).Bytes(),
	     "Expected an equals sign to follow 'speed' at line 2, scripts\\test.qb\nThe most likely explanation is that "
	     "you have a command\noutside of a script ... endscript",
	     2},
	    {"script without name", CTokens().Op(EToken::Script).Int(1).Line(1).Op(EToken::EndOfFile).Bytes(),
	     "Keyword 'script' must be followed by a name, line 1 of scripts\\test.qb", 1},
	    {"useheap with equals",
	     CTokens().Op(EToken::UseHeap).Op(EToken::Equals).Name("DebugHeap").Line(4).Op(EToken::EndOfFile).Bytes(),
	     "Keyword 'UseHeap' must not have an = after it, just the name of the heap\n(line 4 of scripts\\test.qb)", 4},
	    {"useheap without name", CTokens().Op(EToken::UseHeap).Int(2).Line(5).Op(EToken::EndOfFile).Bytes(),
	     "Keyword 'UseHeap' must be followed by a name\n(line 5 of scripts\\test.qb)", 5},
	    {"unknown heap", CTokens().Op(EToken::UseHeap).NameCrc(unknownHeap).Line(6).Op(EToken::EndOfFile).Bytes(),
	     "Unsupported UseHeap type of 'SomeHeap'\nValid types are DebugHeap, ScriptHeap\n(line 6 of scripts\\test.qb)",
	     6},
	    {"stray value", CTokens().Line(1).Int(12).Line(2).Op(EToken::EndOfFile).Bytes(),
	     "Confused by line 2 of scripts\\test.qb.\nExpected either a script definition (Script ... EndScript)\nor a "
	     "constant definition (Something=...)",
	     2},
	    {"script without endscript", CTokens().Op(EToken::Script).Name("speed").Line(1).Bytes(),
	     "Script 'speed' at line 1 of scripts\\test.qb has no endscript", 1},
	};
	for (const SCase& c : cases)
	{
		// A new result for each case, so no text of the one before can pass the checks.
		SScriptTextResult result;
		EXPECT_FALSE(Script::LoadScriptTextFromMemory("scripts\\test.qb", c.tokens, SScriptTextOptions{}, &result))
		    << c.what;
		EXPECT_EQ(result.message, c.message) << c.what;
		EXPECT_EQ(result.line, c.line) << c.what;
		// Searching backwards from position 0 tests for a prefix. The report puts the place in the
		// loader in front of the message, and the same text stays readable as the last error.
		EXPECT_EQ(result.report.rfind("File script_text_loader.cpp, line ", 0), 0u) << result.report;
		EXPECT_NE(result.report.find(c.message), std::string::npos) << c.what;
		EXPECT_EQ(Script::GetLastScriptTextError(), result.report);
	}
	EXPECT_TRUE(Load("a = 1\n"));
	EXPECT_STREQ(Script::GetLastScriptTextError(), "");
}

TEST_F(CTextLoaderTest, CheckSumNamesAreRecordedUnlessSkipped)
{
	// The process-wide table keeps every name until the process ends, so each run of this test names checksums
	// that no earlier run has recorded.
	static int run = 0;
	// Both names use the same number: run is raised here and only read in the next statement.
	const std::string tuneName = "a_tune_only_this_test_names_" + std::to_string(++run);
	const std::string otherName = "another_name_only_this_test_names_" + std::to_string(run);
	const uint32_t tune = Crc(tuneName.c_str());
	const uint32_t other = Crc(otherName.c_str());
	const std::vector<uint8_t> tokens =
	    CTokens().ChecksumName(tune, tuneName).ChecksumName(other, "").Op(EToken::EndOfFile).Bytes();
	SScriptTextOptions skip;
	skip.skipNames = true;
	// The load that skips names has to come first, because a name recorded once would be found
	// from then on.
	ASSERT_TRUE(Script::LoadScriptText(Crc("scripts\\names.qb"), tokens, skip));
	EXPECT_EQ(Script::FindChecksumNameOrNull(tune), nullptr);
	ASSERT_TRUE(Script::LoadScriptText(Crc("scripts\\names.qb"), tokens, false, false));
	EXPECT_STREQ(Script::FindChecksumNameOrNull(tune), tuneName.c_str());
	EXPECT_EQ(Script::FindChecksumNameOrNull(other), nullptr) << "an empty text is no name";
}

// Cache heaps that note what the loader says about the file being loaded when the cache decodes a script.
struct CProbeHeaps : Script::IScriptCacheHeaps
{
	std::string seenSource;
	uint32_t seenFile = 0;
	size_t LargestFree(int) override { return SIZE_MAX / 2; }
	void* Allocate(int, size_t size) override
	{
		// The cache allocates while it decodes, so this is the moment to see which file the loader
		// names; outside a load the file is 0.
		seenSource = Script::GetSourceScriptName(nullptr);
		seenFile = Script::GetLoadingScriptTextFile();
		return std::malloc(size);
	}
	void Free(void* block) override { std::free(block); }
};

TEST_F(CTextLoaderTest, TheFileBeingLoadedNamesTheSourceOfScripts)
{
	// Outlives the block below, since the cache takes and frees its memory through it.
	CProbeHeaps heaps;
	{
		ScriptTest::CTestScriptCache testCache(&heaps);
		// The loader reaches the cache through this system while it is alive, so it has to be
		// declared after the cache it points to.
		const Script::CScriptSystem system{{.scriptCache = testCache.Pointer()}};
		Script::CScriptCache& cache = testCache.Get();
		ASSERT_TRUE(Load("script tune\n\tPrintf 'a'\nendscript\n", nullptr, {}, "scripts\\one.qb"));
		ASSERT_FALSE(cache.GetScript(Crc("tune")).empty());
		EXPECT_EQ(heaps.seenFile, 0u) << "outside a load";
		// Replacing a cached script decodes it again during the load.
		ASSERT_TRUE(Load("script tune\n\tPrintf 'b'\nendscript\n", nullptr, {}, "scripts\\two.qb"));
		// The script is still held from the first request, so it is cached when the second file
		// replaces it.
		EXPECT_EQ(heaps.seenSource, "scripts\\two.qb");
		EXPECT_EQ(heaps.seenFile, Crc("scripts\\two.qb"));
	}
	EXPECT_EQ(Script::GetLoadingScriptTextFile(), 0u);
	EXPECT_STREQ(Script::GetSourceScriptName(nullptr), "Unknown");
}

TEST_F(CTextLoaderTest, AddedScriptsRefreshTheCache)
{
	ScriptTest::CTestScriptCache testCache;
	const Script::CScriptSystem system{{.scriptCache = testCache.Pointer()}};
	Script::CScriptCache& cache = testCache.Get();
	ASSERT_TRUE(Load("script tune\n\tPrintf 'a'\nendscript\n"));
	const Script::TokenBytes first = cache.GetScript(Crc("tune"));
	ASSERT_FALSE(first.empty());
	// Copied, because the refresh decodes into new memory and the first view must not be read
	// afterwards.
	const std::vector<uint8_t> before(first.begin(), first.end());
	ASSERT_TRUE(Load("script tune\n\tPrintf 'b'\nendscript\n"));
	const Script::TokenBytes second = cache.GetScript(Crc("tune"));
	EXPECT_NE(std::vector<uint8_t>(second.begin(), second.end()), before);
	// One request before the refresh and one after it; a count started anew would give 1.
	EXPECT_EQ(cache.GetUsage(Crc("tune")), 2) << "the refresh keeps the usage count";
}

} // namespace ScriptTextLoaderTests
