// The light interval index: per-axis runs of intervals and their light lists.
#include "render/core/light_intervals.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace Vyn
{
namespace LightIntervalsDetail
{
namespace
{

// Neighbours closer than this count as touching when compacting.
constexpr float kTouch = 0.00001f;

// Keeps a light list sorted by pointer and free of duplicates. Query merges three such lists in
// step and CompactAxis compares them whole, so both depend on this one order. std::less gives
// pointers into different objects a total order.
void AddSorted(std::vector<const CLight*>& lights, const CLight* light)
{
	const auto at = std::lower_bound(lights.begin(), lights.end(), light, std::less<const CLight*>());
	if (at == lights.end() || *at != light)
		lights.insert(at, light);
}

} // namespace
} // namespace LightIntervalsDetail

CLightIntervals::CLightIntervals(size_t capacity, size_t maxLights)
{
	// The scratch list gets the same capacity as the axes because InsertOnAxis swaps their
	// buffers.
	for (auto& axis : m_axes)
		axis.reserve(capacity);
	m_scratch.reserve(capacity);
	m_dynamic.reserve(maxLights);
}

// Cuts the box into three independent ranges, one per axis. Query later puts them together again
// by asking for lights present on all three.
void CLightIntervals::Insert(const float min[3], const float max[3], const CLight* light)
{
	for (int axis = 0; axis < 3; ++axis)
		InsertOnAxis(m_axes[axis], min[axis], max[axis], light);
}

// Rebuilds the axis as sorted, non-overlapping pieces. With [0, 10] holding A, adding B over [5,
// 15] gives [0, 5] with A, [5, 10] with A and B, and [10, 15] with B.
void CLightIntervals::InsertOnAxis(std::vector<SInterval>& axis, float a, float b, const CLight* light)
{
	// A range of no length (or a reversed one) leaves no piece behind.
	if (!(b > a))
		return;
	m_scratch.clear();
	auto add = [this](float lo, float hi, const std::vector<const CLight*>& lights)
	{
		// Drops empty pieces, so the splits below need no test for ranges that share an end.
		if (hi > lo)
			m_scratch.push_back({lo, hi, lights});
	};
	const std::vector<const CLight*> only{light};
	// The start of the part of [a, b] that no existing interval has covered yet.
	float cursor = a;
	for (SInterval& interval : axis)
	{
		if (interval.hi <= a || interval.lo >= b)
		{
			// First interval past the new range: the uncovered rest goes in before it to keep the
			// axis sorted. Moving cursor to b stops later intervals from adding it again.
			if (interval.lo >= b && cursor < b)
			{
				add(cursor, b, only);
				cursor = b;
			}
			m_scratch.push_back(std::move(interval));
			continue;
		}
		if (interval.lo > cursor)
			add(cursor, interval.lo, only);
		const float lo = std::max(interval.lo, a);
		const float hi = std::min(interval.hi, b);
		add(interval.lo, lo, interval.lights);
		std::vector<const CLight*> both = interval.lights;
		LightIntervalsDetail::AddSorted(both, light);
		add(lo, hi, both);
		add(hi, interval.hi, interval.lights);
		cursor = hi;
	}
	if (cursor < b)
		add(cursor, b, only);
	// The old entries, some of them moved from, end up in m_scratch, which the next insertion
	// clears.
	axis.swap(m_scratch);
}

// Takes the light out of each list and drops pieces left without lights. Pieces the light had
// split stay split until Compact joins them.
void CLightIntervals::Remove(const CLight* light)
{
	for (auto& axis : m_axes)
	{
		for (SInterval& interval : axis)
			std::erase(interval.lights, light);
		std::erase_if(axis, [](const SInterval& interval) { return interval.lights.empty(); });
	}
}

void CLightIntervals::AddDynamic(const CLight* light) { m_dynamic.push_back(light); }

bool CLightIntervals::RemoveDynamic(const CLight* light)
{
	const auto at = std::find(m_dynamic.begin(), m_dynamic.end(), light);
	if (at == m_dynamic.end())
		return false;
	m_dynamic.erase(at);
	return true;
}

// upper_bound finds the first interval starting after the coordinate, so the one before it is the
// sole candidate. Both ends count as inside; where [0, 5] and [5, 10] meet, 5 belongs to the
// second.
const CLightIntervals::SInterval* CLightIntervals::Find(const std::vector<SInterval>& axis, float coordinate)
{
	const auto after = std::upper_bound(axis.begin(), axis.end(), coordinate,
	                                    [](float value, const SInterval& interval) { return value < interval.lo; });
	if (after == axis.begin())
		return nullptr;
	const SInterval& interval = *std::prev(after);
	return coordinate <= interval.hi ? &interval : nullptr;
}

// A light's box holds the point when the light is listed on all three axes, so this intersects
// three sorted lists. The result stops at the size of out.
size_t CLightIntervals::Query(const float point[3], std::span<const CLight*> out) const
{
	size_t count = 0;
	const SInterval* found[3] = {Find(m_axes[0], point[0]), Find(m_axes[1], point[1]), Find(m_axes[2], point[2])};
	if (found[0] != nullptr && found[1] != nullptr && found[2] != nullptr)
	{
		const auto& xs = found[0]->lights;
		const auto& ys = found[1]->lights;
		const auto& zs = found[2]->lights;
		size_t i = 0, j = 0, k = 0;
		const std::less<const CLight*> before;
		while (i < xs.size() && j < ys.size() && k < zs.size() && count < out.size())
		{
			if (xs[i] == ys[j] && ys[j] == zs[k])
			{
				out[count++] = xs[i];
				++i, ++j, ++k;
				continue;
			}
			// Advance the smallest head.
			const CLight* smallest = std::min({xs[i], ys[j], zs[k]}, before);
			if (xs[i] == smallest)
				++i;
			else if (ys[j] == smallest)
				++j;
			else
				++k;
		}
	}
	// Dynamic lights are added without a test against the point, and only while out has room left.
	for (size_t d = 0; d < m_dynamic.size() && count < out.size(); ++d)
		out[count++] = m_dynamic[d];
	return count;
}

void CLightIntervals::Compact()
{
	for (auto& axis : m_axes)
		CompactAxis(axis);
}

// Joins neighbours in two cases: touching intervals with equal lists, so [0, 5] and [5, 10] with A
// become [0, 10], and two slivers narrower than kTouch, whose lists are united. The index stays
// put after a join so that the grown interval is tried against its next neighbour.
void CLightIntervals::CompactAxis(std::vector<SInterval>& axis)
{
	size_t i = 1;
	while (i < axis.size())
	{
		SInterval& prev = axis[i - 1];
		SInterval& cur = axis[i];
		if (cur.lo - prev.hi < LightIntervalsDetail::kTouch && cur.lights == prev.lights)
		{
			prev.hi = cur.hi;
			axis.erase(axis.begin() + static_cast<std::ptrdiff_t>(i));
		}
		else if (cur.lo - prev.lo < LightIntervalsDetail::kTouch && cur.hi - prev.hi < LightIntervalsDetail::kTouch)
		{
			for (const CLight* light : cur.lights)
				LightIntervalsDetail::AddSorted(prev.lights, light);
			axis.erase(axis.begin() + static_cast<std::ptrdiff_t>(i));
		}
		else
			++i;
	}
}

} // namespace Vyn
