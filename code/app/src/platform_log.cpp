#include "app/platform_log.h"

#include <cstdlib>

#include "wyt/wyt.h"

namespace App
{

namespace
{

// Set while this thread is inside a file write.
thread_local bool tWritingToFile = false;

void WriteToPlatformLog(const char* text) { Talvo::Log(text); }

constinit CPlatformLogSink gPlatformSink(&WriteToPlatformLog);
// The sink StartPlatformLog replaced; null while the platform log is stopped.
Core::ILogSink* sReplaced = nullptr;
bool sExitHookSet = false;

} // namespace

void CPlatformLogSink::Write(const Core::LogLine& line)
{
	Core::StderrLogSink().Write(line);
	if (tWritingToFile || m_writeToFile == nullptr)
		return;
	tWritingToFile = true;
	m_writeToFile(line.text.data());
	tWritingToFile = false;
}

void StartPlatformLog()
{
	if (sReplaced != nullptr)
		return;
	sReplaced = &Core::SetLogSink(gPlatformSink);
	// Registered after the library's objects were made, so it runs before
	// they are destroyed.
	if (!sExitHookSet)
		sExitHookSet = std::atexit(&StopPlatformLog) == 0;
}

void StopPlatformLog()
{
	if (sReplaced == nullptr)
		return;
	Core::SetLogSink(*sReplaced);
	sReplaced = nullptr;
}

} // namespace App
