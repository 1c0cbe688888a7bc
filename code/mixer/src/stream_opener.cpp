// The opening thread of streams opened in the background.
#include "stream_opener.h"

#include <algorithm>
#include <utility>

namespace Mix
{

// Runs stream opens one after another on a thread of its own. A job waits in the queue, is marked
// as running while OpenStreamJob builds its decoder and filled ring without the lock, and is then
// marked done. One mutex guards the queue, the running job and the done flags, and one condition
// variable wakes both the thread and the callers blocked on a job.
void OpenStreamJob(StreamOpenJob& job)
{
	AudioResult result = AudioResult::Ok;
	std::unique_ptr<IStreamDecoder> decoder =
	    job.settings.format == StreamFormat::Pcm16
	        ? OpenPcm16Decoder(std::move(job.reader), job.settings.channels, job.settings.sampleRate, result)
	        : OpenContainerDecoder(std::move(job.reader), result);
	// A missing decoder never leaves the result Ok, so FinishOpen can rely on Ok meaning that
	// there is a decoder to take over.
	job.result = decoder == nullptr && result == AudioResult::Ok ? AudioResult::Format : result;
	if (decoder == nullptr)
		return;
	Sound& staged = job.staged;
	staged.channels = decoder->GetChannels();
	staged.sampleRate = decoder->GetSampleRate();
	staged.frames = decoder->GetTotalFrames();
	staged.loopCount = job.settings.loopCount;
	staged.decodeBufferFrames = job.settings.decodeBufferFrames;
	staged.decodeLoopsLeft = job.settings.loopCount;
	staged.decoder = std::move(decoder);
	const uint64_t target =
	    StreamTargetFrames(job.buffer, staged.sampleRate, staged.channels, staged.decodeBufferFrames);
	// The channel count and the decoder must be in place by now: the ring is sized by the one, and
	// the other reserves its buffers for the same number of frames.
	staged.ring = MakeStreamRing(staged, target, 0);
	FillStreamTo(staged, target);
}

CStreamOpener::~CStreamOpener()
{
	{
		std::lock_guard<std::mutex> hold(m_lock);
		m_stopping = true;
		m_queue.clear();
	}
	m_changed.notify_all();
	if (m_thread.joinable())
		m_thread.join();
}

void CStreamOpener::Start(std::shared_ptr<StreamOpenJob> job)
{
	{
		std::lock_guard<std::mutex> hold(m_lock);
		m_queue.push_back(std::move(job));
		// The thread stays joinable until the destructor joins it, so it is started once; it
		// blocks on the lock until this scope ends.
		if (!m_thread.joinable())
			m_thread = std::thread([this] { Run(); });
	}
	m_changed.notify_all();
}

bool CStreamOpener::IsDone(const StreamOpenJob& job)
{
	std::lock_guard<std::mutex> hold(m_lock);
	return job.done;
}

void CStreamOpener::Wait(const StreamOpenJob& job)
{
	std::unique_lock<std::mutex> hold(m_lock);
	// The job must have been started and not cancelled: one dropped from the queue is never marked
	// done, and this would not return.
	m_changed.wait(hold, [&] { return job.done; });
}

void CStreamOpener::Cancel(const std::shared_ptr<StreamOpenJob>& job)
{
	std::unique_lock<std::mutex> hold(m_lock);
	const auto queued = std::find(m_queue.begin(), m_queue.end(), job);
	if (queued != m_queue.end())
	{
		m_queue.erase(queued);
		return;
	}
	// Returns at once for a job that has already finished, since it is then neither queued nor
	// running.
	m_changed.wait(hold, [&] { return m_running != job; });
}

void CStreamOpener::Run()
{
	std::unique_lock<std::mutex> hold(m_lock);
	for (;;)
	{
		m_changed.wait(hold, [&] { return m_stopping || !m_queue.empty(); });
		if (m_stopping)
			return;
		const std::shared_ptr<StreamOpenJob> job = std::move(m_queue.front());
		m_queue.pop_front();
		// Set under the same hold of the lock as the pop, so Cancel finds the job either queued or
		// running, never in between.
		m_running = job;
		hold.unlock();
		OpenStreamJob(*job);
		hold.lock();
		job->done = true;
		m_running.reset();
		m_changed.notify_all();
	}
}

} // namespace Mix
