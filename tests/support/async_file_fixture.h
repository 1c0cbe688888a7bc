// A file system installed over the temporary device of the device tests,
// with no file thread: device passes and polls run by hand, so every run is
// deterministic.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "file_device_fixture.h"
#include "files/async_file_sys.h"
#include "files/file_api.h"

namespace AsyncFileTest
{

using FileDeviceTest::Bytes;
using FileDeviceTest::Pattern;

struct Delivery
{
	File::CFileHandle* handle;
	File::RequestOp op;
	int64_t result;
	uintptr_t extra;
	bool duringPoll;
	std::thread::id thread;
};

// Records every callback it is the user word of.
struct Recorder
{
	std::vector<Delivery> deliveries;
	static inline bool sPolling = false;

	static int Callback(File::CFileHandle* handle, File::RequestOp op, int64_t result, void* user, uintptr_t extra)
	{
		static_cast<Recorder*>(user)->deliveries.push_back(
		    {handle, op, result, extra, sPolling, std::this_thread::get_id()});
		return 0;
	}
};

class FileSystemFixture : public FileDeviceTest::DeviceFixture
{
protected:
	void SetUp() override
	{
		DeviceFixture::SetUp();
		Install(nullptr);
	}

	// Installs a file system over the fixture's device, with the packages' files LoadToMemory looks in first (null:
	// none); the one installed before goes first.
	void Install(File::IRawFiles* rawFiles)
	{
		if (m_system != nullptr)
			File::ShutdownFileSystem();
		File::FileSystemSetup setup;
		setup.device = m_device.get();
		setup.startThread = false;
		setup.loadCompressedToc = false;
		setup.rawFiles = rawFiles;
		m_system = File::InitFileSystem(setup);
		ASSERT_NE(m_system, nullptr);
	}

	void TearDown() override
	{
		File::ShutdownFileSystem();
		DeviceFixture::TearDown();
	}

	// Device passes until nothing is pending, then one poll: one frame.
	void Frame()
	{
		Drain();
		Recorder::sPolling = true;
		File::PollCompletions();
		Recorder::sPolling = false;
	}

	// Reads the table file of the game data again (as start-up does).
	bool LoadTable() { return m_system->LoadCompressedToc(); }

	File::CAsyncFileSys* m_system = nullptr;
	Recorder m_recorder;
};

} // namespace AsyncFileTest
