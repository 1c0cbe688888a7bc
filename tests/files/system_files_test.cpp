// The process's file system on real paths: only regular files open, and an open never waits for a peer (a FIFO
// in place of a file once held the caller for good).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/files.h"

namespace SystemFilesTests
{

namespace fs = std::filesystem;

class SystemFiles : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char folder[] = "/tmp/zub-files-XXXXXX";
		ASSERT_NE(mkdtemp(folder), nullptr);
		m_folder = folder;
	}
	void TearDown() override
	{
		std::error_code ignored;
		fs::remove_all(m_folder, ignored);
	}

	std::string m_folder;
};

TEST_F(SystemFiles, OnlyRegularFilesOpenAndNoOpenWaits)
{
	const std::string file = m_folder + "/file.bin";
	std::ofstream(file, std::ios::binary) << "bytes";
	const std::string folder = m_folder + "/folder";
	fs::create_directory(folder);
	const std::string lonely = m_folder + "/lonely.fifo"; // no process holds its other end
	ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
	const std::string held = m_folder + "/held.fifo"; // the test holds both ends: an open would not wait here
	ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
	const int peer = ::open(held.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(peer, 0);

	struct Case
	{
		const char* what;
		std::string path;
		Host::FileAccess access;
		Host::FileDisposition disposition;
		Host::FileError result;
	};
	using Host::FileAccess;
	using Host::FileDisposition;
	using Host::FileError;
	const Case cases[] = {
	    {"a regular file", file, FileAccess::Read, FileDisposition::OpenExisting, FileError::None},
	    {"a regular file, written", file, FileAccess::ReadWrite, FileDisposition::OpenAlways, FileError::None},
	    {"a folder", folder, FileAccess::Read, FileDisposition::OpenExisting, FileError::AccessDenied},
	    {"a FIFO with a peer, read", held, FileAccess::Read, FileDisposition::OpenExisting, FileError::AccessDenied},
	    {"a FIFO with a peer, written", held, FileAccess::Write, FileDisposition::CreateAlways,
	     FileError::AccessDenied},
	    {"a FIFO without a writer", lonely, FileAccess::Read, FileDisposition::OpenExisting, FileError::AccessDenied},
	    {"a device", "/dev/null", FileAccess::Read, FileDisposition::OpenExisting, FileError::AccessDenied},
	};
	Host::IFileSystem& system = Host::SystemFileSystem();
	for (const Case& c : cases)
	{
		Host::FileOpenOptions options;
		options.access = c.access;
		options.disposition = c.disposition;
		int descriptor = Host::kInvalidFile;
		EXPECT_EQ(system.Open(c.path.c_str(), options, descriptor), c.result) << c.what;
		if (c.result != FileError::None)
		{
			EXPECT_EQ(descriptor, Host::kInvalidFile) << c.what;
			continue;
		}
		// A file that opened reads and writes as a blocking one does.
		ASSERT_NE(descriptor, Host::kInvalidFile) << c.what;
		EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0) << c.what;
		char bytes[8] = {};
		uint32_t moved = 0;
		EXPECT_EQ(system.Read(descriptor, bytes, sizeof bytes, moved), FileError::None) << c.what;
		EXPECT_EQ(std::string(bytes, moved), "bytes") << c.what;
		system.Close(descriptor);
	}
	::close(peer);
}

// A mapping holds the file's first bytes after its descriptor closes; a size of nothing, one past the file's end or a
// file open only for writing is refused, for the caller to read instead.
TEST_F(SystemFiles, MappedBytesAreTheFilesAndOutliveTheDescriptor)
{
	const std::string path = m_folder + "/mapped.bin";
	std::string content;
	for (int i = 0; i < 10000; ++i)
		content += static_cast<char>('a' + i % 26);
	std::ofstream(path, std::ios::binary) << content;
	struct Case
	{
		const char* what;
		Host::FileAccess access;
		uint64_t size;
		Host::FileError result;
	};
	using Host::FileAccess;
	using Host::FileError;
	const Case cases[] = {
	    {"the whole file", FileAccess::Read, content.size(), FileError::None},
	    {"its first bytes", FileAccess::Read, 5000, FileError::None},
	    {"nothing", FileAccess::Read, 0, FileError::InvalidFunction},
	    {"past its end", FileAccess::Read, content.size() + 1, FileError::InvalidFunction},
	    {"a file open for writing", FileAccess::Write, content.size(), FileError::AccessDenied},
	};
	Host::IFileSystem& system = Host::SystemFileSystem();
	for (const Case& c : cases)
	{
		Host::FileOpenOptions options;
		options.access = c.access;
		int descriptor = Host::kInvalidFile;
		ASSERT_EQ(system.Open(path.c_str(), options, descriptor), FileError::None) << c.what;
		std::unique_ptr<Host::IFileView> view;
		EXPECT_EQ(system.MapRead(descriptor, c.size, view), c.result) << c.what;
		system.Close(descriptor);
		if (c.result != FileError::None)
		{
			EXPECT_EQ(view, nullptr) << c.what;
			continue;
		}
		ASSERT_NE(view, nullptr) << c.what;
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->Bytes().data()), view->Bytes().size()),
		          content.substr(0, c.size))
		    << c.what;
	}
}

} // namespace SystemFilesTests
