#include "app/song_session.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "core/log.h"
#include "game/song_results.h"
#include "gel/scripting/loading/symbol_table.h"

namespace App
{

using namespace Crc::literals;

bool ReadReplayFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
	std::error_code code;
	const std::filesystem::file_status status = std::filesystem::status(path, code);
	if (code || !std::filesystem::is_regular_file(status))
	{
		error = "--replay " + path + ": no such recording file";
		return false;
	}
	const uintmax_t size = std::filesystem::file_size(path, code);
	if (code || size > Game::kMaxReplayBytes)
	{
		error =
		    "--replay " + path + ": " +
		    (code ? "its size cannot be read"
		          : "the file is larger than a recording may be (" + std::to_string(Game::kMaxReplayBytes) + " bytes)");
		return false;
	}
	std::ifstream in(path, std::ios::binary);
	bytes.assign(static_cast<size_t>(size), 0);
	if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) ||
	    in.peek() != std::char_traits<char>::eof())
	{
		error = "--replay " + path + ": the file cannot be read whole";
		bytes.clear();
		return false;
	}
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
    : m_replay(std::move(replay)), m_out(out), m_task(&CSongSession::Update, *this, kTaskPriority)
{
}

void CSongSession::Start(Tsk::Manager& tasks, Game::CDataBufferTable& buffers)
{
	m_tasks = &tasks;
	m_buffers = &buffers;
	m_installed = false;
	tasks.GetStack1().AddTask(m_task);
}

void CSongSession::Stop()
{
	m_task.Remove();
	m_tasks = nullptr;
	m_buffers = nullptr;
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
	}
	if (m_reported || Script::GetChecksum("song_state"_crc) != "results"_crc)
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
	if (IsReplay() && m_tasks != nullptr)
		m_tasks->Quit();
}

} // namespace App
