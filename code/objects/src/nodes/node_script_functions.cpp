/*
 * Exposes node arrays, node flags and node queries to scripts through one table of names and
 * handlers, which AddNodeScriptFunctions registers. Handlers that take arguments read them from
 * the params structure, and the returned bool is the script's yes or no; values such as a node or
 * a distance go back through CResults. LoadNodeArray and NodeArrayManLoad remember their path in
 * one shared string, and ReLoadNodeArray reads it. A direct load follows a fixed order: script
 * file, array registration, queueing, then parsing until nothing is pending.
 */
#include "objects/nodes/node_script_functions.h"

#include <cmath>
#include <string>

#include "assets/ass_man.h"
#include "assets/asset.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/qb_loader.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "objects/nodes/node_access.h"
#include "objects/nodes/node_array.h"
#include "objects/nodes/node_flags.h"
#include "objects/nodes/node_parser.h"

namespace NodeAr
{

namespace
{

using Crc::NameChecksum;
using Script::Lib::CResults;

constexpr uint32_t kQueue = NameChecksum("queue");
constexpr uint32_t kAbort = NameChecksum("Abort");
constexpr uint32_t kMulti = NameChecksum("multi");
constexpr uint32_t kBlock = NameChecksum("block");
constexpr uint32_t kArrayName = NameChecksum("array_name");
constexpr uint32_t kOff = NameChecksum("off");
constexpr uint32_t kNode = NameChecksum("node");
constexpr uint32_t kNodeName = NameChecksum("nodename");
constexpr uint32_t kPosA = NameChecksum("posa");
constexpr uint32_t kPosB = NameChecksum("posb");
constexpr uint32_t kObjectA = NameChecksum("objecta");
constexpr uint32_t kObjectB = NameChecksum("objectb");
// Both distance handlers return their value under this name.
constexpr uint32_t kDistance = 0xB1167AE4;

// The file the last LoadNodeArray or NodeArrayManLoad named.
std::string& CurrentNodeArrayFile()
{
	// The string lives for the whole run and starts empty, which ReLoadNodeArray takes as "nothing
	// was loaded".
	static std::string file;
	return file;
}

// Returns false in every case, so a handler can log and fail in one return statement.
bool NotAvailable(const char* function, const char* missing)
{
	Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning, "%s is not available: %s are not built", function,
	          missing);
	return false;
}

// The result may be null, in which case the warning is already logged and the caller just has to
// return.
CNodeArrayParser* Parser(const char* function)
{
	CNodeArrayParser* parser = CNodeArrayParser::Instance();
	if (parser == nullptr)
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning,
		          "%s is not available: there is no node-array parser", function);
	return parser;
}

void ParseUntilDone(CNodeArrayParser& parser)
{
	// A false return means work is left, so this blocks the caller until the parser reports that
	// it is done.
	while (!parser.ProcessPending())
	{
	}
}

// ---- Node arrays

bool IsInNodeArray(Script::CStruct* params, Script::CScript*)
{
	// A call without a name looks up 0 instead of failing separately.
	return NodeExists(Script::Lib::UnnamedChecksum(params).value_or(0));
}

bool NodeArrayBusy(Script::CStruct*, Script::CScript*)
{
	// Asks for the instance directly and not through Parser(), so a script that polls without a
	// parser gets false and no warning.
	const CNodeArrayParser* parser = CNodeArrayParser::Instance();
	return parser != nullptr && parser->IsBusy();
}

// The flags are tested in the order queue, abort, multi, block, and the first match wins: a call
// with both "queue" and "block" queues and returns without parsing. With none of them the array is
// queued and parsed to the end in this call.
bool ParseNodeArray(Script::CStruct* params, Script::CScript*)
{
	CNodeArrayParser* parser = Parser("ParseNodeArray");
	if (parser == nullptr)
		return false;
	if (Script::Lib::HasFlag(params, kQueue))
		return parser->QueueNodeArray(params);
	if (Script::Lib::HasFlag(params, kAbort))
	{
		// An abort without an array name leaves the parser alone and still counts as success.
		uint32_t name = 0;
		if (params == nullptr || !params->GetChecksum(kArrayName, &name))
			return true;
		const CNodeArrayManager* manager = CNodeArrayManager::Instance();
		parser->Abort(manager != nullptr ? manager->GetMainNodeArrayByName(name) : nullptr);
		return true;
	}
	// Takes a single step; the result tells the script whether it must call again.
	if (Script::Lib::HasFlag(params, kMulti))
		return parser->ProcessPending();
	if (Script::Lib::HasFlag(params, kBlock))
	{
		// Finishes what earlier "queue" calls left and queues nothing itself.
		ParseUntilDone(*parser);
		return true;
	}
	if (!parser->QueueNodeArray(params))
		return false;
	ParseUntilDone(*parser);
	return true;
}

bool CreateFromStructure(Script::CStruct* params, Script::CScript*)
{
	CNodeArrayParser* parser = Parser("CreateFromStructure");
	return parser != nullptr && parser->CreateNode(params);
}

bool NodeArrayManLoad(Script::CStruct* params, Script::CScript*)
{
	const char* path = Script::Lib::UnnamedString(params);
	if (path == nullptr)
		return false;
	// Stored before the load is tried, so a failed load also changes the path that ReLoadNodeArray
	// uses.
	CurrentNodeArrayFile() = path;
	Ass::CAssMan* assets = Ass::CAssMan::Instance();
	if (assets == nullptr)
		return NotAvailable("NodeArrayManLoad", "the asset manager and its assets");
	// The asset's array is "<file>_nodearray": the load record carries the file's base name.
	char arrayName[kNodeArrayNameCapacity];
	MakeNodeArrayName(path, arrayName);
	std::string base = arrayName;
	// Cuts the ten characters of the suffix: "foo_nodearray" has 13, so 3 stay and the base is
	// "foo". The name must end in that suffix, because the subtraction is unsigned and would wrap
	// on a shorter one.
	base.resize(base.size() - std::string_view("_nodearray").size());
	Ass::SLoadContext context;
	context.nodeArray.baseName = Crc::GenerateChecksumValue(base.c_str());
	Ass::CAssetHandle handle;
	assets->LoadAsset(handle, path, Ass::AssetType::kLevelNodeArray, 0, 0, &context);
	// Success is judged by whether the handle holds an asset after the call.
	return handle.GetAsset() != nullptr;
}

bool NodeArrayManUnload(Script::CStruct* params, Script::CScript*)
{
	const char* path = Script::Lib::UnnamedString(params);
	if (CNodeArrayManager* manager = CNodeArrayManager::Instance(); manager != nullptr && path != nullptr)
		manager->RemoveNodeArrayOfFile(path);
	// Unloading succeeds even when there was no path or no manager, and so nothing to remove.
	return true;
}

// Loads the script file, registers its node array as a main array and parses it at once.
bool LoadAndParse(const char* function, const std::string& path)
{
	// Both services are checked before the file is loaded, so a missing one leaves no script file
	// behind.
	CNodeArrayManager* manager = CNodeArrayManager::Instance();
	CNodeArrayParser* parser = Parser(function);
	if (manager == nullptr || parser == nullptr)
		return false;
	if (!Script::LoadQB(path.c_str(), 0, 0))
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error, "%s: \"%s\" could not be loaded", function,
		          path.c_str());
		return false;
	}
	const uint32_t name = GetNodeArrayNameOfFile(path);
	// An array already registered under this name is used again; AddNodeArray runs only when the
	// lookup finds none.
	if (manager->GetNodeArray(name) == nullptr && !manager->AddNodeArray(name, true, 0, 0, false))
		return false;
	if (!parser->QueueArray(manager->GetNodeArray(name), 0, 0))
		return false;
	// This also finishes arrays that were queued earlier, not just the one queued here.
	ParseUntilDone(*parser);
	return true;
}

bool LoadNodeArray(Script::CStruct* params, Script::CScript*)
{
	const char* path = Script::Lib::UnnamedString(params);
	if (path == nullptr)
		return false;
	CurrentNodeArrayFile() = path;
	return LoadAndParse("LoadNodeArray", CurrentNodeArrayFile());
}

bool ReLoadNodeArray(Script::CStruct*, Script::CScript*)
{
	const std::string path = CurrentNodeArrayFile();
	if (path.empty())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Warning, "ReLoadNodeArray: no node array was loaded");
		return false;
	}
	// The array has to go before the reload. LoadAndParse skips AddNodeArray when it finds the
	// name registered, and would then queue the old entry.
	if (CNodeArrayManager* manager = CNodeArrayManager::Instance())
		manager->RemoveNodeArray(manager->GetCurrentNodeArrayName());
	Script::UnloadQBFile(path.c_str());
	return LoadAndParse("ReLoadNodeArray", path);
}

// ---- Node flags

bool CreateNodeFlag(Script::CStruct* params, Script::CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0);
	// Any non-zero integer creates the flag set; zero or no integer creates it cleared.
	CreateFlag(name, Script::Lib::UnnamedInteger(params).value_or(0) != 0);
	return true;
}

bool ChangeNodeFlag(Script::CStruct* params, Script::CScript*)
{
	const uint32_t name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0);
	const std::optional<int32_t> value = Script::Lib::UnnamedInteger(params);
	// A missing value is reported, and if execution continues the flag is changed to false.
	if (!value)
		Script::AssertFailed("ChangeNodeFlag: no value");
	// Here "queue" is read as a named integer with default 0, unlike the bare flag that
	// ParseNodeArray tests.
	ChangeFlag(name, value.value_or(0) != 0, Script::Lib::ReadInteger(params, kQueue, 0));
	return true;
}

// Gives the "or" of the flags named: with two names, one set flag is enough for true. Null or
// empty params give false.
bool GetNodeFlag(Script::CStruct* params, Script::CScript*)
{
	for (const Script::CComponent* c = params != nullptr ? params->GetHead() : nullptr; c != nullptr; c = c->next)
	{
		// A component name of 0 marks an unnamed value, so named parameters are passed over.
		if (c->name == 0 && c->GetType() == Script::ESymbolType::Name && GetNodeFlagValue(c->value.checksum))
			return true;
	}
	return false;
}

bool NodeFlagExists(Script::CStruct* params, Script::CScript*)
{
	// FindNodeFlag also reports a position, which is dropped here.
	int index = 0;
	return FindNodeFlag(Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0), &index);
}

bool SetNodeFlagLock(Script::CStruct* params, Script::CScript*)
{
	// Locks by default; only the "off" flag unlocks.
	GetNodeFlags().SetLocked(!Script::Lib::HasFlag(params, kOff));
	return true;
}

bool AreNodeFlagsLocked(Script::CStruct*, Script::CScript*) { return GetNodeFlags().IsLocked(); }

// The listing has no place to go on this platform.
bool DumpNodeFlags(Script::CStruct*, Script::CScript*) { return true; }

// ---- Nodes

bool GetNodeFunction(Script::CStruct* params, Script::CScript* script)
{
	const Script::CStruct* node =
	    GetNode(Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required).value_or(0));
	if (node == nullptr)
		return false;
	CResults(script).AddStructure(kNode, node);
	return true;
}

bool GetNodeProfileInfo(Script::CStruct* params, Script::CScript* script)
{
	const Script::CStruct* node = GetNode(Script::Lib::ReadChecksum(params, kNode, 0, Script::Lib::ENeed::Required));
	Script::CStruct* profile = nullptr;
	if (!GetProfileStructure(node, &profile))
		return false;
	// The profile is merged into the structure from CallerParams and not returned through
	// CResults. Without such a structure the call still returns true.
	if (Script::CStruct* target = Script::Lib::CallerParams(script))
		target->AppendStructure(profile);
	return true;
}

bool GetNodeNameFunction(Script::CStruct*, Script::CScript* script)
{
	const Script::IScriptObject* object = script != nullptr ? script->GetObject() : nullptr;
	// A global script has no object, and an id of 0 counts as having no name.
	if (object == nullptr || object->GetId() == 0)
		return false;
	CResults(script).AddChecksum(kNodeName, object->GetId());
	return true;
}

bool GetTriggerNodeName(Script::CStruct*, Script::CScript* script)
{
	const int32_t node = script != nullptr ? script->GetTriggerNode() : 0;
	if (node == 0)
		return false;
	// The trigger node is kept as a signed number; the cast keeps its bits, so -1 becomes
	// 0xFFFFFFFF.
	CResults(script).AddChecksum(kNodeName, static_cast<uint32_t>(node));
	return true;
}

// Both positions of a distance; false (with "not available") when one is named by an object, since objects have no
// positions until composite objects exist.
bool DistancePositions(const char* function, const Script::CStruct* params, Mth::Vector* a, Mth::Vector* b)
{
	const Mth::Vector zero(0.0f, 0.0f, 0.0f, 1.0f);
	const bool hasA = Script::Lib::Has(params, kPosA);
	const bool hasB = Script::Lib::Has(params, kPosB);
	// A position wins over an object for the same end, so "posa" with "objecta" passes. The test
	// comes before the reads, so on failure neither output is written.
	if ((!hasA && Script::Lib::Has(params, kObjectA)) || (!hasB && Script::Lib::Has(params, kObjectB)))
		return NotAvailable(function, "object positions (composite objects)");
	*a = Script::Lib::ReadVector(params, kPosA, zero, Script::Lib::ENeed::Required);
	*b = Script::Lib::ReadVector(params, kPosB, zero, Script::Lib::ENeed::Required);
	return true;
}

bool GetDistance(Script::CStruct* params, Script::CScript* script)
{
	Mth::Vector a;
	Mth::Vector b;
	if (!DistancePositions("GetDistance", params, &a, &b))
		return false;
	const float dx = a.x - b.x;
	const float dy = a.y - b.y;
	const float dz = a.z - b.z;
	// For (0, 0, 0) and (3, 5, 4) this is the root of 9 + 25 + 16, about 7.07.
	CResults(script).AddFloat(kDistance, std::sqrt(dx * dx + dy * dy + dz * dz));
	return true;
}

bool GetDistanceXZ(Script::CStruct* params, Script::CScript* script)
{
	Mth::Vector a;
	Mth::Vector b;
	if (!DistancePositions("GetDistanceXZ", params, &a, &b))
		return false;
	const float dx = a.x - b.x;
	const float dz = a.z - b.z;
	// Height is left out: (0, 0, 0) and (3, 5, 4) are 5 apart here.
	CResults(script).AddFloat(kDistance, std::sqrt(dx * dx + dz * dz));
	return true;
}

// Kept in the table so that a script calling it gets a warning and false.
bool Orient(Script::CStruct*, Script::CScript*) { return NotAvailable("Orient", "composite objects"); }

bool TransformLocalToWorld(Script::CStruct*, Script::CScript*)
{
	return NotAvailable("TransformLocalToWorld", "composite objects and their display matrices");
}

// The first column is the name scripts use, which can differ from the handler's: "GetNode" runs
// GetNodeFunction. The array has static storage, so the span handed out below stays valid.
constexpr Script::SFunctionRow kRows[] = {
    {"IsInNodeArray", IsInNodeArray},
    {"NodeArrayBusy", NodeArrayBusy},
    {"ParseNodeArray", ParseNodeArray},
    {"CreateFromStructure", CreateFromStructure},
    {"NodeArrayManLoad", NodeArrayManLoad},
    {"NodeArrayManUnload", NodeArrayManUnload},
    {"LoadNodeArray", LoadNodeArray},
    {"ReLoadNodeArray", ReLoadNodeArray},
    {"CreateNodeFlag", CreateNodeFlag},
    {"ChangeNodeFlag", ChangeNodeFlag},
    {"GetNodeFlag", GetNodeFlag},
    {"NodeFlagExists", NodeFlagExists},
    {"SetNodeFlagLock", SetNodeFlagLock},
    {"AreNodeFlagsLocked", AreNodeFlagsLocked},
    {"DumpNodeFlags", DumpNodeFlags},
    {"GetNode", GetNodeFunction},
    {"GetNodeName", GetNodeNameFunction},
    {"GetNodeProfileInfo", GetNodeProfileInfo},
    {"GetTriggerNodeName", GetTriggerNodeName},
    {"GetDistance", GetDistance},
    {"GetDistanceXZ", GetDistanceXZ},
    {"Orient", Orient},
    {"TransformLocalToWorld", TransformLocalToWorld},
};

} // namespace

std::span<const Script::SFunctionRow> NodeScriptFunctionRows() { return kRows; }

bool AddNodeScriptFunctions() { return Script::AddScriptFunctions(kRows); }

} // namespace NodeAr
