// Lines said once, and the one wording for a service that cannot answer.
//
// LogOnce logs a message the first time its {channel, key} pair is seen and drops it after; the key names what the
// line is about ("StarPowerOn", "screen elements"), not its text, so a message with changing numbers still comes
// once. LogUnavailable is the line of a null object or an unstarted manager: "<what>: not built in this version" or
// "<what>: not started", with an optional reason after it, said once per {channel, what, kind}.
//
// Any thread may log once. The keys seen are kept as 64-bit hashes in a fixed table, so nothing is allocated; when
// the table is full every further line is said (more lines, never a lost one). ResetLogOnce forgets every key: tests
// call it so that each case sees its own first line.
#pragma once

#include <string_view>

#include "core/log.h"

namespace Core
{

// Why a service does not answer.
enum class Unavailable : uint8_t
{
	NotBuilt,   // this version has no such subsystem
	NotStarted, // the subsystem exists but its manager is not running
};

// The words for `kind`: "not built in this version", "not started".
std::string_view UnavailableText(Unavailable kind);

// True when the line was said (first time for the pair), false when it was dropped.
bool LogOnce(LogChannel channel, std::string_view key, LogLevel level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// "<what>: not built in this version[ (<reason>)]" at warning level, once per {channel, what, kind}. `reason` may be
// null.
bool LogUnavailable(LogChannel channel, Unavailable kind, const char* what, const char* reason = nullptr);

// Forgets every key: the next LogOnce of each pair is said again.
void ResetLogOnce();

} // namespace Core
