#include "gel/physics/feeler_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/physics/physics_manager.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/script_functions.h"

namespace Phys
{
namespace FeelerFunctionsDetail
{
namespace
{

using namespace Crc::literals;

constexpr Script::SFunctionRow kRows[] = {
    {"FeelerCheck", Script::Member<&CFeelerFunctions::FeelerCheck>()},
};

} // namespace
} // namespace FeelerFunctionsDetail

CFeelerFunctions::CFeelerFunctions(const SFeelerServices& services) : m_services(services) {}

CFeelerFunctions::~CFeelerFunctions() = default;

uint32_t CFeelerFunctions::GetTerrainType(const Vyn::CFeeler& feeler) const
{
	return m_services.terrain.LookupTerrainType(feeler.GetHitTerrain());
}

bool CFeelerFunctions::FeelerCheck(Script::CStruct* params, Script::CScript* script)
{
	using namespace Crc::literals;
	using namespace Script::Lib;
	const int32_t filter = ReadInteger(params, kFeelerFilterKey, Vyn::kDefaultFeelerExclude);
	if (Has(params, "shape"_crc))
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "shape feelers",
		                     "FeelerCheck with a shape finds nothing");
		return false;
	}
	const Mth::Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
	Vyn::CFeeler feeler(ReadVector(params, "start_pos"_crc, origin, ENeed::Required),
	                    ReadVector(params, "end_pos"_crc, origin, ENeed::Required));
	feeler.excludeFlags = static_cast<uint16_t>(filter);
	feeler.SetScenes(m_services.scenes);
	const Host::PhysicsWorld* world = m_services.physics.GetWorld();
	if (world == nullptr || !feeler.GetCollision(*world, Vyn::kFeelerLayer, false, false))
		return false;
	CResults results(script);
	results.AddChecksum("hit_terrain"_crc, GetTerrainType(feeler));
	results.AddVector("hit_pos"_crc, feeler.GetResultPoint());
	results.AddVector("hit_norm"_crc, feeler.GetResultNormal());
	return true;
}

std::span<const Script::SFunctionRow> FeelerScriptFunctionRows() { return FeelerFunctionsDetail::kRows; }

} // namespace Phys
