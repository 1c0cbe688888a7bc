// Career progression: goal tables, dependencies, atoms and atom groups.
#include "game/career/career_progression.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace Obj
{
namespace Progression
{

namespace CareerDetail
{
namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CStruct;
using Script::ESymbolType;

constexpr uint32_t kLockedName = "locked"_crc;
constexpr uint32_t kUnlockedName = "unlocked"_crc;
constexpr uint32_t kWonName = "won"_crc;
constexpr uint32_t kActiveName = "active"_crc;
constexpr uint32_t kCompleteName = "complete"_crc;
constexpr uint32_t kDisabledName = "disabled"_crc;
// The script a spawned atom script calls back when it ends, and the atom flag that asks for none.
constexpr uint32_t kAtomCallbackScript = 0x3A621BBA;
constexpr uint32_t kNoCallbackFlag = 0x220382A6;
// Plays a cutscene named by `name`.
constexpr uint32_t kCutsceneScript = 0x04C7C464;
// Atoms for one release configuration only.
constexpr uint32_t kCdOnlyFlag = "cd_only"_crc;
constexpr uint32_t kNotCdFlag = 0xC4648CE4;

StructPtr CopyOf(const CStruct* source)
{
	if (source == nullptr)
		return nullptr;
	StructPtr copy(new CStruct);
	copy->AppendStructure(source);
	return copy;
}

// A structure component of `params`, copied, or none.
StructPtr CopyStructure(const CStruct& params, uint32_t key)
{
	CStruct* found = nullptr;
	if (!params.GetStructure(key, &found) || found == nullptr)
		return nullptr;
	return CopyOf(found);
}

// One name under `one`, or the names of the array under `many`.
std::vector<uint32_t> NameList(const CStruct& params, uint32_t one, uint32_t many)
{
	std::vector<uint32_t> names;
	uint32_t name = 0;
	if (params.GetChecksum(one, &name))
		names.push_back(name);
	CArray* array = nullptr;
	if (params.GetArray(many, &array) && array != nullptr && array->GetType() == ESymbolType::Name)
	{
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			names.push_back(array->GetChecksum(i).GetValue());
	}
	return names;
}

// A per-difficulty table's entry: element 0 when the table holds fewer than two values; a difficulty outside the
// table takes its nearest end (said once), where the values were read past their end before.
template <typename T> T PerDifficulty(const std::vector<T>& values, int32_t difficulty)
{
	if (values.size() < 2 || difficulty <= 0)
		return values.empty() ? T{} : values.front();
	if (static_cast<size_t>(difficulty) >= values.size())
	{
		Core::LogOnce(Core::LogChannel::Game, "career difficulty table", Core::LogLevel::Warning,
		              "career: difficulty %d is past a table of %zu values; its last value is used", difficulty,
		              values.size());
		return values.back();
	}
	return values[static_cast<size_t>(difficulty)];
}

bool SameNumber(float a, float b) { return std::fabs(a - b) <= 0.01f; }

std::optional<EAtomState> AtomStateFromName(uint32_t name)
{
	switch (name)
	{
	case kLockedName:
		return EAtomState::Locked;
	case kActiveName:
		return EAtomState::Active;
	case kCompleteName:
		return EAtomState::Complete;
	case kDisabledName:
		return EAtomState::Disabled;
	default:
		return std::nullopt;
	}
}

// The names of a saved goal list, or null when the list is absent; false for a list of anything but names.
bool GoalList(const CStruct& goals, uint32_t key, const CArray** out)
{
	*out = nullptr;
	Script::CComponent* component = goals.FindNamedComponent(key);
	if (component == nullptr)
		return true;
	CArray* array = nullptr;
	if (!goals.GetArray(key, &array) || array == nullptr)
		return false;
	if (array->GetSize() > 0 && array->GetType() != ESymbolType::Name)
		return false;
	*out = array;
	return true;
}

constexpr struct
{
	uint32_t key;
	EGoalState state;
} kGoalLists[] = {
    {kLockedName, EGoalState::Locked}, {kUnlockedName, EGoalState::Unlocked}, {kWonName, EGoalState::Won}};

// Adds to `out` under `key` an array of one structure per atom, each filled by the atom's `fill` (its state or its
// information).
void AddAtomArray(const std::vector<std::unique_ptr<CBaseAtom>>& atoms, void (CBaseAtom::*fill)(CStruct&) const,
                  uint32_t key, CStruct& out)
{
	CArray array;
	array.SetSizeAndType(static_cast<uint32_t>(atoms.size()), ESymbolType::Structure);
	for (uint32_t i = 0; i < atoms.size(); ++i)
	{
		auto* entry = new CStruct;
		(atoms[i].get()->*fill)(*entry);
		array.SetStructure(i, entry);
	}
	out.AddArray(key, &array);
}

} // namespace
} // namespace CareerDetail

using namespace CareerDetail;

// ---- Goal table

void CGoalTable::Add(uint32_t name, uint32_t category)
{
	m_goals.try_emplace(name, SGoal{EGoalState::Locked, category});
}

void CGoalTable::SetWon(uint32_t name)
{
	if (auto found = m_goals.find(name); found != m_goals.end())
		found->second.state = EGoalState::Won;
}

bool CGoalTable::IsLocked(uint32_t name) const
{
	const auto found = m_goals.find(name);
	return found == m_goals.end() || found->second.state == EGoalState::Locked;
}

bool CGoalTable::IsWon(uint32_t name) const
{
	const auto found = m_goals.find(name);
	return found != m_goals.end() && found->second.state == EGoalState::Won;
}

int CGoalTable::CountWon() const
{
	int won = 0;
	for (const auto& [name, goal] : m_goals)
		won += goal.state == EGoalState::Won ? 1 : 0;
	return won;
}

void CGoalTable::Lock(uint32_t name)
{
	if (auto found = m_goals.find(name); found != m_goals.end() && found->second.state == EGoalState::Unlocked)
		found->second.state = EGoalState::Locked;
}

void CGoalTable::Unlock(uint32_t name)
{
	if (name == kNeverUnlocked)
		return;
	if (auto found = m_goals.find(name); found != m_goals.end() && found->second.state == EGoalState::Locked)
		found->second.state = EGoalState::Unlocked;
}

void CGoalTable::ResetAll()
{
	for (auto& [name, goal] : m_goals)
		goal.state = EGoalState::Locked;
}

void CGoalTable::Save(CStruct& out) const
{
	CStruct lists;
	for (const auto& list : kGoalLists)
	{
		std::vector<uint32_t> names;
		for (const auto& [name, goal] : m_goals)
		{
			if (goal.state == list.state)
				names.push_back(name);
		}
		CArray array;
		array.SetSizeAndType(static_cast<uint32_t>(names.size()), ESymbolType::Name);
		for (uint32_t i = 0; i < names.size(); ++i)
			array.SetChecksum(i, names[i]);
		lists.AddArray(list.key, &array);
	}
	out.AddStructure(kGoalTableKey, &lists);
}

bool CGoalTable::IsValidSave(const CStruct& saved, std::string& error)
{
	if (saved.FindNamedComponent(kGoalTableKey) == nullptr)
		return true;
	CStruct* goals = nullptr;
	if (!saved.GetStructure(kGoalTableKey, &goals) || goals == nullptr)
	{
		error = "its goal table is not a structure";
		return false;
	}
	for (const auto& list : kGoalLists)
	{
		const CArray* names = nullptr;
		if (!GoalList(*goals, list.key, &names))
		{
			error = "a list of its goal table holds something other than goal names";
			return false;
		}
	}
	return true;
}

void CGoalTable::Load(const CStruct& saved)
{
	CStruct* goals = nullptr;
	if (!saved.GetStructure(kGoalTableKey, &goals) || goals == nullptr)
		return;
	for (const auto& list : kGoalLists)
	{
		const CArray* names = nullptr;
		if (!GoalList(*goals, list.key, &names) || names == nullptr)
			continue;
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			m_goals[names->GetChecksum(i).GetValue()].state = list.state;
	}
}

// ---- Dependency functions

CDependFunc::CDependFunc(const CStruct& params)
{
	uint32_t kind = "all"_crc;
	params.GetChecksum("depend_func"_crc, &kind);
	uint32_t key = 0;
	if (kind == "percent"_crc)
	{
		m_kind = EKind::Percent;
		key = "percent"_crc;
	}
	else if (kind == "count"_crc)
	{
		m_kind = EKind::Count;
		key = "count"_crc;
	}
	if (key == 0)
		return;
	const float scale = m_kind == EKind::Percent ? 0.01f : 1.0f;
	CArray* array = nullptr;
	float one = 0.0f;
	int32_t whole = 0;
	if (params.GetArray(key, &array) && array != nullptr)
	{
		if (array->GetType() == ESymbolType::Float || array->GetType() == ESymbolType::Integer)
		{
			for (uint32_t i = 0; i < array->GetSize(); ++i)
				m_values.push_back(array->GetFloat(i) * scale);
		}
	}
	else if (params.GetFloat(key, &one))
		m_values.push_back(one * scale);
	else if (params.GetInteger(key, &whole))
		m_values.push_back(static_cast<float>(whole) * scale);
}

bool CDependFunc::Test(int n, int total, int32_t difficulty) const
{
	switch (m_kind)
	{
	case EKind::All:
		return n == total;
	case EKind::Percent:
	{
		const float wanted = PerDifficulty(m_values, difficulty);
		if (SameNumber(wanted, 1.0f))
			return n == total;
		if (total == 0)
			return false;
		const float share = static_cast<float>(n) / static_cast<float>(total);
		return wanted < share || SameNumber(share, wanted);
	}
	case EKind::Count:
		return static_cast<float>(n) >= PerDifficulty(m_values, difficulty);
	}
	return false;
}

// ---- Dependencies

CBaseDependency::CBaseDependency(const CStruct& params) : m_func(params)
{
	CArray* mask = nullptr;
	if (params.GetArray("required"_crc, &mask) && mask != nullptr && mask->GetType() == ESymbolType::Integer)
	{
		for (uint32_t i = 0; i < mask->GetSize(); ++i)
			m_mask.push_back(mask->GetInteger(i));
	}
}

bool CBaseDependency::AppliesAt(int32_t difficulty) const
{
	return m_mask.empty() || PerDifficulty(m_mask, difficulty) != 0;
}

void CBaseDependency::SatisfiedWhen(int n, int total, int32_t difficulty)
{
	if (m_func.Test(n, total, difficulty))
		m_result = EResult::Satisfied;
}

void CBaseDependency::Evaluate(int32_t difficulty)
{
	if (MayKeepResult() && AppliesAt(difficulty) && m_result == EResult::Satisfied)
		return;
	Check(difficulty);
}

CAtomDependency::CAtomDependency(const CStruct& params, const CAtomGroup& group)
    : CBaseDependency(params), m_group(group), m_atoms(NameList(params, "atom"_crc, "atoms"_crc)),
      m_wantedState(kCompleteName)
{
	params.GetChecksum("state"_crc, &m_wantedState);
}

void CAtomDependency::Check(int32_t difficulty)
{
	// An atom that is not in the group is never in the wanted state.
	int n = 0;
	for (uint32_t name : m_atoms)
	{
		const CBaseAtom* atom = m_group.FindAtom(name);
		n += atom != nullptr && AtomStateName(atom->GetState()) == m_wantedState ? 1 : 0;
	}
	SatisfiedWhen(n, static_cast<int>(m_atoms.size()), difficulty);
}

CGoalDependency::CGoalDependency(const CStruct& params, const CGoalTable& goals)
    : CBaseDependency(params), m_goals(goals), m_names(NameList(params, "goal"_crc, "goals"_crc))
{
	uint32_t wanted = kWonName;
	params.GetChecksum("goal_state"_crc, &wanted);
	m_wantWon = wanted != kUnlockedName;
}

void CGoalDependency::Check(int32_t difficulty)
{
	int n = 0;
	for (uint32_t name : m_names)
	{
		if (name == kNeverUnlocked)
			continue;
		n += (m_wantWon ? m_goals.IsWon(name) : !m_goals.IsLocked(name)) ? 1 : 0;
	}
	SatisfiedWhen(n, static_cast<int>(m_names.size()), difficulty);
}

CAllGoalsDependency::CAllGoalsDependency(const CStruct& params, const CGoalTable& goals)
    : CBaseDependency(params), m_goals(goals)
{
}

void CAllGoalsDependency::Check(int32_t difficulty) { SatisfiedWhen(m_goals.CountWon(), m_goals.Count(), difficulty); }

CScriptDependency::CScriptDependency(const CStruct& params)
    : CBaseDependency(params), m_params(CopyStructure(params, "params"_crc))
{
	params.GetChecksum("scr"_crc, &m_script);
	uint32_t permanent = Script::kTrueChecksum;
	if (params.GetChecksum("Permanent"_crc, &permanent) && permanent == Script::kFalseChecksum)
		m_permanent = false;
}

void CScriptDependency::Check(int32_t difficulty)
{
	m_result = EResult::NotSatisfied;
	bool holds = false;
	if (m_func.Kind() == CDependFunc::EKind::All)
		holds = Script::RunScript(m_script, m_params.get());
	else
	{
		CStruct answer;
		Script::RunScriptGetResult(m_script, m_params.get(), nullptr, &answer);
		int32_t count = 0;
		int32_t total = 0;
		answer.GetInteger("count"_crc, &count);
		answer.GetInteger("total"_crc, &total);
		holds = m_func.Test(count, total, difficulty);
	}
	if (holds)
		m_result = EResult::Satisfied;
}

// ---- Atoms

uint32_t AtomStateName(EAtomState state)
{
	switch (state)
	{
	case EAtomState::Locked:
		return kLockedName;
	case EAtomState::Active:
		return kActiveName;
	case EAtomState::Complete:
		return kCompleteName;
	case EAtomState::Disabled:
		return kDisabledName;
	}
	return kLockedName;
}

CBaseAtom::CBaseAtom(const CStruct& params, CAtomGroup& group)
    : m_atomParams(CopyStructure(params, "atom_params"_crc)), m_uiParams(CopyStructure(params, "ui_params"_crc)),
      m_group(group)
{
	params.GetChecksum("name"_crc, &m_name);
}

void CBaseAtom::ResolveDisables(const CStruct& params, CAtomGroup& group)
{
	for (uint32_t name : NameList(params, 0, "disables"_crc))
	{
		if (CBaseAtom* atom = group.FindAtom(name); atom != nullptr && atom != this)
			m_disables.push_back(atom);
	}
}

bool CBaseAtom::DependenciesMet()
{
	const int32_t difficulty = m_group.Environment().GetDifficulty();
	for (const auto& dependency : m_dependencies)
	{
		dependency->Evaluate(difficulty);
		if (dependency->AppliesAt(difficulty) && dependency->Result() != CBaseDependency::EResult::Satisfied)
			return false;
	}
	return true;
}

bool CBaseAtom::PassesReleaseCheck() const
{
	if (m_atomParams == nullptr)
		return true;
	const bool cd = m_group.Environment().IsCdBuild();
	if (m_atomParams->ContainsFlag(kCdOnlyFlag) && !cd)
		return false;
	return !(m_atomParams->ContainsFlag(kNotCdFlag) && cd);
}

void CBaseAtom::Activate()
{
	m_state = EAtomState::Active;
	for (CBaseAtom* atom : m_disables)
	{
		if (atom->m_state != EAtomState::Complete)
		{
			atom->m_state = EAtomState::Disabled;
			atom->OnDisable();
		}
	}
	OnActivate();
}

void CBaseAtom::Update()
{
	if (m_state == EAtomState::Locked && DependenciesMet())
	{
		if (PassesReleaseCheck())
			Activate();
		else
			Complete();
	}
	if (m_state == EAtomState::Active)
		OnUpdate();
}

// Each atom completes once (only a load sets it back), so the re-enabling below recurses at most once per atom.
void CBaseAtom::Complete()
{
	m_state = EAtomState::Complete;
	for (CBaseAtom* atom : m_disables)
	{
		if (atom->m_state == EAtomState::Disabled)
		{
			atom->m_state = EAtomState::Locked;
			atom->OnReenable();
			atom->Update();
		}
	}
}

void CBaseAtom::SaveState(CStruct& out) const
{
	const EAtomState saved = Done() ? EAtomState::Complete : m_state;
	out.AddChecksum("state"_crc, AtomStateName(saved));
	SaveExtra(out);
}

void CBaseAtom::LoadState(EAtomState state, const CStruct& saved)
{
	m_state = EAtomState::Locked;
	for (const auto& dependency : m_dependencies)
		dependency->SetResult(CBaseDependency::EResult::NotSatisfied);
	OnReset();
	m_state = state;
	LoadExtra(saved);
}

void CBaseAtom::GetInfo(CStruct& out) const
{
	out.AddChecksum("name"_crc, m_name);
	out.AddChecksum("state"_crc, AtomStateName(m_state));
	if (m_uiParams != nullptr)
		out.AddStructure("ui_params"_crc, m_uiParams.get());
}

void CMonitorAtom::OnUpdate()
{
	for (const auto& dependency : DependencyList())
		dependency->SetResult(CBaseDependency::EResult::NotSatisfied);
	if (!DependenciesMet())
		SetState(EAtomState::Locked);
}

CScriptAtom::CScriptAtom(const CStruct& params, CAtomGroup& group) : CBaseAtom(params, group)
{
	params.GetChecksum("atom_script"_crc, &m_script);
}

void CScriptAtom::OnActivate()
{
	const CStruct* params = AtomParams();
	Script::SSpawnOptions options;
	if (params == nullptr || !params->ContainsFlag(kNoCallbackFlag))
		options.callback = kAtomCallbackScript;
	Script::CScript* script = Script::SpawnScript(m_script, params, options);
	m_scriptId = script != nullptr ? script->GetUniqueId() : 0;
	if (script != nullptr)
		script->Update();
}

void CScriptAtom::OnUpdate()
{
	const Script::CScript* script = m_scriptId != 0 ? Script::FindScriptById(m_scriptId) : nullptr;
	if (script == nullptr || !script->IsSpawned() || script->IsFinished())
		Complete();
}

CCutsceneAtom::CCutsceneAtom(const CStruct& params, CAtomGroup& group) : CBaseAtom(params, group)
{
	const char* name = nullptr;
	if (params.GetString("atom_cutscene"_crc, &name) && name != nullptr)
		m_cutscene = name;
}

void CCutsceneAtom::OnActivate()
{
	CStruct params;
	if (AtomParams() != nullptr)
		params.AppendStructure(AtomParams());
	params.AddString("name"_crc, m_cutscene.c_str());
	Script::RunScript(kCutsceneScript, &params);
}

void CCutsceneAtom::OnUpdate()
{
	if (!Group().Environment().IsCutsceneRunning())
		Complete();
}

// ---- Groups

CAtomGroup::CAtomGroup(const CArray& atoms, IEnvironment& environment) : m_environment(environment)
{
	std::vector<const CStruct*> built;
	for (uint32_t i = 0; i < atoms.GetSize(); ++i)
	{
		const CStruct* params = atoms.GetStructure(i);
		if (params == nullptr)
			continue;
		const size_t before = m_atoms.size();
		AddAtom(*params);
		if (m_atoms.size() > before)
			built.push_back(params);
	}
	// The disable lists name atoms of the whole group, so they are resolved once every atom exists.
	for (size_t i = 0; i < m_atoms.size(); ++i)
		m_atoms[i]->ResolveDisables(*built[i], *this);
}

CAtomGroup::~CAtomGroup() = default;

void CAtomGroup::AddAtom(const CStruct& params)
{
	uint32_t type = 0;
	params.GetChecksum("type"_crc, &type);
	uint32_t name = 0;
	params.GetChecksum("name"_crc, &name);
	std::unique_ptr<CBaseAtom> atom;
	switch (type)
	{
	case "monitor"_crc:
		atom = std::make_unique<CMonitorAtom>(params, *this);
		break;
	case "scr"_crc:
		if (!params.HasComponentNamed("atom_script"_crc))
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
			          "career: script atom %08X has no atom_script; it is left out", name);
			return;
		}
		atom = std::make_unique<CScriptAtom>(params, *this);
		break;
	case "cutscene"_crc:
	{
		const char* cutscene = nullptr;
		if (!params.GetString("atom_cutscene"_crc, &cutscene) || cutscene == nullptr)
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
			          "career: cutscene atom %08X has no atom_cutscene text; it is left out", name);
			return;
		}
		atom = std::make_unique<CCutsceneAtom>(params, *this);
		break;
	}
	default:
		return;
	}
	CArray* dependencies = nullptr;
	if (params.GetArray("depends_on"_crc, &dependencies) && dependencies != nullptr)
	{
		for (uint32_t i = 0; i < dependencies->GetSize(); ++i)
		{
			const CStruct* depends = dependencies->GetStructure(i);
			if (depends == nullptr)
				continue;
			uint32_t kind = 0;
			depends->GetChecksum("type"_crc, &kind);
			switch (kind)
			{
			case "atom"_crc:
				atom->AddDependency(std::make_unique<CAtomDependency>(*depends, *this));
				break;
			case "goal"_crc:
				atom->AddDependency(std::make_unique<CGoalDependency>(*depends, m_goals));
				break;
			case "allgoals"_crc:
				atom->AddDependency(std::make_unique<CAllGoalsDependency>(*depends, m_goals));
				break;
			case "scr"_crc:
				if (!depends->HasComponentNamed("scr"_crc))
				{
					Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
					          "career: a script dependency of atom %08X names no scr; it is left out", name);
					break;
				}
				atom->AddDependency(std::make_unique<CScriptDependency>(*depends));
				break;
			default:
				break;
			}
		}
	}
	m_atoms.push_back(std::move(atom));
}

CBaseAtom* CAtomGroup::FindAtom(uint32_t name) const
{
	for (const auto& atom : m_atoms)
	{
		if (atom->GetName() == name)
			return atom.get();
	}
	return nullptr;
}

void CAtomGroup::Update()
{
	if (m_updating)
		return;
	m_updating = true;
	bool stoppedAtDone = false;
	for (size_t i = 0; i < m_atoms.size() && m_updating; ++i)
	{
		m_atoms[i]->Update();
		if (m_atoms[i]->Done())
		{
			m_updating = false;
			stoppedAtDone = true;
		}
	}
	m_lastUpdateCompleted = stoppedAtDone;
	m_updating = false;
}

void CAtomGroup::SaveState(CStruct& out) const
{
	AddAtomArray(m_atoms, &CBaseAtom::SaveState, kAtomStatesKey, out);
	m_goals.Save(out);
}

bool CAtomGroup::LoadState(const CStruct& saved, std::string& error)
{
	CArray* states = nullptr;
	if (!saved.GetArray(kAtomStatesKey, &states) || states == nullptr)
	{
		error = "it holds no atom states";
		return false;
	}
	if (states->GetSize() != m_atoms.size())
	{
		error = "it holds " + std::to_string(states->GetSize()) + " atom states for " + std::to_string(m_atoms.size()) +
		        " atoms";
		return false;
	}
	// Every entry is checked before any atom changes, so a refused state leaves the group as it was.
	std::vector<EAtomState> loaded;
	for (uint32_t i = 0; i < states->GetSize(); ++i)
	{
		const CStruct* entry = states->GetStructure(i);
		uint32_t name = 0;
		std::optional<EAtomState> state;
		if (entry != nullptr && entry->GetChecksum("state"_crc, &name))
			state = AtomStateFromName(name);
		if (!state)
		{
			error = "atom state " + std::to_string(i) + " is not one of locked, active, complete, disabled";
			return false;
		}
		loaded.push_back(*state);
	}
	if (!CGoalTable::IsValidSave(saved, error))
		return false;
	for (uint32_t i = 0; i < loaded.size(); ++i)
		m_atoms[i]->LoadState(loaded[i], *states->GetStructure(i));
	m_goals.Load(saved);
	return true;
}

void CAtomGroup::GetInfo(CStruct& out) const { AddAtomArray(m_atoms, &CBaseAtom::GetInfo, kAtomInfoKey, out); }

} // namespace Progression
} // namespace Obj
