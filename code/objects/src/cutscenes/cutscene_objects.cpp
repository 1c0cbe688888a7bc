/*
 * Builds one composite object for a cutscene, with its parts supplied by two scripts that run on
 * the object itself. The first script adds the components, Finalize then settles them, and the
 * second script runs on the finished object. An object refused in Finalize is destroyed and the
 * caller gets null.
 */
#include "objects/cutscenes/cutscene_objects.h"

#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/model/base_manager.h"

namespace Obj
{
namespace CutsceneObjectsDetail
{
namespace
{

// Runs the building script on the object when the scripts define it; else says so once.
void RunBuildScript(uint32_t script, const char* what, const Script::CStruct& params, CCompositeObject& object)
{
	// A missing script is not an error: the object is still made, just without what that script
	// would have added.
	if (Script::Lib::LookUpSymbol(script) == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Object, what, Core::LogLevel::Warning,
		              "cutscene objects: the scripts define no script %08X (%s); the objects are made without it",
		              script, what);
		return;
	}
	Script::RunScript(script, &params, &object);
}

} // namespace
} // namespace CutsceneObjectsDetail

CCompositeObject* CreateCutsceneObject(CCompositeObjectManager& manager, uint32_t id, const Script::CStruct& params)
{
	namespace Detail = CutsceneObjectsDetail;
	CCompositeObject* object = manager.CreateEmptyCompositeObject();
	object->SetType(kCompositeObjectType);
	object->SetID(id);
	Detail::RunBuildScript(kCutsceneObjectComponentsScript, "their components", params, *object);
	object->Finalize();
	// Checked straight after Finalize, so the finish script never runs on an object that lacks a
	// required component.
	if (object->IsRefused())
	{
		Core::Log(Core::LogChannel::Object, Core::LogLevel::Error,
		          "cutscene object %08X not made: a component lacks a component it requires", id);
		DestroyObject(object);
		return nullptr;
	}
	Detail::RunBuildScript(kCutsceneObjectFinishScript, "their finish", params, *object);
	// Comes after both scripts, so a position they set is replaced by the origin.
	object->SetPos(Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	return object;
}

} // namespace Obj
