// A small symbol table for value tests: globals kept in a map, read by lookups through a lookup scope for the life
// of the object (the table read before comes back afterwards).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/crc.h"
#include "core/mem_alloc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/script_strings.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/symbol_lookup.h"

namespace ScriptTest
{

class CTestSymbols : public Script::ISymbolTable
{
public:
	CTestSymbols() : m_scope(*this) {}
	~CTestSymbols() override
	{
		for (auto& [name, entry] : m_entries)
			Script::FreeValue(entry->GetType(), entry->value);
	}
	CTestSymbols(const CTestSymbols&) = delete;
	CTestSymbols& operator=(const CTestSymbols&) = delete;

	Script::CSymbolTableEntry* Find(uint32_t name) const override
	{
		auto found = m_entries.find(name);
		return found != m_entries.end() ? found->second.get() : nullptr;
	}

	// The global takes the value over.
	Script::CSymbolTableEntry* Add(uint32_t name, Script::ESymbolType type, Script::UValue value)
	{
		auto entry = std::make_unique<Script::CSymbolTableEntry>();
		entry->name = name;
		entry->SetType(type);
		entry->value = value;
		Script::CSymbolTableEntry* added = entry.get();
		if (auto old = m_entries.find(name); old != m_entries.end())
			Script::FreeValue(old->second->GetType(), old->second->value);
		m_entries[name] = std::move(entry);
		// As the symbol table does when it links a symbol.
		Script::CResolutionCount::Advance();
		return added;
	}
	void AddInteger(uint32_t name, int32_t value)
	{
		Add(name, Script::ESymbolType::Integer, Script::UValue::FromInteger(value));
	}
	void AddFloat(uint32_t name, float value)
	{
		Add(name, Script::ESymbolType::Float, Script::UValue::FromFloat(value));
	}
	void AddName(uint32_t name, uint32_t value)
	{
		Add(name, Script::ESymbolType::Name, Script::UValue::FromChecksum(value));
	}
	void AddString(uint32_t name, const char* text)
	{
		Add(name, Script::ESymbolType::String, Script::UValue::FromPointer(Script::CopyString(text)));
	}
	// Owned by the table from now on.
	Script::CStruct* AddStructure(uint32_t name, Script::CStruct* structure = nullptr)
	{
		if (structure == nullptr)
			structure = new Script::CStruct;
		Add(name, Script::ESymbolType::Structure, Script::UValue::FromPointer(structure));
		return structure;
	}
	// A copy of the payload, freed with the global.
	const uint8_t* AddScript(uint32_t name, const uint8_t* bytes, size_t size)
	{
		auto* copy = static_cast<uint8_t*>(Mem::AlignedAlloc(size));
		std::memcpy(copy, bytes, size);
		Add(name, Script::ESymbolType::Script, Script::UValue::FromPointer(copy));
		return copy;
	}
	void Remove(uint32_t name)
	{
		if (auto old = m_entries.find(name); old != m_entries.end())
		{
			Script::FreeValue(old->second->GetType(), old->second->value);
			m_entries.erase(old);
			Script::CResolutionCount::Advance();
		}
	}

private:
	Script::CSymbolLookupScope m_scope;
	std::unordered_map<uint32_t, std::unique_ptr<Script::CSymbolTableEntry>> m_entries;
};

} // namespace ScriptTest
