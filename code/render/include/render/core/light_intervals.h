// Vyn::CLightIntervals: the spatial index that finds the lights whose influence box may reach a point.
//
// Each light's box is projected on the three world axes. On each axis the covered ranges are kept as a sorted run
// of closed, non-overlapping intervals (neighbours may share an end point), each listing the lights whose range
// covers it, in ascending handle order (the order of the light manager's handle pool, which hands out handles from
// one array, so address order). A point query finds the interval holding each coordinate and intersects the three
// lists; the lights kept out of the axes (the dynamic ones) sit in a separate list that every query appends.
//
// Storage is reserved for the capacity given at creation; a query allocates nothing. Not thread-safe: the light
// manager guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Vyn
{

class CLight;

class CLightIntervals
{
public:
	struct SInterval
	{
		float lo = 0.0f;
		float hi = 0.0f;
		std::vector<const CLight*> lights; // ascending handle order
	};

	// `capacity` intervals per axis, `maxLights` lights per interval (both only reserve storage).
	CLightIntervals(size_t capacity, size_t maxLights);

	// Enters the box [min, max] of the light on every axis.
	void Insert(const float min[3], const float max[3], const CLight* light);
	// Takes the light out of every interval; intervals left empty go.
	void Remove(const CLight* light);
	// The dynamic list: every query returns its lights after the others.
	void AddDynamic(const CLight* light);
	// False when the light is not in the dynamic list.
	bool RemoveDynamic(const CLight* light);
	// The lights whose intervals hold the point on all three axes (handle order), then the dynamic lights, at most
	// out.size() in all; the number written.
	size_t Query(const float point[3], std::span<const CLight*> out) const;
	// Merges neighbours that meet (within 0.00001) and hold the same lights, and folds an interval into its
	// predecessor when both cover the same range.
	void Compact();

	const std::vector<SInterval>& GetAxis(int axis) const { return m_axes[axis]; }
	const std::vector<const CLight*>& GetDynamic() const { return m_dynamic; }

private:
	void InsertOnAxis(std::vector<SInterval>& axis, float a, float b, const CLight* light);
	void CompactAxis(std::vector<SInterval>& axis);
	// The interval holding the coordinate (the last one starting at or before it), or null.
	static const SInterval* Find(const std::vector<SInterval>& axis, float coordinate);

	std::vector<SInterval> m_axes[3];
	std::vector<const CLight*> m_dynamic;
	std::vector<SInterval> m_scratch;
};

} // namespace Vyn
