// The axis sorter: keyed 2D points (x, z) kept sorted along x, so that a range search around one entry visits only
// the entries whose x lies within the range.
//
// Entries are found by key; a key entered twice gets a second entry, and Move and Remove act on the first one
// entered under it. Insert places an entry behind every entry whose x is not greater, so equal x keep their
// insertion order. Move restores the order by swapping with neighbours, which costs little when things move little
// between updates. At most N entries: a further Insert is refused (null).
//
// Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ss
{

template <typename T, uint32_t N> class CAxisSorter
{
public:
	struct CAxisNode
	{
		float x;
		float z;
		T value;
		int32_t index; // the node's place in the sorted store
	};

	CAxisSorter()
	{
		m_sorted.reserve(N);
		m_keys.reserve(N);
	}
	CAxisSorter(const CAxisSorter&) = delete;
	CAxisSorter& operator=(const CAxisSorter&) = delete;

	CAxisNode* Insert(const uint32_t* key, const T& value, float x, float z)
	{
		if (m_sorted.size() >= N)
			return nullptr;
		auto made = std::make_unique<CAxisNode>(CAxisNode{x, z, value, 0});
		CAxisNode* node = made.get();
		size_t place = m_sorted.size();
		while (place > 0 && m_sorted[place - 1]->x > x)
			--place;
		m_sorted.insert(m_sorted.begin() + static_cast<std::ptrdiff_t>(place), node);
		Renumber(place);
		m_keys[*key].push_back(std::move(made));
		return node;
	}

	void Move(const uint32_t* key, float x, float z)
	{
		CAxisNode* node = Find(key);
		if (node == nullptr || (SameBits(node->x, x) && SameBits(node->z, z)))
			return;
		node->x = x;
		node->z = z;
		int32_t i = node->index;
		if (i > 0 && m_sorted[i - 1]->x > x)
		{
			while (i > 0 && m_sorted[i - 1]->x > x)
			{
				Swap(i - 1, i);
				--i;
			}
			return;
		}
		while (i + 1 < static_cast<int32_t>(m_sorted.size()) && m_sorted[i + 1]->x < x)
		{
			Swap(i, i + 1);
			++i;
		}
	}

	void Remove(const uint32_t* key)
	{
		auto found = m_keys.find(*key);
		if (found == m_keys.end())
			return;
		CAxisNode* node = found->second.front().get();
		const size_t place = static_cast<size_t>(node->index);
		m_sorted.erase(m_sorted.begin() + static_cast<std::ptrdiff_t>(place));
		Renumber(place);
		found->second.erase(found->second.begin());
		if (found->second.empty())
			m_keys.erase(found);
	}

	// Calls step(node) for every entry other than the source whose squared x-z distance d2 from the source satisfies
	// min^2 <= d2 <= max^2: first the entries after the source in x order, then those before it, each side stopping
	// at the first entry whose x lies farther than max. Nothing without a source entry.
	template <typename Step> void Query(float min, float max, const uint32_t* sourceKey, Step&& step)
	{
		const CAxisNode* source = Find(sourceKey);
		if (source == nullptr)
			return;
		const float px = source->x;
		const float pz = source->z;
		const int32_t i = source->index;
		auto visit = [&](int32_t j)
		{
			CAxisNode* q = m_sorted[j];
			const float dx = std::fabs(q->x - px);
			if (dx > max)
				return false;
			const float dz = q->z - pz;
			const float d2 = dx * dx + dz * dz;
			if (min * min <= d2 && d2 <= max * max)
				step(*q);
			return true;
		};
		for (int32_t j = i + 1; j < static_cast<int32_t>(m_sorted.size()) && visit(j); ++j)
		{
		}
		for (int32_t j = i - 1; j >= 0 && visit(j); --j)
		{
		}
	}

	CAxisNode* Find(const uint32_t* key) const
	{
		auto found = m_keys.find(*key);
		return found != m_keys.end() ? found->second.front().get() : nullptr;
	}
	uint32_t GetCount() const { return static_cast<uint32_t>(m_sorted.size()); }
	// The entry at a place of the sorted store.
	const CAxisNode& At(uint32_t index) const { return *m_sorted[index]; }

private:
	static bool SameBits(float a, float b)
	{
		uint32_t x = 0;
		uint32_t y = 0;
		std::memcpy(&x, &a, sizeof x);
		std::memcpy(&y, &b, sizeof y);
		return x == y;
	}
	void Renumber(size_t from)
	{
		for (size_t i = from; i < m_sorted.size(); ++i)
			m_sorted[i]->index = static_cast<int32_t>(i);
	}
	void Swap(int32_t a, int32_t b)
	{
		std::swap(m_sorted[a], m_sorted[b]);
		m_sorted[a]->index = a;
		m_sorted[b]->index = b;
	}

	std::vector<CAxisNode*> m_sorted;
	std::unordered_map<uint32_t, std::vector<std::unique_ptr<CAxisNode>>> m_keys;
};

} // namespace ss
