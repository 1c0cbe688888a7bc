// Object hooks: the points that "ObjectHook" nodes of a node array mark on an object (position, node index and
// whether the node exists from the start). A hook list is built once from an object's node array; the hook taken
// last comes first, so the hooks lie in reverse array order. The list owns its hooks and borrows the node array.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "gel/scripting/values/script_fwd.h"

namespace NodeAr
{
class CNodeArrayParser;
} // namespace NodeAr

namespace Obj
{

struct CObjectHook
{
	Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
	CObjectHook* next = nullptr;
	uint16_t nodeIndex = 0;
	uint8_t createdAtStart = 0;
	uint8_t flag = 0;
};

class CObjectHookList
{
public:
	// Hooks read their created-at-start state from the node flags of `parser` (null: from the nodes alone, as with an
	// empty flag table); the parser must outlive the list.
	explicit CObjectHookList(const NodeAr::CNodeArrayParser* parser = nullptr) : m_parser(parser) {}
	CObjectHookList(const CObjectHookList&) = delete;
	CObjectHookList& operator=(const CObjectHookList&) = delete;
	~CObjectHookList() { Clear(); }

	// Remembers the array, then adds a hook for every node whose "class" is "ObjectHook", in array order. The list
	// is not cleared first. Nodes past the last index a hook can hold (65,535) are skipped with a warning.
	void BuildFromNodeArray(Script::CArray* nodeArray);
	// One hook at the head: the node's position ((0, 0, 0, 1) without "pos"), its created-at-start state, flag 0.
	void AddHook(uint16_t nodeIndex, const Script::CStruct* node);
	// Frees every hook; forgets the node array and the transform.
	void Clear();

	void SetTransform(const float matrix[16]);
	// Without a transform the point unchanged; with one, the point as a row vector times the matrix (stored row
	// after row).
	void TransformPoint(float out[4], const float point[4]) const;

	const CObjectHook* GetHooks() const { return m_hooks; }
	bool HasTransform() const { return m_hasTransform; }
	Script::CArray* GetNodeArray() const { return m_nodeArray; }

private:
	const NodeAr::CNodeArrayParser* m_parser;
	CObjectHook* m_hooks = nullptr;
	bool m_hasTransform = false;
	float m_transform[16] = {};
	Script::CArray* m_nodeArray = nullptr;
};

} // namespace Obj
