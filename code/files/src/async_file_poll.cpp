/*
 * Runs PollCompletions from a task, through one shared, reference-counted instance. Create counts
 * a reference for each non-null result, and the Release that drops the last one deletes the
 * instance. Start and Stop control the task separately from those references.
 */
#include "files/async_file_poll.h"

#include <new>

#include "core/log.h"
#include "files/file_api.h"

namespace File
{

CAsyncFilePoll::CAsyncFilePoll() : m_task(&CAsyncFilePoll::Poll, *this, 0) {}

CAsyncFilePoll* CAsyncFilePoll::Create(bool create)
{
	// With `create` false this finds an existing instance but makes none.
	if (sInstance == nullptr && create)
		sInstance = new (std::nothrow) CAsyncFilePoll();
	if (sInstance != nullptr)
		++sReferences;
	return sInstance;
}

void CAsyncFilePoll::Release()
{
	if (sInstance == nullptr || --sReferences > 0)
		return;
	delete sInstance;
	sInstance = nullptr;
	sReferences = 0;
}

void CAsyncFilePoll::Start()
{
	if (!StartTask(m_task))
		Core::Log(Core::LogChannel::File, Core::LogLevel::Warning,
		          "the file-poll task could not be started (no task manager stack); file callbacks are not delivered");
}

void CAsyncFilePoll::Stop() { Tsk::StopTask(m_task); }

void CAsyncFilePoll::Poll() { PollCompletions(); }

} // namespace File
