#include "app/frame_captures.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/task_manager.h"
#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/library/song_timer.h"
#include "gel/scripting/loading/symbol_table.h"

namespace App
{

namespace FrameCapturesDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint64_t kMaxFrame = 10'000'000;

bool IsPlainName(std::string_view name)
{
	if (name.empty() || name.size() > 64)
		return false;
	for (const char c : name)
	{
		const bool plain =
		    (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
		if (!plain)
			return false;
	}
	return true;
}

bool ParseShot(std::string_view entry, SFrameShot& shot, std::string& error)
{
	const size_t at = entry.find('@');
	const std::string_view name = entry.substr(0, at);
	if (at == std::string_view::npos || !IsPlainName(name))
	{
		error = "\"" + std::string(entry) + "\": not NAME@FRAME or NAME@sSECONDS with a plain name";
		return false;
	}
	shot.name = std::string(name);
	std::string_view when = entry.substr(at + 1);
	if (!when.empty() && when.front() == 's')
	{
		// strtod needs a terminated string; the whole rest must be the number.
		const std::string number(when.substr(1));
		char* end = nullptr;
		const double seconds = number.empty() ? -1.0 : std::strtod(number.c_str(), &end);
		if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(seconds) || seconds < 0.0)
		{
			error = "\"" + std::string(entry) + "\": the song time is no number of seconds";
			return false;
		}
		shot.atSongTime = true;
		shot.songSeconds = seconds;
		return true;
	}
	uint64_t frame = 0;
	const auto [end, failure] = std::from_chars(when.data(), when.data() + when.size(), frame);
	if (when.empty() || failure != std::errc() || end != when.data() + when.size() || frame == 0 || frame > kMaxFrame)
	{
		error = "\"" + std::string(entry) + "\": the frame is no number from 1 to 10000000";
		return false;
	}
	shot.frame = frame;
	return true;
}

// A stopped drawer leaves the taker drawing every frame and listing its meshes.
void DrawEveryFrame(IFrameShotTaker* taker)
{
	if (taker == nullptr)
		return;
	taker->SetDrawSkipped(false);
	taker->SetMeshesSkipped(false);
}

} // namespace
} // namespace FrameCapturesDetail

bool ParseFrameShots(std::string_view text, std::vector<SFrameShot>& shots, std::string& error)
{
	shots.clear();
	while (true)
	{
		const size_t comma = text.find(',');
		SFrameShot shot;
		if (!FrameCapturesDetail::ParseShot(text.substr(0, comma), shot, error))
		{
			shots.clear();
			return false;
		}
		for (const SFrameShot& earlier : shots)
		{
			if (earlier.name == shot.name)
			{
				error = "\"" + shot.name + "\" is named twice";
				shots.clear();
				return false;
			}
		}
		shots.push_back(std::move(shot));
		if (comma == std::string_view::npos)
			return true;
		text.remove_prefix(comma + 1);
	}
}

CFrameCaptures::CFrameCaptures(std::vector<SFrameShot> shots, uint32_t drawAhead)
    : m_shots(std::move(shots)), m_done(m_shots.size(), false), m_drawAhead(drawAhead),
      m_task(&CFrameCaptures::Update, *this, kTaskPriority)
{
}

void CFrameCaptures::Start(Tsk::Manager& tasks, IFrameShotTaker& taker)
{
	m_tasks = &tasks;
	m_taker = &taker;
	tasks.GetStack1().AddTask(m_task);
	// The first frames are drawn only when a shot is near them, and list their meshes only a little before.
	m_taker->SetDrawSkipped(m_drawAhead != 0);
	m_taker->SetMeshesSkipped(m_drawAhead != 0);
}

void CFrameCaptures::Stop()
{
	m_task.Remove();
	FrameCapturesDetail::DrawEveryFrame(m_taker);
	m_tasks = nullptr;
	m_taker = nullptr;
}

bool CFrameCaptures::IsDue(const SFrameShot& shot, bool playing, double songSeconds, uint32_t ahead) const
{
	if (!shot.atSongTime)
		return m_frame + ahead >= shot.frame;
	return playing && songSeconds + static_cast<double>(ahead) / 60.0 >= shot.songSeconds;
}

void CFrameCaptures::Update()
{
	using namespace Crc::literals;
	if (m_taker == nullptr)
		return;
	++m_frame;
	if (m_taken == m_shots.size())
	{
		// The last shot's frame is drawn and presented in the frame after it asked.
		if (++m_framesSinceLast >= kFramesToLastPresent && m_tasks != nullptr)
			m_tasks->Quit();
		return;
	}
	const uint32_t state = Script::GetChecksum("song_state"_crc);
	const bool playing = state == "playing"_crc;
	// The song timer itself, as the frame's song step publishes it (`current_time`, a float). The published value is
	// the one from before this frame's scripts: on the frame whose scripts reset the timer and start the song it is
	// the time before the reset, not the song's.
	const double songSeconds = playing ? static_cast<double>(static_cast<float>(CFuncs::GetSongTimerSeconds())) : 0.0;
	bool near = m_drawAhead == 0;
	// A frame's build may be drawn in the next pass: the meshes come back a little before the drawing does.
	bool listed = near;
	for (size_t i = 0; i < m_shots.size(); ++i)
	{
		if (m_done[i])
			continue;
		const SFrameShot& shot = m_shots[i];
		if (shot.atSongTime && state == "results"_crc)
		{
			// The song ended before this time: no frame of it will come.
			m_done[i] = true;
			++m_taken;
			Core::Log(Core::LogChannel::Plain, Core::LogLevel::Info,
			          "frame capture: %s not taken: the song ended at frame %llu, before song time %.3f",
			          shot.name.c_str(), static_cast<unsigned long long>(m_frame), shot.songSeconds);
		}
		else if (IsDue(shot, playing, songSeconds, 0))
		{
			m_done[i] = true;
			++m_taken;
			const bool asked = m_taker->RequestScreenShot(shot.name);
			Core::Log(Core::LogChannel::Plain, Core::LogLevel::Info,
			          "frame capture: %s at frame %llu, song time %.3f%s", shot.name.c_str(),
			          static_cast<unsigned long long>(m_frame), songSeconds, asked ? "" : " (refused: no device)");
			near = true;
		}
		else if (m_drawAhead != 0 && IsDue(shot, playing, songSeconds, m_drawAhead))
		{
			near = true;
		}
		if (m_drawAhead != 0 && !m_done[i] && IsDue(shot, playing, songSeconds, m_drawAhead + kMeshesAhead))
			listed = true;
	}
	m_taker->SetDrawSkipped(!near);
	m_taker->SetMeshesSkipped(!(near || listed));
}

CHeadlessDrawing::CHeadlessDrawing(uint64_t drawnFrames, bool keepMeshes)
    : m_drawnFrames(drawnFrames), m_keepMeshes(keepMeshes), m_task(&CHeadlessDrawing::Update, *this, kTaskPriority)
{
}

void CHeadlessDrawing::Start(Tsk::Manager& tasks, IFrameShotTaker& taker)
{
	m_taker = &taker;
	tasks.GetStack1().AddTask(m_task);
	m_taker->SetDrawSkipped(m_frame >= m_drawnFrames);
	m_taker->SetMeshesSkipped(!m_keepMeshes && m_drawnFrames == 0);
}

void CHeadlessDrawing::Stop()
{
	m_task.Remove();
	FrameCapturesDetail::DrawEveryFrame(m_taker);
	m_taker = nullptr;
}

void CHeadlessDrawing::Update()
{
	if (m_taker == nullptr)
		return;
	// The count stops one past the drawn frames: the build of the last drawn frame may be drawn in the next pass,
	// so the meshes go from the pass after that.
	if (m_frame <= m_drawnFrames)
		++m_frame;
	m_taker->SetDrawSkipped(m_frame >= m_drawnFrames);
	m_taker->SetMeshesSkipped(!m_keepMeshes && m_frame > m_drawnFrames);
}

bool ParseDrawnFrames(std::string_view text, uint64_t& drawnFrames, std::string& error)
{
	if (text == "all")
	{
		drawnFrames = CHeadlessDrawing::kEveryFrame;
		return true;
	}
	uint64_t count = 0;
	const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
	if (text.empty() || failure != std::errc() || end != text.data() + text.size() ||
	    count > FrameCapturesDetail::kMaxFrame)
	{
		error = "\"" + std::string(text) + "\": neither \"all\" nor a number of frames from 0 to 10000000";
		return false;
	}
	drawnFrames = count;
	return true;
}

bool ParseTitleFrames(std::string_view text, uint32_t& titleFrames, std::string& error)
{
	constexpr uint32_t kMaxTitleFrames = 1'000'000;
	uint32_t count = 0;
	const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
	if (text.empty() || failure != std::errc() || end != text.data() + text.size() || count == 0 ||
	    count > kMaxTitleFrames)
	{
		error = "\"" + std::string(text) + "\" is not a count of the title's frames from 1 to 1000000";
		return false;
	}
	titleFrames = count;
	return true;
}

} // namespace App
