// The composite-object manager: owns every composite object, the registry of component types and the lists of
// live components of each type.
//
// It is a general manager (base_manager.h) that also keeps each registered object in the update schedule it is made
// with (pass_schedule.h; made without one, it keeps one of its own): registering enters the object in the passes of its
// description, unregistering takes it and its processor controllers out, and a changed identifier is changed there too.
// Its update task runs the objects' own scripts and then the schedule, once per frame.
//
// The registry holds up to kMaxComponentTypes entries {type, create function}; an entry registered without a create
// function makes no component, and asking for one fails with a message naming the type.
// Registering past the last entry is refused (logged).
//
// It holds the object services (object_services.h) that its objects and components use: cameras for the instance
// policy and distance culling, and the rest; the null ones when made without. Its objects are entered in the
// tracker it is made with (none: they keep their identifiers and are found by none).
//
// The object system (object_system.h) makes the program's manager with the object library's other managers
// (object_managers.h); tests construct their own. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/task.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/null_services.h"
#include "objects/model/base_manager.h"
#include "objects/model/pass_schedule.h"

namespace Obj
{

// The entries of the bone level-of-detail distance table (entry 0 unused).
inline constexpr size_t kBoneLodTableSize = 12;

class CCompositeObjectManager : public CGeneralManager
{
public:
	using CreateFunction = CBaseComponent* (*)();
	// Hands the component class's member table to the script system.
	using RegisterMembersFunction = bool (*)();
	using ComponentCallback = void (*)(CCompositeObject* object, CBaseComponent* component, void* user);

	static constexpr uint32_t kMaxComponentTypes = 128;
	static constexpr int kUpdateTaskPriority = -900;
	// Unique identifiers are the checksums of "000" ... "999" extended from this seed.
	static constexpr uint32_t kUniqueIdSeed = 0x552143AC;
	static constexpr uint32_t kUniqueIdCount = 1000;

	struct SRegistration
	{
		uint32_t type;
		CreateFunction create; // null: registered without one, no component of the type can be made
		const char* name;      // for messages; may be null
	};

	// `schedule` and `managers`, when given, must outlive the manager.
	explicit CCompositeObjectManager(const SObjectServices& services = NullObjectServices(),
	                                 ITracker* tracker = nullptr, CObjectSchedule* schedule = nullptr,
	                                 const SObjectManagers* managers = nullptr);
	~CCompositeObjectManager() override;

	const SObjectServices& Services() const { return m_services; }
	// The schedule its objects are kept in.
	CObjectSchedule& Schedule() const { return *m_schedule; }

	// ---- Manager overrides: the schedule follows the object list.
	void RegisterObject(CObject& object) override;
	// Registers under `descriptionKey` (the object's key becomes it).
	void RegisterObject(CCompositeObject& object, uint32_t descriptionKey);
	void UnregisterObject(CObject& object) override;
	void ChangeObjectID(CObject& object, uint32_t id) override;
	// Priorities are not used for composite objects.
	void ChangeObjectPriority(CObject&, int) override {}

	// ---- Registry
	// Appends an entry and calls `registerMembers` when given. False (logged) when the registry is full.
	bool RegisterComponent(uint32_t type, CreateFunction create, RegisterMembersFunction registerMembers,
	                       const char* name = nullptr);
	std::span<const SRegistration> Registry() const { return {m_registry, m_registryCount}; }
	// A new component of the type; null (logged) for an unregistered type or one without a create function.
	CBaseComponent* CreateComponent(uint32_t type) const;

	// ---- Per-type lists (newest first); components of unregistered types are ignored.
	void AddComponentToTypeList(CBaseComponent* component);
	void RemoveComponentFromTypeList(CBaseComponent* component);
	CBaseComponent* GetFirstComponentOfType(uint32_t type) const;
	// Calls back once per object that has a component of the type (with the first such component met), even when
	// callbacks create or destroy objects and components. False when no walk could start (32 in progress).
	bool ForEachComponentOfType(uint32_t type, ComponentCallback callback, void* user);

	// ---- Objects
	// A new registered object with the params applied and a component per structure of `components`; finalized
	// when asked. Null (logged, nothing left behind) when a component could not be made.
	CCompositeObject* CreateCompositeObject(const Script::CArray* components, Script::CStruct* params, bool finalize);
	// A new registered object without identifier (the tracker gives it one).
	CCompositeObject* CreateEmptyCompositeObject();
	// An identifier that no object has; kNoObjectId (logged) when all kUniqueIdCount are taken.
	uint32_t GetUniqueCompositeObjectID();
	void PauseAllObjects(bool pause);
	// Answers the previous value.
	bool SetPausedAtCreation(bool paused);
	bool IsPausedAtCreation() const { return m_pausedAtCreation; }
	// Runs the own script of every object that is neither suspended nor paused.
	void UpdateScripts();
	// The per-frame update: the scripts, then the schedule.
	void Update();
	// The task that runs Update; its owner adds it to the task stack that runs after the flush task's.
	Tsk::Task<CCompositeObjectManager>& GetUpdateTask() { return m_updateTask; }

	// Logs, once per manager, that components made from structures join no update group for want of the pass
	// "pass_default".
	void NoteNoDefaultPass();

	// The switch that scripts read through IsCompositeObjectManagerEnabled.
	bool IsEnabled() const { return m_enabled; }
	void SetEnabled(bool enabled) { m_enabled = enabled; }
	// The models' distance level of detail (ToggleLOD): while off, every model draws whatever its distance.
	bool IsModelLodEnabled() const { return m_modelLod; }
	void SetModelLodEnabled(bool enabled) { m_modelLod = enabled; }

	// The squared bone level-of-detail distances shared by the skeleton components of its objects (entries 1 to 11,
	// filled by the first that finds entry 1 still 0).
	std::array<float, kBoneLodTableSize>& BoneLodDistances() { return m_boneLodDistances; }

private:
	// The registry index of the type, or -1.
	int FindRegistration(uint32_t type) const;

	Tsk::Task<CCompositeObjectManager> m_updateTask;
	SObjectServices m_services;
	// Its own schedule when made without one.
	std::unique_ptr<CObjectSchedule> m_ownSchedule;
	CObjectSchedule* m_schedule;
	SRegistration m_registry[kMaxComponentTypes] = {};
	uint32_t m_registryCount = 0;
	CBaseComponent* m_typeLists[kMaxComponentTypes] = {};
	uint32_t m_typeListChanges = 0;
	uint32_t m_uniqueCounter = 0;
	bool m_pausedAtCreation = false;
	bool m_enabled = true;
	bool m_modelLod = true;
	bool m_changingId = false;
	bool m_notedNoDefaultPass = false;
	std::array<float, kBoneLodTableSize> m_boneLodDistances{};
};

} // namespace Obj
