/*
 * Holds light volume cones in one array of two halves, a working half and a draw half of
 * kGroupSlots each. Callers take a number from Alloc, set up the slot it names and give it back
 * with Free. CopyToRender then copies the working half over the draw half, so the same number
 * reaches the copy through GetDrawSlot. Numbers start at 1, and 0 means no slot.
 */
#include "render/core/light_volume_table.h"

#include <cmath>

#include "core/random.h"

namespace Vyn
{

namespace LightVolumeTableDetail
{
namespace
{

constexpr float kRandomScale = 0.0001f;
constexpr int kRandomRange = 10000;
// Radii closer than this make a cylinder: the apex is taken at the beam's length.
constexpr float kParallelRadii = 0.1f;

} // namespace
} // namespace LightVolumeTableDetail

// Gives a slot its starting values. Flag bits other than those named here are kept, and SetCone
// adds kPointStart because the start radius is 0.
void sLightVolumeSlot::Init(Mth::CRandom& source)
{
	using LightVolumeTableDetail::kRandomRange;
	using LightVolumeTableDetail::kRandomScale;
	flags = static_cast<uint8_t>((flags & ~(kInUse | kProjectorTexture)) | kInitialised);
	density = 0.2f;
	for (float& value : random)
		value = static_cast<float>(source.Rnd(kRandomRange)) * kRandomScale;
	resource = nullptr;
	SetCone(0.0f, 3.0f, 0.5f, 10.0f);
}

// Stores start radius, end radius, inner ratio and length, then derives the angles. Radii 1 and 3
// over length 10 put the apex 3 * 10 / 2 = 15 from the end.
void sLightVolumeSlot::SetCone(float a, float b, float c, float d)
{
	// Written as a negated test so that NaN is also replaced by kMinLength.
	if (!(d > 0.0f))
		d = kMinLength;
	else if (d > kMaxLength)
		d = kMaxLength;
	flags = static_cast<uint8_t>(a == 0.0f ? (flags | kPointStart) : (flags & ~kPointStart));
	startRadius = a;
	endRadius = b;
	innerRatio = c;
	length = d;
	apexDistance = std::fabs(b - a) < LightVolumeTableDetail::kParallelRadii ? d : b * d / (b - a);
	const float r = b / apexDistance;
	// A beam that narrows has a negative apex distance and so gets angle 0.
	outerAngle = r >= 0.0f ? 2.0f * std::atan(r) : 0.0f;
	innerAngle = r * c >= 0.0f ? 2.0f * std::atan(r * c) : 0.0f;
	innerCosine = std::cos(innerAngle * 0.5f);
	outerCosine = std::cos(outerAngle * 0.5f);
}

void sLightVolumeSlot::SetConeFromApex(float endRadiusValue, float innerRatioValue, float lengthValue)
{
	SetCone(0.0f, endRadiusValue, innerRatioValue, lengthValue);
}

CLightVolumeTable::CLightVolumeTable(Mth::CRandom& random)
{
	for (sLightVolumeSlot& slot : m_slots)
		slot.Init(random);
}

// Searches the working half alone and leaves the slot's earlier contents in place.
int CLightVolumeTable::Alloc()
{
	for (int i = 0; i < kGroupSlots; ++i)
	{
		if (!m_slots[i].InUse())
		{
			m_slots[i].flags |= sLightVolumeSlot::kInUse;
			return i + 1;
		}
	}
	return 0;
}

void CLightVolumeTable::Free(int n)
{
	if (sLightVolumeSlot* slot = GetSlot(n))
		slot->flags &= static_cast<uint8_t>(~sLightVolumeSlot::kInUse);
}

sLightVolumeSlot* CLightVolumeTable::GetSlot(int n)
{
	return n >= 1 && n <= kGroupSlots ? &m_slots[static_cast<size_t>(n - 1)] : nullptr;
}

const sLightVolumeSlot* CLightVolumeTable::GetSlot(int n) const
{
	return n >= 1 && n <= kGroupSlots ? &m_slots[static_cast<size_t>(n - 1)] : nullptr;
}

const sLightVolumeSlot* CLightVolumeTable::GetDrawSlot(int n) const
{
	return n >= 1 && n <= kGroupSlots ? &m_slots[static_cast<size_t>(kGroupSlots + n - 1)] : nullptr;
}

void CLightVolumeTable::Reset(EGroup group)
{
	const size_t first = group == kDrawGroup ? kGroupSlots : 0;
	for (size_t i = first; i < first + kGroupSlots; ++i)
		m_slots[i].flags &= static_cast<uint8_t>(~sLightVolumeSlot::kInUse);
}

void CLightVolumeTable::CopyToRender()
{
	for (size_t i = 0; i < kGroupSlots; ++i)
		m_slots[kGroupSlots + i] = m_slots[i];
}

sLightVolumeSlot* CLightVolumeTable::FindById(uint32_t id)
{
	// A freed slot keeps its ownerId, so the in-use test must go with the id test.
	for (int i = 0; i < kGroupSlots; ++i)
		if (m_slots[i].InUse() && m_slots[i].ownerId == id)
			return &m_slots[i];
	return nullptr;
}

bool CLightVolumeTable::RemoveById(uint32_t id)
{
	sLightVolumeSlot* slot = FindById(id);
	if (slot == nullptr)
		return false;
	slot->flags &= static_cast<uint8_t>(~sLightVolumeSlot::kInUse);
	return true;
}

int CLightVolumeTable::CountInUse() const
{
	int count = 0;
	for (int i = 0; i < kGroupSlots; ++i)
		count += m_slots[i].InUse() ? 1 : 0;
	return count;
}

} // namespace Vyn
