// The occlusion-query slot table.
#include "render/platform/occlusion_query.h"

#include "core/assert.h"
#include "core/log_once.h"

namespace VynXenon
{

COcclusionQueries::COcclusionQueries(Host::IGraphicsDevice& device) : m_device(device) {}

COcclusionQueries::~COcclusionQueries() { ReleaseAll(); }

// A slot is free when it has neither a device query nor a wanted mark. The mark reserves it until
// Begin creates the query, so two meshes cannot get the same slot in between.
uint8_t COcclusionQueries::Acquire(uint32_t first)
{
	for (uint32_t slot = first < 1 ? 1 : first; slot < kQuerySlotCount; ++slot)
	{
		if (!m_queries[slot] && m_wanted[slot] == 0)
		{
			m_wanted[slot] = 1;
			// Slot 0 means "none": it is never handed out.
			ZUB_ASSERT(slot != 0 && slot < kQuerySlotCount);
			return static_cast<uint8_t>(slot);
		}
	}
	Core::LogOnce(Core::LogChannel::Zub, "occlusion query slots full", Core::LogLevel::Warning,
	              "occlusion queries: all %u slots are taken, a mesh goes without one", kQuerySlotCount - 1);
	return 0;
}

// The device query is created on the first Begin of a reserved slot. False means that no query was
// started: slot 0, a slot nobody acquired, or a failed creation.
bool COcclusionQueries::Begin(uint8_t slot)
{
	if (slot == 0 || (m_wanted[slot] == 0 && !m_queries[slot]))
		return false;
	if (!m_queries[slot])
	{
		m_queries[slot] = m_device.CreateQuery(Host::QueryType::Occlusion);
		m_pixels[slot] = 0.0f;
		if (!m_queries[slot])
			return false;
	}
	m_device.BeginQuery(m_queries[slot]);
	return true;
}

// Does nothing when Begin could not create the query, so callers may pair the two without checking
// Begin's result.
void COcclusionQueries::End(uint8_t slot)
{
	if (slot != 0 && m_queries[slot])
		m_device.EndQuery(m_queries[slot]);
}

void COcclusionQueries::Collect(uint8_t slot)
{
	uint32_t pixels = 0;
	// The stored count changes only when the device delivers a result; until then the previous one
	// stays readable.
	if (slot != 0 && m_queries[slot] && m_device.GetQueryData(m_queries[slot], pixels))
		m_pixels[slot] = static_cast<float>(pixels);
}

void COcclusionQueries::Release(uint8_t slot)
{
	if (slot == 0)
		return;
	if (m_queries[slot])
		m_device.Release(m_queries[slot]);
	// Clearing both the query and the mark makes the slot available to Acquire again.
	m_queries[slot] = {};
	m_wanted[slot] = 0;
	m_pixels[slot] = 0.0f;
}

void COcclusionQueries::ReleaseAll()
{
	for (uint32_t slot = 1; slot < kQuerySlotCount; ++slot)
		Release(static_cast<uint8_t>(slot));
}

uint32_t COcclusionQueries::GetHeldCount() const
{
	uint32_t held = 0;
	// Slots that are reserved but have not begun a query count as held too.
	for (uint32_t slot = 1; slot < kQuerySlotCount; ++slot)
		held += (m_queries[slot] || m_wanted[slot] != 0) ? 1 : 0;
	return held;
}

} // namespace VynXenon
