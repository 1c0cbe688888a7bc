// The top-down ripple map: splash requests, the area that follows the camera and its texel snapping, the rain's drops
// and the frame's splash quads, and the wave pass's constants.
#include "render/core/ripple_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/core/node_list.h"

namespace Vyn
{

namespace RippleMapDetail
{

constexpr float kDiagonal = 0.707f;

// The centre and its eight neighbours in whole texels: the centre, the four edges, the four diagonals.
constexpr int32_t kTapOffsets[kRippleWaveTaps][2] = {{0, 0},   {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                                     {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

} // namespace RippleMapDetail

std::array<Mth::Vector, kRippleWaveConstantCount> RippleWaveConstants(float width, float height)
{
	using RippleMapDetail::kDiagonal;
	using RippleMapDetail::kTapOffsets;
	std::array<Mth::Vector, kRippleWaveConstantCount> c{};
	c[0] = {1.0f / width, 1.0f / height, width, height};
	c[1] = {0.01f, 0.01f, 0.01f, 1.0f / 256.0f};
	for (size_t i = 0; i < kRippleWaveTaps; ++i)
	{
		const auto dx = static_cast<float>(kTapOffsets[i][0]);
		const auto dz = static_cast<float>(kTapOffsets[i][1]);
		const bool centre = i == 0;
		const bool diagonal = dx != 0.0f && dz != 0.0f;
		const float weight = centre ? 0.0f : diagonal ? kDiagonal : 1.0f;
		c[kRippleWaveTapsAt + i] = {dx / width, dz / height, 0.0f, weight};
		const float unit = diagonal ? kDiagonal : 1.0f;
		c[kRippleWaveDirectionsAt + i] = {dx * unit, dz * unit, 0.0f, 0.0f};
	}
	return c;
}

CRippleMap::CRippleMap(int32_t seed)
{
	m_random.Seed(seed);
	m_requests.reserve(kMaxRippleSplashes);
	m_quads.reserve(kMaxRippleSplashes * kRippleVerticesPerQuad);
}

bool CRippleMap::AddSplash(const Mth::Vector& position, const Mth::Vector& motion, float size)
{
	if (!m_valid || position.x < m_areaMin[0] || position.x > m_areaMax[0] || position.z < m_areaMin[1] ||
	    position.z > m_areaMax[1])
		return false;
	if (m_requests.size() >= static_cast<size_t>(kMaxRippleSplashes))
		return false;
	SRippleSplash splash;
	splash.position = position;
	splash.motion = motion;
	splash.size = std::isfinite(size) ? std::clamp(size, 0.0f, std::max(m_settings.sizeLimit, 0.0f)) : 0.0f;
	m_requests.push_back(splash);
	return true;
}

void CRippleMap::AddQuad(float x, float z, float halfSize, float strength)
{
	const auto byte = static_cast<uint32_t>(std::clamp(strength, 0.0f, 1.0f) * 255.0f);
	const uint32_t colour = byte << 24 | byte << 16 | byte << 8 | byte;
	static constexpr float kCorners[kRippleVerticesPerQuad][2] = {
	    {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
	for (const auto& corner : kCorners)
		m_quads.push_back({x + (corner[0] * 2.0f - 1.0f) * halfSize, m_baseHeight,
		                   z + (corner[1] * 2.0f - 1.0f) * halfSize, 1.0f, colour, corner[0], corner[1]});
}

void CRippleMap::Update(const Mth::Vector& position, const Mth::Vector& forward, float seconds)
{
	const SRippleSettings& settings = m_settings;
	const float step = seconds * settings.speed;
	if (!settings.enabled || !(step > 0.0f) || !(settings.width > 0.0f) || !(settings.depth > 0.0f) ||
	    !std::isfinite(step))
		return;
	m_width = settings.width;
	m_depth = settings.depth;
	// 1. The area, ahead of the camera.
	const float halfW = m_width * 0.5f;
	const float halfD = m_depth * 0.5f;
	const float offX = std::clamp(forward.x * kRippleLookAhead, -1.0f, 1.0f) * halfW;
	const float offZ = std::clamp(forward.z * kRippleLookAhead, -1.0f, 1.0f) * halfD;
	m_areaMin = {position.x + offX - halfW, position.z + offZ - halfD};
	m_areaMax = {position.x + offX + halfW, position.z + offZ + halfD};
	m_baseHeight = position.y - 0.5f + std::clamp(forward.y * kRippleLookAhead, -1.0f, 1.0f) * 0.5f;
	// 2. Whole texels: the origin moves only when the corner leaves its texel (the draw side moves the content).
	const float cellX = m_width / static_cast<float>(kRippleMapTexels);
	const float cellZ = m_depth / static_cast<float>(kRippleMapTexels);
	const auto newCellX = static_cast<int32_t>(std::floor(m_areaMin[0] / cellX));
	const auto newCellZ = static_cast<int32_t>(std::floor(m_areaMin[1] / cellZ));
	if (!m_valid || newCellX != m_cellX || newCellZ != m_cellZ)
	{
		m_cellX = newCellX;
		m_cellZ = newCellZ;
	}
	// The origin follows the texel even when only the extent changed.
	m_origin = {static_cast<float>(m_cellX) * cellX, static_cast<float>(m_cellZ) * cellZ};
	m_offsets = {m_areaMin[0] - m_origin[0], m_areaMin[1] - m_origin[1], m_areaMax[0] - m_origin[0],
	             m_areaMax[1] - m_origin[1]};
	// 3. The requests, then the rain's drops up to the frame's limit, after the quads of the steps the passes have not
	// drawn yet while there is room for them.
	const auto room = [this]
	{ return m_quads.size() < static_cast<size_t>(kMaxRippleSplashes) * kRippleVerticesPerQuad; };
	int32_t quads = 0;
	for (const SRippleSplash& splash : m_requests)
	{
		if (!room())
			break;
		AddQuad(splash.position.x, splash.position.z, splash.size * 0.5f, 1.0f);
		++quads;
	}
	if (settings.rain && settings.density > 0.0f)
	{
		const float wanted = seconds * m_width * m_depth * settings.density;
		const auto drops = static_cast<int32_t>(std::min(wanted, static_cast<float>(kMaxRippleSplashes)));
		for (int32_t i = 0; i < drops && quads < kMaxRippleSplashes && room(); ++i, ++quads)
		{
			const float u = static_cast<float>(m_random.Rnd(10000)) * 1e-4f;
			const float v = static_cast<float>(m_random.Rnd(10000)) * 1e-4f;
			AddQuad(m_areaMin[0] + u * m_width, m_areaMin[1] + v * m_depth, settings.dropSize * 0.5f,
			        settings.intensity);
		}
	}
	m_lastQuads = quads;
	++m_stepCount;
	++m_pendingSteps;
	m_valid = true;
}

uint32_t CRippleMap::QueueInstanceRipples(const CNodeList& list, CNodeListManager& lists, uint32_t frameNumber) const
{
	if (!list.IsInUse())
		return 0;
	uint32_t queued = 0;
	for (const SRenderNode* node = list.GetFirstSorted(); node != nullptr; node = node->next)
	{
		const SRenderEntry* entry = node->entry;
		if (entry == nullptr || entry->kind != kEntrySceneMesh)
			continue;
		const SRippleRecord* record = entry->ripple.record;
		// Only a record set and stamped with the frame being drawn asks; an older stamp is a stale query.
		if (record == nullptr || record->value == 0 || record->frameNumber != frameNumber)
			continue;
		SFeedbackRecord query;
		query.kind = kFeedbackRippleQuery;
		query.argument = entry->ripple.argument;
		query.data[0] = record->value;
		for (size_t i = 0; i < 3; ++i)
			std::memcpy(&query.data[1 + i], &entry->ripple.position[i], sizeof(float));
		if (!lists.AppendFeedback(query))
			break;
		++queued;
	}
	return queued;
}

} // namespace Vyn
