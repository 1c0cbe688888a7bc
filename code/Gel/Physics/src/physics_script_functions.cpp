// The physics script functions, members of the world manager, and the asset manager's physics owner.
#include <memory>
#include <span>
#include <string_view>

#include "assets/null_services.h"
#include "core/log.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/ragdoll.h"
#include "gel/scripting/loading/script_functions.h"

namespace Phys
{
namespace PhysicsScriptDetail
{
namespace
{

// Ties the script-visible name to the member function, so the text here is what a script must use
// to reach it.
constexpr Script::SFunctionRow kRows[] = {
    {"DumpHavokMemStats", Script::Member<&Manager::DumpHavokMemStats>()},
};

} // namespace
} // namespace PhysicsScriptDetail

bool Manager::DumpHavokMemStats(Script::CStruct*, Script::CScript*)
{
	// The order of the seven slots is fixed by GetMemoryStatistics and must match the order of the
	// words in the format string below.
	std::array<uint32_t, 7> counters{};
	GetMemoryStatistics(counters);
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
	          "physics: %u bodies, %u active, %u constraints, %u contact manifolds, %u contact points, %u overlapping "
	          "pairs, %u steps",
	          counters[0], counters[1], counters[2], counters[3], counters[4], counters[5], counters[6]);
	return true;
}

std::span<const Script::SFunctionRow> PhysicsScriptFunctionRows() { return PhysicsScriptDetail::kRows; }

// Answers for the one type handled here first and passes other names on to the null services. The
// name must not be null, because a string_view is built from it.
bool CPhysicsAssets::HasLoader(const char* typeName)
{
	return std::string_view(typeName) == "HavokRagdoll" || Ass::NullPhysicsAssets().HasLoader(typeName);
}

void* CPhysicsAssets::LoadRagdoll(uint32_t name, void* data, uint32_t size)
{
	Core::SImageError error;
	// A null pointer becomes an empty span whatever size says, so Load refuses it as a truncated
	// header instead of reading through it.
	std::unique_ptr<CRagdollData> ragdoll =
	    CRagdollData::Load(std::span(static_cast<const uint8_t*>(data), data != nullptr ? size : 0), error);
	if (ragdoll == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "physics: the ragdoll 0x%08x is refused: %s", name,
		          error.Describe().c_str());
		return nullptr;
	}
	// Ownership passes to the caller as a plain pointer, which has to come back through
	// ReleaseRagdoll to be deleted with its real type.
	return ragdoll.release();
}

void CPhysicsAssets::ReleaseRagdoll(void* ragdoll) { delete static_cast<CRagdollData*>(ragdoll); }

void CPhysicsAssets::ProcessEntityAddQueue(int32_t first, int32_t second)
{
	m_manager.ProcessEntityRemoveQueue(first, second);
}

} // namespace Phys
