// The top-down ripple map: splash requests, the area that follows the camera, its scrolling, the rain's drops and the
// wave and normal steps.
#include "render/core/ripple_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/core/node_list.h"

namespace Vyn
{

namespace RippleMapDetail
{

constexpr int32_t kCells = kRippleMapTexels * kRippleMapTexels;
// The simulation's own step, and the most steps one frame runs (a long frame does not stall the game).
constexpr float kStepSeconds = 1.0f / 60.0f;
constexpr int32_t kMaxStepsPerFrame = 4;
// How far a cell moves toward its neighbours' mean a step, and how much speed it keeps.
constexpr float kPull = 0.5f;
constexpr float kKeep = 0.985f;
constexpr float kDiagonal = 0.707f;

int32_t Index(int32_t x, int32_t z) { return z * kRippleMapTexels + x; }

// The centre and its eight neighbours in whole texels: the centre, the four edges, the four diagonals.
constexpr int32_t kTapOffsets[kRippleWaveTaps][2] = {{0, 0},   {-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                                     {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

// The wave kernel in whole texels with its weights, read back from the pass constants the GPU step takes.
struct STap
{
	int32_t dx;
	int32_t dz;
	float weight;
};

std::array<STap, kRippleWaveTaps> WaveTaps()
{
	constexpr auto kTexels = static_cast<float>(kRippleMapTexels);
	const std::array<Mth::Vector, kRippleWaveConstantCount> constants = RippleWaveConstants(kTexels, kTexels);
	std::array<STap, kRippleWaveTaps> taps{};
	for (size_t i = 0; i < kRippleWaveTaps; ++i)
	{
		const Mth::Vector& tap = constants[kRippleWaveTapsAt + i];
		taps[i] = {static_cast<int32_t>(std::lround(tap.x * kTexels)),
		           static_cast<int32_t>(std::lround(tap.y * kTexels)), tap.w};
	}
	return taps;
}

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
    : m_height(RippleMapDetail::kCells, 0.0f), m_velocity(RippleMapDetail::kCells, 0.0f),
      m_scratch(RippleMapDetail::kCells, 0.0f)
{
	m_random.Seed(seed);
	m_requests.reserve(kMaxRippleSplashes);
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

float CRippleMap::HeightAt(int32_t x, int32_t z) const
{
	if (x < 0 || z < 0 || x >= kRippleMapTexels || z >= kRippleMapTexels)
		return 0.0f;
	return m_height[static_cast<size_t>(RippleMapDetail::Index(x, z))];
}

float CRippleMap::HeightAtWorld(float x, float z) const
{
	const float cx = (x - m_origin[0]) / m_width * static_cast<float>(kRippleMapTexels);
	const float cz = (z - m_origin[1]) / m_depth * static_cast<float>(kRippleMapTexels);
	if (!(cx >= 0.0f && cz >= 0.0f))
		return 0.0f;
	return HeightAt(static_cast<int32_t>(cx), static_cast<int32_t>(cz));
}

Mth::Vector CRippleMap::NormalAt(int32_t x, int32_t z) const
{
	const float cellX = m_width / static_cast<float>(kRippleMapTexels);
	const float cellZ = m_depth / static_cast<float>(kRippleMapTexels);
	const float dx = (HeightAt(x + 1, z) - HeightAt(x - 1, z)) / (2.0f * cellX);
	const float dz = (HeightAt(x, z + 1) - HeightAt(x, z - 1)) / (2.0f * cellZ);
	Mth::Vector n{-dx, 1.0f, -dz, 0.0f};
	n.Normalize();
	return n;
}

void CRippleMap::WriteTexels(uint32_t* out) const
{
	const auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v * 127.5f + 127.5f, 0.0f, 255.0f)); };
	for (int32_t z = 0; z < kRippleMapTexels; ++z)
		for (int32_t x = 0; x < kRippleMapTexels; ++x)
		{
			const Mth::Vector n = NormalAt(x, z);
			*out++ = byte(HeightAt(x, z)) << 24 | byte(n.x) << 16 | byte(n.y) << 8 | byte(n.z);
		}
}

void CRippleMap::Stamp(float x, float z, float radius, float strength)
{
	using namespace RippleMapDetail;
	const float cellX = m_width / static_cast<float>(kRippleMapTexels);
	const float cellZ = m_depth / static_cast<float>(kRippleMapTexels);
	const float cx = (x - m_origin[0]) / cellX;
	const float cz = (z - m_origin[1]) / cellZ;
	// At least one cell across, at most a quarter of the map.
	const float r = std::clamp(radius / cellX, 1.0f, static_cast<float>(kRippleMapTexels) * 0.25f);
	const auto reach = static_cast<int32_t>(std::ceil(r));
	const auto x0 = static_cast<int32_t>(std::floor(cx));
	const auto z0 = static_cast<int32_t>(std::floor(cz));
	for (int32_t j = z0 - reach; j <= z0 + reach; ++j)
		for (int32_t i = x0 - reach; i <= x0 + reach; ++i)
		{
			if (i < 0 || j < 0 || i >= kRippleMapTexels || j >= kRippleMapTexels)
				continue;
			const float d = std::hypot(static_cast<float>(i) + 0.5f - cx, static_cast<float>(j) + 0.5f - cz);
			if (d < r)
				m_height[static_cast<size_t>(Index(i, j))] -= strength * (1.0f - d / r);
		}
}

void CRippleMap::Scroll(int32_t dx, int32_t dz)
{
	using namespace RippleMapDetail;
	for (std::vector<float>* field : {&m_height, &m_velocity})
	{
		std::fill(m_scratch.begin(), m_scratch.end(), 0.0f);
		for (int32_t z = 0; z < kRippleMapTexels; ++z)
			for (int32_t x = 0; x < kRippleMapTexels; ++x)
			{
				const int32_t from = x + dx;
				const int32_t fromZ = z + dz;
				if (from >= 0 && fromZ >= 0 && from < kRippleMapTexels && fromZ < kRippleMapTexels)
					m_scratch[static_cast<size_t>(Index(x, z))] = (*field)[static_cast<size_t>(Index(from, fromZ))];
			}
		field->swap(m_scratch);
	}
}

void CRippleMap::WaveStep()
{
	using namespace RippleMapDetail;
	static const std::array<STap, kRippleWaveTaps> taps = WaveTaps();
	float total = 0.0f;
	for (const STap& tap : taps)
		total += tap.weight;
	for (int32_t z = 0; z < kRippleMapTexels; ++z)
		for (int32_t x = 0; x < kRippleMapTexels; ++x)
		{
			float sum = 0.0f;
			for (const STap& tap : taps)
				sum += tap.weight * HeightAt(x + tap.dx, z + tap.dz);
			const float mean = sum / total;
			const auto at = static_cast<size_t>(Index(x, z));
			m_velocity[at] = (m_velocity[at] + (mean - m_height[at]) * kPull) * kKeep;
		}
	for (size_t i = 0; i < m_height.size(); ++i)
		m_height[i] += m_velocity[i];
}

void CRippleMap::Update(const Mth::Vector& position, const Mth::Vector& forward, float seconds)
{
	const SRippleSettings& settings = m_settings;
	using namespace RippleMapDetail;
	const float step = seconds * settings.speed;
	if (!settings.enabled || !(step > 0.0f) || !(settings.width > 0.0f) || !(settings.depth > 0.0f) ||
	    !std::isfinite(step))
		return;
	const bool resized = settings.width != m_width || settings.depth != m_depth;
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
	// 2. Whole cells: the origin moves only when the corner leaves its cell; the content moves with it.
	const float cellX = m_width / static_cast<float>(kRippleMapTexels);
	const float cellZ = m_depth / static_cast<float>(kRippleMapTexels);
	const auto newCellX = static_cast<int32_t>(std::floor(m_areaMin[0] / cellX));
	const auto newCellZ = static_cast<int32_t>(std::floor(m_areaMin[1] / cellZ));
	if (!m_valid || resized || newCellX != m_cellX || newCellZ != m_cellZ)
	{
		const int32_t dx = newCellX - m_cellX;
		const int32_t dz = newCellZ - m_cellZ;
		if (m_valid && !resized && settings.scrolling)
			Scroll(dx, dz);
		else
		{
			std::fill(m_height.begin(), m_height.end(), 0.0f);
			std::fill(m_velocity.begin(), m_velocity.end(), 0.0f);
		}
		m_cellX = newCellX;
		m_cellZ = newCellZ;
		m_origin = {static_cast<float>(newCellX) * cellX, static_cast<float>(newCellZ) * cellZ};
	}
	m_offsets = {m_areaMin[0] - m_origin[0], m_areaMin[1] - m_origin[1], m_areaMax[0] - m_origin[0],
	             m_areaMax[1] - m_origin[1]};
	// 3. The requests, then the rain's drops up to the frame's limit.
	int32_t quads = 0;
	for (const SRippleSplash& splash : m_requests)
	{
		Stamp(splash.position.x, splash.position.z, splash.size * 0.5f, 1.0f);
		++quads;
	}
	if (settings.rain && settings.density > 0.0f)
	{
		const float wanted = seconds * m_width * m_depth * settings.density;
		const auto drops = static_cast<int32_t>(std::min(wanted, static_cast<float>(kMaxRippleSplashes)));
		for (int32_t i = 0; i < drops && quads < kMaxRippleSplashes; ++i, ++quads)
		{
			const float u = static_cast<float>(m_random.Rnd(10000)) * 1e-4f;
			const float v = static_cast<float>(m_random.Rnd(10000)) * 1e-4f;
			Stamp(m_areaMin[0] + u * m_width, m_areaMin[1] + v * m_depth, settings.dropSize * 0.5f, settings.intensity);
		}
	}
	m_lastQuads = quads;
	// 4. and 5. The waves; the normals are read from the heights.
	int32_t steps = std::min(static_cast<int32_t>(std::ceil(step / kStepSeconds - 1e-4f)), kMaxStepsPerFrame);
	for (int32_t i = 0; i < std::max(steps, 1); ++i)
		WaveStep();
	++m_stepCount;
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
