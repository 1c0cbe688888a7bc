// Composite objects for tests: components that write what happens to them into a shared event list and answer
// member calls as their structure says, and a world with a tracker, a schedule whose pass "pass_default" runs
// the components, and a composite-object manager that knows the test component types.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "../model/object_test_util.h"
#include "../model/schedule_test_util.h"
#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_pools.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_array.h"
#include "objects/system/object_system.h"

namespace CompositeTest
{

constexpr uint32_t Name(const char* text) { return Crc::NameChecksum(text); }

// Above and below 0x80000000, so that a signed comparison would sort them the other way round.
constexpr uint32_t kAlpha = 0x90000001;
constexpr uint32_t kBeta = 0x10000002;
// Registered without a create function.
constexpr uint32_t kGhost = 0x30000003;
// The member name that test components answer.
constexpr uint32_t kProbe = Name("Probe");

// Makes the global array `array` of nodes that hold only these names, and registers it with the node-array manager
// of `objects` (made on demand), so that the names are nodes that exist.
inline void AddPlainNodes(Script::CSymbolTable& table, Obj::CObjectSystem& objects, const char* array,
                          std::initializer_list<const char*> names)
{
	auto* nodes = new Script::CArray;
	nodes->SetSizeAndType(static_cast<uint32_t>(names.size()), Script::ESymbolType::Structure);
	uint32_t i = 0;
	for (const char* name : names)
	{
		auto* node = new Script::CStruct;
		node->AddChecksum(Name("name"), Name(name));
		nodes->SetStructure(i++, node);
	}
	Script::CSymbolTableEntry* global = table.NewSymbol(Name(array));
	global->type = static_cast<uint8_t>(Script::ESymbolType::Array);
	global->value.array = nodes; // the global owns it
	EXPECT_TRUE(objects.CreateNodeArrays()->AddNodeArray(Name(array), true, 0, 0, false));
}

// "init:<label>", "update:<label>", "finalize:<label>", "killed:<label>", "hide:<label>=<0|1>",
// "suspend:<label>=<0|1>", "teleport:<label>", "probe:<label>", "destroyed:<label>".
inline std::vector<std::string>& Events() { return ScheduleTest::Events(); }

// Initialised from a structure: "label" (a string) names it in events, "answer" (an integer) is what it answers
// to Probe (default 2, not mine), the flag "kills" makes its update kill the object.
class CTestComponent : public Obj::CBaseComponent
{
public:
	explicit CTestComponent(uint32_t type) : CBaseComponent(type) {}
	~CTestComponent() override { Events().push_back("destroyed:" + label); }

	void InitFromStructure(Script::CStruct* params) override
	{
		const char* text = nullptr;
		if (params->GetString(Name("label"), &text))
			label = text;
		params->GetInteger(Name("answer"), &answer);
		kills = params->ContainsFlag(Name("kills"));
		Events().push_back("init:" + label);
	}
	void Update() override
	{
		Events().push_back("update:" + label);
		if (kills)
			GetObject()->Kill();
	}
	void Finalize() override { Events().push_back("finalize:" + label); }
	void OnObjectKilled() override { Events().push_back("killed:" + label); }
	void Suspend(bool suspend) override
	{
		CBaseComponent::Suspend(suspend);
		Events().push_back("suspend:" + label + "=" + (suspend ? "1" : "0"));
	}
	void Hide(bool hide) override { Events().push_back("hide:" + label + "=" + (hide ? "1" : "0")); }
	void Teleport() override { Events().push_back("teleport:" + label); }
	int CallMemberFunction(uint32_t name, Script::CStruct*, Script::CScript*) override
	{
		if (name != kProbe)
			return 2;
		Events().push_back("probe:" + label);
		return answer;
	}

	std::string label = "?";
	int32_t answer = 2;
	bool kills = false;
};

inline Obj::CBaseComponent* MakeAlpha() { return new CTestComponent(kAlpha); }
inline Obj::CBaseComponent* MakeBeta() { return new CTestComponent(kBeta); }

// A component structure {component = <type> label = "<label>"}.
inline Script::CStruct Component(uint32_t type, const char* label, int answer = 2)
{
	Script::CStruct structure;
	structure.AddChecksum(Name("component"), type);
	structure.AddString(Name("label"), label);
	structure.AddInteger(Name("answer"), answer);
	return structure;
}

// Labels of the components of an object, in creation order.
inline std::string Labels(const Obj::CCompositeObject& object)
{
	std::string text;
	for (const Obj::CBaseComponent* c = object.GetFirstComponent(); c != nullptr; c = c->GetNextInObject())
		text += (text.empty() ? "" : " ") + static_cast<const CTestComponent*>(c)->label;
	return text;
}

inline std::string Joined(const std::vector<std::string>& items)
{
	std::string text;
	for (const std::string& item : items)
		text += (text.empty() ? "" : " ") + item;
	return text;
}

// The schedule (with or without "pass_default"), then the tracker, then the manager, so that the manager goes
// first.
// The update groups made while it lives come from a pool of its own, so that a test can count the groups still held.
struct SCountedGroups
{
	using Groups = Script::CEnginePooled<Script::EScriptPool::ComponentGroup>;
	Mem::CPool pool{static_cast<int>(sizeof(Obj::CComponentGroup)), 16, "counted groups", 0, nullptr};
	SCountedGroups()
	{
		Groups::SetPool(0, &pool);
		Groups::SetCurrentPool(0);
	}
	~SCountedGroups()
	{
		Groups::SetCurrentPool(-1);
		Groups::SetPool(0, nullptr);
	}
	SCountedGroups(const SCountedGroups&) = delete;
	SCountedGroups& operator=(const SCountedGroups&) = delete;
	int Held() const { return pool.GetUsedCount(); }
};

class CCompositeWorld
{
public:
	explicit CCompositeWorld(bool defaultPass = true, const Obj::SObjectServices& services = Obj::NullObjectServices())
	    : manager(services, &tracker, &scope.schedule)
	{
		auto processors = scope.schedule.processorGroups.CreateDesc();
		auto* storage = static_cast<Obj::CProcessorDesc*>(processors->processors.field.storage);
		const std::pair<uint32_t, uint32_t> kinds[] = {{Name("components"), Obj::kProcessorDefault},
		                                               {Name("scripts"), Obj::kProcessorScriptUpdate}};
		for (const auto& [name, type] : kinds)
		{
			Obj::CProcessorDesc& desc = storage[processors->processors.field.count++];
			desc.name = name;
			desc.task.name = type;
		}
		scope.schedule.processors.Init(processors);
		if (defaultPass)
		{
			auto group = scope.schedule.passGroups.CreateDesc();
			auto* passes = static_cast<Obj::CPassDesc*>(group->passes.field.storage);
			Obj::CPassDesc& pass = passes[group->passes.field.count++];
			pass.name = Obj::kPassDefault;
			auto* ids = static_cast<uint32_t*>(pass.processors.field.storage);
			ids[pass.processors.field.count++] = Name("scripts");
			ids[pass.processors.field.count++] = Name("components");
			scope.schedule.passes.Init(group);
		}
		manager.RegisterComponent(kAlpha, MakeAlpha, nullptr, "Alpha");
		manager.RegisterComponent(kBeta, MakeBeta, nullptr, "Beta");
		manager.RegisterComponent(kGhost, nullptr, nullptr, "Ghost");
		Events().clear();
	}

	ScheduleTest::CScheduleScope scope;
	ObjTest::CMapTracker tracker;
	Obj::CCompositeObjectManager manager;
};

} // namespace CompositeTest
