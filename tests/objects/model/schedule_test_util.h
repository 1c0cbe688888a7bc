// Objects and components for the update-schedule tests: an object with a paused switch and a record of its
// end-of-update calls, components that write what they do into a shared event list, and a schedule of a test's
// own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "objects/model/component_group.h"
#include "objects/model/object.h"
#include "objects/model/pass_schedule.h"

namespace ScheduleTest
{

// The events of a test, in order: "c:<object>" a component update, "s:<object>" a script run, "end:<object>".
inline std::vector<std::string>& Events()
{
	static std::vector<std::string> events;
	return events;
}

class CTestObject : public Obj::CObject, public Obj::IGroupObject
{
public:
	explicit CTestObject(std::string objectName) : name(std::move(objectName)) { SetID(Crc::NameChecksum(name)); }

	bool IsPaused() const override { return paused; }
	void EndGroupUpdate() override { Events().push_back("end:" + name); }
	bool ScriptRanThisFrame() const override { return scriptRan; }

	std::string name;
	bool paused = false;
	bool scriptRan = false;
};

class CTestComponent : public Obj::IGroupComponent
{
public:
	CTestComponent(Obj::CObject* owner, std::string label) : m_owner(owner), m_label(std::move(label)) {}

	void Update() override
	{
		Events().push_back("c:" + m_label);
		if (killsOwner)
			m_owner->SetFlag(Obj::CObject::kFlagDead, true);
	}
	bool IsSuspended() const override { return suspended; }

	bool suspended = false;
	bool killsOwner = false;

private:
	Obj::CObject* m_owner;
	std::string m_label;
};

// A schedule of the test's own, for the managers it makes, and an empty event list.
class CScheduleScope
{
public:
	CScheduleScope() { Events().clear(); }

	Obj::CObjectSchedule schedule;
};

} // namespace ScheduleTest
