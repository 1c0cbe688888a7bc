// Node commands on level nodes run by scripts.
#include "objects/system/level_node_functions.h"

#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/object.h"
#include "objects/model/object_tracker.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_parser.h"

namespace Obj
{
namespace LevelNodeFunctionsDetail
{
namespace
{

using namespace Crc::literals;
using ECommand = CLevelNodeFunctions::ECommand;

constexpr uint32_t kLinks = "links"_crc;
constexpr uint32_t kLinksAlt = 0xBCEB479A;
constexpr uint32_t kPrefix = 0x6C4E7971;
constexpr uint32_t kExactPrefix = 0x80804991;
constexpr uint32_t kNameKey = "name"_crc;
constexpr uint32_t kClass = "class"_crc;
constexpr uint32_t kPosKey = "pos"_crc;
constexpr uint32_t kColor = "color"_crc;
constexpr uint32_t kParamsKey = "params"_crc;
constexpr uint32_t kNodeName = "nodeName"_crc;
constexpr uint32_t kLevelGeometry = "LevelGeometry"_crc;
constexpr uint32_t kLevelObject = "LevelObject"_crc;
constexpr uint32_t kColorAlpha = 128;
constexpr uint32_t kShatterArea = "area"_crc;
constexpr float kShatterLeastArea = 1.29f;

// The classes whose nodes make objects named after the node.
constexpr uint32_t kObjectClasses[] = {"GameObject"_crc, "Vehicle"_crc, "Constraint"_crc, "ParticleObject"_crc,
                                       "Pedestrian"_crc, "Ped"_crc,     "Skater"_crc};
// The classes MoveNode places.
constexpr uint32_t kMovableClasses[] = {"ProximNode"_crc, "Ped"_crc,         "Vehicle"_crc,    "GameObject"_crc,
                                        "Pedestrian"_crc, "LevelObject"_crc, "Constraint"_crc, "LevelGeometry"_crc};

// The length comes from the array's type, so a class added to one of the lists above is searched
// without a count to update. The scan is linear, which suits lists this short.
template <size_t N> bool OneOf(uint32_t value, const uint32_t (&set)[N])
{
	for (uint32_t item : set)
	{
		if (item == value)
			return true;
	}
	return false;
}

uint32_t ClassOf(const Script::CStruct* node)
{
	// A null node or one without a class gives 0, so callers can pass a lookup result straight in
	// and compare the answer with the known classes.
	uint32_t nodeClass = 0;
	if (node != nullptr)
		node->GetChecksum(kClass, &nodeClass);
	return nodeClass;
}

bool IsLevel(uint32_t nodeClass) { return nodeClass == kLevelObject || nodeClass == kLevelGeometry; }

// 0xRRGGBB at alpha 128, as the geoms take it (0xAABBGGRR).
uint32_t GeomColour(int32_t rgb)
{
	// Red and blue change places and green stays: 0x112233 becomes 0x80332211. The masks drop
	// whatever the script's value holds in its top byte, so alpha never comes from the script. The
	// cast to unsigned comes first so that a negative value shifts in zeros rather than sign bits.
	const auto value = static_cast<uint32_t>(rgb);
	return ((value >> 16) & 0xFF) | (value & 0xFF00) | ((value & 0xFF) << 16) | kColorAlpha << 24;
}

} // namespace
} // namespace LevelNodeFunctionsDetail

std::span<const Script::SFunctionRow> CLevelNodeFunctions::Rows()
{
	using F = CLevelNodeFunctions;
	// The table has static storage because the returned span only points at it; a plain local
	// array would be gone by the time the caller read the rows.
	static const Script::SFunctionRow rows[] = {
	    {"Create", Script::Member<&F::Create>()},
	    {"Kill", Script::Member<&F::Kill>()},
	    {"Visible", Script::Member<&F::Visible>()},
	    {"Invisible", Script::Member<&F::Invisible>()},
	    {"Shatter", Script::Member<&F::Shatter>()},
	    {"IsAlive", Script::Member<&F::IsAlive>()},
	    {"SetObjectColor", Script::Member<&F::SetObjectColor>()},
	    {"SetLightGroup", Script::Member<&F::SetLightGroup>()},
	    {"CallScriptOnNode", Script::Member<&F::CallScriptOnNode>()},
	    {"IsCreated", Script::Member<&F::IsCreated>()},
	    {"MoveNode", Script::Member<&F::MoveNode>()},
	};
	return rows;
}

CObject* CLevelNodeFunctions::FindObject(uint32_t id) const { return m_objects.FindObject(id); }

// Create and Kill both come through here and turn a null parser into a false answer, so the log
// entry is what tells a parser that has not started from a node that was refused.
NodeAr::CNodeArrayParser* CLevelNodeFunctions::Parser() const
{
	NodeAr::CNodeArrayParser* parser = m_objects.NodeParser();
	if (parser == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "node-array parser",
		                     "no node is created or destroyed");
	return parser;
}

// Picks the nodes a command applies to and hands each to DoNodeCommand. The selectors are tried in
// order: a link flag, then a prefix, then a single name, so a name given along with a usable
// prefix is ignored.
bool CLevelNodeFunctions::Select(ECommand command, Script::CStruct* params)
{
	using namespace LevelNodeFunctionsDetail;
	if (params == nullptr)
		return false;
	// Either link flag ends the call with true before any node is looked up, so the command
	// touches nothing, and IsAlive also answers true here.
	if (params->ContainsFlag(kLinks) || params->ContainsFlag(kLinksAlt))
		return true;
	const char* prefix = nullptr;
	if (params->GetString(kPrefix, &prefix) && prefix != nullptr)
	{
		// The prefix query answers a shared buffer: the nodes are copied before any command runs.
		const std::span<const uint32_t> found =
		    params->ContainsFlag(kExactPrefix)
		        ? NodeAr::GetIndexedNodes(m_objects.NodeArrays(), Crc::GenerateChecksumValue(prefix))
		        : NodeAr::GetIndexedNodesOfText(m_objects.NodeArrays(), prefix);
		// A command such as Create or CallScript can lead to another prefix query, which would
		// change the shared buffer under the loop if the span were walked directly.
		const std::vector<uint32_t> nodes(found.begin(), found.end());
		bool alive = false;
		for (uint32_t node : nodes)
		{
			// IsAlive asks whether at least one node of the group is alive, so the loop can stop
			// at the first hit. Other commands go on through the whole group even when one node
			// fails.
			if (DoNodeCommand(node, command, params) && command == ECommand::IsAlive)
			{
				alive = true;
				break;
			}
		}
		// For a group, commands other than IsAlive answer true whatever the single nodes returned,
		// even when the prefix matched none. With three nodes of which one is alive, IsAlive gives
		// true; with none alive or none found it gives false.
		return command == ECommand::IsAlive ? alive : true;
	}
	// Without a name the id stays 0 and the node lookup in DoNodeCommand decides the outcome.
	// Unlike the prefix path, the command's own result is returned here.
	uint32_t node = 0;
	params->GetChecksum(kNameKey, &node);
	return DoNodeCommand(node, command, params);
}

// Level classes are shown through their sector and object classes through a flag on the object
// named after the node. A class in neither group gives false.
bool CLevelNodeFunctions::SetVisible(uint32_t node, uint32_t nodeClass, bool visible)
{
	using namespace LevelNodeFunctionsDetail;
	if (IsLevel(nodeClass))
	{
		ILevelSector* sector = m_scenes.GetSector(node);
		if (sector == nullptr)
			return false;
		sector->SetVisible(visible);
		return true;
	}
	if (!OneOf(nodeClass, kObjectClasses))
		return false;
	// The flag means hidden, hence the negation. An object that does not exist at the moment is no
	// failure: the answer is still true, whereas a missing sector above gives false.
	if (CObject* object = FindObject(node))
		object->SetFlag(CObject::kFlagInvisible, !visible);
	return true;
}

bool CLevelNodeFunctions::DoNodeCommand(uint32_t node, ECommand command, Script::CStruct* params)
{
	using namespace LevelNodeFunctionsDetail;
	// The node must be in the node arrays for any command to run, even when an object or sector of
	// that name exists. Its class then decides which of the two the command works on.
	Script::CStruct* structure = NodeAr::GetNode(m_objects.NodeArrays(), node);
	if (structure == nullptr)
		return false;
	const uint32_t nodeClass = ClassOf(structure);
	switch (command)
	{
	case ECommand::Create:
	{
		NodeAr::CNodeArrayParser* parser = Parser();
		return parser != nullptr && parser->CreateNode(structure);
	}
	case ECommand::Kill:
	{
		NodeAr::CNodeArrayParser* parser = Parser();
		return parser != nullptr && parser->DestroyNode(structure, node, 0);
	}
	case ECommand::Visible:
	case ECommand::Invisible:
		return SetVisible(node, nodeClass, command == ECommand::Visible);
	case ECommand::Shatter:
	{
		// SetVisible runs for its effect as well as its answer: a hidden sector is shown before it
		// is broken up, and a node without a sector stops here.
		if (!IsLevel(nodeClass) || !SetVisible(node, nodeClass, true))
			return false;
		ILevelSector* sector = m_scenes.GetSector(node);
		return sector != nullptr && sector->Shatter();
	}
	case ECommand::IsAlive:
		// Level geometry has no object to look for, so its sector's active state is the answer.
		// For the other known classes, being alive means that an object with the node's name can
		// be found.
		if (nodeClass == kLevelGeometry)
		{
			const ILevelSector* sector = m_scenes.GetSector(node);
			return sector != nullptr && sector->IsActive();
		}
		return (nodeClass == kLevelObject || OneOf(nodeClass, kObjectClasses)) && FindObject(node) != nullptr;
	case ECommand::SetColor:
	{
		int32_t colour = 0;
		if (params == nullptr || !params->GetInteger(kColor, &colour))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "SetObjectColor: no color given");
			return false;
		}
		// -1 is what the sector receives when the script names no mesh. The LevelObject branch
		// does not use the mesh at all.
		int32_t mesh = -1;
		params->GetInteger(kNodeMeshKey, &mesh);
		if (nodeClass == kLevelObject)
		{
			// Each cast can give null, for a missing object, one that is not composite or one
			// without a model component, and all of these end in the same false.
			auto* object = dynamic_cast<CCompositeObject*>(FindObject(node));
			auto* model =
			    object != nullptr ? dynamic_cast<CModelComponent*>(object->GetComponent(kModelComponentType)) : nullptr;
			if (model == nullptr)
				return false;
			model->SetLevelObjectColor(GeomColour(colour));
			return true;
		}
		if (nodeClass == kLevelGeometry)
		{
			ILevelSector* sector = m_scenes.GetSector(node);
			if (sector == nullptr)
				return false;
			sector->SetColor(GeomColour(colour), mesh);
			return true;
		}
		return false;
	}
	case ECommand::SetLightGroup:
	{
		uint32_t group = 0;
		// Light groups apply to LevelGeometry nodes alone; a LevelObject is refused here although
		// it counts as a level class for visibility and shattering.
		if (nodeClass != kLevelGeometry || params == nullptr || !params->GetChecksum(kNodeLightGroupKey, &group))
			return false;
		ILevelSector* sector = m_scenes.GetSector(node);
		if (sector == nullptr)
			return false;
		sector->SetLightGroup(group);
		return true;
	}
	case ECommand::CallScript:
	{
		uint32_t name = 0;
		if (params == nullptr || !params->GetChecksum(kNodeScriptKey, &name))
		{
			Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "CallScriptOnNode: no script (%08X) given",
			          kNodeScriptKey);
			return false;
		}
		// The script gets a structure of its own, filled from the caller's params block. The
		// node's name is added after the merge, so the spawned script can tell which node it was
		// started for even when no params were given.
		Script::CStruct scriptParams;
		Script::CStruct* given = nullptr;
		if (params->GetStructure(kParamsKey, &given))
			scriptParams.AppendStructure(given);
		scriptParams.AddChecksum(kNodeName, node);
		return Script::SpawnScript(name, &scriptParams) != nullptr;
	}
	}
	return false;
}

bool CLevelNodeFunctions::Create(Script::CStruct* params, Script::CScript*)
{
	// Dead objects are flushed once, ahead of the first node, because new objects are looked up by
	// their node's name and should not meet a dead one of the same name. Flushing inside Select
	// would repeat it for each node of a prefix.
	if (CCompositeObjectManager* objects = m_objects.CompositeObjects())
		objects->FlushDeadObjects();
	return Select(ECommand::Create, params);
}

bool CLevelNodeFunctions::Kill(Script::CStruct* params, Script::CScript*) { return Select(ECommand::Kill, params); }

bool CLevelNodeFunctions::Visible(Script::CStruct* params, Script::CScript*)
{
	return Select(ECommand::Visible, params);
}

bool CLevelNodeFunctions::Invisible(Script::CStruct* params, Script::CScript*)
{
	return Select(ECommand::Invisible, params);
}

bool CLevelNodeFunctions::Shatter(Script::CStruct* params, Script::CScript*)
{
	// The settings first, with an area of at least 1.29 (a smaller one would cut a sector into dust).
	Script::CStruct settings;
	// A copy is changed rather than params, since Select still reads the script's own structure
	// below.
	if (params != nullptr)
		settings.AppendStructure(params);
	float area = 0.0f;
	// An area of 1.0 is raised to 1.29 and one of 2.0 is kept. When the script gives no area none
	// is added, so the scenes see that it was left out.
	if (settings.GetFloat(LevelNodeFunctionsDetail::kShatterArea, &area) &&
	    area < LevelNodeFunctionsDetail::kShatterLeastArea)
		settings.AddFloat(LevelNodeFunctionsDetail::kShatterArea, LevelNodeFunctionsDetail::kShatterLeastArea);
	// The sector's Shatter call takes no arguments, so the settings have to reach the scenes
	// before Select starts the shattering.
	m_scenes.SetShatterParams(settings);
	return Select(ECommand::Shatter, params);
}

bool CLevelNodeFunctions::IsAlive(Script::CStruct* params, Script::CScript*)
{
	return Select(ECommand::IsAlive, params);
}

bool CLevelNodeFunctions::SetObjectColor(Script::CStruct* params, Script::CScript*)
{
	return Select(ECommand::SetColor, params);
}

bool CLevelNodeFunctions::SetLightGroup(Script::CStruct* params, Script::CScript*)
{
	// The group is checked before nodes are chosen, so a missing or zero group is logged once and
	// not for each node of a prefix. DoNodeCommand reads it again from the same params.
	uint32_t group = 0;
	if (params == nullptr || !params->GetChecksum(kNodeLightGroupKey, &group) || group == 0)
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "SetLightGroup: no light group (0x%08x) given",
		          kNodeLightGroupKey);
		return false;
	}
	return Select(ECommand::SetLightGroup, params);
}

bool CLevelNodeFunctions::CallScriptOnNode(Script::CStruct* params, Script::CScript*)
{
	return Select(ECommand::CallScript, params);
}

bool CLevelNodeFunctions::IsCreated(Script::CStruct* params, Script::CScript*)
{
	using namespace LevelNodeFunctionsDetail;
	uint32_t name = 0;
	for (const Script::CComponent* c = params != nullptr ? params->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		// The node is given as a bare name without a key, so the first component that has no name
		// and holds a Name value is taken. Later ones are ignored.
		if (c->name == 0 && c->GetType() == Script::ESymbolType::Name)
		{
			name = c->value.checksum;
			break;
		}
	}
	// A live object settles the question whatever its node's class, even if no node has that name.
	// The node is consulted just for level geometry, which is represented by a sector.
	if (FindObject(name) != nullptr)
		return true;
	if (ClassOf(NodeAr::GetNode(m_objects.NodeArrays(), name)) == kLevelGeometry)
	{
		const ILevelSector* sector = m_scenes.GetSector(name);
		return sector != nullptr && sector->IsActive();
	}
	// Occluders: the scenes keep no list of active occluders to ask.
	return false;
}

bool CLevelNodeFunctions::MoveNode(Script::CStruct* params, Script::CScript*)
{
	using namespace LevelNodeFunctionsDetail;
	uint32_t name = 0;
	Mth::Vector pos;
	// The first key wins and pos is the fallback, so a script that gives both is placed by
	// kNodeMovePosKey.
	if (params == nullptr || !params->GetChecksum(kNameKey, &name) ||
	    (!params->GetVector(kNodeMovePosKey, &pos) && !params->GetVector(kPosKey, &pos)))
		return false;
	Script::CStruct* node = NodeAr::GetNode(m_objects.NodeArrays(), name);
	// The old position is read merely to prove that the node has one; its value is not used
	// afterwards.
	Mth::Vector old;
	if (node == nullptr || !NodeAr::GetPositionFromNode(node, &old))
		return false;
	// The fourth component is set to 1 to mark a point for SetPos; the node stores three
	// components. Writing the node as well as the object means that something created from it
	// later starts at the new place.
	pos[3] = 1.0f;
	node->AddVector(kPosKey, pos[0], pos[1], pos[2]);
	if (auto* object = dynamic_cast<CCompositeObject*>(FindObject(name)))
		object->SetPos(pos);
	// The answer depends on the class alone. By now the node is already rewritten, and an object
	// missing at this moment does not turn the result into false.
	return OneOf(ClassOf(node), kMovableClasses);
}

} // namespace Obj
