// The script build tool's refusals: every problem is one "file:line: message" text and nothing is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "script_compiler.h"

namespace QbcErrorsTests
{

struct SFile
{
	const char* path;
	const char* text;
};

struct SCase
{
	const char* what;
	std::vector<SFile> files;
	// Only the start of the first error has to match, so a case can stop before wording it does
	// not pin down.
	std::string firstError;
};

TEST(QbcErrors, EachProblemNamesItsFileAndLine)
{
	// A script without its endscript is reported at its opening line, here 3, not at the end of
	// the text. A duplicate is reported at the second definition, even when the first stands in
	// another file.
	const SCase cases[] = {
	    {"compile error", {{"scripts/a.q", "a = 1\nscript s\n\tif\nendscript\n"}}, "scripts/a.q:3: "},
	    {"missing endscript", {{"scripts/a.q", "a = 1\n\nscript s\n"}}, "scripts/a.q:3: Missing endscript"},
	    {"constant defined twice",
	     {{"scripts/a.q", "a = 1\nb = 2\na = 3\n"}},
	     "scripts/a.q:3: The symbol 'a' is defined twice, in scripts\\a.qb and scripts\\a.qb  Try running Ferrolt "},
	    {"script defined twice across files",
	     {{"scripts/a.q", "script s\nendscript\n"}, {"scripts/b.q", "x = 1\n\nscript s\nendscript\n"}},
	     "scripts/b.q:3: The symbol 's' is defined twice, in scripts\\a.qb and scripts\\b.qb"},
	    {"statement outside a script", {{"scripts/a.q", "a = 1\nPrintf 'x'\n"}}, "scripts/a.q:2: Expected an equals"},
	    {"value that cannot be written",
	     {{"scripts/a.q", "a = 1\nb = (1 + 'x')\n"}},
	     "scripts/a.q:2: 'b' cannot be written: it has no value"},
	};
	for (const SCase& c : cases)
	{
		// A fresh tool for each case: duplicates are found across the files added to one tool, and
		// the cases reuse names such as a and s.
		Qbc::CScriptCompiler tool;
		bool ok = true;
		for (const SFile& file : c.files)
		{
			// The path must end in .q, since its last two characters are dropped unchecked:
			// scripts/a.q becomes scripts/a.qb, then scripts\a.qb.
			const std::string relative = std::string(file.path).substr(0, std::string(file.path).size() - 2) + ".qb";
			std::string logical = relative;
			for (char& ch : logical)
				ch = ch == '/' ? '\\' : ch;
			// The call stands before the && so that later files are still added after one has
			// failed.
			ok = tool.AddFile(file.path, logical, file.text) && ok;
		}
		EXPECT_FALSE(ok) << c.what;
		ASSERT_FALSE(tool.GetErrors().empty()) << c.what;
		// rfind from position 0 can match only at the very start, which makes this a prefix test.
		EXPECT_EQ(tool.GetErrors().front().rfind(c.firstError, 0), 0u) << c.what << ": " << tool.GetErrors().front();
	}
}

TEST(QbcErrors, LogicalNamesComeFromThePathBelowTheDataFolder)
{
	EXPECT_EQ(Qbc::LogicalNameOf("scripts/game/boot.q"), "scripts\\game\\boot.qb");
	EXPECT_EQ(Qbc::LogicalNameOf("engine_params.q"), "engine_params.qb");
	// An empty result means there is no logical name: the extension is not .q, or nothing stands
	// before it.
	EXPECT_EQ(Qbc::LogicalNameOf("scripts/game/boot.qb"), "");
	EXPECT_EQ(Qbc::LogicalNameOf(".q"), "");
}

// The command line: errors give status 1 and leave no output; good sources give the package files.
TEST(QbcErrors, TheToolWritesNothingWhenASourceFails)
{
	namespace fs = std::filesystem;
	// The process id keeps test processes running side by side out of each other's folder.
	const fs::path root = fs::temp_directory_path() / ("zub_qbc_test_" + std::to_string(::getpid()));
	fs::create_directories(root / "scripts");
	std::ofstream(root / "scripts" / "good.q") << "a = 1\nscript s\nendscript\n";
	std::ofstream(root / "scripts" / "bad.q") << "b = 2\nb = 3\n";
	const std::string tool = ZUB_QBC;
	const std::string out = (root / "out").string();
	auto run = [&](const std::string& sources)
	{
		// Each run overwrites the error file, so its text has to be read before the next run.
		const std::string command = tool + " --root " + root.string() + " pak " + out + "/q.pak.xen " + out +
		                            "/q.pab.xen " + sources + " 2>" + out + ".err";
		return std::system(command.c_str());
	};
	// The good source comes first, so this also shows that one accepted file does not let a
	// partial package out.
	EXPECT_NE(run((root / "scripts" / "good.q").string() + " " + (root / "scripts" / "bad.q").string()), 0);
	EXPECT_FALSE(fs::exists(out + "/q.pak.xen"));
	std::ifstream errors(out + ".err");
	const std::string printed{std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>()};
	EXPECT_NE(printed.find("bad.q:2: The symbol 'b' is defined twice"), std::string::npos) << printed;

	EXPECT_EQ(run((root / "scripts" / "good.q").string()), 0);
	// Two 32-byte table entries: the one script file and the end entry.
	EXPECT_EQ(fs::file_size(out + "/q.pak.xen"), 64u);
	// An image starts with a 28-byte header, so a larger body holds records as well.
	EXPECT_GT(fs::file_size(out + "/q.pab.xen"), 28u);
	EXPECT_NE(run((root / "elsewhere.q").string()), 0) << "a source outside the data folder has no logical name";
	fs::remove_all(root);
	fs::remove(out + ".err");
}

} // namespace QbcErrorsTests
