// Engine messages while the platform library is up: each line goes to stderr
// and to the platform's log file (TalvoLog.txt); a Detail line to the log file
// alone.
//
// The program starts the platform log once Talvo::Win::Init has succeeded and
// stops it before it hands the process to the library's exit calls, whose
// clean-up and exit end the library's log; from then on lines go to stderr
// alone. When the library ends the process by itself (the session-end
// message), an exit hook that runs before the library's objects are destroyed
// stops it. Start and stop on the main thread; any thread may log meanwhile.
#pragma once

#include "core/log.h"

namespace App
{

// Writes each line to stderr (through Core::StderrLogSink, which leaves out
// Detail lines) and hands it to the file writer (Talvo::Log for the program, a
// recorder in tests). A line logged from inside the file writer on the same
// thread goes to stderr only, so a message about the platform log's own
// trouble cannot loop back into it.
class CPlatformLogSink final : public Core::ILogSink
{
public:
	using FileWriter = void (*)(const char* text);

	constexpr explicit CPlatformLogSink(FileWriter writeToFile) : m_writeToFile(writeToFile) {}
	void Write(const Core::LogLine& line) override;

private:
	FileWriter m_writeToFile;
};

// Installs the platform sink (once; later calls do nothing until a stop).
void StartPlatformLog();
// Puts back the sink that StartPlatformLog replaced; nothing when not started.
void StopPlatformLog();

} // namespace App
