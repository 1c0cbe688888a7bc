// The OpenGL driver's one-time start, paid on a thread of its own.
#pragma once

#include <atomic>
#include <thread>

namespace Host
{

// Mesa starts its GLSL compiler (the built-in functions every compile links
// against) at the process's first compile and the software rasteriser's code
// generator (LLVM) at its first draw: once per process, whichever context
// asks first. A thread of this class makes a context of its own without a
// window (EGL, surfaceless), compiles, links and draws one small program
// into a tiny framebuffer and frees it all, so that the presenting thread
// finds those costs paid. Nothing changes when any of it fails: the first
// compile and draw on the device then pay them as before. The owner joins
// the thread before its context goes; a process ending by exit() without
// releasing the owner waits for it with FinishDriverWarmUps (video_sdl.h).
class CGlDriverWarmUp
{
public:
	CGlDriverWarmUp() = default;
	// Waits for the thread.
	~CGlDriverWarmUp();
	CGlDriverWarmUp(const CGlDriverWarmUp&) = delete;
	CGlDriverWarmUp& operator=(const CGlDriverWarmUp&) = delete;

	// Starts the thread (once; later calls do nothing). Nothing happens when
	// no thread can be made.
	void Start();
	// Started and not finished yet.
	bool IsRunning() const;
	// Waits for the thread; true when it compiled and drew its program.
	bool Join();

private:
	std::thread m_thread;
	std::atomic<bool> m_finished{false};
	bool m_started = false;
	bool m_warmed = false;
};

} // namespace Host
