// Core::CSpscQueue<T>: an unbounded first-in, first-out queue of small records shared by exactly two threads, one
// producer and one consumer (the mixer's commands: the game's threads change a voice, the audio device's thread
// applies the change before its next block).
//
// The producer stages items and publishes them: the consumer sees every item staged before a Publish at once, and
// none staged after it, so a batch of changes reaches it whole. The consumer's Pop never blocks, takes a lock or
// allocates. The producer never waits for the consumer either: items live in chunks of kChunkItems, and a Push
// that finds its chunk full reuses a chunk the consumer has left, or allocates one when there is none.
//
// Threads: the producer calls Push, Publish and the producer counts, one thread at a time (the owner serialises
// several producer threads); the consumer calls Pop. Construction and destruction while no other thread uses the
// queue. Publication is one release store of the count of published items, read by the consumer with an acquire
// load; the consumer's count of items taken comes back the same way and tells the producer which chunks it left.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Core
{

template <typename T, size_t kChunkItems = 256> class CSpscQueue
{
	static_assert(std::is_trivially_copyable_v<T>, "items are copied as bytes");
	static_assert(kChunkItems >= 2);

public:
	CSpscQueue() : m_oldest(new Chunk), m_writeChunk(m_oldest), m_readChunk(m_oldest) { m_chunkCount = 1; }
	~CSpscQueue()
	{
		FreeList(m_oldest);
		FreeList(m_spare);
	}
	CSpscQueue(const CSpscQueue&) = delete;
	CSpscQueue& operator=(const CSpscQueue&) = delete;

	// ---- Producer
	// Adds an item after the others; the consumer sees it once Publish is called.
	void Push(const T& item)
	{
		if (m_writeIndex == kChunkItems)
		{
			Chunk* next = TakeChunk();
			next->next = nullptr;
			next->base = m_written;
			// Written before the publication that shows the chunk's first item, so the consumer sees it in time.
			m_writeChunk->next = next;
			m_writeChunk = next;
			m_writeIndex = 0;
		}
		m_writeChunk->items[m_writeIndex++] = item;
		++m_written;
	}

	// Shows the consumer every item pushed so far.
	void Publish() { m_published.store(m_written, std::memory_order_release); }

	// Items pushed (published or not), and those published.
	uint64_t GetPushedCount() const { return m_written; }
	uint64_t GetPublishedCount() const { return m_published.load(std::memory_order_relaxed); }
	// Chunks the queue holds (in use and spare): its memory is this many times kChunkItems items.
	size_t GetChunkCount() const { return m_chunkCount; }

	// ---- Consumer
	// The oldest published item not yet taken; false when there is none.
	bool Pop(T& item)
	{
		if (m_read == m_publishedSeen)
		{
			m_publishedSeen = m_published.load(std::memory_order_acquire);
			if (m_read == m_publishedSeen)
				return false;
		}
		if (m_readIndex == kChunkItems)
		{
			m_readChunk = m_readChunk->next;
			m_readIndex = 0;
		}
		item = m_readChunk->items[m_readIndex++];
		++m_read;
		// After the copy and the step to the next chunk: the producer may reuse what lies behind this count.
		m_taken.store(m_read, std::memory_order_release);
		return true;
	}

private:
	struct Chunk
	{
		T items[kChunkItems];
		Chunk* next = nullptr;
		uint64_t base = 0; // the count of items pushed before the chunk's first
	};

	// A chunk the consumer has left, else a new one.
	Chunk* TakeChunk()
	{
		// The consumer has left a chunk once it took the item after the chunk's last: it read `next` before that.
		const uint64_t taken = m_taken.load(std::memory_order_acquire);
		while (m_oldest != m_writeChunk && taken > m_oldest->base + kChunkItems)
		{
			Chunk* left = m_oldest;
			m_oldest = left->next;
			left->next = m_spare;
			m_spare = left;
		}
		if (m_spare != nullptr)
		{
			Chunk* chunk = m_spare;
			m_spare = chunk->next;
			return chunk;
		}
		++m_chunkCount;
		return new Chunk;
	}

	static void FreeList(Chunk* chunk)
	{
		while (chunk != nullptr)
		{
			Chunk* next = chunk->next;
			delete chunk;
			chunk = next;
		}
	}

	// Producer's: the chunks from the oldest the consumer may still read to the one written, and the spares.
	Chunk* m_oldest;
	Chunk* m_writeChunk;
	size_t m_writeIndex = 0;
	uint64_t m_written = 0;
	Chunk* m_spare = nullptr;
	size_t m_chunkCount = 0;
	alignas(64) std::atomic<uint64_t> m_published{0};
	// Consumer's.
	alignas(64) Chunk* m_readChunk;
	size_t m_readIndex = 0;
	uint64_t m_read = 0;
	uint64_t m_publishedSeen = 0;
	alignas(64) std::atomic<uint64_t> m_taken{0};
};

} // namespace Core
