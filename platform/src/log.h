// The user's log file and the local time stamp written into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace Wyt
{

struct LocalTime
{
	int year = 1970; // full year
	int month = 1;   // 1..12
	int day = 1;     // 1..31
	int hour = 0;    // 0..23
	int minute = 0;
	int second = 0;
};

// Where the log reads the local date and time; tests supply their own.
class IWallClock
{
public:
	virtual ~IWallClock() = default;
	virtual LocalTime Now() const = 0;
};

// The system's local time.
IWallClock& SystemWallClock();

class ManualWallClock final : public IWallClock
{
public:
	LocalTime Now() const override { return time; }
	LocalTime time;
};

// "[MM/dd/yy hh:mm:ss]" in 24-hour form, without allocating (the crash
// handler uses it). out must hold kLogTimeLength + 1 characters; returns the
// length written before the terminator.
inline constexpr std::size_t kLogTimeLength = 19;
std::size_t FormatLogTime(const LocalTime& time, char* out);

// Civil date and time of a count of seconds since 1970 (UTC) shifted by a
// UTC offset in seconds; no library call, so it is safe in a signal handler.
LocalTime LocalTimeFromEpoch(int64_t seconds, int64_t utcOffsetSeconds);

// Writes the text to the process's standard error, exactly.
void WriteStandardError(std::string_view text);

// The log file. The file is opened on the first write and kept open; a write
// that cannot open or flush it drops the text and the next write tries again.
// Any thread may call; writes are serialised by the log's own lock, which is
// apart from the library's main lock.
class CLog
{
public:
	// pathProvider gives the log file's full path when the log opens it.
	CLog(std::function<std::string()> pathProvider, const IWallClock& clock);
	~CLog();
	CLog(const CLog&) = delete;
	CLog& operator=(const CLog&) = delete;

	// Appends the text exactly (no line break is added).
	void Write(std::string_view text);
	void WriteTime();

private:
	std::mutex m_lock;
	std::function<std::string()> m_pathProvider;
	const IWallClock& m_clock;
	std::FILE* m_stream = nullptr;
};

} // namespace Wyt
