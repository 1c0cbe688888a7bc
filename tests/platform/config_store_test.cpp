/*
 * Checks a settings store at three levels: number texts, an XML document of keys and values, and
 * the file that document is kept in, the last both directly and through the platform object. A
 * file store reads its file at the first call, keeps the parsed document and writes the whole of
 * it at each successful set, so a test that changes the file behind its back depends on whether
 * that first call has been made. A file that does not parse is set aside and replaced; one that
 * cannot be read is left where it is. Platform tests need `Init` before settings can be stored.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config_store.h"
#include "platform_fixture.h"

namespace ConfigStoreTests
{

using namespace WytTest;

using ConfigFixture = PlatformFixture;

// Numbers are written with six significant digits, so reading a text back can give another number:
// 1234567 becomes 1.23457e+06, which reads as 1234570.
TEST(ConfigNumbers, FormatAndRead)
{
	struct Format
	{
		double value;
		const char* text;
	};
	const Format formats[] = {
	    {-0.1, "-0.1"}, {1280, "1280"}, {1234567, "1.23457e+06"}, {0.5, "0.5"}, {-1212, "-1212"}, {0, "0"},
	};
	for (const Format& f : formats)
		EXPECT_EQ(Wyt::FormatConfigNumber(f.value), f.text) << f.value;

	struct Read
	{
		const char* text;
		bool ok;
		double value;
	};
	// Reading takes the longest number at the start, after leading blanks, and ignores the rest:
	// 1.5e3x gives 1500. With no number there it fails, and `value` is then not looked at.
	const Read reads[] = {
	    {"-0.1", true, -0.1}, {"12abc", true, 12}, {"  7", true, 7}, {"1.5e3x", true, 1500},
	    {"", false, 0},       {"abc", false, 0},   {" ", false, 0},  {"1.23457e+06", true, 1234570},
	};
	for (const Read& r : reads)
	{
		double value = -99;
		EXPECT_EQ(Wyt::ParseConfigNumber(r.text, value), r.ok) << r.text;
		if (r.ok)
		{
			EXPECT_DOUBLE_EQ(value, r.value) << r.text;
		}
	}
}

TEST(ConfigDocument, KeysAreMatchedExactly)
{
	auto document = Wyt::CConfigDocument::New();
	ASSERT_TRUE(document);
	// Near misses and awkward characters: two keys that differ in case, a quote that must be
	// escaped in the attribute, a text that would break out of an XPath query, an empty key and
	// letters beyond ASCII.
	const char* keys[] = {"Video.Width", "video.width", "a\"b", "x']|//s[@id='y", "", "Ünïcode key"};
	for (const char* key : keys)
		ASSERT_TRUE(document->Set(key, std::string("value of ") + key)) << key;
	auto reread = Wyt::CConfigDocument::Parse(document->Serialize());
	ASSERT_TRUE(reread) << document->Serialize();
	for (const char* key : keys)
	{
		std::string value;
		EXPECT_TRUE(reread->Get(key, value)) << key;
		EXPECT_EQ(value, std::string("value of ") + key);
	}
	// A key that is merely the start of another is not found, and the stale value is emptied
	// rather than left to pass for an answer.
	std::string value = "stale";
	EXPECT_FALSE(reread->Get("Video", value));
	EXPECT_EQ(value, "");
}

TEST(ConfigDocument, WhatCountsAsAConfiguration)
{
	struct Case
	{
		const char* what;
		std::string bytes;
		bool accepted;
	};
	// The root must be a single `r` element. The length 4 in the last row is needed because the
	// text begins with a zero byte, at which a string made from the pointer alone would end.
	const Case cases[] = {
	    {"new file", std::string(Wyt::kNewConfigText), true},
	    {"no declaration", "<r><s id=\"a\">1</s></r>", true},
	    {"byte-order mark", "\xEF\xBB\xBF<r/>", true},
	    {"comment around", "<!-- mine --><r/>", true},
	    {"empty", "", false},
	    {"truncated", "<?xml version='1.0'?>\n<r>\n<s id=\"a\">1", false},
	    {"another root", "<settings/>", false},
	    {"two roots", "<r/><r/>", false},
	    {"binary", std::string("\0\x01\x02\xFF", 4), false},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Wyt::CConfigDocument::Parse(c.bytes) != nullptr, c.accepted) << c.what;
}

TEST(ConfigDocument, ValuesGoIntoTheFirstChild)
{
	// Three ways an entry's content can begin: with nothing, with CDATA and with an element. The
	// first gets a new text, the second has its text replaced and the third refuses.
	auto document = Wyt::CConfigDocument::Parse("<r><s id=\"empty\"/><s id=\"cdata\"><![CDATA[x]]></s>"
	                                            "<s id=\"element\"><b/>text</s></r>");
	ASSERT_TRUE(document);
	std::string value;
	EXPECT_TRUE(document->Get("empty", value));
	EXPECT_EQ(value, "");
	EXPECT_TRUE(document->Set("empty", "filled"));
	EXPECT_TRUE(document->Set("cdata", "y"));
	const std::string before = document->Serialize();
	EXPECT_FALSE(document->Set("element", "z")) << "an element cannot hold the value";
	EXPECT_EQ(document->Serialize(), before) << "a failed set leaves the document as it was";
	auto reread = Wyt::CConfigDocument::Parse(before);
	ASSERT_TRUE(reread);
	EXPECT_TRUE(reread->Get("empty", value));
	EXPECT_EQ(value, "filled");
	EXPECT_TRUE(reread->Get("cdata", value));
	EXPECT_EQ(value, "y");
}

TEST_F(ConfigFixture, FirstReadCreatesTheFile)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_EQ(platform->GetConfigPath(), ConfigFile().string());
	// Asking is enough to create the file, with no settings in it: the default is returned but not
	// stored.
	EXPECT_EQ(platform->GetConfigNumber("Video.Width", -1212), -1212);
	EXPECT_EQ(ReadFile(ConfigFile()), "<?xml version='1.0' encoding='utf-8'?>\n<r>\n</r>\n");
	EXPECT_EQ(ModeOf(ConfigFile()), 0600u);
}

TEST_F(ConfigFixture, SetsAreSavedInOrderOfFirstSetting)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_TRUE(platform->SetConfigNumber("Sound.SongSkew", -0.1));
	EXPECT_EQ(platform->GetConfigString("Sound.SongSkew", "none"), "-0.1");
	EXPECT_DOUBLE_EQ(platform->GetConfigNumber("Sound.SongSkew", 5), -0.1);
	EXPECT_TRUE(platform->SetConfigNumber("Video.Width", 1024));
	// A key set again keeps its place, so the song skew stays ahead of the width in the file.
	EXPECT_TRUE(platform->SetConfigNumber("Sound.SongSkew", -0.25)) << "the same key a second time";
	EXPECT_EQ(ReadFile(ConfigFile()), "<?xml version='1.0' encoding='utf-8'?>\n"
	                                  "<r>\n"
	                                  "<s id=\"Sound.SongSkew\">-0.25</s>\n"
	                                  "<s id=\"Video.Width\">1024</s>\n"
	                                  "</r>\n");
	EXPECT_EQ(ModeOf(ConfigFile()), 0600u);
	// The log goes to this folder too, so the loop also shows that nothing was reported.
	for (const auto& entry : fs::directory_iterator(NonVisibleFolder()))
		EXPECT_EQ(entry.path(), ConfigFile()) << "no temporary file is left behind";
}

TEST_F(ConfigFixture, StringsAndNumbersOfStoredTexts)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	struct Case
	{
		const char* stored;
		const char* asText;
		double asNumber;
	};
	// A stored text is returned as it is, even an empty one; the default for a number steps in
	// when the text does not begin with one, as with ON.
	const Case cases[] = {
	    {"12abc", "12abc", 12},
	    {"", "", -5},
	    {"ON", "ON", -5},
	    {"  3.5", "  3.5", 3.5},
	};
	for (const Case& c : cases)
	{
		ASSERT_TRUE(platform->SetConfigString("Key", c.stored));
		EXPECT_EQ(platform->GetConfigString("Key", "default"), c.asText) << c.stored;
		EXPECT_DOUBLE_EQ(platform->GetConfigNumber("Key", -5), c.asNumber) << c.stored;
	}
	EXPECT_EQ(platform->GetConfigString("Absent", "default"), "default");
	EXPECT_EQ(platform->GetConfigString("Password", ""), "");
}

TEST_F(ConfigFixture, HandEditedFileKeepsWhatItHolds)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	// Written after `Init` but ahead of the first read, so this is the file that the store parses.
	WriteFile(ConfigFile(), "<?xml version=\"1.0\"?>\n<!-- my settings -->\n<r>\n  <s id=\"Video.Width\">\n    1280\n  "
	                        "</s>\n</r>\n");
	EXPECT_EQ(platform->GetConfigNumber("Video.Width", 0), 1280);
	ASSERT_TRUE(platform->SetConfigString("AutoLogin", "OFF"));
	const std::string text = ReadFile(ConfigFile());
	EXPECT_NE(text.find("<!-- my settings -->"), std::string::npos) << text;
	EXPECT_NE(text.find("<s id=\"Video.Width\">\n    1280\n  </s>"), std::string::npos) << text;
	// The new entry goes last in the root with a line break after it, while the entry already
	// there keeps its own layout.
	EXPECT_NE(text.find("<s id=\"AutoLogin\">OFF</s>\n</r>\n"), std::string::npos) << text;
}

TEST_F(ConfigFixture, CorruptFileIsKeptAsBad)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	const fs::path bad = NonVisibleFolder() / "TalvoConfig.xml.bad";
	// Cut off inside an attribute, as after an unfinished write. Although the Username entry is
	// complete, nothing is taken from a file that does not parse.
	const std::string corrupt = "<r>\n<s id=\"Username\">player</s>\n<s id=\"Video.W";
	WriteFile(ConfigFile(), corrupt);
	EXPECT_EQ(platform->GetConfigString("Username", "nobody"), "nobody");
	EXPECT_EQ(ReadFile(bad), corrupt) << "kept for the user";
	EXPECT_EQ(ReadFile(ConfigFile()), Wyt::kNewConfigText);

	// An empty file holds nothing worth keeping and does not replace the
	// kept one.
	WriteFile(ConfigFile(), "");
	// The store has held its document since the first read, so the emptied file is not read: the
	// set writes the whole document over it, and `.bad` stays as it was.
	EXPECT_TRUE(platform->SetConfigString("Username", "again"));
	EXPECT_EQ(ReadFile(bad), corrupt);
	EXPECT_EQ(platform->GetConfigString("Username", ""), "again");
}

TEST_F(ConfigFixture, UnusableFileIsLeftAloneAndGivesDefaults)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	fs::create_directory(ConfigFile()); // something that is not a file stands there
	WriteFile(ConfigFile() / "inside", "x");
	EXPECT_DOUBLE_EQ(platform->GetConfigNumber("Sound.SongSkew", -0.1), -0.1);
	EXPECT_FALSE(platform->SetConfigNumber("Sound.SongSkew", 2));
	EXPECT_TRUE(fs::is_directory(ConfigFile()));
	EXPECT_TRUE(fs::exists(ConfigFile() / "inside"));
	// Something that cannot be read is not treated as a broken configuration, so it is not moved
	// aside.
	EXPECT_FALSE(fs::exists(NonVisibleFolder() / "TalvoConfig.xml.bad"));
}

TEST_F(ConfigFixture, FailedSetDoesNotSave)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	const std::string text = "<r><s id=\"k\"><b/></s></r>";
	WriteFile(ConfigFile(), text);
	// The time is compared as well as the text, because saving the same text again would leave the
	// text equal.
	const auto before = fs::last_write_time(ConfigFile());
	EXPECT_FALSE(platform->SetConfigString("k", "v"));
	EXPECT_EQ(ReadFile(ConfigFile()), text);
	EXPECT_EQ(fs::last_write_time(ConfigFile()), before);
}

TEST_F(ConfigFixture, NothingBeforeInit)
{
	// Without `Init` there is no path: reads give the default, sets fail and not even the folder
	// is made.
	EXPECT_EQ(platform->GetConfigPath(), "");
	EXPECT_EQ(platform->GetConfigNumber("Sound.SongSkew", -0.1), -0.1);
	EXPECT_FALSE(platform->SetConfigNumber("Sound.SongSkew", 1));
	EXPECT_FALSE(fs::exists(config / "Talvo"));
}

TEST_F(ConfigFixture, FileOutlivesTheCleanUp)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	ASSERT_TRUE(platform->SetConfigString("Username", "player"));
	platform->UnInit();
	EXPECT_EQ(ReadFile(ConfigFile()).find("player") != std::string::npos, true);
	// A second platform object has nothing in memory from the first, so the name must have come
	// from the file.
	auto next = Make(Wyt::EmbeddedStrings());
	ASSERT_EQ(next->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_EQ(next->GetConfigString("Username", ""), "player");
}

// A store over a file in a folder of its own, recording what it reports.
struct ConfigFileFixture : EnvFixture
{
	fs::path folder;
	fs::path path;
	std::vector<std::string> reports;

	void SetUp() override
	{
		EnvFixture::SetUp();
		folder = root / "store";
		fs::create_directory(folder);
		path = folder / "TalvoConfig.xml";
	}

	// Gives a new store with nothing read yet. Its reporter captures `this` and copies each line
	// into `reports`, as a string view need not outlast the call; the store must not outlive the
	// fixture.
	Wyt::CConfigFile Store()
	{
		return Wyt::CConfigFile(path.string(), [this](std::string_view line) { reports.emplace_back(line); });
	}
};

// A broken file (one that is no configuration, or an empty one) is kept as ".bad", the newest; those kept before
// move up a place as far as the first free name, and with all ten taken the oldest is dropped.
TEST_F(ConfigFileFixture, BrokenFilesAreKeptNewestFirst)
{
	struct Case
	{
		const char* what;
		std::string contents;
		std::vector<unsigned> taken;                      // numbers of the files kept before (0: ".bad")
		std::vector<std::pair<unsigned, unsigned>> moved; // a kept file's number before and after
		const char* says;
	};
	// With ten names, n runs from 0 to 9 and the moves go from 0 to 1 up to 8 to 9; number 9 has
	// no pair, being the one that is dropped.
	std::vector<unsigned> all;
	std::vector<std::pair<unsigned, unsigned>> allMoved;
	for (unsigned n = 0; n < Wyt::kMaxKeptConfigFiles; ++n)
	{
		all.push_back(n);
		if (n + 1 < Wyt::kMaxKeptConfigFiles)
			allMoved.push_back({n, n + 1});
	}
	const std::string corrupt = "<r>\n<s id=\"Username\">player</s>\n<s id=\"Video.W";
	// With 0 and 2 taken, 0 moves into the gap at 1 and 2 stays. With 1 alone taken, `.bad` is
	// free and nothing moves.
	const Case cases[] = {
	    {"the first", corrupt, {}, {}, " is not a configuration file"},
	    {"an empty file", "", {}, {}, " is empty"},
	    {"the second", corrupt, {0}, {{0, 1}}, " is not a configuration file"},
	    {"the third", corrupt, {0, 1}, {{0, 1}, {1, 2}}, " is not a configuration file"},
	    {"a gap takes the move", corrupt, {0, 2}, {{0, 1}, {2, 2}}, " is not a configuration file"},
	    {"a free first name", corrupt, {1}, {{1, 1}}, " is not a configuration file"},
	    {"all taken: the oldest is dropped", corrupt, all, allMoved, " is not a configuration file"},
	};
	const auto name = [this](unsigned number)
	{ return path.string() + (number == 0 ? std::string(".bad") : ".bad." + std::to_string(number)); };
	for (const Case& c : cases)
	{
		fs::remove_all(folder);
		fs::create_directory(folder);
		reports.clear();
		for (unsigned number : c.taken)
			WriteFile(name(number), "earlier " + std::to_string(number));
		WriteFile(path, c.contents);

		Wyt::CConfigFile store = Store();
		std::string value = "stale";
		EXPECT_FALSE(store.Get("Username", value)) << c.what;
		EXPECT_EQ(value, "") << c.what;
		EXPECT_EQ(ReadFile(name(0)), c.contents) << c.what;
		EXPECT_EQ(ReadFile(path), Wyt::kNewConfigText) << c.what;
		for (const auto& [before, after] : c.moved)
			EXPECT_EQ(ReadFile(name(after)), "earlier " + std::to_string(before)) << c.what << ": " << before;
		size_t kept = 0;
		// One number beyond the last allowed name is looked at too, so that an eleventh file would
		// be counted.
		for (unsigned n = 0; n < Wyt::kMaxKeptConfigFiles + 1; ++n)
			kept += fs::exists(name(n)) ? 1 : 0;
		EXPECT_EQ(kept, std::min<size_t>(c.taken.size() + 1, Wyt::kMaxKeptConfigFiles)) << c.what;
		ASSERT_EQ(reports.size(), 1u) << c.what;
		EXPECT_EQ(reports[0], path.string() + c.says + ": it was moved to " + name(0) +
		                          " and the settings start from their defaults")
		    << c.what;
	}
}

TEST_F(ConfigFileFixture, AFileTheStoreCannotUseIsReportedOnce)
{
	struct Case
	{
		const char* what;
		std::uintmax_t size; // of a file holding one setting; 0: a folder stands there
		bool usable;
		const char* report;
	};
	const std::uintmax_t cap = Wyt::kMaxConfigFileBytes;
	const Case cases[] = {
	    {"a folder", 0, false, " cannot be read: "},
	    {"one byte over the cap", cap + 1, false, " is larger than 16 MiB and is not read: "},
	    {"at the cap", cap, true, nullptr},
	};
	for (const Case& c : cases)
	{
		fs::remove_all(folder);
		fs::create_directory(folder);
		reports.clear();
		if (c.size == 0)
			fs::create_directory(path);
		else
		{
			// Blanks after the setting up to the size; a file that is never
			// read needs no contents.
			const std::string setting = "<r><s id=\"Video.Width\">640</s>";
			// The 4 is the length of `</r>`, so setting, blanks and end tag make exactly `c.size`
			// bytes and the resize below changes nothing. For the file over the cap the resize
			// does the growing.
			WriteFile(path, c.usable ? setting + std::string(c.size - setting.size() - 4, ' ') + "</r>" : setting);
			fs::resize_file(path, c.size);
		}

		Wyt::CConfigFile store = Store();
		std::string value;
		if (c.usable)
		{
			EXPECT_TRUE(store.Get("Video.Width", value)) << c.what;
			EXPECT_EQ(value, "640") << c.what;
			EXPECT_TRUE(reports.empty()) << c.what;
			continue;
		}
		// Six calls in all: the failure of the first read is remembered, so there is one read and
		// one report, and a set does not try the file again.
		for (int call = 0; call < 3; ++call)
		{
			EXPECT_FALSE(store.Get("Video.Width", value)) << c.what;
			EXPECT_FALSE(store.Set("Video.Width", "1024")) << c.what;
		}
		EXPECT_EQ(store.FileReads(), 1u) << c.what << ": the verdict is kept";
		if (c.size != 0)
		{
			EXPECT_EQ(fs::file_size(path), c.size) << c.what << ": the file is left alone";
		}
		ASSERT_EQ(reports.size(), 1u) << c.what;
		EXPECT_EQ(reports[0], path.string() + c.report + "the settings keep their defaults and none can be saved")
		    << c.what;
	}
}

TEST_F(ConfigFileFixture, TheFileIsParsedOnceAndWrittenThrough)
{
	// `k` holds an element, so a set on it is refused later on; `x` is an ordinary entry.
	WriteFile(path, "<r><s id=\"k\"><b/></s><s id=\"x\">1</s></r>");
	Wyt::CConfigFile store = Store();
	std::string value;
	ASSERT_TRUE(store.Get("x", value));
	EXPECT_EQ(value, "1");

	// The kept document answers; another program's change is not read...
	WriteFile(path, "<r><s id=\"k\"><b/></s><s id=\"x\">2</s></r>");
	ASSERT_TRUE(store.Get("x", value));
	EXPECT_EQ(value, "1");
	// ...and a set saves the kept document with the new value.
	ASSERT_TRUE(store.Set("y", "3"));
	EXPECT_EQ(ReadFile(path), "<?xml version='1.0' encoding='utf-8'?>\n"
	                          "<r><s id=\"k\"><b/></s><s id=\"x\">1</s><s id=\"y\">3</s>\n</r>\n");

	// A set that the document refuses changes nothing and reads nothing: the kept document still answers.
	WriteFile(path, "<r><s id=\"k\"><b/></s><s id=\"x\">4</s></r>");
	for (int call = 0; call < 3; ++call)
	{
		EXPECT_FALSE(store.Set("k", "v"));
		ASSERT_TRUE(store.Get("x", value));
		EXPECT_EQ(value, "1");
		ASSERT_TRUE(store.Get("y", value));
		EXPECT_EQ(value, "3");
	}
	EXPECT_EQ(store.FileReads(), 1u);
}

// A set whose save fails leaves the kept document as the file is: a new key is taken out again, an old one gets
// its value back; nothing is read again.
TEST_F(ConfigFileFixture, ASetThatIsNotSavedIsUndone)
{
	// One entry for each kind of undoing: `x` has a text to restore, `e` has no text at all, and
	// `y` is not there yet.
	WriteFile(path, "<r><s id=\"x\">1</s><s id=\"e\"/></r>");
	Wyt::CConfigFile store = Store();
	std::string value;
	// Loads the document while the file can still be read; the sets below need it in memory, as a
	// folder then stands at the path.
	ASSERT_TRUE(store.Get("x", value));
	// A folder where the save's new file is renamed to: the rename fails.
	fs::remove(path);
	fs::create_directory(path);
	WriteFile(path / "inside", "x");
	EXPECT_FALSE(store.Set("x", "2"));
	EXPECT_FALSE(store.Set("y", "3"));
	EXPECT_FALSE(store.Set("e", "5"));
	fs::remove_all(path);
	// This save writes the kept document whole, so its text shows all three undone: `x` is 1
	// again, `e` is an empty element and `y` is missing.
	ASSERT_TRUE(store.Set("z", "4"));
	EXPECT_EQ(ReadFile(path), "<?xml version='1.0' encoding='utf-8'?>\n<r><s id=\"x\">1</s><s id=\"e\"/><s "
	                          "id=\"z\">4</s>\n</r>\n");
	EXPECT_EQ(store.FileReads(), 1u);
}

TEST_F(ConfigFileFixture, StaleTemporariesOfASaveAreRemovedAtTheFirstCall)
{
	struct Entry
	{
		std::string name; // below the store's folder
		enum Kind
		{
			File,
			Link,
			Folder,
			OtherUsersFile,
		} kind;
		bool removed;
	};
	// A temporary is the file's name, a dot and exactly six letters or digits. The rows that stay
	// each miss a condition: too few or too many characters, an underscore, another separator,
	// another name, a link, a folder, a place in another folder or another owner.
	const std::vector<Entry> entries = {
	    {"TalvoConfig.xml.Ab3dE9", Entry::File, true},
	    {"TalvoConfig.xml.zzzzzz", Entry::File, true},
	    {"TalvoConfig.xml.Ab3dE", Entry::File, false},
	    {"TalvoConfig.xml.Ab3dE9x", Entry::File, false},
	    {"TalvoConfig.xml.Ab_dE9", Entry::File, false},
	    {"TalvoConfig.xmlxAb3dE9", Entry::File, false},
	    {"TalvoConfig.xml.bad", Entry::File, false},
	    {"OtherConfig.xml.Ab3dE9", Entry::File, false},
	    {"TalvoConfig.xml.Link00", Entry::Link, false},
	    {"TalvoConfig.xml.Fold00", Entry::Folder, false},
	    {"sub/TalvoConfig.xml.Ab3dE9", Entry::File, false},
	    {"../TalvoConfig.xml.Ab3dE9", Entry::File, false},
	    {"TalvoConfig.xml.Other0", Entry::OtherUsersFile, false},
	};
	fs::create_directory(folder / "sub");
	WriteFile(root / "target", "a link's target");
	std::vector<std::string> expected;
	for (const Entry& entry : entries)
	{
		const fs::path at = folder / entry.name;
		switch (entry.kind)
		{
		case Entry::File:
			WriteFile(at, "half a save");
			break;
		case Entry::Link:
			// The target lies outside the store's folder and is read at the end, to show that the
			// link was not followed.
			fs::create_symlink(root / "target", at);
			break;
		case Entry::Folder:
			fs::create_directory(at);
			break;
		case Entry::OtherUsersFile:
			// Only the superuser can give a file away; elsewhere there is
			// none to make.
			if (geteuid() != 0)
				continue;
			WriteFile(at, "someone else's");
			// A user number other than the superuser's, under which the test runs when it gets
			// here.
			ASSERT_EQ(chown(at.c_str(), 12345, 12345), 0);
			break;
		}
		if (entry.removed)
			expected.push_back("removed " + at.string() + ", left by a save of the settings that did not finish");
	}
	WriteFile(path, "<r><s id=\"x\">1</s></r>");

	Wyt::CConfigFile store = Store();
	std::string value;
	ASSERT_TRUE(store.Get("x", value));
	for (const Entry& entry : entries)
	{
		const fs::path at = folder / entry.name;
		if (entry.kind == Entry::OtherUsersFile && geteuid() != 0)
			continue;
		// `symlink_status` looks at the link itself, where plain `exists` would follow it to its
		// target.
		EXPECT_EQ(fs::exists(fs::symlink_status(at)), !entry.removed) << entry.name;
	}
	// The order in which a folder's entries are listed is not fixed, so both lists are sorted
	// before they are compared.
	std::sort(expected.begin(), expected.end());
	std::sort(reports.begin(), reports.end());
	EXPECT_EQ(reports, expected);
	EXPECT_EQ(ReadFile(root / "target"), "a link's target");
	EXPECT_EQ(ReadFile(path), "<r><s id=\"x\">1</s></r>") << "the file itself is untouched";
}

TEST_F(ConfigFixture, ReportsGoToTheLogAndTheErrorOutput)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	WriteFile(ConfigFile(), "<r><s id=\"Video.W");
	EXPECT_EQ(platform->GetConfigString("Video.Width", "none"), "none");
	const std::string line = "Wyt: " + ConfigFile().string() + " is not a configuration file: it was moved to " +
	                         ConfigFile().string() + ".bad and the settings start from their defaults\n";
	// The error output gets the bare line, the log the same line behind a time stamp.
	EXPECT_EQ(errorText, line);
	EXPECT_EQ(ReadFile(NonVisibleFolder() / "TalvoLog.txt"), "[01/01/70 00:00:00] " + line);
	// Said once: the document is kept.
	EXPECT_TRUE(platform->SetConfigString("Video.Width", "800"));
	EXPECT_EQ(platform->GetConfigString("Video.Width", "none"), "800");
	EXPECT_EQ(errorText, line);
}

TEST_F(ConfigFixture, InitStartsTheStoreAnew)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	ASSERT_TRUE(platform->SetConfigString("Username", "player"));
	platform->UnInit();
	// Changed between `UnInit` and the next `Init` on the same object; a document kept across them
	// would still answer with "player".
	WriteFile(ConfigFile(), "<r><s id=\"Username\">edited</s></r>");
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_EQ(platform->GetConfigString("Username", ""), "edited");
}

} // namespace ConfigStoreTests
