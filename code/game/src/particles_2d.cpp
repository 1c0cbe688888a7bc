/*
 * Reads 2D particle parameters out of a script structure and keeps the running systems in a
 * fixed-size table. Live systems fill slots 0 to m_count - 1 without gaps: adding appends, and
 * removing moves the last one into the hole. Slot numbers and references are therefore not stable
 * across a removal.
 */
#include "game/particles_2d.h"

#include "core/crc.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{
namespace Particles2dDetail
{
namespace
{

using namespace Crc::literals;

// A colour array of four integers, each kept to its low byte; missing entries read 0.
std::array<uint8_t, 4> ReadColour(const Script::CStruct* source, uint32_t key)
{
	std::array<uint8_t, 4> colour{};
	const Script::CArray* array = Script::Lib::ReadArray(source, key);
	// An array of another type is refused whole and gives four zeros.
	if (array == nullptr || array->GetType() != Script::ESymbolType::Integer)
		return colour;
	// The cast wraps instead of clamping: 300 is stored as 44 and -1 as 255.
	for (uint32_t k = 0; k < 4 && k < array->GetSize(); ++k)
		colour[k] = static_cast<uint8_t>(array->GetInteger(k));
	return colour;
}

void ReadPair(const Script::CStruct* source, uint32_t key, float* out)
{
	// With no source the two floats keep the values they had on entry.
	if (source != nullptr)
		source->GetPair(key, &out[0], &out[1]);
}

} // namespace
} // namespace Particles2dDetail

SParticleParams ReadParticleParams(const Script::CStruct* source)
{
	using namespace Particles2dDetail;
	using Script::Lib::ReadFloat;
	// Fields read through ReadPair are passed no fallback here, unlike the floats, which fall back
	// to 0.
	SParticleParams params;
	params.zPriority = ReadFloat(source, "z_priority"_crc, 0.0f);
	params.material = Script::Lib::ReadChecksum(source, "material"_crc, 0);
	params.startColour = ReadColour(source, "start_color"_crc);
	params.endColour = ReadColour(source, "end_color"_crc);
	ReadPair(source, "start_scale"_crc, params.startScale);
	ReadPair(source, "end_scale"_crc, params.endScale);
	params.startAngleSpread = ReadFloat(source, "start_angle_spread"_crc, 0.0f);
	params.minRotation = ReadFloat(source, "min_rotation"_crc, 0.0f);
	params.maxRotation = ReadFloat(source, "max_rotation"_crc, 0.0f);
	params.emitStartRadius = ReadFloat(source, "emit_start_radius"_crc, 0.0f);
	params.emitRadius = ReadFloat(source, "emit_radius"_crc, 0.0f);
	params.emitRate = ReadFloat(source, "emit_rate"_crc, 0.0f);
	params.emitDir = ReadFloat(source, "emit_dir"_crc, 0.0f);
	params.emitSpread = ReadFloat(source, "emit_spread"_crc, 0.0f);
	params.velocity = ReadFloat(source, "velocity"_crc, 0.0f);
	ReadPair(source, "friction"_crc, params.friction);
	params.time = ReadFloat(source, "time"_crc, 0.0f);
	return params;
}

bool C2DParticleSystems::Add(uint32_t id, float x, float y, uint32_t parent, const SParticleParams& params)
{
	// A full table refuses the new system. Ids are not compared, so two systems may share one.
	if (m_count >= kMax2DParticleSystems)
		return false;
	m_systems[static_cast<size_t>(m_count++)] =
	    SParticleSystem2D{.id = id, .x = x, .y = y, .parent = parent, .params = params};
	return true;
}

void C2DParticleSystems::RemoveAt(int slot)
{
	// The slot must be a live one. Once lowered, m_count is the index of the last system: with 5
	// systems, removing slot 1 copies slot 4 into it, while removing slot 4 copies nothing.
	--m_count;
	if (slot != m_count)
		m_systems[static_cast<size_t>(slot)] = m_systems[static_cast<size_t>(m_count)];
}

bool C2DParticleSystems::Destroy(uint32_t id, bool all, bool stop)
{
	bool matched = false;
	int slot = 0;
	while (slot < m_count)
	{
		SParticleSystem2D& system = m_systems[static_cast<size_t>(slot)];
		if (!all && system.id != id)
		{
			++slot;
			continue;
		}
		matched = true;
		// A stop request only marks a system that still has particles; one without any is removed
		// at once.
		if (stop && system.particleCount > 0)
		{
			system.stopping = true;
			++slot;
		}
		else
		{
			// The last system moves into this slot and is looked at next.
			system.particleCount = 0;
			RemoveAt(slot);
		}
		// Without all, the search ends at the first match, so a second system with the same id
		// stays.
		if (!all)
			break;
	}
	return matched;
}

} // namespace Game
