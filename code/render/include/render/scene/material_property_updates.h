// Vyn::CMaterialPropertyUpdates: timed changes of one effect parameter of one material on a set of level sectors.
// UpdateMaterialProperty (a member, bound to this owner) builds a change record from "object" (one sector) or
// "prefix" (the sectors the node index lists under that key), "material", "parameter", "value" and "time", saves
// the parameter's current value from the first sector and appends the record to the pending list. Process, run
// once per frame by the owner's task, sets the value on every sector of a record not yet applied, and once "time"
// seconds of game time have passed sets the saved value back (a "time" of 0 or less keeps the change). A record
// none of whose sectors is in the loaded scenes finishes without effect. Clear empties the list: the entry calls it
// when the scenes go.
//
// Sectors are found through ISectorGeometrySource (the first loaded scene that holds the name), the prefix form's
// names through ISectorNameIndex (the node index lives in a higher layer, which fills it), and the game time through
// IGameTimeSource. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <vector>

#include "core/task.h"
#include "gel/scripting/loading/script_functions.h"

namespace Vyn
{

class CGeom;
class CSceneManager;

// The geometry of the sector of that name in the first loaded scene that holds it; null when none does.
class ISectorGeometrySource
{
public:
	virtual ~ISectorGeometrySource() = default;
	virtual CGeom* FindSectorGeometry(uint32_t sector) = 0;
};

// The sectors of the loaded scenes of a scene manager that may come and go (none: no sector is found).
class CSceneSectorGeometry final : public ISectorGeometrySource
{
public:
	explicit CSceneSectorGeometry(const std::unique_ptr<CSceneManager>& scenes) : m_scenes(scenes) {}
	CGeom* FindSectorGeometry(uint32_t sector) override;

private:
	const std::unique_ptr<CSceneManager>& m_scenes;
};

// The node names listed under a prefix key in the node index.
class ISectorNameIndex
{
public:
	virtual ~ISectorNameIndex() = default;
	virtual std::span<const uint32_t> GetIndexedNodes(uint32_t prefix) = 0;
};

// Game time in milliseconds (the game clock with its offset).
class IGameTimeSource
{
public:
	virtual ~IGameTimeSource() = default;
	virtual uint32_t GetGameTimeNowMs() const = 0;
};

struct SMaterialPropertyServices
{
	ISectorGeometrySource& sectors;
	ISectorNameIndex& names;
	const IGameTimeSource& clock;
};

// One change: the sectors, the material and parameter, the value set and the value saved before it.
struct SMaterialPropertyUpdate
{
	std::vector<uint32_t> sectors;
	uint32_t material = 0;
	uint32_t parameter = 0;
	std::array<float, 4> value{};
	std::array<float, 4> savedValue{};
	uint32_t startTimeMs = 0;
	int32_t durationSeconds = 0; // 0 or less: the change is kept
	bool done = false;
	bool applied = false;
};

class CMaterialPropertyUpdates
{
public:
	explicit CMaterialPropertyUpdates(const SMaterialPropertyServices& services);
	~CMaterialPropertyUpdates();
	CMaterialPropertyUpdates(const CMaterialPropertyUpdates&) = delete;
	CMaterialPropertyUpdates& operator=(const CMaterialPropertyUpdates&) = delete;

	static std::span<const Script::SFunctionRow> Rows();

	// False (said) when no sector name was gathered or "material"/"parameter" is missing.
	bool UpdateMaterialProperty(Script::CStruct* params, Script::CScript* script);

	// Stamps the record's start time, saves the current value of its first sector and appends it.
	void Add(SMaterialPropertyUpdate update);
	// Frees the finished records, then applies or restores the others.
	void Process();
	// Frees every record (the scenes are going).
	void Clear() { m_pending.clear(); }
	const std::list<SMaterialPropertyUpdate>& GetPending() const { return m_pending; }
	// Runs Process; the entry puts it on a task stack.
	Tsk::Task<CMaterialPropertyUpdates>& GetUpdateTask() { return m_updateTask; }

private:
	void Apply(SMaterialPropertyUpdate& update);

	SMaterialPropertyServices m_services;
	std::list<SMaterialPropertyUpdate> m_pending;
	Tsk::Task<CMaterialPropertyUpdates> m_updateTask;
};

} // namespace Vyn
