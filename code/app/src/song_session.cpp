#include "app/song_session.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/frame_captures.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "core/log.h"
#include "game/rules/song_results.h"
#include "gel/scripting/library/lib_clock.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/symbol_ref.h"
#include "host/files.h"
#include "saves/save_manager.h"

namespace App
{

using namespace Crc::literals;

namespace
{

// What stands at a path that is not a regular file, for the refusal.
const char* NotAFileKind(std::filesystem::file_type type)
{
	switch (type)
	{
	case std::filesystem::file_type::directory:
		return "is a directory";
	case std::filesystem::file_type::fifo:
		return "is a FIFO";
	case std::filesystem::file_type::socket:
		return "is a socket";
	case std::filesystem::file_type::block:
	case std::filesystem::file_type::character:
		return "is a device";
	default:
		return "is not a regular file";
	}
}

// A wait that ran past its limit: the reason, with the limit in seconds (`format` takes it as %g).
std::string WaitedTooLong(const char* format, double limit)
{
	char text[160];
	std::snprintf(text, sizeof(text), format, limit);
	return text;
}

} // namespace

bool ReadReplayFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
	// The type is looked at without opening (opening a FIFO could wait for ever); the open below refuses anything
	// but a regular file again, so a file swapped in between is refused too.
	std::error_code code;
	const std::filesystem::file_status status = std::filesystem::status(path, code);
	if (code || !std::filesystem::exists(status))
	{
		error = "--replay " + path + ": no such recording file";
		return false;
	}
	if (!std::filesystem::is_regular_file(status))
	{
		error = "--replay " + path + ": " + NotAFileKind(status.type()) + ", not a recording file";
		return false;
	}
	Host::IFileSystem& system = Host::SystemFileSystem();
	int file = Host::kInvalidFile;
	if (const Host::FileError opened = system.Open(path.c_str(), Host::FileOpenOptions{}, file);
	    opened != Host::FileError::None)
	{
		error = "--replay " + path + ": the file cannot be opened (" + Host::GetFileErrorName(opened) + ")";
		return false;
	}
	uint64_t size = 0;
	if (system.GetSize(file, size) != Host::FileError::None || size > Game::kMaxReplayBytes)
	{
		system.Close(file);
		error = "--replay " + path + ": " +
		        (size <= Game::kMaxReplayBytes ? "its size cannot be read"
		                                       : "the file is larger than a recording may be (" +
		                                             std::to_string(Game::kMaxReplayBytes) + " bytes)");
		return false;
	}
	// One byte more than the size: a file that grew meanwhile is not read whole.
	bytes.assign(static_cast<size_t>(size) + 1, 0);
	uint32_t moved = 0;
	const Host::FileError read = system.Read(file, bytes.data(), static_cast<uint32_t>(bytes.size()), moved);
	system.Close(file);
	if (read != Host::FileError::None || moved != size)
	{
		error = "--replay " + path + ": the file cannot be read whole";
		bytes.clear();
		return false;
	}
	bytes.resize(static_cast<size_t>(size));
	std::string reason;
	if (!Game::CheckReplayImage(bytes, reason))
	{
		error = "--replay " + path + ": " + reason;
		bytes.clear();
		return false;
	}
	return true;
}

CSongSession::CSongSession(std::vector<uint8_t> replay, std::FILE* out)
    : m_replay(std::move(replay)), m_out(out), m_task(&CSongSession::Update, *this, kTaskPriority),
      m_recordingSeconds(Game::ReplayImageSeconds(m_replay))
{
}

void CSongSession::Start(Tsk::Manager& tasks, Game::CDataBufferTable& buffers, const CFrameCaptures* captures,
                         const Mc::CSaveMgr* saves)
{
	m_tasks = &tasks;
	m_buffers = &buffers;
	m_captures = captures;
	m_saves = saves;
	m_installed = false;
	m_waitedSeconds = 0.0;
	m_playedSeconds = 0.0;
	m_started = false;
	m_netWaiting = false;
	tasks.GetStack1().AddTask(m_task);
}

void CSongSession::Stop()
{
	m_task.Remove();
	m_tasks = nullptr;
	m_buffers = nullptr;
	m_captures = nullptr;
	m_saves = nullptr;
}

// An integer is a word of its symbol: it is changed in place.
bool CSongSession::WriteNetRole()
{
	Script::CSymbolTableEntry* role = Script::Lib::LookUpSymbol("zub_net_role"_crc);
	if (role == nullptr || role->GetType() != Script::ESymbolType::Integer)
	{
		m_error = "the scripts have no number zub_net_role to take the side of the match";
		return false;
	}
	role->value.integer = m_netRole;
	Script::InvalidateSymbolRef("zub_net_role"_crc);
	return true;
}

bool CSongSession::WriteLoadDelay()
{
	Script::CSymbolTableEntry* delay = Script::Lib::LookUpSymbol("zub_load_delay_ms"_crc);
	if (delay == nullptr || delay->GetType() != Script::ESymbolType::Integer)
	{
		m_error = "the scripts have no number zub_load_delay_ms to take the load's delay";
		return false;
	}
	delay->value.integer = m_loadDelayMs;
	Script::InvalidateSymbolRef("zub_load_delay_ms"_crc);
	return true;
}

bool CSongSession::WithinBounds()
{
	const double frameSeconds = static_cast<double>(Script::GetLibraryClock().GetGameFrameLength());
	const uint32_t state = Script::GetChecksum("song_state"_crc);
	if (m_netRole != 0 && !m_started && Script::GetInteger("zub_net_lost"_crc) != 0)
	{
		m_error = "the other machine of the match went before the song started; the run ends";
		return false;
	}
	if (m_netRole != 0 && !m_started && Script::GetInteger("zub_net_refused"_crc) != 0)
	{
		m_error =
		    "the match's host refused this side's join (the match is full, or its song has started); the run ends";
		return false;
	}
	if (!m_started && m_netRole != 0 && Script::GetInteger("zub_net_launched"_crc) == 0)
	{
		const double now = m_netClock();
		if (!m_netWaiting)
		{
			m_netWaiting = true;
			m_netWaitStart = now;
		}
		if (now - m_netWaitStart <= kNetWaitLimitSeconds)
			return true;
		m_error = WaitedTooLong("the match did not launch within %g seconds (the other machine did not come; see the "
		                        "lines above); the run ends",
		                        kNetWaitLimitSeconds);
		return false;
	}
	if (!m_started)
	{
		if (state != "playing"_crc && state != "results"_crc)
		{
			m_waitedSeconds += frameSeconds;
			if (m_waitedSeconds <= kStartLimitSeconds)
				return true;
			m_error = WaitedTooLong("the song did not start within %g seconds of frames (a script it needs may be "
			                        "missing: see the lines above); the run ends",
			                        kStartLimitSeconds);
			return false;
		}
		m_started = true;
		if (m_netRole != 0)
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Info,
			          "--replay: the match's song started at network time %u ms", m_networkTime ? m_networkTime() : 0u);
	}
	if (state == "results"_crc)
		return true;
	m_playedSeconds += frameSeconds;
	// The song's own clock, which the recording drives; frame time when it has not moved since the start. The timer
	// is read itself: `current_time` still holds the time from before the reset on the song's first frame.
	const double songSeconds = static_cast<double>(static_cast<float>(CFuncs::GetSongTimerSeconds()));
	const double elapsed = songSeconds > 0.0 ? songSeconds : m_playedSeconds;
	const uint32_t props = Crc::ExtendChecksum(Script::GetChecksum("current_song"_crc), "_props");
	const double songLength =
	    static_cast<double>(Script::Lib::ReadInteger(Script::GetStructure(props), "length_ms"_crc, 0)) / 1000.0;
	const double limit = m_recordingSeconds + songLength + kEndGraceSeconds;
	if (elapsed <= limit)
		return true;
	char text[200];
	std::snprintf(
	    text, sizeof(text),
	    "the song did not end within %g seconds of its start (the recording's %g, the song's %g and %g more); "
	    "the run ends",
	    limit, m_recordingSeconds, songLength, kEndGraceSeconds);
	m_error = text;
	return false;
}

void CSongSession::Update()
{
	// The scripts are loaded by now and the session waits its lead-in frames before it starts the song.
	if (!m_installed)
	{
		m_installed = true;
		if (IsReplay() && !Game::InstallReplayImage(*m_buffers, m_replay, m_error))
		{
			// The recording was checked when it was read: only a data buffer that cannot be had is left to fail.
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "--replay: %s", m_error.c_str());
			m_tasks->GetServices().platform->ExitProcess(1);
			return;
		}
		if (IsReplay() && ((m_netRole != 0 && !WriteNetRole()) || (m_loadDelayMs != 0 && !WriteLoadDelay())))
		{
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "--replay: %s", m_error.c_str());
			m_tasks->GetServices().platform->ExitProcess(1);
			return;
		}
	}
	if (IsReplay() && !m_reported && !WithinBounds())
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "--replay: %s", m_error.c_str());
		m_tasks->GetServices().platform->ExitProcess(1);
		return;
	}
	// A replay reports once and then ends as soon as it may.
	if (IsReplay() && m_reported)
	{
		EndReplayWhenDone();
		return;
	}
	// Each song of a run reports once: the state leaves its results before the next song plays.
	if (Script::GetChecksum("song_state"_crc) != "results"_crc)
	{
		m_reported = IsReplay() && m_reported;
		return;
	}
	if (m_reported)
		return;
	const std::optional<Game::SSongResult> result = Game::ReadSongResult();
	if (!result)
		return;
	m_reported = true;
	if (m_out != nullptr)
	{
		std::fprintf(m_out, "%s\n", Game::FormatSongResult(*result).c_str());
		std::fflush(m_out);
	}
	// A match whose other machine went mid-song: its song ended early, which the run's status says.
	if (IsReplay() && m_netRole != 0 && Script::GetChecksum("zub_song_end"_crc) == "lost"_crc && m_tasks != nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "--replay: the other machine of the match went mid-song; the song ended there and the run ends");
		m_tasks->GetServices().platform->ExitProcess(1);
		return;
	}
	if (IsReplay())
	{
		m_capturesEnd = m_captures != nullptr && m_captures->IsPending();
		EndReplayWhenDone();
	}
}

void CSongSession::EndReplayWhenDone()
{
	// Pictures still to take (of the results screen, say) end the run themselves once taken. The save the song's end
	// started is written over the next frames: the run ends once it is, so that the career is kept.
	if (m_tasks != nullptr && !m_capturesEnd && (m_saves == nullptr || m_saves->IsIdle()))
		m_tasks->Quit();
}

} // namespace App
