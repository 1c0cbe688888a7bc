/*
 * Links caller-supplied nodes into hash buckets, each a circular doubly linked list whose array
 * entry serves as the end marker. Nodes in a bucket stay in descending key order, which lets a
 * failed search stop early. Iteration state is a bucket number and a node held by the caller,
 * started by FirstFrom and moved on by Advance. Nodes are neither allocated nor freed here; the
 * destructor releases just the bucket array.
 */
#include <new>

#include "core/hash_map.h"

namespace Core::detail
{

HashMapCore::HashMapCore(uint32_t bucketCount)
{
	if (bucketCount == 0)
		return;
	m_buckets = new (std::nothrow) HashMapLink[bucketCount];
	if (m_buckets == nullptr)
		return;
	// An empty bucket points to itself both ways, so linking and unlinking need no null checks.
	for (uint32_t i = 0; i < bucketCount; ++i)
		m_buckets[i].prev = m_buckets[i].next = &m_buckets[i];
	m_bucketCount = bucketCount;
}

HashMapCore::~HashMapCore() { delete[] m_buckets; }

HashMapNodeBase* HashMapCore::FindNode(uint32_t key, uint32_t& bucket) const
{
	if (m_bucketCount == 0)
		return nullptr;
	bucket = key % m_bucketCount;
	// The bucket entry is a bare link without a key, so it must be compared against before any
	// cast to a node.
	const HashMapLink* end = &m_buckets[bucket];
	for (HashMapLink* link = end->next; link != end; link = link->next)
	{
		auto* node = static_cast<HashMapNodeBase*>(link);
		if (node->key == key)
			return node;
		if (node->key < key)
			break; // descending order: the key cannot come later
	}
	return nullptr;
}

// Needs a non-zero bucket count, as the modulo would otherwise divide by zero. Equal keys are
// stepped over, so a duplicate lands behind the older one: with 8 buckets, adding 9 to 17, 9, 1
// gives 17, 9, 9, 1, and FindNode returns the older 9.
uint32_t HashMapCore::LinkNode(HashMapNodeBase* node)
{
	const uint32_t bucket = node->key % m_bucketCount;
	HashMapLink* end = &m_buckets[bucket];
	HashMapLink* at = end->next;
	while (at != end && static_cast<HashMapNodeBase*>(at)->key >= node->key)
		at = at->next;
	node->next = at;
	node->prev = at->prev;
	at->prev->next = node;
	at->prev = node;
	++m_size;
	return bucket;
}

void HashMapCore::UnlinkNode(HashMapNodeBase* node)
{
	node->prev->next = node->next;
	node->next->prev = node->prev;
	// The node now leads only to itself, so an iteration must advance past it before it is
	// unlinked, or Advance would keep returning it.
	node->prev = node->next = node;
	--m_size;
}

bool HashMapCore::FirstFrom(uint32_t& bucket, HashMapNodeBase*& node) const
{
	for (; bucket < m_bucketCount; ++bucket)
	{
		const HashMapLink* end = &m_buckets[bucket];
		if (end->next != end)
		{
			node = static_cast<HashMapNodeBase*>(end->next);
			return true;
		}
	}
	node = nullptr;
	return false;
}

bool HashMapCore::Advance(uint32_t& bucket, HashMapNodeBase*& node) const
{
	if (node == nullptr)
		return false;
	// The end is recognised by the bucket's address, so the bucket passed in must be the one that
	// holds the node.
	if (node->next != &m_buckets[bucket])
	{
		node = static_cast<HashMapNodeBase*>(node->next);
		return true;
	}
	++bucket;
	return FirstFrom(bucket, node);
}

} // namespace Core::detail
