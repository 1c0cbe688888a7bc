// Core::CSpscRing<T>: a fixed-capacity first-in, first-out ring shared by exactly two threads, one producer that
// writes at the back and one consumer that reads from the front (a decoded stream's frames: the game's thread
// decodes, the audio device's thread plays them).
//
// Neither side blocks, takes a lock or allocates: Init sizes the ring once, before the two threads share it. A
// write stores what fits and says how much that was; a read takes at most what the producer has published. The
// consumer may look at any published item without taking it (Peek), then drop items from the front (Skip).
//
// Threads: Init and Reset on either thread while no other thread uses the ring; the producer calls only GetFree,
// Write and the counters; the consumer only GetReadable, Peek, Skip, Read and the counters. The two positions are
// 64-bit counts of items ever written and read (they do not wrap in the life of a program); each side publishes
// its own with a release store and reads the other's with an acquire load, so items written before a publication
// are seen whole by the other side.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "core/assert.h"

namespace Core
{

template <typename T> class CSpscRing
{
	static_assert(std::is_trivially_copyable_v<T>, "the ring copies items as bytes");

public:
	// The largest capacity Init takes.
	static constexpr size_t kMaxCapacity = size_t(1) << 30;

	CSpscRing() = default;
	CSpscRing(const CSpscRing&) = delete;
	CSpscRing& operator=(const CSpscRing&) = delete;

	// Takes room for at least `capacity` items (the next power of two) and empties the ring. False, leaving a ring of
	// capacity 0, for 0 or more than kMaxCapacity.
	bool Init(size_t capacity)
	{
		m_items.reset();
		m_mask = 0;
		Reset();
		if (capacity == 0 || capacity > kMaxCapacity)
			return false;
		const size_t rounded = std::bit_ceil(capacity);
		m_items = std::make_unique<T[]>(rounded);
		m_mask = rounded - 1;
		return true;
	}

	// Empties the ring; the counts start again from 0.
	void Reset()
	{
		m_write.store(0, std::memory_order_relaxed);
		m_read.store(0, std::memory_order_relaxed);
		m_readSeen = 0;
		m_writeSeen = 0;
	}

	size_t GetCapacity() const { return m_items == nullptr ? 0 : m_mask + 1; }

	// ---- Producer
	size_t GetFree()
	{
		m_readSeen = m_read.load(std::memory_order_acquire);
		return GetCapacity() - static_cast<size_t>(m_write.load(std::memory_order_relaxed) - m_readSeen);
	}

	// Appends as many of `items` as fit and publishes them; the number written.
	size_t Write(std::span<const T> items)
	{
		const uint64_t write = m_write.load(std::memory_order_relaxed);
		size_t room = GetCapacity() - static_cast<size_t>(write - m_readSeen);
		if (room < items.size())
			room = GetFree();
		const size_t count = std::min(room, items.size());
		const size_t start = static_cast<size_t>(write) & m_mask;
		const size_t first = std::min(count, GetCapacity() - start);
		std::copy_n(items.data(), first, m_items.get() + start);
		std::copy_n(items.data() + first, count - first, m_items.get());
		m_write.store(write + count, std::memory_order_release);
		return count;
	}

	// ---- Consumer
	// Items published and not yet read. It only grows until the consumer reads.
	size_t GetReadable()
	{
		m_writeSeen = m_write.load(std::memory_order_acquire);
		return static_cast<size_t>(m_writeSeen - m_read.load(std::memory_order_relaxed));
	}

	// The item `offset` places from the front; `offset` must be below what GetReadable last answered.
	const T& Peek(size_t offset) const
	{
		const uint64_t read = m_read.load(std::memory_order_relaxed);
		ZUB_ASSERT(offset < m_writeSeen - read);
		return m_items[static_cast<size_t>(read + offset) & m_mask];
	}

	// Drops `count` items from the front; `count` must not pass what GetReadable last answered.
	void Skip(size_t count)
	{
		const uint64_t read = m_read.load(std::memory_order_relaxed);
		ZUB_ASSERT(count <= m_writeSeen - read);
		m_read.store(read + count, std::memory_order_release);
	}

	// Takes up to `out.size()` items from the front; the number taken.
	size_t Read(std::span<T> out)
	{
		const size_t count = std::min(out.size(), GetReadable());
		const uint64_t read = m_read.load(std::memory_order_relaxed);
		const size_t start = static_cast<size_t>(read) & m_mask;
		const size_t first = std::min(count, GetCapacity() - start);
		std::copy_n(m_items.get() + start, first, out.data());
		std::copy_n(m_items.get(), count - first, out.data() + first);
		m_read.store(read + count, std::memory_order_release);
		return count;
	}

	// ---- Either thread: the counts of items ever written and read (each exact on its own side, a recent value on
	// the other).
	uint64_t GetWriteCount() const { return m_write.load(std::memory_order_acquire); }
	uint64_t GetReadCount() const { return m_read.load(std::memory_order_acquire); }

private:
	std::unique_ptr<T[]> m_items;
	size_t m_mask = 0;
	// Each side's position on a cache line of its own, with that side's last view of the other's.
	alignas(64) std::atomic<uint64_t> m_write{0};
	uint64_t m_readSeen = 0; // producer's
	alignas(64) std::atomic<uint64_t> m_read{0};
	uint64_t m_writeSeen = 0; // consumer's
};

} // namespace Core
