// Pictures of chosen frames of a run, for the picture tests and the benchmarks: a task on stack 1 asks for a
// screenshot (the ScreenShot function's path: the frame controller writes the presented image into the screenshot
// folder as NAME.png) at each shot's frame, then ends the run through the normal exit once the last shot is
// presented.
//
// A shot is taken at a frame number (the main loop's passes since the task joined; the picture is the frame that
// pass builds) or at a song time (the first frame whose song is `playing` with its song timer at or past it). With a
// draw-ahead of N frames the frames that lead to no shot are built, judged and presented but not drawn, except the
// N before each shot (so the frames' own history, such as the previous frame's flare queries, is there): a run
// that needs a few pictures of a long replay costs the drawing of those only. The game's outcome is the same, as
// nothing the game decides reads what was drawn.
//
// The program makes one when ZUB_CAPTURE_FRAMES is set (main.cpp; docs/running.md), and then measures every frame
// as 1/60 s, so that the pictures do not depend on how fast the machine ran the frames. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"

namespace Tsk
{
class Manager;
}

namespace App
{

struct SFrameShot
{
	std::string name; // the file's base name: letters, digits, '_' and '-'
	bool atSongTime = false;
	uint64_t frame = 0; // from 1
	double songSeconds = 0.0;
};

// Reads "NAME@FRAME" and "NAME@sSECONDS" entries separated by commas ("title@40,early@s6.5"). False, with the
// entry at fault in `error`, for an empty list, a name that is no plain file name or used twice, a frame of 0 or
// past 10,000,000, or a song time that is negative or not a number.
bool ParseFrameShots(std::string_view text, std::vector<SFrameShot>& shots, std::string& error);

// Where the shots go: the frame controller's screenshot request and its draw-skip switch.
class IFrameShotTaker
{
public:
	virtual ~IFrameShotTaker() = default;
	// False when the shot cannot be asked for (no device).
	virtual bool RequestScreenShot(std::string_view name) = 0;
	virtual void SetDrawSkipped(bool skipped) = 0;
	// While set, the builds list no meshes either: set only where no later frame will be drawn.
	virtual void SetMeshesSkipped(bool skipped) = 0;
};

class CFrameCaptures
{
public:
	// After the song session's watch, so that a frame's song state is the one the session saw.
	static constexpr int kTaskPriority = -3100;
	// Frames run after the last request before the exit: the frame that asked is drawn and presented in the next.
	static constexpr uint32_t kFramesToLastPresent = 2;
	// With drawing ahead, the frames before the drawn ones that list their meshes again.
	static constexpr uint32_t kMeshesAhead = 2;

	// `drawAhead` 0: every frame is drawn. Each shot asked for or given up is logged (the plain channel, info).
	CFrameCaptures(std::vector<SFrameShot> shots, uint32_t drawAhead);
	CFrameCaptures(const CFrameCaptures&) = delete;
	CFrameCaptures& operator=(const CFrameCaptures&) = delete;

	void Start(Tsk::Manager& tasks, IFrameShotTaker& taker);
	void Stop();

	// One frame (the task's call).
	void Update();

	// The shots asked for or given up.
	size_t GetShotsTaken() const { return m_taken; }
	// True while a shot is still to be asked for: a replay's end waits for it. A song-time shot the song ended
	// before is given up (with a line on the log), so it never holds the end.
	bool IsPending() const { return m_taken < m_shots.size(); }

private:
	bool IsDue(const SFrameShot& shot, bool playing, double songSeconds, uint32_t ahead) const;

	std::vector<SFrameShot> m_shots;
	std::vector<bool> m_done;
	uint32_t m_drawAhead;
	Tsk::Task<CFrameCaptures> m_task;
	Tsk::Manager* m_tasks = nullptr;
	IFrameShotTaker* m_taker = nullptr;
	uint64_t m_frame = 0;
	size_t m_taken = 0;
	uint32_t m_framesSinceLast = 0;
};

// Which frames a headless run that takes no picture draws: the first `drawnFrames` (the main loop's passes from the
// start, every pass counted), none by default; the others are built, judged and presented without being drawn, as a
// capture run's frames far from a shot are. No one sees a headless run, so drawing its frames through the software
// rasteriser would only cost time; the checks that need frames drawn (the sanitizers over the drawing code) ask for
// them. The program makes one for a headless run without ZUB_CAPTURE_FRAMES (main.cpp; ZUB_DRAW_FRAMES gives the
// count, docs/running.md). Main thread only.
class CHeadlessDrawing
{
public:
	// On stack 1 beside the captures' task.
	static constexpr int kTaskPriority = CFrameCaptures::kTaskPriority;
	// The count that draws every frame.
	static constexpr uint64_t kEveryFrame = UINT64_MAX;

	// `keepMeshes`: the frames not drawn still list their meshes (a run that measures the build half); otherwise
	// from the frame after the last drawn one no build lists any, as none of them will be drawn.
	CHeadlessDrawing(uint64_t drawnFrames, bool keepMeshes);
	CHeadlessDrawing(const CHeadlessDrawing&) = delete;
	CHeadlessDrawing& operator=(const CHeadlessDrawing&) = delete;

	void Start(Tsk::Manager& tasks, IFrameShotTaker& taker);
	void Stop();

	// One frame (the task's call): the drawing stops once the count is used up.
	void Update();

private:
	uint64_t m_drawnFrames;
	bool m_keepMeshes;
	Tsk::Task<CHeadlessDrawing> m_task;
	IFrameShotTaker* m_taker = nullptr;
	uint64_t m_frame = 0;
};

// Reads ZUB_DRAW_FRAMES's value: "all", or a count of frames from 0 to 10,000,000. False, with the reason in
// `error`, for anything else.
bool ParseDrawnFrames(std::string_view text, uint64_t& drawnFrames, std::string& error);

// Reads ZUB_PLAY_FROM_TITLE's value: the title frame (from 1 to 1,000,000) on which the title chooses Play by
// itself. False, with the reason in `error`, for anything else.
bool ParseTitleFrames(std::string_view text, uint32_t& titleFrames, std::string& error);

} // namespace App
