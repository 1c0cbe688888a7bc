#include "core/rotation_keys.h"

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

void AlignQuatSequence(Core::CStore<Quat>& quats)
{
	AlignQuatSequence(std::span<Quat>(quats.GetData(), quats.GetSize()));
}

} // namespace Mth
