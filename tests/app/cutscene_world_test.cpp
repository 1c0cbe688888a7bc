// The objects a cutscene makes for itself, as the game makes them: composite objects of the cutscene's ids, built by
// the scripts around their finalization.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "../script/interpreter_test_util.h"
#include "app/cutscene_world.h"
#include "core/log_once.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"

namespace CutsceneWorldTests
{

using ScriptTest::Name;

// What the scripts that build a cutscene's own object saw: the note each gave, whether the object was finalized then
// and whether it had the creation parameters.
std::vector<std::string>& ObjectNotes()
{
	static std::vector<std::string> notes;
	return notes;
}

bool ObjectNote(Script::CStruct* params, Script::CScript* script)
{
	uint32_t note = 0;
	params->GetChecksum(0, &note);
	const auto* object = dynamic_cast<Obj::CCompositeObject*>(script->GetObject());
	std::string line = std::to_string(note);
	line += object == nullptr ? " no object" : (object->IsFinalized() ? " finalized" : " unfinalized");
	line += script->GetParams()->HasComponentNamed(Name("amp_params")) ? " with params" : "";
	ObjectNotes().push_back(line);
	return true;
}

// A cutscene's own object is a composite object of its id in the manager: the components script runs on it with the
// creation parameters before its finalization, the finish script after, and it stands at the origin. Scripts the
// data does not define are said once; the object is made all the same.
TEST(CutsceneWorld, MakesTheCutscenesOwnObjectsAroundTheScriptsThatBuildThem)
{
	for (const bool defined : {true, false})
	{
		ScriptTest::CScriptWorld scripts;
		const Script::SFunctionRow rows[] = {{"PrintStruct", ObjectNote}};
		ASSERT_TRUE(scripts.registry.AddScriptFunctions(rows));
		scripts.table.AddScriptFunction(Name("PrintStruct"),
		                                *scripts.registry.Functions().FindIndex(Name("PrintStruct")));
		if (defined)
			scripts.Load("script #0x1F29C5A5\n\tPrintStruct components\nendscript\n"
			             "script #0x2E20EA32\n\tPrintStruct finish\nendscript\n");
		ObjectNotes().clear();
		Core::ResetLogOnce();
		LogTest::CLogCapture log;
		Obj::CTracker tracker;
		Obj::CObjectSystem objects{Obj::NullObjectServices(), tracker};
		Obj::CCompositeObjectManager& manager = *objects.CreateCompositeObjects();
		Script::CStruct params;
		params.AddInteger(Name("amp_params"), 1);
		for (int i = 0; i < 2; ++i)
		{
			const uint32_t id = i == 0 ? Name("amp") : Name("amp2");
			Obj::CCompositeObject* object = App::CreateCutsceneObject(manager, id, params);
			ASSERT_NE(object, nullptr);
			EXPECT_EQ(manager.GetObjectByID(id), object);
			EXPECT_EQ(object->GetType(), Obj::kCompositeObjectType);
			EXPECT_TRUE(object->IsFinalized());
			const Mth::Vector& pos = object->GetPos();
			EXPECT_EQ(std::make_tuple(pos[0], pos[1], pos[2], pos[3]), std::make_tuple(0.0f, 0.0f, 0.0f, 1.0f));
		}
		if (defined)
		{
			const std::string components = std::to_string(Name("components")) + " unfinalized with params";
			const std::string finish = std::to_string(Name("finish")) + " finalized with params";
			EXPECT_EQ(ObjectNotes(), (std::vector<std::string>{components, finish, components, finish}));
			EXPECT_EQ(log.Count("cutscene objects"), 0);
		}
		else
		{
			EXPECT_TRUE(ObjectNotes().empty());
			EXPECT_EQ(log.Count("the scripts define no script 1F29C5A5"), 1) << log.Text();
			EXPECT_EQ(log.Count("the scripts define no script 2E20EA32"), 1) << log.Text();
		}
	}
}

} // namespace CutsceneWorldTests
