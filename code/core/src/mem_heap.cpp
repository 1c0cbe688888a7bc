#include "core/mem_heap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "core/assert.h"
#include "core/log.h"
#include "core/mem_align.h"
#include "core/mem_region.h"

namespace Mem
{

namespace
{

// Header: [0, 8) link, [8, 12) size word, [12, 16) pad. A free block uses
// the link as {next offset, context id} and the pad as the previous offset of
// its size bin, and repeats its size in its last 4 bytes (the footer), so the
// block above can find it. The size word's low bits are flags.
constexpr size_t kLinkOffset = 0;
constexpr size_t kContextOffset = 4;
constexpr size_t kSizeOffset = 8;
constexpr size_t kPadOffset = 12;
static_assert(kBlockHeaderSize == 16);

constexpr uint32_t kFreeFlag = 1;      // the block is free
constexpr uint32_t kLowerFreeFlag = 2; // the block directly below is free
constexpr uint32_t kFlagMask = 3;

// Written into the link of a header that a merge swallowed, so a stale
// pointer into it is never taken for an allocated block.
const void* const kDeadLink = reinterpret_cast<const void*>(uintptr_t(0xDEADDEADu));

// The largest pad any alignment can need; anything beyond is a corrupt or
// foreign pointer.
constexpr uint32_t kMaxPad = 4096;
// Every payload holds at least a footer.
constexpr uint32_t kMinPayload = 4;

// Header fields are read and written through memcpy: blocks start on 4-byte
// boundaries, so the 8-byte link is not always naturally aligned.
uint32_t LoadU32(const uint8_t* at)
{
	uint32_t value;
	std::memcpy(&value, at, sizeof value);
	return value;
}

void StoreU32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

const void* LoadLink(const uint8_t* header)
{
	const void* value;
	std::memcpy(&value, header + kLinkOffset, sizeof value);
	return value;
}

void StoreLink(uint8_t* header, const void* value) { std::memcpy(header + kLinkOffset, &value, sizeof value); }

uint32_t SizeOf(const uint8_t* header) { return LoadU32(header + kSizeOffset) & ~kFlagMask; }
uint32_t FlagsOf(const uint8_t* header) { return LoadU32(header + kSizeOffset) & kFlagMask; }
void SetSize(uint8_t* header, uint32_t size) { StoreU32(header + kSizeOffset, size | FlagsOf(header)); }
void SetSizeAndFlags(uint8_t* header, uint32_t size, uint32_t flags) { StoreU32(header + kSizeOffset, size | flags); }
void SetFlag(uint8_t* header, uint32_t flag, bool on)
{
	uint32_t word = LoadU32(header + kSizeOffset);
	StoreU32(header + kSizeOffset, on ? (word | flag) : (word & ~flag));
}
bool IsFree(const uint8_t* header) { return (FlagsOf(header) & kFreeFlag) != 0; }
uint32_t PadOf(const uint8_t* header) { return LoadU32(header + kPadOffset); }
void SetPad(uint8_t* header, uint32_t pad) { StoreU32(header + kPadOffset, pad); }

uint32_t NextInBin(const uint8_t* header) { return LoadU32(header + kLinkOffset); }
uint32_t PrevInBin(const uint8_t* header) { return LoadU32(header + kPadOffset); }
uint32_t ContextOf(const uint8_t* header) { return LoadU32(header + kContextOffset); }

// The context id and the size word read as one little-endian word: the
// free flag lands at bit 32.
static_assert(kSizeOffset == kContextOffset + 4 && std::endian::native == std::endian::little);
constexpr uint64_t kFreeTag = uint64_t(kFreeFlag) << 32;
constexpr uint64_t kTagMask = 0xFFFFFFFFu | kFreeTag;

// A free block in a bin repeats its size in its footer.
bool FooterMatches(const uint8_t* header)
{
	const uint32_t size = SizeOf(header);
	return size >= kMinPayload && LoadU32(header + kBlockHeaderSize + size - 4) == size;
}

// `choose ? a : b`, asked for without a branch: whether a neighbour link
// exists follows the data and would be mispredicted too often.
uint8_t* Choose(bool choose, uint8_t* a, uint8_t* b)
{
	return __builtin_expect_with_probability(choose, true, 0.5) ? a : b;
}

uintptr_t AlignUp(uintptr_t value, size_t alignment) { return (value + alignment - 1) & ~uintptr_t(alignment - 1); }
uintptr_t AlignDown(uintptr_t value, size_t alignment) { return value & ~uintptr_t(alignment - 1); }

uint32_t RoundPayload(size_t size) { return std::max(kMinPayload, static_cast<uint32_t>((size + 3) & ~size_t(3))); }

// Size classes. Below 2048 bytes one per size (a multiple of 4) and
// address class, at the size plus the class: the address class is the
// header's address in 4-byte steps modulo 16, which fixes the pad of every
// alignment up to 16. From 2048 bytes on, four per power of two.
constexpr uint32_t kExactLimit = 2048;
uint32_t AddressClass(const uint8_t* header) { return (reinterpret_cast<uintptr_t>(header) >> 2) & 3u; }
uint32_t RangeBinOf(uint32_t size)
{
	const uint32_t exponent = 31u - static_cast<uint32_t>(__builtin_clz(size));
	const uint32_t quarter = (size >> (exponent - 2)) & 3u;
	return kExactLimit + (exponent - 11) * 4 + quarter;
}
uint32_t BinOf(const uint8_t* header, uint32_t size)
{
	return size < kExactLimit ? size + AddressClass(header) : RangeBinOf(size);
}
// The first bin that can hold a payload of n bytes.
uint32_t FirstBinFor(uint32_t n) { return n < kExactLimit ? n : RangeBinOf(n); }
static_assert(Mem::Allocator::kBinCount == kExactLimit + (31 - 11) * 4 + 4);

// For alignments 4, 8 and 16: bit 4 * k + c is set when a block of address
// class c and size n + 4 * k (k = 0, 1, 2) holds n bytes at that alignment.
// The pad of class c is (-4c) modulo the alignment; a block 12 bytes larger
// than n fits at any class.
constexpr uint32_t kFittingClasses[3] = {0xFFF, 0xFF5, 0xD91};

constexpr uint32_t kNoBin = ~0u;

// The lowest non-empty bin at or above `from`, or kNoBin: a find-first-set
// in the bin's word, then one over the word summary.
[[gnu::always_inline]] inline uint32_t FirstBinFrom(const Allocator::Context& context, uint32_t from)
{
	if (from >= static_cast<uint32_t>(Allocator::kBinCount))
		return kNoBin;
	uint32_t word = from / 64;
	const uint64_t bits = context.nonEmpty[word] & (~uint64_t(0) << (from % 64));
	if (bits != 0)
		return word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
	const uint64_t words = context.nonEmptyWords & ~((uint64_t(2) << word) - 1);
	if (words == 0)
		return kNoBin;
	word = static_cast<uint32_t>(__builtin_ctzll(words));
	return word * 64 + static_cast<uint32_t>(__builtin_ctzll(context.nonEmpty[word]));
}

// The first heap of the process raises the alignment stack to 32 bytes once.
std::atomic<bool> sFirstHeapPending{true};

} // namespace

// ---- Allocator ----

Allocator::Context::Context()
{
	for (uint32_t& bin : bins)
		bin = kNoBlock;
}

Allocator::Allocator(Region* region, int direction, const char* name)
    : m_region(region), m_direction(direction == kTopDown ? kTopDown : kBottomUp), m_top(nullptr),
      m_context(&m_firstContext), m_name{}
{
	if (name != nullptr)
	{
		std::strncpy(m_name, name, sizeof m_name - 1);
		m_name[sizeof m_name - 1] = '\0';
	}
	if (m_region == nullptr)
		return;
	Allocator*& seat = m_region->m_allocators[m_direction == kBottomUp ? 0 : 1];
	if (seat != nullptr)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "heap \"%s\" refused: its region already has a %s heap (\"%s\")", m_name,
		          m_direction == kBottomUp ? "bottom-up" : "top-down", seat->m_name);
		m_region = nullptr;
		return;
	}
	seat = this;
	m_base = m_region->m_start;
	m_regionEnd = m_region->m_end;
	m_top = m_direction == kBottomUp ? m_base : m_regionEnd;
}

Allocator::~Allocator()
{
	if (m_region != nullptr)
	{
		Allocator*& seat = m_region->m_allocators[m_direction == kBottomUp ? 0 : 1];
		if (seat == this)
			seat = nullptr;
	}
	while (m_context != &m_firstContext)
	{
		Context* below = m_context->below;
		delete m_context;
		m_context = below;
	}
}

bool Allocator::BeginContext()
{
	auto* context = new (std::nothrow) Context;
	if (context == nullptr)
		return false;
	if (m_region == nullptr)
	{
		context->below = m_context;
		m_context = context;
		return true;
	}
	context->id = m_nextContextId++;
	context->below = m_context;
	m_context = context;
	return true;
}

Allocator::Context* Allocator::PopContext()
{
	if (m_context == &m_firstContext)
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "heap \"%s\": context end without a matching begin refused", m_name);
		return nullptr;
	}
	Context* popped = m_context;
	m_context = popped->below;
	return popped;
}

bool Allocator::EndContext()
{
	Context* popped = PopContext();
	delete popped;
	return popped != nullptr;
}

int Allocator::GetContextDepth() const
{
	int depth = 0;
	for (const Context* c = m_context; c != nullptr; c = c->below)
		++depth;
	return depth;
}

// ---- Heap ----

Heap::Heap(Region* region, int direction, const char* name) : Allocator(region, direction, name)
{
	if (sFirstHeapPending.exchange(false))
		PushAlignment(this, 32);
}

Heap::~Heap() = default;

inline uint8_t* Heap::BlockAt(uint32_t offset) const { return m_base + offset; }

inline uint32_t Heap::OffsetOf(const uint8_t* header) const { return static_cast<uint32_t>(header - m_base); }

[[gnu::always_inline]] inline uint8_t* Heap::HeaderOf(const void* payload) const
{
	if (m_region == nullptr)
		return nullptr;
	auto* p = static_cast<const uint8_t*>(payload);
	uint8_t* const start = m_base;
	if (p < start + kBlockHeaderSize || p >= m_regionEnd)
		return nullptr;
	const uint32_t pad = LoadU32(p - 4);
	if (pad > kMaxPad || (pad & 3u) != 0 || static_cast<size_t>(p - start) < kBlockHeaderSize + pad)
		return nullptr;
	auto* header = const_cast<uint8_t*>(p) - pad - kBlockHeaderSize;
	// Owned by this heap, allocated and with the same pad.
	uint64_t sizeAndPad;
	std::memcpy(&sizeAndPad, header + kSizeOffset, sizeof sizeAndPad);
	if (LoadLink(header) != static_cast<const Allocator*>(this) ||
	    (sizeAndPad & (kFreeFlag | (uint64_t(0xFFFFFFFFu) << 32))) != uint64_t(pad) << 32)
		return nullptr;
	if (static_cast<size_t>(m_regionEnd - p) < (static_cast<uint32_t>(sizeAndPad) & ~kFlagMask))
		return nullptr;
	return header;
}

// Writes the whole header of a free block and links it into its bin.
[[gnu::always_inline]] inline void Heap::BinInsert(Context& context, uint8_t* base, uint8_t* header, uint32_t size,
                                                   uint32_t flags)
{
	const uint32_t bin = BinOf(header, size);
	const auto offset = static_cast<uint32_t>(header - base);
	uint32_t prev = kNoBlock;
	uint32_t next = context.bins[bin];
	if (size < kExactLimit)
	{
		// One size per bin: address order alone. kNoBlock lies above every
		// offset, so the walk stops at the end of the bin too.
		while (next < offset)
		{
			prev = next;
			next = NextInBin(base + next);
		}
	}
	else if (next != kNoBlock)
	{
		// Ordered by size, then address.
		const uint32_t headSize = SizeOf(base + next);
		if (headSize < size || (headSize == size && next < offset))
		{
			do
			{
				prev = next;
				next = NextInBin(base + next);
				if (next == kNoBlock)
					break;
				const uint32_t blockSize = SizeOf(base + next);
				if (blockSize > size || (blockSize == size && next > offset))
					break;
			} while (true);
		}
	}
	// {next, context id} and {size and flags, previous}, one store each.
	const uint64_t link = next | (uint64_t(context.id) << 32);
	const uint64_t sizeAndPrev = (size | flags) | (uint64_t(prev) << 32);
	std::memcpy(header + kLinkOffset, &link, sizeof link);
	std::memcpy(header + kSizeOffset, &sizeAndPrev, sizeof sizeAndPrev);
	// The links of the neighbours, chosen without a branch: a missing next
	// neighbour writes to a scratch word, a missing previous one to the bin.
	uint32_t scratch;
	uint8_t* nextLink = Choose(next != kNoBlock, base + next + kPadOffset, reinterpret_cast<uint8_t*>(&scratch));
	uint8_t* prevLink =
	    Choose(prev != kNoBlock, base + prev + kLinkOffset, reinterpret_cast<uint8_t*>(&context.bins[bin]));
	StoreU32(nextLink, offset);
	StoreU32(prevLink, offset);
	context.nonEmpty[bin / 64] |= uint64_t(1) << (bin % 64);
	context.nonEmptyWords |= uint64_t(1) << (bin / 64);
	context.listBytes += size + kBlockHeaderSize;
	ZUB_ASSERT_MSG(FooterMatches(header), "a block filed in a bin has its footer");
}

[[gnu::always_inline]] inline void Heap::BinRemove(Context& context, uint8_t* base, uint8_t* header, uint32_t size,
                                                   uint32_t bin)
{
	const uint32_t next = NextInBin(header);
	const uint32_t prev = PrevInBin(header);
	ZUB_ASSERT_MSG(IsFree(header) && ContextOf(header) == context.id && FooterMatches(header) &&
	                   SizeOf(header) == size && BinOf(header, size) == bin,
	               "a block taken from a bin is a free block of that context");
	ZUB_ASSERT_MSG(next == kNoBlock || PrevInBin(base + next) == static_cast<uint32_t>(header - base),
	               "bin links agree");
	ZUB_ASSERT_MSG(prev == kNoBlock ? context.bins[bin] == static_cast<uint32_t>(header - base)
	                                : NextInBin(base + prev) == static_cast<uint32_t>(header - base),
	               "bin links agree");
	// Unlinked without branches, as in BinInsert.
	uint32_t scratch;
	uint8_t* nextLink = Choose(next != kNoBlock, base + next + kPadOffset, reinterpret_cast<uint8_t*>(&scratch));
	uint8_t* prevLink =
	    Choose(prev != kNoBlock, base + prev + kLinkOffset, reinterpret_cast<uint8_t*>(&context.bins[bin]));
	StoreU32(nextLink, prev);
	StoreU32(prevLink, next);
	// The block was alone in its bin when it had neither neighbour: the
	// bin's bit goes, and the word's summary bit when the word is empty.
	const uint64_t binEmpty = (prev & next) == kNoBlock ? 1 : 0;
	uint64_t& word = context.nonEmpty[bin / 64];
	word &= ~(binEmpty << (bin % 64));
	context.nonEmptyWords &= ~(uint64_t(word == 0) << (bin / 64));
	context.listBytes -= size + kBlockHeaderSize;
}

[[gnu::always_inline]] inline void Heap::SetAboveLowerFree(uint8_t* end, bool lowerFree)
{
	if (m_direction == kBottomUp)
	{
		if (end == m_top)
			m_edgeLowerFree = lowerFree;
		else
			SetFlag(end, kLowerFreeFlag, lowerFree);
	}
	else if (end != m_regionEnd)
	{
		SetFlag(end, kLowerFreeFlag, lowerFree);
	}
}

void* Heap::Allocate(size_t size, bool report) { return AllocateAligned(size, size_t(1) << GetAlignment(), report); }

void* Heap::AllocateAligned(size_t size, size_t alignment, bool report)
{
	if (alignment < 4 || (alignment & (alignment - 1)) != 0 || alignment > kMaxPad) [[unlikely]]
	{
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error, "heap \"%s\": alignment %zu refused", m_name,
		          alignment);
		return nullptr;
	}
	if (m_region == nullptr)
		return nullptr;
	return AllocateBlock(size, alignment, report);
}

[[gnu::always_inline]] inline void* Heap::AllocateBlock(size_t size, size_t alignment, bool report)
{
	if (size > kMaxBlockBytes) [[unlikely]]
	{
		if (report)
			PrintState("cannot describe a block that large");
		return nullptr;
	}
	const uint32_t n = RoundPayload(size);
	const Context& context = *m_context;
	uint8_t* const base = m_base;

	// Best fit: bins hold ascending sizes, so the first block that holds the
	// aligned payload is the smallest such block; among its size the lowest
	// address wins. For alignments up to 16 (on 4-byte aligned blocks) the
	// address class of a bin tells whether its blocks fit: the sizes n,
	// n + 4 and n + 8 fit some classes, larger sizes all of them. Each bin
	// is in address order, so the answer is the lowest head of the fitting
	// bins of the smallest size that has one.
	if (alignment <= 16 && n < kExactLimit - 8 && (reinterpret_cast<uintptr_t>(base) & 3) == 0) [[likely]]
	{
		// The twelve bins of the sizes n to n + 8, from the bitmap.
		const uint32_t word = n / 64;
		const uint32_t shift = n % 64;
		const uint64_t window = (context.nonEmpty[word] >> shift) | ((context.nonEmpty[word + 1] << 1) << (63 - shift));
		const uint32_t hits =
		    static_cast<uint32_t>(window) & kFittingClasses[static_cast<uint32_t>(__builtin_ctzll(alignment)) - 2];
		uint32_t group;
		uint32_t classes;
		if (hits != 0)
		{
			const uint32_t step = static_cast<uint32_t>(__builtin_ctz(hits)) & ~3u;
			group = n + step;
			classes = (hits >> step) & 0xFu;
		}
		else
		{
			const uint32_t bin = FirstBinFrom(context, n + 12);
			if (bin == kNoBin)
				return AllocateFresh(n, alignment, report);
			if (bin >= kExactLimit)
			{
				// At least 2048 bytes: larger than n by more than any pad.
				uint8_t* best = base + context.bins[bin];
				auto payload = reinterpret_cast<uintptr_t>(best) + kBlockHeaderSize;
				auto pad = static_cast<uint32_t>(AlignUp(payload, alignment) - payload);
				return TakeFree(best, LoadU32(best + kSizeOffset), bin, pad, n);
			}
			group = bin & ~3u;
			classes = 0xFu;
		}
		// The lowest head among the chosen classes (an empty bin holds
		// kNoBlock, above every offset); which classes are chosen follows
		// the data, so no branch decides it.
		const uint32_t* heads = &context.bins[group];
		const auto head = [heads, classes](uint32_t c) { return heads[c] | (0u - ((~classes >> c) & 1u)); };
		const auto lower = [](uint32_t a, uint32_t b)
		{ return __builtin_expect_with_probability(b < a, 1, 0.5) ? b : a; };
		const uint32_t offset = lower(lower(head(0), head(1)), lower(head(2), head(3)));
		uint8_t* best = base + offset;
		auto payload = reinterpret_cast<uintptr_t>(best) + kBlockHeaderSize;
		auto pad = static_cast<uint32_t>(AlignUp(payload, alignment) - payload);
		const uint32_t word32 = LoadU32(best + kSizeOffset);
		ZUB_ASSERT_MSG(offset != kNoBlock && (word32 & ~kFlagMask) >= pad + n, "the chosen block fits");
		return TakeFree(best, word32, group + AddressClass(best), pad, n);
	}

	uint32_t pad = 0;
	uint8_t* best = SearchBins(FirstBinFor(n), n, alignment, pad);
	if (best == nullptr)
		return AllocateFresh(n, alignment, report);
	const uint32_t word = LoadU32(best + kSizeOffset);
	return TakeFree(best, word, BinOf(best, word & ~kFlagMask), pad, n);
}

// Best fit by walking the bins from `from` (the first bin for n): in each
// size of the exact bins the lowest fitting address of its four classes,
// in the larger bins the first fitting block (ordered by size and address).
uint8_t* Heap::SearchBins(uint32_t from, uint32_t n, size_t alignment, uint32_t& pad)
{
	const Context& context = *m_context;
	uint8_t* const base = m_base;
	for (uint32_t bin = FirstBinFrom(context, from); bin != kNoBin;)
	{
		if (bin < kExactLimit)
		{
			const uint32_t group = bin & ~3u;
			uint8_t* found = nullptr;
			uint32_t foundPad = 0;
			for (uint32_t c = group; c < group + 4; ++c)
			{
				for (uint32_t offset = context.bins[c]; offset != kNoBlock;)
				{
					uint8_t* block = base + offset;
					if (found != nullptr && block > found)
						break;
					auto payload = reinterpret_cast<uintptr_t>(block) + kBlockHeaderSize;
					const uint64_t blockPad = AlignUp(payload, alignment) - payload;
					if (SizeOf(block) >= blockPad + n)
					{
						found = block;
						foundPad = static_cast<uint32_t>(blockPad);
						break;
					}
					offset = NextInBin(block);
				}
			}
			if (found != nullptr)
			{
				pad = foundPad;
				return found;
			}
			bin = FirstBinFrom(context, group + 4);
			continue;
		}
		for (uint32_t offset = context.bins[bin]; offset != kNoBlock;)
		{
			uint8_t* block = base + offset;
			const uint32_t blockSize = SizeOf(block);
			if (blockSize >= n)
			{
				auto payload = reinterpret_cast<uintptr_t>(block) + kBlockHeaderSize;
				const uint64_t blockPad = AlignUp(payload, alignment) - payload;
				if (blockSize >= blockPad + n)
				{
					pad = static_cast<uint32_t>(blockPad);
					return block;
				}
			}
			offset = NextInBin(block);
		}
		bin = FirstBinFrom(context, bin + 1);
	}
	return nullptr;
}

[[gnu::always_inline]] inline void* Heap::TakeFree(uint8_t* best, uint32_t word, uint32_t bin, uint32_t pad, uint32_t n)
{
	Context& context = *m_context;
	uint8_t* const base = m_base;
	const uint32_t bestSize = word & ~kFlagMask;
	const uint32_t lowerFree = word & kLowerFreeFlag;
	BinRemove(context, base, best, bestSize, bin);
	StoreLink(best, static_cast<Allocator*>(this));
	uint8_t* const result = best + kBlockHeaderSize + pad;
	// The block moves from the free list to the allocated books whole; a
	// tail split off is counted as a block of its own for a moment and
	// released at once, so the peaks see it.
	const int64_t rest = int64_t(bestSize) - int64_t(kBlockHeaderSize) - pad - n;
	const size_t allocatedPeak = m_allocatedBytes + bestSize;
	m_peakAllocatedBytes = allocatedPeak > m_peakAllocatedBytes ? allocatedPeak : m_peakAllocatedBytes;
	if (rest < int64_t(kMinPayload))
	{
		// Too little is left for a block of its own: the whole block goes.
		const uint64_t sizeAndPad = ((bestSize - pad) | lowerFree) | (uint64_t(pad) << 32);
		std::memcpy(best + kSizeOffset, &sizeAndPad, sizeof sizeAndPad);
		StoreU32(result - 4, pad);
		SetAboveLowerFree(best + kBlockHeaderSize + bestSize, false);
		CountBlock();
		--m_freeBlockCount;
		m_freeBytes -= bestSize;
		m_allocatedBytes += bestSize;
		return result;
	}
	const uint64_t sizeAndPad = (n | lowerFree) | (uint64_t(pad) << 32);
	std::memcpy(best + kSizeOffset, &sizeAndPad, sizeof sizeAndPad);
	StoreU32(result - 4, pad);
	uint8_t* tail = result + n;
	const auto tailSize = static_cast<uint32_t>(rest);
	uint8_t* const tailEnd = tail + kBlockHeaderSize + tailSize;
	// One block more, and for a moment two; the free list keeps its count
	// (the tail replaces the block) and gives up what the block keeps.
	const uint32_t blocksPeak = m_blockCount + 2;
	m_peakBlockCount = blocksPeak > m_peakBlockCount ? blocksPeak : m_peakBlockCount;
	++m_blockCount;
	const uint32_t kept = bestSize - tailSize;
	m_freeBytes -= kept;
	m_allocatedBytes += kept;
	if (m_direction == kBottomUp && tailEnd == m_top) [[unlikely]]
	{
		ReleaseEdgeTail(tail, tailSize);
		return result;
	}
	// What InsertFree would do, known in advance: below the tail lies the
	// block just taken; above it what lay above the free block, which is no
	// free block of this context (those merge) and already knows that a
	// free block lies below it.
	ZUB_ASSERT_MSG(tailEnd == m_regionEnd || !IsFree(tailEnd) || ContextOf(tailEnd) != context.id,
	               "no two free blocks of one context are neighbours");
	ZUB_ASSERT_MSG(tailEnd == m_regionEnd || (FlagsOf(tailEnd) & kLowerFreeFlag) != 0,
	               "the block above a free block knows it");
	StoreU32(tailEnd - 4, tailSize); // the footer
	BinInsert(context, base, tail, tailSize, kFreeFlag);
	return result;
}

// An outer context's block left at the edge was split: the tail goes back
// to the region through the usual release.
void Heap::ReleaseEdgeTail(uint8_t* tail, uint32_t tailSize)
{
	StoreLink(tail, static_cast<Allocator*>(this));
	SetSizeAndFlags(tail, tailSize, 0);
	SetPad(tail, 0);
	InsertFree(tail, tailSize, 0);
}

void* Heap::AllocateFresh(uint32_t n, size_t alignment, bool report)
{
	// Fresh memory from the region, aligned by padding after the header
	// (bottom-up) or by moving the block start down (top-down).
	uint8_t* block;
	uint32_t flags = 0;
	uint32_t pad = 0;
	uint32_t payloadSize = n;
	if (m_direction == kBottomUp)
	{
		auto payload = reinterpret_cast<uintptr_t>(m_top) + kBlockHeaderSize;
		pad = static_cast<uint32_t>(AlignUp(payload, alignment) - payload);
		block = m_region->Grab(*this, kBlockHeaderSize + pad + n);
		if (block != nullptr)
		{
			flags = m_edgeLowerFree ? kLowerFreeFlag : 0;
			m_edgeLowerFree = false;
		}
	}
	else
	{
		auto top = reinterpret_cast<uintptr_t>(m_top);
		auto start = reinterpret_cast<uintptr_t>(m_base);
		block = nullptr;
		if (top - start >= kBlockHeaderSize + n)
		{
			uintptr_t payload = top - n;
			auto drop = static_cast<uint32_t>(payload - AlignDown(payload, alignment));
			payloadSize = n + drop;
			block = m_region->Grab(*this, kBlockHeaderSize + payloadSize);
		}
	}
	if (block == nullptr)
	{
		if (report)
			PrintState("out of memory");
		return nullptr;
	}
	StoreLink(block, static_cast<Allocator*>(this));
	SetSizeAndFlags(block, payloadSize, flags);
	SetPad(block, pad);
	CountBlock();
	AddAllocated(kBlockHeaderSize + pad + payloadSize);
	uint8_t* result = block + kBlockHeaderSize + pad;
	StoreU32(result - 4, pad);
	return result;
}

[[gnu::always_inline]] inline void Heap::FreeBlock(uint8_t* header)
{
	ZUB_ASSERT_MSG(LoadLink(header) == static_cast<const Allocator*>(this) && !IsFree(header),
	               "a released block is an allocated block of this heap");
	ZUB_ASSERT_MSG(header >= m_base && header + kBlockHeaderSize + PadOf(header) + SizeOf(header) <= m_regionEnd,
	               "a released block lies inside its region");
	const uint32_t word = LoadU32(header + kSizeOffset);
	const uint32_t size = (word & ~kFlagMask) + PadOf(header);
	CountFreeBlock();
	m_freeBytes += size; // the peak is taken in InsertFree, after any merges
	--m_blockCount;
	m_allocatedBytes -= size;
	InsertFree(header, size, word & kLowerFreeFlag);
}

// Files a block that is already counted as free (and is in no bin) under
// the current context, merging it with free neighbours of that context and
// handing it back to the region when it sits at the heap's growing edge.
[[gnu::always_inline]] inline void Heap::InsertFree(uint8_t* header, uint32_t size, uint32_t lowerFree)
{
	// Members in locals: header stores may alias them as far as the
	// compiler knows.
	Context& context = *m_context;
	uint8_t* const base = m_base;
	uint8_t* const regionEnd = m_regionEnd;
	const bool bottomUp = m_direction == kBottomUp;
	uint8_t* const top = m_top;
	uint8_t* merged = header;
	uint32_t merges = 0;

	uint8_t* above = header + kBlockHeaderSize + size;
	const bool aboveIsEdge = bottomUp ? above == top : above == regionEnd;
	// One load for the above block's context id and size word: it merges
	// when it is free and of this context.
	uint64_t aboveTag = 0;
	if (!aboveIsEdge)
		std::memcpy(&aboveTag, above + kContextOffset, sizeof aboveTag);
	if ((aboveTag & kTagMask) == (context.id | kFreeTag))
	{
		const uint32_t aboveSize = static_cast<uint32_t>(aboveTag >> 32) & ~kFlagMask;
		BinRemove(context, base, above, aboveSize, BinOf(above, aboveSize));
		size += aboveSize + kBlockHeaderSize;
		StoreLink(above, kDeadLink);
		++merges;
	}
	if (lowerFree != 0)
	{
		uint8_t* below = header - kBlockHeaderSize - LoadU32(header - 4);
		ZUB_ASSERT_MSG(below >= base && IsFree(below) && below + kBlockHeaderSize + SizeOf(below) == header,
		               "the block below a block flagged lower-free is free and ends where it starts");
		uint64_t belowTag;
		std::memcpy(&belowTag, below + kContextOffset, sizeof belowTag);
		if (static_cast<uint32_t>(belowTag) == context.id)
		{
			const uint32_t belowWord = static_cast<uint32_t>(belowTag >> 32);
			const uint32_t belowSize = belowWord & ~kFlagMask;
			BinRemove(context, base, below, belowSize, BinOf(below, belowSize));
			size += belowSize + kBlockHeaderSize;
			StoreLink(header, kDeadLink);
			++merges;
			merged = below;
			lowerFree = belowWord & kLowerFreeFlag;
		}
	}
	// Each merge turns a header into free-list bytes.
	m_freeBlockCount -= merges;
	m_allocatedBytes -= kBlockHeaderSize * merges;
	m_freeBytes += kBlockHeaderSize * merges;
	if (m_freeBytes > m_peakFreeBytes)
		m_peakFreeBytes = m_freeBytes;
	uint8_t* end = merged + kBlockHeaderSize + size;

	const bool atEdge = bottomUp ? end == top : merged == top;
	if (atEdge) [[unlikely]]
	{
		if (bottomUp)
		{
			m_top = merged;
			m_edgeLowerFree = lowerFree != 0;
		}
		else
		{
			m_top = end;
			if (end != regionEnd)
				SetFlag(end, kLowerFreeFlag, false);
		}
		StoreLink(merged, kDeadLink);
		SetSizeAndFlags(merged, size, 0);
		--m_freeBlockCount;
		m_freeBytes -= size;
		m_allocatedBytes -= kBlockHeaderSize;
		return;
	}
	StoreU32(end - 4, size); // the footer
	// The block above learns that a free block lies below it.
	if (bottomUp ? end == top : end == regionEnd)
	{
		if (bottomUp)
			m_edgeLowerFree = true;
	}
	else
	{
		SetFlag(end, kLowerFreeFlag, true);
	}
	BinInsert(context, base, merged, size, lowerFree | kFreeFlag);
}

bool Heap::EndContext()
{
	if (m_region == nullptr)
		return Allocator::EndContext();
	Context* popped = PopContext();
	if (popped == nullptr)
		return false;
	// The closed context's free blocks rejoin the context below instead of
	// being lost to the heap for good.
	for (uint32_t& bin : popped->bins)
	{
		for (uint32_t offset = bin; offset != kNoBlock;)
		{
			uint8_t* block = BlockAt(offset);
			offset = NextInBin(block);
			InsertFree(block, SizeOf(block), FlagsOf(block) & kLowerFreeFlag);
		}
		bin = kNoBlock;
	}
	delete popped;
	return true;
}

bool Heap::Free(void* payload)
{
	if (payload == nullptr)
		return true;
	uint8_t* header = HeaderOf(payload);
	if (header == nullptr) [[unlikely]]
		return RefuseFree(payload);
	FreeBlock(header);
	return true;
}

bool Heap::RefuseFree(void* payload)
{
	if (m_region != nullptr)
		Core::Log(Core::LogChannel::Mem, Core::LogLevel::Error,
		          "heap \"%s\": release of %p refused: not an allocated block of this heap", m_name, payload);
	return false;
}

bool Heap::FreeIfOwned(void* payload)
{
	if (m_region == nullptr)
		return false;
	uint8_t* header = HeaderOf(payload);
	if (header == nullptr)
		return false;
	FreeBlock(header);
	return true;
}

bool Heap::Owns(const void* payload)
{
	if (m_region == nullptr)
		return false;
	return HeaderOf(payload) != nullptr;
}

size_t Heap::PayloadSize(const void* payload)
{
	if (m_region == nullptr)
		return 0;
	uint8_t* header = HeaderOf(payload);
	return header != nullptr ? SizeOf(header) : 0;
}

size_t Heap::LargestFree()
{
	if (m_region == nullptr)
		return 0;
	size_t largest = m_region->MemAvailable();
	const Context& context = *m_context;
	for (int bin = kBinCount - 1; bin >= 0; --bin)
	{
		if ((context.nonEmpty[bin / 64] & (uint64_t(1) << (bin % 64))) == 0)
			continue;
		for (uint32_t offset = context.bins[bin]; offset != kNoBlock; offset = NextInBin(BlockAt(offset)))
			largest = std::max<size_t>(largest, SizeOf(BlockAt(offset)));
		break;
	}
	return largest;
}

size_t Heap::TotalFreeBytes()
{
	if (m_region == nullptr)
		return 0;
	return m_region->MemAvailable() + m_context->listBytes;
}

void* Heap::AllocateGrowth(size_t newSize, void* payload, uint8_t*& header, uint32_t& size)
{
	if (m_region == nullptr || newSize > kMaxBlockBytes)
		return nullptr;
	header = HeaderOf(payload);
	if (header == nullptr)
		return nullptr;
	const uint32_t wanted = RoundPayload(newSize);
	size = SizeOf(header);
	if (size >= wanted)
		return payload;
	return AllocateBlock(wanted - size, 4, false);
}

void* Heap::GrowInPlace(size_t newSize, void* payload)
{
	uint8_t* header = nullptr;
	uint32_t size = 0;
	void* extra = AllocateGrowth(newSize, payload, header, size);
	if (extra == nullptr || extra == payload)
		return extra;
	uint8_t* extraHeader = HeaderOf(extra);
	if (extraHeader == static_cast<uint8_t*>(payload) + size)
	{
		// The whole extent of the new block joins this one, its pad included.
		SetSize(header, size + kBlockHeaderSize + PadOf(extraHeader) + SizeOf(extraHeader));
		StoreLink(extraHeader, kDeadLink);
		--m_blockCount;
		return payload;
	}
	FreeBlock(extraHeader);
	return nullptr;
}

void* Heap::ShrinkInPlace(size_t newSize, void* payload)
{
	if (m_region == nullptr)
		return nullptr;
	uint8_t* header = HeaderOf(payload);
	if (header == nullptr)
		return nullptr;
	const uint32_t size = SizeOf(header);
	if (newSize >= size)
		return payload;
	auto cut = static_cast<uint32_t>((size - std::max<size_t>(newSize, kMinPayload)) & ~size_t(3));
	if (cut < kBlockHeaderSize + kMinPayload)
		return payload;
	uint8_t* tail = static_cast<uint8_t*>(payload) + size - cut;
	StoreLink(tail, static_cast<Allocator*>(this));
	SetSizeAndFlags(tail, cut - static_cast<uint32_t>(kBlockHeaderSize), 0);
	SetPad(tail, 0);
	SetSize(header, size - cut);
	CountBlock();
	FreeBlock(tail);
	return payload;
}

void* Heap::GrowAtFront(size_t newSize, void* payload)
{
	uint8_t* header = nullptr;
	uint32_t size = 0;
	void* front = AllocateGrowth(newSize, payload, header, size);
	if (front == nullptr || front == payload)
		return front;
	uint8_t* frontHeader = HeaderOf(front);
	// Only a block that ends exactly where this one starts can take it over.
	if (static_cast<uint8_t*>(front) + SizeOf(frontHeader) != header)
	{
		FreeBlock(frontHeader);
		return nullptr;
	}
	uint8_t* end = static_cast<uint8_t*>(payload) + size;
	SetSize(frontHeader, static_cast<uint32_t>(end - static_cast<uint8_t*>(front)));
	StoreLink(header, kDeadLink);
	--m_blockCount;
	return front;
}

void Heap::PrintState(const char* why)
{
	size_t total = m_region != nullptr ? m_region->TotalSize() : 0;
	size_t gap = m_region != nullptr ? m_region->MemAvailable() : 0;
	size_t lowWater = m_region != nullptr ? m_region->MinMemAvailable() : 0;
	Core::Log(Core::LogChannel::Mem, Core::LogLevel::Warning,
	          "heap \"%s\" (slot %d) %s: region %zu bytes, gap %zu (low-water %zu), allocated %zu bytes in %u blocks, "
	          "free list %zu bytes in %u blocks",
	          m_name, m_slot, why, total, gap, lowWater, m_allocatedBytes, m_blockCount, m_freeBytes, m_freeBlockCount);
}

Allocator* FindOwner(const void* payload)
{
	Region* region = Region::FindOwning(payload);
	if (region == nullptr)
		return nullptr;
	for (int i = 0; i < 2; ++i)
	{
		Allocator* allocator = region->GetAllocator(i);
		if (allocator != nullptr && allocator->Owns(payload))
			return allocator;
	}
	return nullptr;
}

} // namespace Mem
