// Processors, the update strategies that passes run, and the processor manager that holds those of the active
// processor-group description.
//
// Each frame a pass hands every processor it names the groups of its active list, in list order; the processor
// decides what running a group means. The types, chosen by the checksum of the task's name:
//
//   0xCD1529A3  Default                    updates each group's components
//   0x2E298711  ScriptUpdate               runs each group's object's own script
//   0x033CF2AE  CamDistancePriorityQueue   nothing: only its controllers change
//   0x0FE0B464  SourceRelativeDistanceCull suspends objects far from the camera (objects/composite/distance_cull.h)
//
// The manager makes the first three itself. A type built above this floor is added to the manager by the owner of
// its schedule (AddProcessorType): the object system adds the distance cull to the engine's schedule, and a test
// adds it to a schedule of its own; a manager that was not given a type makes no processor of it.
//
// ScriptUpdate runs a script at most once a frame: it skips objects that are paused, objects whose script their
// manager already ran this frame (IGroupObject), and objects it already ran this frame in another pass. A second
// run in one frame would make the script's waits and timers pass twice as fast, and a paused object's script must
// stay where it is until the object is unpaused.
//
// Every processor keeps a controller per object (made when the object is finalised, removed when it is
// unregistered) for strategies that work across frames; asking twice for one object finds the same controller.
// Controller nodes are made 1,283 at a time when the processor is initialised; beyond 65,535 objects a controller
// is refused (logged).
//
// The processor manager keeps its processors in description order and by name (a second processor of one name is
// kept too; lookups find the first). A task type it does not know makes no processor (logged) and the entry is
// skipped. Re-initialising the manager releases its processors; passes built earlier keep theirs.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/handle.h"
#include "objects/model/checksum_map.h"
#include "objects/model/component_group.h"
#include "objects/model/description.h"
#include "objects/model/ref_counted.h"

namespace Obj
{

class CObject;

inline constexpr uint32_t kProcessorDefault = 0xCD1529A3;
inline constexpr uint32_t kProcessorScriptUpdate = 0x2E298711;
inline constexpr uint32_t kProcessorCamDistancePriorityQueue = 0x033CF2AE;

struct CObjController
{
	explicit CObjController(CObject* target);
	CObjectPtr object;
	uint32_t stamp = 0; // for strategies that work across frames
};

class CProcessor
{
public:
	using ControllerHandle = Core::CHandle<Core::CRefCounter<CObjController, Mem::CDeleteFunctor<CObjController>>>;
	static constexpr uint32_t kControllerBlock = 1283;

	explicit CProcessor(uint32_t name) : m_name(name) {}
	virtual ~CProcessor();
	CProcessor(const CProcessor&) = delete;
	CProcessor& operator=(const CProcessor&) = delete;

	virtual void PreUpdate() {}
	// Runs the groups of one pass's active list, in order. `frame` is the pass manager's update count: it tells
	// a processor that works once per frame when a new frame began.
	virtual void Process(std::span<const CComponentGroup::Handle> groups, uint32_t frame) = 0;
	virtual void PostUpdate() {}
	// Makes the controller list and map (both empty); the parameters are read by no type here.
	virtual void Init(const Script::CStruct* params);
	// The object's controller, made when it has none; empty when none can be made.
	virtual ControllerHandle AddObject(const uint32_t* id, CObject* object);
	// Moves the controller of `oldID` to `newID`; nothing when `oldID` has none or `newID` already has one.
	virtual void ChangeObjectID(const uint32_t* oldID, const uint32_t* newID, CObject* object);
	// Removes the controller, unless someone besides this processor still holds it.
	virtual void RemoveObject(const uint32_t* id);

	ControllerHandle FindController(const uint32_t* id) const;
	uint32_t GetName() const { return m_name; }
	uint32_t GetControllerCount() const { return m_controllerMap ? m_controllerMap->GetSize() : 0; }

private:
	struct SControllerNode : SListLink
	{
		explicit SControllerNode(ControllerHandle handle) : controller(std::move(handle)) {}
		ControllerHandle controller;
	};

	uint32_t m_name;
	SListLink m_controllers;
	std::unique_ptr<Core::CNodePool> m_controllerNodes;
	std::unique_ptr<CChecksumMap<SControllerNode*>> m_controllerMap;
};

class CProcessorDefault final : public CProcessor
{
public:
	using CProcessor::CProcessor;
	void Process(std::span<const CComponentGroup::Handle> groups, uint32_t frame) override;
};

class CProcessorScriptUpdate final : public CProcessor
{
public:
	using CProcessor::CProcessor;
	void Process(std::span<const CComponentGroup::Handle> groups, uint32_t frame) override;

private:
	// Objects whose script this processor ran in frame m_frame. Killed objects wait for the next frame's flush,
	// so within a frame an address names one object. The frame number, not the post-update step, starts a new
	// set: a processor that a pass keeps after the manager was re-built gets no pre- or post-update.
	std::unordered_set<const CObject*> m_ranThisFrame;
	uint32_t m_frame = 0;
};

class CProcessorCamDistancePriorityQueue final : public CProcessor
{
public:
	using CProcessor::CProcessor;
	void Process(std::span<const CComponentGroup::Handle>, uint32_t) override {}
};

class CProcessorMgr
{
public:
	using ProcessorHandle = Core::CHandle<Core::CRefCounter<CProcessor, Mem::CDeleteFunctor<CProcessor>>>;
	using DescHandle = CProcessorGroupDescMgr::Handle;

	CProcessorMgr() : m_names(7, 16, "processor names") {}
	virtual ~CProcessorMgr() = default;
	CProcessorMgr(const CProcessorMgr&) = delete;
	CProcessorMgr& operator=(const CProcessorMgr&) = delete;

	// Makes a processor of a type added by the schedule's owner (named `name`); null when there is no memory. The
	// maker carries what its processors need from the owner (the distance cull's cameras).
	using ProcessorMaker = std::function<CProcessor*(uint32_t name)>;
	// Adds a task type the manager does not make itself; a second maker for one type replaces the first. Processors
	// made before are kept.
	void AddProcessorType(uint32_t type, const ProcessorMaker& make);

	// Rebuilds the processors from the description. False (nothing changed, logged) for an empty handle.
	bool Init(const DescHandle& description);
	// Makes a processor of the task's type, appends it and enters it by name; empty for an unknown type.
	ProcessorHandle CreateProcessor(uint32_t name, const CProcessorTaskDesc& task);
	ProcessorHandle FindProcessor(const uint32_t* name) const;

	std::span<const ProcessorHandle> Processors() const { return m_processors; }
	const DescHandle& GetDescription() const { return m_description; }

private:
	struct SAddedType
	{
		uint32_t type;
		ProcessorMaker make;
	};

	std::vector<ProcessorHandle> m_processors;
	std::vector<SAddedType> m_addedTypes;
	CChecksumMap<ProcessorHandle> m_names;
	DescHandle m_description;
};

} // namespace Obj
