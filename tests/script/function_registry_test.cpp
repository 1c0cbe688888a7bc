// The script-function table, the member-function names and member tables, and their registration as symbols.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/library/lib_functions.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/script_binder.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/tokens/prepare.h"
#include "token_builder.h"

namespace FunctionRegistryTests
{

using Script::CFunctionRegistry;
using Script::ECallKind;
using Script::SFunctionRow;
using Script::SMemberEntry;

// Checks how script functions and member functions get from tables of rows to callable symbols.
// Rows go into a registry, which then reports symbols to a sink; each symbol carries a type and a
// value, and CallBindingOf turns that pair into a kind of call. The recorder below stands in for
// the symbol table and the binder answers from it, so one test can follow names through to the
// rewritten tokens. Later tests cover rows bound to an owner object and rows that wait for a
// service. Names are looked up by checksum throughout, hence this helper.
uint32_t Crc(const char* name) { return Crc::GenerateChecksumValue(name); }

// Symbols as the symbol table keeps them for this purpose: every addition is a new symbol and the newest of a name
// hides the older ones.
class CSymbolRecorder : public Script::ISymbolSink
{
public:
	struct SSymbol
	{
		uint32_t name;
		uint8_t type;
		uint32_t value;
	};
	std::vector<SSymbol> added;

	void AddScriptFunction(uint32_t name, uint32_t functionIndex) override
	{
		added.push_back({name, Script::kScriptFunctionSymbol, functionIndex});
	}
	void AddMemberFunction(uint32_t name, uint32_t entryIndex) override
	{
		added.push_back({name, Script::kMemberFunctionSymbol, entryIndex});
	}

	// Walks backwards so that the newest addition wins. The pointer leads into the vector, so a
	// further addition may invalidate it; tests that register more in between copy the value out
	// first.
	const SSymbol* Find(uint32_t name) const
	{
		for (auto it = added.rbegin(); it != added.rend(); ++it)
			if (it->name == name)
				return &*it;
		return nullptr;
	}
};

// A binder answering from the recorded symbols, as the symbol table's binder will.
class CRecorderBinder : public Script::IScriptBinder
{
public:
	explicit CRecorderBinder(const CSymbolRecorder& symbols) : m_symbols(symbols) {}
	// A name without a symbol gives a default binding, and PrepareScript then leaves that name as
	// it stands, as the Block statement shows further down.
	Script::SCallBinding FindCall(uint32_t name) const override
	{
		const CSymbolRecorder::SSymbol* symbol = m_symbols.Find(name);
		return symbol != nullptr ? Script::CallBindingOf(symbol->type, symbol->value) : Script::SCallBinding{};
	}
	bool PrepareInlineStructure(Script::MutableTokenBytes) const override { return true; }

private:
	// Held by reference, so the recorder must outlive the binder, and symbols added after
	// construction are seen too.
	const CSymbolRecorder& m_symbols;
};

bool WaitFunction(Script::CStruct*, Script::CScript*) { return true; }
bool PrintfFunction(Script::CStruct*, Script::CScript*) { return true; }
// Bound to two names at once in one test, which shows that slots go by name and not by function
// pointer.
bool SharedNothing(Script::CStruct*, Script::CScript*) { return true; }
bool MemberHandler(void*, Script::CStruct*, Script::CScript*) { return true; }

TEST(FunctionNames, ListsHaveTheirCountsAndDistinctChecksums)
{
	auto functions = Script::ScriptFunctionNames();
	auto members = Script::MemberFunctionNames();
	// Fatal on a mismatch, because front() and back() below need lists that are not empty.
	ASSERT_EQ(functions.size(), 1165u);
	ASSERT_EQ(members.size(), 90u);
	EXPECT_STREQ(functions.front(), "WinPortSioGetDevicePress");
	EXPECT_STREQ(functions.back(), "GetEnterButtonAssignment");
	EXPECT_STREQ(members.front(), "AnimLoaded");
	EXPECT_STREQ(members.back(), "Cut_GEL_EnableInput");

	// Symbols are keyed by checksum, so names must differ in checksum, not only in text, across both lists.
	std::set<std::string> texts;
	// Kept apart from the texts so that a failure tells a repeated name from two different names
	// with one checksum.
	std::set<uint32_t> checksums;
	for (const char* name : functions)
	{
		texts.insert(name);
		checksums.insert(Crc(name));
	}
	EXPECT_EQ(texts.size(), 1165u);
	for (const char* name : members)
	{
		texts.insert(name);
		checksums.insert(Crc(name));
	}
	EXPECT_EQ(texts.size(), 1255u);
	// 1165 function names plus 90 member names; a smaller set would mean that one symbol hides
	// another.
	EXPECT_EQ(checksums.size(), 1255u);

	// The lookup must give back the position in the list, since that position is what a function
	// symbol carries as its value.
	for (uint32_t i = 0; i < functions.size(); ++i)
		ASSERT_EQ(Script::FindScriptFunctionName(Crc(functions[i])), i) << functions[i];
	// The same 20 appears as the operand of the prepared Wait call in
	// PreparedStatementsCarryTableIndices, so a reordered list has to be followed there too.
	EXPECT_EQ(Script::FindScriptFunctionName(Crc("Wait")), 20u);
	EXPECT_FALSE(Script::FindScriptFunctionName(Crc("AnimLoaded")));
}

TEST(FunctionRegistry, RegistersImplementedFunctionsAndMemberNames)
{
	Script::CChecksumNameTable names;
	names.Init(true);
	CFunctionRegistry registry(&names);
	// Two subsystems, each with its own rows, in any order.
	const SFunctionRow subsystemA[] = {{"Printf", PrintfFunction}, {"LaunchPanelMessage", SharedNothing}};
	const SFunctionRow subsystemB[] = {{"Wait", WaitFunction}, {"KillMessages", SharedNothing}};
	ASSERT_TRUE(registry.AddScriptFunctions(subsystemA));
	ASSERT_TRUE(registry.AddScriptFunctions(subsystemB));
	// LaunchPanelMessage and KillMessages share a function but count as two, giving 2 + 2 = 4.
	EXPECT_EQ(registry.Functions().ImplementedCount(), 4u);

	CSymbolRecorder symbols;
	EXPECT_EQ(registry.RegisterScriptFunctions(symbols), 4u);
	EXPECT_EQ(registry.RegisterMemberFunctionNames(symbols), 90u);
	// 4 functions plus 90 member names. Fatal, because the loop below indexes the first four
	// symbols.
	ASSERT_EQ(symbols.added.size(), 94u);

	// Table order, whatever order the rows came in.
	std::vector<uint32_t> order;
	// The functions were registered before the member names, so they hold the first four places.
	for (size_t i = 0; i < 4; ++i)
		order.push_back(symbols.added[i].name);
	EXPECT_EQ(order,
	          (std::vector<uint32_t>{Crc("Wait"), Crc("Printf"), Crc("LaunchPanelMessage"), Crc("KillMessages")}));

	const auto* wait = symbols.Find(Crc("Wait"));
	ASSERT_NE(wait, nullptr);
	// Written as a number so that a change of the constant itself is noticed, not only a mismatch
	// between its users.
	EXPECT_EQ(wait->type, 8);
	EXPECT_EQ(registry.GetFunction(wait->value), &WaitFunction);
	EXPECT_EQ(Script::CallBindingOf(wait->type, wait->value).kind, ECallKind::Function);
	// The symbol's value and the registry's own lookup must agree on the index, or a prepared call
	// would reach another function.
	EXPECT_EQ(registry.Functions().FindIndex(Crc("Wait")), wait->value);
	EXPECT_EQ(registry.GetFunction(symbols.Find(Crc("KillMessages"))->value), &SharedNothing);

	const auto* animLoaded = symbols.Find(Crc("AnimLoaded"));
	ASSERT_NE(animLoaded, nullptr);
	EXPECT_EQ(animLoaded->type, 9);
	// A member known only by name has no table entry, so its value is 0, and that makes
	// CallBindingOf choose MemberByName rather than MemberEntry.
	EXPECT_EQ(animLoaded->value, 0u);
	EXPECT_EQ(Script::CallBindingOf(animLoaded->type, animLoaded->value).kind, ECallKind::MemberByName);

	// A listed name that nothing implements gets no symbol and no slot.
	EXPECT_EQ(symbols.Find(Crc("Block")), nullptr);
	EXPECT_FALSE(registry.Functions().FindIndex(Crc("Block")));
	// Block has a position in the list, so the optional holds a value; the slot at that position
	// is empty and answers null.
	EXPECT_EQ(registry.GetFunction(*Script::FindScriptFunctionName(Crc("Block"))), nullptr);
	// The count used as an index is one past the last slot and must answer null as well.
	EXPECT_EQ(registry.GetFunction(Script::kScriptFunctionCount), nullptr);

	// Registered names are recorded for diagnostics; unimplemented ones are not.
	EXPECT_STREQ(names.FindOrNull(Crc("Wait")), "Wait");
	EXPECT_STREQ(names.FindOrNull(Crc("Cut_GEL_EnableInput")), "Cut_GEL_EnableInput");
	EXPECT_EQ(names.FindOrNull(Crc("Block")), nullptr);
}

TEST(FunctionRegistry, RefusedRowsAddNothing)
{
	struct SCase
	{
		const char* what;
		// Each case starts with a valid Printf row, so a registry that stored rows while still
		// checking them would be caught with Printf in place.
		std::vector<SFunctionRow> rows;
	};
	const SCase cases[] = {
	    {"name not in the list", {{"Printf", PrintfFunction}, {"NoSuchFunction", WaitFunction}}},
	    {"name with other case", {{"Printf", PrintfFunction}, {"wait", WaitFunction}}},
	    {"null name", {{"Printf", PrintfFunction}, {nullptr, WaitFunction}}},
	    {"null function", {{"Printf", PrintfFunction}, {"Wait", nullptr}}},
	    {"same name twice", {{"Printf", PrintfFunction}, {"Printf", WaitFunction}}},
	    {"name added before", {{"Printf", PrintfFunction}, {"Dump", WaitFunction}}},
	};
	for (const SCase& c : cases)
	{
		// A fresh registry for each case keeps one refusal from influencing the next.
		CFunctionRegistry registry;
		const SFunctionRow earlier[] = {{"Dump", SharedNothing}};
		ASSERT_TRUE(registry.AddScriptFunctions(earlier));
		EXPECT_FALSE(registry.AddScriptFunctions(c.rows)) << c.what;
		// Only Dump from the earlier call remains; 2 would mean that the Printf row got in before
		// the bad row was met.
		EXPECT_EQ(registry.Functions().ImplementedCount(), 1u) << c.what;
		EXPECT_FALSE(registry.Functions().FindIndex(Crc("Printf"))) << c.what;
		// Matters most for the last case: the refused second Dump row must not replace the
		// function already there.
		EXPECT_EQ(registry.GetFunction(*registry.Functions().FindIndex(Crc("Dump"))), &SharedNothing) << c.what;
	}
}

TEST(FunctionRegistry, MemberTablesRegisterUpToTheEndEntry)
{
	const uint32_t object = 0x57525413;
	const uint32_t anim = Crc("AnimTree");
	// SetProps has no handler yet still registers, so a null function does not end a table. The
	// zero entry does, which leaves two entries and keeps AfterEnd out.
	const SMemberEntry objectTable[] = {
	    {Crc("Obj_GetId"), object, MemberHandler},
	    {Crc("SetProps"), object, nullptr},
	    {0, 0, nullptr},
	    {Crc("AfterEnd"), object, MemberHandler},
	};
	// The end entry here carries a class key and only its name is zero, so the key does not keep
	// the table going.
	const SMemberEntry emptyTable[] = {{0, anim, nullptr}, {Crc("Unreached"), anim, MemberHandler}};
	const SMemberEntry animTable[] = {{Crc("SetProps"), anim, MemberHandler}}; // no end entry: the span bounds it

	CFunctionRegistry registry;
	CSymbolRecorder symbols;
	EXPECT_EQ(registry.RegisterMemberFunctions(object, objectTable, symbols), 2u);
	EXPECT_EQ(registry.RegisterMemberFunctions(anim, emptyTable, symbols), 0u);
	EXPECT_EQ(symbols.Find(Crc("AfterEnd")), nullptr);
	EXPECT_EQ(symbols.Find(Crc("Unreached")), nullptr);

	const auto* getId = symbols.Find(Crc("Obj_GetId"));
	ASSERT_NE(getId, nullptr);
	EXPECT_EQ(getId->type, 9);
	EXPECT_NE(getId->value, Script::kNoMemberEntry);
	// The registry hands back the address of the table's own element, not a copy of it.
	EXPECT_EQ(registry.GetMemberEntry(getId->value), &objectTable[0]);
	Script::SCallBinding binding = Script::CallBindingOf(getId->type, getId->value);
	EXPECT_EQ(binding.kind, ECallKind::MemberEntry);
	EXPECT_EQ(binding.index, getId->value);

	// A later class with a method of the same name hides the earlier entry.
	const uint32_t objectSetProps = symbols.Find(Crc("SetProps"))->value;
	// Adds a newer symbol for SetProps, which is why the object's index was copied out beforehand.
	EXPECT_EQ(registry.RegisterMemberFunctions(anim, animTable, symbols), 1u);
	const uint32_t animSetProps = symbols.Find(Crc("SetProps"))->value;
	EXPECT_NE(animSetProps, objectSetProps);
	EXPECT_EQ(registry.GetMemberEntry(animSetProps)->classKey, anim);
	EXPECT_EQ(registry.MemberEntries().FindNewest(Crc("SetProps")), animSetProps);

	// Registering a table again (a restart) keeps the entries' indices.
	EXPECT_EQ(registry.RegisterMemberFunctions(object, objectTable, symbols), 2u);
	// The second registration reports its symbols anew, so the object's SetProps is the newest
	// again, under the index it had before.
	EXPECT_EQ(symbols.Find(Crc("SetProps"))->value, objectSetProps);
	// Two entries from the object table and one from the anim table; the repeated registration
	// adds none.
	EXPECT_EQ(registry.MemberEntries().Count(), 3u);

	EXPECT_EQ(registry.GetMemberEntry(Script::kNoMemberEntry), nullptr);
	// Entry indices start at 1, so three entries occupy 1 to 3 and 4 is the first index past them.
	EXPECT_EQ(registry.GetMemberEntry(4), nullptr);
	EXPECT_EQ(registry.MemberEntries().FindNewest(Crc("AfterEnd")), Script::kNoMemberEntry);
}

TEST(FunctionRegistry, OtherSymbolTypesStayUnbound)
{
	// Only types 8 and 9 bind to a call in these tests; 7 and 10 check the values on either side
	// of them.
	for (uint8_t type : {0, 1, 7, 10, 13, 26})
		EXPECT_EQ(Script::CallBindingOf(type, 5).kind, ECallKind::None) << int(type);
}

TEST(FunctionRegistry, PreparedStatementsCarryTableIndices)
{
	CFunctionRegistry registry;
	const SFunctionRow rows[] = {{"Wait", WaitFunction}};
	ASSERT_TRUE(registry.AddScriptFunctions(rows));
	const SMemberEntry table[] = {{Crc("Obj_GetId"), 0x57525413, MemberHandler}, {0, 0, nullptr}};
	CSymbolRecorder symbols;
	registry.RegisterScriptFunctions(symbols);
	registry.RegisterMemberFunctionNames(symbols);
	// The first table given to this registry, so its single entry gets index 1, the operand
	// expected below.
	registry.RegisterMemberFunctions(0x57525413, table, symbols);

	using Script::EToken;
	using ScriptTest::CTokens;
	// One statement for each outcome: a function, a member with an entry, a member known by name
	// only, and a listed function that nothing implements.
	std::vector<uint8_t> stream = CTokens()
	                                  .Line(1)
	                                  .Name("Wait")
	                                  .Int(1)
	                                  .Line(2)
	                                  .Name("Obj_GetId")
	                                  .Line(3)
	                                  .Name("AnimLoaded")
	                                  .Line(4)
	                                  .Name("Block")
	                                  .Line(5)
	                                  .Op(EToken::EndScript)
	                                  .Bytes();
	CRecorderBinder binder(symbols);
	// Rewrites the stream in place, so the same vector is compared with the expected bytes
	// afterwards.
	ASSERT_EQ(Script::PrepareScript(stream, binder), Script::EPrepareResult::Prepared);
	// Bound names become a call token with a four-byte operand: the list position 20 for Wait, the
	// entry index 1 for Obj_GetId, and still the checksum for AnimLoaded. Block keeps its name
	// token, and the line and integer tokens are unchanged.
	std::vector<uint8_t> expected = CTokens()
	                                    .Line(1)
	                                    .Op(EToken::FunctionCall)
	                                    .U32(20)
	                                    .Int(1)
	                                    .Line(2)
	                                    .Op(EToken::MemberEntryCall)
	                                    .U32(1)
	                                    .Line(3)
	                                    .Op(EToken::MemberCallByName)
	                                    .U32(Crc("AnimLoaded"))
	                                    .Line(4)
	                                    .Name("Block")
	                                    .Line(5)
	                                    .Op(EToken::EndScript)
	                                    .Bytes();
	EXPECT_EQ(stream, expected);
	// The operands written into the stream must lead back to the function and the entry, since a
	// prepared call no longer carries the name.
	EXPECT_EQ(registry.GetFunction(20), &WaitFunction);
	EXPECT_EQ(registry.GetMemberEntry(1), &table[0]);
}

TEST(FunctionRegistry, ProcessWideRegistrationNeedsASymbolTable)
{
	const SMemberEntry table[] = {{Crc("ProcessWideMember"), 0x57525413, MemberHandler}, {0, 0, nullptr}};
	// Each test's symbol table goes with its test, so none is installed here.
	ASSERT_EQ(Script::GetCurrentSymbolTable(), nullptr);
	// Without a current symbol table these calls report failure instead of registering anything.
	EXPECT_FALSE(Script::RegisterScriptFunctions());
	EXPECT_FALSE(Script::RegisterMemberFunctionNames());
	EXPECT_FALSE(Script::RegisterMemberFunctions(0x57525413, table));

	Script::CSymbolTable symbols;
	// Makes the table the current one for the rest of the test; the same three calls now succeed.
	Script::CSymbolTable::CScope symbolsScope(symbols);
	EXPECT_TRUE(Script::RegisterScriptFunctions());
	// Taken as a baseline because the registry is shared by the whole process, so the number of
	// functions in it is not fixed by this test.
	const size_t functions = symbols.CountEntries();
	EXPECT_EQ(functions, Script::FunctionRegistry().Functions().ImplementedCount());
	EXPECT_TRUE(Script::RegisterMemberFunctionNames());
	EXPECT_TRUE(Script::RegisterMemberFunctions(0x57525413, table));
	// 90 member names plus the one table entry make 91.
	ASSERT_EQ(symbols.CountEntries(), functions + 91);
	const Script::CSymbolTableEntry* member = symbols.Find(Crc("ProcessWideMember"));
	ASSERT_NE(member, nullptr);
	// The symbol table keeps the entry index in the value's checksum field.
	EXPECT_EQ(Script::FunctionRegistry().GetMemberEntry(member->value.checksum), &table[0]);
}

// Two owners of one class and an owner of another, as the entry binds families.
class CCounterOwner
{
public:
	explicit CCounterOwner(int step) : m_step(step) {}
	bool Count(Script::CStruct*, Script::CScript*)
	{
		// The step differs between owners, so the totals show which object a call reached.
		total += m_step;
		return true;
	}
	// Returns false so that the test can see a member's own result come back through the bound
	// function.
	bool Refuse(Script::CStruct*, Script::CScript*) { return false; }
	int total = 0;

private:
	int m_step;
};

class COtherOwner
{
public:
	// Same name and signature as the counter's member, so only the class tells the two apart.
	bool Count(Script::CStruct*, Script::CScript*) { return true; }
};

bool PlainTrue(Script::CStruct*, Script::CScript*) { return true; }

TEST(FunctionRegistry, AFamilyOfMembersCallsTheOwnerItIsBoundTo)
{
	CFunctionRegistry registry;
	CCounterOwner first(1);
	CCounterOwner second(10);
	const SFunctionRow firstRows[] = {{"Wait", Script::Member<&CCounterOwner::Count>()},
	                                  {"Block", Script::Member<&CCounterOwner::Refuse>()},
	                                  {"Dump", &PlainTrue}};
	const SFunctionRow secondRows[] = {{"KillMessages", Script::Member<&CCounterOwner::Count>()}};
	// Binds the member rows to this object. The same member is bound to the second owner below
	// under another name, and the two must stay separate.
	ASSERT_TRUE(registry.AddScriptFunctions(firstRows, first));
	ASSERT_TRUE(registry.AddScriptFunctions(secondRows, second));
	// Looks the function up anew on each call, so it follows removals. The name must be
	// registered, as the optional is dereferenced unchecked; null arguments will do because these
	// handlers ignore them.
	auto call = [&](const char* name)
	{ return registry.GetFunction(*registry.Functions().FindIndex(Crc(name)))(nullptr, nullptr); };
	EXPECT_TRUE(call("Wait"));
	EXPECT_TRUE(call("KillMessages"));
	EXPECT_FALSE(call("Block"));
	EXPECT_TRUE(call("Dump"));
	// One call each: Wait adds 1 to the first owner and KillMessages adds 10 to the second.
	EXPECT_EQ(first.total, 1);
	EXPECT_EQ(second.total, 10);
	// A plain function added along with an owner is stored as it is, without a wrapper around it.
	EXPECT_EQ(registry.GetFunction(*registry.Functions().FindIndex(Crc("Dump"))), &PlainTrue);

	// The owner that goes takes its whole family with it, plain rows too, so that a new owner can register the
	// family again; other owners stay.
	EXPECT_EQ(registry.RemoveOwner(&first), 3u);
	EXPECT_FALSE(registry.Functions().FindIndex(Crc("Wait")));
	EXPECT_FALSE(registry.Functions().FindIndex(Crc("Dump")));
	EXPECT_TRUE(call("KillMessages"));
	EXPECT_EQ(registry.Functions().ImplementedCount(), 1u);
	CCounterOwner again(100);
	// A name already in place is refused, so success here shows that all three slots were really
	// freed.
	EXPECT_TRUE(registry.AddScriptFunctions(firstRows, again));
}

TEST(FunctionRegistry, AMemberRowNeedsAnOwnerOfItsOwnClass)
{
	CFunctionRegistry registry;
	COtherOwner other;
	const SFunctionRow rows[] = {{"Wait", Script::Member<&CCounterOwner::Count>()}};
	// Without an owner, and with an owner of another class: refused whole.
	EXPECT_FALSE(registry.AddScriptFunctions(rows));
	// The row remembers the class of its member, so an owner of another class is recognised and
	// turned down.
	EXPECT_FALSE(registry.AddScriptFunctions(rows, other));
	EXPECT_EQ(registry.Functions().ImplementedCount(), 0u);
	const SFunctionRow otherRows[] = {{"Wait", Script::Member<&COtherOwner::Count>()}};
	// Uses Wait again, which also shows that the two refusals left its slot free.
	EXPECT_TRUE(registry.AddScriptFunctions(otherRows, other));
}

TEST(FunctionRegistry, ABoundFunctionWaitingForAMissingServiceIsMissing)
{
	CFunctionRegistry registry;
	CCounterOwner owner(1);
	// The third field names the service a row waits for; the Dump row leaves it out and waits for
	// nothing.
	const SFunctionRow rows[] = {{"Wait", Script::Member<&CCounterOwner::Count>(), "screen elements"},
	                             {"Block", &PlainTrue, "cameras"},
	                             {"Dump", &PlainTrue}};
	ASSERT_TRUE(registry.AddScriptFunctions(rows, owner));
	// Keeps only the missing functions that name a service, which drops the many listed names that
	// have no row at all.
	auto waiting = [&]
	{
		std::vector<std::string> names;
		for (const Script::SMissingFunction& function : Script::MissingScriptFunctions(registry))
			if (function.waitsFor != nullptr)
				names.push_back(std::string(function.name) + "/" + function.waitsFor);
		return names;
	};
	// Naming a service does not make a function missing; that takes the service being marked.
	EXPECT_TRUE(waiting().empty());
	registry.MarkServiceMissing("screen elements");
	// Marking a service twice must not list its functions twice.
	registry.MarkServiceMissing("screen elements");
	// Block waits for cameras, which nobody marked, so it still counts as present.
	EXPECT_EQ(waiting(), std::vector<std::string>{"Wait/screen elements"});
	// Three rows were added and Wait now counts as missing, so Block and Dump are the two taken
	// off the full count.
	EXPECT_EQ(Script::MissingScriptFunctions(registry).size(), Script::kScriptFunctionCount - 2);
}

} // namespace FunctionRegistryTests
