// The debug log: buffered text written to a file through the standard
// streams, with every LF written as CR LF. It does nothing while the
// program's release flag is set (the default; the command-line switch NotCD
// clears it). The log's path goes through the file device's path rules:
// "Game:\data\" + name, or a name with its own device prefix ("game:\",
// "cache:\", "cont:\"); any other drive or a ".." is refused. Calling
// thread only.
#pragma once

#include <cstddef>
#include <cstdio>

namespace File
{

class CDebugLog
{
public:
	static constexpr size_t kBufferSize = 2048;
	// The buffered text is flushed before it would pass this many bytes.
	static constexpr size_t kFlushThreshold = 1008;
	// Characters one write appends at most (each LF doubles).
	static constexpr size_t kMaxWrite = 1024;

	~CDebugLog() { Close(); }

	void SetReleaseFlag(bool release) { m_release = release; }
	bool GetReleaseFlag() const { return m_release; }

	bool Open(const char* name);
	void Write(const char* text);
	void Flush();
	void Close();
	bool IsOpen() const { return m_open; }
	size_t GetBufferedLength() const { return m_length; }

private:
	bool m_release = true;
	bool m_open = false;
	std::FILE* m_stream = nullptr;
	char m_buffer[kBufferSize] = {};
	size_t m_length = 0;
};

// The process's debug log.
CDebugLog& GetDebugLog();
bool OpenDebugLog(const char* name);
void WriteDebugLog(const char* text);
void FlushDebugLog();
void CloseDebugLog();

} // namespace File
