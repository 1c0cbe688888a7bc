// The system's local time.
#include <ctime>

#include "log.h"

namespace Wyt
{
namespace
{

class CSystemWallClock final : public IWallClock
{
public:
	LocalTime Now() const override
	{
		const std::time_t now = std::time(nullptr);
		std::tm parts{};
		LocalTime time;
		// A failed conversion returns LocalTime's default values.
		if (!localtime_r(&now, &parts))
			return time;
		// tm counts years from 1900 and months from 0: December 2024 arrives as 124 and 11.
		time.year = parts.tm_year + 1900;
		time.month = parts.tm_mon + 1;
		time.day = parts.tm_mday;
		time.hour = parts.tm_hour;
		time.minute = parts.tm_min;
		time.second = parts.tm_sec;
		return time;
	}
};

} // namespace

IWallClock& SystemWallClock()
{
	// Built on the first call, and once even when threads race.
	static CSystemWallClock clock;
	return clock;
}

} // namespace Wyt
