// A tracker double and a general manager for the object tests.
#pragma once

#include <cstdint>
#include <map>

#include "objects/model/base_manager.h"
#include "objects/model/object.h"
#include "objects/model/tracker.h"

namespace ObjTest
{

// Keeps objects by identifier; installed for the lifetime of the double.
class CMapTracker : public Obj::ITracker
{
public:
	CMapTracker() { Obj::SetTracker(this); }
	~CMapTracker() override { Obj::SetTracker(nullptr); }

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

	uint32_t nextAuto = 1000;
	std::map<uint32_t, Obj::CObject*> objects;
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

} // namespace ObjTest
