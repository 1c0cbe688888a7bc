// A script world that runs script bodies to their end, each loaded under a name of its own, for the object tests that
// drive objects from scripts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gel/scripting/vm/script.h"
#include "interpreter_test_util.h"

namespace ObjTest
{

template <typename World> class CScriptRunner : public World
{
public:
	// Runs `body` as a script on `object` (null: none) to its end; true when it called Printf.
	bool Run(const std::string& body, Script::IScriptObject* object = nullptr)
	{
		const std::string name = "run" + std::to_string(m_runs++);
		this->Load("script " + name + "\n" + body + "\nendscript\n");
		const int before = ScriptTest::CallLog().printfCalls;
		Script::CScript script;
		EXPECT_TRUE(script.SetScript(ScriptTest::Name(name.c_str()), nullptr, object));
		EXPECT_EQ(script.Update(), Script::EUpdateResult::Finished);
		return ScriptTest::CallLog().printfCalls != before;
	}

private:
	int m_runs = 0;
};

} // namespace ObjTest
