// Node flags: named booleans that decide which level nodes exist, and the node commands their changes cause.
//
// A node names up to two condition flags under the condition keys (set by Reset). It is created while its
// conditions hold and destroyed when one goes off. When the node is parsed, a condition whose flag does not exist
// counts as set; when the other flag changes it counts as unset, so such a node never reacts to the change.
//
// The table has 512 entries: a flag lives in entry (name & 0x1FF) or the next free one after it (wrapping), found
// within at most 512 probes; a full table refuses a new flag. Watch records tie a flag to the nodes that depend on
// it, so a change touches only those. Commands run at once or wait in a queue that the idle work runs one per call.
//
// The node-array parser owns the table the program uses (node_parser.h); tests construct their own. Main thread
// only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "gel/scripting/values/script_fwd.h"

namespace NodeAr
{

class CNodeArrayManager;
class CNodeArrayParser;

inline constexpr int kNodeFlagCount = 512;
// The condition keys the program uses (their names are not known, only their checksums).
inline constexpr uint32_t kConditionKeyA = 0x3e69df29;
inline constexpr uint32_t kConditionKeyB = 0xf71dc1d1;

enum NodeCommand : int
{
	kNodeCommandCreate = 0,
	kNodeCommandDestroy = 1,
};

// What a node says about itself when it is parsed.
struct CNodeInfo
{
	uint32_t name = 0;
	uint32_t masterName = 0;
	uint32_t classId = 0;
	bool createdAtStart = false;
	bool absentInNetGames = false; // recognised flag; never set
	bool flag14 = false;           // the unnamed flag 0xa6b80706
	bool trickObject = false;
	uint32_t flagAName = 0;
	uint32_t flagBName = 0;
	int flagAIndex = -1;
	int flagBIndex = -1;
	bool flagAValue = true;
	bool flagBValue = true;
	bool hasFlagA = false; // the named flag exists in the table
	bool hasFlagB = false;
};

// Runs a node command: 0 creates the node, 1 destroys it. The result is the command's.
using NodeCommandRunner = std::function<bool(uint32_t node, int command)>;

class CNodeFlags
{
public:
	CNodeFlags();

	// Stores the condition keys, empties the table, its watches and the command queue.
	void Reset(uint32_t keyA, uint32_t keyB);
	uint32_t GetKeyA() const { return m_keyA; }
	uint32_t GetKeyB() const { return m_keyB; }
	uint32_t GetCount() const { return m_count; }

	bool Find(uint32_t name, int* index) const;
	// False for an unknown flag.
	bool GetValue(uint32_t name) const;
	bool Exists(uint32_t name) const;
	// An existing flag is changed (Change with queue 0); a new one is stored even while locked. False when the
	// table is full (logged) or the name is 0.
	bool Create(uint32_t name, bool value);
	// Nothing while locked, for an unknown flag or when the value is already set; otherwise stores it and runs
	// (queue 0, 2, ...) or queues (queue 1) the commands of the nodes that watch the flag and whose other
	// condition, if they name one, is a set flag.
	void Change(uint32_t name, bool value, int queue);
	void SetLocked(bool locked) { m_locked = locked; }
	bool IsLocked() const { return m_locked; }

	CNodeInfo ReadNodeInfo(const Script::CStruct* node) const;
	void AddWatches(const CNodeInfo& info);
	void RemoveWatches(const Script::CStruct* node);
	bool IsNodeCreatedAtStart(const Script::CStruct* node) const;

	bool HasPendingCommands() const { return !m_queue.empty(); }
	bool ProcessNextCommand();
	// Drops the queued commands whose nodes are not among `nodes` (null: none are).
	void PruneCommands(CNodeArrayManager* nodes);
	void ClearCommands() { m_queue.clear(); }
	bool RunCommand(uint32_t node, int command) const;
	// The runner the commands go to (the owning parser's DoNodeCommand; none by default: commands do nothing).
	void SetCommandRunner(NodeCommandRunner runner) { m_runner = std::move(runner); }

	// Adds "NodeFlags" {on = [set flags], off = [unset flags]} (table order) to `out`.
	void Write(Script::CStruct* out) const;
	// Nothing while locked; otherwise creates every "on" flag set, then every "off" flag clear.
	void Read(const Script::CStruct* in);

	// Entry `index`'s name and value, for listings.
	uint32_t GetEntryName(int index) const { return m_names[index]; }
	bool GetEntryValue(int index) const { return m_values[index]; }

private:
	struct SWatch
	{
		uint32_t node;
		uint32_t flagA;
		uint32_t flagB;
	};
	struct SQueued
	{
		uint32_t node;
		int command;
	};

	void AddWatch(int index, const CNodeInfo& info);

	uint32_t m_names[kNodeFlagCount] = {};
	bool m_values[kNodeFlagCount] = {};
	std::vector<SWatch> m_watches[kNodeFlagCount]; // oldest first
	uint32_t m_count = 0;
	bool m_locked = false;
	uint32_t m_keyA = kConditionKeyA;
	uint32_t m_keyB = kConditionKeyB;
	std::deque<SQueued> m_queue;
	NodeCommandRunner m_runner;
};

// The node commands that the object framework carries out: 0 creates the named node's thing, 1 destroys it,
// through the parser's interfaces, on a node of the parser's node arrays. False (logged) for an unknown node or
// command and a class without an interface.
bool DoNodeCommand(CNodeArrayParser& parser, uint32_t node, int command);

} // namespace NodeAr
