// Stream sets and stream voices over the mixer on a no-sound output with a virtual clock: loading one of our banks
// (made in memory by the bank writer), refusals of broken files, playing the song stream, its position, pausing,
// record and voice stealing, handles, and the unit conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/sfx.h"
#include "audio/sound_units.h"
#include "audio/stream_sets.h"
#include "core/crc.h"
#include "log_capture.h"
#include "mixer/audio_mixer.h"
#include "sound_bank_writer.h"
#include "sound_fakes.h"

namespace StreamVoiceTests
{

using SoundTest::ManualClock;
using SoundTest::NoScripts;

// Serves reads from a byte vector it borrows and does not copy. The vector must outlive the file
// object and must not be resized while the file is open. The state starts at 0 and goes to 5 on a
// bad seek or read; nothing here sets it back, so one failure marks the file for the rest of its
// life.
class MemoryFile final : public Sfx::IStreamFile
{
public:
	explicit MemoryFile(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
	int GetState() override { return m_state; }
	void Seek(uint32_t position) override
	{
		// A seek exactly to the end is accepted; a later read of one or more bytes there sets the
		// state to 5. The position is stored even when it is out of range, which is why Read
		// compares it with the size before subtracting.
		if (position > m_bytes.size())
			m_state = 5;
		m_position = position;
	}
	void Read(void* buffer, uint32_t size) override
	{
		// Whole sectors may be asked for past the end: the bytes that are there are given.
		const size_t have = m_position < m_bytes.size() ? std::min<size_t>(size, m_bytes.size() - m_position) : 0;
		// Asking for zero bytes is no error, even at the end. Asking for some and getting none is.
		if (have == 0 && size > 0)
		{
			m_state = 5;
			return;
		}
		// A read that crosses the end is short but successful: with 10 bytes, position 8 and size
		// 4, two bytes are copied, the rest of the buffer is left as it was and the position
		// becomes 10.
		std::memcpy(buffer, m_bytes.data() + m_position, have);
		m_position += static_cast<uint32_t>(have);
		m_lastCount = static_cast<uint32_t>(have);
	}
	uint32_t ReadCounted(void* buffer, uint32_t size) override
	{
		// Read returns early on failure without touching the count, so it is cleared first.
		// Otherwise a failed read would report the count of the read before it.
		m_lastCount = 0;
		Read(buffer, size);
		return m_lastCount;
	}

private:
	const std::vector<uint8_t>& m_bytes;
	uint32_t m_position = 0;
	int m_state = 0;
	uint32_t m_lastCount = 0;
};

// The file store behind the stream sets. Tests edit the map directly to remove or spoil a file
// before it is loaded.
class MemoryFiles final : public Sfx::IStreamSetFiles
{
public:
	bool Exists(const char* name, uint32_t flags) override
	{
		lastFlags = flags;
		return files.count(name) != 0;
	}
	std::unique_ptr<Sfx::IStreamFile> Open(const char* name, uint32_t) override
	{
		auto found = files.find(name);
		// A refused name still passes Exists, so a test can make the open fail after the lookup
		// has succeeded.
		if (found == files.end() || refused == name)
			return nullptr;
		// The opened file refers to the bytes in the map entry. Adding other names leaves it
		// valid, as std::map does not move its entries, but erasing or replacing this name while
		// it is open would not.
		return std::make_unique<MemoryFile>(found->second);
	}
	std::map<std::string, std::vector<uint8_t>> files;
	std::string refused;
	uint32_t lastFlags = 0;
};

// The configuration store with only the stream decode buffer size, which it counts the reads of.
class DecodeBufferConfig final : public Sfx::ISoundConfig
{
public:
	double GetNumber(const char* key, double fallback) override
	{
		if (std::strcmp(key, "Sound.StreamDecodeBufferSize") != 0)
			return fallback;
		// Only reads of this one key are counted, so other settings the sound system asks for do
		// not disturb the count.
		++reads;
		// With no value set, the caller gets back its own fallback, just as for an unknown key.
		return value.value_or(fallback);
	}
	std::optional<double> value;
	int reads = 0;
};

// One output driver, running at the same 8000 as the recipes in DemoSounds.
Host::CNullAudioDevice::Settings Machine()
{
	Host::CNullAudioDevice::Settings settings;
	settings.driverCount = 1;
	settings.sampleRate = 8000;
	return settings;
}

// Streams are looked up by the checksum of the sub-sound's name in its recipe, not by the name of
// the bank file.
uint32_t Id(const char* name) { return Crc::GenerateChecksumValue(name); }

// A complete sound system for one test, with the device, clock, settings and files in the test's
// hands. Nothing moves by itself: time passes only when Frame is called or a test changes the
// clock.
struct Rig
{
	// The number of voices is set here, while the number of stream records is given to each load.
	// The stealing tests make one of the two scarce and leave plenty of the other.
	explicit Rig(int voices = 4)
	    : device(Machine()), mixer(device),
	      sound({.mixer = mixer, .config = config, .scripts = scripts, .clock = clock, .streamSetFiles = files})
	{
		Sfx::SEngineSoundParams params;
		params.numSoundInstances = voices;
		params.maxSoundEntries = 4;
		// The fatal ASSERT macros return from the function they are in and cannot be used in a
		// constructor, so a failed Init is reported and the test goes on.
		EXPECT_TRUE(sound.Init(params));
	}
	// Stores the bank and its index under the two file names the loader looks for; a bank already
	// stored under that name is replaced. A failed ASSERT here leaves only this function, and the
	// calling test continues without the files.
	void AddBank(const char* name, const std::vector<Tools::SubSoundRecipe>& recipes)
	{
		Tools::SoundBank bank;
		std::string error;
		ASSERT_TRUE(Tools::BuildSoundBank(recipes, bank, error)) << error;
		files.files[std::string(name) + ".fsb.xen"] = bank.bank;
		files.files[std::string(name) + ".dat.xen"] = bank.index;
	}
	// One frame: the sound system's update, then `seconds` of output.
	void Frame(double seconds)
	{
		// The update comes before the output, so a voice started since the last frame can get its
		// channel and be heard within this same frame.
		sound.Update();
		device.Advance(seconds);
		// Whole milliseconds, with a fraction dropped: 0.25 seconds adds 250.
		clock.ms += static_cast<uint32_t>(seconds * 1000.0);
		// The frame count goes up by one whatever the length of the frame. Voice ages are measured
		// in these frames, record ages in milliseconds.
		++clock.frames;
	}

	Host::CNullAudioDevice device;
	Mix::CAudioMixer mixer;
	DecodeBufferConfig config;
	NoScripts scripts;
	ManualClock clock;
	MemoryFiles files;
	// Declared last because members are constructed in this order: the device, mixer, clock and
	// files it is given must exist first. It is also destroyed first, while they are still there.
	Sfx::CSoundSystem sound;
};

// The order and the count matter to the tests: song_demo is the first sub-sound, whose payload one
// test overwrites, and another makes the index claim two sounds instead of these three.
std::vector<Tools::SubSoundRecipe> DemoSounds()
{
	return {{"song_demo", Tools::SubSoundCoding::Pcm16, 8000, 2, 2.0f, 440.0f},
	        {"crowd_demo", Tools::SubSoundCoding::ImaAdpcm, 8000, 1, 1.0f, 220.0f},
	        {"guitar_demo", Tools::SubSoundCoding::Pcm16, 8000, 1, 1.0f, 330.0f}};
}

TEST(StreamSet, LoadsOurBankAndFindsItsStreams)
{
	Rig rig;
	rig.AddBank("streams\\demo", DemoSounds());
	// A key is passed here, while other tests load the same kind of bank with a null key. The load
	// must succeed either way.
	const int set = rig.sound.LoadStreamSetAndWait("streams\\demo", 2, "ignored key", 256);
	ASSERT_EQ(set, 9) << "the free list starts at the last slot";
	EXPECT_TRUE(rig.sound.IsStreamSetChecked(set));
	EXPECT_FALSE(rig.sound.IsStreamSetFailed(set));
	for (const char* name : {"song_demo", "crowd_demo", "guitar_demo"})
		EXPECT_TRUE(rig.sound.StreamExists(Id(name))) << name;
	EXPECT_FALSE(rig.sound.StreamExists(Id("nothing")));
	rig.sound.UnloadStreamSet(set);
	EXPECT_FALSE(rig.sound.StreamExists(Id("song_demo")));
	// After the unload the slot answers as failed, so code still holding the old number is not
	// told that the set is usable.
	EXPECT_TRUE(rig.sound.IsStreamSetFailed(set));
}

// "Sound.StreamDecodeBufferSize" is read once, at the first load, and the streams of every set opened from then on
// decode that many frames ahead: truncated, none or a negative value leaving the stream buffer size in charge, and a
// value beyond what a stream can take cut to that.
TEST(StreamSet, TheDecodeBufferSizeIsReadOnceForEveryStream)
{
	struct Case
	{
		const char* title;
		std::optional<double> configured;
		uint32_t frames;
	};
	const Case cases[] = {
	    {"none configured", std::nullopt, 0},
	    {"truncated", 3000.9, 3000},
	    {"negative", -5.0, 0},
	    {"beyond a stream's limit", 1.0e9, Mix::kMaxDecodeBufferFrames},
	};
	for (const Case& c : cases)
	{
		Rig rig;
		rig.config.value = c.configured;
		rig.AddBank("b", DemoSounds());
		rig.AddBank("c", DemoSounds());
		// Turned on before the loads, so that a stream created by a load would be counted along
		// with the one created for the playing voice.
		rig.mixer.SetCallLog(true);
		ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 1, nullptr, 256), 0) << c.title;
		ASSERT_GE(rig.sound.LoadStreamSetAndWait("c", 1, nullptr, 256), 0) << c.title;
		// Two sets have been loaded by now, so a count of one shows that the second load did not
		// ask again.
		EXPECT_EQ(rig.config.reads, 1) << c.title;
		ASSERT_NE(rig.sound.PlayWithParams(Id("song_demo"), Sfx::CSoundParams{}), 0u) << c.title;
		rig.Frame(0.1);
		// The comma belongs to the match: without it, "decode buffer 3000" would also be found in
		// a call with 30000.
		const std::string wanted = "decode buffer " + std::to_string(c.frames) + ",";
		// Counting the calls keeps the check honest: with no CreateStream call in the log, the
		// loop would compare nothing and still pass.
		int opened = 0;
		for (const std::string& call : rig.mixer.GetCalls())
			if (call.rfind("CreateStream(", 0) == 0)
			{
				++opened;
				EXPECT_NE(call.find(wanted), std::string::npos) << c.title << ": " << call;
			}
		EXPECT_EQ(opened, 1) << c.title;
	}
}

TEST(StreamSet, DeviceCodesChooseTheLocation)
{
	struct Case
	{
		int device;
		uint32_t flags;
	};
	// The codes go up in steps of 256 but the flags do not follow one to one: 256 and 512 share a
	// location, as do 768 and 1024. Code 0 falls back to the first location.
	for (const Case c : {Case{256, 256}, Case{512, 256}, Case{768, 512}, Case{1024, 512}, Case{1280, 768},
	                     Case{1536, 1024}, Case{0, 256}})
		EXPECT_EQ(Sfx::GetStreamDeviceFlags(c.device), c.flags) << c.device;
}

TEST(StreamSet, BrokenFilesAreRefusedWithEverythingReleased)
{
	struct Case
	{
		const char* what;
		// A plain function pointer is enough, since the lambdas capture nothing and work only on
		// the files they are handed.
		void (*spoil)(MemoryFiles&);
		bool loads; // the load itself succeeds and the set opens as failed
	};
	const Case cases[] = {
	    {"no bank", [](MemoryFiles& f) { f.files.erase("b.fsb.xen"); }, false},
	    {"bank that cannot be opened", [](MemoryFiles& f) { f.refused = "b.fsb.xen"; }, false},
	    {"index that cannot be opened", [](MemoryFiles& f) { f.refused = "b.dat.xen"; }, false},
	    {"no index", [](MemoryFiles& f) { f.files.erase("b.dat.xen"); }, false},
	    {"index shorter than its count", [](MemoryFiles& f) { f.files["b.dat.xen"].resize(30); }, false},
	    {"index with a huge count", [](MemoryFiles& f) { f.files["b.dat.xen"][0] = 0x7F; }, false},
	    {"index and bank disagree on the count",
	     [](MemoryFiles& f)
	     {
		     auto& index = f.files["b.dat.xen"];
		     // The count is a big-endian word at the start of the index, so byte 3 is its low byte
		     // and three sounds become two. The index is then cut to 8 + 40 = 48 bytes to suit, so
		     // it passes its own size check and the difference shows only against the bank.
		     index[3] = 2;
		     index.resize(8 + 40);
	     },
	     true},
	    {"bank without its magic", [](MemoryFiles& f) { f.files["b.fsb.xen"][0] = 'X'; }, true},
	    {"bank table past its end", [](MemoryFiles& f) { f.files["b.fsb.xen"][12] = 0x7F; }, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		rig.AddBank("b", DemoSounds());
		c.spoil(rig.files);
		LogTest::CLogCapture log;
		if (c.loads)
		{
			// The plain load accepts these files, and the fault appears only when the set is
			// opened. The failed set keeps its slot until it is unloaded.
			const int set = rig.sound.LoadStreamSet("b", 1, nullptr, 256);
			ASSERT_GE(set, 0);
			EXPECT_TRUE(rig.sound.AreStreamSetsOpen());
			EXPECT_TRUE(rig.sound.IsStreamSetFailed(set));
		}
		// The waiting load answers -1 for both kinds of fault, whether found while loading or
		// while opening.
		EXPECT_EQ(rig.sound.LoadStreamSetAndWait("b", 1, nullptr, 256), -1);
		// Every slot is free again: ten loads of a good set succeed.
		rig.AddBank("good", DemoSounds());
		// The set loaded above took slot 9, the first off the free list, and is the test's to
		// unload. The failed waiting load must have given back its own slot, or the ten loads
		// below would run short.
		if (c.loads)
			rig.sound.UnloadStreamSet(9);
		for (int i = 0; i < Sfx::kStreamSetSlotCount; ++i)
			EXPECT_GE(rig.sound.LoadStreamSet("good", 1, nullptr, 256), 0) << i;
		// The same name takes a new slot at each load, so ten loads fill the table and the
		// eleventh is refused.
		EXPECT_EQ(rig.sound.LoadStreamSet("good", 1, nullptr, 256), -1);
	}
}

TEST(StreamSet, RequestsOutsideTheLimitsAreRefused)
{
	const std::string longName(300, 'b');
	struct Case
	{
		const char* what;
		std::string name;
		int records;
		const char* said;
	};
	const Case cases[] = {
	    {"no streams", "b", 0, "1 to 26 can be opened"},
	    {"more streams than there are letters", "b", 27, "1 to 26 can be opened"},
	    {"a name the file names cannot hold", longName, 1, "the name is too long"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		rig.AddBank("b", DemoSounds());
		// A bank is stored under the long name too, so that load cannot fail merely because its
		// bank is absent.
		rig.files.files[longName + ".fsb.xen"] = rig.files.files["b.fsb.xen"];
		LogTest::CLogCapture log;
		EXPECT_EQ(rig.sound.LoadStreamSet(c.name.c_str(), c.records, nullptr, 256), -1);
		// The message is checked as well as the result, because -1 is also the answer to a missing
		// file.
		EXPECT_NE(log.Text().find(c.said), std::string::npos) << log.Text();
		EXPECT_GE(rig.sound.LoadStreamSet("b", 26, nullptr, 256), 0) << "the limits themselves are allowed";
	}
}

TEST(StreamSet, TheEncryptionKeyIsNeverLogged)
{
	Rig rig;
	LogTest::CLogCapture log;
	// Two different failures are logged under one capture: here the bank is absent, and below it
	// exists but its index cannot be opened.
	EXPECT_EQ(rig.sound.LoadStreamSet("missing", 1, "secret-key", 256), -1);
	rig.AddBank("b", DemoSounds());
	rig.files.refused = "b.dat.xen";
	EXPECT_EQ(rig.sound.LoadStreamSet("b", 1, "secret-key", 256), -1);
	EXPECT_EQ(log.Text().find("secret-key"), std::string::npos);
}

TEST(StreamVoice, TheSongStreamPlaysItsPositionGrowsAndStopsWhilePaused)
{
	Rig rig;
	rig.AddBank("b", DemoSounds());
	ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 2, nullptr, 256), 0);
	const uint32_t song = rig.sound.PlayWithParams(Id("song_demo"), Sfx::CSoundParams{});
	ASSERT_EQ(song, 1u) << "handles start at 1";
	EXPECT_TRUE(rig.sound.IsSoundPlaying(song));
	EXPECT_EQ(rig.sound.GetSoundPosition(song), 0u) << "no channel before the frame update";
	rig.Frame(0.25);
	rig.Frame(0.25);
	const uint32_t playing = rig.sound.GetSoundPosition(song);
	// Two frames have made 500 ms of output, which bounds the position from above. The lower bound
	// leaves slack for the stream to get started.
	EXPECT_GE(playing, 200u);
	EXPECT_LE(playing, 500u);
	ASSERT_TRUE(rig.sound.PauseSound(song, true));
	// The result tells whether the pause state changed, not whether the voice is paused.
	EXPECT_FALSE(rig.sound.PauseSound(song, true)) << "already paused";
	rig.Frame(0.25);
	// The position is sampled after one paused frame and compared after another, so the test does
	// not depend on what was still under way at the moment of the pause.
	const uint32_t paused = rig.sound.GetSoundPosition(song);
	rig.Frame(0.25);
	EXPECT_EQ(rig.sound.GetSoundPosition(song), paused);
	EXPECT_TRUE(rig.sound.IsSoundPlaying(song)) << "a paused voice still counts as playing";
	ASSERT_TRUE(rig.sound.PauseSound(song, false));
	rig.Frame(0.25);
	EXPECT_GT(rig.sound.GetSoundPosition(song), paused);
	// The two-second stream ends; the next update retires the voice and its handle is gone.
	for (int i = 0; i < 12; ++i)
		rig.Frame(0.25);
	EXPECT_FALSE(rig.sound.IsSoundPlaying(song));
	// Handles are never reused.
	EXPECT_EQ(rig.sound.PlayWithParams(Id("crowd_demo"), Sfx::CSoundParams{}), 2u);
	// 0 means that nothing was started, which is why real handles begin at 1.
	EXPECT_EQ(rig.sound.PlayWithParams(Id("nothing"), Sfx::CSoundParams{}), 0u);
}

// A stream in a loaded set starts at once and its data opens in the background: a name no set holds answers 0,
// while a stream whose data is not a sound answers a handle, says why at the next update and stops there, so that
// the caller who asks after it learns it cannot open; its record plays the next stream.
TEST(StreamVoice, AStreamThatCannotOpenStopsAtTheNextUpdate)
{
	Rig rig;
	rig.AddBank("b", DemoSounds());
	// The first sub-sound's payload (its offset is the bank's third big-endian word) made into no sound at all.
	std::vector<uint8_t>& bank = rig.files.files["b.fsb.xen"];
	const uint32_t offset = uint32_t(bank[8]) << 24 | uint32_t(bank[9]) << 16 | uint32_t(bank[10]) << 8 | bank[11];
	// Keeps the memset below inside the bank, should the layout written by the bank writer change.
	ASSERT_LT(offset + 64, bank.size());
	std::memset(bank.data() + offset, 'x', 64);
	// The load still succeeds: it does not examine the payload, so the damage comes to light only
	// when the stream is played. With a single record, the last part of the test can show that the
	// record was given back.
	ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 1, nullptr, 256), 0);

	EXPECT_EQ(rig.sound.PlayWithParams(Id("not_in_the_set"), Sfx::CSoundParams{}), 0u);
	// Capturing starts after the load, so the message looked for below must come from playing the
	// stream.
	LogTest::CLogCapture log;
	const uint32_t broken = rig.sound.PlayWithParams(Id("song_demo"), Sfx::CSoundParams{});
	ASSERT_NE(broken, 0u) << "the set holds the stream: it is started and opens in the background";
	EXPECT_TRUE(rig.sound.IsSoundPlaying(broken));
	rig.Frame(0.1);
	EXPECT_FALSE(rig.sound.IsSoundPlaying(broken)) << "stopped by the update that found the open failed";
	EXPECT_TRUE(rig.sound.IsPreloadDone(broken)) << "a preload waiting for it ends";
	EXPECT_TRUE(log.Contains("cannot be opened")) << log.Text();

	const uint32_t next = rig.sound.PlayWithParams(Id("guitar_demo"), Sfx::CSoundParams{});
	ASSERT_NE(next, 0u) << "the one record is free again";
	rig.Frame(0.2);
	rig.Frame(0.2);
	EXPECT_GE(rig.sound.GetSoundPosition(next), 150u);
}

TEST(StreamVoice, AdpcmAndPcmSubSoundsBothPlay)
{
	Rig rig;
	rig.AddBank("b", DemoSounds());
	// Two records, because both streams play at the same time and each needs its own.
	ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 2, nullptr, 256), 0);
	const uint32_t crowd = rig.sound.PlayWithParams(Id("crowd_demo"), Sfx::CSoundParams{});
	const uint32_t guitar = rig.sound.PlayWithParams(Id("guitar_demo"), Sfx::CSoundParams{});
	rig.Frame(0.3);
	rig.Frame(0.2);
	EXPECT_GE(rig.sound.GetSoundPosition(crowd), 150u);
	EXPECT_GE(rig.sound.GetSoundPosition(guitar), 150u);
}

TEST(StreamVoice, RecordStealingFollowsPriorityAndTheGraceTime)
{
	struct Case
	{
		const char* what;
		int holder;
		int asker;
		uint32_t sinceTaken; // ms since the record was last taken
		// At equal priority the asker wins only while the take is recent: 400 ms later it gets the
		// record, 501 ms later it does not. A higher priority wins even after 5000 ms.
		bool stolen;
	};
	// The holder took the record from a priority-10 voice at 1000 ms; the asker comes `sinceTaken` later.
	const Case cases[] = {
	    {"higher priority holds it", 60, 50, 0, false},
	    {"equal priority within 500 ms of the take", 50, 50, 400, true},
	    {"equal priority after 500 ms", 50, 50, 501, false},
	    {"higher priority asks", 40, 50, 5000, true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		rig.AddBank("b", DemoSounds());
		// One record for three sounds, while the rig has four voices: the fight is over the record
		// and not over a voice.
		ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 1, nullptr, 256), 0);
		Sfx::CSoundParams params;
		params.priority = 10;
		const uint32_t first = rig.sound.PlayWithParams(Id("guitar_demo"), params);
		ASSERT_NE(first, 0u);
		params.priority = c.holder;
		// Each holder priority in the table is above 10, so this always takes the record from the
		// first voice and starts the time that `sinceTaken` counts from.
		const uint32_t holder = rig.sound.PlayWithParams(Id("song_demo"), params);
		ASSERT_NE(holder, 0u);
		// Only the milliseconds move and no update runs, so the cases differ in nothing but the
		// age of the take.
		rig.clock.ms += c.sinceTaken;
		params.priority = c.asker;
		const uint32_t asker = rig.sound.PlayWithParams(Id("crowd_demo"), params);
		EXPECT_EQ(asker != 0, c.stolen);
		rig.sound.Update();
		EXPECT_FALSE(rig.sound.IsSoundPlaying(first));
		// With one record, exactly one of the two can go on: either the asker was refused or the
		// holder has lost its voice.
		EXPECT_EQ(rig.sound.IsSoundPlaying(holder), !c.stolen);
	}
}

TEST(StreamVoice, VoiceStealingTakesTheOldestOnlyAfter360Frames)
{
	struct Case
	{
		const char* what;
		uint32_t age; // frames the first voice has played when the third asks
		int newPriority;
		int stolen; // 1 the first (oldest), 2 the second (the first found), 0 refused
	};
	const Case cases[] = {
	    {"oldest has played 360 frames or less: the first found", 360, 50, 2},
	    {"oldest has played more than 360 frames: the oldest", 361, 50, 1},
	    {"lower priority is refused", 400, 40, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// The reverse of the record test: two voices and three records, so the third sound finds a
		// record but no free voice.
		Rig rig(2);
		rig.AddBank("b", DemoSounds());
		ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 3, nullptr, 256), 0);
		Sfx::CSoundParams params;
		params.priority = 50;
		const uint32_t start = rig.clock.frames;
		const uint32_t first = rig.sound.PlayWithParams(Id("song_demo"), params);
		// The second voice starts 10 frames later, which makes the first one clearly the oldest.
		rig.clock.frames += 10;
		const uint32_t second = rig.sound.PlayWithParams(Id("crowd_demo"), params);
		ASSERT_NE(second, 0u);
		// Set from the start and not added to the last value, so the age is that of the first
		// voice: at 361 the second has played 351 frames. 360 is still too young and 361 is the
		// first age that counts.
		rig.clock.frames = start + c.age;
		params.priority = c.newPriority;
		const uint32_t third = rig.sound.PlayWithParams(Id("guitar_demo"), params);
		// No update runs between the play and these checks: the stolen voice must be gone as soon
		// as the new one has its handle.
		EXPECT_EQ(third != 0, c.stolen != 0);
		EXPECT_EQ(rig.sound.IsSoundPlaying(first), c.stolen != 1);
		EXPECT_EQ(rig.sound.IsSoundPlaying(second), c.stolen != 2);
	}
}

TEST(StreamVoice, VolumeAndPitchAreLimited)
{
	Rig rig;
	rig.AddBank("b", DemoSounds());
	ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 1, nullptr, 256), 0);
	const uint32_t song = rig.sound.PlayWithParams(Id("song_demo"), Sfx::CSoundParams{});
	ASSERT_TRUE(rig.sound.SetSoundVolume(song, 5.0f, 5.0f));
	ASSERT_TRUE(rig.sound.SetSoundPitch(song, 20.0f));
	Sfx::CSoundParams params;
	ASSERT_TRUE(rig.sound.GetSoundParams(song, params));
	// The limits match those of the unit conversions: 4.0 is 400 percent or 12 decibels, and 16.0
	// is 1600 percent or 48 semitones.
	EXPECT_FLOAT_EQ(params.volume.levels[0], 4.0f);
	EXPECT_FLOAT_EQ(params.volume.levels[1], 5.0f) << "only the first value is limited";
	EXPECT_FLOAT_EQ(params.pitch, 16.0f);
	// A handle that was never given out changes nothing and answers false.
	EXPECT_FALSE(rig.sound.SetSoundVolume(999, 1.0f, 1.0f));
}

// A fresh record's positional defaults, also as a playing voice's parameters give them back: a dropoff distance
// of 25 and positions that are points (w = 1), velocities and the facing directions (w = 0).
TEST(StreamVoice, PositionalDefaultsReadBack)
{
	Rig rig;
	rig.AddBank("b", DemoSounds());
	ASSERT_GE(rig.sound.LoadStreamSetAndWait("b", 1, nullptr, 256), 0);
	const uint32_t song = rig.sound.PlayWithParams(Id("song_demo"), Sfx::CSoundParams{});
	Sfx::CSoundParams readBack;
	ASSERT_TRUE(rig.sound.GetSoundParams(song, readBack));
	struct Case
	{
		const char* what;
		// A reference, so each case looks at the record itself; both records outlive the loop.
		const Sfx::CSoundParams& params;
	};
	const Sfx::CSoundParams fresh;
	for (const Case& c : {Case{"a fresh record", fresh}, Case{"read back from a voice", readBack}})
	{
		SCOPED_TRACE(c.what);
		EXPECT_FLOAT_EQ(c.params.dropoffDistance, 25.0f);
		EXPECT_EQ(c.params.dropoffFunction, 0);
		struct Point
		{
			const char* name;
			const Mth::Vector& value;
			float w;
		};
		const Point points[] = {
		    {"listenerPosition", c.params.listenerPosition, 1.0f},
		    {"sourcePosition", c.params.sourcePosition, 1.0f},
		    {"referencePoint", c.params.referencePoint, 1.0f},
		    {"listenerVelocity", c.params.listenerVelocity, 0.0f},
		    {"sourceVelocity", c.params.sourceVelocity, 0.0f},
		    {"orientation", c.params.orientation, 0.0f},
		};
		for (const Point& p : points)
		{
			EXPECT_FLOAT_EQ(p.value.x, 0.0f) << p.name;
			EXPECT_FLOAT_EQ(p.value.y, 0.0f) << p.name;
			EXPECT_FLOAT_EQ(p.value.z, 0.0f) << p.name;
			EXPECT_FLOAT_EQ(p.value.w, p.w) << p.name;
		}
	}
}

// Six decibels count as exactly a factor of two, so 12 gives 400 where the usual 20 log10 rule
// would give about 398. Twelve semitones also double the value.
TEST(SoundUnits, ConversionsAndTheirLimits)
{
	struct Case
	{
		float (*convert)(float);
		float in;
		float out;
	};
	// Values past the limits are cut: 20 decibels gives the 400 of 12, and 60 semitones the 1600
	// of 48. The lower semitone limit is a step to silence: by the formula -48 would give 6.25
	// percent, but the answer is 0. The way back ends at -100 decibels and -48 semitones, so no
	// logarithm of zero comes out.
	const Case cases[] = {
	    {Sfx::DecibelsToPercent, -6.0f, 50.0f},      {Sfx::DecibelsToPercent, 0.0f, 100.0f},
	    {Sfx::DecibelsToPercent, 12.0f, 400.0f},     {Sfx::DecibelsToPercent, 20.0f, 400.0f},
	    {Sfx::DecibelsToPercent, -100.0f, 0.0f},     {Sfx::SemitonesToPercent, 12.0f, 200.0f},
	    {Sfx::SemitonesToPercent, 60.0f, 1600.0f},   {Sfx::SemitonesToPercent, -48.0f, 0.0f},
	    {Sfx::PercentToDecibels, 100.0f, 0.0f},      {Sfx::PercentToDecibels, 0.0f, -100.0f},
	    {Sfx::PercentToDecibels, 400.0f, 12.0f},     {Sfx::PercentToSemitones, 0.001f, -48.0f},
	    {Sfx::PercentToSemitones, 100000.0f, 48.0f},
	};
	for (const Case& c : cases)
		EXPECT_NEAR(c.convert(c.in), c.out, 0.01f) << c.in;
}

} // namespace StreamVoiceTests
