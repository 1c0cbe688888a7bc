// Preparation of decoded scripts: wide strings swapped once, statement calls bound through the binder.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/tokens/prepare.h"
#include "qcomp_test_util.h"
#include "token_builder.h"

namespace PrepareTests
{

using namespace ScriptTest;
using Script::ECallKind;
using Script::EPrepareResult;
using Script::EToken;

// Checks how a decoded token stream is made ready to run: PrepareScript swaps wide strings to
// machine order and replaces the names of statement calls with bound call tokens, working in place
// up to endscript. CTestBinder stands on the other side, answering FindCall from a map of name
// checksums and keeping a copy of the inline structures it is handed. The tests build streams with
// CTokens or the compiler, prepare them, and compare the bytes; refused streams must come back
// unchanged.
class CTestBinder : public Script::IScriptBinder
{
public:
	std::map<uint32_t, Script::SCallBinding> calls;
	// Mutable because the interface's PrepareInlineStructure is const, yet the test has to record
	// what it was given.
	mutable std::vector<std::vector<uint8_t>> structures;
	bool acceptStructures = true;

	void Bind(const char* name, ECallKind kind, uint32_t index = 0)
	{
		calls[Crc::GenerateChecksumValue(name)] = {kind, index};
	}

	Script::SCallBinding FindCall(uint32_t name) const override
	{
		auto found = calls.find(name);
		// An unknown name gets a default binding, which leaves its token a plain name, as "Other"
		// shows in the first test.
		return found == calls.end() ? Script::SCallBinding{} : found->second;
	}

	bool PrepareInlineStructure(Script::MutableTokenBytes packed) const override
	{
		structures.emplace_back(packed.begin(), packed.end());
		return acceptStructures;
	}
};

CTestBinder MakeBinder()
{
	CTestBinder binder;
	binder.Bind("Func", ECallKind::Function, 7);
	binder.Bind("Member", ECallKind::MemberEntry, 3);
	binder.Bind("ByName", ECallKind::MemberByName);
	return binder;
}

TEST(PrepareScript, BindsStatementCallsFromTheSecondLine)
{
	// The script body as the loader stores it: default parameters on the first line, then statements.
	SCompiled compiled = CompileText("script t Func x = Func\n"
	                                 "Func Func\n"
	                                 "if Member\n"
	                                 "elseif not ByName\n"
	                                 "endif\n"
	                                 "Other\n"
	                                 "x = { Func }\n"
	                                 "endscript\n"
	                                 "Func\n");
	ASSERT_TRUE(compiled.ok) << ErrorsText(compiled.errors);
	std::vector<uint8_t> stream(compiled.body.begin() + 6, compiled.body.end()); // after "script t"
	CTestBinder binder = MakeBinder();
	ASSERT_EQ(Script::PrepareScript(stream, binder), EPrepareResult::Prepared);

	const uint32_t byName = Crc::GenerateChecksumValue("ByName");
	// A bound call takes the place of its name token: the code changes and the four checksum bytes
	// become the index, or stay the checksum for a call by name. Since the size is unchanged, the
	// jump distances remain right. In "Func Func" the first is the call and the second an
	// argument, so the second stays a name.
	CTokens expected;
	// Names before the first line token are default parameters and are not bound, though "Func" is
	// known to the binder.
	expected.Name("Func").Name("x").Op(EToken::Equals).Name("Func").Line(1);
	expected.Op(EToken::FunctionCall).U32(7).Name("Func").Line(2);
	expected.Op(EToken::If).To16("elseif").Op(EToken::MemberEntryCall).U32(3).Line(3);
	// An elseif carries two 16-bit distances; with no further branch here, both lead to endif.
	expected.Label("elseif").Op(EToken::ElseIf).To16("endif").To16("endif");
	expected.Op(EToken::Not).Op(EToken::MemberCallByName).U32(byName).Line(4);
	expected.Label("endif").Op(EToken::EndIf).Line(5);
	expected.Name("Other").Line(6);
	expected.Name("x").Op(EToken::Equals).Op(EToken::StartStruct).Name("Func").Op(EToken::EndStruct).Line(7);
	expected.Op(EToken::EndScript).Line(8).Name("Func").Line(9);
	ExpectTokens(stream, expected.Bytes());
}

TEST(PrepareScript, SwapsEveryWideStringOnce)
{
	std::vector<uint8_t> stream =
	    CTokens().Line(1).Name("Print").Wide(u"AB").Line(2).Op(EToken::EndScript).Wide(u"C").Bytes();
	CTestBinder binder = MakeBinder();
	ASSERT_EQ(Script::PrepareScript(stream, binder), EPrepareResult::Prepared);
	// The length stays 6, that is two characters and the zero character at two bytes each; the
	// byte order within the characters is what changes.
	std::vector<uint8_t> expected = CTokens()
	                                    .Line(1)
	                                    .Name("Print")
	                                    .Op(EToken::WideString)
	                                    .U32(6)
	                                    .U16(u'A')
	                                    .U16(u'B')
	                                    .U16(0)
	                                    .Line(2)
	                                    .Op(EToken::EndScript)
	                                    .Wide(u"C") // after endscript: not part of the script
	                                    .Bytes();
	ExpectTokens(stream, expected);

	// Characters after the zero character are left as they are.
	std::vector<uint8_t> early = {76, 6, 0, 0, 0, 0, 0x41, 0, 0, 0x42, 0, 36};
	// The bytes 0, 0x41 become 0x41, 0. The next character is zero and ends the swapping, so 0x42,
	// 0 keeps its order although the length of 6 covers it.
	ASSERT_EQ(Script::PrepareScript(early, binder), EPrepareResult::Prepared);
	EXPECT_EQ(early, (std::vector<uint8_t>{76, 6, 0, 0, 0, 0x41, 0, 0, 0, 0x42, 0, 36}));
}

TEST(PrepareScript, StreamStartingWithEndScriptIsUnchanged)
{
	std::vector<uint8_t> stream = CTokens().Op(EToken::EndScript).Line(1).Name("Func").Wide(u"A").Bytes();
	const std::vector<uint8_t> before = stream;
	CTestBinder binder = MakeBinder();
	EXPECT_EQ(Script::PrepareScript(stream, binder), EPrepareResult::Prepared);
	EXPECT_EQ(stream, before);
}

TEST(PrepareScript, MalformedStreamIsRefusedUnchanged)
{
	// The first three streams hold a wide string before the damage. It must come back unswapped,
	// which requires the whole script to be checked before a byte of it is written.
	const std::vector<std::vector<uint8_t>> cases = {
	    CTokens().Line(1).Wide(u"A").Name("Func").Bytes(),                           // no endscript
	    CTokens().Line(1).Wide(u"A").Line(2).Byte(16).Op(EToken::EndScript).Bytes(), // a code that stays
	    CTokens().Line(1).Wide(u"A").Line(2).Op(EToken::String).U32(100).Op(EToken::EndScript).Bytes(),
	    {},
	};
	CTestBinder binder = MakeBinder();
	for (const auto& original : cases)
	{
		std::vector<uint8_t> stream = original;
		EXPECT_EQ(Script::PrepareScript(stream, binder), EPrepareResult::Malformed);
		EXPECT_EQ(stream, original);
	}
}

TEST(PrepareScript, InlineStructuresGoToTheBinder)
{
	// 74 at offset 5: length 4, data at the first 4-aligned offset at or after 8.
	std::vector<uint8_t> stream = CTokens().Line(1).Op(EToken::InlineStruct).U16(4).Bytes();
	// The code and its two length bytes take offsets 5 to 7, so the data starts at 8, already a
	// multiple of 4, and needs no padding.
	stream.resize(8, 0xEE);
	for (uint8_t b : {1, 2, 3, 4})
		stream.push_back(b);
	stream.push_back(Script::ToByte(EToken::EndScript));

	CTestBinder binder = MakeBinder();
	ASSERT_EQ(Script::PrepareScript(stream, binder), EPrepareResult::Prepared);
	ASSERT_EQ(binder.structures.size(), 1u);
	EXPECT_EQ(binder.structures[0], (std::vector<uint8_t>{1, 2, 3, 4}));

	binder.acceptStructures = false;
	// The same stream can be prepared again because it holds no wide string to swap back and the
	// test binder copies the structure without altering it.
	EXPECT_EQ(Script::PrepareScript(stream, binder), EPrepareResult::StructureRejected);
}

} // namespace PrepareTests
