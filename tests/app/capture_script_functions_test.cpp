// The capture-device family of the script-function library, over a capture device of the test's own.
#include <gtest/gtest.h>

#include "../script/lib_fixture.h"
#include "app/capture_script_functions.h"
#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "assets/asset.h"
#include "core/crc.h"

namespace CaptureScriptFunctionsTests
{

// Runs the capture script functions by name through a small script world and checks what they
// leave in a capture device. Call hands the function name and argument text to the world and
// returns the function's own result, while the tests read the device directly for the effect. The
// fixture starts with no asset manager; the texture test supplies one halfway through, and the
// functions see the change because they share the fixture's pointer.
class CaptureScriptFunctions : public testing::Test
{
protected:
	// Registration waits for the constructor body, when both the function object and the world it
	// goes into have been built.
	CaptureScriptFunctions() { world.AddRows(App::CCaptureScriptFunctions::Rows(), functions); }

	bool Call(const char* function, const char* args = "") { return world.Call(function, args).result; }

	Sys::CaptureDevice device;
	Ass::CAssMan* assets = nullptr;
	App::CCaptureScriptFunctions functions{device, assets};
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
	// Both pointers have to meet here so that the null checks after the shutdown cover the buffer
	// the device owns.
	EXPECT_EQ(device.GetFrame(), device.GetOwnedBuffer());
	EXPECT_TRUE(Call("ShutdownCaptureDevice"));
	EXPECT_EQ(device.GetFrame(), nullptr);
	EXPECT_EQ(device.GetOwnedBuffer(), nullptr);
}

TEST_F(CaptureScriptFunctions, VideoCaptureAndAttributes)
{
	// No StartupCaptureDevice comes before this: video capture starts on a device that was not
	// started.
	EXPECT_TRUE(Call("StartVideoCapture"));
	EXPECT_FALSE(Call("StartVideoCapture")) << "a second start without a stop fails";
	EXPECT_TRUE(Call("StopVideoCapture"));
	EXPECT_TRUE(Call("StartVideoCapture"));

	// The 7 handed in for arg0 must not survive: the call's locals end with both values at 0.
	const LibTest::SCallResult call = world.Call("GetCaptureAttribute", "brightness", "arg0 = 7");
	EXPECT_EQ(LibTest::Describe(&call.locals), world.Expect("arg0 = 0 arg1 = 0"));
	EXPECT_TRUE(Call("SetCaptureAttribute", "brightness arg0 = 3 arg1 = 4"));
}

TEST_F(CaptureScriptFunctions, DestinationTextureIsTheImageAssetOfThatName)
{
	// Before the asset manager exists the destination stays as it was.
	EXPECT_TRUE(Call("SetCaptureDestTexture", "camera_texture"));
	EXPECT_EQ(device.GetDestTexture(), 0u);

	AssetTest::SManagerRig rig;
	assets = &rig.Manager();
	// Static storage outlives the rig, a local whose assets are created over these bytes.
	alignas(16) static uint8_t bytes[16] = {};
	const Ass::CAssetHandle camera = rig.Manager().CreateAssetFromBuffer(
	    Crc::NameChecksum("camera_texture"), Ass::AssetType::kImage, 0, bytes, sizeof(bytes));
	ASSERT_FALSE(camera.IsEmpty());
	rig.Manager().CreateAssetFromBuffer(Crc::NameChecksum("not_an_image"), Ass::AssetType::kTexDict, 0, bytes,
	                                    sizeof(bytes));

	struct Case
	{
		const char* args;
		uintptr_t expected;
	};
	// The cases run in order on one device, so each starts from the destination the last one left.
	// The second camera_texture row puts a non-zero value back, so that the 0 after the unknown
	// name is a real change and not a leftover from not_an_image.
	const Case cases[] = {
	    {"camera_texture", reinterpret_cast<uintptr_t>(camera.GetAsset()->GetData())},
	    {"", reinterpret_cast<uintptr_t>(camera.GetAsset()->GetData())}, // no name: nothing changes
	    {"not_an_image", 0},
	    {"camera_texture", reinterpret_cast<uintptr_t>(camera.GetAsset()->GetData())},
	    {"no_such_texture", 0},
	};
	for (const Case& c : cases)
	{
		EXPECT_TRUE(Call("SetCaptureDestTexture", c.args)) << c.args;
		EXPECT_EQ(device.GetDestTexture(), c.expected) << c.args;
	}
	// A null data pointer would make the camera rows equal to the 0 rows and the table would prove
	// nothing.
	EXPECT_NE(camera.GetAsset()->GetData(), nullptr);
	// The rig ends with this body but the fixture's functions live on, so the shared pointer is
	// cleared first.
	assets = nullptr;
}

} // namespace CaptureScriptFunctionsTests
