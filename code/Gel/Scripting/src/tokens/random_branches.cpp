#include "gel/scripting/tokens/random_branches.h"

#include <climits>
#include <utility>

#include "core/random.h"
#include "gel/scripting/tokens/token_walk.h"

namespace Script
{

namespace
{

int RandomBelow(uint32_t n) { return Mth::Rnd(static_cast<int>(n)); }

// A table of `count` weights and offsets that ends inside the stream.
struct SRandomTable
{
	size_t weights = 0;
	size_t offsets = 0;
	uint32_t count = 0;
};

std::optional<SRandomTable> ReadRandomTable(TokenBytes stream, size_t pos)
{
	const std::optional<uint32_t> count = ReadWord(stream, pos + 1);
	// Counts beyond the int range could not be drawn from; the table check below refuses them anyway on any real
	// stream, this keeps the arithmetic obvious.
	if (!count || *count == 0 || *count > static_cast<uint32_t>(INT_MAX / 16))
		return std::nullopt;
	const size_t end = pos + 5 + size_t{6} * *count;
	if (end > stream.size())
		return std::nullopt;
	const SRandomTable table{pos + 5, pos + 5 + size_t{2} * *count, *count};
	// Every branch is checked before anything is drawn, so a refused operator leaves the streams and the stored
	// state as they were.
	for (uint32_t i = 0; i < table.count; ++i)
	{
		const size_t offsetPos = table.offsets + size_t{4} * i;
		if (offsetPos + 4 + *ReadWord(stream, offsetPos) > stream.size())
			return std::nullopt;
	}
	return table;
}

int16_t Weight(TokenBytes stream, const SRandomTable& table, uint32_t index)
{
	return static_cast<int16_t>(*ReadHalfWord(stream, table.weights + size_t{2} * index));
}

size_t BranchTarget(TokenBytes stream, const SRandomTable& table, uint32_t index)
{
	const size_t offsetPos = table.offsets + size_t{4} * index;
	return offsetPos + 4 + *ReadWord(stream, offsetPos);
}

std::optional<uint32_t> ChooseWeighted(TokenBytes stream, const SRandomTable& table, bool secondStream)
{
	int64_t sum = 0;
	for (uint32_t i = 0; i < table.count; ++i)
		sum += Weight(stream, table, i);
	// The compiler refuses negative weights and a sum that is not positive; data that has them anyway gets no draw
	// (a draw below zero would pick no branch at all).
	if (sum <= 0 || sum > INT_MAX)
		return std::nullopt;
	const int draw = secondStream ? Mth::Rnd2(static_cast<int>(sum)) : Mth::Rnd(static_cast<int>(sum));
	int64_t reached = 0;
	for (uint32_t i = 0; i < table.count; ++i)
	{
		reached += Weight(stream, table, i);
		if (draw < reached)
			return i;
	}
	return table.count - 1; // not reached: the last running sum is the whole sum
}

// The stored state of the branch at `key` of `kind`, now held by `owner`; a new record, set up by `start`, where there
// is none yet.
template <typename Start>
CStoredRandom* StoredRecord(const uint8_t* key, EToken kind, uint32_t count, const CScript* owner,
                            CStoredRandomList& randoms, Start start)
{
	CStoredRandom* record = randoms.Find(key, kind, count, owner);
	if (record == nullptr)
	{
		record = randoms.New();
		record->key = key;
		record->kind = kind;
		record->count = count;
		start(*record);
	}
	record->owner = owner;
	return record;
}

uint32_t ChooseNoRepeat(const uint8_t* key, uint32_t count, const CScript* owner, CStoredRandomList& randoms)
{
	CStoredRandom* record =
	    StoredRecord(key, EToken::RandomNoRepeat, count, owner, randoms,
	                 [count](CStoredRandom& made) { made.lastChoice = static_cast<uint32_t>(RandomBelow(count)); });
	uint32_t choice = static_cast<uint32_t>(RandomBelow(count));
	for (int retry = 0; retry < 100 && choice == record->lastChoice; ++retry)
		choice = static_cast<uint32_t>(RandomBelow(count));
	record->lastChoice = choice;
	return choice;
}

uint32_t ChoosePermuted(const uint8_t* key, uint32_t count, const CScript* owner, CStoredRandomList& randoms)
{
	CStoredRandom* record = StoredRecord(key, EToken::RandomPermute, count, owner, randoms,
	                                     [count](CStoredRandom& made)
	                                     {
		                                     made.InitPermutation(count);
		                                     made.Shuffle(false);
	                                     });
	if (++record->counter >= count)
	{
		record->Shuffle(true);
		record->counter = 0;
	}
	return record->order[record->counter];
}

} // namespace

void CStoredRandom::InitPermutation(uint32_t branchCount)
{
	count = branchCount;
	counter = 0;
	order.resize(branchCount);
	for (uint32_t i = 0; i < branchCount; ++i)
		order[i] = i;
}

void CStoredRandom::Shuffle(bool avoidRepeat)
{
	const uint32_t n = static_cast<uint32_t>(order.size());
	if (n == 0)
		return;
	const uint32_t previousLast = order[n - 1];
	for (uint64_t swap = 0; swap < uint64_t{10} * n; ++swap)
	{
		const int a = RandomBelow(n);
		const int b = RandomBelow(n);
		std::swap(order[static_cast<size_t>(a)], order[static_cast<size_t>(b)]);
	}
	// One branch has nothing to swap with: it repeats by necessity.
	if (avoidRepeat && n > 1 && order[0] == previousLast)
		std::swap(order[0], order[1 + static_cast<size_t>(RandomBelow(n - 1))]);
}

CStoredRandom* CStoredRandomList::Find(const uint8_t* key, EToken kind, uint32_t count, const CScript* owner) const
{
	for (CStoredRandom* record = m_head; record != nullptr; record = record->next)
	{
		if (record->key == key && record->kind == kind && record->count == count &&
		    (record->owner == owner || record->owner == nullptr))
			return record;
	}
	return nullptr;
}

CStoredRandom* CStoredRandomList::New()
{
	if (m_count >= kMaxRecords && m_tail != nullptr)
		Destroy(m_tail);
	auto* record = new CStoredRandom;
	record->next = m_head;
	if (m_head != nullptr)
		m_head->previous = record;
	m_head = record;
	if (m_tail == nullptr)
		m_tail = record;
	++m_count;
	return record;
}

void CStoredRandomList::Destroy(CStoredRandom* record)
{
	if (record->previous != nullptr)
		record->previous->next = record->next;
	else
		m_head = record->next;
	if (record->next != nullptr)
		record->next->previous = record->previous;
	else
		m_tail = record->previous;
	delete record;
	--m_count;
}

void CStoredRandomList::Release(const CScript* script)
{
	for (CStoredRandom* record = m_head; record != nullptr; record = record->next)
	{
		if (record->owner == script)
			record->owner = nullptr;
	}
}

void CStoredRandomList::Clear()
{
	while (m_head != nullptr)
		Destroy(m_head);
}

CStoredRandomList& StoredRandoms()
{
	static CStoredRandomList list;
	return list;
}

CStoredRandom* FindStoredRandom(const uint8_t* key, EToken kind, uint32_t count, const CScript* owner)
{
	return StoredRandoms().Find(key, kind, count, owner);
}

CStoredRandom* NewStoredRandom() { return StoredRandoms().New(); }

void ReleaseStoredRandoms(const CScript* script) { StoredRandoms().Release(script); }

std::optional<size_t> ResolveJumps(TokenBytes stream, size_t pos, const CScript* owner, CStoredRandomList& randoms)
{
	// Every jump and branch offset is unsigned, so each step moves forward and the loop ends.
	for (;;)
	{
		const uint8_t code = PeekCode(stream, pos);
		switch (static_cast<EToken>(code))
		{
		case EToken::Jump:
		{
			const std::optional<uint32_t> offset = ReadWord(stream, pos + 1);
			if (!offset || pos + 5 + *offset > stream.size())
				return std::nullopt;
			pos += 5 + size_t{*offset};
			break;
		}
		case EToken::ShortJump:
		{
			const std::optional<uint16_t> offset = ReadHalfWord(stream, pos + 1);
			if (!offset || pos + 1 + *offset > stream.size())
				return std::nullopt;
			pos += 1 + size_t{*offset};
			break;
		}
		case EToken::Random:
		case EToken::Random2:
		case EToken::RandomNoRepeat:
		case EToken::RandomPermute:
		{
			const std::optional<SRandomTable> table = ReadRandomTable(stream, pos);
			if (!table)
				return std::nullopt;
			const uint8_t* key = stream.data() + table->offsets;
			std::optional<uint32_t> choice;
			if (code == ToByte(EToken::RandomNoRepeat))
				choice = ChooseNoRepeat(key, table->count, owner, randoms);
			else if (code == ToByte(EToken::RandomPermute))
				choice = ChoosePermuted(key, table->count, owner, randoms);
			else
				choice = ChooseWeighted(stream, *table, code == ToByte(EToken::Random2));
			if (!choice)
				return std::nullopt;
			pos = BranchTarget(stream, *table, *choice);
			break;
		}
		default:
			return pos;
		}
	}
}

std::optional<size_t> ResolveJumps(TokenBytes stream, size_t pos, const CScript* owner)
{
	return ResolveJumps(stream, pos, owner, StoredRandoms());
}

} // namespace Script
