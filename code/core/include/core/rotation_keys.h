// The rotation-key track of a camera spline: a store of rotations and a
// store of key times, always sized together to the number of keys.
//
// Once its keys are set and Finalize has aligned them, the track is a
// quaternion spline: Evaluate(progress) turns progress 0..1 into a time
// between the first and the last key, that time into a fractional key index
// (key i at index i, linear between neighbouring key times) and answers the
// smooth piecewise spline there (Mth::EvaluateSplineSegment), which passes
// through every key.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "core/store.h"

namespace Mth
{

class CRotationKeys
{
public:
	// Both stores start empty. Resize grows or shrinks both to `count`;
	// false (and neither store changed) when memory runs out.
	bool Resize(uint32_t count);
	uint32_t GetCount() const { return m_rotations.GetSize(); }

	// Key setters; an index at or past the number of keys is refused.
	bool SetRotation(int index, float x, float y, float z, float w);
	bool SetTime(int index, float time);

	// Aligns the rotations so that neighbouring keys take the short way.
	void Finalize();
	// The rotation at `progress` (clamped to 0..1). No keys: the identity.
	// Times that do not increase are treated as evenly spaced keys.
	Quat Evaluate(float progress) const;
	// The fractional key index of time `time` (clamped to the keys' times);
	// 0 when the times do not strictly increase.
	float KeyIndexAt(float time) const;

	Core::CStore<Quat>& GetRotations() { return m_rotations; }
	const Core::CStore<Quat>& GetRotations() const { return m_rotations; }
	const Core::CStore<float>& GetTimes() const { return m_times; }

private:
	bool TimesIncrease() const;

	Core::CStore<Quat> m_rotations;
	Core::CStore<float> m_times;
};

// AlignQuatSequence over a store: consecutive rotations take the short way.
void AlignQuatSequence(Core::CStore<Quat>& quats);

} // namespace Mth
