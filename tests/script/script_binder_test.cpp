// The symbol table's answers to script preparation: call bindings through alias chains, and inline packed
// structures converted in place.
#include <gtest/gtest.h>

#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/component_switch.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/qb_file.h"
#include "gel/scripting/loading/script_binder.h"
#include "gel/scripting/loading/symbol_table.h"
#include "qb_writer.h"
#include "token_builder.h"

namespace ScriptBinderTests
{

using Script::ECallKind;
using Script::ESymbolType;

uint32_t Crc(const char* name) { return Crc::GenerateChecksumValue(name); }

struct SBindingCase
{
	const char* name;
	ECallKind kind;
	uint32_t index;
};

TEST(ScriptBinder, FindCallFollowsAliasesToFunctions)
{
	Script::CSymbolTable table;
	table.AddScriptFunction(Crc("Wait"), 20);
	table.AddMemberFunction(Crc("Obj_GetId"), 3);
	table.AddMemberFunction(Crc("AnimLoaded"), Script::kNoMemberEntry);
	const auto alias = [&](const char* name, ESymbolType type, const char* target)
	{
		Script::CSymbolTableEntry* entry = table.NewSymbol(Crc(name));
		entry->SetType(type);
		entry->value.checksum = Crc(target);
	};
	alias("pause", ESymbolType::Name, "Wait");
	alias("hold", ESymbolType::GlobalReference, "pause");
	alias("loop1", ESymbolType::Name, "loop2");
	alias("loop2", ESymbolType::Name, "loop1");
	alias("dangling", ESymbolType::Name, "nowhere");
	table.NewSymbol(Crc("count"))->SetType(ESymbolType::Integer);
	// A chain one hop longer than resolution follows ends at a function: still unbound.
	uint32_t previous = Crc("Wait");
	for (int i = 0; i <= Script::kMaxAliasHops; ++i)
	{
		Script::CSymbolTableEntry* entry = table.NewSymbol(0xA000 + i);
		entry->SetType(ESymbolType::Name);
		entry->value.checksum = previous;
		previous = entry->name;
	}

	const SBindingCase cases[] = {
	    {"Wait", ECallKind::Function, 20},
	    {"Obj_GetId", ECallKind::MemberEntry, 3},
	    {"AnimLoaded", ECallKind::MemberByName, 0},
	    {"pause", ECallKind::Function, 20},
	    {"hold", ECallKind::Function, 20},
	    {"loop1", ECallKind::None, 0},
	    {"dangling", ECallKind::None, 0},
	    {"count", ECallKind::None, 0},
	    {"missing", ECallKind::None, 0},
	};
	const Script::CScriptBinder binder(&table);
	for (const SBindingCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Script::SCallBinding binding = binder.FindCall(Crc(c.name));
		EXPECT_EQ(binding.kind, c.kind);
		EXPECT_EQ(binding.index, c.index);
	}
	EXPECT_EQ(binder.FindCall(previous).kind, ECallKind::None);
	EXPECT_EQ(binder.FindCall(table.Find(previous)->value.checksum).kind, ECallKind::Function);

	// Without a table of its own the binder reads the installed one.
	Script::CSymbolTable::CScope tableScope(table);
	EXPECT_EQ(Script::CScriptBinder().FindCall(Crc("hold")).kind, ECallKind::Function);
}

TEST(ScriptBinder, PreparedScriptsCallThroughTheTable)
{
	Script::CSymbolTable table;
	table.AddScriptFunction(Crc("Wait"), 20);
	Script::CSymbolTableEntry* alias = table.NewSymbol(Crc("pause"));
	alias->SetType(ESymbolType::Name);
	alias->value.checksum = Crc("Wait");

	using Script::EToken;
	using ScriptTest::CTokens;
	std::vector<uint8_t> stream =
	    CTokens().Line(1).Line(2).Name("pause").Int(1).Line(3).Name("other").Line(4).Op(EToken::EndScript).Bytes();
	ASSERT_EQ(Script::PrepareScript(stream, Script::CScriptBinder(&table)), Script::EPrepareResult::Prepared);
	EXPECT_EQ(stream, CTokens()
	                      .Line(1)
	                      .Line(2)
	                      .Op(EToken::FunctionCall)
	                      .U32(20)
	                      .Int(1)
	                      .Line(3)
	                      .Name("other")
	                      .Line(4)
	                      .Op(EToken::EndScript)
	                      .Bytes());
}

TEST(ScriptBinder, InlineStructuresAreCheckedThenConverted)
{
	std::vector<uint8_t> packed;
	Qb::AppendStructure(packed, 0,
	                    std::vector<Qb::SComponent>{{Crc("volume"), Qb::SValue::Integer(80)},
	                                                {Crc("title"), Qb::SValue::LocalString(u"A")},
	                                                {Crc("on"), Qb::SValue::ScriptTokens({1, 2, 3}), true}});
	const std::vector<uint8_t> stored = packed;
	const Script::CScriptBinder binder;
	ASSERT_TRUE(binder.PrepareInlineStructure(packed));

	// The same conversion as the packed-data converter's, and the result reads as packed data in machine order.
	std::vector<uint8_t> expected = stored;
	ASSERT_EQ(Script::SwapPackedStructure(expected, 0), Script::EPackedResult::Ok);
	EXPECT_EQ(packed, expected);
	EXPECT_FALSE(Script::CheckPackedStructure(packed, 0, std::endian::little));
	EXPECT_EQ(packed[4], 8); // the first component's offset stays an offset
	EXPECT_EQ(packed[8 + 1], static_cast<uint8_t>(ESymbolType::Integer) << 1);

	// A structure whose component links outside it is refused untouched.
	std::vector<uint8_t> bad = stored;
	bad[8 + 15] = 0xF0;
	const std::vector<uint8_t> before = bad;
	EXPECT_FALSE(binder.PrepareInlineStructure(bad));
	EXPECT_EQ(bad, before);
	EXPECT_FALSE(binder.PrepareInlineStructure(std::span<uint8_t>(bad.data(), 4)));
}

} // namespace ScriptBinderTests
