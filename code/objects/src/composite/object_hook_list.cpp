/*
 * Collects the object hooks of a script node array into a linked list that it owns, and applies an
 * optional 4x4 matrix to points. BuildFromNodeArray picks the nodes and AddHook allocates an entry
 * for each. Building does not empty the list first, so call Clear before a rebuild or the old
 * hooks remain.
 */
#include "objects/composite/object_hook_list.h"

#include <cstring>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_flags.h"
#include "objects/nodes/node_parser.h"

namespace Obj
{

using namespace Crc::literals;

namespace ObjectHookListDetail
{
namespace
{

constexpr uint32_t kClass = "class"_crc;
constexpr uint32_t kObjectHook = "ObjectHook"_crc;
constexpr uint32_t kCreatedAtStart = "CreatedAtStart"_crc;
static_assert(kObjectHook == 0xD18719D5);

constexpr uint32_t kLastHookIndex = 0xFFFF;

} // namespace
} // namespace ObjectHookListDetail

void CObjectHookList::BuildFromNodeArray(Script::CArray* nodeArray)
{
	// Only the pointer is kept; the array is not copied.
	m_nodeArray = nodeArray;
	if (nodeArray == nullptr)
		return;
	const uint32_t count = nodeArray->GetSize();
	for (uint32_t i = 0; i < count; ++i)
	{
		const Script::CStruct* node = nodeArray->GetStructure(i);
		uint32_t nodeClass = 0;
		if (node == nullptr || !node->GetChecksum(ObjectHookListDetail::kClass, &nodeClass) ||
		    nodeClass != ObjectHookListDetail::kObjectHook)
			continue;
		// Hooks store a 16-bit index, so node 65536 would be cast to 0 and name the wrong node.
		if (i > ObjectHookListDetail::kLastHookIndex)
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
			          "object hook at node %u skipped: hooks index nodes up to %u", i,
			          ObjectHookListDetail::kLastHookIndex);
			continue;
		}
		AddHook(static_cast<uint16_t>(i), node);
	}
}

void CObjectHookList::AddHook(uint16_t nodeIndex, const Script::CStruct* node)
{
	CObjectHook* hook = new CObjectHook;
	hook->nodeIndex = nodeIndex;
	// The program's node flags are the parser's; without a parser no flag exists, as in an empty table.
	const bool createdAtStart = m_parser != nullptr
	                                ? m_parser->Flags().IsNodeCreatedAtStart(node)
	                                : node != nullptr && node->ContainsFlag(ObjectHookListDetail::kCreatedAtStart);
	hook->createdAtStart = createdAtStart ? 1 : 0;
	hook->flag = 0;
	NodeAr::GetPositionFromNode(node, &hook->position);
	// Pushing at the head reverses the order: hooks at nodes 3 and 7 are listed as 7, 3.
	hook->next = m_hooks;
	m_hooks = hook;
}

void CObjectHookList::Clear()
{
	while (m_hooks != nullptr)
	{
		// Read before the delete, since the link is freed with the hook.
		CObjectHook* next = m_hooks->next;
		delete m_hooks;
		m_hooks = next;
	}
	m_nodeArray = nullptr;
	m_hasTransform = false;
}

void CObjectHookList::SetTransform(const float matrix[16])
{
	std::memcpy(m_transform, matrix, sizeof(m_transform));
	m_hasTransform = true;
}

void CObjectHookList::TransformPoint(float out[4], const float point[4]) const
{
	if (!m_hasTransform)
	{
		// Without a matrix the point passes through unchanged; memmove allows both arguments to be
		// the same array.
		std::memmove(out, point, 4 * sizeof(float));
		return;
	}
	// Copied first so that writing out cannot spoil point when they overlap. The point is a row
	// vector, so elements 12 to 14 translate: with an otherwise identity matrix holding 10 at
	// element 12, (1, 2, 3, 1) becomes (11, 2, 3, 1).
	const float x = point[0], y = point[1], z = point[2], w = point[3];
	for (int j = 0; j < 4; ++j)
		out[j] = x * m_transform[j] + y * m_transform[4 + j] + z * m_transform[8 + j] + w * m_transform[12 + j];
}

} // namespace Obj
