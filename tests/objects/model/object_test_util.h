// A tracker double and a counted object for the object tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "objects/model/base_manager.h"
#include "objects/model/object.h"
#include "objects/model/tracker.h"

namespace ObjTest
{

// Keeps objects by identifier, for the managers a test makes with it; events launched through it reach no one and
// are kept as {type, target} in `launched`; `reaction` (when set) runs inside each launch.
class CMapTracker : public Obj::ITracker
{
public:
	uint32_t NewAutoID() override { return nextAuto++; }
	void AddObject(Obj::CObject& object) override { objects[object.GetId()] = &object; }
	void RemoveObject(Obj::CObject& object, uint32_t, bool) override
	{
		const auto it = objects.find(object.GetId());
		if (it != objects.end() && it->second == &object)
			objects.erase(it);
	}
	Obj::CObject* GetObject(uint32_t id) override
	{
		const auto it = objects.find(id);
		return it != objects.end() ? it->second : nullptr;
	}
	bool LaunchEvent(uint32_t type, uint32_t target, uint32_t, Script::CStruct*, bool, float, bool) override
	{
		launched.emplace_back(type, target);
		if (reaction)
			reaction(type, target);
		return false;
	}

	uint32_t nextAuto = 1000;
	std::map<uint32_t, Obj::CObject*> objects;
	std::vector<std::pair<uint32_t, uint32_t>> launched;
	std::function<void(uint32_t type, uint32_t target)> reaction;
};

// Counts its destructions, so tests see exactly which objects the flush destroyed.
class CCountedObject : public Obj::CObject
{
public:
	explicit CCountedObject(int* destroyed) : m_destroyed(destroyed) {}
	~CCountedObject() override
	{
		if (m_destroyed != nullptr)
			++*m_destroyed;
	}

private:
	int* m_destroyed;
};

// What the script had in its parameters when it last called CaptureParams (bound as the test's "Dump"); the tests
// clear it when they start.
inline Script::CStruct& Captured()
{
	static Script::CStruct captured;
	return captured;
}

inline bool CaptureParams(Script::CStruct*, Script::CScript* script)
{
	Captured().Clear();
	if (script != nullptr && script->GetParams() != nullptr)
		Captured().AppendStructure(script->GetParams());
	return true;
}

} // namespace ObjTest
