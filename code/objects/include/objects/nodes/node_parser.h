// The node-array parser: turns the nodes of a registered node array into the things they describe, ten nodes per
// step, so a level comes up over several frames while the game runs.
//
// A registry maps a node's "class" checksum to a node interface that parses, creates and destroys nodes of that
// class. The subsystems that own those things (level geometry, game objects, lights, proximity, ...) register their
// interfaces; a class without one is skipped when parsing and refused by CreateNode and DestroyNode. Every parsed
// node also registers its node-flag watches (node_flags.h).
//
// The parser owns the node-flag table its nodes are parsed against (Flags()), whose node commands it carries out on
// the nodes of the node-array manager it is handed. An array queued for a zone marks that zone not parsed, and parsed
// once its last node is parsed (an array dropped or aborted leaves it not parsed). Up to 16 arrays wait in a queue; a
// 17th is refused. The entry makes the program's parser, which lives while the entry does, and hands it to the object
// system (object_system.h), which hands it to the node arrays, node commands, scripts, object hooks and the level's
// node interfaces. Tests construct their own. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "gel/scripting/values/script_fwd.h"
#include "objects/nodes/node_flags.h"

namespace PakMan
{
class IZoneParseMarks;
IZoneParseMarks& NullZoneParseMarks();
} // namespace PakMan

namespace NodeAr
{

class CNodeArrayManager;

class CNodeInterface
{
public:
	virtual ~CNodeInterface() = default;
	// The node met while parsing; the usual behaviour creates it when it is created at start.
	virtual void Parse(Script::CStruct* node, const CNodeInfo& info, uint32_t zone)
	{
		(void)zone;
		if (info.createdAtStart)
			Create(node, info);
	}
	virtual bool Create(Script::CStruct* node, const CNodeInfo& info) = 0;
	virtual bool Destroy(Script::CStruct* node, uint32_t name, uint32_t argument) = 0;
};

// What a parser is made with: where a zone's array is marked not parsed when it is queued and parsed when it is
// finished (the program's zone maps; by default nowhere). It must outlive the parser.
struct SNodeArrayParserServices
{
	PakMan::IZoneParseMarks& zoneMarks = PakMan::NullZoneParseMarks();
};

class CNodeArrayParser
{
public:
	static constexpr int kBatchSize = 10;
	static constexpr int kQueueCapacity = 16;

	explicit CNodeArrayParser(const SNodeArrayParserServices& services = {});

	CNodeArrayParser(const CNodeArrayParser&) = delete;
	CNodeArrayParser& operator=(const CNodeArrayParser&) = delete;

	// The node arrays whose arrays it queues and whose nodes its node commands name (null: none); they must outlive
	// the parser or be taken back first.
	void UseNodeArrays(CNodeArrayManager* nodes) { m_nodes = nodes; }
	CNodeArrayManager* NodeArrays() const { return m_nodes; }

	void RegisterInterface(uint32_t classId, CNodeInterface* node);
	// Forgets the class's interface when it is still `node` (a later registration stays).
	void UnregisterInterface(uint32_t classId, const CNodeInterface* node);
	CNodeInterface* FindInterface(uint32_t classId) const;

	// "array_name": that main array (GetMainNodeArrayByName), else GetMainNodeArray; "zone_name" and "heap"
	// (default 0). False when there is no such array or the queue is full.
	bool QueueNodeArray(const Script::CStruct* params);
	bool QueueArray(Script::CArray* array, uint32_t zone, uint32_t heap);
	// One step: take a queued array, or parse a batch of the current one. True only when there is nothing to do.
	bool ProcessPending();
	bool IsBusy() const { return m_queueCount != 0 || m_state != 0; }
	bool IsZoneQueued(uint32_t zone) const;
	// Stops parsing `array` when it is the current one (its zone stays not parsed); otherwise removes its queued
	// entries.
	void Abort(const Script::CArray* array);

	// Drops the queue and the array being parsed (their arrays are going); the interfaces stay.
	void DropArrays();

	bool CreateNode(Script::CStruct* node);
	bool DestroyNode(Script::CStruct* node, uint32_t name, uint32_t argument);

	int GetQueueCount() const { return m_queueCount; }
	const Script::CArray* GetCurrentArray() const { return m_state != 0 ? m_currentArray : nullptr; }

	// The node-flag table: read when nodes are parsed, watched by the parsed nodes, changed by scripts.
	CNodeFlags& Flags() { return m_flags; }
	const CNodeFlags& Flags() const { return m_flags; }

private:
	struct SQueued
	{
		Script::CArray* array = nullptr;
		uint32_t zone = 0;
		uint32_t heap = 0;
	};

	bool ParseBatch();

	std::unordered_map<uint32_t, CNodeInterface*> m_interfaces;
	int m_state = 0;
	Script::CArray* m_currentArray = nullptr;
	uint32_t m_currentZone = 0;
	uint32_t m_currentHeap = 0;
	int m_nodeIndex = 0;
	std::array<SQueued, kQueueCapacity> m_queue{};
	int m_queueCount = 0;
	CNodeFlags m_flags;
	PakMan::IZoneParseMarks& m_zoneMarks;
	CNodeArrayManager* m_nodes = nullptr;
};

} // namespace NodeAr
