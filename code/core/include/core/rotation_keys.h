// The rotation-key track of a camera spline: a store of rotations and a
// store of key times, always sized together to the number of keys.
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

	Core::CStore<Quat>& GetRotations() { return m_rotations; }
	const Core::CStore<Quat>& GetRotations() const { return m_rotations; }
	const Core::CStore<float>& GetTimes() const { return m_times; }

private:
	Core::CStore<Quat> m_rotations;
	Core::CStore<float> m_times;
};

// AlignQuatSequence over a store: consecutive rotations take the short way.
void AlignQuatSequence(Core::CStore<Quat>& quats);

} // namespace Mth
