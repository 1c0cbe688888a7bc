// The career's owner: the table of atom groups (career_progression.h) that scripts register and update, and the
// bridge that carries the groups' states through the global tags into the progression save.
//
//   InitAtoms                 makes the group table when there is none; true.
//   DeinitAtoms               destroys every group and the table; true.
//   RegisterAtoms name = <group> [ {atom} ... ]
//       builds a group from the unnamed array of atom structures and enters it under the name, in place of a
//       group of that name; true. False, with an error, without a table, a name or an array.
//   UpdateAtoms name = <group>
//       one walk of that group (nothing for an unknown group); true.
//   DeRegisterAtoms           destroys every group, keeps the table; true.
//
// Each group's state lives in the global tag named after the group: {the atoms' states, the goal table, the atoms'
// information (name, state, ui_params) for the front end}. The tag is written after every registration and update,
// so GetGlobalTags shows the career as it stands; a group registered while its tag holds a state takes that state
// (a later pass, or a save loaded before the career was registered). The progression save gathers the tags;
// loading one replaces the tags and then gives each registered group its saved state. A saved state that does not
// fit its group is refused with a logged error: the group keeps its state and its tag is written again from it.
//
// Groups are never destroyed while one of them is updating (a script an atom runs may call these functions):
// DeinitAtoms, DeRegisterAtoms and a RegisterAtoms that would replace a group refuse with an error then.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "game/career/career_progression.h"
#include "gel/scripting/loading/script_functions.h"
#include "saves/save_file.h"

namespace Game
{

class CGlobalTags;

// The release configuration the career's atoms check.
class IReleaseConfig
{
public:
	virtual ~IReleaseConfig() = default;
	virtual bool IsCdBuild() = 0;
};

// The cutscene player the cutscene atoms wait for.
class ICutscenes
{
public:
	virtual ~ICutscenes() = default;
	virtual bool IsCutsceneRunning() = 0;
};

struct SCareerServices
{
	IReleaseConfig& release;
	ICutscenes& cutscenes;
	// Where the groups' states are kept.
	CGlobalTags& tags;
};

class CCareer final : private Obj::Progression::IEnvironment
{
public:
	explicit CCareer(const SCareerServices& services);
	~CCareer() override;
	CCareer(const CCareer&) = delete;
	CCareer& operator=(const CCareer&) = delete;

	static std::span<const Script::SFunctionRow> Rows();

	bool HasTable() const { return m_hasTable; }
	Obj::Progression::CAtomGroup* FindGroup(uint32_t name) const;

	// Every group's state into its tag.
	void StoreAllInTags();
	// Every registered group whose tag holds a state takes it; false when one was refused.
	bool LoadAllFromTags();

	bool InitAtoms(Script::CStruct* params, Script::CScript* script);
	bool DeinitAtoms(Script::CStruct* params, Script::CScript* script);
	bool RegisterAtoms(Script::CStruct* params, Script::CScript* script);
	bool UpdateAtoms(Script::CStruct* params, Script::CScript* script);
	bool DeRegisterAtoms(Script::CStruct* params, Script::CScript* script);

private:
	int32_t GetDifficulty() override;
	bool IsCdBuild() override { return m_services.release.IsCdBuild(); }
	bool IsCutsceneRunning() override { return m_services.cutscenes.IsCutsceneRunning(); }

	// True, with the call `what` named in the log as refused, while a group is updating (a script of one of its
	// atoms made the call).
	bool RefusedWhileUpdating(const char* what) const;
	void StoreInTag(uint32_t name, const Obj::Progression::CAtomGroup& group);
	bool LoadFromTag(uint32_t name, Obj::Progression::CAtomGroup& group);

	SCareerServices m_services;
	bool m_hasTable = false;
	// Sorted by name, so that the tags come out the same every time.
	std::map<uint32_t, std::unique_ptr<Obj::Progression::CAtomGroup>> m_groups;
};

// What the progression save gathers and applies: the global tags, with the career's states brought up to date
// before a save and handed to the groups after a load.
class CProgressionData final : public Mc::IProgressionData
{
public:
	CProgressionData(CGlobalTags& tags, CCareer& career) : m_tags(tags), m_career(career) {}

	bool GatherGlobalTags(Script::CStruct& tags) override;
	// A saved set with a component that is not a structure is refused whole (logged): the tags stay as they were.
	void ApplyGlobalTags(const Script::CStruct& tags) override;

private:
	CGlobalTags& m_tags;
	CCareer& m_career;
};

} // namespace Game
