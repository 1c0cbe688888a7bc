// Chained hash tables keyed by name checksums (HashTable) or by 64-bit keys
// such as object addresses (HashTable64), and the pools their chained items
// come from.
//
// A table has 2^bits buckets. The first item of each chain lives in the
// bucket array itself; further items come from the hash-item pool chosen by
// the caller, or from the allocation entry points when that pool is absent
// or exhausted. A bucket item is empty when its key and value are both 0,
// so the pair (key 0, null value) cannot be stored. Putting a key twice
// stores two entries; lookups find the one nearer the bucket. A null value
// counts as found only when allow-null is set. No table locks; the pools
// are shared by every table, so tables are used from the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Mem
{
class CPool;
}

namespace Lst
{

// A bucket item or a chained item.
struct HashItem
{
	uint64_t key;
	void* value;
	HashItem* next;
};

inline constexpr int kHashItemPoolCount = 2;

// Creates the "HashItem" pool of `count` items as pool 0 or 1. Refused
// (false) for any other index, a count below 1, when the memory cannot be
// had, or when that pool already exists (its items would lose their home).
bool InitHashItemPool(int index, int count);
// Destroys pool 0 or 1; refused (false) while any of its items is in use.
bool ReleaseHashItemPool(int index);
// The pool for the memory report, or null.
Mem::CPool* GetHashItemPool(int index);
// A cleared item from pool `index` when it exists and has a free item, else
// from the allocation entry points (for any index); null only when both
// fail.
HashItem* NewHashItem(int index);
// Returns an item to the pool it came from, whatever the index says (an
// item is never pushed into a pool that does not own it), or frees it as
// an entry-point block. `index` is only the first pool tried.
void FreeHashItem(int index, HashItem* item);

namespace detail
{

class HashTableCore
{
public:
	// Tables larger than this get no buckets.
	static constexpr uint32_t kMaxBits = 24;

	HashTableCore(const HashTableCore&) = delete;
	HashTableCore& operator=(const HashTableCore&) = delete;

	// Bytes of caller storage a table of `bits` needs.
	static constexpr size_t StorageBytes(uint32_t bits) { return (size_t(1) << bits) * sizeof(HashItem); }

	// False when the bucket array could not be had; such a table stores
	// nothing and finds nothing.
	bool HasBuckets() const { return m_items != nullptr; }
	uint32_t GetBits() const { return m_bits; }
	uint32_t GetBucketCount() const { return m_items != nullptr ? 1u << m_bits : 0; }
	uint32_t GetSize() const { return m_count; }
	bool UsesCallerStorage() const { return m_callerStorage; }
	void SetAllowNull(bool allow) { m_allowNull = allow; }
	bool GetAllowNull() const { return m_allowNull; }

	// Empties every bucket and returns every chained item to its pool; the
	// values are not touched. Resets the iteration cursor.
	void FlushAllItems();
	// Puts the iteration cursor before the first entry (bucket order, then
	// chain order). Entries may be removed during a walk.
	void IterateStart();

protected:
	enum class BucketRule
	{
		LowBits, // key AND (2^bits - 1): checksums are spread already
		Mixed,   // a multiplicative mix: address keys share their low bits
	};

	HashTableCore(uint32_t bits, HashItem* storage, BucketRule rule);
	~HashTableCore();

	bool Put(uint64_t key, void* value, int poolIndex);
	bool Find(uint64_t key, void** value) const;
	void* Take(uint64_t key, bool* removed);
	bool Next(uint64_t* key, void** value);

private:
	uint32_t BucketOf(uint64_t key) const;
	bool Matches(const HashItem& item, uint64_t key) const;

	uint32_t m_bits = 0;
	HashItem* m_items = nullptr;
	uint32_t m_count = 0;
	bool m_allowNull = false;
	bool m_callerStorage = false;
	BucketRule m_rule;
	// The iteration cursor: the bucket being walked and the next item of its
	// chain to look at (null: move on to the next bucket).
	uint32_t m_iterBucket = 0;
	HashItem* m_iterItem = nullptr;
};

} // namespace detail

class HashTable : public detail::HashTableCore
{
public:
	// With `storage` (StorageBytes(bits) bytes, kept by the caller) the
	// buckets are built in it; otherwise the table allocates them.
	explicit HashTable(uint32_t bits, HashItem* storage = nullptr) : HashTableCore(bits, storage, BucketRule::LowBits)
	{
	}

	// False, with the table unchanged, when the table has no buckets, no
	// chained item can be had, or the pair is (0, null).
	bool PutItem(uint32_t key, void* value, int poolIndex = 0) { return Put(key, value, poolIndex); }
	// The first matching entry's value, or null.
	void* GetItem(uint32_t key) const
	{
		void* value = nullptr;
		Find(key, &value);
		return value;
	}
	// Whether a matching entry exists (tells a stored null from absence).
	bool FindItem(uint32_t key, void** value = nullptr) const { return Find(key, value); }
	// Removes the first matching entry and returns its value; null and
	// `*removed` false when there is none.
	void* Remove(uint32_t key, bool* removed = nullptr) { return Take(key, removed); }
	// The next entry of the walk; false at the end.
	bool IterateNext(uint32_t* key, void** value)
	{
		uint64_t wide = 0;
		bool found = Next(&wide, value);
		if (found && key != nullptr)
			*key = static_cast<uint32_t>(wide);
		return found;
	}
};

class HashTable64 : public detail::HashTableCore
{
public:
	explicit HashTable64(uint32_t bits, HashItem* storage = nullptr) : HashTableCore(bits, storage, BucketRule::Mixed)
	{
	}

	static uint64_t KeyOf(const void* address) { return reinterpret_cast<uintptr_t>(address); }

	bool PutItem(uint64_t key, void* value, int poolIndex = 0) { return Put(key, value, poolIndex); }
	void* GetItem(uint64_t key) const
	{
		void* value = nullptr;
		Find(key, &value);
		return value;
	}
	bool FindItem(uint64_t key, void** value = nullptr) const { return Find(key, value); }
	void* Remove(uint64_t key, bool* removed = nullptr) { return Take(key, removed); }
	bool IterateNext(uint64_t* key, void** value) { return Next(key, value); }
};

} // namespace Lst
