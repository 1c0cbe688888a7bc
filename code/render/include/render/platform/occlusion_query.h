// VynXenon::COcclusionQueries: the render core's table of occlusion-query slots that meshes take for their
// visibility tests (a flare's glow follows how much of it was seen the frame before). Slots 1 to 255 each hold a
// query object (made on the slot's first Begin), a wanted mark and the pixel count last collected; slot 0 is never
// handed out, so a mesh's slot byte 0 means "none".
//
// A slot is free while it has neither a query object nor a wanted mark. Acquire hands out free slots only: when
// every slot is taken it refuses (answers 0, said once) and never hands out a slot another mesh holds. Release gives
// one slot back (its query object released, its mark and count cleared); ReleaseAll gives every slot back, as the
// table's destructor does, so the table goes before the device that made its queries.
//
// Results are read one frame late without waiting: Collect keeps the previous count while the device has no answer
// yet. Main thread only (the device's rule).
#pragma once

#include <cstdint>

#include "host/graphics_device.h"

namespace VynXenon
{

inline constexpr uint32_t kQuerySlotCount = 256; // slot 0 is never used

class COcclusionQueries
{
public:
	explicit COcclusionQueries(Host::IGraphicsDevice& device);
	~COcclusionQueries();
	COcclusionQueries(const COcclusionQueries&) = delete;
	COcclusionQueries& operator=(const COcclusionQueries&) = delete;

	// The first free slot from `first` up to 255, marked wanted; 0 when none is free from there.
	uint8_t Acquire(uint32_t first = 1);
	bool IsWanted(uint8_t slot) const { return slot != 0 && m_wanted[slot] != 0; }
	bool HasQuery(uint8_t slot) const { return slot != 0 && static_cast<bool>(m_queries[slot]); }
	// Begins the slot's occlusion query, making its object first when it has none (pixel count 0); false when the
	// slot is not held or the device makes no query.
	bool Begin(uint8_t slot);
	void End(uint8_t slot);
	// Takes the slot's result into its pixel count when the device has it; the previous count stays otherwise.
	void Collect(uint8_t slot);
	float GetPixels(uint8_t slot) const { return m_pixels[slot]; }
	// Gives the slot back: its query object released, its mark and pixel count cleared. Slot 0 is left alone.
	void Release(uint8_t slot);
	void ReleaseAll();
	// Slots that are not free.
	uint32_t GetHeldCount() const;

private:
	Host::IGraphicsDevice& m_device;
	Host::QueryHandle m_queries[kQuerySlotCount];
	uint8_t m_wanted[kQuerySlotCount] = {};
	float m_pixels[kQuerySlotCount] = {};
};

} // namespace VynXenon
