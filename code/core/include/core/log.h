// The engine's messages: one line each, with its channel's prefix, handed to
// the installed sink.
//
// Core::Log formats a message (printf rules, checked by the compiler) after
// its channel's prefix, ends it with a line break and hands the finished line
// to the sink in one call. The default sink writes the line to stderr (every
// level but Detail, which is for the log file alone); the program installs one
// that also keeps the platform's log file, tests install one that captures the
// lines, fuzz targets the null sink.
//
// Any thread may log, at any time: before main and during static teardown
// too (the memory manager reports from its own start-up and overflow paths).
// The logger's state is constant-initialised, the line is formatted into a
// buffer on the caller's stack and nothing is allocated. A line holds at most
// kLogLineLimit bytes with its prefix and line break; a longer message is cut
// at a character boundary and ends in "...".
//
// A sink must stay valid while any thread may log into it; installing and
// restoring sinks is meant for the main thread while no other thread logs
// (program start-up and exit, the start and end of a test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Core
{

// Every channel with its prefix, the one table of both. The prefixes are the
// ones the engine's messages have always carried; Plain carries none (the
// message names its own subject).
#define ZUB_LOG_CHANNELS(X)                                                                                            \
	X(Plain, "")                                                                                                       \
	X(Mem, "Mem: ")                                                                                                    \
	X(Lst, "Lst: ")                                                                                                    \
	X(File, "File: ")                                                                                                  \
	X(Packages, "Packages: ")                                                                                          \
	X(Assets, "Assets: ")                                                                                              \
	X(Script, "Script: ")                                                                                              \
	X(Game, "Game: ")                                                                                                  \
	X(Object, "Obj: ")                                                                                                 \
	X(Zub, "Zub: ")                                                                                                    \
	X(Sound, "Sfx: ")

enum class LogChannel : uint8_t
{
#define ZUB_LOG_CHANNEL_ENUM(name, prefix) name,
	ZUB_LOG_CHANNELS(ZUB_LOG_CHANNEL_ENUM)
#undef ZUB_LOG_CHANNEL_ENUM
};

// The text every line of the channel starts with.
std::string_view LogChannelPrefix(LogChannel channel);

// How much the message matters. A sink may keep or drop lines by level: the
// stderr sink drops Detail lines, the platform sink keeps them in the log file
// only.
enum class LogLevel : uint8_t
{
	Error,   // something asked for was refused or failed
	Warning, // the engine goes on with less than it was asked for
	Info,    // what a run did (the boot and exit reports)
	Detail,  // what only a reader of the log file needs (a hook script the content leaves out); no terminal shows it
};

// The longest line, prefix and line break included: room for a path of the
// system's longest and for the boot report's list of skipped steps.
inline constexpr size_t kLogLineLimit = 4096;

struct LogLine
{
	LogChannel channel;
	LogLevel level;
	// Prefix, message and line break; text.data() is terminated by a null
	// character, which text does not count.
	std::string_view text;
};

// Where the lines go. Write is called once per line, on the thread that
// logged, possibly by several threads at once.
class ILogSink
{
public:
	virtual void Write(const LogLine& line) = 0;

protected:
	// Sinks are never destroyed through this interface, so the default ones
	// can be constant-initialised objects that static teardown leaves alone.
	~ILogSink() = default;
};

// Writes each line but a Detail one to stderr with one write.
ILogSink& StderrLogSink();
// Drops every line.
ILogSink& NullLogSink();

// Installs `sink` for every thread and returns the one it replaces.
ILogSink& SetLogSink(ILogSink& sink);
ILogSink& GetLogSink();

// Installs a sink for its own lifetime and puts back the one it replaced.
class ScopedLogSink
{
public:
	explicit ScopedLogSink(ILogSink& sink) : m_previous(SetLogSink(sink)) {}
	~ScopedLogSink() { SetLogSink(m_previous); }
	ScopedLogSink(const ScopedLogSink&) = delete;
	ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
	ILogSink& m_previous;
};

// Formats one message and hands its line to the installed sink. The format
// follows printf; the line break is added here.
void Log(LogChannel channel, LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));

} // namespace Core
