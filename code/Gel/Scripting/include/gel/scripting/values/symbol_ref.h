// Cached-value holders: game records that read a global every frame keep one, and read its cached word until a
// script-file load or unload (or a script's change of that global) invalidates it.
//
// Use: when IsValid() is false, call Attach() and then SetValid(true); read GetType() and GetValue(). Holders are
// linked in one list of all attached holders; a holder leaves it on Detach or when it is destroyed. Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/value_types.h"

namespace Script
{

class CSymbolRef
{
public:
	explicit CSymbolRef(uint32_t name = 0) : m_name(name) {}
	~CSymbolRef() { Detach(); }
	CSymbolRef(const CSymbolRef&) = delete;
	CSymbolRef& operator=(const CSymbolRef&) = delete;

	// Copies the type and value of the newest symbol of the name (no resolution; type 0 and value 0 when there is
	// none) and joins the holder list if not yet in it. Leaves the valid flag as it is.
	void Attach();
	// Leaves the holder list.
	void Detach();

	uint32_t GetName() const { return m_name; }
	// A new name takes effect at the next Attach; the cache becomes invalid.
	void SetName(uint32_t name)
	{
		m_name = name;
		m_valid = false;
	}
	bool IsValid() const { return m_valid; }
	void SetValid(bool valid) { m_valid = valid; }
	bool IsLinked() const { return m_linked; }
	ESymbolType GetType() const { return m_type; }
	UValue GetValue() const { return m_value; }

private:
	friend void InvalidateSymbolRefs();
	friend void InvalidateSymbolRef(uint32_t name);

	UValue m_value{};
	bool m_valid = false;
	bool m_linked = false;
	ESymbolType m_type = ESymbolType::None;
	uint32_t m_name = 0;
	CSymbolRef* m_next = nullptr;
};

// Clears the valid flag of every attached holder (after every script-file load and unload).
void InvalidateSymbolRefs();
// Clears it in the attached holders of that name.
void InvalidateSymbolRef(uint32_t name);

} // namespace Script
