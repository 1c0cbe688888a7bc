/*
 * Collects text in a memory buffer and writes it to a file in larger pieces. Open resolves the
 * name through the installed file system's device, Write expands newlines into the buffer, and
 * Flush empties it to the stream; Close flushes before closing. The free functions share one log
 * object, and no lock guards its buffer, so calls must not overlap between threads. With the
 * release flag set, opening, writing and flushing do nothing.
 */
#include "files/debug_log.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "async_file_internal.h"
#include "core/log.h"
#include "files/async_file_sys.h"

namespace File
{

bool CDebugLog::Open(const char* name)
{
	if (m_release || name == nullptr)
		return false;
	Close();
	m_length = 0;
	// A name with a colon is used as it is; "a.txt" becomes "Game:\data\a.txt".
	std::string logName = std::strchr(name, ':') != nullptr ? name : std::string("Game:\\data\\") + name;
	CAsyncFileSys* system = InstalledFileSystem();
	char path[kPathLength];
	if (system == nullptr)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "debug log \"%s\": no file system is installed", name);
		return false;
	}
	if (PathError error = system->GetDevice().BuildPath(Location::kGameData, logName.c_str(), path, sizeof path);
	    error != PathError::None)
	{
		Core::Log(Core::LogChannel::File, Core::LogLevel::Error, "debug log \"%s\" refused: %s", name,
		          GetPathErrorName(error));
		return false;
	}
	std::replace(path, path + std::strlen(path), '\\', '/');
	m_stream = std::fopen(path, "wb");
	m_open = m_stream != nullptr;
	return m_open;
}

void CDebugLog::Write(const char* text)
{
	if (m_release || text == nullptr)
		return;
	const size_t length = strnlen(text, kMaxWrite);
	// The test counts each newline once though it is stored as two bytes, so the buffer needs room
	// for up to `length` bytes more.
	if (m_length + length > kFlushThreshold)
		Flush();
	for (size_t i = 0; i < length; ++i)
	{
		if (text[i] == '\n')
			m_buffer[m_length++] = '\r';
		m_buffer[m_length++] = text[i];
	}
}

void CDebugLog::Flush()
{
	if (m_release)
		return;
	if (m_stream != nullptr && m_length != 0)
		std::fwrite(m_buffer, 1, m_length, m_stream);
	// Reset even without a stream: text written while the log is closed is dropped and cannot fill
	// the buffer.
	m_length = 0;
}

void CDebugLog::Close()
{
	if (m_stream == nullptr)
		return;
	Flush();
	std::fclose(m_stream);
	m_stream = nullptr;
	m_open = false;
}

CDebugLog& GetDebugLog()
{
	static CDebugLog log;
	return log;
}

bool OpenDebugLog(const char* name) { return GetDebugLog().Open(name); }

void WriteDebugLog(const char* text) { GetDebugLog().Write(text); }

void FlushDebugLog() { GetDebugLog().Flush(); }

void CloseDebugLog()
{
	if (!GetDebugLog().GetReleaseFlag())
		GetDebugLog().Close();
}

} // namespace File
