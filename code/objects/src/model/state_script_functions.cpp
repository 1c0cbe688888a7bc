/*
 * Builds a state's description from the script structure given to RegisterState and hands it to
 * the state registry; a second command empties that registry. Reading works from the outside in:
 * each transition entry is read into events, conditions and responses, and the responses are
 * grouped into sets on the way. The lookups are tolerant, so an absent or mistyped list counts as
 * empty, and registration fails just for null parameters or a missing state name. The table at the
 * end pairs the script names with the member functions that run them.
 */
#include "objects/model/state_script_functions.h"

#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "objects/model/state_registry.h"

namespace fsm
{

namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CScript;
using Script::CStruct;
using Script::ESymbolType;

constexpr uint32_t kStateName = "name"_crc;
constexpr uint32_t kParams = "params"_crc;

// The structures of an array of structures; anything else (logged when not empty) holds none.
std::vector<const CStruct*> StructuresOf(const CStruct* owner, uint32_t key)
{
	// The pointers are borrowed from the owner's array and are not freed by the caller, so the
	// vector must not outlive the owner.
	std::vector<const CStruct*> structures;
	CArray* array = nullptr;
	if (owner == nullptr || !owner->GetArray(key, &array) || array == nullptr || array->GetSize() == 0)
		return structures;
	if (array->GetType() != ESymbolType::Structure)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "RegisterState: the list %08X holds no structures; it is read as empty", key);
		return structures;
	}
	// Null elements are left out, so the callers can dereference each pointer without a test.
	for (uint32_t index = 0; index < array->GetSize(); ++index)
		if (const CStruct* structure = array->GetStructure(index))
			structures.push_back(structure);
	return structures;
}

// A sub-structure's "name" and a pointer to its "params" (null when absent).
void ReadNamed(const CStruct* owner, uint32_t key, uint32_t* name, const CStruct** params)
{
	*name = 0;
	*params = nullptr;
	CStruct* named = nullptr;
	if (owner == nullptr || !owner->GetStructure(key, &named) || named == nullptr)
		return;
	named->GetChecksum(kStateName, name);
	CStruct* found = nullptr;
	if (named->GetStructure(kParams, &found))
		*params = found;
}

// A checksum that resolves to no symbol counts as a plain state. ReadResponse uses the answer to
// choose between entering a state and running a script.
bool StateIsScript(uint32_t state)
{
	const Script::CSymbolTableEntry* symbol = Script::ResolveSymbol(state);
	if (symbol == nullptr)
		return false;
	const ESymbolType type = symbol->GetType();
	return type == ESymbolType::Script || type == ESymbolType::ScriptFunction || type == ESymbolType::MemberFunction;
}

// `extra` owns the structure that may be made here, because `params` holds bare pointers. The
// caller passes it in so that the structure outlives the building of the tables below.
CResponse ReadResponse(const CStruct& entry, std::vector<std::unique_ptr<CStruct>>& extra)
{
	CResponse response;
	const CStruct* conditionParams = nullptr;
	ReadNamed(&entry, "condition"_crc, &response.conditionName, &conditionParams);
	response.conditionParams = CParams(conditionParams);
	// A weight of 0 counts as given. A negative weight stays in the response but leaves the flag
	// clear, as a missing one does.
	if (entry.GetFloat("weight"_crc, &response.weight) && response.weight >= 0.0f)
		response.flags |= CResponse::kFlagWeightGiven;
	entry.GetChecksum("state"_crc, &response.targetState);

	std::vector<const CStruct*> params = StructuresOf(&entry, kParams);
	// A script cannot be entered like a state, so the response is sent to kScriptState and the
	// script's checksum travels as one more parameter. For a script S the list gains {name:
	// kScriptParam, val: S}. The checksum must be stored before targetState is overwritten.
	if (StateIsScript(response.targetState))
	{
		auto pass = std::make_unique<CStruct>();
		pass->AddChecksum(kStateName, kScriptParam);
		pass->AddChecksum("val"_crc, response.targetState);
		// The bare pointer is taken before the move; moving the unique_ptr into `extra` leaves the
		// structure at the same address.
		params.push_back(pass.get());
		extra.push_back(std::move(pass));
		response.targetState = kScriptState;
	}
	// Both are built after the script entry has been appended, otherwise the script state would
	// not learn which script to run.
	response.passTable.Build(params);
	response.BuildParams(params);
	return response;
}

CTransition ReadTransition(const CStruct& entry)
{
	CTransition transition;
	uint32_t recur = 0;
	transition.recur = entry.GetChecksum("recur"_crc, &recur) && recur == "true"_crc;

	CArray* events = nullptr;
	if (entry.GetArray("events"_crc, &events) && events != nullptr && events->GetSize() != 0)
	{
		if (events->GetType() == ESymbolType::Name)
			for (uint32_t index = 0; index < events->GetSize(); ++index)
				transition.events.push_back(events->GetChecksum(index).GetValue());
		else
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "RegisterState: \"events\" holds no names; the transition has no events");
	}

	for (const CStruct* condition : StructuresOf(&entry, "conditions"_crc))
	{
		CTransition::CCondition read;
		condition->GetChecksum(kStateName, &read.name);
		CStruct* params = nullptr;
		read.params = CParams(condition->GetStructure(kParams, &params) ? params : nullptr);
		uint32_t result = 0;
		// The condition is expected to hold unless "result" is the name "false"; a missing or
		// different value also means true.
		read.expectedResult = !(condition->GetChecksum("result"_crc, &result) && result == "false"_crc);
		transition.conditions.push_back(std::move(read));
	}

	for (const CStruct* responseEntry : StructuresOf(&entry, "responses"_crc))
	{
		uint32_t replacement = 0;
		responseEntry->GetChecksum("replacement"_crc, &replacement);
		std::vector<std::unique_ptr<CStruct>> extra;
		CResponse response = ReadResponse(*responseEntry, extra);
		// The set is looked up again for each response, so no pointer is kept while the list
		// grows. Replacements 0, A, 0 give two sets: the first holds the first and third
		// responses, the second holds the one for A. Sets and responses keep the order of the
		// script.
		CResponseSet* set = nullptr;
		for (CResponseSet& candidate : transition.responseSets)
			if (candidate.id == replacement)
				set = &candidate;
		if (set == nullptr)
			set = &transition.responseSets.emplace_back(CResponseSet{replacement, {}});
		set->responses.push_back(std::move(response));
	}
	return transition;
}

} // namespace

bool CStateScriptFunctions::RegisterState(CStruct* params, CScript*)
{
	uint32_t name = 0;
	if (params == nullptr || !params->GetChecksum(kStateName, &name))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "RegisterState: no \"name\" given; nothing is registered");
		return false;
	}
	uint32_t task = 0;
	const CStruct* taskParams = nullptr;
	// The task is optional: without one the state is registered with task name 0 and null
	// parameters.
	ReadNamed(params, "task"_crc, &task, &taskParams);

	std::vector<CTransition> transitions;
	for (const CStruct* entry : StructuresOf(params, "transitions"_crc))
		transitions.push_back(ReadTransition(*entry));
	m_registry.Register(name, task, taskParams, transitions);
	return true;
}

// Ignores its arguments and reports success even when there was nothing to remove.
bool CStateScriptFunctions::UnregisterAllStates(CStruct*, CScript*)
{
	m_registry.RemoveAll();
	return true;
}

namespace
{

using StateFamily = CStateScriptFunctions;

// The rows have static storage, so the span returned below stays valid for the whole run.
constexpr Script::SFunctionRow kRows[] = {
    {"RegisterState", Script::Member<&StateFamily::RegisterState>()},
    {"UnregisterAllStates", Script::Member<&StateFamily::UnregisterAllStates>()},
};

} // namespace

std::span<const Script::SFunctionRow> StateScriptFunctionRows() { return kRows; }

} // namespace fsm
