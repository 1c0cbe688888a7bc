/*
 * Stores state descriptions by name and prepares the parameters that go with state changes. Script
 * entries are split by kind: those with "ref" become pairs in a pass table, those with "val"
 * become components of a structure owned by the response. Registration copies its inputs, and
 * lookups return shared handles.
 */
#include "objects/model/state_registry.h"

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace fsm
{

namespace
{

using namespace Crc::literals;
using Script::CComponent;
using Script::CStruct;
using Script::ESymbolType;

constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kRef = "ref"_crc;
constexpr uint32_t kVal = "val"_crc;
constexpr uint32_t kNoName = "no_name"_crc;

// Scripts, functions and structures are kept by name rather than copied out of the global.
bool KeptByName(ESymbolType type)
{
	switch (type)
	{
	case ESymbolType::Script:
	case ESymbolType::ScriptFunction:
	case ESymbolType::MemberFunction:
	case ESymbolType::Structure:
		return true;
	default:
		return false;
	}
}

} // namespace

// Takes a copy, so the source may go away afterwards. A null source leaves the parameters empty.
CParams::CParams(const CStruct* source)
{
	if (source != nullptr)
		m_struct = std::make_unique<CStruct>(*source);
}

CParams& CParams::operator=(const CParams& other)
{
	if (this != &other)
		m_struct = other.m_struct ? std::make_unique<CStruct>(*other.m_struct) : nullptr;
	return *this;
}

// Takes ownership of the structure, so the caller must not delete it; null just empties the
// parameters.
void CParams::Reset(CStruct* owned) { m_struct.reset(owned); }

void CParamPassTbl::Build(std::span<const CStruct* const> entries)
{
	m_passes.clear();
	for (const CStruct* entry : entries)
	{
		uint32_t reference = 0;
		// Entries without "ref" are passed over silently, as the same list may carry "val" entries
		// meant for BuildParams.
		if (entry == nullptr || !entry->GetChecksum(kRef, &reference))
			continue;
		uint32_t name = 0;
		if (!entry->GetChecksum(kName, &name))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "state params: the \"ref\" entry %08X has no \"name\"; it is left out", reference);
			continue;
		}
		m_passes.push_back({reference, name});
	}
}

void CResponse::BuildParams(std::span<const CStruct* const> entries)
{
	params.Reset();
	auto built = std::make_unique<CStruct>();
	for (const CStruct* entry : entries)
	{
		const CComponent* val = entry != nullptr ? entry->FindNamedComponent(kVal) : nullptr;
		if (val == nullptr)
			continue;
		uint32_t name = 0;
		if (!entry->GetChecksum(kName, &name))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
			          "state params: a \"val\" entry has no \"name\"; it is left out");
			continue;
		}
		auto* copy = new CComponent;
		// A name is replaced by the global it stands for: if it resolves to an integer 5, the
		// response carries 5. A name that resolves to nothing, or to a script or structure, is
		// copied as the name.
		const Script::CSymbolTableEntry* symbol =
		    val->GetType() == ESymbolType::Name ? Script::ResolveSymbol(val->value.checksum) : nullptr;
		if (symbol == nullptr || KeptByName(symbol->GetType()))
			Script::CopyComponent(copy, val, false, false);
		else
		{
			CComponent global;
			global.SetType(symbol->GetType());
			global.value = symbol->value;
			Script::CopyComponent(copy, &global, false, false);
		}
		// The special name "no_name" becomes 0, which makes the component unnamed.
		copy->name = name == kNoName ? 0 : name;
		built->AddComponent(copy);
	}
	// With no usable entry the parameters stay empty instead of holding an empty structure.
	if (built->GetHead() != nullptr)
		params.Reset(built.release());
}

void CStateRegistry::Register(uint32_t name, uint32_t task, const CStruct* taskParams,
                              const std::vector<CTransition>& transitions)
{
	// Emplacing does not replace an existing key, so the old state has to go first. Handles
	// already given out keep the old description alive.
	m_states.erase(name);
	auto desc = std::make_shared<CStateDesc>();
	desc->name = name;
	desc->task = task;
	desc->taskParams = CParams(taskParams);
	desc->transitions = transitions;
	m_states.emplace(name, std::move(desc));
}

CStateRegistry::Handle CStateRegistry::Find(uint32_t name) const
{
	const auto found = m_states.find(name);
	return found != m_states.end() ? found->second : Handle{};
}

} // namespace fsm
