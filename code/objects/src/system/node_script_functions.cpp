/*
 * Gives scripts their commands for node arrays, node flags, node lookups and the placement of
 * composite objects. Commands take their input from a script structure, reach the managers through
 * m_objects at call time, and answer with a bool; further values go back through CResults or the
 * caller's parameters. A level load runs from the QB file to the array manager and then to the
 * parser, which is stepped until it reports completion. The path kept in m_currentFile links the
 * load commands to ReLoadNodeArray. The row table at the end binds script names to the methods.
 */
#include "objects/system/node_script_functions.h"

#include <cmath>
#include <string>

#include "assets/ass_man.h"
#include "assets/asset.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "objects/components/skeleton_component.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_flags.h"
#include "objects/nodes/node_parser.h"
#include "objects/system/object_system.h"

namespace NodeAr
{

namespace
{

using namespace Crc::literals;
using Script::Lib::CResults;

// Keys for parameters, flags and results. The literals are hashed at compile time, so a lookup
// compares checksums and the text itself is not kept for it.
constexpr uint32_t kQueue = "queue"_crc;
constexpr uint32_t kAbort = "Abort"_crc;
constexpr uint32_t kMulti = "multi"_crc;
constexpr uint32_t kBlock = "block"_crc;
constexpr uint32_t kFunctionArrayName = "array_name"_crc;
constexpr uint32_t kFunctionOff = "off"_crc;
constexpr uint32_t kNode = "node"_crc;
constexpr uint32_t kNodeName = "nodename"_crc;
constexpr uint32_t kPosA = "posa"_crc;
constexpr uint32_t kPosB = "posb"_crc;
constexpr uint32_t kObjectA = "objecta"_crc;
constexpr uint32_t kObjectB = "objectb"_crc;
constexpr uint32_t kDistance = 0xB1167AE4;
constexpr uint32_t kObject = "object"_crc;
constexpr uint32_t kRelativeTo = "relativeto"_crc;
constexpr uint32_t kRelativeToNode = "relativetonode"_crc;
constexpr uint32_t kBone = "bone"_crc;
constexpr uint32_t kOffset = "offset"_crc;
constexpr uint32_t kFunctionAngles = "angles"_crc;
constexpr uint32_t kDegrees = "degrees"_crc;
constexpr uint32_t kLocalOffset = "local_offset"_crc;
constexpr uint32_t kWorldOffset = "world_offset"_crc;
// Pi / 180, so 90 degrees becomes about 1.5708 radians.
constexpr float kRadiansPerDegree = 0.017453292f;

// Looks the parser up afresh on each call, because it can be attached, swapped or absent at run
// time. A null result has already been logged under the script command's name, so callers just
// return false.
CNodeArrayParser* Parser(const Obj::CObjectSystem& objects, const char* function)
{
	CNodeArrayParser* parser = objects.NodeParser();
	if (parser == nullptr)
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the node-array parser",
		                     function);
	return parser;
}

// Blocks the caller until ProcessPending returns true. The loop body is empty because each call
// does its own share of the work.
void ParseUntilDone(CNodeArrayParser& parser)
{
	while (!parser.ProcessPending())
	{
	}
}

} // namespace

// ---- Node arrays

bool CNodeScriptFunctions::IsInNodeArray(Script::CStruct* params, Script::CScript*)
{
	// A call without an unnamed checksum looks up name 0.
	return NodeExists(m_objects.NodeArrays(), Script::Lib::UnnamedChecksum(params).value_or(0));
}

bool CNodeScriptFunctions::NodeArrayBusy(Script::CStruct*, Script::CScript*)
{
	// Asks m_objects directly instead of going through Parser(), so polling before a parser exists
	// answers "not busy" without logging anything.
	const CNodeArrayParser* parser = m_objects.NodeParser();
	return parser != nullptr && parser->IsBusy();
}

// Picks one mode by flag, tested in the order queue, abort, multi, block; the first one present
// wins. With none of them, the array is queued and parsed to the end within this call. For
// example, a call carrying both queue and block only queues, and parsing waits for later multi or
// block calls.
bool CNodeScriptFunctions::ParseNodeArray(Script::CStruct* params, Script::CScript*)
{
	CNodeArrayParser* parser = Parser(m_objects, "ParseNodeArray");
	if (parser == nullptr)
		return false;
	if (Script::Lib::HasFlag(params, kQueue))
		return parser->QueueNodeArray(params);
	if (Script::Lib::HasFlag(params, kAbort))
	{
		uint32_t name = 0;
		// An abort that names no array leaves the parser alone and still counts as success.
		if (params == nullptr || !params->GetChecksum(kFunctionArrayName, &name))
			return true;
		const CNodeArrayManager* manager = m_objects.NodeArrays();
		parser->Abort(manager != nullptr ? manager->GetMainNodeArrayByName(name) : nullptr);
		return true;
	}
	// One step per call: the result is true once ProcessPending reports that it is done, so a
	// script can repeat the call and spread the parsing over time.
	if (Script::Lib::HasFlag(params, kMulti))
		return parser->ProcessPending();
	// Finishes what is already pending and queues nothing new, even if the call names an array.
	if (Script::Lib::HasFlag(params, kBlock))
	{
		ParseUntilDone(*parser);
		return true;
	}
	if (!parser->QueueNodeArray(params))
		return false;
	ParseUntilDone(*parser);
	return true;
}

// Hands the caller's own structure to the parser as a single node, with no array to queue and no
// ProcessPending step.
bool CNodeScriptFunctions::CreateFromStructure(Script::CStruct* params, Script::CScript*)
{
	CNodeArrayParser* parser = Parser(m_objects, "CreateFromStructure");
	return parser != nullptr && parser->CreateNode(params);
}

bool CNodeScriptFunctions::NodeArrayManLoad(Script::CStruct* params, Script::CScript*)
{
	const char* path = Script::Lib::UnnamedString(params);
	if (path == nullptr)
		return false;
	// Remembered before the load is attempted, so the path stays current for ReLoadNodeArray even
	// when this call fails.
	m_currentFile = path;
	Ass::CAssMan* assets = m_objects.Services().assets;
	if (assets == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotStarted, "the asset manager",
		                     "NodeArrayManLoad");
		return false;
	}
	// The asset's array is "<file>_nodearray": the load record carries the file's base name.
	char arrayName[kNodeArrayNameCapacity];
	MakeNodeArrayName(path, arrayName);
	std::string base = arrayName;
	// Cuts the ten-character suffix off again: "foo_nodearray" has 13 characters and is resized to
	// 3, leaving "foo", whose checksum becomes the base name. This relies on MakeNodeArrayName
	// having put the whole suffix at the end.
	base.resize(base.size() - std::string_view("_nodearray").size());
	Ass::SLoadContext context;
	context.nodeArray.baseName = Crc::GenerateChecksumValue(base.c_str());
	Ass::CAssetHandle handle;
	assets->LoadAsset(handle, path, Ass::AssetType::kLevelNodeArray, 0, 0, &context);
	// LoadAsset's outcome is read from the handle: no asset in it means the load failed.
	return handle.GetAsset() != nullptr;
}

bool CNodeScriptFunctions::NodeArrayManUnload(Script::CStruct* params, Script::CScript*)
{
	const char* path = Script::Lib::UnnamedString(params);
	// Unloading is best effort: without a manager or a path nothing is removed, and the script
	// still gets true.
	if (CNodeArrayManager* manager = m_objects.NodeArrays(); manager != nullptr && path != nullptr)
		manager->RemoveNodeArrayOfFile(path);
	return true;
}

// Shared tail of LoadNodeArray and ReLoadNodeArray. It loads the QB file, registers its array
// under the name derived from the path, queues it and parses it to the end. The function argument
// only labels log messages. Steps already done are not undone when a later one fails, so a queue
// failure leaves the file loaded and the array registered.
bool CNodeScriptFunctions::LoadAndParse(const char* function, const std::string& path)
{
	CNodeArrayManager* manager = m_objects.NodeArrays();
	CNodeArrayParser* parser = Parser(m_objects, function);
	// Both are checked before the file is touched, so a missing manager or parser leaves no
	// half-loaded file behind.
	if (manager == nullptr || parser == nullptr)
		return false;
	if (!Script::LoadQB(path.c_str(), 0, 0))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%s: \"%s\" could not be loaded", function,
		          path.c_str());
		return false;
	}
	const uint32_t name = GetNodeArrayNameOfFile(path);
	// An array already registered under this name is reused and AddNodeArray is skipped. A caller
	// that wants fresh data therefore has to remove the old entry first, as ReLoadNodeArray does.
	if (manager->GetNodeArray(name) == nullptr && !manager->AddNodeArray(name, true, 0, 0, false))
		return false;
	if (!parser->QueueArray(manager->GetNodeArray(name), 0, 0))
		return false;
	ParseUntilDone(*parser);
	return true;
}

bool CNodeScriptFunctions::LoadNodeArray(Script::CStruct* params, Script::CScript*)
{
	const char* path = Script::Lib::UnnamedString(params);
	if (path == nullptr)
		return false;
	m_currentFile = path;
	return LoadAndParse("LoadNodeArray", m_currentFile);
}

bool CNodeScriptFunctions::ReLoadNodeArray(Script::CStruct*, Script::CScript*)
{
	// Also covers a path set by NodeArrayManLoad, since both load commands write the same field.
	const std::string path = m_currentFile;
	if (path.empty())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning, "ReLoadNodeArray: no node array was loaded");
		return false;
	}
	// The old array has to go before LoadAndParse runs; if its name were still registered, the
	// reloaded file would not be added anew. The entry removed is the one the manager calls
	// current, not one looked up from the path.
	if (CNodeArrayManager* manager = m_objects.NodeArrays())
		manager->RemoveNodeArray(manager->GetCurrentNodeArrayName());
	Script::UnloadQBFile(path.c_str());
	return LoadAndParse("ReLoadNodeArray", path);
}

// ---- Node flags

bool CNodeScriptFunctions::CreateNodeFlag(Script::CStruct* params, Script::CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0);
	CNodeArrayParser* parser = Parser(m_objects, "CreateNodeFlag");
	if (parser == nullptr)
		return false;
	// The starting value is optional: an absent integer means off, and any non-zero integer means
	// on.
	parser->Flags().Create(name, Script::Lib::UnnamedInteger(params).value_or(0) != 0);
	return true;
}

bool CNodeScriptFunctions::ChangeNodeFlag(Script::CStruct* params, Script::CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0);
	const std::optional<int32_t> value = Script::Lib::UnnamedInteger(params);
	// Unlike in CreateNodeFlag, the value is mandatory here. Should execution continue past the
	// assertion, the missing value is treated as 0, which means off.
	if (!value)
		Script::AssertFailed("ChangeNodeFlag: no value");
	CNodeArrayParser* parser = Parser(m_objects, "ChangeNodeFlag");
	if (parser == nullptr)
		return false;
	// Here queue is read as an integer with default 0, whereas ParseNodeArray tests the same key
	// as a plain flag.
	parser->Flags().Change(name, value.value_or(0) != 0, Script::Lib::ReadInteger(params, kQueue, 0));
	return true;
}

bool CNodeScriptFunctions::GetNodeFlag(Script::CStruct* params, Script::CScript*)
{
	const CNodeArrayParser* parser = Parser(m_objects, "GetNodeFlag");
	if (parser == nullptr)
		return false;
	// Walks the whole parameter list, so several flags can be asked about at once and the answer
	// is their OR. Only unnamed checksum components count; named ones are skipped. With flags A
	// off and B on, passing both gives true, while an empty list gives false.
	for (const Script::CComponent* c = params != nullptr ? params->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		if (c->name == 0 && c->GetType() == Script::ESymbolType::Name && parser->Flags().GetValue(c->value.checksum))
			return true;
	}
	return false;
}

bool CNodeScriptFunctions::NodeFlagExists(Script::CStruct* params, Script::CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0);
	const CNodeArrayParser* parser = Parser(m_objects, "NodeFlagExists");
	return parser != nullptr && parser->Flags().Exists(name);
}

bool CNodeScriptFunctions::SetNodeFlagLock(Script::CStruct* params, Script::CScript*)
{
	CNodeArrayParser* parser = Parser(m_objects, "SetNodeFlagLock");
	if (parser == nullptr)
		return false;
	// Locks by default; only the presence of the off flag unlocks.
	parser->Flags().SetLocked(!Script::Lib::HasFlag(params, kFunctionOff));
	return true;
}

bool CNodeScriptFunctions::AreNodeFlagsLocked(Script::CStruct*, Script::CScript*)
{
	const CNodeArrayParser* parser = Parser(m_objects, "AreNodeFlagsLocked");
	return parser != nullptr && parser->Flags().IsLocked();
}

// The listing has no place to go on this platform.
bool CNodeScriptFunctions::DumpNodeFlags(Script::CStruct*, Script::CScript*) { return true; }

// ---- Nodes

bool CNodeScriptFunctions::GetNodeFunction(Script::CStruct* params, Script::CScript* script)
{
	const Script::CStruct* node =
	    GetNode(m_objects.NodeArrays(), Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0));
	if (node == nullptr)
		return false;
	CResults(script).AddStructure(kNode, node);
	return true;
}

bool CNodeScriptFunctions::GetNodeProfileInfo(Script::CStruct* params, Script::CScript* script)
{
	const Script::CStruct* node =
	    GetNode(m_objects.NodeArrays(), Script::Lib::ReadChecksum(params, kNode, 0, Script::Lib::ENeed::Required));
	Script::CStruct* profile = nullptr;
	if (!GetProfileStructure(node, &profile))
		return false;
	// The profile's fields are merged straight into the caller's parameters rather than nested
	// under a key as GetNode does with its node. With no caller parameters to fill, the command
	// still returns true.
	if (Script::CStruct* target = Script::Lib::CallerParams(script))
		target->AppendStructure(profile);
	return true;
}

bool CNodeScriptFunctions::GetNodeNameFunction(Script::CStruct*, Script::CScript* script)
{
	// The name returned is the id of the object running the script, and id 0 counts as having no
	// name. No node array is consulted, so the result does not prove that such a node exists.
	const Script::IScriptObject* object = script != nullptr ? script->GetObject() : nullptr;
	if (object == nullptr || object->GetId() == 0)
		return false;
	CResults(script).AddChecksum(kNodeName, object->GetId());
	return true;
}

bool CNodeScriptFunctions::GetTriggerNodeName(Script::CStruct*, Script::CScript* script)
{
	// The script holds the trigger node as a signed integer, with 0 meaning none. The cast keeps
	// the bits, so checksums above 0x7FFFFFFF come back intact.
	const int32_t node = script != nullptr ? script->GetTriggerNode() : 0;
	if (node == 0)
		return false;
	CResults(script).AddChecksum(kNodeName, static_cast<uint32_t>(node));
	return true;
}

// ---- Placement and distances (composite objects)

namespace
{

// The composite object of that identifier in the manager; null (logged) when there is none.
Obj::CCompositeObject* FindCompositeObject(const char* function, Obj::CCompositeObjectManager& manager, uint32_t id)
{
	// The cast turns both an unknown id and an object of another type into null, so callers need
	// only one check.
	auto* object = dynamic_cast<Obj::CCompositeObject*>(manager.GetObjectByID(id));
	if (object == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning, "%s: there is no composite object %08X", function,
		          id);
	return object;
}

} // namespace

// Resolves one end of a distance, either from an explicit vector or from an object's position. An
// explicit vector wins when both are given, and then no object lookup is made. The out value is
// written only when the result is true.
bool CNodeScriptFunctions::ReadPosition(const char* function, const Script::CStruct* params, uint32_t posKey,
                                        uint32_t objectKey, Mth::Vector* out)
{
	const Mth::Vector zero(0.0f, 0.0f, 0.0f, 1.0f);
	// A call with neither key also lands here on purpose: the required read then deals with the
	// missing position, with the origin as its default.
	if (Script::Lib::Has(params, posKey) || !Script::Lib::Has(params, objectKey))
	{
		*out = Script::Lib::ReadVector(params, posKey, zero, Script::Lib::ENeed::Required);
		return true;
	}
	Obj::CCompositeObjectManager* manager = m_objects.RequireCompositeObjects(function);
	if (manager == nullptr)
		return false;
	const Obj::CCompositeObject* object =
	    FindCompositeObject(function, *manager, Script::Lib::ReadChecksum(params, objectKey, 0));
	if (object == nullptr)
		return false;
	*out = object->GetPos();
	return true;
}

// Both ends must resolve before a result is added, so a failed call adds no distance. In flat mode
// the height difference is zeroed: from (0, 0, 0) to (3, 100, 4) the flat distance is 5, the full
// one about 100.12.
bool CNodeScriptFunctions::Distance(const char* function, bool flat, Script::CStruct* params, Script::CScript* script)
{
	Mth::Vector a;
	Mth::Vector b;
	if (!ReadPosition(function, params, kPosA, kObjectA, &a) || !ReadPosition(function, params, kPosB, kObjectB, &b))
		return false;
	const float dx = a.x - b.x;
	const float dy = flat ? 0.0f : a.y - b.y;
	const float dz = a.z - b.z;
	CResults(script).AddFloat(kDistance, std::sqrt(dx * dx + dy * dy + dz * dz));
	return true;
}

bool CNodeScriptFunctions::GetDistance(Script::CStruct* params, Script::CScript* script)
{
	return Distance("GetDistance", false, params, script);
}

bool CNodeScriptFunctions::GetDistanceXZ(Script::CStruct* params, Script::CScript* script)
{
	return Distance("GetDistanceXZ", true, params, script);
}

// Builds a placement from angles and offset, carries it through an optional bone and a base frame,
// and gives the object the resulting position and orientation. The object is changed only at the
// very end, so the early returns leave it as it was.
bool CNodeScriptFunctions::Orient(Script::CStruct* params, Script::CScript*)
{
	Obj::CCompositeObjectManager* manager = m_objects.RequireCompositeObjects("Orient");
	if (manager == nullptr)
		return false;
	Obj::CCompositeObject* object = FindCompositeObject(
	    "Orient", *manager, Script::Lib::ReadChecksum(params, kObject, 0, Script::Lib::ENeed::Required));
	if (object == nullptr)
		return false;

	// The base frame: the other object's orientation at its position, else the node's, else the world's.
	Mth::Matrix base;
	base.Ident();
	const Obj::CCompositeObject* relative = nullptr;
	uint32_t node = 0;
	// relativeto takes precedence over relativetonode. If the object it names cannot be found the
	// command fails rather than falling back to the node or the world.
	if (Script::Lib::Has(params, kRelativeTo))
	{
		relative = FindCompositeObject("Orient", *manager, Script::Lib::ReadChecksum(params, kRelativeTo, 0));
		if (relative == nullptr)
			return false;
		base = relative->GetMatrix();
		// Direction rows need w = 0 and the position row w = 1 for the product below to rotate
		// directions without translating them.
		base.GetRight().w = 0.0f;
		base.GetUp().w = 0.0f;
		base.GetAt().w = 0.0f;
		base.GetPos() = relative->GetPos();
		base.GetPos().w = 1.0f;
	}
	else if (params != nullptr && params->GetChecksum(kRelativeToNode, &node))
	{
		GetNodeOrientation(m_objects.NodeArrays(), node, &base);
		Mth::Vector position(0.0f, 0.0f, 0.0f, 1.0f);
		GetNodePosition(m_objects.NodeArrays(), node, &position);
		base.GetPos() = position;
		base.GetPos().w = 1.0f;
	}

	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0);
	Mth::Vector angles = Script::Lib::ReadVector(params, kFunctionAngles, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	// Angles are taken as radians unless the degrees flag is present; the offset is not scaled.
	if (Script::Lib::HasFlag(params, kDegrees))
	{
		angles.x *= kRadiansPerDegree;
		angles.y *= kRadiansPerDegree;
		angles.z *= kRadiansPerDegree;
		angles.w *= kRadiansPerDegree;
	}
	// Multiplied from the innermost frame outwards, so the order matters. With zero angles, offset
	// (0, 0, 10), no bone and an unrotated base at (5, 0, 0), the object ends up at (5, 0, 10).
	Mth::Matrix placement = AnglesMatrix(angles);
	placement.GetPos() = Script::Lib::ReadVector(params, kOffset, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	Mth::Matrix boneMatrix;
	// A bone has meaning only together with relativeto, because the skeleton searched is that
	// object's. If the bone matrix cannot be had, the placement is made against the base alone.
	if (bone != 0 && relative != nullptr && m_objects.Services().skeletons.GetBoneMatrix(*relative, bone, &boneMatrix))
		placement *= boneMatrix;
	placement *= base;

	// The position must be taken out before the next line resets that row. The object receives
	// position and rotation separately, and the display matrix is set along with the normal one so
	// that both hold the same orientation.
	object->SetPos(placement.GetPos());
	placement.GetPos() = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	object->SetMatrix(placement);
	object->SetDisplayMatrix(placement);
	return true;
}

bool CNodeScriptFunctions::TransformLocalToWorld(Script::CStruct* params, Script::CScript* script)
{
	Obj::CCompositeObjectManager* manager = m_objects.RequireCompositeObjects("TransformLocalToWorld");
	if (manager == nullptr)
		return false;
	const Obj::CCompositeObject* object = FindCompositeObject(
	    "TransformLocalToWorld", *manager, Script::Lib::ReadChecksum(params, kObject, 0, Script::Lib::ENeed::Required));
	if (object == nullptr)
		return false;
	Mth::Vector local = Script::Lib::ReadVector(params, kLocalOffset, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	// Forces the offset to be transformed as a point, whatever w the script's vector came with.
	local.w = 1.0f;
	Mth::Vector world = object->GetDisplayMatrix().Transform(local);
	world.w = 1.0f;
	CResults(script).AddVector(kWorldOffset, world);
	return true;
}

// Writes x, y and z even on failure, so a script must test the result before using them. Without a
// matching object they are all 0; for an object that has no skeleton component they are the
// object's own position.
bool CNodeScriptFunctions::GetBonePosition(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t id = Script::Lib::ReadChecksum(params, "id"_crc, 0, Script::Lib::ENeed::Required);
	const uint32_t bone = Script::Lib::ReadChecksum(params, kBone, 0, Script::Lib::ENeed::Required);
	Mth::Vector at(0.0f, 0.0f, 0.0f, 1.0f);
	bool found = false;
	Obj::CCompositeObjectManager* manager = m_objects.RequireCompositeObjects("GetBonePosition");
	auto* object = manager != nullptr ? dynamic_cast<Obj::CCompositeObject*>(manager->GetObjectByID(id)) : nullptr;
	if (object != nullptr)
	{
		at = object->GetPos();
		const auto* skeleton =
		    dynamic_cast<const Obj::CSkeletonComponent*>(object->GetComponent(Obj::kSkeletonComponentType));
		found = skeleton != nullptr && skeleton->GetBoneWorldPositionByName(bone, &at);
	}
	CResults results(script);
	results.AddFloat("x"_crc, at.x);
	results.AddFloat("y"_crc, at.y);
	results.AddFloat("z"_crc, at.z);
	return found;
}

namespace
{

// The string is the name scripts call and need not match the method: GetNode and GetNodeName go to
// methods with a Function suffix. A new command needs a row here to be reachable through this
// table.
constexpr Script::SFunctionRow kRows[] = {
    {"IsInNodeArray", Script::Member<&CNodeScriptFunctions::IsInNodeArray>()},
    {"NodeArrayBusy", Script::Member<&CNodeScriptFunctions::NodeArrayBusy>()},
    {"ParseNodeArray", Script::Member<&CNodeScriptFunctions::ParseNodeArray>()},
    {"CreateFromStructure", Script::Member<&CNodeScriptFunctions::CreateFromStructure>()},
    {"NodeArrayManLoad", Script::Member<&CNodeScriptFunctions::NodeArrayManLoad>()},
    {"NodeArrayManUnload", Script::Member<&CNodeScriptFunctions::NodeArrayManUnload>()},
    {"LoadNodeArray", Script::Member<&CNodeScriptFunctions::LoadNodeArray>()},
    {"ReLoadNodeArray", Script::Member<&CNodeScriptFunctions::ReLoadNodeArray>()},
    {"CreateNodeFlag", Script::Member<&CNodeScriptFunctions::CreateNodeFlag>()},
    {"ChangeNodeFlag", Script::Member<&CNodeScriptFunctions::ChangeNodeFlag>()},
    {"GetNodeFlag", Script::Member<&CNodeScriptFunctions::GetNodeFlag>()},
    {"NodeFlagExists", Script::Member<&CNodeScriptFunctions::NodeFlagExists>()},
    {"SetNodeFlagLock", Script::Member<&CNodeScriptFunctions::SetNodeFlagLock>()},
    {"AreNodeFlagsLocked", Script::Member<&CNodeScriptFunctions::AreNodeFlagsLocked>()},
    {"DumpNodeFlags", Script::Member<&CNodeScriptFunctions::DumpNodeFlags>()},
    {"GetNode", Script::Member<&CNodeScriptFunctions::GetNodeFunction>()},
    {"GetNodeName", Script::Member<&CNodeScriptFunctions::GetNodeNameFunction>()},
    {"GetNodeProfileInfo", Script::Member<&CNodeScriptFunctions::GetNodeProfileInfo>()},
    {"GetTriggerNodeName", Script::Member<&CNodeScriptFunctions::GetTriggerNodeName>()},
    {"GetDistance", Script::Member<&CNodeScriptFunctions::GetDistance>()},
    {"GetDistanceXZ", Script::Member<&CNodeScriptFunctions::GetDistanceXZ>()},
    {"Orient", Script::Member<&CNodeScriptFunctions::Orient>()},
    {"TransformLocalToWorld", Script::Member<&CNodeScriptFunctions::TransformLocalToWorld>()},
    {"GetBonePosition", Script::Member<&CNodeScriptFunctions::GetBonePosition>()},
};

} // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const Script::SFunctionRow> NodeScriptFunctionRows() { return kRows; }

} // namespace NodeAr
