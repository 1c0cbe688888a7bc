#include <gtest/gtest.h>

#include "config_store.h"
#include "platform_fixture.h"

namespace
{

using namespace WytTest;

using ConfigFixture = PlatformFixture;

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
	EXPECT_TRUE(platform->SetConfigNumber("Sound.SongSkew", -0.25)) << "the same key a second time";
	EXPECT_EQ(ReadFile(ConfigFile()), "<?xml version='1.0' encoding='utf-8'?>\n"
	                                  "<r>\n"
	                                  "<s id=\"Sound.SongSkew\">-0.25</s>\n"
	                                  "<s id=\"Video.Width\">1024</s>\n"
	                                  "</r>\n");
	EXPECT_EQ(ModeOf(ConfigFile()), 0600u);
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
	WriteFile(ConfigFile(), "<?xml version=\"1.0\"?>\n<!-- my settings -->\n<r>\n  <s id=\"Video.Width\">\n    1280\n  "
	                        "</s>\n</r>\n");
	EXPECT_EQ(platform->GetConfigNumber("Video.Width", 0), 1280);
	ASSERT_TRUE(platform->SetConfigString("AutoLogin", "OFF"));
	const std::string text = ReadFile(ConfigFile());
	EXPECT_NE(text.find("<!-- my settings -->"), std::string::npos) << text;
	EXPECT_NE(text.find("<s id=\"Video.Width\">\n    1280\n  </s>"), std::string::npos) << text;
	EXPECT_NE(text.find("<s id=\"AutoLogin\">OFF</s>\n</r>\n"), std::string::npos) << text;
}

TEST_F(ConfigFixture, CorruptFileIsKeptAsBad)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	const fs::path bad = NonVisibleFolder() / "TalvoConfig.xml.bad";
	const std::string corrupt = "<r>\n<s id=\"Username\">player</s>\n<s id=\"Video.W";
	WriteFile(ConfigFile(), corrupt);
	EXPECT_EQ(platform->GetConfigString("Username", "nobody"), "nobody");
	EXPECT_EQ(ReadFile(bad), corrupt) << "kept for the user";
	EXPECT_EQ(ReadFile(ConfigFile()), Wyt::kNewConfigText);

	// An empty file holds nothing worth keeping and does not replace the
	// kept one.
	WriteFile(ConfigFile(), "");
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
	EXPECT_FALSE(fs::exists(NonVisibleFolder() / "TalvoConfig.xml.bad"));
}

TEST_F(ConfigFixture, FailedSetDoesNotSave)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	const std::string text = "<r><s id=\"k\"><b/></s></r>";
	WriteFile(ConfigFile(), text);
	const auto before = fs::last_write_time(ConfigFile());
	EXPECT_FALSE(platform->SetConfigString("k", "v"));
	EXPECT_EQ(ReadFile(ConfigFile()), text);
	EXPECT_EQ(fs::last_write_time(ConfigFile()), before);
}

TEST_F(ConfigFixture, NothingBeforeInit)
{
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
	auto next = Make(Wyt::EmbeddedStrings());
	ASSERT_EQ(next->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_EQ(next->GetConfigString("Username", ""), "player");
}

} // namespace
