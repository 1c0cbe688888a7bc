/*
 * Checks how the platform picks its language, reads numbers and decides at Init whether it may
 * start. The first tests feed tables straight to the helper functions. The fixture tests then
 * drive Init through its inputs: environment variables, files, the string store and replaced
 * services, which must be in place before Init is called. Several platform objects in one process
 * play the part of separate programs when the instance lock is tested.
 */
#include <gtest/gtest.h>

#include "platform_fixture.h"
#include "system_checks.h"

namespace SystemChecksTests
{

using namespace WytTest;
using Talvo::Win::Error;

TEST(Language, SystemLanguagesMapAsTheGameMapsThem)
{
	struct Case
	{
		const char* locale;
		const char* language;
	};
	// LocaleLanguage reduces the locale to its language and MapSystemLanguage maps that to one the
	// game knows, with English for the rest. Country, encoding and the "@euro" modifier don't
	// matter, nor does letter case: "FR_fr" gives "fr".
	const Case cases[] = {
	    {"cs_CZ.UTF-8", "cs"},
	    {"de_DE.UTF-8", "de"},
	    {"es_ES@euro", "es"},
	    {"fr_FR", "fr"},
	    {"it_IT.UTF-8", "it"},
	    {"pl_PL.UTF-8", "pl"},
	    {"ru_RU.UTF-8", "ru"},
	    {"en_GB.UTF-8", "en"},
	    {"pt_BR.UTF-8", "en"},
	    {"ja_JP.UTF-8", "en"},
	    {"C", "en"},
	    {"POSIX", "en"},
	    {"", "en"},
	    {"FR_fr", "fr"},
	    {"de", "de"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Wyt::MapSystemLanguage(Wyt::LocaleLanguage(c.locale)), c.language) << c.locale;
}

TEST(Language, SelectionOrderAndReduction)
{
	const char* listed = "en fr it de es";
	struct Case
	{
		const char* what;
		std::optional<std::string> user;
		std::optional<std::string> install;
		const char* locale;
		const char* listed;
		const char* language;
	};
	// The first source that is set wins, in the order user, install, system, and only then is the
	// choice checked against the list. "en_us" isn't shortened to "en": it is unlisted, and "en"
	// is the result because it comes first in the list. With "  de   fr " the extra spaces are
	// skipped, ru isn't listed and "de" is the result. An empty list leaves the choice as it is.
	const Case cases[] = {
	    {"user wins over the system", "de", std::nullopt, "fr_FR.UTF-8", listed, "de"},
	    {"user wins over the install", "it", "es", "fr_FR", listed, "it"},
	    {"install wins over the system", std::nullopt, "es", "fr_FR", listed, "es"},
	    {"system language", std::nullopt, std::nullopt, "fr_FR.UTF-8", listed, "fr"},
	    {"an unlisted choice becomes the first listed", "pt", std::nullopt, "fr_FR", listed, "en"},
	    {"a mapped but unlisted system language", std::nullopt, std::nullopt, "ru_RU.UTF-8", listed, "en"},
	    {"a country variant is not listed", "en_us", std::nullopt, "", listed, "en"},
	    {"the first listed is the default", std::nullopt, std::nullopt, "ru_RU", "  de   fr ", "de"},
	    {"nothing listed keeps the choice", "pt", std::nullopt, "", "", "pt"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Wyt::SelectLanguage(c.user, c.install, c.locale, c.listed), c.language) << c.what;
}

TEST(Numbers, ReadAsTheCLibraryReadsThem)
{
	struct Case
	{
		const char* text;
		uint32_t asUnsigned;
		int32_t asSigned;
	};
	// The prefix sets the base: "010" is octal 8, and "09" stops before the 9 and gives 0.
	// Out-of-range values are clamped to 32-bit limits, so "4294967296" becomes 0xFFFFFFFF, where
	// a 64-bit strtoul would return it unchanged. An unsigned "-1" wraps round to 0xFFFFFFFF. The
	// smallest signed value is written as -2147483647 - 1 because 2147483648 doesn't fit an int.
	const Case cases[] = {
	    {"10", 10, 10},
	    {"0x10", 16, 16},
	    {"0X1f", 31, 31},
	    {"010", 8, 8},
	    {"0", 0, 0},
	    {"  42 MB", 42, 42},
	    {"+7", 7, 7},
	    {"-1", 0xFFFFFFFF, -1},
	    {"abc", 0, 0},
	    {"", 0, 0},
	    {"0x", 0, 0},
	    {"09", 0, 0},
	    {"4294967295", 0xFFFFFFFF, 2147483647},
	    {"4294967296", 0xFFFFFFFF, 2147483647},
	    {"-2147483648", 0x80000000, -2147483647 - 1},
	    {"-99999999999999999999999", 0xFFFFFFFF, -2147483647 - 1},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Wyt::ParseUnsigned32(c.text), c.asUnsigned) << c.text;
		EXPECT_EQ(Wyt::ParseSigned32(c.text), c.asSigned) << c.text;
	}
}

TEST(Checks, KeyboardMatchesByLanguageOrPrimaryLanguage)
{
	struct Case
	{
		const char* langId;
		uint16_t layout;
		bool matches;
	};
	// The low ten bits of a layout are its primary language: 0x0809 gives 0x009 and so matches
	// "0x9". "1033" is 0x0409 in decimal and matches the full number. "junk" reads as 0, which
	// equals only the layout 0.
	const Case cases[] = {
	    {"0x9", 0x0409, true},  {"0x9", 0x0809, true},  {"0xc", 0x040C, true},  {"0x7", 0x0409, false},
	    {"0x0", 0x0409, false}, {"1033", 0x0409, true}, {"junk", 0x0000, true},
	};
	for (const Case& c : cases)
		EXPECT_EQ(Wyt::KeyboardMatchesLanguage(c.langId, c.layout), c.matches) << c.langId << " " << c.layout;
}

TEST(Checks, FreeSpaceRequirement)
{
	EXPECT_EQ(Wyt::RequiredFreeBytes("0x10"), 16u * 1048576u);
	EXPECT_EQ(Wyt::RequiredFreeBytes("10"), 10u * 1048576u);
	EXPECT_EQ(Wyt::RequiredFreeBytes("junk"), 0u);
	// The product is 4503599626321920, so the multiplication must be done in 64 bits.
	EXPECT_EQ(Wyt::RequiredFreeBytes("4294967295"), 4294967295ull * 1048576u) << "no 32-bit overflow";
}

using ChecksFixture = PlatformFixture;

TEST_F(ChecksFixture, InitSelectsTheLanguage)
{
	struct Case
	{
		const char* what;
		const char* variable;    // TALVO_LANGUAGE, null: unset
		const char* installFile; // the install's Language file, null: none
		const char* lang;        // LANG
		const char* language;
		// Null leaves the text unchecked for that case.
		const char* errorInstall;
	};
	// The "it\n" case shows that a line end in the Language file isn't taken as part of the
	// language.
	const Case cases[] = {
	    {"locale", nullptr, nullptr, "fr_FR.UTF-8", "fr", "Le jeu n'est pas correctement installé."},
	    {"variable over locale", "de", nullptr, "fr_FR.UTF-8", "de", nullptr},
	    {"install file over locale", nullptr, "it\n", "fr_FR.UTF-8", "it", nullptr},
	    {"variable over install file", "es", "it", "fr_FR", "es", nullptr},
	    {"unlisted", "pt", nullptr, "fr_FR", "en", "The game is not properly installed."},
	    {"nothing set", nullptr, nullptr, nullptr, "en", nullptr},
	};
	const fs::path install = root / "install";
	fs::create_directories(install);
	setenv("TALVO_INSTALL_PATH", install.c_str(), 1);
	for (const Case& c : cases)
	{
		// Each case sets or clears both variables and removes the Language file, so nothing
		// carries over from the case before.
		c.variable ? setenv("TALVO_LANGUAGE", c.variable, 1) : unsetenv("TALVO_LANGUAGE");
		c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
		fs::remove(install / "Language");
		if (c.installFile)
			WriteFile(install / "Language", c.installFile);
		// The platform goes out of scope at the end of each case. That frees the instance, without
		// which the next game Init would be refused.
		auto fresh = Make(Wyt::EmbeddedStrings());
		ASSERT_EQ(fresh->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone) << c.what;
		EXPECT_EQ(fresh->GetLanguage(), c.language) << c.what;
		EXPECT_EQ(fresh->GetTitle(), "Tonalux III") << c.what;
		if (c.errorInstall)
		{
			EXPECT_EQ(fresh->GetErrorMessage(Talvo::Win::ErrorInstall), c.errorInstall) << c.what;
		}
	}
}

TEST_F(ChecksFixture, LanguageIsSelectedAgainByTheNextInit)
{
	setenv("LANG", "de_DE.UTF-8", 1);
	ASSERT_EQ(platform->Init(Talvo::Win::ModeInstaller), Talvo::Win::ErrorNone);
	EXPECT_EQ(platform->GetLanguage(), "de");
	// The selection lasts until UnInit; the following Init reads LANG again. Installer mode keeps
	// the game's instance check out of this test.
	platform->UnInit();
	setenv("LANG", "es_ES.UTF-8", 1);
	ASSERT_EQ(platform->Init(Talvo::Win::ModeInstaller), Talvo::Win::ErrorNone);
	EXPECT_EQ(platform->GetLanguage(), "es");
}

TEST_F(ChecksFixture, KeyboardTestFollowsTheInputLocale)
{
	struct Case
	{
		const char* ctype;
		const char* language;
		bool matches;
	};
	// The layout comes from LC_CTYPE and the language from TALVO_LANGUAGE. A Japanese input locale
	// doesn't match "en", although the language mapping turns "ja" into "en". With no LC_CTYPE the
	// answer is false.
	const Case cases[] = {
	    {"en_US.UTF-8", "en", true},  {"fr_FR.UTF-8", "fr", true}, {"de_DE.UTF-8", "fr", false},
	    {"ja_JP.UTF-8", "en", false}, {nullptr, "en", false},
	};
	for (const Case& c : cases)
	{
		c.ctype ? setenv("LC_CTYPE", c.ctype, 1) : unsetenv("LC_CTYPE");
		setenv("TALVO_LANGUAGE", c.language, 1);
		auto fresh = Make(Wyt::EmbeddedStrings());
		ASSERT_EQ(fresh->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
		EXPECT_EQ(fresh->KeyboardMatchesLanguage(), c.matches) << (c.ctype ? c.ctype : "-") << " " << c.language;
	}
}

TEST_F(ChecksFixture, DriveFreeSpace)
{
	struct Case
	{
		const char* what;
		std::optional<uint64_t> visible;
		std::optional<uint64_t> nonVisible;
		Error result;
	};
	constexpr uint64_t kMB = 1048576;
	// The embedded store asks for 10 MB. Exactly that much is enough and one byte less is refused,
	// in either folder. An unknown amount counts as enough.
	const Case cases[] = {
	    {"both enough", 10 * kMB, 10 * kMB, Talvo::Win::ErrorNone},
	    {"visible short", 10 * kMB - 1, 100 * kMB, Talvo::Win::ErrorDriveFreeSpace},
	    {"non-visible short", 100 * kMB, 9 * kMB, Talvo::Win::ErrorDriveFreeSpace},
	    {"visible unknown", std::nullopt, 10 * kMB, Talvo::Win::ErrorNone},
	    {"non-visible unknown", 10 * kMB, std::nullopt, Talvo::Win::ErrorNone},
	    {"both unknown", std::nullopt, std::nullopt, Talvo::Win::ErrorNone},
	};
	for (const Case& c : cases)
	{
		Wyt::PlatformServices services = Services(Wyt::EmbeddedStrings());
		// Declared before the platform, so it outlives the callback that holds a reference to it.
		// Only the first path asked for is checked below, which fixes the visible folder as the
		// first question.
		std::vector<std::string> asked;
		services.availableBytes = [&](const std::string& path)
		{
			asked.push_back(path);
			return path == VisibleFolder().string() ? c.visible : c.nonVisible;
		};
		Wyt::CPlatform fresh(std::move(services));
		EXPECT_EQ(fresh.Init(Talvo::Win::ModeGame), c.result) << c.what;
		ASSERT_FALSE(asked.empty()) << c.what;
		EXPECT_EQ(asked.front(), VisibleFolder().string()) << c.what;
	}
}

TEST_F(ChecksFixture, FreeSpaceRuleComesFromTheStore)
{
	const std::string strings =
	    "<r><s id=\"Title\">Tonalux III</s><s id=\"D3D9\">True</s><s id=\"DriveFreeSpaceMB\">0x10</s></r>";
	Wyt::PlatformServices services = Services(Bytes(strings));
	// One byte short of 16 MB. Had "0x10" been read as decimal, it would give 0 and Init would
	// succeed.
	services.availableBytes = [](const std::string&) { return std::optional<uint64_t>(16 * 1048576 - 1); };
	Wyt::CPlatform sixteen(std::move(services));
	EXPECT_EQ(sixteen.Init(Talvo::Win::ModeGame), Talvo::Win::ErrorDriveFreeSpace) << "0x10 asks for 16 MB";

	const std::string noRule = "<r><s id=\"Title\">Tonalux III</s><s id=\"D3D9\">True</s></r>";
	// The object was moved from above; assigning a complete new value makes it usable again.
	services = Services(Bytes(noRule));
	services.availableBytes = [](const std::string&) { return std::optional<uint64_t>(0); };
	Wyt::CPlatform none(std::move(services));
	EXPECT_EQ(none.Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone) << "no rule, no check";
}

TEST_F(ChecksFixture, OneGameAtATime)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_TRUE(fs::is_regular_file(LockFile()));
	EXPECT_EQ(ModeOf(LockFile()), 0600u);

	// A second object in the same process is refused just as a second process is, so the lock must
	// hold between objects too.
	auto second = Make(Wyt::EmbeddedStrings());
	EXPECT_EQ(second->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorOneInstance);
	second->UnInit();
	auto launcher = Make(Wyt::EmbeddedStrings());
	setenv("TALVO_INSTALL_PATH", "/srv/zub", 1);
	EXPECT_EQ(launcher->Init(Talvo::Win::ModeLauncher), Talvo::Win::ErrorOneInstance) << "the launcher sees the game";
	launcher->UnInit();
	auto installer = Make(Wyt::EmbeddedStrings());
	EXPECT_EQ(installer->Init(Talvo::Win::ModeInstaller), Talvo::Win::ErrorNone) << "the installer does not ask";
	installer->UnInit();
	EXPECT_TRUE(platform->IsInitialised()) << "a refused second game does not end the first";

	platform->UnInit();
	EXPECT_TRUE(fs::exists(LockFile())) << "the lock file stays; only the lock goes";
	auto third = Make(Wyt::EmbeddedStrings());
	EXPECT_EQ(third->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	auto launcherAfter = Make(Wyt::EmbeddedStrings());
	// The launcher object already exists, but the third game ends before the launcher's Init. The
	// check thus looks at the state when Init runs, not when the object was made.
	third->UnInit();
	EXPECT_EQ(launcherAfter->Init(Talvo::Win::ModeLauncher), Talvo::Win::ErrorNone);
}

TEST_F(ChecksFixture, LockFilesThatAreNotOursAreNotUsed)
{
	struct Case
	{
		const char* what;
		// Puts something in the lock file's place before any platform starts. Only the link case
		// uses the second path.
		void (*prepare)(const fs::path& lock, const fs::path& elsewhere);
	};
	// Opening a pipe can block until its other end is opened, so this case would hang if Init
	// waited for that.
	const Case cases[] = {
	    {"a link",
	     [](const fs::path& lock, const fs::path& elsewhere)
	     {
		     WriteFile(elsewhere, "keep");
		     fs::create_symlink(elsewhere, lock);
	     }},
	    {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
	    {"a pipe", [](const fs::path& lock, const fs::path&) { mkfifo(lock.c_str(), 0600); }},
	};
	for (const Case& c : cases)
	{
		const fs::path elsewhere = root / "elsewhere";
		c.prepare(LockFile(), elsewhere);
		auto first = Make(Wyt::EmbeddedStrings());
		auto second = Make(Wyt::EmbeddedStrings());
		EXPECT_EQ(first->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone) << c.what;
		EXPECT_EQ(second->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone)
		    << c.what << ": without a usable lock file the check cannot hold anyone back";
		// Only the link case creates this file. Its unchanged text shows that neither Init
		// truncated or wrote the target through the link.
		if (fs::exists(elsewhere))
		{
			EXPECT_EQ(ReadFile(elsewhere), "keep") << c.what;
		}
		// Both platforms go before the paths are removed, so the next case begins with none
		// running and nothing in the lock's place.
		first.reset();
		second.reset();
		fs::remove_all(LockFile());
		fs::remove_all(elsewhere);
	}
}

TEST_F(ChecksFixture, OneInstanceOnlyWhenTheStoreAsksForIt)
{
	const std::string strings =
	    "<r><s id=\"Title\">Tonalux III</s><s id=\"D3D9\">True</s><s id=\"OneInstance\">true</s></r>";
	auto first = Make(Bytes(strings));
	auto second = Make(Bytes(strings));
	EXPECT_EQ(first->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_EQ(second->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone) << "only \"True\" exactly asks";
	// Without the rule the lock file isn't even created.
	EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(ChecksFixture, WindowsOnlyChecksPass)
{
	// The store's Windows requirements are still there; nothing here can
	// fail them.
	std::string value;
	// Finding both ids first shows that Init succeeds with the requirements present, not because
	// they are absent.
	EXPECT_TRUE(platform->GetString("WindowsVersion", value, false));
	EXPECT_TRUE(platform->GetString("RemoteDesktop", value, false));
	EXPECT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
}

} // namespace SystemChecksTests
