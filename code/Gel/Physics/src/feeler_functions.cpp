/*
 * Runs a script's collision queries: FeelerCheck reads its parameters from a script structure,
 * casts a ray or tests a shape, and writes a ray's hit back for the script. The ray's feeler lives
 * for the call alone, so terrain, position and normal are copied out before it returns. A shape
 * query goes through CheckShape instead, which leaves its feeler in a bounded queue kept by the
 * class.
 */
#include "gel/physics/feeler_functions.h"

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "gel/physics/physics_manager.h"
#include "gel/physics/shape_feeler.h"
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

// An unknown shape name returns before anything is queued, so this adds only feelers that ran a
// check.
void CFeelerFunctions::CheckShape(Script::CStruct* params, uint16_t excludeFlags)
{
	using namespace Crc::literals;
	using namespace Script::Lib;
	const uint32_t shape = ReadChecksum(params, "shape"_crc, 0);
	const Mth::Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
	const Mth::Vector centre = ReadVector(params, "center"_crc, origin);
	const Mth::Vector extents = ReadVector(params, "extents"_crc, Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f));
	// Scripts give full sizes and the plane and box take halves: extents (4, 2, 6) become (2, 1,
	// 3).
	const Mth::Vector halfExtents(extents.x * 0.5f, extents.y * 0.5f, extents.z * 0.5f, 0.0f);
	auto feeler = std::make_unique<Vyn::CShapeFeeler>(m_services.physics);
	feeler->excludeFlags = excludeFlags;
	if (shape == "plane"_crc)
	{
		const Vyn::CShapeFeeler::SPlaneFeelerShape plane(
		    centre, ReadVector(params, "normal"_crc, Mth::Vector(0.0f, 1.0f, 0.0f, 0.0f)), halfExtents);
		feeler->CheckPlane(plane, kShapeFeelerFilterInfo);
	}
	else if (shape == "sphere"_crc)
		feeler->CheckSphere(Vyn::CShapeFeeler::SSphereFeelerShape(centre, ReadFloat(params, "radius"_crc, 0.0f)),
		                    kShapeFeelerFilterInfo);
	else if (shape == "box"_crc)
		feeler->CheckBox(Vyn::CShapeFeeler::SBoxFeelerShape(centre, halfExtents), kShapeFeelerFilterInfo);
	else
		return;
	// The oldest feeler goes when too many are kept.
	if (m_shapeFeelers.size() >= kKeptShapeFeelers)
		m_shapeFeelers.pop_front();
	m_shapeFeelers.push_back(std::move(feeler));
}

uint32_t CFeelerFunctions::GetTerrainType(const Vyn::CFeeler& feeler) const
{
	// TakeHit fills the terrain from bits 16 to 23 of the child's flags, so flags 0x00050001 look
	// up 5. A plain primitive body has flags 0 and looks up 0.
	return m_services.terrain.LookupTerrainType(feeler.GetHitTerrain());
}

bool CFeelerFunctions::FeelerCheck(Script::CStruct* params, Script::CScript* script)
{
	using namespace Crc::literals;
	using namespace Script::Lib;
	const int32_t filter = ReadInteger(params, kFeelerFilterKey, Vyn::kDefaultFeelerExclude);
	if (Has(params, "shape"_crc))
	{
		CheckShape(params, static_cast<uint16_t>(filter));
		return false;
	}
	const Mth::Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
	Vyn::CFeeler feeler(ReadVector(params, "start_pos"_crc, origin, ENeed::Required),
	                    ReadVector(params, "end_pos"_crc, origin, ENeed::Required), m_services.scenes);
	// The cast keeps the low 16 bits of the script's filter, so 0x12345 becomes 0x2345.
	feeler.excludeFlags = static_cast<uint16_t>(filter);
	const Host::PhysicsWorld* world = m_services.physics.GetWorld();
	// No callback is set and both mode flags are false, so this is the closest-hit cast. Without a
	// world or a hit the script gets false and no result values.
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
