// The value family of the script-function library: conversions of the caller's parameters, comparisons and type
// tests; and an `if GotParam` statement run end to end.
#include <gtest/gtest.h>

#include "gel/scripting/library/lib_keys.h"
#include "lib_fixture.h"

namespace LibValuesTests
{

using LibTest::CLibWorld;
using LibTest::Name;

using LibTest::RunCases;
using LibTest::SCase;

// Checks library functions by calling them by name and comparing what they return and what they
// leave in the calling script's parameters. Table rows carry the function's arguments, the
// caller's parameters, the expected result and, where not null, the parameters expected
// afterwards; RunCases plays them against a CLibWorld. Further tests call without a calling
// script, run loaded `if GotParam` scripts through Script::RunScript, and compare stored key
// checksums with those computed from the key texts.
TEST(LibValues, ConversionsOfTheCallersParameters)
{
	CLibWorld world;
	// StringToInteger folds value * 10 + (character - '0'): '12a' gives 12 * 10 + 49 = 169, and
	// '-5' gives -3 * 10 + 5 = -25. The wide-string conversion does read a sign, so "-5" gives -5.
	// A value of the wrong type, or a name the caller does not hold, makes the conversion return
	// false.
	const SCase cases[] = {
	    {"CastToInteger", "x", "x = 5", true, "x = 5"},
	    // A checksum keeps its 32 bits.
	    {"CastToInteger", "x", "x = #0x8E411006", true, "x = -1908338682"},
	    {"CastToInteger", "x", "x = 'text'", false, nullptr},
	    {"CastToInteger", "", "x = 5", false, nullptr},
	    {"StringToInteger", "s", "s = '42'", true, "s = 42"},
	    // Characters fold without a check of digits or a sign.
	    {"StringToInteger", "s", "s = '12a'", true, "s = 169"},
	    {"StringToInteger", "s", "s = '-5'", true, "s = -25"},
	    {"StringToInteger", "s", "s = ''", true, "s = 0"},
	    {"StringToInteger", "s", "s = \"12\"", false, nullptr},
	    {"StringToInteger", "s", "t = '1'", false, nullptr},
	    {"WideStringToInteger", "s", "s = \"-5\"", true, "s = -5"},
	    {"WideStringToInteger", "s", "s = \"1234\"", true, "s = 1234"},
	    {"WideStringToInteger", "s", "s = '12'", false, nullptr},
	    {"GetUnnamedChecksum", "foo", "", true, "checksum = foo"},
	    {"GetUnnamedChecksum", "x = foo", "", false, nullptr},
	    {"GetUnnamedChecksum", "", "", false, nullptr},
	};
	RunCases(world, cases);
}

TEST(LibValues, ComparisonsAndTypeTests)
{
	CLibWorld world;
	// Two missing integers compare equal, while one missing string does not equal a present one.
	// IsArray looks at the unnamed argument, so `x = [1 2]` fails; IsStructure and GotParam take a
	// name and look it up among the caller's parameters.
	const SCase cases[] = {
	    {"IntegerEquals", "a = 3 b = 3", "", true, nullptr},
	    {"IntegerEquals", "a = 3 b = 4", "", false, nullptr},
	    {"IntegerEquals", "", "", true, nullptr},
	    {"ChecksumEquals", "a = foo b = foo", "", true, nullptr},
	    {"ChecksumEquals", "a = foo b = bar", "", false, nullptr},
	    // Name checksums of the texts: case and the slash direction do not matter.
	    {"StringEquals", "a = 'Data/File' b = 'data\\file'", "", true, nullptr},
	    {"StringEquals", "a = 'one' b = 'two'", "", false, nullptr},
	    {"StringEquals", "a = 'one'", "", false, nullptr},
	    {"LocalizedStringEquals", "a = \"Hello\" b = \"hELLO\"", "", true, nullptr},
	    {"LocalizedStringEquals", "a = \"Hello\" b = \"Help\"", "", false, nullptr},
	    {"IsArray", "[1 2]", "", true, nullptr},
	    {"IsArray", "x = [1 2]", "", false, nullptr},
	    {"IsPair", "(1.0, 2.0)", "", true, nullptr},
	    {"IsPair", "(1.0, 2.0, 3.0)", "", false, nullptr},
	    {"IsStructure", "s", "s = {a = 1}", true, nullptr},
	    {"IsStructure", "s", "s = 1", false, nullptr},
	    {"IsTrue", "1", "", true, nullptr},
	    {"IsTrue", "0", "", false, nullptr},
	    {"IsTrue", "", "", false, nullptr},
	    {"GotParam", "foo", "foo = 1", true, nullptr},
	    {"GotParam", "foo", "foo", true, nullptr},
	    {"GotParam", "foo", "bar = foo", false, nullptr},
	    // Without a name nothing is looked for, whatever the caller holds.
	    {"GotParam", "", "foo 1", false, nullptr},
	};
	RunCases(world, cases);
}

TEST(LibValues, CallsWithoutACallingScriptReadTheirArgumentsOnly)
{
	CLibWorld world;
	EXPECT_TRUE(world.CallWithoutScript("IntegerEquals", "a = 2 b = 2"));
	EXPECT_FALSE(world.CallWithoutScript("GotParam", "foo"));
	EXPECT_FALSE(world.CallWithoutScript("CastToInteger", "x"));
	// The checksum is found in the arguments themselves, so the call succeeds even with no caller
	// to receive it.
	EXPECT_TRUE(world.CallWithoutScript("GetUnnamedChecksum", "foo"));
}

TEST(LibValues, IfGotParamRunsEndToEnd)
{
	CLibWorld world;
	world.Load("script wants_foo\n if GotParam foo\n return true\n endif\n return false\nendscript\n"
	           "script without_foo\n if NOT GotParam foo\n return true\n endif\nendscript\n");
	const auto withFoo = world.Params("foo");
	const auto withOther = world.Params("bar = 1");
	EXPECT_TRUE(Script::RunScript(Name("wants_foo"), withFoo.get()));
	EXPECT_FALSE(Script::RunScript(Name("wants_foo"), withOther.get()));
	// With foo given, the NOT branch is skipped and the script reaches endscript without a return,
	// which counts as false.
	EXPECT_FALSE(Script::RunScript(Name("without_foo"), withFoo.get()));
	EXPECT_TRUE(Script::RunScript(Name("without_foo"), withOther.get()));
}

TEST(LibKeys, CompileTimeChecksumsMatchTheRunTimeOnes)
{
	// A constant that differs from the run-time checksum of its text would miss the parameter of
	// that name.
	for (const Script::LibKey::SKey& key : Script::LibKey::AllKeys())
		EXPECT_EQ(key.checksum, Crc::GenerateChecksumValue(key.text)) << key.text;
}

} // namespace LibValuesTests
