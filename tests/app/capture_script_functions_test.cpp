// The capture-device family of the script-function library, over a capture device of the test's own.
#include <gtest/gtest.h>

#include "../script/lib_fixture.h"
#include "app/capture_script_functions.h"

namespace CaptureScriptFunctionsTests
{

class CaptureScriptFunctions : public testing::Test
{
protected:
	CaptureScriptFunctions() { world.AddRows(App::CCaptureScriptFunctions::Rows(), functions); }

	bool Call(const char* function, const char* args = "") { return world.Call(function, args).result; }

	Sys::CaptureDevice device;
	App::CCaptureScriptFunctions functions{device};
	LibTest::CLibWorld world;
};

TEST_F(CaptureScriptFunctions, LibrariesStartupAndBuffer)
{
	EXPECT_TRUE(Call("LoadCaptureDeviceLibraries"));
	EXPECT_TRUE(device.AreLibrariesLoaded());
	EXPECT_TRUE(Call("UnloadCaptureDeviceLibraries"));
	EXPECT_FALSE(device.AreLibrariesLoaded());

	// Without alloc_buffer the started device has no buffer, and the shutdown frees nothing.
	EXPECT_TRUE(Call("StartupCaptureDevice"));
	EXPECT_TRUE(device.IsStarted());
	EXPECT_EQ(device.GetFrame(), nullptr);
	EXPECT_TRUE(Call("ShutdownCaptureDevice"));
	EXPECT_FALSE(device.IsStarted());

	EXPECT_TRUE(Call("StartupCaptureDevice", "alloc_buffer = 1"));
	EXPECT_NE(device.GetFrame(), nullptr);
	EXPECT_TRUE(Call("SetupCaptureBitmapBuffer"));
	EXPECT_EQ(device.GetFrame(), device.GetOwnedBuffer());
	EXPECT_TRUE(Call("ShutdownCaptureDevice"));
	EXPECT_EQ(device.GetFrame(), nullptr);
	EXPECT_EQ(device.GetOwnedBuffer(), nullptr);
}

TEST_F(CaptureScriptFunctions, VideoCaptureAndAttributes)
{
	EXPECT_TRUE(Call("StartVideoCapture"));
	EXPECT_FALSE(Call("StartVideoCapture")) << "a second start without a stop fails";
	EXPECT_TRUE(Call("StopVideoCapture"));
	EXPECT_TRUE(Call("StartVideoCapture"));

	const LibTest::SCallResult call = world.Call("GetCaptureAttribute", "brightness", "arg0 = 7");
	EXPECT_EQ(LibTest::Describe(&call.locals), world.Expect("arg0 = 0 arg1 = 0"));
	EXPECT_TRUE(Call("SetCaptureAttribute", "brightness arg0 = 3 arg1 = 4"));
	EXPECT_TRUE(Call("SetCaptureDestTexture", "camera_texture"));
	EXPECT_EQ(device.GetDestTexture(), 0u);
}

} // namespace CaptureScriptFunctionsTests
