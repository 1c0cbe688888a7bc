// Shared between the file system's sources.
#pragma once

#include <cstdint>

namespace File
{

class CAsyncFileSys;

// The installed file system the File:: calls act on, or null.
CAsyncFileSys* InstalledFileSystem();

// The final result of a request that runs to its end on the submitting
// thread, written by the completion before the submission returns.
struct CSyncResult
{
	bool ran = false;
	int64_t result = 0;
};

} // namespace File
