/*
 * Lets scripts launch and wait for events, and find, alias and change objects, all through the
 * object system's tracker. Event launches share Launch, which settles target, source, radius and
 * types before the first delivery. The object functions go from an "id" parameter through
 * ResolveId to a tracker lookup. Most failures come back to the script as false, and a table at
 * the end ties the script names to the methods.
 */
#include "objects/system/tracker_script_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/small_vector.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/model/object.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

// Parameter names are looked up by checksum, and these are worked out at compile time, so no text
// is hashed during a call.
constexpr uint32_t kTypeName = "type"_crc;
constexpr uint32_t kTargetName = "target"_crc;
constexpr uint32_t kSourceName = "source"_crc;
constexpr uint32_t kDataName = "data"_crc;
constexpr uint32_t kRadiusName = "radius"_crc;
constexpr uint32_t kBroadcastFlag = "broadcast"_crc;
constexpr uint32_t kIdName = "id"_crc;
constexpr uint32_t kAliasName = "alias"_crc;
constexpr uint32_t kScriptsName = "scripts"_crc;
constexpr uint32_t kScriptNameName = "script_name"_crc;

// A script that runs on no object, or no script at all, counts as the system, so an event has a
// sender in either case.
uint32_t CallerObjectId(const Script::CScript* script)
{
	const Script::IScriptObject* object = script != nullptr ? script->GetObject() : nullptr;
	return object != nullptr ? object->GetId() : kSystemId;
}

// A launch names a few types at most: those stay on the stack, so launching an event allocates nothing.
using EventTypes = Core::CSmallVector<uint32_t, 8>;

// "type": one name, an array of names, or a structure whose component values are the types. The types are read
// before any is launched, since handlers may change the caller's parameters while an event is delivered.
void ReadEventTypes(const Script::CStruct* params, EventTypes& types)
{
	uint32_t one = 0;
	Script::CArray* array = nullptr;
	Script::CStruct* structure = nullptr;
	// The forms are tried in turn and the first that fits is used. When none fits, `types` stays
	// empty and Launch then delivers nothing.
	if (params->GetChecksum(kTypeName, &one))
		types.PushBack(one);
	else if (params->GetArray(kTypeName, &array) && array != nullptr)
	{
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			types.PushBack(static_cast<uint32_t>(array->GetChecksum(i)));
	}
	else if (params->GetStructure(kTypeName, &structure) && structure != nullptr)
	{
		// Only the values count here, not the component names: {a=x b=y} yields the types x and y,
		// in that order.
		for (const Script::CComponent* c = structure->GetHead(); c != nullptr; c = c->next)
			types.PushBack(c->value.checksum);
	}
}

} // namespace

// An identifier given as a name or a text. A {parent, child} structure names a screen element, which only the
// screen-element manager can resolve.
CTrackerScriptFunctions::EId CTrackerScriptFunctions::ResolveId(const Script::CStruct* params, uint32_t key,
                                                                uint32_t* out) const
{
	// Absent and Unresolvable are kept apart because Launch fills in a default for the first but
	// gives up on the second. Merging them would send an event with a bad target to the caller's
	// own object.
	if (params == nullptr)
		return EId::Absent;
	const char* text = nullptr;
	if (params->GetChecksum(key, out))
		return EId::Resolved;
	if (params->GetString(key, &text) && text != nullptr)
	{
		*out = Crc::GenerateChecksumValue(text);
		return EId::Resolved;
	}
	// From here on the key may be present in a form that is neither a name nor a text. Only a
	// structure that the screen elements can resolve still succeeds; whatever else is there is
	// Unresolvable, not Absent.
	if (params->ContainsComponentNamed(key) == nullptr)
		return EId::Absent;
	Script::CStruct* structure = nullptr;
	if (params->GetStructure(key, &structure) && structure != nullptr &&
	    m_objects.Services().screenElements.ResolveScreenElementId(*structure, out))
		return EId::Resolved;
	return EId::Unresolvable;
}

bool CTrackerScriptFunctions::Launch(Script::CStruct* params, Script::CScript* script, bool forceBroadcast,
                                     const char* function)
{
	CTracker* tracker = m_objects.RequireTracker(function);
	if (tracker == nullptr || params == nullptr)
		return false;
	// BroadcastEvent forces the flag, while LaunchEvent broadcasts only when the script passes
	// `broadcast`.
	const bool broadcast = forceBroadcast || params->ContainsFlag(kBroadcastFlag);
	uint32_t target = 0;
	uint32_t source = 0;
	const EId targetId = ResolveId(params, kTargetName, &target);
	const EId sourceId = ResolveId(params, kSourceName, &source);
	if (targetId == EId::Unresolvable || sourceId == EId::Unresolvable)
		return false;
	// A target that was named is kept even in a broadcast. Without one, a broadcast goes to
	// kBroadcastId and a plain launch goes to the calling object itself.
	if (targetId == EId::Absent)
		target = broadcast ? kBroadcastId : CallerObjectId(script);
	if (sourceId == EId::Absent)
		source = CallerObjectId(script);
	// The radius stays -1 when none is given. A whole number is accepted too: `radius=5` fails the
	// float read, passes the integer read and becomes 5.0.
	float radius = -1.0f;
	if (int32_t whole = 0; !params->GetFloat(kRadiusName, &radius) && params->GetInteger(kRadiusName, &whole))
		radius = static_cast<float>(whole);
	Script::CStruct* data = nullptr;
	params->GetStructure(kDataName, &data);
	EventTypes types;
	ReadEventTypes(params, types);
	for (const uint32_t type : types.Items())
	{
		// Each launch gets its own copy (from the structures' pool): handlers may change the caller's parameters while
		// the event is delivered.
		Script::CStruct* copy = data != nullptr ? new Script::CStruct(*data) : nullptr;
		// The copy goes to the tracker with the call, and nothing here keeps or frees it. Three
		// types mean three calls with three separate copies, or null each time when there is no
		// data.
		tracker->LaunchEvent(type, target, source, copy, broadcast, radius, true);
	}
	// True means that the parameters could be used. It does not tell whether a handler took the
	// event, and it is also the answer when no type was read.
	return true;
}

bool CTrackerScriptFunctions::LaunchEvent(Script::CStruct* params, Script::CScript* script)
{
	return Launch(params, script, false, "LaunchEvent");
}

bool CTrackerScriptFunctions::BroadcastEvent(Script::CStruct* params, Script::CScript* script)
{
	return Launch(params, script, true, "BroadcastEvent");
}

bool CTrackerScriptFunctions::WaitForEvent(Script::CStruct* params, Script::CScript* script)
{
	CTracker* tracker = m_objects.RequireTracker("WaitForEvent");
	uint32_t type = 0;
	// Unlike a launch, a wait takes exactly one type given as a name; an array or a structure of
	// types fails here.
	if (tracker == nullptr || params == nullptr || !params->GetChecksum(kTypeName, &type))
		return false;
	return tracker->WaitForEvent(script, type);
}

bool CTrackerScriptFunctions::PrintEventLog(Script::CStruct*, Script::CScript*) { return true; }

// A missing id and one that cannot be resolved both give null, so callers cannot tell them apart
// from an object that is not there.
CObject* CTrackerScriptFunctions::ObjectOf(CTracker& tracker, const Script::CStruct* params) const
{
	uint32_t id = 0;
	return ResolveId(params, kIdName, &id) == EId::Resolved ? tracker.GetObject(id) : nullptr;
}

CObject* CTrackerScriptFunctions::RequireObject(const char* function, const Script::CStruct* params) const
{
	CTracker* tracker = m_objects.RequireTracker(function);
	return tracker != nullptr ? ObjectOf(*tracker, params) : nullptr;
}

bool CTrackerScriptFunctions::ObjectExists(Script::CStruct* params, Script::CScript*)
{
	return RequireObject("ObjectExists", params) != nullptr;
}

bool CTrackerScriptFunctions::AssignAlias(Script::CStruct* params, Script::CScript*)
{
	CTracker* tracker = m_objects.RequireTracker("AssignAlias");
	uint32_t alias = 0;
	// The alias itself must be a name, while the object's `id` goes through ResolveId and may also
	// be a text or a screen element structure.
	if (tracker == nullptr || params == nullptr || !params->GetChecksum(kAliasName, &alias))
		return false;
	CObject* object = ObjectOf(*tracker, params);
	if (object == nullptr)
		return false;
	tracker->AddAlias(alias, *object);
	return true;
}

bool CTrackerScriptFunctions::SetObjectProps(Script::CStruct* params, Script::CScript*)
{
	CObject* object = RequireObject("SetObjectProps", params);
	if (object == nullptr)
		return false;
	// The object gets the whole parameter structure, including the `id` that was used to find it.
	object->SetProps(params);
	return true;
}

bool CTrackerScriptFunctions::TerminateObjectsScripts(Script::CStruct* params, Script::CScript*)
{
	CObject* object = RequireObject("TerminateObjectsScripts", params);
	if (object == nullptr)
		return false;
	// The watch tells when stopping a script destroyed the object.
	const CObjectPtr watch(object);
	Script::CArray* names = nullptr;
	// A `scripts` array takes precedence: when it is there, `script_name` is not read, even if the
	// array is empty.
	if (params->GetArray(kScriptsName, &names) && names != nullptr)
	{
		// The watch is tested before each stop, since `object` dangles once a stopped script has
		// taken the object with it. The remaining names are then skipped and the result is still
		// true.
		for (uint32_t i = 0; i < names->GetSize() && watch.Get() != nullptr; ++i)
			Script::StopObjectScripts(object, static_cast<uint32_t>(names->GetChecksum(i)));
		return true;
	}
	// Without a `script_name` the stop is still requested, with 0 as the name. There is only one
	// call on this path, so the watch need not be tested again.
	uint32_t name = 0;
	params->GetChecksum(kScriptNameName, &name);
	Script::StopObjectScripts(object, name);
	return true;
}

namespace
{

using TrackerFamily = CTrackerScriptFunctions;

// Each row pairs the name scripts use with a member function, so the rows must be bound to a
// CTrackerScriptFunctions object before they can be called.
constexpr Script::SFunctionRow kTrackerRows[] = {
    {"BroadcastEvent", Script::Member<&TrackerFamily::BroadcastEvent>()},
    {"LaunchEvent", Script::Member<&TrackerFamily::LaunchEvent>()},
    {"WaitForEvent", Script::Member<&TrackerFamily::WaitForEvent>()},
    {"PrintEventLog", Script::Member<&TrackerFamily::PrintEventLog>()},
    {"ObjectExists", Script::Member<&TrackerFamily::ObjectExists>()},
    {"TerminateObjectsScripts", Script::Member<&TrackerFamily::TerminateObjectsScripts>()},
    {"AssignAlias", Script::Member<&TrackerFamily::AssignAlias>()},
    {"SetObjectProps", Script::Member<&TrackerFamily::SetObjectProps>()},
};

} // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const Script::SFunctionRow> TrackerScriptFunctionRows() { return kTrackerRows; }

} // namespace Obj
