// The graphics devices' resources by handle: a slot index in the low 20 bits
// and the slot's generation (1..4095) above it, so a handle of a freed slot
// finds nothing instead of the slot's next resource; 0 is no handle. A removed
// slot's generation moves on and the slot is used again for a later resource.
// Both back ends keep their resources of each kind in one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Host
{

template <typename T> class CHandlePool
{
public:
	static constexpr uint32_t kIndexBits = 20;
	static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
	static constexpr uint32_t kGenerationLimit = 1u << (32 - kIndexBits);

	// Whether Add would find no slot: creations check it before they make
	// anything, so a full pool refuses without leaving objects behind.
	bool Full() const { return m_free.empty() && m_slots.size() > kIndexMask; }

	// The new item's handle value; 0 when the pool is full.
	uint32_t Add(T item)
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
		slot.item.emplace(std::move(item));
		return slot.generation << kIndexBits | index;
	}

	T* Find(uint32_t handle)
	{
		const uint32_t index = handle & kIndexMask;
		if (handle == 0 || index >= m_slots.size())
			return nullptr;
		Slot& slot = m_slots[index];
		return slot.item.has_value() && slot.generation == handle >> kIndexBits ? &*slot.item : nullptr;
	}

	const T* Find(uint32_t handle) const { return const_cast<CHandlePool*>(this)->Find(handle); }

	void Remove(uint32_t handle)
	{
		if (Find(handle) == nullptr)
			return;
		const uint32_t index = handle & kIndexMask;
		Slot& slot = m_slots[index];
		slot.item.reset();
		slot.generation = slot.generation + 1 < kGenerationLimit ? slot.generation + 1 : 1;
		m_free.push_back(index);
	}

	size_t Count() const { return m_slots.size() - m_free.size(); }

	// Calls `visit(handle, item)` for every live item.
	template <typename TVisit> void ForEach(TVisit&& visit)
	{
		for (uint32_t index = 0; index < m_slots.size(); ++index)
		{
			Slot& slot = m_slots[index];
			if (slot.item.has_value())
				visit(slot.generation << kIndexBits | index, *slot.item);
		}
	}

private:
	struct Slot
	{
		uint32_t generation = 1;
		std::optional<T> item;
	};

	std::vector<Slot> m_slots;
	std::vector<uint32_t> m_free;
};

} // namespace Host
