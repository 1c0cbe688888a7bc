// Career progression: groups of atoms built from script data. An atom is one step of the career (a monitored
// condition, a script to run, a cutscene to play); it starts locked, becomes active once its dependencies hold and
// complete once its work is done. A dependency tests other atoms' states, the group's goals, all of its goals or a
// script's answer, against "all", a count or a percentage (one value per difficulty, or one for all). Each group
// keeps a goal table (locked, unlocked, won).
//
// A group is built from the atom structures of RegisterAtoms (career.h); unknown atom and dependency types are
// skipped, and so is an atom or dependency that lacks a required key (logged). A group's state goes to and comes
// from a structure: the atoms' states as an array of {state}, the goal table as three arrays of goal names. A
// structure that does not fit the group (another atom count, an unknown state, a value of the wrong type) is
// refused whole with a logged error and changes nothing.
//
// Atoms run scripts through the process's script system (spawned scripts, scripts run to their end) and read the
// difficulty, the release configuration and the cutscene player through the group's IEnvironment. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gel/scripting/values/struct.h"

namespace Script
{
class CArray;
}

namespace Obj
{
namespace Progression
{

// What the atoms read from the rest of the game.
class IEnvironment
{
public:
	virtual ~IEnvironment() = default;
	// The progression difficulty the scripts set (SetProgressionDifficulty).
	virtual int32_t GetDifficulty() = 0;
	// The release configuration's CD flag.
	virtual bool IsCdBuild() = 0;
	// Whether a cutscene is still playing.
	virtual bool IsCutsceneRunning() = 0;
};

// Script data deletes its structures through their pools.
struct SStructDeleter
{
	void operator()(Script::CStruct* structure) const { delete structure; }
};
using StructPtr = std::unique_ptr<Script::CStruct, SStructDeleter>;

enum class EGoalState : uint8_t
{
	Locked,
	Unlocked,
	Won,
};

class CGoalTable
{
public:
	virtual ~CGoalTable() = default;

	// An existing goal keeps its state and category.
	void Add(uint32_t name, uint32_t category);
	void SetWon(uint32_t name);
	// A goal that is not in the table counts as locked.
	bool IsLocked(uint32_t name) const;
	bool IsWon(uint32_t name) const;
	bool Exists(uint32_t name) const { return m_goals.contains(name); }
	int CountWon() const;
	int Count() const { return static_cast<int>(m_goals.size()); }
	// unlocked -> locked.
	void Lock(uint32_t name);
	// locked -> unlocked; never for the goal that stays locked (kNeverUnlocked).
	void Unlock(uint32_t name);
	void ResetAll();
	void Clear() { m_goals.clear(); }

	// Three arrays of goal names (`locked`, `unlocked`, `won`) under the goal key.
	void Save(Script::CStruct& out) const;
	// Whether `saved` holds a goal structure of the right form (absent counts as empty).
	static bool IsValidSave(const Script::CStruct& saved, std::string& error);
	// Sets each listed goal to its listed state (a goal not yet in the table is added); a checked save only.
	void Load(const Script::CStruct& saved);

	// Goals are kept sorted by name so that saves come out the same every time.
	struct SGoal
	{
		EGoalState state = EGoalState::Locked;
		uint32_t category = 0;
	};
	const std::map<uint32_t, SGoal>& Goals() const { return m_goals; }

private:
	std::map<uint32_t, SGoal> m_goals;
};

// How a dependency turns n of total into a yes or no.
class CDependFunc
{
public:
	enum class EKind : uint8_t
	{
		All,
		Percent,
		Count,
	};

	virtual ~CDependFunc() = default;
	// From `depend_func` (all, percent, count) and its `percent` or `count` values (one, or one per difficulty).
	explicit CDependFunc(const Script::CStruct& params);

	bool Test(int n, int total, int32_t difficulty) const;
	EKind Kind() const { return m_kind; }

private:
	EKind m_kind = EKind::All;
	std::vector<float> m_values;
};

class CAtomGroup;
class CBaseAtom;

class CBaseDependency
{
public:
	enum class EResult : uint8_t
	{
		NotSatisfied,
		Satisfied,
	};

	virtual ~CBaseDependency() = default;
	virtual const char* GetType() const = 0;
	// Whether a satisfied result is kept rather than checked again (all but a non-permanent script's).
	virtual bool MayKeepResult() const { return true; }
	// Runs the test and sets the result to satisfied when it holds.
	virtual void Check(int32_t difficulty) = 0;

	// Keeps a satisfied result where allowed, else checks.
	void Evaluate(int32_t difficulty);
	// Whether the dependency counts at this difficulty: no mask, or the mask's entry is set.
	bool AppliesAt(int32_t difficulty) const;
	EResult Result() const { return m_result; }
	void SetResult(EResult result) { m_result = result; }

protected:
	// The `required` mask of `params`, one integer per difficulty, and its depend_func.
	explicit CBaseDependency(const Script::CStruct& params);
	// Sets the result to satisfied when `n` of `total` pass the depend_func at this difficulty.
	void SatisfiedWhen(int n, int total, int32_t difficulty);

	EResult m_result = EResult::NotSatisfied;
	CDependFunc m_func;

private:
	std::vector<int32_t> m_mask;
};

class CAtomDependency final : public CBaseDependency
{
public:
	CAtomDependency(const Script::CStruct& params, const CAtomGroup& group);
	const char* GetType() const override { return "atom"; }
	void Check(int32_t difficulty) override;

private:
	const CAtomGroup& m_group;
	std::vector<uint32_t> m_atoms;
	uint32_t m_wantedState;
};

class CGoalDependency final : public CBaseDependency
{
public:
	CGoalDependency(const Script::CStruct& params, const CGoalTable& goals);
	const char* GetType() const override { return "goal"; }
	void Check(int32_t difficulty) override;

private:
	const CGoalTable& m_goals;
	std::vector<uint32_t> m_names;
	bool m_wantWon = true;
};

class CAllGoalsDependency final : public CBaseDependency
{
public:
	CAllGoalsDependency(const Script::CStruct& params, const CGoalTable& goals);
	const char* GetType() const override { return "allgoals"; }
	void Check(int32_t difficulty) override;

private:
	const CGoalTable& m_goals;
};

class CScriptDependency final : public CBaseDependency
{
public:
	// `params` must hold `scr` (checked by the group).
	explicit CScriptDependency(const Script::CStruct& params);
	const char* GetType() const override { return "scr"; }
	bool MayKeepResult() const override { return m_permanent; }
	void Check(int32_t difficulty) override;

private:
	uint32_t m_script = 0;
	StructPtr m_params;
	bool m_permanent = true;
};

enum class EAtomState : uint8_t
{
	Locked,
	Active,
	Complete,
	Disabled,
};

// The state's name as saved (`locked`, `active`, `complete`, `disabled`).
uint32_t AtomStateName(EAtomState state);

class CBaseAtom
{
public:
	virtual ~CBaseAtom() = default;
	CBaseAtom(const CBaseAtom&) = delete;
	CBaseAtom& operator=(const CBaseAtom&) = delete;

	virtual const char* GetType() const = 0;
	virtual bool IsDone() const = 0;
	virtual void OnActivate() = 0;
	virtual void OnUpdate() = 0;
	virtual void OnDisable() {}
	virtual void OnReenable() {}
	virtual void SaveExtra(Script::CStruct&) const {}
	virtual void LoadExtra(const Script::CStruct&) {}
	virtual void OnReset() {}

	// Locked atoms whose dependencies hold activate (or complete at once when the release check fails); active
	// ones then get OnUpdate.
	void Update();
	// Active and its work is done.
	bool Done() const { return m_state == EAtomState::Active && IsDone(); }
	void Complete();
	bool DependenciesMet();

	uint32_t GetName() const { return m_name; }
	EAtomState GetState() const { return m_state; }
	const Script::CStruct* AtomParams() const { return m_atomParams.get(); }

	// {state} (an active atom whose work is done saves as complete).
	void SaveState(Script::CStruct& out) const;
	// Back to locked with every dependency unsatisfied, then the saved state.
	void LoadState(EAtomState state, const Script::CStruct& saved);
	// {name, state, ui_params}.
	void GetInfo(Script::CStruct& out) const;

	// Resolves `disables` against the finished group; names not in it are skipped.
	void ResolveDisables(const Script::CStruct& params, CAtomGroup& group);
	void AddDependency(std::unique_ptr<CBaseDependency> dependency) { m_dependencies.push_back(std::move(dependency)); }

protected:
	CBaseAtom(const Script::CStruct& params, CAtomGroup& group);

	CAtomGroup& Group() const { return m_group; }
	void SetState(EAtomState state) { m_state = state; }
	const std::vector<std::unique_ptr<CBaseDependency>>& DependencyList() const { return m_dependencies; }

private:
	void Activate();
	bool PassesReleaseCheck() const;

	StructPtr m_atomParams;
	StructPtr m_uiParams;
	CAtomGroup& m_group;
	EAtomState m_state = EAtomState::Locked;
	uint32_t m_name = 0;
	std::vector<std::unique_ptr<CBaseDependency>> m_dependencies;
	std::vector<CBaseAtom*> m_disables;
};

// Stays active while its dependencies hold and falls back to locked when they fail; never done.
class CMonitorAtom final : public CBaseAtom
{
public:
	CMonitorAtom(const Script::CStruct& params, CAtomGroup& group) : CBaseAtom(params, group) {}
	const char* GetType() const override { return "monitor"; }
	bool IsDone() const override { return false; }
	void OnActivate() override {}
	void OnUpdate() override;
};

// Spawns `atom_script` when it activates; complete once that script has ended.
class CScriptAtom final : public CBaseAtom
{
public:
	// `params` must hold `atom_script` (checked by the group).
	CScriptAtom(const Script::CStruct& params, CAtomGroup& group);
	const char* GetType() const override { return "scr"; }
	bool IsDone() const override { return true; }
	void OnActivate() override;
	void OnUpdate() override;

private:
	uint32_t m_script = 0;
	uint32_t m_scriptId = 0;
};

// Runs the cutscene script for `atom_cutscene` when it activates; complete once no cutscene plays.
class CCutsceneAtom final : public CBaseAtom
{
public:
	// `params` must hold the string `atom_cutscene` (checked by the group).
	CCutsceneAtom(const Script::CStruct& params, CAtomGroup& group);
	const char* GetType() const override { return "cutscene"; }
	bool IsDone() const override { return true; }
	void OnActivate() override;
	void OnUpdate() override;

private:
	std::string m_cutscene;
};

class CAtomGroup
{
public:
	// Builds the atoms of `atoms` (an array of atom structures) in order.
	CAtomGroup(const Script::CArray& atoms, IEnvironment& environment);
	virtual ~CAtomGroup();
	CAtomGroup(const CAtomGroup&) = delete;
	CAtomGroup& operator=(const CAtomGroup&) = delete;

	// One walk over the atoms, ended by the first atom that is done; ignored while a walk is running.
	void Update();
	bool IsUpdating() const { return m_updating; }
	// Whether the last walk ended at an atom that was done.
	bool LastUpdateCompleted() const { return m_lastUpdateCompleted; }

	CBaseAtom* FindAtom(uint32_t name) const;
	const std::vector<std::unique_ptr<CBaseAtom>>& Atoms() const { return m_atoms; }
	CGoalTable& Goals() { return m_goals; }
	const CGoalTable& Goals() const { return m_goals; }
	IEnvironment& Environment() const { return m_environment; }

	// The atoms' states and the goal table.
	void SaveState(Script::CStruct& out) const;
	// False (logged in `error`, nothing changed) for a structure that does not fit this group.
	bool LoadState(const Script::CStruct& saved, std::string& error);
	// Each atom's {name, state, ui_params} as an array.
	void GetInfo(Script::CStruct& out) const;

private:
	void AddAtom(const Script::CStruct& params);

	bool m_updating = false;
	bool m_lastUpdateCompleted = false;
	std::vector<std::unique_ptr<CBaseAtom>> m_atoms;
	CGoalTable m_goals;
	IEnvironment& m_environment;
};

// Keys of the saved group state.
inline constexpr uint32_t kAtomStatesKey = 0x4152B77B;
inline constexpr uint32_t kGoalTableKey = 0x05E64DE0;
inline constexpr uint32_t kAtomInfoKey = 0x524300F2;
// The goal that is never unlocked and never counts toward a goal dependency.
inline constexpr uint32_t kNeverUnlocked = 0x8D113B8C;

} // namespace Progression
} // namespace Obj
