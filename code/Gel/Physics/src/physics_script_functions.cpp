// The physics script functions, members of the world manager, and the asset manager's physics owner.
#include "assets/null_services.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/loading/script_functions.h"

namespace Phys
{
namespace PhysicsScriptDetail
{
namespace
{

constexpr Script::SFunctionRow kRows[] = {
    {"DumpHavokMemStats", Script::Member<&Manager::DumpHavokMemStats>()},
};

} // namespace
} // namespace PhysicsScriptDetail

bool Manager::DumpHavokMemStats(Script::CStruct*, Script::CScript*)
{
	// The counters go to the heap statistics' debug hook, which this engine's heap statistics leave empty.
	std::array<uint32_t, 7> counters{};
	GetMemoryStatistics(counters);
	return true;
}

std::span<const Script::SFunctionRow> PhysicsScriptFunctionRows() { return PhysicsScriptDetail::kRows; }

bool CPhysicsAssets::HasLoader(const char* typeName) { return Ass::NullPhysicsAssets().HasLoader(typeName); }

void* CPhysicsAssets::LoadRagdoll(uint32_t name, void* data, uint32_t size)
{
	return Ass::NullPhysicsAssets().LoadRagdoll(name, data, size);
}

void CPhysicsAssets::ReleaseRagdoll(void* ragdoll) { Ass::NullPhysicsAssets().ReleaseRagdoll(ragdoll); }

void CPhysicsAssets::ProcessEntityAddQueue(int32_t first, int32_t second)
{
	m_manager.ProcessEntityRemoveQueue(first, second);
}

} // namespace Phys
