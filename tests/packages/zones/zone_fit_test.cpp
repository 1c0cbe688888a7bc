// Zone memory fitting over links structures defined in script text: reading the links, zone sets, the fit in
// order (linked zones never overlap), stored layouts and the bounded order search.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "packages/zones/zone_fit.h"

namespace ZoneFitTests
{

using Crc::NameChecksum;
using namespace Crc::literals;

// Links for the tests, where table order matters because neighbours are held as indices and sizes
// are given by position. The chain joins z_a to z_d in a row, with z_e unlinked and z_f optional.
// The hub names eighteen zones that exist and one that does not. The stored layout has four places
// of 96 bytes, 100 apart, for the chain's first four zones.
constexpr std::string_view kLinks = R"(
chain_links = {
	a = { name = "z_a" zones = [ z_b ] }
	b = { name = "z_b" zones = [ z_a z_c ] }
	c = { name = "z_c" zones = [ z_b z_d ] }
	d = { name = "z_d" zones = [ z_c ] }
	e = { name = "z_e" }
	f = { name = "z_f" pak_optional zones = [ z_a ] }
}
wide_links = {
	hub = { name = "hub" zones = [ s0 s1 s2 s3 s4 s5 s6 s7 s8 s9 s10 s11 s12 s13 s14 s15 s16 s17 nowhere ] }
	s0 = { name = "s0" } s1 = { name = "s1" } s2 = { name = "s2" } s3 = { name = "s3" } s4 = { name = "s4" }
	s5 = { name = "s5" } s6 = { name = "s6" } s7 = { name = "s7" } s8 = { name = "s8" } s9 = { name = "s9" }
	s10 = { name = "s10" } s11 = { name = "s11" } s12 = { name = "s12" } s13 = { name = "s13" }
	s14 = { name = "s14" } s15 = { name = "s15" } s16 = { name = "s16" } s17 = { name = "s17" }
}
family_links = {
	p = { name = "parent_zone" zones = [ n1 n2 ] }
	k = { name = "kid_zone" parent = parent_zone }
	n1 = { name = "n1" zones = [ parent_zone ] }
	n2 = { name = "n2" zones = [ parent_zone ] #0xB0EAA257 = [ kid_zone ] }
	h = { name = "hall" zones = [ parent_zone n2 ] }
	x = { name = "skipped" #0x7DAE40CC }
}
stored_layout_Address = [ 0 100 200 300 ]
stored_layout_Size = [ 96 96 96 96 ]
stored_layout_BestSize = 400
)";

class ZoneFit : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(compiler.Compile(kLinks, tokens, "links.q"));
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("links.qb", tokens)) << Script::GetLastScriptTextError();
	}
	// Builds the fit of `links` with the given package sizes (by zone, in table order).
	static void Build(Vyn::CFit& fit, const char* links, const std::vector<int32_t>& sizes)
	{
		ASSERT_TRUE(fit.BuildFromLinks(NameChecksum(links)));
		// Zones past the end of sizes keep what the build gave them, and sizes past the last zone
		// are ignored.
		for (int i = 0; i < fit.CountZones() && i < static_cast<int>(sizes.size()); ++i)
		{
			fit.GetZone(i)->size = sizes[i];
			// Rounds up to a multiple of 16: 130 becomes 144, 96 stays 96 and 0 stays 0.
			fit.GetZone(i)->alignedSize = (sizes[i] + 15) / 16 * 16;
		}
	}

	// The ranges are half open, so a zone ending at 16 and one starting at 16 do not overlap. A
	// zone without size overlaps nothing, wherever its offset lies.
	static bool Overlap(const Vyn::SZone& a, const Vyn::SZone& b)
	{
		return a.alignedSize > 0 && b.alignedSize > 0 && a.offset < b.offset + b.alignedSize &&
		       b.offset < a.offset + a.alignedSize;
	}

	// Every zone that a target brings in (itself, its neighbours, its second list) has a place of its own.
	static void ExpectResidentSetsDisjoint(const Vyn::CFit& fit)
	{
		for (int t = 0; t < fit.CountZones(); ++t)
		{
			const Vyn::SZone& target = *fit.GetZone(t);
			// Holds table indices. An index that came up twice would be compared with itself and
			// reported as an overlap if the zone has a size, so this also checks that the lists
			// repeat no zone.
			std::vector<int> resident{t};
			resident.insert(resident.end(), target.neighbours.begin(), target.neighbours.end());
			resident.insert(resident.end(), target.second.begin(), target.second.end());
			for (size_t i = 0; i < resident.size(); ++i)
				for (size_t j = i + 1; j < resident.size(); ++j)
					EXPECT_FALSE(Overlap(*fit.GetZone(resident[i]), *fit.GetZone(resident[j])))
					    << "target " << target.nameText << ": " << fit.GetZone(resident[i])->nameText << " and "
					    << fit.GetZone(resident[j])->nameText;
			// A zone may end exactly at the region's end, but not beyond it.
			for (int r : resident)
				EXPECT_LE(fit.GetZone(r)->offset + fit.GetZone(r)->alignedSize, fit.GetRegionSize());
		}
	}

	Script::CSymbolTable m_table;
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

TEST_F(ZoneFit, ReadsZonesLinksParentsAndBoundsTheLinkLists)
{
	Vyn::CFit chain;
	ASSERT_TRUE(chain.BuildFromLinks("chain_links"_crc));
	ASSERT_EQ(chain.CountZones(), 6);
	const Vyn::SZone& b = *chain.FindZone("z_b"_crc);
	EXPECT_EQ(b.nameText, "z_b");
	// Indices in table order: z_a is 0 and z_c is 2.
	EXPECT_EQ(b.neighbours, (std::vector<int16_t>{0, 2}));
	EXPECT_EQ(b.declared[0], Vyn::kDefaultCategorySize);
	EXPECT_EQ(b.declared[7], 0);
	EXPECT_TRUE(chain.FindZone("z_e"_crc)->unlinked);
	EXPECT_FALSE(chain.FindZone("z_d"_crc)->unlinked);
	EXPECT_TRUE(chain.FindZone("z_f"_crc)->optional);
	EXPECT_EQ(chain.FindZone("nowhere"_crc), nullptr);

	Vyn::CFit wide;
	ASSERT_TRUE(wide.BuildFromLinks("wide_links"_crc));
	// The hub's list must stop at the limit instead of growing with the script's.
	EXPECT_EQ(wide.FindZone("hub"_crc)->neighbours.size(), size_t{Vyn::kMaxLinks});

	Vyn::CFit family;
	ASSERT_TRUE(family.BuildFromLinks("family_links"_crc));
	ASSERT_EQ(family.CountZones(), 5) << "the entry with the skip flag is left out";
	const int parent = family.FindZoneIndex("parent_zone"_crc);
	const int kid = family.FindZoneIndex("kid_zone"_crc);
	// Only the child names its parent in the script, so the build has to fill in both directions.
	EXPECT_EQ(family.GetZone(kid)->parentIndex, parent);
	EXPECT_EQ(family.GetZone(parent)->childIndex, kid);
	// The hall links the parent and n2, which lists the parent's child in its second list: the hall brings the
	// child in too. n1 links the parent alone and does not.
	EXPECT_EQ(family.FindZone("hall"_crc)->second, (std::vector<int16_t>{static_cast<int16_t>(kid)}));
	EXPECT_TRUE(family.FindZone("n1"_crc)->second.empty());

	Vyn::CFit missing;
	EXPECT_FALSE(missing.BuildFromLinks("no_such_links"_crc));
	EXPECT_EQ(missing.CountZones(), 0);
}

TEST_F(ZoneFit, LinkedZonesNeverOverlap)
{
	struct SCase
	{
		const char* links;
		std::vector<int32_t> sizes;
	};
	// Sizes go by table order. The rows mix equal, rising, falling and alternating sizes, some not
	// multiples of 16 and some zero. The wide row has 19: the hub and its eighteen zones.
	const SCase cases[] = {
	    {"chain_links", {16, 16, 16, 16, 16, 0}},    {"chain_links", {100, 200, 300, 400, 50, 64}},
	    {"chain_links", {400, 300, 200, 100, 1, 1}}, {"chain_links", {1000, 16, 1000, 16, 0, 500}},
	    {"family_links", {500, 100, 300, 300, 200}}, {"wide_links", std::vector<int32_t>(19, 48)},
	};
	for (const SCase& c : cases)
	{
		Vyn::CFit fit;
		Build(fit, c.links, c.sizes);
		// ApplyOrder sets the offsets and gives the region's size; AllocateRegion then provides
		// the memory that the addresses below point into. The 0 names no stored layout.
		const int64_t region = fit.ApplyOrder(0);
		EXPECT_GT(region, 0);
		ASSERT_TRUE(fit.AllocateRegion(0));
		SCOPED_TRACE(c.links);
		ExpectResidentSetsDisjoint(fit);
		for (int i = 0; i < fit.CountZones(); ++i)
		{
			// A negative pieceIndex marks a zone that was given no place, so it has no address to
			// compare.
			if (fit.GetZone(i)->pieceIndex >= 0)
			{
				EXPECT_EQ(fit.GetZone(i)->address, fit.GetRegion() + fit.GetZone(i)->offset);
			}
		}
	}
}

TEST_F(ZoneFit, ChainSharesPlacesOnlyBetweenUnlinkedZones)
{
	Vyn::CFit fit;
	Build(fit, "chain_links", {16, 16, 16, 16, 0, 0});
	// Three places of 16 bytes are enough. z_b brings in z_a and z_c, so those three must be
	// apart, while z_d only has to avoid z_b and z_c, which are resident with it when z_c is the
	// target.
	EXPECT_EQ(fit.ApplyOrder(0), 48);
	const auto offset = [&](const char* name) { return fit.FindZone(NameChecksum(name))->offset; };
	EXPECT_EQ(offset("z_a"), 0);
	EXPECT_EQ(offset("z_b"), 16);
	EXPECT_EQ(offset("z_c"), 32);
	EXPECT_EQ(offset("z_d"), 0) << "A and D are never resident together";
	// A zero-size zone that is not optional takes no space; an optional one is placed but has no memory.
	EXPECT_EQ(fit.FindZone("z_e"_crc)->pieceIndex, -1);
	EXPECT_FALSE(fit.FindZone("z_f"_crc)->HasMemory());
	EXPECT_TRUE(fit.FindZone("z_a"_crc)->HasMemory());
}

TEST_F(ZoneFit, StoredLayoutGrowsForLargerZonesAndAlignsOffsets)
{
	Script::CSymbolTableEntry* flag = Script::NewSymbol("load_zone_address"_crc);
	flag->SetType(Script::ESymbolType::Integer);
	flag->value.integer = 1;
	Vyn::CFit fit;
	// z_b grew past its stored 96 bytes; the others fit.
	Build(fit, "chain_links", {96, 130, 90, 96, 0, 0});
	// The argument is the common start of the three stored_layout_ globals' names. z_b needs 144
	// bytes once aligned, 48 more than its stored 96, while z_c's 90 round up to just 96.
	const int64_t region = fit.ApplyOrder("stored_layout"_crc);
	EXPECT_EQ(fit.FindZone("z_a"_crc)->offset, 0);
	// Growth of 48 moves the zones after z_b; each offset is then aligned up to 16 (12 bytes of padding each).
	EXPECT_EQ(fit.FindZone("z_b"_crc)->offset, 112);
	// Padding adds up along the way: 200 + 48 of growth + 12 from z_b is 260, aligned to 272.
	EXPECT_EQ(fit.FindZone("z_c"_crc)->offset, 272);
	// 300 + 48 + 24 of earlier padding is 372, aligned to 384.
	EXPECT_EQ(fit.FindZone("z_d"_crc)->offset, 384);
	EXPECT_EQ(fit.FindZone("z_b"_crc)->reservedSize, 144);
	// The stored best size, the growth of z_b and three paddings of 12 make 484, which leaves room
	// for z_d's end at 480.
	EXPECT_EQ(region, 400 + 48 + 36);
	ASSERT_TRUE(fit.AllocateRegion(0));
	ExpectResidentSetsDisjoint(fit);
}

TEST_F(ZoneFit, OrderSearchIsBoundedAndKeepsTheBestOrder)
{
	Script::CSymbolTableEntry* flag = Script::NewSymbol(Vyn::kSearchOrderGlobal);
	flag->SetType(Script::ESymbolType::Integer);
	flag->value.integer = 1;
	Vyn::CFit identity;
	Build(identity, "chain_links", {400, 16, 400, 16, 0, 32});
	// With the search off, ApplyOrder keeps the table order, which gives the size to measure the
	// search against. The flag goes back on before the second fit, which has the same sizes.
	flag->value.integer = 0;
	const int64_t inOrder = identity.ApplyOrder(0);
	flag->value.integer = 1;
	Vyn::CFit searched;
	Build(searched, "chain_links", {400, 16, 400, 16, 0, 32});
	const int64_t best = searched.ApplyOrder(0);
	// The search uses up its allowed rounds and stops there, so its cost stays bounded.
	EXPECT_EQ(searched.GetSearchRounds(), Vyn::kMaxSearchRounds);
	EXPECT_GT(best, 0);
	// Equal is allowed, since the table order may already be the best one found.
	EXPECT_LE(best, inOrder);
	ASSERT_TRUE(searched.AllocateRegion(0));
	ExpectResidentSetsDisjoint(searched);
}

// The start order repeats index 0 and leaves out 2, so it is no permutation of its three named
// zones. ApplyOrder must answer with a negative size, which callers have to check before they
// allocate a region.
TEST_F(ZoneFit, BrokenStartOrderIsAFailureNotAnExit)
{
	const std::string_view text = R"(
WWWZoneOrder = [ 0 0 1 ]
WWWZoneOrder_Names = [ z_a z_b z_c ]
)";
	Script::CQComp compiler;
	std::vector<uint8_t> tokens;
	ASSERT_TRUE(compiler.Compile(text, tokens, "order.q"));
	// Loads into the same symbol table as SetUp did, so the order stands beside the links it
	// refers to.
	ASSERT_TRUE(Script::LoadScriptTextFromMemory("order.qb", tokens));
	Script::CSymbolTableEntry* flag = Script::NewSymbol(Vyn::kSearchOrderGlobal);
	flag->SetType(Script::ESymbolType::Integer);
	flag->value.integer = 1;
	Vyn::CFit fit;
	Build(fit, "chain_links", {16, 16, 16, 16, 0, 0});
	EXPECT_LT(fit.ApplyOrder(0), 0);
}

} // namespace ZoneFitTests
