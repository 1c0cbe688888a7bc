/*
 * Checks platform configuration, the shell's script functions and the capture device through their
 * public calls. Most tests are tables of inputs and expected answers, with out-of-range, null or
 * unknown inputs beside the valid ones. The shell functions are reached by name through
 * CallShellFunction, which searches the same rows that the registration test hands to a registry.
 * Settings that live in process-wide state are changed inside a scope object, so that test has to
 * create its scopes before it calls a setter.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "app/capture_device.h"
#include "app/shell_script_functions.h"
#include "app/sys_config.h"
#include "core/crc.h"
#include "core/text.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "recording_services.h"

namespace SysConfigTests
{

using namespace Crc::literals;

TEST(SysConfig, DefaultsAndPlatformWords)
{
	// A fresh Config has platform type 0; InitConfig must replace it, which is why the type is
	// checked on both sides of the call.
	Sys::Config config;
	EXPECT_EQ(config.platformType, 0);
	EXPECT_EQ(config.frameRate, 60);
	EXPECT_EQ(config.videoMode, Sys::kVideoModeNtsc);
	char program[] = "Zub";
	char* arguments[] = {program, nullptr};
	Sys::InitConfig(config, 1, arguments);
	EXPECT_EQ(config.platformType, Sys::kPlatformXenon);
	EXPECT_TRUE(config.extraMemory);
	EXPECT_TRUE(config.cd);
	EXPECT_EQ(config.argumentCount, 1);
	EXPECT_EQ(config.arguments, arguments);

	// Several types share one word (1 and 3 give "ps2", 7 and 8 give "ps3"), and a type outside
	// the known range, such as 9 or -1, falls back to "xen" instead of returning null.
	const struct
	{
		int type;
		const char* word;
	} words[] = {{0, "xen"}, {1, "ps2"}, {3, "ps2"}, {4, "xbx"}, {5, "ngc"},
	             {6, "xen"}, {7, "ps3"}, {8, "ps3"}, {9, "xen"}, {-1, "xen"}};
	for (const auto& w : words)
		EXPECT_STREQ(Sys::PlatformDir(w.type), w.word) << w.type;
}

TEST(SysConfig, LanguagesAndSuffixes)
{
	// Codes are matched exactly and in lower case: "fr" is French, but "FR" falls back to English
	// like the unlisted "pl" and a null code. English has an empty suffix, not a null one, so the
	// suffix can be compared as a string in each row.
	const struct
	{
		const char* code;
		uint32_t language;
		const char* suffix;
	} cases[] = {
	    {"fr", Text::kLanguageFrench, "_f"},   {"it", Text::kLanguageItalian, "_i"},
	    {"de", Text::kLanguageGerman, "_g"},   {"es", Text::kLanguageSpanish, "_s"},
	    {"en", Text::kLanguageEnglish, ""},    {"pl", Text::kLanguageEnglish, ""},
	    {nullptr, Text::kLanguageEnglish, ""}, {"FR", Text::kLanguageEnglish, ""},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(Sys::LanguageFromCode(c.code), c.language) << (c.code ? c.code : "null");
		EXPECT_STREQ(Sys::LanguageSuffix(c.language), c.suffix) << (c.code ? c.code : "null");
	}
	// No code in the table above leads to these languages, so their suffixes are checked straight
	// from the checksum of the language's name.
	EXPECT_STREQ(Sys::LanguageSuffix("language_japanese"_crc), "_j");
	EXPECT_STREQ(Sys::LanguageSuffix("language_portuguese"_crc), "_p");
	EXPECT_STREQ(Sys::LanguageSuffix("language_dutch"_crc), "_d");

	// The text routines' language and the configuration are the test's own.
	const Text::CLanguage text;
	// SetLanguage takes no configuration argument, so the scope must exist before the call; the
	// one call has to update both the text routines and the configuration.
	Sys::CConfigScope config;
	Sys::SetLanguage(Text::kLanguageGerman);
	EXPECT_EQ(Text::GetCurrentLanguage(), Text::kLanguageGerman);
	EXPECT_EQ(config.Get().language, Text::kLanguageGerman);
	EXPECT_STREQ(Sys::GetLanguageSuffix(), "_g");
}

TEST(SysConfig, ProgressiveOnlyInNtscAndFrameRates)
{
	Sys::Config config;
	Sys::SetProgressive(config, true);
	EXPECT_TRUE(config.progressive);
	// Cleared before the switch to PAL, so a true flag at the end could come only from the request
	// made in PAL.
	Sys::SetProgressive(config, false);
	config.videoMode = Sys::kVideoModePal;
	Sys::SetProgressive(config, true);
	EXPECT_FALSE(config.progressive);

	EXPECT_TRUE(Sys::SetFrameRate(config, 50));
	EXPECT_EQ(config.frameRate, 50);
	// Each refused rate must leave the 50 set above in place: zero, a negative, a near miss of 60
	// and a far too large value.
	for (int refused : {0, -60, 59, 1000})
	{
		EXPECT_FALSE(Sys::SetFrameRate(config, refused)) << refused;
		EXPECT_EQ(config.frameRate, 50);
	}
}

TEST(SysConfig, GameProfileSettings)
{
	// The position in the array is the setting's number, 0 to 4; the numbers just outside, -1 and
	// 5, answer -1.
	const int expected[] = {1, 3, 3, 0, 1};
	for (int setting = 0; setting < 5; ++setting)
		EXPECT_EQ(Sys::GetGameProfileSetting(setting), expected[setting]) << setting;
	EXPECT_EQ(Sys::GetGameProfileSetting(-1), -1);
	EXPECT_EQ(Sys::GetGameProfileSetting(5), -1);
}

// Runs the shell's script function `name` with the given parameters; the
// results go into `results`.
bool CallShellFunction(const char* name, Script::CStruct* params, Script::CStruct* results)
{
	// The function's results are written to the recorder's callerParams, so that pointer is set
	// before the call. A null `results` suits functions whose answer is just the returned bool.
	AppTest::Recorder rec;
	rec.scripts.callerParams = results;
	App::CShellScriptFunctions functions(rec.services);
	bool answer = false;
	bool found = false;
	for (const Script::SFunctionRow& row : App::ShellScriptFunctionRows())
	{
		if (std::strcmp(row.name, name) == 0)
		{
			// A member row has no object of its own and must be bound to one before the call; a
			// free function's row is called as it stands.
			const Script::CFunction call = row.function.IsMember() ? row.function.BoundTo(&functions) : row.function;
			answer = call(params, nullptr);
			found = true;
		}
	}
	// Without this check a misspelt or unregistered name would return false and pass as a real
	// false answer.
	EXPECT_TRUE(found) << name;
	return answer;
}

TEST(ShellScriptFunctions, GetGameProfileSetting)
{
	// With `given` false the parameter is left out and setting 0 is read, giving 1. Settings 5 and
	// -2 are out of range: the function answers false but still stores -1 in the results.
	const struct
	{
		bool given;
		int setting;
		bool answer;
		int value;
	} cases[] = {
	    {false, 0, true, 1}, {true, 3, true, 0}, {true, 1, true, 3}, {true, 5, false, -1}, {true, -2, false, -1}};
	for (const auto& c : cases)
	{
		Script::CStruct params;
		if (c.given)
			params.AddInteger(0xD01D4CFF, c.setting);
		Script::CStruct results;
		EXPECT_EQ(CallShellFunction("GetGameProfileSetting", &params, &results), c.answer) << c.setting;
		// 1234 is none of the expected values, so a GetInteger that leaves the variable alone
		// shows up in the comparison below.
		int32_t value = 1234;
		EXPECT_TRUE(results.GetInteger("game_setting"_crc, &value)) << c.setting;
		EXPECT_EQ(value, c.value) << c.setting;
	}
}

TEST(ShellScriptFunctions, FixedAnswersAndRegistration)
{
	Script::CStruct params;
	EXPECT_TRUE(CallShellFunction("StartGameProfileSettingsRead", &params, nullptr));
	EXPECT_TRUE(CallShellFunction("GameProfileSettingsFinished", &params, nullptr));
	EXPECT_TRUE(CallShellFunction("ReQBRAll", &params, nullptr));

	// The message box shows nothing on this platform and says so with false,
	// whatever it is given (more than two buttons, none, or no parameters).
	Script::CStruct box;
	box.AddInteger("user"_crc, 1);
	box.AddLocalString("title"_crc, u"Title");
	Script::CArray buttons;
	buttons.SetSizeAndType(3, Script::ESymbolType::LocalString);
	box.AddArray("buttons"_crc, &buttons);
	EXPECT_FALSE(CallShellFunction("CreatePlatformMessageBox", &box, nullptr));
	EXPECT_FALSE(CallShellFunction("CreatePlatformMessageBox", nullptr, nullptr));

	AppTest::Recorder rec;
	App::CShellScriptFunctions functions(rec.services);
	Script::CFunctionRegistry registry;
	// The count of implemented functions must equal the number of rows, so a row that is dropped
	// or merged with another of the same name shows here.
	EXPECT_TRUE(registry.AddScriptFunctions(App::ShellScriptFunctionRows(), functions));
	EXPECT_EQ(registry.Functions().ImplementedCount(), App::ShellScriptFunctionRows().size());
}

TEST(CaptureDevice, BufferLifecycle)
{
	Sys::CaptureDevice device;
	EXPECT_TRUE(device.Startup(true));
	EXPECT_TRUE(device.IsStarted());
	ASSERT_NE(device.GetFrame(), nullptr);
	EXPECT_EQ(Sys::CaptureDevice::kFrameBytes, 307200u);
	// Filling all kFrameBytes touches the whole buffer, so an allocation shorter than the constant
	// is overrun here, where a memory checker can report it.
	std::memset(device.GetFrame(), 0xAB, Sys::CaptureDevice::kFrameBytes);

	// A second set-up replaces the buffer (the first is freed, not lost).
	uint8_t* second = device.SetupBitmapBuffer();
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(device.GetFrame(), second);
	EXPECT_EQ(device.GetOwnedBuffer(), second);

	device.Shutdown();
	EXPECT_FALSE(device.IsStarted());
	EXPECT_EQ(device.GetFrame(), nullptr);

	// A device can be started again after Shutdown; with false it starts without a frame buffer.
	EXPECT_TRUE(device.Startup(false));
	EXPECT_EQ(device.GetFrame(), nullptr);
	device.Shutdown();

	EXPECT_TRUE(device.StartVideoCapture());
	// Capture cannot be started twice in a row; StopVideoCapture has to come between two starts.
	EXPECT_FALSE(device.StartVideoCapture());
	device.StopVideoCapture();
	EXPECT_TRUE(device.StartVideoCapture());

	EXPECT_TRUE(device.SetDestTexture(0x1234));
	EXPECT_EQ(device.GetDestTexture(), 0x1234u);
	// The two values differ from each other and from zero, so the checks below show that
	// GetAttribute left both outputs untouched.
	int first = 7;
	int secondValue = 8;
	device.GetAttribute(Sys::CaptureAttribute::Brightness, &first, &secondValue);
	EXPECT_EQ(first, 7);
	EXPECT_EQ(secondValue, 8);
}

TEST(CaptureDevice, AttributeNames)
{
	// Names are looked up by checksum. One that is not in the list ("hue") and a zero checksum
	// both give Unknown.
	const struct
	{
		uint32_t name;
		Sys::CaptureAttribute attribute;
	} cases[] = {
	    {"auto_brightness"_crc, Sys::CaptureAttribute::AutoBrightness},
	    {"auto_white_balance"_crc, Sys::CaptureAttribute::AutoWhiteBalance},
	    {0x2579BE29u, Sys::CaptureAttribute::Attribute4},
	    {"brightness"_crc, Sys::CaptureAttribute::Brightness},
	    {"mirror"_crc, Sys::CaptureAttribute::Mirror},
	    {0xEDFE6F3Eu, Sys::CaptureAttribute::Attribute9},
	    {"YUV"_crc, Sys::CaptureAttribute::Yuv},
	    {"hue"_crc, Sys::CaptureAttribute::Unknown},
	    {0, Sys::CaptureAttribute::Unknown},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Sys::GetCaptureAttributeIndex(c.name), c.attribute) << std::hex << c.name;
}

} // namespace SysConfigTests
