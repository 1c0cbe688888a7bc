/*
 * Keeps named on/off flags in an open-addressed table and, for each flag, a list of the nodes that
 * depend on it. Reset sets the two keys under which a node names its flags, so it must run before
 * nodes are read. The flags have to exist before that as well, since watches are added only for
 * flags that are found. Changing a flag then creates or destroys the watching nodes through the
 * command runner, at once or by way of a queue that ProcessNextCommand empties one by one. Write
 * and Read carry the flag values through a script structure.
 */
#include "objects/nodes/node_flags.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_parser.h"

namespace NodeAr
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kFlagNodeName = "name"_crc;
constexpr uint32_t kMasterName = "MasterName"_crc;
constexpr uint32_t kFlagNodeClass = "class"_crc;
constexpr uint32_t kCreatedAtStart = "CreatedAtStart"_crc;
constexpr uint32_t kTrickObject = "TrickObject"_crc;
constexpr uint32_t kFlag14 = 0xa6b80706;
constexpr uint32_t kNodeFlags = "NodeFlags"_crc;
constexpr uint32_t kOn = "on"_crc;
constexpr uint32_t kFlagOff = "off"_crc;

} // namespace

CNodeFlags::CNodeFlags() = default;

// The watch lists are addressed by table entry, so they have to be cleared together with the
// names; otherwise a new flag would inherit the watches of the old one. The lock and the command
// runner stay as they are.
void CNodeFlags::Reset(uint32_t keyA, uint32_t keyB)
{
	m_keyA = keyA;
	m_keyB = keyB;
	std::fill(std::begin(m_names), std::end(m_names), 0u);
	std::fill(std::begin(m_values), std::end(m_values), false);
	for (std::vector<SWatch>& watches : m_watches)
		watches.clear();
	m_count = 0;
	m_queue.clear();
}

// Probes from the entry given by the low bits of the name, wrapping at the end; the mask requires
// kNodeFlagCount to be a power of two. Flags are not removed singly, so an empty entry ends the
// search. Zero marks an empty entry and cannot be a flag name.
bool CNodeFlags::Find(uint32_t name, int* index) const
{
	if (name == 0)
		return false;
	for (int step = 0; step < kNodeFlagCount; ++step)
	{
		// Two names that differ by kNodeFlagCount start at the same entry, and the one created
		// second lies in the next free entry after it.
		const int entry = static_cast<int>((name + static_cast<uint32_t>(step)) & (kNodeFlagCount - 1));
		if (m_names[entry] == name)
		{
			*index = entry;
			return true;
		}
		if (m_names[entry] == 0)
			return false;
	}
	return false;
}

// A flag that does not exist reads as false; Exists tells the two cases apart.
bool CNodeFlags::GetValue(uint32_t name) const
{
	int index = 0;
	return Find(name, &index) && m_values[index];
}

bool CNodeFlags::Exists(uint32_t name) const
{
	int index = 0;
	return Find(name, &index);
}

// True means that the flag exists afterwards. An existing flag goes through Change, which runs the
// commands of its watching nodes at once and leaves the value alone while the flags are locked. A
// new flag triggers nothing, since nodes can watch only flags that already exist.
bool CNodeFlags::Create(uint32_t name, bool value)
{
	if (name == 0)
		return false;
	if (Exists(name))
	{
		Change(name, value, 0);
		return true;
	}
	for (int step = 0; step < kNodeFlagCount; ++step)
	{
		const int entry = static_cast<int>((name + static_cast<uint32_t>(step)) & (kNodeFlagCount - 1));
		if (m_names[entry] == 0)
		{
			m_names[entry] = name;
			m_values[entry] = value;
			++m_count;
			return true;
		}
	}
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "node flag 0x%08x refused: all %d node flags are in use",
	          name, kNodeFlagCount);
	return false;
}

void CNodeFlags::Change(uint32_t name, bool value, int queue)
{
	int index = 0;
	// Setting a flag to the value it already has issues no commands, so a node is not created
	// twice by repeated calls.
	if (m_locked || !Find(name, &index) || m_values[index] == value)
		return;
	// The value is stored before the commands run, so a handler that reads the flag sees the new
	// state.
	m_values[index] = value;
	// A command may parse or release nodes, which changes the watch lists: the walk runs over a copy.
	const std::vector<SWatch> watches = m_watches[index];
	for (const SWatch& watch : watches)
	{
		// Take a node with flags A and B, both off. Turning A on does nothing, and turning B on
		// then creates the node. Turning A off destroys it, and turning B off after that does
		// nothing because A no longer holds. An other flag of 0 means that the node has just one
		// condition.
		const uint32_t other = watch.flagA == name ? watch.flagB : watch.flagA;
		// The other condition must hold; one whose flag does not exist never does, so such a node never reacts.
		if (other != 0 && !GetValue(other))
			continue;
		const int command = value ? kNodeCommandCreate : kNodeCommandDestroy;
		// A queue value of 1 defers the command; other values run it before Change returns.
		if (queue == 1)
			m_queue.push_back({watch.node, command});
		else
			RunCommand(watch.node, command);
	}
}

// Takes a snapshot: the flag values are those at the time of the call. The table index is kept so
// that AddWatches need not search again, and is valid only if hasFlagA or hasFlagB is set.
CNodeInfo CNodeFlags::ReadNodeInfo(const Script::CStruct* node) const
{
	CNodeInfo info;
	if (node == nullptr)
		return info;
	node->GetChecksum(kFlagNodeName, &info.name);
	node->GetChecksum(kMasterName, &info.masterName);
	node->GetChecksum(kFlagNodeClass, &info.classId);
	info.createdAtStart = node->ContainsFlag(kCreatedAtStart);
	info.flag14 = node->ContainsFlag(kFlag14);
	info.trickObject = node->ContainsFlag(kTrickObject);
	if (node->GetChecksum(m_keyA, &info.flagAName) && Find(info.flagAName, &info.flagAIndex))
	{
		info.flagAValue = m_values[info.flagAIndex];
		info.hasFlagA = true;
	}
	if (node->GetChecksum(m_keyB, &info.flagBName) && Find(info.flagBName, &info.flagBIndex))
	{
		info.flagBValue = m_values[info.flagBIndex];
		info.hasFlagB = true;
	}
	// Flags can add the created-at-start state but not take it away from a node that states it
	// itself. A side without a known flag counts with the default value that CNodeInfo gives it.
	if ((info.hasFlagA || info.hasFlagB) && !info.createdAtStart)
		info.createdAtStart = info.flagAValue && info.flagBValue;
	return info;
}

void CNodeFlags::AddWatch(int index, const CNodeInfo& info)
{
	m_watches[index].push_back({info.name, info.flagAName, info.flagBName});
}

// A node with two flags is entered in both lists, each watch naming both flags, so a change of
// either one can test the other. Repeats are not filtered out: a node added twice gets its command
// twice unless RemoveWatches runs in between.
void CNodeFlags::AddWatches(const CNodeInfo& info)
{
	if (info.hasFlagA)
		AddWatch(info.flagAIndex, info);
	if (info.hasFlagB)
		AddWatch(info.flagBIndex, info);
}

// Finds the lists through the flags named in the node, so it must run while the node and its flags
// still exist. Nodes that share the name lose their watches in these lists too.
void CNodeFlags::RemoveWatches(const Script::CStruct* node)
{
	if (node == nullptr)
		return;
	uint32_t name = 0;
	node->GetChecksum(kFlagNodeName, &name);
	for (uint32_t key : {m_keyA, m_keyB})
	{
		uint32_t flag = 0;
		int index = 0;
		if (!node->GetChecksum(key, &flag) || !Find(flag, &index))
			continue;
		std::erase_if(m_watches[index], [name](const SWatch& w) { return w.node == name; });
	}
}

// One known flag that is off decides for false, and unknown flags are passed over. A node with
// flag A on and an unknown flag B gives true; a node with no known flag gives false.
bool CNodeFlags::IsNodeCreatedAtStart(const Script::CStruct* node) const
{
	if (node == nullptr)
		return false;
	if (node->ContainsFlag(kCreatedAtStart))
		return true;
	bool any = false;
	for (uint32_t key : {m_keyA, m_keyB})
	{
		uint32_t flag = 0;
		int index = 0;
		if (!node->GetChecksum(key, &flag) || !Find(flag, &index))
			continue;
		if (!m_values[index])
			return false;
		any = true;
	}
	return any;
}

bool CNodeFlags::ProcessNextCommand()
{
	if (m_queue.empty())
		return false;
	// The command is copied and taken off the queue first, because running it may add to the queue
	// or prune it.
	const SQueued next = m_queue.front();
	m_queue.pop_front();
	RunCommand(next.node, next.command);
	// True says that a command was taken, whether or not it succeeded.
	return true;
}

// Drops the queued commands whose node can no longer be found and keeps the order of the rest.
void CNodeFlags::PruneCommands(CNodeArrayManager* nodes)
{
	std::erase_if(m_queue, [nodes](const SQueued& queued) { return !NodeExists(nodes, queued.node); });
}

bool CNodeFlags::RunCommand(uint32_t node, int command) const { return m_runner && m_runner(node, command); }

// Flags that are off are written too, because Read creates the flags it finds listed and a flag
// left out would not exist after loading.
void CNodeFlags::Write(Script::CStruct* out) const
{
	std::vector<uint32_t> on;
	std::vector<uint32_t> off;
	for (int i = 0; i < kNodeFlagCount; ++i)
	{
		if (m_names[i] != 0)
			(m_values[i] ? on : off).push_back(m_names[i]);
	}
	auto toArray = [](const std::vector<uint32_t>& names, Script::CArray* array)
	{
		array->SetSizeAndType(static_cast<uint32_t>(names.size()), Script::ESymbolType::Name);
		for (uint32_t i = 0; i < names.size(); ++i)
			array->SetChecksum(i, names[i]);
	};
	Script::CArray onArray;
	Script::CArray offArray;
	toArray(on, &onArray);
	toArray(off, &offArray);
	Script::CStruct flags;
	flags.AddArray(kOn, &onArray);
	flags.AddArray(kFlagOff, &offArray);
	out->AddStructure(kNodeFlags, &flags);
}

// Merges into the present flags: those not listed keep their values. The "on" list is applied
// first, so a name in both lists ends up off. Changed flags run their commands during the load,
// since Create passes them to Change unqueued.
void CNodeFlags::Read(const Script::CStruct* in)
{
	if (m_locked || in == nullptr)
		return;
	Script::CStruct* flags = nullptr;
	Script::CArray* on = nullptr;
	Script::CArray* off = nullptr;
	if (!in->GetStructure(kNodeFlags, &flags) || flags == nullptr || !flags->GetArray(kOn, &on) ||
	    !flags->GetArray(kFlagOff, &off) || on == nullptr || off == nullptr)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "node flags not read: no \"NodeFlags\" with \"on\" and \"off\" arrays");
		return;
	}
	for (const auto& [array, value] : {std::pair{on, true}, std::pair{off, false}})
	{
		if (array->GetSize() > 0 && array->GetType() != Script::ESymbolType::Name)
			continue;
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			Create(array->GetChecksum(i).GetValue(), value);
	}
}

// Looks the node up by name when the command runs, so a queued command whose node array has since
// been removed finds nothing and returns false.
bool DoNodeCommand(CNodeArrayParser& parser, uint32_t node, int command)
{
	Script::CStruct* structure = GetNode(parser.NodeArrays(), node);
	if (structure == nullptr)
		return false;
	switch (command)
	{
	case kNodeCommandCreate:
		return parser.CreateNode(structure);
	case kNodeCommandDestroy:
		return parser.DestroyNode(structure, node, 0);
	default:
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "node command %d for node 0x%08x is not one of create (0) and destroy (1)", command, node);
		return false;
	}
}

} // namespace NodeAr
