/*
 * Works through queued node arrays a batch at a time and hands each node to the handler registered
 * for its class. Callers queue arrays and then call ProcessPending repeatedly until it returns
 * true; state 0 means idle and state 1 means that an array is being parsed. Parsing also enters
 * the nodes in the flag watch lists, and a later flag change comes back through DoNodeCommand to
 * CreateNode or DestroyNode. The queue holds plain array pointers, so Abort must be called before
 * an array is freed.
 */
#include "objects/nodes/node_parser.h"

#include <algorithm>

#include "core/crc.h"
#include "core/log.h"
#include "core/mem_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_array.h"
#include "packages/zones/zone_man.h"

namespace NodeAr
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kParserClass = "class"_crc;
constexpr uint32_t kParserArrayName = "array_name"_crc;
constexpr uint32_t kZoneName = "zone_name"_crc;
constexpr uint32_t kHeap = "heap"_crc;

} // namespace

CNodeArrayParser::CNodeArrayParser(const SNodeArrayParserServices& services) : m_zoneMarks(services.zoneMarks)
{
	// The runner captures this object's address, so the parser must not move while its flags can
	// still issue commands.
	m_flags.SetCommandRunner([this](uint32_t node, int command) { return DoNodeCommand(*this, node, command); });
}

// A second handler for the same class replaces the first. Only the pointer is kept, so a handler
// must unregister before it is destroyed.
void CNodeArrayParser::RegisterInterface(uint32_t classId, CNodeInterface* node) { m_interfaces[classId] = node; }

void CNodeArrayParser::UnregisterInterface(uint32_t classId, const CNodeInterface* node)
{
	const auto it = m_interfaces.find(classId);
	// The handler is compared as well, so one that was replaced cannot remove its successor when
	// it unregisters late.
	if (it != m_interfaces.end() && it->second == node)
		m_interfaces.erase(it);
}

CNodeInterface* CNodeArrayParser::FindInterface(uint32_t classId) const
{
	const auto it = m_interfaces.find(classId);
	return it != m_interfaces.end() ? it->second : nullptr;
}

bool CNodeArrayParser::QueueNodeArray(const Script::CStruct* params)
{
	const CNodeArrayManager* manager = m_nodes;
	if (manager == nullptr)
		return false;
	uint32_t name = 0;
	Script::CArray* array = nullptr;
	// A given name is looked for among the main arrays only, and there is no fallback to the main
	// asset's array if it is not found.
	if (params != nullptr && params->GetChecksum(kParserArrayName, &name))
		array = manager->GetMainNodeArrayByName(name);
	else
		array = manager->GetMainNodeArray();
	if (array == nullptr)
		return false;
	uint32_t zone = 0;
	uint32_t heap = 0;
	if (params != nullptr)
	{
		params->GetChecksum(kZoneName, &zone);
		params->GetChecksum(kHeap, &heap);
	}
	return QueueArray(array, zone, heap);
}

bool CNodeArrayParser::QueueArray(Script::CArray* array, uint32_t zone, uint32_t heap)
{
	if (array == nullptr)
		return false;
	if (m_queueCount >= kQueueCapacity)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "node array of zone 0x%08x not queued: %d arrays wait already", zone, kQueueCapacity);
		return false;
	}
	m_queue[m_queueCount++] = {array, zone, heap};
	// The mark is cleared once the array has its place in the queue, so a refused array leaves the
	// zone's mark unchanged. Zone 0 stands for no zone and is not marked.
	if (zone != 0)
		m_zoneMarks.SetZoneParsed(zone, false);
	return true;
}

// Returns true only when idle with an empty queue. Taking an array from the queue uses up a call
// of its own: one array of kBatchSize + 1 nodes needs one call to take it and two to parse it, and
// the fourth call returns true.
bool CNodeArrayParser::ProcessPending()
{
	if (m_state == 0)
	{
		if (m_queueCount == 0)
			return true;
		const SQueued next = m_queue[0];
		// The remaining arrays move up one place, which keeps them in the order they were queued,
		// and the vacated last place is cleared.
		std::move(m_queue.begin() + 1, m_queue.begin() + m_queueCount, m_queue.begin());
		m_queue[--m_queueCount] = SQueued{};
		m_currentArray = next.array;
		m_currentZone = next.zone;
		m_currentHeap = next.heap;
		m_nodeIndex = 0;
		m_state = 1;
		return false;
	}
	if (ParseBatch())
	{
		if (m_currentZone != 0)
			m_zoneMarks.SetZoneParsed(m_currentZone, true);
		m_state = 0;
		m_nodeIndex = 0;
		m_currentArray = nullptr;
	}
	return false;
}

// Returns true once the index has reached the end of the array. A null or empty array has a count
// of 0 and is finished at once.
bool CNodeArrayParser::ParseBatch()
{
	const uint32_t count = m_currentArray != nullptr ? m_currentArray->GetSize() : 0;
	Mem::Manager* memory = m_currentHeap != 0 ? Mem::Manager::Instance() : nullptr;
	Mem::Heap* heap = memory != nullptr ? memory->GetHeapByName(m_currentHeap) : nullptr;
	// A heap that does not exist pushes nothing: the batch allocates in the caller's context.
	const Mem::ScopedContext context(heap);
	for (int round = 0; round < kBatchSize && static_cast<uint32_t>(m_nodeIndex) < count; ++round)
	{
		// The index advances before the null test, so an empty element uses up a round but cannot
		// hold the parser at the same place.
		Script::CStruct* node = m_currentArray->GetStructure(static_cast<uint32_t>(m_nodeIndex++));
		if (node == nullptr)
			continue;
		const CNodeInfo info = Flags().ReadNodeInfo(node);
		// Watches are added before the class is looked up, so a node without a handler is still
		// entered in the lists of its flags.
		Flags().AddWatches(info);
		uint32_t classId = 0;
		if (!node->GetChecksum(kParserClass, &classId))
			continue;
		if (CNodeInterface* handler = FindInterface(classId))
			handler->Parse(node, info, m_currentZone);
	}
	return static_cast<uint32_t>(m_nodeIndex) >= count;
}

bool CNodeArrayParser::IsZoneQueued(uint32_t zone) const
{
	// The array being parsed has already left the queue and is tested separately. The state must
	// be checked along with it, because m_currentZone keeps its old value after parsing ends.
	if (m_state != 0 && m_currentZone == zone)
		return true;
	return std::any_of(m_queue.begin(), m_queue.begin() + m_queueCount,
	                   [zone](const SQueued& q) { return q.zone == zone; });
}

void CNodeArrayParser::Abort(const Script::CArray* array)
{
	if (array == nullptr)
		return;
	// Parsing stops without reaching the step that marks the zone as parsed.
	if (m_state == 1 && m_currentArray == array)
	{
		m_state = 0;
		m_nodeIndex = 0;
		m_currentArray = nullptr;
		return;
	}
	// Takes out all waiting entries for the array and closes the gaps in order: aborting A in {A,
	// B, A} leaves {B} and a count of 1. The places behind are cleared so that no stale pointer
	// remains.
	const auto end = std::remove_if(m_queue.begin(), m_queue.begin() + m_queueCount,
	                                [array](const SQueued& q) { return q.array == array; });
	const int kept = static_cast<int>(end - m_queue.begin());
	std::fill(m_queue.begin() + kept, m_queue.begin() + m_queueCount, SQueued{});
	m_queueCount = kept;
}

// Forgets the waiting arrays and the current one without touching zone marks, registered handlers
// or flags.
void CNodeArrayParser::DropArrays()
{
	m_queue.fill(SQueued{});
	m_queueCount = 0;
	m_state = 0;
	m_nodeIndex = 0;
	m_currentArray = nullptr;
}

// Reads the node's info afresh, so the handler sees the flag values of this moment and not those
// from parsing. False means that there was no handler or that the handler reported failure.
bool CNodeArrayParser::CreateNode(Script::CStruct* node)
{
	if (node == nullptr)
		return false;
	const CNodeInfo info = Flags().ReadNodeInfo(node);
	CNodeInterface* handler = FindInterface(info.classId);
	return handler != nullptr && handler->Create(node, info);
}

bool CNodeArrayParser::DestroyNode(Script::CStruct* node, uint32_t name, uint32_t argument)
{
	uint32_t classId = 0;
	if (node == nullptr || !node->GetChecksum(kParserClass, &classId))
		return false;
	CNodeInterface* handler = FindInterface(classId);
	return handler != nullptr && handler->Destroy(node, name, argument);
}

} // namespace NodeAr
