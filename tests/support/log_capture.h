// Captures the engine's log lines in a test: installed as the sink for the
// object's lifetime, then the previous sink is back. Lines may come from any
// thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace LogTest
{

struct SCapturedLine
{
	Core::LogChannel channel;
	Core::LogLevel level;
	std::string text; // prefix, message and line break
};

class CLogCapture final : public Core::ILogSink
{
public:
	void Write(const Core::LogLine& line) override
	{
		std::lock_guard<std::mutex> hold(m_lock);
		m_lines.push_back({line.channel, line.level, std::string(line.text)});
	}

	std::vector<SCapturedLine> Lines() const
	{
		std::lock_guard<std::mutex> hold(m_lock);
		return m_lines;
	}

	// Every line so far, one after the other.
	std::string Text() const
	{
		std::lock_guard<std::mutex> hold(m_lock);
		std::string text;
		for (const SCapturedLine& line : m_lines)
			text += line.text;
		return text;
	}

	bool Contains(std::string_view part) const { return Text().find(part) != std::string::npos; }

	// The lines that hold `part`.
	int Count(std::string_view part) const
	{
		std::lock_guard<std::mutex> hold(m_lock);
		int count = 0;
		for (const SCapturedLine& line : m_lines)
			count += line.text.find(part) != std::string::npos ? 1 : 0;
		return count;
	}

	void Clear()
	{
		std::lock_guard<std::mutex> hold(m_lock);
		m_lines.clear();
	}

private:
	mutable std::mutex m_lock;
	std::vector<SCapturedLine> m_lines;
	// Last, so that the sink is taken away before the lines go.
	Core::ScopedLogSink m_installed{*this};
};

} // namespace LogTest
