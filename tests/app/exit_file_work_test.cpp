// The exit's view of the file layer: a request the file thread has started
// and not finished is work in flight; one whose completion waits for the
// next frame's poll is finished.
#include <gtest/gtest.h>

#include "app/shell_services.h"
#include "async_file_fixture.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"

namespace ExitFileWorkTests
{

using ExitFileWork = AsyncFileTest::FileSystemFixture;

TEST_F(ExitFileWork, RequestsUnderWayAreWorkInFlight)
{
	File::FileSystemOwner system(m_system);
	App::FileLayerWork work(system);
	EXPECT_FALSE(work.IsWorkInFlight());

	const AsyncFileTest::Bytes data = AsyncFileTest::Pattern(5000);
	WriteFile(GameData("save.bin"), data);
	AsyncFileTest::Bytes buffer(6144);
	File::CFileHandle* handle =
	    File::Open("save.bin", 0, File::LocationArg::kGameData, 0, &AsyncFileTest::Recorder::Callback, &m_recorder, 1);
	ASSERT_NE(handle, nullptr);
	EXPECT_EQ(File::Read(handle, buffer.data(), 5000, &AsyncFileTest::Recorder::Callback, &m_recorder, 2), 0);
	EXPECT_TRUE(work.IsWorkInFlight());

	Drain();
	EXPECT_FALSE(work.IsWorkInFlight()) << "finished requests only wait for their callbacks";
	Frame();
	EXPECT_FALSE(work.IsWorkInFlight());
	EXPECT_EQ(m_recorder.deliveries.size(), 2u);

	File::Close(handle);
	Frame();
	system.reset();
	EXPECT_FALSE(work.IsWorkInFlight()) << "no file system: nothing in flight";
}

} // namespace ExitFileWorkTests
