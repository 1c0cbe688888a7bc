// The physics script functions, members of the world manager, and the asset manager's physics owner.
#include "assets/null_services.h"
#include "core/log.h"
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
	std::array<uint32_t, 7> counters{};
	GetMemoryStatistics(counters);
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
	          "physics: %u bodies, %u active, %u constraints, %u contact manifolds, %u contact points, %u overlapping "
	          "pairs, %u steps",
	          counters[0], counters[1], counters[2], counters[3], counters[4], counters[5], counters[6]);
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
