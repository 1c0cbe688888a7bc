// The node-array manager: the store of every loaded node array (a global script array of node structures that
// places a level), with a fast look-up of a node by its name checksum across all of them and a walk over every
// loaded node.
//
// Registering an array normalises its nodes once: a "position" vector becomes "pos" with z negated (the game's
// space), and "links" (indexes into the same array) become the linked nodes' names. An array that still lies in a
// loaded script file is first given a run-time copy (Script::MakeGlobalModifiable): file data is never changed in
// place. That copy is the manager's to remove again when the array is removed.
//
// Look-ups go through a direct-mapped cache of 256 entries on the low byte of the name, then per array an
// 8192-bit filter on the low 13 bits, then a binary search of the array's names in ascending order. The sorted
// names come from the array's companions "<array>_SortedNames" and "<array>_SortedIndices" when both exist, match
// the array and are in order; otherwise they are sorted at registration.
//
// The object system (object_system.h) makes the program's manager and hands it to the code that reads nodes, and
// hands it the node-array parser, which it stops from reading an array that is being removed; tests construct their
// own too. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "gel/scripting/values/script_fwd.h"
#include "objects/nodes/node_prefix.h"

namespace NodeAr
{

class CNodeArrayParser;

// Told after a node array was removed (its nodes are gone by then): the owner of the manager cleans up what the
// array's nodes made.
class INodeArrayRemovals
{
public:
	virtual ~INodeArrayRemovals() = default;
	virtual void NodeArrayRemoved(uint32_t name) = 0;
};

inline constexpr int kMaxNodeArrays = 256;
// The capacity, terminator included, of the buffer MakeNodeArrayName writes.
inline constexpr size_t kNodeArrayNameCapacity = 256;

// The asset whose array GetMainNodeArray answers (the level's node-array asset); opaque here.
class IMainNodeArraySource
{
public:
	virtual ~IMainNodeArraySource() = default;
	virtual Script::CArray* GetMainArray() const = 0;
};

class CNodeArrayManager
{
public:
	CNodeArrayManager();
	~CNodeArrayManager();
	CNodeArrayManager(const CNodeArrayManager&) = delete;
	CNodeArrayManager& operator=(const CNodeArrayManager&) = delete;

	// Registers the global array `name`. False, changing nothing, when an array of that name is registered
	// already, when no global array of that name exists or it is not an array of structures, or when all 256
	// slots are taken (each refusal logged).
	bool AddNodeArray(uint32_t name, bool isMain, uint32_t package, uint32_t owner, bool sortAtRunTime);
	// Drops the prefix tables listed under `name`, then frees the array's slot; always empties the cache.
	bool RemoveNodeArray(uint32_t name);
	bool RemoveNodeArrayOfFile(const char* path);

	Script::CArray* GetNodeArray(uint32_t name) const;
	Script::CArray* GetMainNodeArrayByName(uint32_t name) const;
	Script::CArray* GetMainNodeArray() const;
	void SetMainAsset(const IMainNodeArraySource* asset) { m_mainAsset = asset; }
	// The parser told when an array it may be reading is removed (null: none); it must outlive the manager or be
	// taken back first.
	void UseParser(CNodeArrayParser* parser) { m_parser = parser; }
	// Told of every removal from now on (null: nobody); it must outlive the manager or be taken back first.
	void UseRemovals(INodeArrayRemovals* removals) { m_removals = removals; }
	Script::CArray* GetCurrentNodeArray() const;
	uint32_t GetCurrentNodeArrayName() const;

	// The slot and index of the named node; false (nothing written) when no registered array holds it. The lowest
	// slot that holds it wins.
	bool FindNodeIndex(uint32_t name, int* slot, int* index) const;
	Script::CStruct* GetNode(uint32_t name);
	uint32_t GetNodePackage(uint32_t name) const;
	uint32_t GetNodeOwner(uint32_t name) const;
	uint32_t GetNodeArrayNameOfNode(uint32_t name) const;

	// The walk over every loaded node, from the given node (0: from the first) on.
	void BeginNodeIteration(uint32_t name);
	Script::CStruct* GetNextNode();
	void EndNodeIteration() { m_iterSlot = -1; }

	CNodePrefixIndex& GetPrefixIndex() { return m_prefixes; }

private:
	struct SSlot
	{
		uint32_t name = 0;
		Script::CArray* array = nullptr;
		bool isMain = false;
		bool ownsCopy = false; // the array is the run-time copy registration made of a script file's array
		uint32_t package = 0;
		uint32_t owner = 0;
		std::vector<uint32_t> sortedNames;
		std::vector<uint32_t> sortedIndices;
		std::array<uint32_t, 256> filter{};
	};
	struct SCacheEntry
	{
		uint32_t name = 0;
		Script::CStruct* node = nullptr;
	};

	int FindSlot(uint32_t name, bool mainOnly) const;
	bool TakeSortedCompanions(SSlot& slot) const;
	void SortAtRunTime(SSlot& slot) const;
	void NormaliseNodes(SSlot& slot) const;
	int NextUsedSlot(int after) const;

	std::array<SSlot, kMaxNodeArrays> m_slots;
	int m_currentSlot = -1;
	std::array<SCacheEntry, 256> m_cache{};
	const IMainNodeArraySource* m_mainAsset = nullptr;
	CNodeArrayParser* m_parser = nullptr;
	INodeArrayRemovals* m_removals = nullptr;
	int m_iterSlot = -1;
	int m_iterIndex = 0;
	CNodePrefixIndex m_prefixes;
};

// The part of `path` after its last '\' or '/' (the whole path without one), cut at its first '.', followed by
// "_nodearray", written into `out` (kNodeArrayNameCapacity characters with the terminator) and cut to fit. False
// when it had to be cut.
bool MakeNodeArrayName(std::string_view path, char (&out)[kNodeArrayNameCapacity]);
// The name checksum of MakeNodeArrayName's text.
uint32_t GetNodeArrayNameOfFile(std::string_view path);

} // namespace NodeAr
