// The file thread serving requests while other threads submit: run under
// ThreadSanitizer to check the file layer's locking (scripts/test.sh's
// build-tsan stage; docs/files.md).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async_file_fixture.h"
#include "ctoc_builder.h"
#include "files/file_api.h"

namespace AsyncThreadTests
{

using namespace AsyncFileTest;

// The name of the test's file `index`.
std::string DataFileName(int index) { return "f" + std::to_string(index) + ".bin"; }

// Puts six plain files and one packed file on disk, then starts the file system with its own
// thread. The plain data and the unpacked content stay in members as the reference. Once the
// fixture is set up, they are only read, so both threads of the test may compare against them
// without a lock.
class FileThread : public FileDeviceTest::DeviceFixture
{
protected:
	void SetUp() override
	{
		DeviceFixture::SetUp();
		for (int i = 0; i < kFiles; ++i)
		{
			// Sizes run from 3000 to 10500 bytes in steps of 1500, so a result delivered to the
			// wrong request shows in its length.
			m_data.push_back(Pattern(3000 + 1500 * static_cast<size_t>(i), static_cast<uint32_t>(i + 1)));
			WriteFile(GameData(DataFileName(i)), m_data.back());
		}
		Ctoc::BuiltFile built;
		std::string error;
		// One repeated byte compresses very well, so the stored file differs greatly from the
		// 40000 bytes a read must return.
		m_packed = Bytes(40000, 'q');
		ASSERT_TRUE(Ctoc::BuildFile("packed.bin", m_packed, Ctoc::Kind::Lzss, built, error));
		ASSERT_TRUE(Ctoc::WriteTree((m_top / "install" / "data").string(), {built}, error)) << error;
		// The recording file system of the device tests is not thread-safe:
		// this device calls the system directly.
		m_threadDevice = std::make_unique<File::CFileDevice>(Host::SystemFileSystem(), Folders());
		File::FileSystemSetup setup;
		// The setup takes a plain pointer; ownership stays with the fixture.
		setup.device = m_threadDevice.get();
		File::CAsyncFileSys* system = File::InitFileSystem(setup);
		ASSERT_NE(system, nullptr);
		ASSERT_TRUE(system->IsThreadRunning());
		ASSERT_TRUE(File::IsCompressed("packed.bin"));
	}

	void TearDown() override
	{
		// Shut the system down before the device goes, since it was given a bare pointer to it.
		File::ShutdownFileSystem();
		m_threadDevice.reset();
		DeviceFixture::TearDown();
	}

	static constexpr int kFiles = 6;
	std::unique_ptr<File::CFileDevice> m_threadDevice;
	std::vector<Bytes> m_data;
	Bytes m_packed;
};

// Collects the results of one round. The results vector must have its full size before the first
// request, as the callback writes by index and never grows it.
struct Reads
{
	std::atomic<int> done{0};
	std::vector<int64_t> results;

	// Static, because the callback is passed as a plain function: user carries the record and
	// extra the slot of the request.
	static int Callback(File::CFileHandle*, File::RequestOp op, int64_t result, void* user, uintptr_t extra)
	{
		auto* reads = static_cast<Reads*>(user);
		if (op == File::RequestOp::Read)
		{
			reads->results[extra] = result;
			// Counted after the result is stored, so a thread that sees the new count also sees
			// the result.
			reads->done.fetch_add(1);
		}
		return 0;
	}
};

TEST_F(FileThread, ConcurrentRequestsComplete)
{
	// The reader thread notes a failure here, and the main thread checks it once after the join.
	std::atomic<bool> failed{false};
	// A second thread reads synchronously while the file thread serves the
	// main thread's asynchronous requests.
	std::thread reader(
	    [&]
	    {
		    for (int round = 0; round < 20; ++round)
		    {
			    // 20 rounds over 6 files read each file at least three times.
			    const int index = round % kFiles;
			    File::CFileHandle* handle =
			        File::Open(DataFileName(index).c_str(), File::OpenFlag::kSynchronous, File::LocationArg::kGameData);
			    // The buffer is rounded up to whole sectors, while the request and the comparison
			    // use the file's exact size.
			    Bytes buffer(File::RoundToSectors(m_data[index].size()));
			    // The null test comes first, so a failed open is recorded without reaching the
			    // read.
			    if (handle == nullptr ||
			        File::Read(handle, buffer.data(), static_cast<uint32_t>(m_data[index].size())) !=
			            static_cast<int64_t>(m_data[index].size()) ||
			        !std::equal(m_data[index].begin(), m_data[index].end(), buffer.begin()))
				    failed = true;
			    File::Close(handle);
			    Bytes packed(File::RoundToSectors(m_packed.size()));
			    // Success is 0 here, not a byte count; the comparison then checks the unpacked
			    // content.
			    if (File::LoadFileIntoBuffer("packed.bin", packed.data(), static_cast<uint32_t>(packed.size()),
			                                 File::OpenFlag::kSynchronous, File::LocationArg::kGameData) != 0 ||
			        !std::equal(m_packed.begin(), m_packed.end(), packed.begin()))
				    failed = true;
		    }
	    });

	for (int round = 0; round < 3; ++round)
	{
		Reads reads;
		// One slot per plain file and a last one, index 6, for the packed file.
		reads.results.assign(kFiles + 1, 0);
		std::vector<Bytes> buffers;
		std::vector<File::CFileHandle*> handles;
		for (int i = 0; i < kFiles; ++i)
		{
			// The buffer must stay in place until its read is delivered. Growing the outer vector
			// moves the inner objects, but not the storage that data() points to.
			buffers.emplace_back(File::RoundToSectors(m_data[i].size()));
			handles.push_back(File::Open(DataFileName(i).c_str(), 0, File::LocationArg::kGameData));
			ASSERT_NE(handles.back(), nullptr);
			File::Read(handles.back(), buffers.back().data(), static_cast<uint32_t>(m_data[i].size()), &Reads::Callback,
			           &reads, static_cast<uintptr_t>(i));
		}
		buffers.emplace_back(File::RoundToSectors(m_packed.size()));
		handles.push_back(File::Open("packed.bin", 0, File::LocationArg::kGameData));
		// A size of 0 is passed for the packed file, and all 40000 unpacked bytes are still
		// expected in the buffer.
		File::Read(handles.back(), buffers.back().data(), 0, &Reads::Callback, &reads, kFiles);

		// Frames until every read was delivered; bounded, so that a lost
		// completion fails the test instead of hanging it.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (reads.done.load() < kFiles + 1 && std::chrono::steady_clock::now() < deadline)
		{
			File::PollCompletions();
			std::this_thread::yield();
		}
		// Stops here if a read is outstanding, because the results and buffers below are complete
		// only when all 7 have been counted.
		ASSERT_EQ(reads.done.load(), kFiles + 1) << "round " << round;
		for (int i = 0; i < kFiles; ++i)
		{
			EXPECT_EQ(reads.results[i], static_cast<int64_t>(m_data[i].size()));
			EXPECT_TRUE(std::equal(m_data[i].begin(), m_data[i].end(), buffers[i].begin())) << i;
		}
		EXPECT_TRUE(std::equal(m_packed.begin(), m_packed.end(), buffers.back().begin()));
		for (File::CFileHandle* handle : handles)
			File::Close(handle);
	}
	// The join must precede both the check of the flag, which then covers all 20 rounds, and the
	// teardown, which shuts down the file system the reader uses.
	reader.join();
	EXPECT_FALSE(failed.load());
}

} // namespace AsyncThreadTests
