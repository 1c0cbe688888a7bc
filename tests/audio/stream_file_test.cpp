// The stream file callbacks against an in-memory file, and the stream-set slot table they find records in.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/stream_file.h"

namespace StreamFileTests
{

using Mix::AudioResult;

// A set's open file in memory: its state, and what it was asked.
class MemoryStreamFile final : public Sfx::IStreamFile
{
public:
	// Neighbouring bytes differ and the values repeat just every 256 bytes, so data copied from a
	// slightly wrong offset is noticed. Byte 0 is 3, byte 1 is 10, byte 36 is 255 and byte 37
	// wraps to 6.
	explicit MemoryStreamFile(uint32_t length) : bytes(length)
	{
		for (uint32_t i = 0; i < length; ++i)
			bytes[i] = static_cast<uint8_t>(i * 7 + 3);
	}

	int GetState() override { return state; }
	void Seek(uint32_t position) override
	{
		seeks.push_back(position);
		this->position = position;
	}
	void Read(void* buffer, uint32_t size) override
	{
		requests.push_back(size);
		// A failing read is still counted as a request, but it leaves the buffer and the position
		// alone; the failure shows in the state afterwards, not in a return value.
		if (failOnRead)
		{
			state = 5;
			return;
		}
		// Like the file layer, whole sectors: the bytes past the end read as zero.
		auto* out = static_cast<uint8_t*>(buffer);
		for (uint32_t i = 0; i < size; ++i)
			out[i] = position + i < bytes.size() ? bytes[position + i] : 0;
		// Moves by the full request even past the end, whereas the record's own position counts
		// just the bytes that exist.
		position += size;
	}

	std::vector<uint8_t> bytes;
	// The tests treat 0 as ready, 1 as busy and anything above 1 as failed.
	int state = 0;
	bool failOnRead = false;
	uint32_t position = 0;
	std::vector<uint32_t> seeks;
	std::vector<uint32_t> requests;
};

class StreamFile : public testing::Test
{
protected:
	static constexpr uint32_t kLength = 10000;

	void SetUp() override
	{
		// A new slot table hands out slot 9 first, and the name "jb" depends on that: "j" is the
		// tenth letter, for slot 9, and "b" the second, for record 1. Record 0 gets no file.
		set = slots.Take();
		ASSERT_EQ(set, 9);
		records[1].file = &file;
		records[1].bankLock = &lock;
		records[1].length = kLength;
		ASSERT_TRUE(slots.SetRecords(set, records));
		context.sets = &slots;
		context.discError = &discError;
		callbacks = Sfx::MakeStreamFileCallbacks(context);
	}

	// Opens record 1 of slot 9: "jb".
	void* Open()
	{
		uint32_t size = 0;
		void* handle = nullptr;
		EXPECT_EQ(callbacks.open("jb", size, handle, callbacks.user), AudioResult::Ok);
		EXPECT_EQ(size, kLength);
		return handle;
	}

	MemoryStreamFile file{kLength};
	Sys::CCriticalSection lock;
	Sfx::CStreamFileRecord records[2];
	Sfx::CStreamSetSlots slots;
	Sfx::CDiscErrorFlags discError;
	Sfx::SStreamFileContext context;
	Mix::AudioFileCallbacks callbacks;
	int set = -1;
};

TEST_F(StreamFile, ReadsReportTheBytesThereAndAskTheFileForWholeSectorsAtTheEnd)
{
	struct Case
	{
		const char* what;
		uint32_t seek;
		uint32_t size; // the caller's buffer
		uint32_t bytes;
		uint32_t request; // to the file; 0: none
		AudioResult result;
	};
	// A read that crosses the end asks for the remaining bytes rounded up to 2048: from 8192 there
	// are 10000 - 8192 = 1808 left, so 2048 is requested, and from 6144 there are 3856 left, so
	// 4096. A read ending exactly on the last byte passes its size on unrounded and is still Ok;
	// end of file comes with a read that gets less than it asked for.
	const Case cases[] = {
	    {"inside the file", 2048, 4096, 4096, 4096, AudioResult::Ok},
	    {"up to the last byte", 6000, 4000, 4000, 4000, AudioResult::Ok},
	    {"across the end", 8192, 4096, 1808, 2048, AudioResult::FileEof},
	    {"across the end, two sectors left", 6144, 8192, 3856, 4096, AudioResult::FileEof},
	    {"at the end", kLength, 2048, 0, 0, AudioResult::FileEof},
	    {"a seek past the end clamps to it", 50000, 2048, 0, 0, AudioResult::FileEof},
	    {"a buffer smaller than the sector", 9990, 100, 10, 2048, AudioResult::FileEof},
	};
	void* handle = Open();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		file.requests.clear();
		ASSERT_EQ(callbacks.seek(handle, c.seek, callbacks.user), AudioResult::Ok);
		const uint32_t from = records[1].position;
		EXPECT_EQ(from, std::min(c.seek, kLength));
		// Guard bytes after the caller's buffer must survive any read.
		std::vector<uint8_t> buffer(c.size + 4096, 0xEE);
		// Starts at a value no case expects, so a callback that forgets to set the count is caught
		// even where the answer is 0.
		uint32_t got = 12345;
		EXPECT_EQ(callbacks.read(handle, buffer.data(), c.size, got, callbacks.user), c.result);
		EXPECT_EQ(got, c.bytes);
		EXPECT_EQ(file.requests, c.request == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.request});
		EXPECT_EQ(records[1].position, from + c.bytes);
		EXPECT_EQ(std::memcmp(buffer.data(), file.bytes.data() + from, got), 0);
		// Matters most for the last case, where the file is asked for 2048 bytes although the
		// caller's buffer has room for 100.
		for (size_t i = c.size; i < buffer.size(); ++i)
			ASSERT_EQ(buffer[i], 0xEE) << "written past the caller's buffer at " << i;
	}
}

TEST_F(StreamFile, AFailedFileReadsNothingAndRaisesTheDiscErrorOnlyWhenWatched)
{
	struct Case
	{
		const char* what;
		int stateBefore;
		bool failOnRead;
		bool watch;
		bool seen;
		size_t requests;
	};
	// With state 4 no request reaches the file, so the state is looked at before reading; with
	// failOnRead one request is made and the failure is found afterwards. The watch flag decides
	// whether the error is recorded, not what the read returns.
	const Case cases[] = {
	    {"the read fails, watched", 0, true, true, true, 1},
	    {"the read fails, not watched", 0, true, false, false, 1},
	    {"failed before the seek", 4, false, true, true, 0},
	    {"busy is not a failure", 1, false, true, false, 1},
	};
	void* handle = Open();
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		file.state = c.stateBefore;
		file.failOnRead = c.failOnRead;
		file.requests.clear();
		discError.watch = c.watch;
		discError.seen = false;
		// A successful case moves the position on, so it goes back to 0 to keep the position check
		// the same for each case.
		records[1].position = 0;
		std::vector<uint8_t> buffer(2048);
		uint32_t got = 99;
		const AudioResult result = callbacks.read(handle, buffer.data(), 2048, got, callbacks.user);
		const bool failed = c.stateBefore > 1 || c.failOnRead;
		EXPECT_EQ(result, failed ? AudioResult::FileDiskEjected : AudioResult::Ok);
		EXPECT_EQ(got, failed ? 0u : 2048u);
		EXPECT_EQ(records[1].position, failed ? 0u : 2048u);
		EXPECT_EQ(discError.seen.load(), c.seen);
		EXPECT_EQ(file.requests.size(), c.requests);
	}
}

TEST_F(StreamFile, OpenFindsTheRecordByItsTwoLettersAndStartsItAtZero)
{
	// A leftover position from earlier use must not survive the next open.
	records[1].position = 777;
	void* handle = Open();
	EXPECT_EQ(handle, &records[1]);
	EXPECT_EQ(records[1].position, 0u);
	EXPECT_EQ(callbacks.close(handle, callbacks.user), AudioResult::Ok);

	// Each name breaks one condition: record 2 is past the two given, slot 0 was never taken, one
	// letter is too short and three too long, an empty name has no letters, and capitals do not
	// count.
	for (const char* name : {"jc", "ab", "j", "jbb", "", "Jb"})
	{
		uint32_t size = 1;
		void* none = nullptr;
		EXPECT_EQ(callbacks.open(name, size, none, callbacks.user), AudioResult::FileNotFound) << name;
		EXPECT_EQ(none, nullptr);
	}
}

TEST(StreamSetSlots, TheFreeListRunsFromTheLastSlotDownAndATakeFromAnEmptyOneFails)
{
	Sfx::CStreamSetSlots slots;
	EXPECT_EQ(slots.GetFreeHead(), 9);
	EXPECT_EQ(slots.GetUsedHead(), -1);
	for (int expected = 9; expected >= 0; --expected)
	{
		EXPECT_EQ(slots.Take(), expected);
		EXPECT_EQ(slots.GetUsedHead(), expected) << "the newest set heads the used list";
	}
	EXPECT_EQ(slots.Take(), -1) << "every slot in use";
	// With the other slots in use, 4 is now the one free slot, so the last Take has to return it.
	// Until then it refuses a second Put and also records; 10 is outside the range 0 to 9.
	EXPECT_TRUE(slots.Put(4));
	EXPECT_FALSE(slots.Put(4)) << "already free";
	EXPECT_FALSE(slots.Put(10));
	EXPECT_FALSE(slots.SetRecords(4, {}));
	EXPECT_EQ(slots.Take(), 4);
	// The used list still holds every other slot once, newest first.
	std::vector<int> used;
	for (int index = slots.GetUsedHead(); index >= 0; index = slots.GetNext(index))
		used.push_back(index);
	// The first round left 0 newest and 9 oldest. Putting 4 back took it from the middle, so 3
	// must now lead to 5, and taking it again placed it at the head.
	EXPECT_EQ(used, (std::vector<int>{4, 0, 1, 2, 3, 5, 6, 7, 8, 9}));
	slots.Reset();
	EXPECT_EQ(slots.GetFreeHead(), 9);
	EXPECT_FALSE(slots.IsUsed(4));
}

} // namespace StreamFileTests
