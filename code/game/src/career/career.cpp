// The career's owner, its script functions and the progression data of the save.
#include "game/career/career.h"

#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "game/career/global_tags.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script_system.h"

namespace Game
{

namespace CareerOwnerDetail
{
namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;

constexpr Script::SFunctionRow kRows[] = {
    {"InitAtoms", Script::Member<&CCareer::InitAtoms>()},
    {"DeinitAtoms", Script::Member<&CCareer::DeinitAtoms>()},
    {"RegisterAtoms", Script::Member<&CCareer::RegisterAtoms>()},
    {"UpdateAtoms", Script::Member<&CCareer::UpdateAtoms>()},
    {"DeRegisterAtoms", Script::Member<&CCareer::DeRegisterAtoms>()},
};

} // namespace
} // namespace CareerOwnerDetail

using namespace CareerOwnerDetail;
using Obj::Progression::CAtomGroup;

CCareer::CCareer(const SCareerServices& services) : m_services(services) {}

CCareer::~CCareer() = default;

std::span<const Script::SFunctionRow> CCareer::Rows() { return CareerOwnerDetail::kRows; }

int32_t CCareer::GetDifficulty() { return Script::CScriptSystem::Current().LibraryRecords().currentDifficulty; }

CAtomGroup* CCareer::FindGroup(uint32_t name) const
{
	const auto found = m_groups.find(name);
	return found != m_groups.end() ? found->second.get() : nullptr;
}

bool CCareer::RefusedWhileUpdating(const char* what) const
{
	for (const auto& [name, group] : m_groups)
	{
		if (group->IsUpdating())
		{
			Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
			          "%s: refused while a career group is updating (a script of one of its atoms called it)", what);
			return true;
		}
	}
	return false;
}

void CCareer::StoreInTag(uint32_t name, const CAtomGroup& group)
{
	CStruct state;
	group.SaveState(state);
	group.GetInfo(state);
	m_services.tags.Replace(name, state);
}

bool CCareer::LoadFromTag(uint32_t name, CAtomGroup& group)
{
	const CStruct* tag = m_services.tags.Find(name);
	if (tag == nullptr || !tag->HasComponentNamed(Obj::Progression::kAtomStatesKey))
	{
		// Nothing saved for the group (a save made before it existed): it keeps its state, and its tag shows it.
		StoreInTag(name, group);
		return true;
	}
	std::string error;
	const bool loaded = group.LoadState(*tag, error);
	if (!loaded)
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "career group %08X: its saved state is refused (%s); the group keeps its state", name, error.c_str());
	// The tag shows the group as it now stands, also after a refused state.
	StoreInTag(name, group);
	return loaded;
}

void CCareer::StoreAllInTags()
{
	for (const auto& [name, group] : m_groups)
		StoreInTag(name, *group);
}

bool CCareer::LoadAllFromTags()
{
	bool all = true;
	for (const auto& [name, group] : m_groups)
		all = LoadFromTag(name, *group) && all;
	return all;
}

bool CCareer::InitAtoms(CStruct*, CScript*)
{
	m_hasTable = true;
	return true;
}

bool CCareer::DeinitAtoms(CStruct*, CScript*)
{
	if (RefusedWhileUpdating("DeinitAtoms"))
		return false;
	m_groups.clear();
	m_hasTable = false;
	return true;
}

bool CCareer::RegisterAtoms(CStruct* params, CScript*)
{
	const uint32_t name = Script::Lib::ReadChecksum(params, "name"_crc, 0);
	const Script::CArray* atoms = Script::Lib::UnnamedArray(params);
	if (!m_hasTable)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error, "RegisterAtoms %08X: no atom table (InitAtoms first)",
		          name);
		return false;
	}
	if (name == 0 || atoms == nullptr)
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "RegisterAtoms %08X: a group needs a name and an array of atoms", name);
		return false;
	}
	if (FindGroup(name) != nullptr && RefusedWhileUpdating("RegisterAtoms"))
		return false;
	auto group = std::make_unique<CAtomGroup>(*atoms, static_cast<Obj::Progression::IEnvironment&>(*this));
	CAtomGroup& entered = *group;
	m_groups[name] = std::move(group);
	LoadFromTag(name, entered);
	return true;
}

bool CCareer::UpdateAtoms(CStruct* params, CScript*)
{
	const uint32_t name = Script::Lib::ReadChecksum(params, "name"_crc, 0);
	CAtomGroup* group = FindGroup(name);
	if (group == nullptr || group->IsUpdating())
		return true;
	group->Update();
	StoreInTag(name, *group);
	return true;
}

bool CCareer::DeRegisterAtoms(CStruct*, CScript*)
{
	if (RefusedWhileUpdating("DeRegisterAtoms"))
		return false;
	m_groups.clear();
	return true;
}

bool CProgressionData::GatherGlobalTags(CStruct& tags)
{
	m_career.StoreAllInTags();
	m_tags.Gather(tags);
	return true;
}

void CProgressionData::ApplyGlobalTags(const CStruct& tags)
{
	std::string error;
	if (!m_tags.ReplaceAll(tags, error))
	{
		Core::Log(Core::LogChannel::Game, Core::LogLevel::Error,
		          "progression save refused: %s; the global tags stay as they were", error.c_str());
		return;
	}
	m_career.LoadAllFromTags();
}

} // namespace Game
