// A chained map from a 32-bit key to a value.
//
// The bucket of a key is key modulo the bucket count. Each bucket is a
// circular doubly linked list kept in descending key order; a new entry goes
// before the first entry with a smaller key, so equal keys stay in insertion
// order and lookups find the oldest. Iteration runs bucket by bucket, each
// in descending key order. Nodes come from the allocation entry points in
// the caller's heap context. The map destroys its nodes, not what a pointer
// value points to (DeleteAll does that). One thread at a time.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace Core
{

namespace detail
{

struct HashMapLink
{
	HashMapLink* prev;
	HashMapLink* next;
};

struct HashMapNodeBase : HashMapLink
{
	uint32_t key;
};

// The untyped half of CHashMap: buckets, ordering and walking.
class HashMapCore
{
public:
	HashMapCore(const HashMapCore&) = delete;
	HashMapCore& operator=(const HashMapCore&) = delete;

	// 0 when the buckets could not be had; such a map stores nothing.
	uint32_t GetBucketCount() const { return m_bucketCount; }
	uint32_t GetSize() const { return m_size; }
	bool IsEmpty() const { return m_size == 0; }

protected:
	explicit HashMapCore(uint32_t bucketCount);
	~HashMapCore();

	// First node of the key in its bucket, or null; writes the bucket.
	HashMapNodeBase* FindNode(uint32_t key, uint32_t& bucket) const;
	// Links the node by its key; returns its bucket.
	uint32_t LinkNode(HashMapNodeBase* node);
	void UnlinkNode(HashMapNodeBase* node);
	// The first node at or after `bucket`: false (bucket = count) when none.
	bool FirstFrom(uint32_t& bucket, HashMapNodeBase*& node) const;
	// Moves to the node after `node`, crossing into later buckets.
	bool Advance(uint32_t& bucket, HashMapNodeBase*& node) const;

	HashMapLink* m_buckets = nullptr;
	uint32_t m_bucketCount = 0;
	uint32_t m_size = 0;
};

} // namespace detail

template <typename V> class CHashMap : public detail::HashMapCore
{
	struct Node : detail::HashMapNodeBase
	{
		V value;
	};

public:
	class Iterator
	{
	public:
		uint32_t Key() const { return m_node->key; }
		V& Value() const { return m_node->value; }
		Iterator& operator++()
		{
			detail::HashMapNodeBase* node = m_node;
			m_map->Advance(m_bucket, node);
			m_node = static_cast<Node*>(node);
			return *this;
		}
		friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_node == b.m_node; }

	private:
		friend class CHashMap;
		Iterator(const CHashMap* map, uint32_t bucket, Node* node) : m_map(map), m_bucket(bucket), m_node(node) {}

		const CHashMap* m_map;
		uint32_t m_bucket;
		Node* m_node; // null at the end
	};

	explicit CHashMap(uint32_t bucketCount) : HashMapCore(bucketCount) {}
	~CHashMap() { Clear(); }

	Iterator Begin() const
	{
		uint32_t bucket = 0;
		detail::HashMapNodeBase* node = nullptr;
		FirstFrom(bucket, node);
		return Iterator(this, bucket, static_cast<Node*>(node));
	}
	Iterator End() const { return Iterator(this, m_bucketCount, nullptr); }

	Iterator Find(uint32_t key) const
	{
		uint32_t bucket = 0;
		auto* node = static_cast<Node*>(FindNode(key, bucket));
		return node != nullptr ? Iterator(this, bucket, node) : End();
	}
	// The stored value of the first entry of the key, or null.
	V* FindValue(uint32_t key) const
	{
		uint32_t bucket = 0;
		auto* node = static_cast<Node*>(FindNode(key, bucket));
		return node != nullptr ? &node->value : nullptr;
	}
	// A copy of the value, or a value-initialised V when absent.
	V Lookup(uint32_t key) const
	{
		V* value = FindValue(key);
		return value != nullptr ? *value : V{};
	}

	// End() when the map has no buckets or the node cannot be allocated.
	Iterator Insert(uint32_t key, V value)
	{
		if (m_bucketCount == 0)
			return End();
		Node* node = new (std::nothrow) Node{{{nullptr, nullptr}, key}, std::move(value)};
		if (node == nullptr)
			return End();
		uint32_t bucket = LinkNode(node);
		return Iterator(this, bucket, node);
	}

	// Frees the entry and returns the iterator of the one after it.
	Iterator Erase(Iterator it)
	{
		if (it.m_node == nullptr)
			return End();
		Iterator next = it;
		++next;
		UnlinkNode(it.m_node);
		delete it.m_node;
		return next;
	}
	// Erases the first entry of the key; false when there is none.
	bool EraseKey(uint32_t key)
	{
		Iterator it = Find(key);
		if (it == End())
			return false;
		Erase(it);
		return true;
	}
	// Erases every entry whose value equals `value`; returns how many.
	uint32_t EraseValue(const V& value)
	{
		uint32_t erased = 0;
		for (Iterator it = Begin(); it != End();)
		{
			if (it.Value() == value)
			{
				it = Erase(it);
				++erased;
			}
			else
			{
				++it;
			}
		}
		return erased;
	}

	// Frees every node; values are destroyed as V, not deleted through.
	void Clear()
	{
		for (Iterator it = Begin(); it != End();)
			it = Erase(it);
	}
	// For maps that own their pointer values: deletes every non-null value,
	// then frees every node.
	void DeleteAll() requires std::is_pointer_v<V>
	{
		for (Iterator it = Begin(); it != End(); ++it)
		{
			delete it.Value();
			it.Value() = nullptr;
		}
		Clear();
	}
};

} // namespace Core
