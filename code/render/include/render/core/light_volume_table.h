// The light-volume table: the visible cones of light that light-volume components own, in one fixed table of 80
// slots. Slots 1 to 40 are the edit group: components take, fill and give back slots there during the frame. Slots
// 41 to 80 are the draw copy: once per frame the whole edit group is copied over it, so that drawing reads a stable
// copy while the next frame's edits go on.
//
// A slot keeps its values when it is freed; they are overwritten when it is taken and filled again. The table never
// grows: with all 40 edit slots in use a new request is refused (slot number 0).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/math.h"

namespace Mth
{
class CRandom;
} // namespace Mth

namespace Vyn
{

struct sLightVolumeSlot
{
	// Flag bits.
	static constexpr uint8_t kInUse = 0x01;
	static constexpr uint8_t kInitialised = 0x02;
	static constexpr uint8_t kProjectorTexture = 0x04;
	static constexpr uint8_t kPointStart = 0x08; // the start radius is 0
	static constexpr uint8_t kComponentFlag = 0x10;

	// Default shape: a point start, end radius 3, inner ratio 0.5, length 10; the length is kept in [0.01, 14].
	static constexpr float kMinLength = 0.01f;
	static constexpr float kMaxLength = 14.0f;

	uint8_t flags = 0;
	// Full cone angles (radians) and the cosines of their halves.
	float innerAngle = 0.0f;
	float outerAngle = 0.0f;
	float innerCosine = 1.0f;
	float outerCosine = 1.0f;
	float startRadius = 0.0f;
	float endRadius = 0.0f;
	float innerRatio = 0.0f;
	// The beam's density: 0.2 until the component writes its own.
	float density = 0.2f;
	float length = 0.0f;
	// Distance from the far end back to the cone's apex; negative when the end is narrower than the start.
	float apexDistance = 0.0f;
	uint32_t ownerId = 0;
	uint32_t typeChecksum = 0;
	uint32_t projectorType = 0;
	// Four values in [0, 1) drawn when the slot is initialised, for the drawing's per-beam variation.
	std::array<float, 4> random{};
	Mth::Vector position{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Vector direction{0.0f, 0.0f, 1.0f, 0.0f};
	std::array<float, 4> volumeColour{1.0f, 1.0f, 1.0f, 1.0f};
	std::array<float, 4> projectorColour{1.0f, 1.0f, 1.0f, 1.0f};
	// The projected texture (the `CTexture` of an image asset), or null.
	void* resource = nullptr;

	// Bits 0 and 2 cleared, bit 1 set; density 0.2; four new random values from stream 1 of `random`; no resource;
	// SetCone (0, 3, 0.5, 10).
	void Init(Mth::CRandom& random);
	// The cone from its start radius `a`, end radius `b`, inner ratio `c` and length `d` (kept in [0.01, 14]):
	// the apex distance is the length when the radii differ by less than 0.1, else b x d / (b - a); the outer angle
	// is 2 atan(b / apex distance) and the inner one 2 atan(b / apex distance x c), each 0 when its tangent is
	// negative.
	void SetCone(float a, float b, float c, float d);
	// SetCone (0, end radius, inner ratio, length).
	void SetConeFromApex(float endRadius, float innerRatio, float length);
	void SetResource(void* data) { resource = data; }
	bool InUse() const { return (flags & kInUse) != 0; }
};

class CLightVolumeTable
{
public:
	static constexpr int kGroupSlots = 40;
	enum EGroup : int
	{
		kEditGroup = 0,
		kDrawGroup = 1,
	};

	// Every slot of both groups initialised, drawing its random values from `random` (which need not outlive the
	// table).
	explicit CLightVolumeTable(Mth::CRandom& random);

	// The first free slot of the edit group is taken: its number (1 to 40); 0 when all 40 are in use.
	int Alloc();
	// Gives slot n back; a number outside 1 to 40 is ignored.
	void Free(int n);
	// Slot n of the edit group (1-based); null for a number outside 1 to 40.
	sLightVolumeSlot* GetSlot(int n);
	const sLightVolumeSlot* GetSlot(int n) const;
	// Slot n (1-based) of the draw copy; null outside 1 to 40.
	const sLightVolumeSlot* GetDrawSlot(int n) const;
	// Clears the in-use bit of every slot of the group (scene clean-up and a device reset reset the edit group).
	void Reset(EGroup group = kEditGroup);
	// Copies the edit group over the draw group.
	void CopyToRender();
	// The first in-use slot of the edit group owned by `id` (null when none), and giving it back (false when none).
	sLightVolumeSlot* FindById(uint32_t id);
	bool RemoveById(uint32_t id);
	// In-use slots of the edit group.
	int CountInUse() const;

private:
	std::array<sLightVolumeSlot, 2 * kGroupSlots> m_slots;
};

} // namespace Vyn
