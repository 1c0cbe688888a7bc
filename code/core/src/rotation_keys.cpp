/*
 * Stores rotation keys with their times and evaluates a smooth rotation at a progress from 0 to 1.
 * Progress becomes a fractional key index, through the times if they strictly increase and by even
 * spacing if not, and the spline code blends the keys around it.
 */
#include "core/rotation_keys.h"

#include <cmath>
#include <span>

#include "core/spline.h"

namespace Mth
{

bool CRotationKeys::Resize(uint32_t count)
{
	uint32_t oldCount = m_rotations.GetSize();
	if (!m_rotations.Resize(count))
		return false;
	if (!m_times.Resize(count))
	{
		// Puts the first array back to its old size so that both keep equal counts.
		m_rotations.Resize(oldCount);
		return false;
	}
	return true;
}

bool CRotationKeys::SetRotation(int index, float x, float y, float z, float w)
{
	Quat* key = index >= 0 ? m_rotations.At(static_cast<uint32_t>(index)) : nullptr;
	if (key == nullptr)
		return false;
	*key = Quat(x, y, z, w);
	return true;
}

bool CRotationKeys::SetTime(int index, float time)
{
	float* key = index >= 0 ? m_times.At(static_cast<uint32_t>(index)) : nullptr;
	if (key == nullptr)
		return false;
	*key = time;
	return true;
}

void CRotationKeys::Finalize() { AlignQuatSequence(m_rotations); }

bool CRotationKeys::TimesIncrease() const
{
	for (uint32_t i = 1; i < m_times.GetSize(); ++i)
		if (!(m_times[i] > m_times[i - 1]))
			return false;
	return true;
}

float CRotationKeys::KeyIndexAt(float time) const
{
	const uint32_t count = m_times.GetSize();
	// The negated comparison also sends a NaN time to key 0.
	if (count < 2 || !TimesIncrease() || !(time > m_times[0]))
		return 0.0f;
	if (!(time < m_times[count - 1]))
		return static_cast<float>(count - 1);
	// The last key whose time is not after `time`.
	uint32_t low = 0;
	uint32_t high = count - 1;
	while (high - low > 1)
	{
		const uint32_t middle = (low + high) / 2;
		if (time < m_times[middle])
			high = middle;
		else
			low = middle;
	}
	// With times 0, 10 and 30, time 15 lies in the span after key 1 and gives 1 + 5/20 = 1.25.
	// Strictly increasing times keep the divisor above zero.
	return static_cast<float>(low) + (time - m_times[low]) / (m_times[low + 1] - m_times[low]);
}

Quat CRotationKeys::Evaluate(float progress) const
{
	const uint32_t count = m_rotations.GetSize();
	if (count == 0)
		return Quat();
	// Also turns a NaN progress into 0.
	if (!(progress > 0.0f))
		progress = 0.0f;
	if (progress > 1.0f)
		progress = 1.0f;
	float index = 0.0f;
	if (TimesIncrease())
		index = KeyIndexAt(m_times[0] + (m_times[count - 1] - m_times[0]) * progress);
	else
		index = progress * static_cast<float>(count - 1);
	return EvaluateSplineSegment(std::span<const Quat>(m_rotations.GetData(), count), index);
}

void AlignQuatSequence(Core::CStore<Quat>& quats)
{
	AlignQuatSequence(std::span<Quat>(quats.GetData(), quats.GetSize()));
}

} // namespace Mth
