// Note mappings keyed by section + MIDI note (wrapping), read back as copies and cleared by section; and the random
// streams' state saved and restored by scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "core/random.h"
#include "game/general/note_mappings.h"
#include "game/rules/random_seeds.h"
#include "gel/scripting/values/struct.h"
#include "lib_run_fixture.h"

namespace NoteMappingsTests
{

using ScriptTest::Name;

struct SMappingWorld : LibTest::CRunWorld
{
	SMappingWorld() { AddRows(Game::CNoteMappings::Rows(), mappings); }

	// The `tag` of the mapping found for section + note, or "-" when GetNoteMapping fails.
	std::string Get(uint32_t section, int note)
	{
		char args[64];
		std::snprintf(args, sizeof args, "section = #0x%08X note = %d", section, note);
		const auto call = Call("GetNoteMapping", args);
		if (!call.result)
			return "-";
		Script::CStruct* data = nullptr;
		const char* tag = nullptr;
		if (!call.locals.GetStructure(Name("note_data"), &data) || !data->GetString(Name("tag"), &tag))
			return "?";
		return tag;
	}

	bool Set(uint32_t section, const std::string& mapping)
	{
		char args[32];
		std::snprintf(args, sizeof args, "section = #0x%08X ", section);
		return Call("SetNoteMappings", std::string(args) + "mapping = " + mapping).result;
	}

	Game::CNoteMappings mappings;
};

TEST(NoteMappings, KeysAreSectionPlusNoteAndClearsTakeOnlyTheirSection)
{
	SMappingWorld world;
	const uint32_t verse = Name("verse");
	EXPECT_EQ(world.Get(verse, 60), "-") << "no table yet";
	ASSERT_TRUE(world.Set(verse, "[{midinote = 60 tag = \"v60\"} {midinote = 61 tag = \"v61\"}]"));
	// A section whose checksum is 1 below shares the key of its note 61 with verse's 60; the sum wraps at 2^32.
	ASSERT_TRUE(world.Set(verse - 1, "[{midinote = 61 tag = \"below61\"} {midinote = 70 tag = \"below70\"}]"));
	ASSERT_TRUE(world.Set(0xFFFFFFF0, "[{midinote = 32 tag = \"wrapped\"}]"));
	EXPECT_EQ(world.mappings.Count(), 5);

	struct SLookup
	{
		uint32_t section;
		int note;
		const char* tag;
	};
	const SLookup lookups[] = {
	    {verse, 60, "v60"},
	    {verse, 61, "v61"},
	    {verse, 62, "-"},
	    // Keys only: the first mapping stored under a shared key answers for both sections.
	    {verse - 1, 61, "v60"},
	    {verse - 1, 70, "below70"},
	    {0xFFFFFFF0, 32, "wrapped"},
	    {0x8, 8, "wrapped"},
	};
	for (const SLookup& l : lookups)
		EXPECT_EQ(world.Get(l.section, l.note), l.tag) << std::hex << l.section << " " << std::dec << l.note;

	// Clearing verse removes exactly its two mappings: the others under its keys stay and are found.
	ASSERT_TRUE(world.Call("ClearNoteMappings", "section = verse").result);
	EXPECT_EQ(world.mappings.Count(), 3);
	EXPECT_EQ(world.Get(verse, 61), "-");
	EXPECT_EQ(world.Get(verse - 1, 61), "below61");
	EXPECT_EQ(world.Get(verse, 60), "below61") << "the same key";
	EXPECT_TRUE(world.Call("DumpNoteMappings", "").result);

	// The stored structure is a copy: changing what the caller got does not change the table.
	Script::CStruct* found = nullptr;
	auto call = world.Call(
	    "GetNoteMapping", "section = #0x" +
	                          [&]
	                          {
		                          char hex[16];
		                          std::snprintf(hex, sizeof hex, "%08X", verse - 1);
		                          return std::string(hex);
	                          }() +
	                          " note = 70");
	ASSERT_TRUE(call.locals.GetStructure(Name("note_data"), &found));
	found->AddString(Name("tag"), "changed");
	EXPECT_EQ(world.Get(verse - 1, 70), "below70");

	ASSERT_TRUE(world.Call("ClearNoteMappings", "section = all").result);
	EXPECT_EQ(world.mappings.Count(), 0);
	EXPECT_EQ(world.Get(verse - 1, 70), "-");
}

// The six words saved by GetRandomSeeds and put back by SetRandomSeeds replay the same draws of both streams.
TEST(RandomSeeds, SavedSeedsReplayTheSameDraws)
{
	LibTest::CRunWorld world;
	Mth::CRandom random;
	random.Seed(99);
	Game::CRandomSeeds seeds(random);
	world.AddRows(Game::CRandomSeeds::Rows(), seeds);
	random.Rnd(10);
	random.Rnd2(10);

	const auto saved = world.Call("GetRandomSeeds", "");
	ASSERT_TRUE(saved.result);
	std::string args;
	for (int k = 1; k <= 6; ++k)
	{
		int32_t value = 0;
		ASSERT_TRUE(saved.locals.GetInteger(Name(("seed" + std::to_string(k)).c_str()), &value)) << k;
		args += "seed" + std::to_string(k) + " = " + std::to_string(value) + " ";
	}
	std::vector<int> first;
	for (int k = 0; k < 8; ++k)
		first.push_back(k % 2 == 0 ? random.Rnd(1000) : random.Rnd2(1000));
	ASSERT_TRUE(world.Call("SetRandomSeeds", args).result);
	std::vector<int> again;
	for (int k = 0; k < 8; ++k)
		again.push_back(k % 2 == 0 ? random.Rnd(1000) : random.Rnd2(1000));
	EXPECT_EQ(again, first);
}

} // namespace NoteMappingsTests
