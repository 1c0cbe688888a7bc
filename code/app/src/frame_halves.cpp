// The draw and build halves of a frame, their timings, the idle-callback
// runner and the stand-in frame renderer.
#include <dlfcn.h>

#include <span>

#include "app/device.h"
#include "core/log.h"
#include "core/mem_no_alloc.h"
#include "core/timer.h"

namespace Sys
{

// The budget is checked between calls, so one long call can overrun it; what is written back never
// goes below zero. With 2000 us and calls of 900 us, the loop makes three calls (900, 1800, 2700)
// and leaves 0; if the second call returns false, 200 us are left.
void RunIdleCallback(IdleCallback callback, int64_t* budgetUs, const Host::ICounter& counter)
{
	if (callback == nullptr || budgetUs == nullptr)
		return;
	// A counter that reports no frequency counts as one tick per second, which keeps the division
	// below from dividing by zero.
	const uint64_t frequency = counter.Frequency() != 0 ? counter.Frequency() : 1;
	const uint64_t start = counter.Now();
	int64_t elapsedUs = 0;
	while (elapsedUs < *budgetUs)
	{
		const bool more = callback();
		// Multiplying before dividing keeps fractions of a second: 48 ticks at 48000 per second
		// give 1000 us, where the other order would give 0.
		elapsedUs = static_cast<int64_t>((counter.Now() - start) * 1'000'000 / frequency);
		if (!more)
			break;
	}
	*budgetUs = elapsedUs < *budgetUs ? *budgetUs - elapsedUs : 0;
}

void RunIdleCallback(IdleCallback callback, int64_t* budgetUs)
{
	RunIdleCallback(callback, budgetUs, Host::SystemCounter());
}

void CStandInFrameRenderer::BeginFrame()
{
	CEngineGlobalsExchange& exchange = m_platform.GetExchange();
	// The hand-over is taken before the reset, since the reset works on the globals that are live
	// afterwards.
	exchange.TakeHandOver();
	ResetEngineGlobalsForFrame(exchange.Live());
	if (Host::IGraphicsDevice* device = m_platform.GetDevice(); device != nullptr && exchange.Live().backBuffer)
		device->Clear(Host::kClearTarget, 0xFF000000u, 1.0f, 0);
}

void CStandInFrameRenderer::RenderFrame() {}

void CStandInFrameRenderer::EndFrame() { m_presentRequested = true; }

void CStandInFrameRenderer::UpdateMovies() {}

// Reading the request also clears it, so one EndFrame() gives one true and a second read returns
// false.
bool CStandInFrameRenderer::PresentRequested()
{
	const bool requested = m_presentRequested;
	m_presentRequested = false;
	return requested;
}

void CStandInFrameRenderer::BuildWorld() { m_platform.GetExchange().BeginBuild(); }

void CStandInFrameRenderer::UpdateScene() {}

void CStandInFrameRenderer::SubmitNodeLists() {}

void CPlatform::SetFrameRenderer(IFrameRenderer* renderer) { m_renderer = renderer; }

IFrameRenderer& CPlatform::Renderer() { return m_renderer != nullptr ? *m_renderer : m_standIn; }

// The result is in sixtieths of a second. At 1,000,000 ticks per second a sixtieth is 16666 ticks,
// so 33332 ticks since the mark give 2.0. A frequency under 60 rounds the unit down to zero and
// yields 0.
float CPlatform::SinceMark(uint64_t now) const
{
	const uint64_t sixtieth = m_counter.Frequency() / 60;
	return sixtieth != 0 ? static_cast<float>(static_cast<double>(now - m_mark) / static_cast<double>(sixtieth)) : 0.0f;
}

// The draw half. Its time runs from the mark EndFrame() left up to the end of the idle work, then
// the mark moves here so that EndFrame() can time the tasks run in between.
void CPlatform::BeginFrame()
{
	IFrameRenderer& renderer = Renderer();
	renderer.BeginFrame();
	renderer.RenderFrame();
	renderer.EndFrame();
	renderer.UpdateMovies();
	int64_t budget = kIdleBudgetUs;
	RunIdleCallback(m_idleCallback, &budget, m_counter);
	MeasureFrame();

	const uint64_t now = m_counter.Now();
	m_drawTime = SinceMark(now);
	m_mark = now;

	// The first call has no earlier begin to measure from, so it adds no interval.
	if (m_haveBegin && m_counter.Frequency() != 0)
	{
		m_intervals[m_intervalNext] =
		    static_cast<double>(now - m_lastBegin) / static_cast<double>(m_counter.Frequency());
		m_intervalNext = (m_intervalNext + 1) % kFrameRateRing;
		if (m_intervalCount < kFrameRateRing)
			++m_intervalCount;
		double sum = 0.0;
		for (int i = 0; i < m_intervalCount; ++i)
			sum += m_intervals[i];
		// Mean rate over the filled part of the ring: three intervals of 0.02 s sum to 0.06 and
		// give 50.
		m_framesPerSecond = sum > 0.0 ? static_cast<float>(m_intervalCount / sum) : 0.0f;
	}
	m_haveBegin = true;
	m_lastBegin = now;
	// In a counted frame the first allocation the count meets leaves its stack in the trace (until the window ends).
	const uint64_t frame = m_buildHalves + 1;
	if (m_countLast != 0 && frame >= m_countFirst && frame <= m_countLast)
		Mem::SetAllocationTraceArmed(true);
	m_updateStart = Mem::ThreadAllocationCount();
}

void CPlatform::EndFrame()
{
	IFrameRenderer& renderer = Renderer();
	uint64_t now = m_counter.Now();
	m_taskTime = SinceMark(now);
	m_mark = now;

	const uint64_t allocations = Mem::ThreadAllocationCount();
	// Without an earlier BeginFrame() there is no starting count to subtract, so the update half
	// reports none.
	m_updateAllocations = m_haveBegin ? allocations - m_updateStart : 0;
	// Must be read before the build half runs: a trace that already exists here came from the
	// update half, and later the two could not be told apart.
	const bool tracedInUpdate = !Mem::AllocationTrace().empty();
	renderer.BuildWorld();
	renderer.UpdateScene();
	m_exchange.HandOver();
	renderer.SubmitNodeLists();
	m_buildAllocations = Mem::ThreadAllocationCount() - allocations;
	Mem::SetAllocationTraceArmed(false);

	now = m_counter.Now();
	m_buildTime = SinceMark(now);
	m_mark = now;

	++m_buildHalves;
	if (m_countLast != 0 && m_buildHalves >= m_countFirst && m_buildHalves <= m_countLast)
	{
		// Holds just for the first counted frame that allocates, so the frame and half named in
		// the log belong to the first allocation.
		if (m_countedAllocations + m_countedUpdateAllocations == 0 && m_buildAllocations + m_updateAllocations != 0)
		{
			m_tracedFrame = m_buildHalves;
			m_tracedHalf = tracedInUpdate ? "update" : "build";
		}
		m_countedAllocations += m_buildAllocations;
		m_countedUpdateAllocations += m_updateAllocations;
		if (m_buildHalves == m_countLast)
		{
			LogAllocationTrace();
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
			          "build-half heap allocations in frames %llu-%llu: %llu",
			          static_cast<unsigned long long>(m_countFirst), static_cast<unsigned long long>(m_countLast),
			          static_cast<unsigned long long>(m_countedAllocations));
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
			          "update-half heap allocations in frames %llu-%llu: %llu",
			          static_cast<unsigned long long>(m_countFirst), static_cast<unsigned long long>(m_countLast),
			          static_cast<unsigned long long>(m_countedUpdateAllocations));
		}
	}
}

// The window includes both ends: first 100 and count 50 cover frames 100 to 149. A count of 0 sets
// the last frame to 0, which turns counting off.
void CPlatform::CountBuildAllocations(uint64_t first, uint64_t count)
{
	m_countFirst = first;
	m_countLast = count != 0 ? first + count - 1 : 0;
	m_countedAllocations = 0;
	m_countedUpdateAllocations = 0;
	m_tracedFrame = 0;
	Mem::ClearAllocationTrace();
}

void CPlatform::LogAllocationTrace()
{
	const std::span<void* const> trace = Mem::AllocationTrace();
	if (m_tracedFrame == 0 || trace.empty())
		return;
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
	          "the first counted heap allocation, in the %s half of frame %llu, was asked for from (innermost "
	          "first; addr2line -f -C -i -e FILE ADDRESS names each):",
	          m_tracedHalf, static_cast<unsigned long long>(m_tracedFrame));
	for (size_t i = 0; i < trace.size(); ++i)
	{
		// The call's address in its file: one byte before the return address, less where the file was loaded.
		Dl_info info{};
		const auto address = reinterpret_cast<uintptr_t>(trace[i]) - 1;
		if (dladdr(trace[i], &info) != 0 && info.dli_fname != nullptr)
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info, "  #%zu %s 0x%llx%s%s", i, info.dli_fname,
			          static_cast<unsigned long long>(address - reinterpret_cast<uintptr_t>(info.dli_fbase)),
			          info.dli_sname != nullptr ? " " : "", info.dli_sname != nullptr ? info.dli_sname : "");
		else
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info, "  #%zu ? 0x%llx", i,
			          static_cast<unsigned long long>(address));
	}
	Mem::ClearAllocationTrace();
}

bool CPlatform::PresentRequested() { return Renderer().PresentRequested(); }

} // namespace Sys
