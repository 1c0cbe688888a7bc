// The device's resources by handle: a slot index in the low 20 bits and a
// generation above it, so a handle of a freed slot finds nothing instead of
// the slot's next resource. Generations run 1..4095 and then wrap, so a value
// is never 0 (the null handle).
#pragma once

#include <cstdint>
#include <vector>

namespace Host
{

template <typename TItem> class CGlPool
{
public:
	static constexpr uint32_t kIndexBits = 20;
	static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
	static constexpr uint32_t kGenerations = 4095;

	// Whether Add would find no slot: creations check it before they make
	// anything, so a full pool refuses without leaving OpenGL objects behind.
	bool Full() const { return m_free.empty() && m_slots.size() > kIndexMask; }

	// The new item's handle value; 0 when the pool is full.
	uint32_t Add(TItem&& item)
	{
		uint32_t index = 0;
		if (!m_free.empty())
		{
			index = m_free.back();
			m_free.pop_back();
		}
		else
		{
			if (m_slots.size() > kIndexMask)
				return 0;
			index = static_cast<uint32_t>(m_slots.size());
			m_slots.emplace_back();
		}
		Slot& slot = m_slots[index];
		slot.item = std::move(item);
		slot.generation = slot.generation % kGenerations + 1;
		slot.live = true;
		return index | slot.generation << kIndexBits;
	}

	TItem* Find(uint32_t value)
	{
		const uint32_t index = value & kIndexMask;
		if (value == 0 || index >= m_slots.size())
			return nullptr;
		Slot& slot = m_slots[index];
		return slot.live && slot.generation == value >> kIndexBits ? &slot.item : nullptr;
	}

	const TItem* Find(uint32_t value) const { return const_cast<CGlPool*>(this)->Find(value); }

	void Remove(uint32_t value)
	{
		if (Find(value) == nullptr)
			return;
		const uint32_t index = value & kIndexMask;
		m_slots[index].live = false;
		m_slots[index].item = TItem();
		m_free.push_back(index);
	}

	// Calls `visit(value, item)` for every live item.
	template <typename TVisit> void ForEach(TVisit&& visit)
	{
		for (uint32_t index = 0; index < m_slots.size(); ++index)
		{
			if (m_slots[index].live)
				visit(index | m_slots[index].generation << kIndexBits, m_slots[index].item);
		}
	}

private:
	struct Slot
	{
		TItem item{};
		uint32_t generation = 0;
		bool live = false;
	};

	std::vector<Slot> m_slots;
	std::vector<uint32_t> m_free;
};

} // namespace Host
