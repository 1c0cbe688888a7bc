// FormatText: every placeholder kind, every value type, the thousands separators of every language, the three kinds
// of result, and the routine's own answer that ScriptAssert and SoftAssert share.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/text.h"
#include "gel/scripting/library/format_text.h"
#include "gel/scripting/library/lib_keys.h"
#include "gel/scripting/loading/checksum_names.h"
#include "lib_fixture.h"

namespace FormatTextTests
{

using LibTest::CLibWorld;
using LibTest::Name;
using LibTest::RunCases;
using LibTest::SCase;

namespace Key = Script::LibKey;

std::string UnknownText(uint32_t checksum)
{
	char text[32];
	std::snprintf(text, sizeof(text), "Unknown(0x%08x)", checksum);
	return text;
}

class FormatText : public testing::Test
{
protected:
	FormatText()
	{
		Script::InitChecksumNameTable(true);
		for (const char* name : {"fmt_named", "fmt_global_int", "fmt_script"})
			Script::AddChecksumName(Name(name), name);
	}
	// The text FormatText hands back under "t" for `args` (whose format names t as its textname).
	std::string Formatted(const char* args)
	{
		const std::string call = std::string(args) + " textname = t";
		const LibTest::SCallResult result = world.Call("FormatText", call);
		EXPECT_TRUE(result.result);
		const char* text = nullptr;
		if (!result.locals.GetString(Name("t"), &text))
			return "<nothing added>";
		return text;
	}

	// The test's own language, current while the test runs.
	Text::CLanguage language;
	CLibWorld world;
};

TEST_F(FormatText, PlaceholdersAndValueTypes)
{
	const std::string unknown = UnknownText(Name("fmt_not_recorded"));
	const struct
	{
		const char* args;
		std::string text;
	} cases[] = {
	    // One character names the parameter; "%%" takes a run of letters, digits and '_', and the character that
	    // ends the run is copied.
	    {"'%a and %%name_2.' a = 5 name_2 = 1.5", "5 and 1.500."},
	    {"'%%long_name_9!' long_name_9 = 'x'", "x!"},
	    {"'(%a)' a = -12", "(-12)"},
	    // A backslash before '%' writes the '%'; a backslash before anything else is copied.
	    {"'100\\% \\n' a = 1", "100% \\n"},
	    {"'%f' f = 1.26 decimalplaces = 1", "1.3"},
	    {"'%f' f = 2.0 decimalplaces = 0", "2"},
	    {"'%s' s = 'narrow'", "narrow"},
	    {"'%s' s = \"wide\"", "wide"},
	    {"'%p' p = (1.0, 2.5)", "(1.000,2.500)"},
	    {"'%v' v = (1.0, 2.0, -3.25)", "(1.000,2.000,-3.250)"},
	    {"'%c' c = fmt_named", "fmt_named"},
	    {"'%c' c = fmt_not_recorded", unknown},
	    {"'%s' s = {a = 1}", "(Unsupported type)(Hey, don't use GetTypeName on the CD!)"},
	    {"'%a' a = [1 2]", "(Unsupported type)(Hey, don't use GetTypeName on the CD!)"},
	    // A name of a data global formats as the global's value, unless resolution is turned off.
	    {"'%g' g = fmt_global_int", "7"},
	    {"'%g' g = fmt_global_int donotresolve", "fmt_global_int"},
	    // A name of a script stays a name.
	    {"'%g' g = fmt_script", "fmt_script"},
	    {"'no placeholders'", "no placeholders"},
	};
	world.SetGlobal("fmt_global_int", "7");
	world.Load("script fmt_script\nendscript\n");
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.args);
		EXPECT_EQ(Formatted(c.args), c.text);
	}
}

TEST_F(FormatText, IntegerWidthAndThousandsByLanguage)
{
	Script::CStruct width;
	width.AddString(0, "[%n]");
	width.AddInteger(Name("n"), 42);
	width.AddInteger(Key::kIntegerWidth, 5);
	width.AddChecksum(Key::kTextName, Name("t"));
	const LibTest::SCallResult padded = world.CallWith("FormatText", &width);
	EXPECT_EQ(LibTest::Describe(&padded.locals), world.Expect("t = '[00042]'"));

	const struct
	{
		uint32_t language;
		const char* text;
	} languages[] = {
	    {Text::kLanguageEnglish, "1,234,567 -1,000 999"}, {Text::kLanguageFrench, "1 234 567 -1 000 999"},
	    {Text::kLanguageGerman, "1.234.567 -1.000 999"},  {Text::kLanguageItalian, "1.234.567 -1.000 999"},
	    {Text::kLanguageSpanish, "1.234.567 -1.000 999"},
	};
	for (const auto& c : languages)
	{
		SCOPED_TRACE(c.text);
		language.Set(c.language);
		EXPECT_EQ(Formatted("'%a %b %c' a = 1234567 b = -1000 c = 999 usecommas"), c.text);
	}
}

TEST_F(FormatText, ResultKindsAndMissingParameters)
{
	const std::string checksumAfter = "c = fmt_named";
	const SCase cases[] = {
	    // A string format gives a string, a local-string format a local string.
	    {"FormatText", "'%a!' a = 1 textname = t", "", true, "t = '1!'"},
	    {"FormatText", "\"%a!\" a = 1 textname = t", "", true, "t = \"1!\""},
	    {"FormatText", "\"%a\" a = 1 textname = t", "t = 'old'", true, "t = 'old' t = \"1\""},
	    // The checksum of the text, alone or beside the text.
	    {"FormatText", "'fmt_%s' s = 'named' checksumname = c", "", true, checksumAfter.c_str()},
	    {"FormatText", "'x%a' a = 2 textname = t checksumname = c", "", true, "t = 'x2' c = x2"},
	    // A placeholder naming no parameter adds nothing, and FormatText is still true; so is a '%' ending the
	    // format and a call without a format.
	    {"FormatText", "'%a %b' a = 1 textname = t checksumname = c", "", true, nullptr},
	    {"FormatText", "'50%' textname = t", "", true, nullptr},
	    {"FormatText", "'50%%' textname = t", "", true, nullptr},
	    {"FormatText", "textname = t", "", true, nullptr},
	    {"FormatText", "'no result key'", "", true, nullptr},
	};
	RunCases(world, cases);
}

TEST_F(FormatText, AddToStringLookupRecordsTheText)
{
	// The process-wide name table keeps every name until the process ends, so each run of this test formats a
	// name that no earlier run has recorded.
	static int run = 0;
	const std::string number = std::to_string(7 + run++);
	const std::string text = "fmt_recorded_" + number;
	const uint32_t checksum = Name(text.c_str());
	EXPECT_EQ(Script::FindChecksumNameOrNull(checksum), nullptr);
	world.Call("FormatText", "'fmt_recorded_%n' n = " + number + " checksumname = c");
	EXPECT_EQ(Script::FindChecksumNameOrNull(checksum), nullptr);
	world.Call("FormatText", "'fmt_recorded_%n' n = " + number + " checksumname = c addtostringlookup = true");
	EXPECT_STREQ(Script::FindChecksumNameOrNull(checksum), text.c_str());
}

// A global reference to a script or function formats as "(Script)" and its name; to a data global as its value,
// whether or not names are resolved.
TEST_F(FormatText, GlobalReferences)
{
	world.Load("script fmt_script\nendscript\n");
	world.SetGlobal("fmt_global_int", "7");
	const struct
	{
		const char* global;
		bool resolve;
		const char* text;
	} cases[] = {
	    {"fmt_script", true, "(Script)fmt_script"},
	    {"fmt_script", false, "(Script)fmt_script"},
	    {"fmt_global_int", true, "7"},
	    {"fmt_global_int", false, "7"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.global);
		Script::CStruct args;
		args.AddString(0, "%g");
		args.AddGlobalReference(Name("g"), Name(c.global));
		if (!c.resolve)
			args.AddChecksum(0, Key::kDoNotResolve);
		const Script::SFormattedText formatted = Script::FormatParameters(&args);
		EXPECT_EQ(formatted.result, Script::EFormatResult::Text);
		EXPECT_EQ(std::string(formatted.text.begin(), formatted.text.end()), c.text);
	}
}

// The routine's answer: 0 for a missing parameter, 2 once a value was a name, otherwise 1.
TEST_F(FormatText, RoutineAnswers)
{
	const struct
	{
		const char* args;
		Script::EFormatResult result;
	} cases[] = {
	    {"'%a' a = 1", Script::EFormatResult::Text},
	    {"'%c %a' c = fmt_named a = 1", Script::EFormatResult::Checksum},
	    {"'%a %c' c = fmt_named a = 1", Script::EFormatResult::Checksum},
	    {"'%a %s' s = 'text' a = 1", Script::EFormatResult::Text},
	    {"'%a %b' a = 1", Script::EFormatResult::MissingParameter},
	    {"a = 1", Script::EFormatResult::MissingParameter},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.args);
		const auto params = world.Params(c.args);
		EXPECT_EQ(Script::FormatParameters(params.get()).result, c.result);
		// The whole routine answers the same and adds only when it formatted.
		Script::CStruct results;
		params->AddChecksum(Key::kTextName, Name("t"));
		EXPECT_EQ(Script::RunFormatText(params.get(), &results), c.result);
		EXPECT_EQ(results.HasComponentNamed(Name("t")), c.result != Script::EFormatResult::MissingParameter);
	}
}

// Output and formats longer than the old 2,000-character buffers come back whole.
TEST_F(FormatText, LongTextsAreNotCut)
{
	const std::string value(2000, 'v');
	const std::string format(2001, 'f');
	const std::string longValue = "'<%s>' s = '" + value + "'";
	const std::string longFormat = "'" + format + "'";
	EXPECT_EQ(Formatted(longValue.c_str()), "<" + value + ">");
	EXPECT_EQ(Formatted(longFormat.c_str()), format);
	const std::string wideFormat = "\"" + format + "%a\" a = 1";
	const Script::SFormattedText wide = Script::FormatParameters(world.Params(wideFormat).get());
	EXPECT_EQ(wide.text.size(), format.size() + 1);
}

} // namespace FormatTextTests
