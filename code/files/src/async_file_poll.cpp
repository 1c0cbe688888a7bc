#include "files/async_file_poll.h"

#include <cstdio>
#include <new>

#include "files/file_api.h"

namespace File
{

CAsyncFilePoll::CAsyncFilePoll() : m_task(&CAsyncFilePoll::Poll, *this, 0) {}

CAsyncFilePoll* CAsyncFilePoll::Create(bool create)
{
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
	if (sTaskStack == nullptr)
	{
		std::fprintf(stderr, "File: the file-poll module has no task stack; file callbacks are not delivered\n");
		return;
	}
	sTaskStack->AddTask(m_task);
}

void CAsyncFilePoll::Stop() { m_task.Remove(); }

void CAsyncFilePoll::Poll() { PollCompletions(); }

} // namespace File
