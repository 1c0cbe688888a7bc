// Maps from a name checksum to a value, as the update schedule keeps them: a fixed number of buckets chosen with
// the manager (key modulo the bucket count, never resized), each bucket a chain in descending unsigned key order.
//
// Insert links a new entry in front of the first entry with a smaller key, so entries with equal keys stay in the
// order they were inserted and Find answers the first of them. Erase removes that first one and stops early at a
// smaller key. Entry nodes come from a node pool of the map's own that grows a block at a time; an insert beyond
// the pool's 65,535 nodes is refused (false, logged by the pool).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "objects/model/node_pool.h"

namespace Obj
{

template <typename V> class CChecksumMap
{
public:
	// `blockNodes` entries are made at a time; `name` (static text) names the pool in messages.
	CChecksumMap(uint32_t bucketCount, uint32_t blockNodes, const char* name)
	    : m_buckets(bucketCount != 0 ? bucketCount : 1, nullptr),
	      m_pool(sizeof(SNode), blockNodes, Core::CNodePool::kMaxNodes, name)
	{
	}
	CChecksumMap(const CChecksumMap&) = delete;
	CChecksumMap& operator=(const CChecksumMap&) = delete;
	~CChecksumMap() { Clear(); }

	uint32_t BucketOf(uint32_t key) const { return key % static_cast<uint32_t>(m_buckets.size()); }
	uint32_t GetBucketCount() const { return static_cast<uint32_t>(m_buckets.size()); }
	uint32_t GetSize() const { return m_pool.GetUsedCount(); }

	// The value of the first entry with the key, or null.
	V* Find(uint32_t key)
	{
		for (SNode* node = m_buckets[BucketOf(key)]; node != nullptr; node = node->next)
		{
			if (node->key == key)
				return &node->value;
		}
		return nullptr;
	}
	const V* Find(uint32_t key) const { return const_cast<CChecksumMap*>(this)->Find(key); }

	// False (nothing inserted) when the pool is full.
	bool Insert(uint32_t key, V value)
	{
		SNode** link = &m_buckets[BucketOf(key)];
		while (*link != nullptr && (*link)->key >= key)
			link = &(*link)->next;
		SNode* node = m_pool.Make<SNode>(*link, key, std::move(value));
		if (node == nullptr)
			return false;
		*link = node;
		return true;
	}

	// Removes the first entry with the key; false when there is none.
	bool Erase(uint32_t key)
	{
		for (SNode** link = &m_buckets[BucketOf(key)]; *link != nullptr; link = &(*link)->next)
		{
			if ((*link)->key < key)
				return false;
			if ((*link)->key == key)
			{
				SNode* node = *link;
				*link = node->next;
				m_pool.Destroy(node);
				return true;
			}
		}
		return false;
	}

	// Removes every entry. Each is unlinked before its value is destroyed, so a value whose destruction reaches
	// back into the map finds it consistent.
	void Clear()
	{
		for (SNode*& head : m_buckets)
		{
			while (head != nullptr)
			{
				SNode* node = head;
				head = node->next;
				m_pool.Destroy(node);
			}
		}
	}

	// The keys of one bucket in chain order.
	std::vector<uint32_t> BucketKeys(uint32_t bucket) const
	{
		std::vector<uint32_t> keys;
		if (bucket < m_buckets.size())
		{
			for (const SNode* node = m_buckets[bucket]; node != nullptr; node = node->next)
				keys.push_back(node->key);
		}
		return keys;
	}

	// Calls fn(key, value) for every entry, bucket by bucket.
	template <typename F> void ForEach(F&& fn)
	{
		for (SNode* head : m_buckets)
		{
			for (SNode* node = head; node != nullptr; node = node->next)
				fn(node->key, node->value);
		}
	}

private:
	struct SNode
	{
		SNode(SNode* nextNode, uint32_t nodeKey, V&& nodeValue)
		    : next(nextNode), key(nodeKey), value(std::move(nodeValue))
		{
		}
		SNode* next;
		uint32_t key;
		V value;
	};

	std::vector<SNode*> m_buckets;
	Core::CNodePool m_pool;
};

} // namespace Obj
