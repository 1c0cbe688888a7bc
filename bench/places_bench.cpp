// Choosing whom to close at the listener's cap: a newcomer takes a place (the choice, the place freed and the
// newcomer taken in, as the listener does for each), at 1,000, 19,000 and 100,000 places, against the reference, a
// walk of every place ranking each by the same rules (what the choice cost before it kept its indexes). The places
// are a crowd's: 16 connections per address, a quarter of them silent in their first-frame window, half signed in
// (four per account, idle), a quarter with a request at the workers; each newcomer comes from the address of the one
// it replaces and takes its part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "listener.h"
#include "ratio.h"

namespace
{

using Clock = Online::CPlaces::Clock;

constexpr size_t kPerAddress = 16;

enum class EPart
{
	Silent,
	SignedIn,
	Busy,
};

struct SMember
{
	uint32_t from = 0;
	EPart part = EPart::Silent;
	int64_t account = 0;
	Clock::time_point taken;
	Clock::time_point idleSince;
};

// The crowd, in the places and as the reference keeps it.
struct SCrowd
{
	explicit SCrowd(size_t count) : places(Rules())
	{
		for (size_t i = 0; i < count; ++i)
		{
			const uint32_t from = 0x0a000000 + static_cast<uint32_t>(i / kPerAddress);
			const EPart part = i % 4 == 0 ? EPart::Silent : i % 4 == 3 ? EPart::Busy : EPart::SignedIn;
			Take(i + 1, from, part, static_cast<int64_t>(i / 4) + 1);
		}
		next = count + 1;
	}
	static Online::SPlaceRules Rules()
	{
		Online::SPlaceRules rules;
		// Nobody's window ends while the benchmark runs: each choice is one of the rest.
		rules.firstFrame = std::chrono::hours(24);
		return rules;
	}
	void Take(uint64_t id, uint32_t from, EPart part, int64_t account)
	{
		now += std::chrono::milliseconds(1);
		places.Add(id, from, now);
		SMember& member = members[id];
		member = {from, part, account, now, now};
		++perAddress[from];
		if (part == EPart::Silent)
		{
			++silentAt[from];
			return;
		}
		places.Spoke(id);
		if (part == EPart::Busy)
			places.Busy(id, true);
		else
		{
			places.SignIn(id, account);
			places.Idle(id, now);
			++perAccount[account];
		}
	}
	void Free(uint64_t id)
	{
		places.Remove(id);
		const SMember& member = members.at(id);
		--perAddress[member.from];
		if (member.part == EPart::Silent)
			--silentAt[member.from];
		else if (member.part == EPart::SignedIn)
			--perAccount[member.account];
		members.erase(id);
	}
	// A newcomer at the cap, with the choice `choose` makes.
	template <typename Choose> void Newcomer(Choose&& choose)
	{
		const std::optional<uint64_t> victim = choose();
		if (!victim)
			return;
		const SMember left = members.at(*victim);
		Free(*victim);
		Take(next++, left.from, left.part, left.account);
	}
	// The reference: every place ranked, the first kept (signed-in ones before silent ones of an address holding as
	// many).
	std::optional<uint64_t> Walk() const
	{
		std::optional<std::tuple<size_t, size_t, size_t, Clock::time_point, uint64_t>> best;
		for (const auto& [id, member] : members)
		{
			if (member.part == EPart::Busy)
				continue;
			const bool silent = member.part == EPart::Silent;
			const auto rank =
			    silent ? std::tuple(SIZE_MAX - silentAt.at(member.from), SIZE_MAX, SIZE_MAX, member.taken, id)
			           : std::tuple(SIZE_MAX - perAccount.at(member.account), SIZE_MAX - 1,
			                        SIZE_MAX - perAddress.at(member.from), member.idleSince, id);
			if (!best || rank < *best)
				best = rank;
		}
		if (!best)
			return std::nullopt;
		return std::get<4>(*best);
	}

	Online::CPlaces places;
	std::unordered_map<uint64_t, SMember> members;
	std::unordered_map<uint32_t, size_t> perAddress;
	std::unordered_map<uint32_t, size_t> silentAt;
	std::unordered_map<int64_t, size_t> perAccount;
	Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
	uint64_t next = 0;
};

void BM_PlacesNewcomerAtTheCap(benchmark::State& state)
{
	const auto count = static_cast<size_t>(state.range(0));
	SCrowd ours(count);
	SCrowd reference(count);
	Bench::CompareRuns(
	    state, [&] { ours.Newcomer([&] { return ours.places.ToFree(ours.now); }); },
	    [&] { reference.Newcomer([&] { return reference.Walk(); }); }, 2000);
	state.SetLabel(ours.places.ToFree(ours.now) == ours.Walk() ? "same choice" : "CHOICES DIFFER");
}
BENCHMARK(BM_PlacesNewcomerAtTheCap)->Arg(1000)->Arg(19000)->Arg(100000);

} // namespace
