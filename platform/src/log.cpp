/*
 * Builds local time stamps and appends text to a log file that is opened on demand. WriteTime
 * reads the clock, lets FormatLogTime fill a stack buffer and passes the result to Write, which
 * does the stream work under m_lock. The time functions use only arithmetic and the caller's
 * memory.
 */
#include "log.h"

namespace Wyt
{
namespace
{

char* TwoDigits(char* out, int value)
{
	// Keeps the last two digits, so 2024 gives 24; a negative remainder is lifted into range, so
	// -1 gives 99.
	value %= 100;
	if (value < 0)
		value += 100;
	out[0] = static_cast<char>('0' + value / 10);
	out[1] = static_cast<char>('0' + value % 10);
	return out + 2;
}

} // namespace

std::size_t FormatLogTime(const LocalTime& time, char* out)
{
	char* p = out;
	*p++ = '[';
	p = TwoDigits(p, time.month);
	*p++ = '/';
	p = TwoDigits(p, time.day);
	*p++ = '/';
	p = TwoDigits(p, time.year);
	*p++ = ' ';
	p = TwoDigits(p, time.hour);
	*p++ = ':';
	p = TwoDigits(p, time.minute);
	*p++ = ':';
	p = TwoDigits(p, time.second);
	*p++ = ']';
	*p = '\0';
	return static_cast<std::size_t>(p - out);
}

LocalTime LocalTimeFromEpoch(int64_t seconds, int64_t utcOffsetSeconds)
{
	const int64_t local = seconds + utcOffsetSeconds;
	int64_t days = local / 86400;
	int64_t secondOfDay = local % 86400;
	// Division truncates toward zero, so times before 1970 need a borrow: -1 gives day 0, second
	// -1, which becomes day -1, second 86399.
	if (secondOfDay < 0)
	{
		secondOfDay += 86400;
		--days;
	}
	// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
	// civil_from_days).
	const int64_t z = days + 719468;
	// An era is 400 years or 146097 days, and years here begin on 1 March so that a leap day comes
	// last.
	const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
	const int64_t dayOfEra = z - era * 146097;
	const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
	const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
	const int64_t mp = (5 * dayOfYear + 2) / 153;
	const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
	// mp counts months from March. Day 0 has dayOfYear 306 and mp 10, which is January, so the
	// year goes from 1969 to 1970.
	const int64_t month = mp < 10 ? mp + 3 : mp - 9;
	const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

	LocalTime time;
	time.year = static_cast<int>(year);
	time.month = static_cast<int>(month);
	time.day = static_cast<int>(day);
	time.hour = static_cast<int>(secondOfDay / 3600);
	time.minute = static_cast<int>(secondOfDay / 60 % 60);
	time.second = static_cast<int>(secondOfDay % 60);
	return time;
}

void WriteStandardError(std::string_view text)
{
	std::fwrite(text.data(), 1, text.size(), stderr);
	std::fflush(stderr);
}

CLog::CLog(std::function<std::string()> pathProvider, const IWallClock& clock)
    : m_pathProvider(std::move(pathProvider)), m_clock(clock)
{
}

CLog::~CLog()
{
	if (m_stream)
		std::fclose(m_stream);
}

void CLog::Write(std::string_view text)
{
	// Also held while m_pathProvider runs, so the provider must not write to this log: the mutex
	// is not recursive.
	std::lock_guard<std::mutex> guard(m_lock);
	if (!m_stream)
	{
		const std::string path = m_pathProvider();
		if (path.empty())
			return;
		m_stream = std::fopen(path.c_str(), "ae");
		if (!m_stream)
			return;
	}
	const bool written = std::fwrite(text.data(), 1, text.size(), m_stream) == text.size();
	// A stream that failed stays failed; close it so the next write reopens
	// the file instead of dropping every later text.
	if (std::fflush(m_stream) != 0 || !written)
	{
		std::fclose(m_stream);
		m_stream = nullptr;
	}
}

void CLog::WriteTime()
{
	char text[kLogTimeLength + 1];
	const std::size_t length = FormatLogTime(m_clock.Now(), text);
	// Write locks for this call alone, so another thread's text can land between the stamp and
	// whatever follows it.
	Write(std::string_view(text, length));
}

} // namespace Wyt
