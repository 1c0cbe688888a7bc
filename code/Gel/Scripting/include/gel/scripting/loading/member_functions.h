// Member functions: operations of an object or of one of its components that scripts call by name.
//
// Each class that offers member functions keeps a static table of entries and registers it once; every entry gets
// an index in the member-entry table, which is what a bound member-call token carries and what a member-function
// symbol holds. Index 0 means "no entry": the symbol of a name known only by name (the list below) holds 0, and a
// call by such a name goes to the default member operation of the object or component it is sent to.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace Script
{

class CStruct;
class CScript;

// Runs a member function on `target`, the object or component that the entry's class key selects, passed as the
// class's own registration convention defines (the object framework supplies both sides).
using MemberHandler = bool (*)(void* target, CStruct* params, CScript* script);

struct SMemberEntry
{
	uint32_t method;       // name checksum of the member function; 0 ends a table
	uint32_t classKey;     // "object", "compositeobject" or a component type checksum: where the call goes
	MemberHandler handler; // null: answered by the default member operation with the method's name
};

inline constexpr uint32_t kMemberFunctionNameCount = 90;
inline constexpr uint32_t kNoMemberEntry = 0;

// The member-function names registered without an entry, in registration order.
std::span<const char* const> MemberFunctionNames();

class CMemberEntryTable
{
public:
	CMemberEntryTable();

	// Index of `entry`, adding it when it is new; the same entry registered again keeps its index. The entry must
	// outlive the table (member tables are static data).
	uint32_t Add(const SMemberEntry& entry);

	// The entry at `index`; null for kNoMemberEntry or an index never handed out.
	const SMemberEntry* GetEntry(uint32_t index) const;

	// Index of the entry added last for `method` (the one its symbol shows), or kNoMemberEntry.
	uint32_t FindNewest(uint32_t method) const;

	uint32_t Count() const { return static_cast<uint32_t>(m_entries.size() - 1); }

private:
	std::vector<const SMemberEntry*> m_entries; // slot 0 stands for "no entry"
	std::unordered_map<const SMemberEntry*, uint32_t> m_indexOf;
	std::unordered_map<uint32_t, uint32_t> m_newestByMethod;
};

} // namespace Script
