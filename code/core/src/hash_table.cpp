/*
 * Implements a chained hash table whose 2^bits head items sit directly in an array, with further
 * items in a bucket taken from the hash-item pools. A head with key 0 and a null value is empty,
 * though its chain may still hold entries. Put does not look for an existing key, so duplicates
 * can coexist. The table holds a single iteration cursor: IterateStart resets it, Next moves it,
 * and Take and FlushAllItems keep it off freed items.
 */
#include <new>

#include "core/hash_table.h"
#include "core/mem_alloc.h"

namespace Lst::detail
{

namespace
{

bool IsEmpty(const HashItem& item) { return item.key == 0 && item.value == nullptr; }

} // namespace

// Too many bits or a failed allocation leaves no item array, a state the operations test for.
// Caller storage must have room for 2^bits items and outlive the table, because the destructor
// still flushes it.
HashTableCore::HashTableCore(uint32_t bits, HashItem* storage, BucketRule rule) : m_bits(bits), m_rule(rule)
{
	if (bits > kMaxBits)
		return;
	const size_t count = size_t(1) << bits;
	if (storage == nullptr)
	{
		storage = static_cast<HashItem*>(Mem::AlignedAlloc(count * sizeof(HashItem)));
		if (storage == nullptr)
			return;
	}
	else
	{
		m_callerStorage = true;
	}
	for (size_t i = 0; i < count; ++i)
		new (&storage[i]) HashItem{};
	m_items = storage;
	IterateStart();
}

HashTableCore::~HashTableCore()
{
	FlushAllItems();
	if (!m_callerStorage)
		Mem::AlignedFree(m_items);
}

// With LowBits and 8 bits, key 0x1234 goes to bucket 0x34. The other rule keeps the top bits of a
// 64-bit product; zero bits is handled apart because a shift by 64 is undefined.
uint32_t HashTableCore::BucketOf(uint64_t key) const
{
	if (m_rule == BucketRule::LowBits)
		return static_cast<uint32_t>(key & ((uint64_t(1) << m_bits) - 1));
	if (m_bits == 0)
		return 0;
	return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
}

// A null value under a non-zero key is a real entry, but lookups see it only when m_allowNull is
// set.
bool HashTableCore::Matches(const HashItem& item, uint64_t key) const
{
	return !IsEmpty(item) && item.key == key && (item.value != nullptr || m_allowNull);
}

// Key 0 with a null value is refused because it is the mark of an empty head. Later items go
// directly behind the head: putting A, B, C under one key into an empty bucket gives A, C, B, so
// Find returns A, and C once A is taken.
bool HashTableCore::Put(uint64_t key, void* value, int poolIndex)
{
	if (m_items == nullptr || (key == 0 && value == nullptr))
		return false;
	HashItem& head = m_items[BucketOf(key)];
	if (IsEmpty(head))
	{
		head.key = key;
		head.value = value;
	}
	else
	{
		HashItem* item = NewHashItem(poolIndex);
		if (item == nullptr)
			return false;
		item->key = key;
		item->value = value;
		item->next = head.next;
		head.next = item;
	}
	++m_count;
	return true;
}

bool HashTableCore::Find(uint64_t key, void** value) const
{
	if (m_items == nullptr)
		return false;
	for (const HashItem* item = &m_items[BucketOf(key)]; item != nullptr; item = item->next)
	{
		if (Matches(*item, key))
		{
			if (value != nullptr)
				*value = item->value;
			return true;
		}
	}
	return false;
}

// A null result can mean a missing key or a stored null; the removed flag tells them apart.
void* HashTableCore::Take(uint64_t key, bool* removed)
{
	if (removed != nullptr)
		*removed = false;
	if (m_items == nullptr)
		return nullptr;
	HashItem* head = &m_items[BucketOf(key)];
	HashItem* previous = nullptr;
	for (HashItem* item = head; item != nullptr; previous = item, item = item->next)
	{
		if (!Matches(*item, key))
			continue;
		void* value = item->value;
		// Heads are part of the array and cannot be handed to FreeHashItem. The next Put into this
		// bucket fills the head again.
		if (item == head)
		{
			// Emptied in place; its chain stays.
			item->key = 0;
			item->value = nullptr;
		}
		else
		{
			previous->next = item->next;
			// Without this step the cursor would point at the item about to be freed.
			if (m_iterItem == item)
				m_iterItem = item->next;
			// Index 0 is just where the search starts; the owning pool is found by address.
			FreeHashItem(0, item);
		}
		--m_count;
		if (removed != nullptr)
			*removed = true;
		return value;
	}
	return nullptr;
}

void HashTableCore::FlushAllItems()
{
	if (m_items == nullptr)
		return;
	const uint32_t count = 1u << m_bits;
	for (uint32_t i = 0; i < count; ++i)
	{
		HashItem* item = m_items[i].next;
		while (item != nullptr)
		{
			HashItem* next = item->next;
			FreeHashItem(0, item);
			item = next;
		}
		m_items[i] = HashItem{};
	}
	m_count = 0;
	IterateStart();
}

void HashTableCore::IterateStart()
{
	m_iterBucket = 0;
	m_iterItem = m_items;
}

bool HashTableCore::Next(uint64_t* key, void** value)
{
	if (m_items == nullptr)
		return false;
	const uint32_t count = 1u << m_bits;
	while (m_iterBucket < count)
	{
		HashItem* item = m_iterItem;
		if (item == nullptr)
		{
			if (++m_iterBucket < count)
				m_iterItem = &m_items[m_iterBucket];
			continue;
		}
		// The cursor moves on before the item is returned, so the caller may Take that item and
		// carry on iterating.
		m_iterItem = item->next;
		if (IsEmpty(*item))
			continue;
		if (key != nullptr)
			*key = item->key;
		if (value != nullptr)
			*value = item->value;
		return true;
	}
	return false;
}

} // namespace Lst::detail
