// The file-poll module: one per-frame task that runs File::PollCompletions
// on the main thread, so asynchronous file callbacks arrive once per frame.
//
// The start-up sequence creates it (Create(true)) after the input manager
// and registers and starts it with the other modules; at the end it stops it
// and drops its reference (Release). Start adds the task to the stack the
// entry gave (Mdl::Module::UseTaskStack).
#pragma once

#include "core/module.h"
#include "core/task.h"

namespace File
{

class CAsyncFilePoll : public Mdl::Module
{
public:
	// The singleton, made when absent and `create` is set; every call adds
	// a reference (null when there is none to add one to).
	static CAsyncFilePoll* Create(bool create);
	// Drops a reference; the last one destroys the module.
	static void Release();
	static CAsyncFilePoll* Instance() { return sInstance; }

	// Adds the poll task to the task manager's stack; without one, reports
	// that file callbacks cannot be delivered.
	void Start() override;
	// Takes the poll task out of its stack.
	void Stop() override;

	bool IsPolling() const { return m_task.InList(); }

private:
	CAsyncFilePoll();
	~CAsyncFilePoll() override = default;

	void Poll();

	Tsk::Task<CAsyncFilePoll> m_task;

	static inline CAsyncFilePoll* sInstance = nullptr;
	static inline int sReferences = 0;
};

} // namespace File
