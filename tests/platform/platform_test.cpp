/*
 * Follows a platform through its life: Init in game, launcher and installer mode, the paths,
 * strings and temporary files it then offers, and the clean-up in UnInit or the destructor. The
 * fixture supplies a platform that is built but not initialised, so a test can still arrange
 * variables and folders, which Init reads, before calling it. Results are checked on disk and in
 * the recording message box. The last tests cover error names, the stderr message box and display
 * detection without a platform.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform_fixture.h"

namespace PlatformTests
{

using namespace WytTest;
using Talvo::Win::Error;

TEST_F(PlatformFixture, InitInGameModeMakesTheFolders)
{
	EXPECT_EQ(platform->GetFullVersion(), "Bad Version") << "until Init reads it";
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_TRUE(platform->IsInitialised());
	EXPECT_EQ(platform->GetTitle(), "Tonalux III");
	// A result of 0 from rfind with start 0 means the title begins with this prefix; the rest is
	// left open.
	EXPECT_EQ(platform->GetLocalTitle().rfind("Tonalux III: ", 0), 0u);
	EXPECT_EQ(platform->GetFullVersion(), "1.2.3.4");
	// The display version drops the last of the four numbers.
	EXPECT_EQ(platform->GetDisplayVersion(), "1.2.3");
	// The folder part of the fixture's modulePath, used because SetUp cleared TALVO_INSTALL_PATH.
	EXPECT_EQ(platform->GetPathInstall(), "/opt/zub/lib") << "game mode falls back to the library's folder";

	EXPECT_EQ(platform->GetPathUserVisible(), VisibleFolder().string());
	EXPECT_EQ(platform->GetPathUserNonVisible(), NonVisibleFolder().string());
	EXPECT_EQ(platform->GetPathTemp(), TempFolder().string());
	EXPECT_TRUE(fs::is_directory(VisibleFolder()));
	EXPECT_TRUE(fs::is_directory(NonVisibleFolder()));
	EXPECT_TRUE(fs::is_directory(TempFolder()));
	EXPECT_EQ(ModeOf(TempFolder()), 0700u);
	EXPECT_EQ(platform->GetRegKeyUser(), "Software\\Talvo\\Tonalux III");
	EXPECT_EQ(platform->GetRegKeyAllUser(), "Software\\Talvo\\Tonalux III");
}

TEST_F(PlatformFixture, SecondInitIsANoOpUntilUnInit)
{
	setenv("TALVO_INSTALL_PATH", "/first", 1);
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	// Both the variable and the mode differ in the second call, so if Init repeated either step,
	// one of the checks below would show it. The call still reports ErrorNone.
	setenv("TALVO_INSTALL_PATH", "/second", 1);
	EXPECT_EQ(platform->Init(Talvo::Win::ModeLauncher), Talvo::Win::ErrorNone);
	EXPECT_EQ(platform->GetPathInstall(), "/first");
	EXPECT_EQ(platform->GetMode(), Talvo::Win::ModeGame);

	platform->UnInit();
	EXPECT_FALSE(platform->IsInitialised());
	EXPECT_EQ(platform->Init(Talvo::Win::ModeLauncher), Talvo::Win::ErrorNone) << "runs every step again";
	EXPECT_EQ(platform->GetPathInstall(), "/second");
	EXPECT_EQ(platform->GetMode(), Talvo::Win::ModeLauncher);
}

TEST_F(PlatformFixture, InstallPathByMode)
{
	struct Case
	{
		const char* what;
		Talvo::Win::Mode mode;
		const char* variable; // null: unset
		Error result;
		const char* installPath;
	};
	// Only game mode may fall back to the library's folder; the launcher fails with ErrorInstall
	// and leaves the path empty. An empty variable counts as unset for the launcher. Slashes at
	// the end are stripped, so "/srv/zub//" becomes "/srv/zub", but "/" is kept, as stripping it
	// would leave nothing.
	const Case cases[] = {
	    {"game, variable", Talvo::Win::ModeGame, "/srv/zub", Talvo::Win::ErrorNone, "/srv/zub"},
	    {"trailing slashes go", Talvo::Win::ModeGame, "/srv/zub//", Talvo::Win::ErrorNone, "/srv/zub"},
	    {"the root stays", Talvo::Win::ModeGame, "/", Talvo::Win::ErrorNone, "/"},
	    {"game, no variable", Talvo::Win::ModeGame, nullptr, Talvo::Win::ErrorNone, "/opt/zub/lib"},
	    {"launcher, variable", Talvo::Win::ModeLauncher, "/srv/zub", Talvo::Win::ErrorNone, "/srv/zub"},
	    {"launcher, no variable", Talvo::Win::ModeLauncher, nullptr, Talvo::Win::ErrorInstall, ""},
	    {"launcher, empty variable", Talvo::Win::ModeLauncher, "", Talvo::Win::ErrorInstall, ""},
	};
	for (const Case& c : cases)
	{
		// Null and "" are separate cases here: one removes the variable, the other sets it to an
		// empty value.
		if (c.variable)
			setenv("TALVO_INSTALL_PATH", c.variable, 1);
		else
			unsetenv("TALVO_INSTALL_PATH");
		// A new platform for each case, because a second Init on the same one would do nothing. It
		// is destroyed at the end of the round, which clears the temporary folder that the next
		// one uses under the same name.
		auto fresh = Make(Wyt::EmbeddedStrings());
		EXPECT_EQ(fresh->Init(c.mode), c.result) << c.what;
		EXPECT_EQ(fresh->GetPathInstall(), c.installPath) << c.what;
	}
}

// In this mode Init returns before it reads the version, looks for the install path or makes
// folders, so those values stay at their initial state.
TEST_F(PlatformFixture, InstallerModeStopsAfterTheTitles)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeInstaller), Talvo::Win::ErrorNone);
	EXPECT_EQ(platform->GetTitle(), "Tonalux III");
	EXPECT_EQ(platform->GetFullVersion(), "Bad Version");
	EXPECT_EQ(platform->GetPathInstall(), "");
	EXPECT_FALSE(fs::exists(data / "Talvo"));
	EXPECT_FALSE(fs::exists(TempFolder()));
}

TEST_F(PlatformFixture, InitFailures)
{
	// The XML ends inside an element and cannot be parsed. The platform gets only a view of these
	// bytes, so the string is declared first and outlives it.
	const std::string broken = "<r><s id=\"Title\">";
	auto unreadable = Make({reinterpret_cast<const unsigned char*>(broken.data()), broken.size()});
	EXPECT_EQ(unreadable->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorWinVersion);
	EXPECT_TRUE(unreadable->IsInitialised()) << "a failed Init still leaves the clean-up to run";

	// A user folder that cannot be made (its base is a file).
	WriteFile(root / "file", "x");
	setenv("XDG_DATA_HOME", (root / "file").c_str(), 1);
	auto noFolder = Make(Wyt::EmbeddedStrings());
	EXPECT_EQ(noFolder->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorFileSystem);

	// No temporary base folder.
	setenv("XDG_DATA_HOME", data.c_str(), 1);
	// A runtime folder that is set but missing is an error, even though TMPDIR names a usable
	// folder; TMPDIR counts only when XDG_RUNTIME_DIR is unset, as BaseFoldersFollowTheXdgRules
	// shows.
	setenv("XDG_RUNTIME_DIR", (root / "missing").c_str(), 1);
	auto noTemp = Make(Wyt::EmbeddedStrings());
	EXPECT_EQ(noTemp->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorFileSystem);
	EXPECT_EQ(noTemp->CreateTempFile(), "") << "no file is made outside a temporary folder";
}

TEST_F(PlatformFixture, BaseFoldersFollowTheXdgRules)
{
	// This folder does not exist yet, so Init also has to make the missing parents down to the
	// game folder.
	setenv("HOME", (root / "home").c_str(), 1);
	// The XDG rules make a relative path invalid, so it is ignored and the default below HOME
	// applies, just as for the unset XDG_CONFIG_HOME.
	setenv("XDG_DATA_HOME", "relative/data", 1);
	unsetenv("XDG_CONFIG_HOME");
	unsetenv("XDG_RUNTIME_DIR");
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	EXPECT_EQ(platform->GetPathUserVisible(), (root / "home/.local/share/Talvo/Tonalux III").string());
	EXPECT_EQ(platform->GetPathUserNonVisible(), (root / "home/.config/Talvo/Tonalux III").string());
	// The fixture points TMPDIR at the same folder as XDG_RUNTIME_DIR, so TempFolder still gives
	// the right path.
	EXPECT_EQ(platform->GetPathTemp(), TempFolder().string()) << "TMPDIR when there is no runtime folder";
	platform->UnInit();
	EXPECT_FALSE(fs::exists(root / "home/.local/share/Talvo"));
	EXPECT_TRUE(fs::exists(root / "home/.local/share")) << "the clean-up never climbs above the maker folder";
}

TEST_F(PlatformFixture, ErrorMessages)
{
	struct Case
	{
		int error;
		const char* text;
	};
	// No Init has run here, so the texts must be available without it. Numbers that stand for no
	// error, such as the gap at 11, give an empty text.
	const Case cases[] = {
	    {Talvo::Win::ErrorNone, "No error."},
	    {Talvo::Win::ErrorInstall, "The game is not properly installed."},
	    {Talvo::Win::ErrorOneInstance,
	     "The game is already started, and cannot be started more than once at the same time."},
	    {11, ""},
	    {13, ""},
	    {-1, ""},
	};
	for (const Case& c : cases)
		EXPECT_EQ(platform->GetErrorMessage(c.error), c.text) << c.error;

	// A change of language must take effect on the next lookup, in both directions, with no new
	// Init.
	platform->SetLanguage("fr");
	EXPECT_EQ(platform->GetErrorMessage(Talvo::Win::ErrorInstall), "Le jeu n'est pas correctement installé.");
	platform->SetLanguage("en");
	EXPECT_EQ(platform->GetErrorMessage(Talvo::Win::ErrorInstall), "The game is not properly installed.");
	std::string title;
	platform->SetLanguage("fr");
	EXPECT_TRUE(platform->GetString("Title", title, true));
	EXPECT_EQ(title, "Tonalux III");
}

TEST_F(PlatformFixture, ShowErrorMessageUsesTheDisplayTitle)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	platform->ShowErrorMessage(Talvo::Win::ErrorFileSystem);
	ASSERT_EQ(box.shown.size(), 1u);
	// The caption is the local title, which begins with "Tonalux III: ", and not the plain title.
	EXPECT_EQ(box.shown[0].caption, platform->GetLocalTitle());
	EXPECT_EQ(box.shown[0].text, platform->GetErrorMessage(Talvo::Win::ErrorFileSystem));
	EXPECT_EQ(box.shown[0].buttons, Wyt::BoxButtons::Ok);
}

TEST_F(PlatformFixture, TempFilesAreNumberedFromOne)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	// Each call creates an empty file and returns its path, so the second call has to move on to
	// the next number.
	const std::string first = platform->CreateTempFile();
	const std::string second = platform->CreateTempFile();
	EXPECT_EQ(first, (TempFolder() / "Temp1").string());
	EXPECT_EQ(second, (TempFolder() / "Temp2").string());
	EXPECT_TRUE(fs::is_regular_file(first));
	EXPECT_TRUE(fs::is_regular_file(second));
	EXPECT_EQ(fs::file_size(first), 0u);
}

TEST_F(PlatformFixture, CleanUpRemovesTempAndEmptyGameFolders)
{
	// Being empty, it would be lost if the clean-up removed empty folders in general and not just
	// its own.
	fs::create_directory(data / "SomeoneElse"); // a user's own empty folder beside ours
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	platform->CreateTempFile();
	// Written without CreateTempFile, to show that the clean-up removes whatever the folder holds
	// and not just the files it handed out.
	WriteFile(TempFolder() / "scratch.bin", "data");
	platform->UnInit();

	EXPECT_FALSE(fs::exists(TempFolder())) << "removed with its files";
	EXPECT_FALSE(fs::exists(data / "Talvo")) << "empty game and maker folders go";
	EXPECT_FALSE(fs::exists(config / "Talvo"));
	// Here data still holds SomeoneElse; config is the base folder that ends up empty.
	EXPECT_TRUE(fs::is_directory(data)) << "the base folder stays even when empty";
	EXPECT_TRUE(fs::is_directory(config));
	EXPECT_TRUE(fs::is_directory(data / "SomeoneElse"));
	EXPECT_TRUE(fs::is_directory(runtime));
}

TEST_F(PlatformFixture, CleanUpKeepsFoldersThatHoldSomething)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	// Each base folder tests a different level. Under data the game folder itself holds a save and
	// stays. Under config the game folder is empty and goes, but the maker folder above it stays
	// because of another title.
	fs::create_directories(VisibleFolder() / "Save");
	WriteFile(VisibleFolder() / "Save" / "toc.dat", "save");
	fs::create_directories(config / "Talvo" / "Another Title");
	platform->UnInit();

	EXPECT_TRUE(fs::exists(VisibleFolder() / "Save" / "toc.dat"));
	EXPECT_FALSE(fs::exists(NonVisibleFolder()));
	EXPECT_TRUE(fs::is_directory(config / "Talvo" / "Another Title")) << "another game's folder stays";
}

TEST_F(PlatformFixture, CleanUpInInstallerModeRemovesNothing)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeInstaller), Talvo::Win::ErrorNone);
	// Init made no folders in this mode, as InstallerModeStopsAfterTheTitles shows; asking for a
	// path is what creates its folder. Without these two calls there would be nothing for the
	// clean-up to leave alone.
	const std::string temp = platform->GetPathTemp();
	const std::string visible = platform->GetPathUserVisible();
	platform->UnInit();
	EXPECT_TRUE(fs::is_directory(temp));
	EXPECT_TRUE(fs::is_directory(visible));
	fs::remove_all(temp);
}

// Each case puts something unacceptable at the exact path Init wants for its temporary folder.
// Init must refuse it and leave the path empty, and the clean-up must then not touch what it never
// accepted.
TEST_F(PlatformFixture, TempFolderSomeoneElseMadeIsNeverUsed)
{
	struct Case
	{
		const char* what;
		void (*prepare)(const fs::path& folder, const fs::path& elsewhere);
	};
	const Case cases[] = {
	    {"open to others",
	     [](const fs::path& folder, const fs::path&)
	     {
		     fs::create_directory(folder);
		     fs::permissions(folder, fs::perms::owner_all | fs::perms::others_all);
		     WriteFile(folder / "planted", "x");
	     }},
	    {"a link to another folder",
	     [](const fs::path& folder, const fs::path& elsewhere)
	     {
		     fs::create_directory(elsewhere);
		     // The target gets the right owner and mode, so a check that followed the link would
		     // accept it; the case passes only if the link itself is examined.
		     fs::permissions(elsewhere, fs::perms::owner_all);
		     WriteFile(elsewhere / "planted", "x");
		     fs::create_directory_symlink(elsewhere, folder);
	     }},
	    {"a file", [](const fs::path& folder, const fs::path&) { WriteFile(folder, "planted"); }},
	};
	for (const Case& c : cases)
	{
		const fs::path elsewhere = root / "elsewhere";
		// Must run before Init, which is when the temporary folder is examined.
		c.prepare(TempFolder(), elsewhere);
		auto fresh = Make(Wyt::EmbeddedStrings());
		EXPECT_EQ(fresh->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorFileSystem) << c.what;
		EXPECT_EQ(fresh->GetPathTemp(), "") << c.what;
		EXPECT_EQ(fresh->CreateTempFile(), "") << c.what;
		fresh->UnInit();
		// symlink_status looks at the link itself, so the check fails if the link was removed
		// although its target is still there.
		EXPECT_TRUE(fs::exists(fs::symlink_status(TempFolder()))) << c.what << ": not removed";
		// is_directory follows links, so the contents are checked for the open folder and for the
		// link's target; the plain file is skipped.
		if (fs::is_directory(TempFolder()))
		{
			EXPECT_TRUE(fs::exists(TempFolder() / "planted")) << c.what;
		}
		// remove_all deletes a link without entering its target, so the target needs its own
		// removal before the next case.
		fs::remove_all(TempFolder());
		fs::remove_all(elsewhere);
	}
}

// Process numbers get reused, so a folder left by an earlier run can carry this process's name.
// With the right owner and mode 0700 it is accepted, but emptied first.
TEST_F(PlatformFixture, StalePrivateTempFolderOfThisUserIsEmptiedAndUsed)
{
	fs::create_directory(TempFolder());
	fs::permissions(TempFolder(), fs::perms::owner_all);
	WriteFile(TempFolder() / "Temp1", "stale");
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	// Gone before any CreateTempFile call, so Init does the emptying; numbering can then start at
	// Temp1 again with a file of 0 bytes instead of the 5 of "stale".
	EXPECT_FALSE(fs::exists(TempFolder() / "Temp1"));
	EXPECT_EQ(platform->CreateTempFile(), (TempFolder() / "Temp1").string());
	EXPECT_EQ(fs::file_size(TempFolder() / "Temp1"), 0u);
	platform->UnInit();
	EXPECT_FALSE(fs::exists(TempFolder()));
}

TEST_F(PlatformFixture, DestructorRunsTheCleanUp)
{
	ASSERT_EQ(platform->Init(Talvo::Win::ModeGame), Talvo::Win::ErrorNone);
	// Destroys the platform without UnInit. The reset in the fixture's TearDown then finds a null
	// pointer and does nothing.
	platform.reset();
	EXPECT_FALSE(fs::exists(TempFolder()));
	EXPECT_FALSE(fs::exists(data / "Talvo"));
}

TEST_F(PlatformFixture, AssertAsksOnlyWhenTheConditionFails)
{
	platform->Assert(true, "fine", 1);
	EXPECT_TRUE(box.shown.empty());
	// With No as the answer, Assert returns and the test can go on to look at the box.
	box.answer = Wyt::BoxAnswer::No;
	platform->Assert(false, "x > 0", 42);
	ASSERT_EQ(box.shown.size(), 1u);
	EXPECT_EQ(box.shown[0].caption, "Assert");
	EXPECT_EQ(box.shown[0].text, "Assert:\n\nx > 0\nLine 42\n\nBreak?");
	EXPECT_EQ(box.shown[0].buttons, Wyt::BoxButtons::YesNo);
}

TEST(PlatformErrors, StringIdsOfTheErrorValues)
{
	// Zero is a real error here, not success: ErrorNone is 12. Numbers without a name, whether in
	// the gap at 11, past the end or negative, give null, and GetErrorMessage gives an empty text
	// for such numbers.
	EXPECT_STREQ(Wyt::ErrorStringId(0), "ErrorOneInstance");
	EXPECT_STREQ(Wyt::ErrorStringId(10), "ErrorVideoResolution");
	EXPECT_EQ(Wyt::ErrorStringId(11), nullptr);
	EXPECT_STREQ(Wyt::ErrorStringId(12), "ErrorNone");
	EXPECT_EQ(Wyt::ErrorStringId(13), nullptr);
	EXPECT_EQ(Wyt::ErrorStringId(-5), nullptr);
}

TEST(MessageBoxes, StderrAnswersNoToQuestions)
{
	Wyt::CStderrMessageBox box;
	testing::internal::CaptureStderr();
	// Nobody can reply on stderr, so a question gets the fixed answer No and a plain message gets
	// Ok.
	EXPECT_EQ(box.Show("Caption", "Text", Wyt::BoxButtons::Ok), Wyt::BoxAnswer::Ok);
	EXPECT_EQ(box.Show("Assert", "Break?", Wyt::BoxButtons::YesNo), Wyt::BoxAnswer::No);
	const std::string output = testing::internal::GetCapturedStderr();
	// Searching for each line, not comparing the whole output, allows for other text on stderr.
	EXPECT_NE(output.find("Caption: Text\n"), std::string::npos);
	EXPECT_NE(output.find("Assert: Break?\n"), std::string::npos);
}

using DisplayFixture = EnvFixture;

TEST_F(DisplayFixture, MessageBoxesUseSdlOnlyWithADisplay)
{
	struct Case
	{
		const char* display;
		const char* wayland;
		const char* driver;
		bool available;
	};
	// A display needs a non-empty DISPLAY or WAYLAND_DISPLAY, and the SDL driver must not be
	// "offscreen" or "dummy", which rule it out even with DISPLAY set to ":0".
	const Case cases[] = {
	    {nullptr, nullptr, nullptr, false},  {":0", nullptr, nullptr, true},  {nullptr, "wayland-0", nullptr, true},
	    {":0", nullptr, "offscreen", false}, {":0", nullptr, "dummy", false}, {"", nullptr, nullptr, false},
	    {":0", nullptr, "x11", true},
	};
	for (const Case& c : cases)
	{
		const std::pair<const char*, const char*> variables[] = {
		    {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}, {"SDL_VIDEODRIVER", c.driver}};
		// Each round sets or removes all three variables, so no value is carried over from the
		// case before.
		for (const auto& [name, value] : variables)
		{
			if (value)
				setenv(name, value, 1);
			else
				unsetenv(name);
		}
		// A null char pointer must not be streamed, so "-" stands in for an unset variable in the
		// failure text.
		EXPECT_EQ(Wyt::DisplayAvailable(), c.available)
		    << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
		    << (c.driver ? c.driver : "-");
	}
}

} // namespace PlatformTests
