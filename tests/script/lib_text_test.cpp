// The text family of the script-function library: checksums from checksums and texts, case changes, lengths,
// shortening, trimming and removal, path pieces and the build text. Texts one longer than the fixed buffers these
// functions once had come back whole.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/checksum_names.h"
#include "lib_fixture.h"

namespace LibTextTests
{

using LibTest::CLibWorld;
using LibTest::Name;
using LibTest::RunCases;
using LibTest::SCase;

namespace Key = Script::LibKey;

TEST(LibText, ChecksumsFromChecksumsAndTexts)
{
	CLibWorld world;
	const SCase cases[] = {
	    // Extending continues the name checksum, so the result is the checksum of the whole text.
	    {"ExtendCrc", "player '_two' out = r", "", true, "r = player_two"},
	    // Without the text the seed comes back; without a result key nothing is added.
	    {"ExtendCrc", "player out = r", "", true, "r = player"},
	    {"ExtendCrc", "player '_two'", "", true, nullptr},
	    {"AppendSuffixToChecksum", "base = guitar suffixstring = '_bass'", "", true, "appended_id = guitar_bass"},
	    {"AppendSuffixToChecksum", "base = guitar", "", true, "appended_id = guitar"},
	    {"MangleChecksums", "a = #0xFFFFFFFF b = 1", "", true, "mangled_id = #0x00000000"},
	    {"MangleChecksums", "a = 1 b = 2 subtract = 1", "", true, "mangled_id = #0xFFFFFFFF"},
	    {"MangleChecksums", "a = #0x10 b = #0x20", "", true, "mangled_id = #0x30"},
	};
	RunCases(world, cases);
}

TEST(LibText, NarrowTextFunctions)
{
	CLibWorld world;
	// One longer than the old buffers: 100 bytes for AppendSuffix, 256 for case changes and StringRemove.
	const std::string longName(100, 'n');
	const std::string longMixed = std::string(128, 'a') + std::string(128, 'B');
	const std::string longRemove = std::string(128, 'x') + "y" + std::string(128, 'x');

	const std::string appendArgs = "text = '" + longName + "' maxchars = 200 newtextname = n";
	const std::string appendAfter = "n = '" + longName + " 1'";
	const std::string upperArgs = "'" + longMixed + "'";
	const std::string upperAfter = "uppercasestring = '" + std::string(256, 'A').replace(128, 128, 128, 'B') + "'";
	const std::string lowerAfter = "lowercasestring = '" + std::string(256, 'a').replace(128, 128, 128, 'b') + "'";
	const std::string removeArgs = "text = '" + longRemove + "' remove = 'x' new_string = r";
	const std::string utf16Args = "string = '" + longName + "'";
	const std::string utf16After = "utf16string = \"" + longName + "\"";

	const SCase cases[] = {
	    // The suffix text " 12" leaves room for five characters of the name.
	    {"AppendSuffix", "text = 'Player' maxchars = 8 suffix = 12 newtextname = n", "", true, "n = 'Playe 12'"},
	    {"AppendSuffix", "text = 'Singer' newtextname = n", "", true, "n = 'Singer 1'"},
	    {"AppendSuffix", "text = 'Singer' maxchars = 1 newtextname = n", "", true, "n = ' 1'"},
	    {"AppendSuffix", "text = 'Singer'", "", true, nullptr},
	    {"AppendSuffix", appendArgs.c_str(), "", true, appendAfter.c_str()},
	    {"GetUpperCaseString", "'MiXed 9z'", "", true, "uppercasestring = 'MIXED 9Z'"},
	    {"GetLowerCaseString", "'MiXed 9Z'", "", true, "lowercasestring = 'mixed 9z'"},
	    {"GetUpperCaseString", upperArgs.c_str(), "", true, upperAfter.c_str()},
	    {"GetLowerCaseString", upperArgs.c_str(), "", true, lowerAfter.c_str()},
	    {"GetUpperCaseString", "", "", true, nullptr},
	    {"GenerateUTF16FromASCII", "string = 'Abc'", "", true, "utf16string = \"Abc\""},
	    {"GenerateUTF16FromASCII", utf16Args.c_str(), "", true, utf16After.c_str()},
	    {"StringLength", "string = 'four'", "", true, "str_len = 4"},
	    {"StringLength", "string = \"wide!\"", "", true, "str_len = 5"},
	    {"StringLength", "", "", true, "str_len = 0"},
	    {"StringRemove", "text = 'aaa' remove = 'aa' new_string = r", "", true, "r = 'a'"},
	    // A removal that joins two halves into a new occurrence removes that one too.
	    {"StringRemove", "text = 'abcbcc' remove = 'bc' new_string = r", "", true, "r = 'ac'"},
	    {"StringRemove", "text = 'a-b-c' remove = '-' new_string = r", "", true, "r = 'abc'"},
	    // An empty text to remove leaves the text as it is (and ends).
	    {"StringRemove", "text = 'abc' remove = '' new_string = r", "", true, "r = 'abc'"},
	    {"StringRemove", removeArgs.c_str(), "", true, "r = 'y'"},
	    {"StringRemove", "remove = 'a' new_string = r", "", false, nullptr},
	    {"StringRemove", "text = 'abc' new_string = r", "", false, nullptr},
	    {"StringRemove", "text = 'abc' remove = 'a'", "", false, nullptr},
	};
	RunCases(world, cases);
}

TEST(LibText, LocalStringFunctions)
{
	CLibWorld world;
	const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
	const std::string args = "ui_string = \"" + thirty + "\"";
	const std::string at20 = args + " max_len = 20";
	const std::string at29 = args + " max_len = 29";
	const std::string at30 = args + " max_len = 30";
	const std::string negative = args + " max_len = -4";
	const std::string huge = args + " max_len = 100000";
	const std::string cut20 = at20 + " #0x26FC4B89";
	const std::string cutNegative = negative + " #0x26FC4B89";
	const std::string dots20 = "short_ui_string = \"" + thirty.substr(0, 20) + "...\"";
	const std::string dots29 = "short_ui_string = \"" + thirty.substr(0, 29) + "...\"";
	const std::string whole = "short_ui_string = \"" + thirty + "\"";
	const std::string plain20 = "short_ui_string = \"" + thirty.substr(0, 20) + "\"";
	const std::string longWide = std::string(128, 'w');
	const std::string longWideArgs = "\"" + longWide + "\"";
	const std::string longWideUpper = "uppercasestring = \"" + std::string(128, 'W') + "\"";

	const SCase cases[] = {
	    {"ShortenUIString", at20.c_str(), "", true, dots20.c_str()},
	    {"ShortenUIString", at29.c_str(), "", true, dots29.c_str()},
	    {"ShortenUIString", at30.c_str(), "", true, whole.c_str()},
	    {"ShortenUIString", cut20.c_str(), "", true, plain20.c_str()},
	    // Maximums outside 0 .. length are held to it.
	    {"ShortenUIString", negative.c_str(), "", true, "short_ui_string = \"...\""},
	    {"ShortenUIString", cutNegative.c_str(), "", true, "short_ui_string = \"\""},
	    {"ShortenUIString", huge.c_str(), "", true, whole.c_str()},
	    {"ShortenUIString", "max_len = 3", "", false, nullptr},
	    {"StringRemoveTrailingWhitespace", "string = \"ab c  \"", "", true, "new_string = \"ab c\""},
	    {"StringRemoveTrailingWhitespace", "string = \"   \"", "", true, "new_string = \"\""},
	    // The second form trims the caller's own local string.
	    {"StringRemoveTrailingWhitespace", "param = s", "s = \"x y \"", true, "s = \"x y\""},
	    {"StringRemoveTrailingWhitespace", "param = s", "t = \"x \"", false, nullptr},
	    {"StringRemoveTrailingWhitespace", "", "", false, nullptr},
	    {"GetUpperCaseString", "\"MiXed\"", "", true, "uppercasestring = \"MIXED\""},
	    {"GetLowerCaseString", "\"MiXed\"", "", true, "lowercasestring = \"mixed\""},
	    {"GetUpperCaseString", longWideArgs.c_str(), "", true, longWideUpper.c_str()},
	};
	RunCases(world, cases);
}

// Local strings change case with the text utilities' mapping, which follows the language for accented letters.
TEST(LibText, WideUpperCaseFollowsTheLanguage)
{
	CLibWorld world;
	Text::CLanguage language; // the test's own, current while it lives
	Script::CStruct args;
	args.AddLocalString(0, u"\u00e9t\u00e9");
	const struct
	{
		uint32_t language;
		std::u16string upper;
	} cases[] = {
	    {Text::kLanguageEnglish, u"\u00c9T\u00c9"},
	    {Text::kLanguageFrench, u"ETE"},
	};
	for (const auto& c : cases)
	{
		language.Set(c.language);
		const LibTest::SCallResult call = world.CallWith("GetUpperCaseString", &args);
		const char16_t* upper = nullptr;
		ASSERT_TRUE(call.locals.GetLocalString(Key::kUpperCaseString, &upper));
		EXPECT_EQ(std::u16string(upper), c.upper);
	}
}

TEST(LibText, PathPieces)
{
	CLibWorld world;
	const SCase cases[] = {
	    {"GetRelativePath", "path = 'data\\songs\\intro.txt' dir = 'data'", "", true,
	     "relativepath = 'songs\\intro.txt'"},
	    {"GetRelativePath", "path = 'data\\songs\\intro.txt' dir = 'data' preserve_dir", "", true,
	     "relativepath = 'data\\songs\\intro.txt'"},
	    {"GetRelativePath", "path = 'data\\songs\\intro.txt' dir = 'data' #0xFFE2EAEB", "", true,
	     "relativepath = 'songs\\intro'"},
	    // Both texts are compared lower-cased, and the result is lower-cased.
	    {"GetRelativePath", "path = 'C:\\Game\\Data\\Songs\\A.TXT' dir = 'DATA'", "", true,
	     "relativepath = 'songs\\a.txt'"},
	    {"GetRelativePath", "path = 'data' dir = 'data'", "", true, "relativepath = ''"},
	    {"GetRelativePath", "path = 'data\\songs' dir = 'd'", "", false, nullptr},
	    {"GetRelativePath", "path = 'd' dir = 'data'", "", false, nullptr},
	    {"GetRelativePath", "path = 'data\\songs' dir = 'music'", "", false, nullptr},
	    {"GetRelativePath", "dir = 'data'", "", false, nullptr},
	    {"GetFileNameFromPath", "path = 'Data\\Songs\\Intro.TXT'", "", true, "filename = 'intro.txt'"},
	    {"GetFileNameFromPath", "path = 'data/songs/intro.q'", "", true, "filename = 'intro.q'"},
	    // The last backslash wins over a later slash.
	    {"GetFileNameFromPath", "path = 'a\\b/c'", "", true, "filename = 'b/c'"},
	    {"GetFileNameFromPath", "path = 'Name'", "", true, "filename = 'name'"},
	};
	RunCases(world, cases);
}

// The texts handed in may be constants of a loaded image: they are lower-cased as copies, never in place.
TEST(LibText, PathFunctionsLeaveTheCallersTextsAlone)
{
	CLibWorld world;
	const Script::CSymbolTableEntry* path = world.SetGlobal("shared_path", "'Data\\Songs\\Intro.TXT'");
	const Script::CSymbolTableEntry* dir = world.SetGlobal("shared_dir", "'DATA'");
	Script::CStruct args;
	args.AddGlobalReference(Key::kPath, Name("shared_path"));
	args.AddGlobalReference(Key::kDir, Name("shared_dir"));
	for (const char* function : {"GetRelativePath", "GetFileNameFromPath"})
	{
		SCOPED_TRACE(function);
		EXPECT_TRUE(world.CallWith(function, &args).result);
		EXPECT_STREQ(path->value.string, "Data\\Songs\\Intro.TXT");
		EXPECT_STREQ(dir->value.string, "DATA");
	}
}

TEST(LibText, BuildVersion)
{
	CLibWorld world;
	const SCase cases[] = {
	    {"GetBuildVersion", "", "", true, "build_version_string = 'build 42'"},
	};
	world.system.SetBuildVersion("build 42");
	RunCases(world, cases);
	world.system.SetBuildVersion(nullptr);
	const SCase unset[] = {
	    {"GetBuildVersion", "", "", true, "build_version_string = 'NoVer'"},
	};
	RunCases(world, unset);
}

} // namespace LibTextTests
