// The OpenGL context the limits reader keeps for the first swap chain: adopted by a window made without
// multisampling, it must look to that window as a context new to it does.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/gl_device.h"
#include "host/gl_driver_warm_up.h"
#include "host/video_sdl.h"
#include "needs_machine.h"

namespace GlContextTests
{

TEST(GlContext, TheReadersContextTakesTheNewWindowsViewport)
{
#if defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "OpenGL is not tested under ThreadSanitizer";
#endif
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	Host::GlLimits limits;
	if (!Host::ReadGlVideoLimits(limits))
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here");
	// The reader's window is 64 x 64: a context keeping that window's viewport would draw into a corner of this one.
	std::string why;
	std::unique_ptr<Host::IGlSwapChain> chain = Host::CreateHiddenGlSwapChain(200, 120, why);
	ASSERT_NE(chain, nullptr) << why;
	ASSERT_TRUE(chain->MakeCurrent());
	GLint viewport[4] = {};
	GLint scissor[4] = {};
	glGetIntegerv(GL_VIEWPORT, viewport);
	glGetIntegerv(GL_SCISSOR_BOX, scissor);
	for (const GLint* box : {viewport, scissor})
	{
		EXPECT_EQ(box[0], 0);
		EXPECT_EQ(box[1], 0);
		EXPECT_EQ(box[2], 200);
		EXPECT_EQ(box[3], 120);
	}
}

// The driver's start warmed on a thread: its context without a window must be
// made and its program compiled and drawn there, or the boot presents pay the
// costs after all. A context current on the calling thread stays current.
// The wait for running warm-ups returns once the thread is done. The test
// runs under ThreadSanitizer as well, which checks the thread's hand-over
// (its start, its result, the count of running warm-ups and the wait on it);
// the driver's own threads are not instrumented.
TEST(GlContext, TheDriverWarmUpDrawsOnAContextOfItsOwn)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	std::string why;
	std::unique_ptr<Host::IGlSwapChain> chain = Host::CreateHiddenGlSwapChain(16, 16, why);
	if (chain == nullptr)
		ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL context can be made here: " + why);
	ASSERT_TRUE(chain->MakeCurrent());
	Host::CGlDriverWarmUp warmUp;
	EXPECT_FALSE(warmUp.IsRunning());
	warmUp.Start();
	Host::FinishDriverWarmUps();
	EXPECT_FALSE(warmUp.IsRunning());
	EXPECT_TRUE(warmUp.Join()) << "no surfaceless OpenGL 3.3 core context, or its program did not draw";
	GLint framebuffer = -1;
	glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
	EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
	EXPECT_EQ(framebuffer, 0);
}

// The process may end by exit() without releasing the device whose warm-up
// runs (the game's way out): it waits for the thread first, which would
// otherwise be in the driver and its code generator while exit() tears them
// down.
TEST(GlContext, AnExitWaitsForTheDriverWarmUpsStillRunning)
{
#if defined(__SANITIZE_THREAD__)
	// The child would start the driver a second time, seconds under ThreadSanitizer; the wait's hand-over is checked
	// by the test above.
	GTEST_SKIP() << "the exit's wait is checked under ThreadSanitizer by the warm-up's own test";
#endif
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const auto exitWhileWarming = []
	{
		std::string why;
		// Neither is released, as in the game's exit.
		Host::IGlSwapChain* chain = Host::CreateHiddenGlSwapChain(16, 16, why).release();
		if (chain == nullptr || !chain->MakeCurrent())
			std::_Exit(2);
		auto* warmUp = new Host::CGlDriverWarmUp;
		warmUp->Start();
		Host::FinishDriverWarmUps();
		std::_Exit(warmUp->IsRunning() ? 3 : 0);
	};
	EXPECT_EXIT(exitWhileWarming(), testing::ExitedWithCode(0), "");
}

} // namespace GlContextTests
