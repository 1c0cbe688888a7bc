// The mixer's opening thread: opens streams in the background, so that a CreateStream asked to (the setting
// `openInBackground`) returns at once, with the sound Loading, instead of waiting for its container to be probed,
// its codec set up and its ring filled.
//
// A job carries an opened file reader and the stream's settings in; the opening thread makes the decoder, reads the
// stream's format, makes its ring and fills it, all into the job's own staged sound, which no other thread touches
// until the job is done. The calls' side takes the staged sound over (CAudioMixer::Update) once IsDone says so, or
// after Wait. A job is done once: its result and staged sound are then the calls' side's.
//
// Threads: Start, IsDone, Wait and Cancel on the calls' side (under the mixer's call lock); the opening thread,
// started by the first Start, runs the jobs in the order they came and only ever touches a job's in and out
// parts. It never takes the mixer's lock, so the calls' side may wait for it while holding that lock. The file
// callbacks are called on the opening thread while a job reads the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "mixer_state.h"

namespace Mix
{

struct StreamOpenJob
{
	// In, set before Start.
	std::unique_ptr<CAlignedFileReader> reader;
	StreamSettings settings;
	StreamBufferConfig buffer;
	// Out, written by the opening thread, read by the calls' side once the job is done.
	AudioResult result = AudioResult::Ok;
	Sound staged;
	// Under the opener's lock.
	bool done = false;
};

class CStreamOpener
{
public:
	CStreamOpener() = default;
	// Drops the jobs not yet begun and waits for the one under way.
	~CStreamOpener();
	CStreamOpener(const CStreamOpener&) = delete;
	CStreamOpener& operator=(const CStreamOpener&) = delete;

	void Start(std::shared_ptr<StreamOpenJob> job);
	bool IsDone(const StreamOpenJob& job);
	// Blocks until the job is done.
	void Wait(const StreamOpenJob& job);
	// Takes a job back: one not yet begun is dropped, one under way is waited for. Afterwards the opening thread no
	// longer uses it.
	void Cancel(const std::shared_ptr<StreamOpenJob>& job);

private:
	void Run();

	std::mutex m_lock;
	std::condition_variable m_changed;
	std::deque<std::shared_ptr<StreamOpenJob>> m_queue;
	std::shared_ptr<StreamOpenJob> m_running;
	bool m_stopping = false;
	std::thread m_thread;
};

// Opens the job's stream into its staged sound (the opening thread's work; also callable on its own).
void OpenStreamJob(StreamOpenJob& job);

} // namespace Mix
