// Random branches in token streams: the weighted random operators (random, random2), randomnorepeat and
// randompermute, and the plain jumps that end each branch.
//
// An operator is code, u32 n, n x s16 weight, n x u32 offset; branch i continues at (position of offset i) + 4 +
// offset i, and each branch body ends with a jump past the whole operator. randomnorepeat and randompermute keep
// their state between runs in CStoredRandom records, one per operator and owning script, kept in a list of at most
// kMaxRecords (the oldest goes when a new one is needed). The owner is only compared, never used, so a script that
// dies simply releases its records for any other script to take over.
//
// Main thread only; the process-wide list is unlocked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/mem_pool.h"
#include "gel/scripting/tokens/tokens.h"

namespace Script
{

class CScript;

class CStoredRandom : public Mem::CPoolable<CStoredRandom>
{
public:
	CStoredRandom() = default;
	CStoredRandom(const CStoredRandom&) = delete;
	CStoredRandom& operator=(const CStoredRandom&) = delete;

	// The order 0..count-1 (sized from the count, so any number of branches fits) and a counter of 0.
	void InitPermutation(uint32_t branchCount);
	// 10n swaps of two entries drawn from the first random stream. With `avoidRepeat`, an order that would start with
	// the entry that ended the previous one gets its first entry swapped with a later one (needs two entries or more).
	void Shuffle(bool avoidRepeat);

	const CScript* owner = nullptr; // null once the owner has died
	const uint8_t* key = nullptr;   // address of the operator's offset table in its token stream
	uint32_t count = 0;             // branches of the operator
	EToken kind = EToken::RandomNoRepeat;
	uint32_t counter = 0;              // randompermute: position in the order
	std::vector<uint32_t> order;       // randompermute: branch indexes in the order they run
	uint32_t lastChoice = 0;           // randomnorepeat: the branch taken last
	CStoredRandom* next = nullptr;     // towards older records
	CStoredRandom* previous = nullptr; // towards newer records
};

class CStoredRandomList
{
public:
	static constexpr int kMaxRecords = 100;

	CStoredRandomList() = default;
	~CStoredRandomList() { Clear(); }
	CStoredRandomList(const CStoredRandomList&) = delete;
	CStoredRandomList& operator=(const CStoredRandomList&) = delete;

	// The first record, newest first, of that operator (key, kind and branch count) whose owner is `owner` or none.
	CStoredRandom* Find(const uint8_t* key, EToken kind, uint32_t count, const CScript* owner) const;
	// A new, empty record at the head; when kMaxRecords exist the oldest is destroyed first.
	CStoredRandom* New();
	// Every record owned by `script` loses its owner and keeps its state.
	void Release(const CScript* script);
	// Destroys every record.
	void Clear();

	int Count() const { return m_count; }
	CStoredRandom* Head() const { return m_head; }

private:
	void Destroy(CStoredRandom* record);

	CStoredRandom* m_head = nullptr;
	CStoredRandom* m_tail = nullptr;
	int m_count = 0;
};

// The process-wide list.
CStoredRandomList& StoredRandoms();

// The process-wide list's operations under their script-system names.
CStoredRandom* FindStoredRandom(const uint8_t* key, EToken kind, uint32_t count, const CScript* owner);
CStoredRandom* NewStoredRandom();
void ReleaseStoredRandoms(const CScript* script);

// From `pos`, follows jumps and resolves random operators until a token of another kind, and returns its position.
// `owner` is the running script (it owns the state of randomnorepeat and randompermute). Nothing when a jump or a
// chosen branch leads outside the stream, or an operator's table runs past its end, has no branch or has no positive
// sum of weights; such an operator is refused before anything is drawn for it.
std::optional<size_t> ResolveJumps(TokenBytes stream, size_t pos, const CScript* owner, CStoredRandomList& randoms);
std::optional<size_t> ResolveJumps(TokenBytes stream, size_t pos, const CScript* owner);
// Whether the code is one that ResolveJumps acts on.
constexpr bool IsJumpOrRandom(uint8_t code)
{
	switch (static_cast<EToken>(code))
	{
	case EToken::Jump:
	case EToken::ShortJump:
	case EToken::Random:
	case EToken::Random2:
	case EToken::RandomNoRepeat:
	case EToken::RandomPermute:
		return true;
	default:
		return false;
	}
}

// ResolveJumps when the token at `pos` is a jump or a random operator, else `pos` itself. Inline: the readers ask
// this before every value, and almost always the answer is `pos`.
inline std::optional<size_t> ResolveJumpsIfAny(TokenBytes stream, size_t pos, const CScript* owner,
                                               CStoredRandomList& randoms)
{
	if (pos >= stream.size() || !IsJumpOrRandom(stream[pos]))
		return pos;
	return ResolveJumps(stream, pos, owner, randoms);
}

} // namespace Script
