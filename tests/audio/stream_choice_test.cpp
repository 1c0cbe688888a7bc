// Stream choice over stream-choice data compiled from script text: the weighted pick and its random source, the
// choice along the tree and through the patterns, the stream-name table with its wildcards and list references,
// and the script functions PreprocessStreamSets and PlayStreamFromSet playing what they chose.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/sfx.h"
#include "audio/sound_script_functions.h"
#include "audio/stream_choice.h"
#include "audio/stream_sets.h"
#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace StreamChoiceTests
{

using SoundTest::BankFile;

using namespace Crc::literals;
using Script::CStruct;

// Hashes a name at run time, so that the tables below can hold names as plain strings and still
// compare with keys written as _crc literals.
uint32_t Id(const char* name) { return Crc::GenerateChecksumValue(name); }

// Hands out the draws it is given (each already in 0..n-1).
class ScriptedRandom final : public Sfx::IStreamChoiceRandom
{
public:
	explicit ScriptedRandom(std::vector<int> draws) : m_draws(std::move(draws)) {}
	// The draw is not checked against n, so a test must list values below the total weight it
	// expects; lastRange keeps n so that the test can check that total afterwards.
	int Next(int n) override
	{
		lastRange = n;
		// at() throws once the list is used up, so a pick that draws more often than the test
		// planned fails the test instead of reading past the vector.
		return m_draws.at(m_next++);
	}
	int lastRange = 0;

private:
	std::vector<int> m_draws;
	size_t m_next = 0;
};

class SeededRandom final : public Sfx::IStreamChoiceRandom
{
public:
	// A fixed seed gives the same sequence on each run, which keeps the statistical check below
	// repeatable.
	explicit SeededRandom(int32_t seed) { m_stream.Seed(seed); }
	int Next(int n) override { return m_stream.Next(n); }

private:
	Mth::CRandomStream m_stream;
};

// A choice is stored as a checksum without a name of its own, under key 0, beside its parameters.
// If there is none the result stays 0, which matches no expected stream.
uint32_t Chosen(const CStruct& out)
{
	uint32_t name = 0;
	out.GetChecksum(0, &name);
	return name;
}

TEST(StreamChoice, WeightedPickFollowsTheDraw)
{
	CStruct weights;
	weights.AddInteger(Id("a"), 1);
	weights.AddInteger(Id("b"), 3);
	// Extra parameters must arrive in the output next to the chosen name; the second half of the
	// test passes null to show that they are optional.
	CStruct extra;
	extra.AddInteger("vol"_crc, 80);
	struct Case
	{
		int draw; // Next(4) answers this; r = draw + 1
		uint32_t chosen;
	};
	// The weights add up to 1 + 3 = 4, so the pick asks for Next(4). Draw 0 gives r = 1, which
	// falls in the share of "a"; draws 1 to 3 give r = 2 to 4, past that share, and so "b".
	for (const Case c : {Case{0, Id("a")}, Case{1, Id("b")}, Case{2, Id("b")}, Case{3, Id("b")}})
	{
		ScriptedRandom random({c.draw});
		CStruct out;
		ASSERT_TRUE(Sfx::PickWeighted(&weights, &extra, &out, random));
		EXPECT_EQ(random.lastRange, 4);
		EXPECT_EQ(Chosen(out), c.chosen) << "r = " << c.draw + 1;
		int32_t volume = 0;
		EXPECT_TRUE(out.GetInteger("vol"_crc, &volume));
		EXPECT_EQ(volume, 80);
	}
	// Over many seeded draws B comes three times as often as A.
	SeededRandom random(1234);
	// About 1000 picks of "a" and 3000 of "b" are expected. The tolerance of 0.3 on the ratio
	// accepts from 931 to 1081 picks of "a" out of the 4000.
	std::map<uint32_t, int> counts;
	for (int i = 0; i < 4000; ++i)
	{
		CStruct out;
		ASSERT_TRUE(Sfx::PickWeighted(&weights, nullptr, &out, random));
		++counts[Chosen(out)];
	}
	EXPECT_EQ(counts[Id("a")] + counts[Id("b")], 4000);
	EXPECT_NEAR(static_cast<double>(counts[Id("b")]) / counts[Id("a")], 3.0, 0.3);

	struct Refused
	{
		const char* what;
		std::vector<std::pair<const char*, int>> weights;
	};
	// A total weight below 1 leaves no range to draw from: the sums here are 0, 0 and 2 - 5 = -3.
	// Such a pick must fail and leave the output without components, not half filled.
	const Refused refused[] = {
	    {"no component", {}},
	    {"weights summing to 0", {{"a", 0}, {"b", 0}}},
	    {"weights summing below 0", {{"a", 2}, {"b", -5}}},
	};
	for (const Refused& r : refused)
	{
		CStruct bad;
		for (const auto& [name, weight] : r.weights)
			bad.AddInteger(Id(name), weight);
		CStruct out;
		EXPECT_FALSE(Sfx::PickWeighted(&bad, nullptr, &out, random)) << r.what;
		EXPECT_EQ(out.CountComponents(), 0) << r.what;
	}
}

// The stream-choice data and a sound system with a bank of the streams it names.
class StreamChoiceData : public ::testing::Test
{
protected:
	// "streamparams" stands at three depths with different keys or values, so a result shows which
	// level it came from: vol 80 at the root, pitch 150 in rock, pitch 50 in live. rock has
	// explicit weights while jazz has just a names array, which sends the two down different ways
	// of choosing. List b is empty and list c has two entries for the reference cases.
	static constexpr std::string_view kData = R"(
#0xC47133F3 = {
	#0x443C1B86 = { a = [ "rock" "jazz" ] b = [ ] c = [ "x" "y" ] }
	#0x90D78271 = {
		#0x1CA1FF20 = [ { "song_%a_0?" weight = 2 } { "crowd_%a" } ]  // "default", a keyword of the language
		empty_list = [ { "n%bm" } ]
		two_lists = [ { "p%c%c" } ]
	}
	streamparams = { vol = 80 }
	rock = {
		streamparams = { pitch = 150 }
		#0x8C7C3BAA = [ { "rock_a" } { "rock_b" weight = 3 } ]
		weights = { rock_a = 1 rock_b = 3 }
		live = { streamparams = { pitch = 50 } }
	}
	jazz = {
		#0x8C7C3BAA = [ { "jazz_a" } ]
	}
}
)";

	void SetUp() override
	{
		// The data goes through the real compiler and loader, so the tests see the structures a
		// script would produce. Compile errors are reported one by one before the assertion stops
		// the set-up, otherwise just the bare failure would show.
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		const bool compiled = compiler.Compile(kData, tokens, "choice.q");
		for (const auto& error : compiler.GetErrors())
			ADD_FAILURE() << Script::FormatCompileError(error);
		ASSERT_TRUE(compiled);
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("choice.qb", tokens)) << Script::GetLastScriptTextError();
		// The structure lives in the symbol table that m_tableScope made current; the fixture
		// borrows the pointer and does not free it.
		m_data = Script::GetStructure(Sfx::kStreamChoiceData);
		ASSERT_NE(m_data, nullptr);
	}

	// A set structure with letter values under "a", "b", ...
	static void Letters(CStruct& set, std::initializer_list<std::pair<const char*, const char*>> letters)
	{
		// Letter values are stored as checksums, not as strings, so a set saying a = rock can be
		// matched against the tree's keys and against the hashed strings of the data's lists.
		for (const auto& [key, value] : letters)
			set.AddChecksum(Id(key), Id(value));
	}

	// googletest builds a new fixture for each test, so each one loads its data into its own table
	// and cannot meet symbols left by another.
	Script::CSymbolTable m_table;
	CStruct* m_data = nullptr;
	// Declared last: the table is current from SetUp on and stops being so before the other members go.
	Script::CSymbolTable::CScope m_tableScope{m_table};
};

// The names the tests' stream-name test knows.
bool KnownStream(const char* name)
{
	// Some names that the data can form are left out on purpose: crowd_jazz, rock_b, jazz_a, pxx
	// and pyx. The tests use these gaps to see that unknown streams are dropped.
	static const std::set<std::string> known = {"song_rock_01", "song_rock_07", "song_jazz_03", "rock_a",
	                                            "crowd_rock",   "nm",           "pxy",          "pyy"};
	return known.count(name) != 0;
}

TEST_F(StreamChoiceData, TheNameTableExpandsListsAndWildcards)
{
	auto table = std::make_unique<Sfx::CStreamNameTable>();
	ASSERT_TRUE(table->Build(m_data, &KnownStream));
	struct Case
	{
		const char* name;
		std::vector<const char*> streams;
	};
	// The keys are the patterns with their list references filled in but the wildcard kept:
	// "song_%a_0?" with list a gives "song_rock_0?" and "song_jazz_0?", and each key leads to the
	// known streams that match it. The vectors are compared in order, so 01 has to come before 07.
	const Case cases[] = {
	    {"song_rock_0?", {"song_rock_01", "song_rock_07"}},
	    {"song_jazz_0?", {"song_jazz_03"}},
	    {"crowd_rock", {"crowd_rock"}},
	    {"crowd_jazz", {}}, // no such stream: the entry is dropped
	    {"nm", {"nm"}},     // "%b" of an empty list stands for nothing
	    {"pxy", {"pxy"}},   // two references: every combination
	    {"pyy", {"pyy"}},
	    {"rock_a", {"rock_a"}}, // from the tree's names arrays
	    {"rock_b", {}},
	};
	for (const Case& c : cases)
	{
		std::vector<uint32_t> expected;
		for (const char* stream : c.streams)
			expected.push_back(Id(stream));
		const std::span<const uint32_t> found = table->Find(c.name);
		EXPECT_EQ(std::vector<uint32_t>(found.begin(), found.end()), expected) << c.name;
	}
	// The platform's test knows no stream: the table stays empty.
	ASSERT_TRUE(table->Build(m_data, nullptr));
	// This is the same table object that held streams a moment ago, so the check also shows that a
	// new build discards the old contents. A build that finds no stream still counts as a success.
	EXPECT_EQ(table->GetUsedWords(), 0u);
	EXPECT_TRUE(table->Find("rock_a").empty());
	// Without the data's lists or patterns there is nothing to build.
	CStruct nothing;
	EXPECT_FALSE(table->Build(&nothing, &KnownStream));
	EXPECT_FALSE(table->Build(nullptr, &KnownStream));
}

TEST_F(StreamChoiceData, SetsChooseAlongTheTreeOrThroughThePatterns)
{
	struct Case
	{
		const char* what;
		std::initializer_list<std::pair<const char*, const char*>> letters;
		bool knownStreams; // the table built with the tests' stream-name test, else the platform's
		int draw;
		uint32_t chosen; // 0: nothing fits
		float pitch;     // from the nearest "streamparams" of the tree
	};
	// In the "live" case the level has no weights of its own, so rock's apply: draw 3 gives r = 4
	// and rock_b, while the pitch comes from live. The last case gets a stream that jazz's array
	// does not list: jazz_a is unknown, and song_jazz_03 comes from the pattern "song_%a_0?" with
	// a = jazz.
	const Case cases[] = {
	    {"the tree's weights: r = 1 picks rock_a", {{"a", "rock"}}, false, 0, Id("rock_a"), 150.0f},
	    {"the tree's weights: r = 2 picks rock_b", {{"a", "rock"}}, false, 1, Id("rock_b"), 150.0f},
	    {"a deeper level's streamparams", {{"a", "rock"}, {"b", "live"}}, false, 3, Id("rock_b"), 50.0f},
	    {"a missing letter ends the letters", {{"a", "rock"}, {"c", "nowhere"}}, false, 0, Id("rock_a"), 150.0f},
	    {"a missing sub-structure fails", {{"a", "pop"}}, false, 0, 0, 0.0f},
	    {"names without weights and an empty table", {{"a", "jazz"}}, false, 0, 0, 0.0f},
	    {"names found in the table", {{"a", "jazz"}}, true, 0, Id("song_jazz_03"), 100.0f},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Sfx::CStreamNameTable names;
		names.Build(m_data, c.knownStreams ? &KnownStream : nullptr);
		ScriptedRandom random({c.draw});
		CStruct set;
		Letters(set, c.letters);
		// The set carries streamparams as well. Their key differs from those in the data, so
		// finding it in the output proves that the two sources were merged.
		CStruct own;
		own.AddInteger("priority"_crc, 70);
		set.AddStructure("streamparams"_crc, &own);
		CStruct out;
		const bool chosen = Sfx::ChooseStreamFromSet(&set, &out, names, random);
		ASSERT_EQ(chosen, c.chosen != 0);
		if (!chosen)
			continue;
		EXPECT_EQ(Chosen(out), c.chosen);
		int32_t priority = 0;
		EXPECT_TRUE(out.GetInteger("priority"_crc, &priority)) << "the set's own streamparams";
		// Starts at 100 so that a result without a pitch reads as 100, which the jazz case
		// expects: the root's streamparams hold just a vol.
		float pitch = 100.0f;
		out.GetFloat("pitch"_crc, &pitch);
		EXPECT_FLOAT_EQ(pitch, c.pitch);
	}
	// Patterns take the list string whose checksum is the letter value; the pattern's weight goes to each stream.
	Sfx::CStreamNameTable table;
	ASSERT_TRUE(table.Build(m_data, &KnownStream));
	const uint32_t letters[] = {Id("rock")};
	// Draw 2 gives r = 3. song_rock_01 takes r = 1 and 2, song_rock_07 takes 3 and 4, and
	// crowd_rock takes 5, so song_rock_07 is chosen.
	ScriptedRandom random({2, 4});
	CStruct out;
	ASSERT_TRUE(Sfx::ChooseFromStreamPatterns("default"_crc, m_data, letters, &out, table, random));
	EXPECT_EQ(random.lastRange, 5) << "song_rock_01 and song_rock_07 weigh 2 each, crowd_rock 1";
	EXPECT_EQ(Chosen(out), Id("song_rock_07"));
	int32_t volume = 0;
	EXPECT_TRUE(out.GetInteger("vol"_crc, &volume)) << "the data's streamparams";
	CStruct none;
	EXPECT_FALSE(Sfx::ChooseFromStreamPatterns("missing"_crc, m_data, letters, &none, table, random));
}

struct NoConfig final : Sfx::ISoundConfig
{
	// Answers with the caller's fallback, so the sound system runs on its built-in defaults.
	double GetNumber(const char*, double fallback) override { return fallback; }
};

struct NoScripts final : Sfx::ISoundScripts
{
	bool ScriptExists(uint32_t) override { return false; }
	void SpawnAndRun(uint32_t) override {}
};

class BankFiles final : public Sfx::IStreamSetFiles
{
public:
	bool Exists(const char* name, uint32_t) override { return files.count(name) != 0; }
	std::unique_ptr<Sfx::IStreamFile> Open(const char* name, uint32_t) override
	{
		return std::make_unique<BankFile>(files.at(name));
	}
	std::map<std::string, std::vector<uint8_t>> files;
};

TEST_F(StreamChoiceData, PlayStreamFromSetPlaysTheChoiceWithItsParameters)
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = 8000;
	// The objects handed to the sound system are declared before it, so they are destroyed after
	// it.
	Host::CNullAudioDevice device(settings);
	Mix::CAudioMixer mixer(device);
	NoConfig config;
	NoScripts scripts;
	BankFiles files;
	// One draw for the one successful choice: rock's weights add up to 4, and 3 gives r = 4, hence
	// rock_b. A second draw would throw.
	ScriptedRandom random({3});
	Sfx::CSoundSystem sound(
	    {.mixer = mixer, .config = config, .scripts = scripts, .streamSetFiles = files, .streamChoiceRandom = random});
	const auto callSoundFunction = [&sound](const char* name, CStruct* params)
	{ return SoundTest::CallSoundFunction(sound, name, params); };
	Tools::SoundBank bank;
	std::string error;
	ASSERT_TRUE(Tools::BuildSoundBank({{"rock_a", Tools::SubSoundCoding::Pcm16, 8000, 1, 1.0f, 440.0f},
	                                   {"rock_b", Tools::SubSoundCoding::Pcm16, 8000, 1, 1.0f, 330.0f}},
	                                  bank, error));
	// The set is loaded as "b"; the sound system adds the two extensions itself, so both the bank
	// and its index must be present under these names.
	files.files["b.fsb.xen"] = bank.bank;
	files.files["b.dat.xen"] = bank.index;
	Sfx::SEngineSoundParams params;
	params.numSoundInstances = 4;
	ASSERT_TRUE(sound.Init(params));
	ASSERT_GE(sound.LoadStreamSetAndWait("b", 2, nullptr, 256), 0);

	EXPECT_TRUE(callSoundFunction("PreprocessStreamSets", nullptr));
	EXPECT_EQ(sound.GetStreamNames().GetUsedWords(), 0u) << "the platform knows no loose stream files";
	CStruct set;
	Letters(set, {{"a", "rock"}});
	EXPECT_TRUE(callSoundFunction("PlayStreamFromSet", &set));
	const Sfx::CVoice* voice = std::as_const(sound).FindVoice(1);
	ASSERT_NE(voice, nullptr);
	EXPECT_EQ(voice->id, Id("rock_b"));
	// The root's vol 80 would have given 0.8. The full level shows that rock's streamparams are
	// taken in place of the root's and not merged with them.
	EXPECT_NEAR(voice->params.volume.levels[0], 1.0f, 1e-5f) << "the level's streamparams replace the data's";
	EXPECT_NEAR(voice->params.pitch, 1.5f, 1e-5f) << "the tree level's streamparams";

	// The tree has no "pop", so the function answers false and no second voice appears.
	CStruct nowhere;
	Letters(nowhere, {{"a", "pop"}});
	EXPECT_FALSE(callSoundFunction("PlayStreamFromSet", &nowhere));
	EXPECT_EQ(std::as_const(sound).FindVoice(2), nullptr);
}

} // namespace StreamChoiceTests
