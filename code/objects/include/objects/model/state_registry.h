// The state-machine registry: state descriptions that scripts declare (RegisterState) kept by name for them. The
// object system owns the engine's registry (object_system.h); tests make their own.
//
// A state names a task (a script structure name with parameters) and lists transitions; a transition lists the
// events that trigger it, the conditions that must hold and sets of weighted responses, each leading to a target
// state and passing parameters to it. The program only stores the descriptions: it neither looks states up nor
// runs them. Every record owns deep copies of its parameter structures, so copying a record copies them too.
//
// Registering a name again replaces the old description; a description lives while some handle to it remains.
// Main thread only, no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "gel/scripting/values/struct.h"

namespace fsm
{

// An owned, possibly null, deep copy of a script structure; copying it copies the structure.
class CParams
{
public:
	CParams() = default;
	explicit CParams(const Script::CStruct* source);
	CParams(const CParams& other) : CParams(other.Get()) {}
	CParams(CParams&&) noexcept = default;
	CParams& operator=(const CParams& other);
	CParams& operator=(CParams&&) noexcept = default;

	const Script::CStruct* Get() const { return m_struct.get(); }
	explicit operator bool() const { return m_struct != nullptr; }
	void Reset(Script::CStruct* owned = nullptr);

private:
	std::unique_ptr<Script::CStruct> m_struct;
};

// One parameter a response passes by reference: the target state reads `name` from the source's `reference`.
struct CParamPass
{
	uint32_t reference = 0;
	uint32_t name = 0;
};

class CParamPassTbl
{
public:
	// Rebuilds the table from a response's "params" entries: one pass per entry that has a "ref", in order.
	// An entry with a "ref" but no "name" is left out (logged).
	void Build(std::span<const Script::CStruct* const> entries);
	const std::vector<CParamPass>& Passes() const { return m_passes; }

private:
	std::vector<CParamPass> m_passes;
};

struct CResponse
{
	enum : uint8_t
	{
		kFlagWeightGiven = 1u << 0,
	};

	// Rebuilds `params` from the "val" entries, in order, each named by the entry's "name" ("no_name": unnamed).
	// A "val" that is a name takes the value of the global it resolves to unless that global is a script, a
	// function or a structure, or the name is no global: then the name itself is kept. No "val" at all: null.
	void BuildParams(std::span<const Script::CStruct* const> entries);

	uint32_t conditionName = 0;
	CParams conditionParams;
	float weight = -1.0f;
	uint32_t targetState = 0;
	uint8_t flags = 0;
	CParamPassTbl passTable;
	CParams params;
};

// Responses that share one "replacement" identifier, in declaration order.
struct CResponseSet
{
	uint32_t id = 0;
	std::vector<CResponse> responses;
};

struct CTransition
{
	struct CCondition
	{
		uint32_t name = 0;
		CParams params;
		bool expectedResult = true;
	};

	std::vector<uint32_t> events;
	std::vector<CCondition> conditions;
	std::vector<CResponseSet> responseSets;
	bool recur = false;
};

struct CStateDesc
{
	uint32_t name = 0;
	uint32_t task = 0;
	CParams taskParams;
	std::vector<CTransition> transitions;
};

class CStateRegistry
{
public:
	using Handle = std::shared_ptr<const CStateDesc>;

	// Stores a new description (deep copies of the parameters and transitions) under `name`, dropping this
	// registry's handle to any description of that name.
	void Register(uint32_t name, uint32_t task, const Script::CStruct* taskParams,
	              const std::vector<CTransition>& transitions);
	void RemoveAll() { m_states.clear(); }

	// The description of the name, or an empty handle.
	Handle Find(uint32_t name) const;
	size_t Size() const { return m_states.size(); }

private:
	std::unordered_map<uint32_t, Handle> m_states;
};

} // namespace fsm
