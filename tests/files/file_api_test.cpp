/*
 * Drives the public File calls: opens, reads, writes, path requests, whole-file loads and the poll
 * module. An asynchronous call queues a request and returns; a device pass carries it out; its
 * completion then waits in a FIFO until the poll calls the callback. The tests take these steps
 * apart: Drain runs the device work alone, while Frame also polls. Path requests skip the FIFO and
 * call back from the device pass. Synchronous calls do the work before they return, yet the
 * callbacks of open and close still come through the poll.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async_file_fixture.h"
#include "core/crc.h"
#include "core/mem_alloc.h"
#include "core/task.h"
#include "files/async_file_poll.h"
#include "files/file_api.h"
#include "files/file_writer.h"
#include "gel/scripting/loading/qb_file.h"
#include "qb_writer.h"

namespace FileApiTests
{

using namespace AsyncFileTest;
using File::RequestOp;
using File::OpenFlag::kCreate;
using File::OpenFlag::kSynchronous;
using File::OpenFlag::kWrite;

class FileApi : public FileSystemFixture
{
};

TEST_F(FileApi, AsynchronousReadIsDeliveredOnlyByThePoll)
{
	const Bytes data = Pattern(5000);
	WriteFile(GameData("a.bin"), data);
	Bytes buffer(6144);
	File::CFileHandle* handle =
	    File::Open("a.bin", 0, File::LocationArg::kGameData, 0, &Recorder::Callback, &m_recorder, 11);
	ASSERT_NE(handle, nullptr);
	// 0 means the read was queued; it is accepted although the open before it has not run yet.
	EXPECT_EQ(File::Read(handle, buffer.data(), 5000, &Recorder::Callback, &m_recorder, 12), 0);
	EXPECT_TRUE(m_recorder.deliveries.empty());
	Drain();
	EXPECT_TRUE(m_recorder.deliveries.empty()) << "completions wait for the poll";
	Frame();
	ASSERT_EQ(m_recorder.deliveries.size(), 2u);
	EXPECT_EQ(m_recorder.deliveries[0].op, RequestOp::Open);
	EXPECT_EQ(m_recorder.deliveries[0].result, 0);
	EXPECT_EQ(m_recorder.deliveries[0].extra, 11u);
	EXPECT_EQ(m_recorder.deliveries[1].op, RequestOp::Read);
	EXPECT_EQ(m_recorder.deliveries[1].result, 5000);
	EXPECT_EQ(m_recorder.deliveries[1].handle, handle);
	for (const Delivery& delivery : m_recorder.deliveries)
		EXPECT_TRUE(delivery.duringPoll);
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5000), data);
	File::Close(handle);
	Drain();
	EXPECT_EQ(m_system->GetFreeRequestCount(), File::CAsyncFileSys::kRequestCount);
}

TEST_F(FileApi, SizesAreRoundedToSectors)
{
	// One byte past a sector costs a whole one: 2049 gives 2 * 2048 = 4096, and 5000 gives 3 *
	// 2048 = 6144.
	const struct
	{
		size_t bytes;
		int64_t size;
	} cases[] = {{0, 0}, {1, 2048}, {2048, 2048}, {2049, 4096}, {5000, 6144}};
	for (const auto& c : cases)
	{
		WriteFile(GameData("s.bin"), Pattern(c.bytes));
		File::CFileHandle* sync = File::Open("s.bin", kSynchronous, File::LocationArg::kGameData);
		ASSERT_NE(sync, nullptr);
		EXPECT_EQ(File::GetFileSize(sync), c.size) << c.bytes << " bytes, synchronous";
		File::Close(sync);
		File::CFileHandle* async = File::Open("s.bin", 0, File::LocationArg::kGameData);
		ASSERT_NE(async, nullptr);
		// Asked before the open ran: the call runs device passes itself.
		EXPECT_EQ(File::GetFileSize(async), c.size) << c.bytes << " bytes, asynchronous";
		File::Close(async);
		Drain();
		EXPECT_EQ(File::GetFileSizeByName("s.bin", File::LocationArg::kGameData), c.size);
	}
	// A missing file and an empty one both report 0, so the size cannot tell them apart.
	EXPECT_EQ(File::GetFileSizeByName("missing.bin", File::LocationArg::kGameData), 0);
	EXPECT_EQ(File::GetSectorSize(), 2048u);
}

TEST_F(FileApi, LocationResolution)
{
	// The location number sits in bits 8 to 11 of the argument: 1280 is 5 << 8 and resolves to
	// 768. Zero means the top of the location stack, which starts as 1 and so gives 256. 0xF00
	// falls back to 256 as well.
	const struct
	{
		uint32_t argument;
		uint32_t resolved;
	} cases[] = {{0, 256},    {256, 256},   {512, 256},  {768, 512},  {1024, 512},
	             {1280, 768}, {1536, 1024}, {1792, 256}, {0xF00, 256}};
	for (const auto& c : cases)
		EXPECT_EQ(File::ResolveLocation(c.argument), c.resolved) << c.argument;

	EXPECT_EQ(File::GetLocation(), 1u);
	ASSERT_TRUE(File::PushLocation(5, 77));
	EXPECT_EQ(File::GetLocationWord(), 77u);
	EXPECT_EQ(File::ResolveLocation(0), 768u);
	// The stack holds its first entry and the one pushed above, so counting from 2 fills it to
	// kLocationDepth. The pops then start at 1 and leave that first entry in place.
	for (int i = 2; i < File::CAsyncFileSys::kLocationDepth; ++i)
		EXPECT_TRUE(File::PushLocation(1, 0));
	EXPECT_FALSE(File::PushLocation(6, 0)) << "a ninth entry is refused";
	for (int i = 1; i < File::CAsyncFileSys::kLocationDepth; ++i)
		EXPECT_TRUE(File::PopLocation());
	EXPECT_EQ(File::GetLocation(), 1u);
	EXPECT_TRUE(File::PopLocation());
	EXPECT_FALSE(File::PopLocation());
	EXPECT_EQ(File::ResolveLocation(0), 256u) << "an empty stack means game data";

	EXPECT_TRUE(File::IsLocationAvailable(1));
	EXPECT_FALSE(File::IsLocationAvailable(3)) << "the cache location is never available";
}

TEST_F(FileApi, DeviceModeFromFlags)
{
	// The 0x100 is the game data location. Without kStream 0x20 is added, kSynchronous adds 0x10,
	// kWrite adds 2 and kCreate adds 4. The lowest bit is set unless kCreate comes without kWrite:
	// kCreate alone gives 0x124, and with kWrite it is 0x127.
	const struct
	{
		uint32_t flags;
		uint32_t mode;
	} cases[] = {
	    {File::OpenFlag::kStream, 0x101},
	    {0, 0x121},
	    {kWrite, 0x123},
	    {kCreate, 0x124},
	    {kWrite | kCreate, 0x127},
	    {File::OpenFlag::kStream | kCreate, 0x104},
	    {kSynchronous | kWrite | kCreate, 0x137},
	};
	WriteFile(GameData("m.bin"), Pattern(10));
	for (const auto& c : cases)
	{
		File::CFileHandle* handle = File::Open("m.bin", c.flags, File::LocationArg::kGameData);
		ASSERT_NE(handle, nullptr);
		EXPECT_EQ(handle->mode & 0xFFF, c.mode) << std::hex << c.flags;
		File::Close(handle);
		Drain();
	}
}

TEST_F(FileApi, HandleNameKeepsItsFirst127Characters)
{
	const std::string name(140, 'n');
	// No file has this name, but an asynchronous open returns a handle before it looks, and that
	// is enough to read the name back.
	File::CFileHandle* handle = File::Open(name.c_str(), 0, File::LocationArg::kGameData);
	ASSERT_NE(handle, nullptr);
	EXPECT_EQ(std::string(File::GetHandleName(handle)), name.substr(0, 127));
	File::SetHandleTag(handle, 9);
	EXPECT_EQ(handle->tag, 9u);
	File::Close(handle);
	Drain();
}

TEST_F(FileApi, CloseCompletionCarriesNoHandle)
{
	WriteFile(GameData("c.bin"), Pattern(10));
	for (uint32_t flags : {0u, kSynchronous})
	{
		m_recorder.deliveries.clear();
		File::CFileHandle* handle = File::Open("c.bin", flags, File::LocationArg::kGameData);
		ASSERT_NE(handle, nullptr);
		EXPECT_EQ(File::Close(handle, &Recorder::Callback, &m_recorder), 0);
		// Even a synchronous close, finished by now, leaves its callback to the poll. The delivery
		// carries null, so a callback that needs to know which file was closed must get that
		// through its user pointer.
		EXPECT_TRUE(m_recorder.deliveries.empty());
		Frame();
		ASSERT_EQ(m_recorder.deliveries.size(), 1u) << flags;
		EXPECT_EQ(m_recorder.deliveries[0].op, RequestOp::Close);
		EXPECT_EQ(m_recorder.deliveries[0].handle, nullptr);
		EXPECT_EQ(m_recorder.deliveries[0].result, 0);
		EXPECT_TRUE(m_recorder.deliveries[0].duringPoll);
	}
}

TEST_F(FileApi, PathRequestsAreDeliveredAtOnceByTheirThread)
{
	WriteFile(GameData("gone.bin"), Pattern(10));
	EXPECT_EQ(File::DeleteFile("gone.bin", 0, File::LocationArg::kGameData, &Recorder::Callback, &m_recorder), 0);
	EXPECT_EQ(File::CreateDirectory("made\\deep", 0, File::LocationArg::kGameData, &Recorder::Callback, &m_recorder),
	          0);
	EXPECT_TRUE(m_recorder.deliveries.empty());
	Drain();
	ASSERT_EQ(m_recorder.deliveries.size(), 2u) << "delivered by the device pass, not the poll";
	EXPECT_EQ(m_recorder.deliveries[0].op, RequestOp::Path);
	EXPECT_EQ(m_recorder.deliveries[0].result, 0);
	// The callback runs on whichever thread makes the device pass, so its code must not count on
	// being called from the poll.
	EXPECT_FALSE(m_recorder.deliveries[0].duringPoll);
	EXPECT_FALSE(std::filesystem::exists(GameData("gone.bin")));
	EXPECT_TRUE(std::filesystem::is_directory(GameData("made/deep")));
	EXPECT_EQ(m_system->GetCompletionCount(), 0u);

	EXPECT_EQ(File::RemoveDirectory("made\\deep", kSynchronous, File::LocationArg::kGameData), 0);
	EXPECT_FALSE(std::filesystem::exists(GameData("made/deep")));
	EXPECT_EQ(File::DeleteFile("gone.bin", kSynchronous, File::LocationArg::kGameData), 2) << "not found";
	EXPECT_EQ(File::DeleteFile("..\\escape", kSynchronous, File::LocationArg::kGameData), 2);
}

TEST_F(FileApi, FullRequestPoolRefusesAtSubmission)
{
	WriteFile(GameData("p.bin"), Pattern(4096));
	File::CFileHandle* handle = File::Open("p.bin", 0, File::LocationArg::kGameData);
	ASSERT_NE(handle, nullptr);
	// Lets the open finish and return its record, so that the loop can take the whole pool.
	Drain();
	// No device pass runs inside the loop, so each Tell with a callback keeps its record and the
	// last one empties the pool.
	for (int i = 0; i < File::CAsyncFileSys::kRequestCount; ++i)
		ASSERT_EQ(File::Tell(handle, &Recorder::Callback, &m_recorder), 0) << i;
	EXPECT_EQ(m_system->GetFreeRequestCount(), 0);
	// A refusal shows in the return value and makes no delivery: the count after Frame is exactly
	// the number of accepted calls.
	EXPECT_EQ(File::Tell(handle, &Recorder::Callback, &m_recorder), -1);
	Bytes buffer(4096);
	EXPECT_EQ(File::Read(handle, buffer.data(), 4096), -1) << "a read always needs a record";
	EXPECT_EQ(File::Open("p.bin", 0, File::LocationArg::kGameData, 0, &Recorder::Callback, &m_recorder), nullptr);
	EXPECT_EQ(File::QueryFileSize(handle, &Recorder::Callback, &m_recorder), -1);

	// Every accepted request completes, and all fit the FIFO at once.
	Drain();
	EXPECT_EQ(m_system->GetCompletionCount(), static_cast<uint32_t>(File::CAsyncFileSys::kRequestCount));
	Frame();
	EXPECT_EQ(m_recorder.deliveries.size(), static_cast<size_t>(File::CAsyncFileSys::kRequestCount));
	EXPECT_EQ(m_system->GetFreeRequestCount(), File::CAsyncFileSys::kRequestCount);
	File::Close(handle);
	Drain();
}

TEST_F(FileApi, FailedOpens)
{
	// Synchronous: null, and the callback learns "not found" through the
	// poll without a handle.
	EXPECT_EQ(File::Open("none.bin", kSynchronous, File::LocationArg::kGameData, 0, &Recorder::Callback, &m_recorder),
	          nullptr);
	Frame();
	ASSERT_EQ(m_recorder.deliveries.size(), 1u);
	EXPECT_EQ(m_recorder.deliveries[0].op, RequestOp::Open);
	EXPECT_EQ(m_recorder.deliveries[0].result, 2);
	EXPECT_EQ(m_recorder.deliveries[0].handle, nullptr);
	// The failed open must give its file record back, since no handle exists through which a
	// caller could close it.
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);

	// Asynchronous: a handle whose later requests fail with -1, and whose
	// size is 0.
	m_recorder.deliveries.clear();
	File::CFileHandle* handle = File::Open("none.bin", 0, File::LocationArg::kGameData);
	ASSERT_NE(handle, nullptr);
	Drain();
	EXPECT_EQ(File::GetFileStatus(handle), 2);
	EXPECT_EQ(File::GetFileSize(handle), 0);
	Bytes buffer(2048);
	// The read waits for a device pass while the size query completes inside the call, so the
	// later query is delivered first. Callbacks must go by the op, not by the order of the calls.
	File::Read(handle, buffer.data(), 100, &Recorder::Callback, &m_recorder);
	File::QueryFileSize(handle, &Recorder::Callback, &m_recorder);
	Frame();
	ASSERT_EQ(m_recorder.deliveries.size(), 2u);
	EXPECT_EQ(m_recorder.deliveries[0].op, RequestOp::QuerySize) << "answered at once";
	EXPECT_EQ(m_recorder.deliveries[0].result, 0);
	EXPECT_EQ(m_recorder.deliveries[1].op, RequestOp::Read);
	EXPECT_EQ(m_recorder.deliveries[1].result, -1);
	File::Close(handle);
	Drain();
	EXPECT_EQ(File::GetFileStatus(nullptr), -1);
}

TEST_F(FileApi, WritesThenReadsBack)
{
	const Bytes data = Pattern(3000, 7);
	File::CFileHandle* handle =
	    File::Open("w.bin", kSynchronous | kWrite | kCreate | File::OpenFlag::kStream, File::LocationArg::kGameData);
	ASSERT_NE(handle, nullptr);
	EXPECT_EQ(File::Write(handle, data.data(), 3000), 3000);
	EXPECT_EQ(File::Tell(handle), 3000);
	EXPECT_EQ(File::SetFileSize(handle, 1000), 0);
	File::Close(handle);
	EXPECT_EQ(ReadFile(GameData("w.bin")), Bytes(data.begin(), data.begin() + 1000));

	// The two numbers multiply, 3 * 1000, and the result counts bytes rather than elements. The
	// last argument decides between replacing the file and adding to it, so the next call brings
	// it to 3010 bytes.
	EXPECT_EQ(File::WriteWholeFile("whole.bin", data.data(), 3, 1000, false), 3000);
	EXPECT_EQ(File::WriteWholeFile("whole.bin", data.data(), 1, 10, true), 10);
	Bytes expected = data;
	expected.insert(expected.end(), data.begin(), data.begin() + 10);
	EXPECT_EQ(ReadFile(GameData("whole.bin")), expected);
	EXPECT_EQ(File::WriteWholeFile("..\\out.bin", data.data(), 1, 10, false), -1);
}

// Keeps the result of the read alone, so that the 0 of a finished open does not pass for a read
// result. The user pointer has to stay valid until the last delivery.
int Reads(File::CFileHandle*, RequestOp op, int64_t result, void* user, uintptr_t)
{
	if (op == RequestOp::Read)
		*static_cast<int64_t*>(user) = result;
	return 0;
}

TEST_F(FileApi, WholeFileLoads)
{
	const Bytes data = Pattern(5000, 3);
	WriteFile(GameData("load.bin"), data);

	void* loaded = nullptr;
	int64_t readResult = 0;
	EXPECT_EQ(File::LoadFile("load.bin", &loaded, kSynchronous, File::LocationArg::kGameData, 0, &Reads, &readResult),
	          0);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(readResult, 5000);
	EXPECT_EQ(std::memcmp(loaded, data.data(), data.size()), 0);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded) % 16, 0u);
	Mem::AlignedFree(loaded);

	loaded = nullptr;
	readResult = 0;
	// The address of loaded is used when the open is delivered, so it must outlive the call. The
	// first Frame opens the file, stores the buffer and queues the read; the buffer has its bytes
	// after the second.
	EXPECT_EQ(File::LoadFile("load.bin", &loaded, 0, File::LocationArg::kGameData, 0, &Reads, &readResult), 0);
	EXPECT_EQ(loaded, nullptr);
	Frame(); // the open: the read is queued
	ASSERT_NE(loaded, nullptr);
	Frame(); // the read
	EXPECT_EQ(readResult, 5000);
	EXPECT_EQ(std::memcmp(loaded, data.data(), data.size()), 0);
	Mem::AlignedFree(loaded);
	Drain();
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount) << "the load closed its file";

	// A marker value that is compared and never dereferenced; it shows that a failed synchronous
	// load leaves the pointer alone.
	void* missing = reinterpret_cast<void*>(1);
	EXPECT_EQ(File::LoadFile("none.bin", &missing, kSynchronous, File::LocationArg::kGameData), -1);
	EXPECT_EQ(missing, reinterpret_cast<void*>(1)) << "nothing stored";
	loaded = nullptr;
	readResult = 0;
	// An asynchronous load cannot know at the call that the file is missing; the caller learns it
	// from the read result.
	File::LoadFile("none.bin", &loaded, 0, File::LocationArg::kGameData, 0, &Reads, &readResult);
	Frame();
	Frame();
	EXPECT_EQ(readResult, -1) << "the read reports the failed open";
	Mem::AlignedFree(loaded);

	Bytes buffer(6144);
	// The buffer must hold the size rounded to sectors, 6144 for these 5000 bytes. 4096 is
	// refused, at the call when synchronous and through the read result when not.
	EXPECT_EQ(File::LoadFileIntoBuffer("load.bin", buffer.data(), 6144, kSynchronous, File::LocationArg::kGameData), 0);
	EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5000), data);
	EXPECT_EQ(File::LoadFileIntoBuffer("load.bin", buffer.data(), 4096, kSynchronous, File::LocationArg::kGameData), -1)
	    << "the file needs 6144 bytes";
	readResult = 0;
	File::LoadFileIntoBuffer("load.bin", buffer.data(), 4096, 0, File::LocationArg::kGameData, 0, &Reads, &readResult);
	Frame();
	Frame();
	EXPECT_EQ(readResult, -1);
	Drain();
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);
}

// A whole file mapped holds the bytes a whole read gives, after its record is closed; what cannot be mapped (a missing
// or empty file, a file system that does not map) gives null, for the caller to read instead.
TEST_F(FileApi, WholeFileMapsAsItReads)
{
	const Bytes data = Pattern(70000, 5);
	WriteFile(GameData("map.bin"), data);
	WriteFile(GameData("empty.bin"), {});
	std::unique_ptr<Host::IFileView> view = m_system->MapWhole("map.bin", File::LocationArg::kGameData);
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount) << "the mapping closed its file";
	Bytes read;
	ASSERT_TRUE(m_system->ReadWhole("map.bin", File::LocationArg::kGameData, read));
	EXPECT_EQ(read, data);
	EXPECT_EQ(Bytes(view->Bytes().begin(), view->Bytes().end()), data);
	for (const char* name : {"none.bin", "empty.bin"})
		EXPECT_EQ(m_system->MapWhole(name, File::LocationArg::kGameData), nullptr) << name;
	// A file system that cannot map the file refuses it the same way.
	Host::FileFault refusal;
	// Added after the mapping above has worked, so the null that follows comes from this refusal
	// and not from the file.
	refusal.call = Host::FileCall::MapRead;
	refusal.error = Host::FileError::InvalidFunction;
	m_faults->AddFault(refusal);
	EXPECT_EQ(m_system->MapWhole("map.bin", File::LocationArg::kGameData), nullptr);
	EXPECT_EQ(m_device->GetFreeRecordCount(), File::kFileRecordCount);
}

// Raw files answered by a lookup function, as the package loader answers them.
class CRawFiles final : public File::IRawFiles
{
public:
	using Lookup = bool (*)(uint32_t checksum, const void** data, uint32_t* size);
	explicit CRawFiles(Lookup lookup) : m_lookup(lookup) {}
	bool LookUpRawFile(uint32_t checksum, const void** data, uint32_t* size) override
	{
		return m_lookup(checksum, data, size);
	}

private:
	// A plain function pointer cannot carry state; a lookup that needs data takes it from a
	// static, as AppendedImageLookup does.
	Lookup m_lookup;
};

bool PackedLookup(uint32_t checksum, const void** data, uint32_t* size)
{
	// The text is static because the caller uses the pointer after the return. sizeof counts the
	// terminator, so the size is 12 + 1 = 13, and that zero is what lets the test compare the copy
	// as a string.
	static const char kText[] = "packed bytes";
	if (checksum != Crc::GenerateChecksumValue("pak\\inside.dat"))
		return false;
	*data = kText;
	*size = sizeof kText;
	return true;
}

TEST_F(FileApi, LoadToMemory)
{
	const Bytes data = Pattern(100, 5);
	WriteFile(GameData("mem.bin"), data);
	int64_t size = -1;
	void* bytes = File::LoadToMemory("mem.bin", &size, nullptr);
	ASSERT_NE(bytes, nullptr);
	// From disk the size is rounded up to a sector, 2048 for 100 bytes, whereas the package entry
	// below keeps its exact 13.
	EXPECT_EQ(size, 2048);
	EXPECT_EQ(std::memcmp(bytes, data.data(), data.size()), 0);
	Mem::AlignedFree(bytes);

	EXPECT_EQ(File::LoadToMemory("none.bin", &size, nullptr), nullptr);
	EXPECT_EQ(size, 0);

	CRawFiles packed(&PackedLookup);
	Install(&packed);
	// The lookup answers to the checksum of pak\inside.dat, so the platform extension has to be
	// dropped, and case and slashes folded, before the package is asked.
	bytes = File::LoadToMemory("Pak/Inside.dat.XEN", &size, nullptr);
	ASSERT_NE(bytes, nullptr);
	EXPECT_EQ(size, 13);
	EXPECT_STREQ(static_cast<const char*>(bytes), "packed bytes");
	Mem::AlignedFree(bytes);
}

// A script image followed by bytes that are not part of it, as a raw package holds it.
Bytes sAppendedImage;

bool AppendedImageLookup(uint32_t checksum, const void** data, uint32_t* size)
{
	if (checksum != Crc::GenerateChecksumValue("scripts\\packed.qb"))
		return false;
	*data = sAppendedImage.data();
	*size = static_cast<uint32_t>(sAppendedImage.size());
	return true;
}

TEST_F(FileApi, LoadToMemoryByExtentReadsNoMoreThanTheHeaderDeclares)
{
	const Bytes image = Qb::WriteImage(std::vector<Qb::SRecord>{
	    {Crc::GenerateChecksumValue("value"), Crc::GenerateChecksumValue("a.qb"), Qb::SValue::Integer(7)}});
	// Overwrites the end offset in the header, highest byte first: 5000 is 0x1388 and goes in as
	// 00 00 13 88.
	auto withEnd = [&](uint32_t end)
	{
		Bytes bytes = image;
		for (int i = 0; i < 4; ++i)
			bytes[Script::kQbEndOffsetField + i] = static_cast<uint8_t>(end >> (24 - 8 * i));
		return bytes;
	};
	Bytes appended = image;
	appended.insert(appended.end(), 100000, 0xEE);
	struct Case
	{
		const char* what;
		Bytes file;
		size_t expected; // the bytes held
	};
	// An end offset counts only as far as the file reaches: past the file the whole of it is
	// loaded, inside the header the header still comes complete, and a file shorter than the
	// header is returned as it is. Sizes are exact here, with no rounding to sectors.
	const Case cases[] = {
	    {"bytes appended", appended, image.size()},
	    {"exactly the image", image, image.size()},
	    {"end offset past the file (the reader refuses it)", withEnd(5000), image.size()},
	    {"end offset inside the header", withEnd(4), Script::kQbHeaderSize},
	    {"shorter than the header", Bytes(image.begin(), image.begin() + 10), 10},
	};
	for (const Case& c : cases)
	{
		WriteFile(GameData("scripts/a.qb.xen"), c.file);
		int64_t size = -1;
		void* bytes =
		    File::LoadToMemoryByExtent("scripts\\a.qb.xen", &size, Script::kQbHeaderSize, &Script::QbImageExtent);
		ASSERT_NE(bytes, nullptr) << c.what;
		EXPECT_EQ(size, static_cast<int64_t>(c.expected)) << c.what;
		EXPECT_EQ(std::memcmp(bytes, c.file.data(), c.expected), 0) << c.what;
		Mem::AlignedFree(bytes);
	}

	// Filled before the load below, because the lookup hands out a pointer into this buffer and
	// its size.
	sAppendedImage = appended;
	CRawFiles appendedImage(&AppendedImageLookup);
	Install(&appendedImage);
	int64_t size = -1;
	void* bytes =
	    File::LoadToMemoryByExtent("scripts\\packed.qb.xen", &size, Script::kQbHeaderSize, &Script::QbImageExtent);
	ASSERT_NE(bytes, nullptr);
	EXPECT_EQ(size, static_cast<int64_t>(image.size())) << "a package's copy stops at the end offset too";
	Mem::AlignedFree(bytes);
	EXPECT_EQ(File::LoadToMemoryByExtent("none.bin", &size, Script::kQbHeaderSize, &Script::QbImageExtent), nullptr);
}

TEST_F(FileApi, ContentFoldersAreNotAvailable)
{
	// Both calls return 5 at once and still send a delivery, so a caller that waits for its
	// callback is not left hanging.
	EXPECT_EQ(File::MountContent(nullptr, kSynchronous, &Recorder::Callback, &m_recorder), 5);
	EXPECT_EQ(File::UnmountContent(nullptr, 0, &Recorder::Callback, &m_recorder), 5);
	Frame();
	ASSERT_EQ(m_recorder.deliveries.size(), 2u);
	EXPECT_EQ(m_recorder.deliveries[0].op, RequestOp::MountContent);
	EXPECT_EQ(m_recorder.deliveries[0].result, 5);
	EXPECT_EQ(m_recorder.deliveries[1].op, RequestOp::UnmountContent);
}

TEST_F(FileApi, ExistsAndFileSystemMarker)
{
	WriteFile(GameData("here.bin"), Pattern(1));
	EXPECT_TRUE(File::FileExists("here.bin", File::LocationArg::kGameData));
	EXPECT_TRUE(File::FileExists("", File::LocationArg::kGameData)) << "the data folder itself";
	EXPECT_FALSE(File::FileExists("gone.bin", File::LocationArg::kGameData));
	// The device keeps the outcome for the caller to ask about: NotFound after a miss, and back to
	// Idle after a hit, so an old failure does not linger.
	EXPECT_FALSE(File::FileExistsSetStatus("gone.bin", File::LocationArg::kGameData));
	EXPECT_EQ(m_device->GetLastStatus(), File::FileStatus::NotFound);
	EXPECT_TRUE(File::FileExistsSetStatus("here.bin", File::LocationArg::kGameData));
	EXPECT_EQ(m_device->GetLastStatus(), File::FileStatus::Idle);

	File::CreateFileSystemSingleton(true);
	File::CreateFileSystemSingleton(false);
	File::ReleaseFileSystemSingleton();
	File::ReleaseFileSystemSingleton();
	File::ReleaseFileSystemSingleton(); // one too many: ignored
}

// A second file system is refused while one is installed; an owner's file system is installed until the owner goes.
TEST_F(FileApi, OwnerTakesItsSystemDown)
{
	File::FileSystemSetup setup;
	setup.device = m_device.get();
	setup.startThread = false;
	setup.loadCompressedToc = false;
	EXPECT_EQ(File::InitFileSystem(setup), nullptr) << "one is installed already";
	WriteFile(GameData("here.bin"), Pattern(1));
	File::ShutdownFileSystem();
	EXPECT_FALSE(File::FileExists("here.bin", File::LocationArg::kGameData)) << "none is installed";
	{
		// The owner's scope ends the file system; the check after the block depends on these
		// braces.
		const File::FileSystemOwner owner(File::InitFileSystem(setup));
		ASSERT_NE(owner, nullptr);
		EXPECT_TRUE(File::FileExists("here.bin", File::LocationArg::kGameData));
	}
	EXPECT_FALSE(File::FileExists("here.bin", File::LocationArg::kGameData)) << "the owner took it down";
}

// Uses no fixture, so it counts on earlier tests having taken their file system down. With none
// installed the calls give plain failure values, and the poll simply returns.
TEST(FileApiWithoutSystem, CallsRefuse)
{
	EXPECT_EQ(File::Open("x", 0, 0), nullptr);
	EXPECT_EQ(File::Read(nullptr, nullptr, 0), -1);
	EXPECT_FALSE(File::FileExists("x", 0));
	EXPECT_EQ(File::GetFileSize(nullptr), 0);
	File::PollCompletions();
}

TEST_F(FileApi, PollModuleRunsOnTheManagerStack)
{
	File::CAsyncFilePoll* poll = File::CAsyncFilePoll::Create(true);
	ASSERT_NE(poll, nullptr);
	// The one instance is returned again, and this second Create is counted: two releases are
	// needed before Instance gives null.
	EXPECT_EQ(File::CAsyncFilePoll::Create(false), poll);
	// Start without a stack does nothing, so UseTaskStack has to come first and Start has to be
	// called again after it.
	poll->Start();
	EXPECT_FALSE(poll->IsPolling()) << "no task manager stack yet";

	Tsk::Stack stack;
	poll->UseTaskStack(stack);
	poll->Start();
	EXPECT_TRUE(poll->IsPolling());
	WriteFile(GameData("t.bin"), Pattern(10));
	File::CFileHandle* handle =
	    File::Open("t.bin", 0, File::LocationArg::kGameData, 0, &Recorder::Callback, &m_recorder);
	Drain();
	// The poll runs as a task here: processing the stack delivers the open without a call to
	// Frame.
	stack.Process();
	ASSERT_EQ(m_recorder.deliveries.size(), 1u);
	// Stopped while the local stack still exists, since the poll task must not stay on a stack
	// that is gone when the test ends.
	poll->Stop();
	EXPECT_FALSE(poll->IsPolling());
	File::CAsyncFilePoll::Release();
	EXPECT_NE(File::CAsyncFilePoll::Instance(), nullptr);
	File::CAsyncFilePoll::Release();
	EXPECT_EQ(File::CAsyncFilePoll::Instance(), nullptr);
	File::Close(handle);
	Drain();
}

} // namespace FileApiTests
