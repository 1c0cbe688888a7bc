#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Core
{

namespace
{

constexpr std::string_view kChannelPrefixes[] = {
#define ZUB_LOG_CHANNEL_PREFIX(name, prefix) prefix,
    ZUB_LOG_CHANNELS(ZUB_LOG_CHANNEL_PREFIX)
#undef ZUB_LOG_CHANNEL_PREFIX
};

// What ends a line that was cut.
constexpr std::string_view kCutMark = "...";

class CStderrSink final : public ILogSink
{
public:
	constexpr CStderrSink() = default;
	// stderr is unbuffered: one fwrite of the whole line is one write, under
	// the stream's lock, so lines of different threads never interleave.
	void Write(const LogLine& line) override
	{
		if (line.level != LogLevel::Detail)
			std::fwrite(line.text.data(), 1, line.text.size(), stderr);
	}
};

class CNullSink final : public ILogSink
{
public:
	constexpr CNullSink() = default;
	void Write(const LogLine&) override {}
};

// Constant-initialised with trivial destructors: usable before any static
// constructor runs and after every static destructor has run.
constinit CStderrSink sStderrSink;
constinit CNullSink sNullSink;
constinit std::atomic<ILogSink*> sSink{&sStderrSink};

// Backs `end` up to the first byte of a UTF-8 character, so a cut line never
// ends in part of one.
size_t CharacterStart(const char* text, size_t end, size_t floor)
{
	while (end > floor && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
		--end;
	return end;
}

} // namespace

std::string_view LogChannelPrefix(LogChannel channel)
{
	const auto index = static_cast<size_t>(channel);
	return index < std::size(kChannelPrefixes) ? kChannelPrefixes[index] : std::string_view();
}

ILogSink& StderrLogSink() { return sStderrSink; }

ILogSink& NullLogSink() { return sNullSink; }

ILogSink& SetLogSink(ILogSink& sink) { return *sSink.exchange(&sink, std::memory_order_acq_rel); }

ILogSink& GetLogSink() { return *sSink.load(std::memory_order_acquire); }

void Log(LogChannel channel, LogLevel level, const char* format, ...)
{
	// The line, then room for the terminating null character.
	char line[kLogLineLimit + 1];
	const std::string_view prefix = LogChannelPrefix(channel);
	std::memcpy(line, prefix.data(), prefix.size());
	// The message gets what prefix and line break leave.
	const size_t room = kLogLineLimit - prefix.size() - 1;

	va_list arguments;
	va_start(arguments, format);
	const int formatted = std::vsnprintf(line + prefix.size(), room + 1, format, arguments);
	va_end(arguments);

	size_t length = prefix.size();
	if (formatted > 0 && static_cast<size_t>(formatted) <= room)
		length += static_cast<size_t>(formatted);
	else if (formatted > 0)
	{
		length = CharacterStart(line, kLogLineLimit - 1 - kCutMark.size(), prefix.size());
		std::memcpy(line + length, kCutMark.data(), kCutMark.size());
		length += kCutMark.size();
	}
	line[length++] = '\n';
	line[length] = '\0';
	GetLogSink().Write(LogLine{channel, level, std::string_view(line, length)});
}

} // namespace Core
