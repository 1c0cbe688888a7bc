// Node commands of level geometry run by scripts.
#include "objects/level/level_node_functions.h"

#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "objects/nodes/node_access.h"

namespace Obj
{
namespace LevelNodeFunctionsDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kLinks = "links"_crc;
constexpr uint32_t kLinksAlt = 0xBCEB479A;
constexpr uint32_t kPrefix = 0x6C4E7971;
constexpr uint32_t kExactPrefix = 0x80804991;
constexpr uint32_t kName = "name"_crc;
constexpr uint32_t kClass = "class"_crc;
constexpr uint32_t kLevelGeometry = "LevelGeometry"_crc;

constexpr Script::SFunctionRow kRows[] = {
    {"SetLightGroup", Script::Member<&CLevelNodeFunctions::SetLightGroup>()},
};

} // namespace
} // namespace LevelNodeFunctionsDetail

// The span points at a constant array with static lifetime, so callers may keep it.
std::span<const Script::SFunctionRow> CLevelNodeFunctions::Rows() { return LevelNodeFunctionsDetail::kRows; }

bool CLevelNodeFunctions::SetLightGroup(Script::CStruct* params, Script::CScript*)
{
	using namespace LevelNodeFunctionsDetail;
	uint32_t group = 0;
	// A group of 0 is treated like a missing one, so this command cannot be used to clear a light
	// group.
	if (params == nullptr || !params->GetChecksum(kNodeLightGroupKey, &group) || group == 0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "SetLightGroup: no light group (0x%08x) given",
		          kNodeLightGroupKey);
		return false;
	}
	if (params->ContainsFlag(kLinks) || params->ContainsFlag(kLinksAlt))
		return true;
	const char* prefix = nullptr;
	// With kExactPrefix the text is hashed and looked up as an index name; otherwise the text
	// itself is the query. This branch returns true even if no node matched or took the group,
	// unlike the single-node form below.
	if (params->GetString(kPrefix, &prefix) && prefix != nullptr)
	{
		// The prefix query answers a shared buffer: the nodes are copied before any command runs.
		const std::span<const uint32_t> found = params->ContainsFlag(kExactPrefix)
		                                            ? NodeAr::GetIndexedNodes(Crc::GenerateChecksumValue(prefix))
		                                            : NodeAr::GetIndexedNodesOfText(prefix);
		const std::vector<uint32_t> nodes(found.begin(), found.end());
		for (uint32_t node : nodes)
			SetNodeLightGroup(node, group);
		return true;
	}
	// Without a name, node stays 0 and the lookup in SetNodeLightGroup decides the result.
	uint32_t node = 0;
	params->GetChecksum(kName, &node);
	return SetNodeLightGroup(node, group);
}

// Node, class and sector are checked in turn before anything is written, so a false result means
// that nothing changed. A node of another class is refused even if a sector shares its name.
bool CLevelNodeFunctions::SetNodeLightGroup(uint32_t node, uint32_t group)
{
	using namespace LevelNodeFunctionsDetail;
	const Script::CStruct* structure = NodeAr::GetNode(node);
	if (structure == nullptr)
		return false;
	uint32_t nodeClass = 0;
	structure->GetChecksum(kClass, &nodeClass);
	if (nodeClass != kLevelGeometry)
		return false;
	// Only the first scene holding the name is reached.
	ILevelSector* sector = m_scenes.GetSector(node);
	if (sector == nullptr)
		return false;
	sector->SetLightGroup(group);
	return true;
}

} // namespace Obj
