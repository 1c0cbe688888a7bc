// The global tags of a progression save, as the save file's structure encoding gives them, applied to a career with
// one registered group. Checks, for any input: applying them neither crashes nor leaves an atom in a state outside
// the four, the group's tag afterwards always loads back into the group, and the tags gathered for the next save
// apply to a second career with the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/crc.h"
#include "fuzz_target.h"
#include "game/career/career.h"
#include "game/career/global_tags.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_encoding.h"

namespace FuzzTarget_career_state
{

namespace
{

using namespace Crc::literals;
using Obj::Progression::EAtomState;

class CFixedRelease final : public Game::IReleaseConfig
{
public:
	bool IsCdBuild() override { return true; }
};

class CNoCutscenes final : public Game::ICutscenes
{
public:
	bool IsCutsceneRunning() override { return false; }
};

constexpr uint32_t kGroup = "career"_crc;

// Four monitor atoms: a; b after a; c after a or b (count 1); d after every goal is won.
void AddAtom(Script::CArray& atoms, uint32_t index, uint32_t name, Script::CStruct* dependency)
{
	auto* atom = new Script::CStruct;
	atom->AddChecksum("type"_crc, "monitor"_crc);
	atom->AddChecksum("name"_crc, name);
	if (dependency != nullptr)
	{
		Script::CArray list;
		list.SetSizeAndType(1, Script::ESymbolType::Structure);
		list.SetStructure(0, dependency);
		atom->AddArray("depends_on"_crc, &list);
	}
	atoms.SetStructure(index, atom);
}

Script::CStruct* AtomDependency(uint32_t first, uint32_t second, bool countOne)
{
	auto* dependency = new Script::CStruct;
	dependency->AddChecksum("type"_crc, "atom"_crc);
	Script::CArray names;
	names.SetSizeAndType(second != 0 ? 2 : 1, Script::ESymbolType::Name);
	names.SetChecksum(0, first);
	if (second != 0)
		names.SetChecksum(1, second);
	dependency->AddArray("atoms"_crc, &names);
	if (countOne)
	{
		dependency->AddChecksum("depend_func"_crc, "count"_crc);
		dependency->AddInteger("count"_crc, 1);
	}
	return dependency;
}

struct SCareer
{
	CFixedRelease release;
	CNoCutscenes cutscenes;
	Game::CGlobalTags tags;
	Game::CCareer career{{.release = release, .cutscenes = cutscenes, .tags = tags}};
	Game::CProgressionData progression{tags, career};

	SCareer()
	{
		Script::CArray atoms;
		atoms.SetSizeAndType(4, Script::ESymbolType::Structure);
		AddAtom(atoms, 0, "a"_crc, nullptr);
		AddAtom(atoms, 1, "b"_crc, AtomDependency("a"_crc, 0, false));
		AddAtom(atoms, 2, "c"_crc, AtomDependency("a"_crc, "b"_crc, true));
		auto* allGoals = new Script::CStruct;
		allGoals->AddChecksum("type"_crc, "allgoals"_crc);
		AddAtom(atoms, 3, "d"_crc, allGoals);
		Script::CStruct params;
		params.AddChecksum("name"_crc, kGroup);
		params.AddArray(0, &atoms);
		career.InitAtoms(nullptr, nullptr);
		if (!career.RegisterAtoms(&params, nullptr) || career.FindGroup(kGroup) == nullptr)
			std::abort();
	}

	std::string States() const
	{
		std::string states;
		for (const auto& atom : career.FindGroup(kGroup)->Atoms())
		{
			const EAtomState state = atom->GetState();
			if (state != EAtomState::Locked && state != EAtomState::Active && state != EAtomState::Complete &&
			    state != EAtomState::Disabled)
				std::abort();
			states += static_cast<char>('0' + static_cast<int>(state));
		}
		return states;
	}
};

} // namespace

ZUB_FUZZ_TARGET(career_state)
{
	Script::CStruct saved;
	if (Script::ReadStructure(&saved, data, data + size) == nullptr)
		return 0;

	SCareer first;
	first.progression.ApplyGlobalTags(saved);
	const std::string states = first.States();
	std::string error;
	const Script::CStruct* tag = first.tags.Find(kGroup);
	if (tag == nullptr || !first.career.FindGroup(kGroup)->LoadState(*tag, error))
		std::abort();

	Script::CStruct gathered;
	if (!first.progression.GatherGlobalTags(gathered))
		std::abort();
	SCareer second;
	second.progression.ApplyGlobalTags(gathered);
	if (second.States() != states)
		std::abort();

	// A walk over whatever was loaded stays within the four states.
	first.career.FindGroup(kGroup)->Update();
	first.States();
	return 0;
}

} // namespace FuzzTarget_career_state
