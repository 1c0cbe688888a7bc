// The movie player's slots, requests and buffers: the starts, the pump (Update), the service step and the queries.
#include "audio/movie_player.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <strings.h>

#include "audio/sound_units.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_report.h"
#include "gel/scripting/values/struct.h"

namespace Movie
{
namespace MoviePlayerDetail
{
namespace
{

using Crc::literals::operator""_crc;

// Keys of a start whose names the data gives only as checksums.
constexpr uint32_t kDrawPriorityKey = 0x3B228AA9;
constexpr uint32_t kManageFileCacheFlag = 0x25B287DB;
constexpr uint32_t kViewportFlagKey = 0x8867A6B9;
constexpr uint32_t kStartWhenDrawnFlag = 0x4CD8D1B3;

std::string Limit(std::string text, size_t limit)
{
	if (text.size() > limit)
		text.resize(limit);
	return text;
}

// A movie name becomes a file in the movie folder: only a plain file name may, the check every other name a script
// gives for a file goes through, so that no script reaches a movie file elsewhere on the machine.
bool HoldsMovieName(std::string_view name, const char* what)
{
	if (Mem::IsDumpBaseName(name))
		return true;
	// A string_view need not end in a null, so the length goes in explicitly. It is capped at 80
	// characters so that a very long name from a script does not fill the log.
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error, "%s: refused movie name '%.*s': not a plain file name",
	          what, static_cast<int>(std::min<size_t>(name.size(), 80)), name.data());
	return false;
}

} // namespace
} // namespace MoviePlayerDetail

CMoviePlayer::CMoviePlayer(const SMovieServices& services) : m_services(services) {}

// Stops the sound of the slots that still have an open movie. The sound service is called here, so
// it must outlive the player.
CMoviePlayer::~CMoviePlayer()
{
	for (int slot = 0; slot < kSlotCount; ++slot)
		if (m_slots[static_cast<size_t>(slot)].movie != nullptr)
			m_services.sound.Stop(slot);
}

bool CMoviePlayer::ValidSlot(int slot, const char* what) const
{
	if (slot >= 0 && slot < kSlotCount)
		return true;
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error, "%s: movie slot %d is not 0 to %d", what, slot,
	          kSlotCount - 1);
	return false;
}

bool CMoviePlayer::ValidBuffer(int index, const char* what) const
{
	if (index >= 0 && index < kBufferCount)
		return true;
	Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error, "%s: movie buffer %d is not 0 to %d", what, index,
	          kBufferCount - 1);
	return false;
}

// ---- Starts and stops

bool CMoviePlayer::ReadStartParams(const Script::CStruct& params, SStartParams& start, int& slot)
{
	using namespace MoviePlayerDetail;
	// Returns false, with nothing written to the outputs, when the texture slot is missing. The
	// slot's range is not checked here: Start and StartFromMemory do that.
	int32_t number = 0;
	if (!params.GetInteger("textureslot"_crc, &number))
		return false;
	slot = number;
	// The results of most reads below are ignored, so the values set here stand for the keys a
	// script leaves out. Looping and hold work the other way round: they are on unless a flag
	// turns them off.
	start = {};
	params.GetFloat(kDrawPriorityKey, &start.drawPriority);
	start.looping = !params.ContainsFlag("no_looping"_crc);
	start.hold = !params.ContainsFlag("no_hold"_crc);
	start.manageFileCache = params.ContainsFlag(kManageFileCacheFlag);
	params.GetInteger("buffer_size"_crc, &start.ioSize);
	params.GetInteger("start_frame"_crc, &start.startFrame);
	params.GetInteger("loop_start"_crc, &start.loopStart);
	params.GetInteger("loop_end"_crc, &start.loopEnd);
	params.GetInteger("FrameRate"_crc, &start.frameRate);
	start.useViewport = params.GetChecksum("Viewport"_crc, &start.viewport);
	float percent = 0.0f;
	// A volume in percent wins over one in decibels. 50 percent becomes the factor 0.5; the
	// decibel value is first turned into percent and then scaled the same way. With neither key
	// the level is that of 0 dB.
	if (params.GetFloat("sound_volume"_crc, &percent))
	{
		start.volume = percent * 0.01f;
	}
	else
	{
		float decibels = 0.0f;
		params.GetFloat("sound_volume_db"_crc, &decibels);
		start.volume = Sfx::DecibelsToPercent(decibels) * 0.01f;
	}
	start.viewportFlag = params.ContainsFlag(kViewportFlagKey);
	start.startWhenDrawn = params.ContainsFlag(kStartWhenDrawnFlag);
	start.preload = false;
	return true;
}

// The common path of PlayMovie and PreLoadMovie. True means that the start was accepted, not that
// the file opens: that is tried in a later Update, which logs a failure.
bool CMoviePlayer::StartNamedMovie(const Script::CStruct& params, bool preload)
{
	using namespace MoviePlayerDetail;
	const char* name = nullptr;
	SStartParams start;
	int slot = 0;
	if (!params.GetString("Movie"_crc, &name) || !ReadStartParams(params, start, slot))
		return false;
	// A preloaded movie is held and hidden until StartPreLoadedMovie, and SlotToDraw passes over
	// hidden slots. With startWhenDrawn left on, its start would be reported only once it was
	// shown and drawn.
	if (preload)
	{
		start.preload = true;
		start.startWhenDrawn = false;
	}
	return Start(name, slot, start);
}

bool CMoviePlayer::PlayMovie(const Script::CStruct& params)
{
	using namespace MoviePlayerDetail;
	if (!StartNamedMovie(params, false))
		return false;
	// The movie script is replaced only after the start was accepted, so a refused start leaves
	// the running one alone. Killing comes before spawning, since the kill goes by name and would
	// take the new script too.
	m_services.scripts.KillSpawnedScripts(kMovieScript);
	m_services.scripts.SpawnScript(kMovieScript, params);
	return true;
}

bool CMoviePlayer::PreLoadMovie(const Script::CStruct& params) { return StartNamedMovie(params, true); }

bool CMoviePlayer::PlayMovieFromBuffer(int buffer, const Script::CStruct& params)
{
	using namespace MoviePlayerDetail;
	SStartParams start;
	int slot = 0;
	if (!ReadStartParams(params, start, slot))
		return false;
	if (!ValidBuffer(buffer, "PlayMovieFromBuffer"))
		return false;
	const CMovieBuffer& entry = m_buffers[static_cast<size_t>(buffer)];
	if (!entry.allocated)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning, "PlayMovieFromBuffer: movie buffer %d is empty",
		          buffer);
		return false;
	}
	// These settings belong to movies read from a file, or to a preload. A movie played from a
	// buffer is already in memory and starts unheld, whatever the script's parameters say.
	start.ioSize = 0;
	start.manageFileCache = false;
	start.preload = false;
	// A block that was allocated but never loaded has a movieSize of 0. The whole block is then
	// handed over as the movie.
	const size_t size = entry.movieSize != 0 ? entry.movieSize : entry.data.size();
	// The slot keeps a bare pointer into the buffer, not a copy. Whoever moves or frees the block
	// has to go through StopSlotsReading first.
	if (!StartFromMemory(entry.data.data(), size, slot, start))
		return false;
	m_services.scripts.KillSpawnedScripts(kMovieScript);
	// The movie script gets the name of the buffered movie under the same key as in a named start.
	// It goes into a copy, so the caller's struct stays as it was.
	Script::CStruct copy(params);
	copy.AddString("Movie"_crc, entry.name.c_str());
	m_services.scripts.SpawnScript(kMovieScript, copy);
	return true;
}

// Slot and name are both checked before PrepareSlot touches anything, so a refused start leaves a
// movie that is playing in the slot undisturbed.
bool CMoviePlayer::Start(const std::string& name, int slot, const SStartParams& params)
{
	if (!ValidSlot(slot, "Start") || !MoviePlayerDetail::HoldsMovieName(name, "Start"))
		return false;
	PrepareSlot(slot);
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	entry.path = MoviePlayerDetail::Limit(name, kMaxPath);
	// A null memory pointer marks a movie that comes from a file: StartSlot then builds the full
	// path, and the opener reads the file instead of a block.
	entry.memory = nullptr;
	entry.memorySize = 0;
	return StartSlot(slot, params);
}

bool CMoviePlayer::StartFromMemory(const uint8_t* data, size_t size, int slot, const SStartParams& params)
{
	if (!ValidSlot(slot, "StartFromMemory"))
		return false;
	PrepareSlot(slot);
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	entry.path = kBufferMovieName;
	entry.memory = data;
	entry.memorySize = size;
	return StartSlot(slot, params);
}

// The last part of both starts. PrepareSlot must have run: it sets the state that makes Update
// open the movie, and it releases the old display before the new one is prepared here.
bool CMoviePlayer::StartSlot(int slot, const SStartParams& params)
{
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	entry.params = params;
	// The display: the full path of a file, then the slot attached to its sprite or viewport.
	if (entry.memory == nullptr)
		entry.path = MoviePlayerDetail::Limit(
		    m_services.files.GetInstallPath() + kMovieFolder + entry.path + kMovieSuffix, kMaxPath);
	// The display is prepared now, although the movie opens only in a later Update. A restart
	// therefore must not release it again on the way, which is why Service keeps it for
	// ClosedForRestart.
	m_services.display.PrepareDisplay(slot, params);
	entry.seek.frame = 0;
	entry.frameReady = false;
	return true;
}

// Puts the slot on its way to a new movie. An idle slot goes straight to OpenRequested. A busy one
// first has to close its old movie: RestartRequested, then ClosedForRestart through Update, then
// OpenRequested through Service, and the next Update opens the new one.
void CMoviePlayer::PrepareSlot(int slot)
{
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	switch (entry.state)
	{
	case SlotState::Idle:
		entry.state = SlotState::OpenRequested;
		break;
	case SlotState::OpenRequested:
	case SlotState::Playing:
	case SlotState::SeekRequested:
	case SlotState::RestartRequested:
	case SlotState::Opened:
		// The earlier start is being given up, so scripts waiting for it are let go here instead
		// of waiting for a movie that will not appear.
		SignalMovieRequests(RequestType::Started, slot);
		m_services.display.ReleaseDisplay(slot);
		entry.frameReady = false;
		entry.state = SlotState::RestartRequested;
		break;
	// The old movie is already on its way out, so no waiter is signalled here. A start request
	// queued for the new movie stays pending until that movie starts, fails to open or is killed.
	case SlotState::StopRequested:
	case SlotState::Closed:
	case SlotState::ClosedForRestart:
		m_services.display.ReleaseDisplay(slot);
		entry.frameReady = false;
		entry.state = SlotState::RestartRequested;
		break;
	}
}

// Shows and runs a movie that PreLoadMovie left held and hidden. Call it once IsMoviePreLoaded is
// true: before that, Open and MakeFrameTextures still set both flags afresh and undo the call.
void CMoviePlayer::StartPreLoadedMovie(int slot)
{
	if (!ValidSlot(slot, "StartPreLoadedMovie"))
		return;
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	entry.held = false;
	if (entry.movie == nullptr)
		return;
	entry.hidden = false;
	// Picture and sound are paused by separate objects, so both have to be resumed here to stay
	// together.
	entry.movie->Pause(false);
	m_services.sound.Pause(slot, false);
}

// Asks for the slot to be closed. From StopRequested, Update closes the movie and moves the slot
// to Closed, and Service then frees the display and makes it Idle.
void CMoviePlayer::KillMovie(int slot)
{
	if (!ValidSlot(slot, "KillMovie"))
		return;
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	switch (entry.state)
	{
	case SlotState::Idle:
		// Nothing will close in an idle slot, so a waiter has to be answered now or it would wait
		// for an event that never comes.
		SignalMovieRequests(RequestType::Stopped, slot);
		break;
	// A close is already under way, and Close or Service signals the Stopped waiters when it gets
	// there.
	case SlotState::StopRequested:
	case SlotState::Closed:
		break;
	default:
		// Every waiter of the slot is released at once; the slot reaches idle over the next frames.
		entry.frameReady = false;
		// This also cancels an open or a restart that has not happened yet. Close copes with a
		// slot that has no movie.
		entry.state = SlotState::StopRequested;
		SignalMovieRequests(RequestType::Stopped, slot);
		SignalMovieRequests(RequestType::Started, slot);
		SignalMovieRequests(RequestType::SeekDone, slot);
		break;
	}
}

void CMoviePlayer::KillAllMovies()
{
	for (int slot = 0; slot < kSlotCount; ++slot)
		KillMovie(slot);
}

// The held flag keeps PlaybackStep from showing frames, while the movie's own pause stops its
// clock. With the flag alone, the next frame would become overdue during the pause.
void CMoviePlayer::PauseMovie(int slot)
{
	if (!ValidSlot(slot, "PauseMovie"))
		return;
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	entry.held = true;
	if (entry.movie != nullptr)
	{
		entry.movie->Pause(true);
		m_services.sound.Pause(slot, true);
	}
}

// Unlike StartPreLoadedMovie this leaves the hidden flag alone, so a preloaded movie resumed here
// runs without being drawn. A movie holding on its last frame shows that frame once more and holds
// again.
void CMoviePlayer::ResumeMovie(int slot)
{
	if (!ValidSlot(slot, "ResumeMovie"))
		return;
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	entry.held = false;
	if (entry.movie != nullptr)
	{
		entry.movie->Pause(false);
		m_services.sound.Pause(slot, false);
	}
}

void CMoviePlayer::SeekMovie(int slot, int frame, int loopStart, int loopEnd, bool looping)
{
	if (!ValidSlot(slot, "SeekMovie"))
		return;
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (entry.movie == nullptr)
		return;
	// Nothing moves yet: the target is stored and the next Update carries it out. A second seek
	// before then simply replaces the first.
	entry.seek = {frame, loopStart, loopEnd, looping};
	entry.state = SlotState::SeekRequested;
}

void CMoviePlayer::StopLoopingAndFinish(int slot)
{
	if (!ValidSlot(slot, "StopLoopingAndFinish"))
		return;
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (entry.movie == nullptr)
		return;
	// The loop end is stored as one less than the number of the last frame to show. A movie of 300
	// frames gets 299, and PlaybackStep goes on until frame 300 has been shown.
	entry.playLoopEnd = static_cast<int32_t>(entry.movie->GetFrameCount()) - 1;
	entry.playLooping = false;
}

void CMoviePlayer::SetMovieRect(int slot, float x, float y, float width, float height, float priority)
{
	if (!ValidSlot(slot, "SetMovieRect"))
		return;
	// An idle slot has no display prepared for it, so the call is dropped.
	if (m_slots[static_cast<size_t>(slot)].state != SlotState::Idle)
		m_services.display.SetRect(slot, x, y, width, height, priority);
}

// ---- Queries

bool CMoviePlayer::IsMoviePlaying(int slot) const
{
	if (!ValidSlot(slot, "IsMoviePlaying"))
		return false;
	const CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	// A movie set to start when drawn counts as not playing until SlotToDraw has handed it out
	// once. A paused movie still counts as playing, but one with a seek pending does not.
	return entry.movie != nullptr && entry.state == SlotState::Playing && !entry.params.startWhenDrawn;
}

bool CMoviePlayer::IsMoviePreLoaded(int slot) const
{
	// Playing is reached once the movie is open and its textures exist, which is what a preload
	// waits for. The held flag is not looked at, so this is also true for a movie that is running
	// normally.
	return ValidSlot(slot, "IsMoviePreLoaded") && m_slots[static_cast<size_t>(slot)].state == SlotState::Playing;
}

uint32_t CMoviePlayer::GetMovieFrame(int slot) const
{
	if (!ValidSlot(slot, "GetMovieFrame"))
		return 0;
	const CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	// Frames count from 1, so 0 stands for no open movie. PlaybackStep advances right after
	// showing a frame: once frame 5 is up, this gives 6.
	return entry.movie != nullptr ? entry.movie->GetCurrentFrame() : 0;
}

bool CMoviePlayer::AreAllMoviesIdle() const
{
	for (const CMovieSlot& slot : m_slots)
		if (slot.state != SlotState::Idle)
			return false;
	return true;
}

const CMovieSlot& CMoviePlayer::GetSlot(int slot) const
{
	// A bad index still has to yield a valid reference. Callers get this empty slot, whose movie
	// is null.
	static const CMovieSlot kNoSlot;
	return ValidSlot(slot, "GetSlot") ? m_slots[static_cast<size_t>(slot)] : kNoSlot;
}

// ---- Requests

int CMoviePlayer::QueueMovieRequest(RequestType type, int slot)
{
	// The index returned is the caller's claim on the entry, ended by a true CheckMovieRequest or
	// by ReleaseMovieRequest. Signals reach only entries already in the table, so queue before the
	// action that is to be waited for.
	for (size_t index = 0; index < m_requests.size(); ++index)
	{
		if (m_requests[index].type != RequestType::Free)
			continue;
		m_requests[index] = {type, slot, false};
		return static_cast<int>(index);
	}
	// The table is full. Callers take -1 as nothing to wait on.
	return -1;
}

bool CMoviePlayer::CheckMovieRequest(int index)
{
	if (index < 0 || index >= kRequestCount)
		return false;
	CMovieRequest& request = m_requests[static_cast<size_t>(index)];
	if (!request.done)
		return false;
	// A finished request is reported once and its entry freed in the same call. The index must not
	// be used afterwards, since the entry may already serve another waiter.
	request = {};
	return true;
}

void CMoviePlayer::ReleaseMovieRequest(int index)
{
	if (index >= 0 && index < kRequestCount)
		m_requests[static_cast<size_t>(index)] = {};
}

// Marks the matching requests but leaves them in the table, so that each waiter can still collect
// its own result through CheckMovieRequest.
void CMoviePlayer::SignalMovieRequests(RequestType type, int slot)
{
	for (CMovieRequest& request : m_requests)
		if (request.type == type && request.slot == slot)
			request.done = true;
}

// ---- Buffers

bool CMoviePlayer::AllocateMovieBuffer(int index, uint32_t size)
{
	if (!ValidBuffer(index, "AllocateMovieBuffer"))
		return false;
	CMovieBuffer& entry = m_buffers[static_cast<size_t>(index)];
	// A new block replaces the entry's earlier one: a slot still playing from that stops first.
	StopSlotsReading(entry.data.data());
	// Assigning may move the block to a new address, hence the stop before it. The name and movie
	// size are reset with it, so FindMovieBuffer no longer finds the old movie.
	entry.data.assign(size, 0);
	entry.allocated = true;
	entry.name.clear();
	entry.movieSize = 0;
	return true;
}

bool CMoviePlayer::FreeMovieBuffer(int index)
{
	if (!ValidBuffer(index, "FreeMovieBuffer"))
		return false;
	CMovieBuffer& entry = m_buffers[static_cast<size_t>(index)];
	if (!entry.allocated)
		return false;
	StopSlotsReading(entry.data.data());
	entry = {};
	return true;
}

void CMoviePlayer::StopSlotsReading(const uint8_t* block)
{
	// The movie is closed at once, not over the next frames: its decoder must not read the block once it is gone.
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		// Slots that play from a file have a null memory pointer. Without the null test, a buffer
		// with no block could match them and stop movies that have nothing to do with it.
		CMovieSlot& user = m_slots[static_cast<size_t>(slot)];
		if (block == nullptr || user.memory != block)
			continue;
		// The kill comes first, as it sets the state and releases the waiters. The next Update
		// then finds no movie in the slot, and Close takes it on to Closed from there.
		KillMovie(slot);
		user.movie.reset();
		m_services.sound.Stop(slot);
		user.memory = nullptr;
		user.memorySize = 0;
	}
}

bool CMoviePlayer::HasMovieBuffer(int index) const
{
	return ValidBuffer(index, "HasMovieBuffer") && m_buffers[static_cast<size_t>(index)].allocated;
}

bool CMoviePlayer::LoadMovieIntoBuffer(int index, const std::string& name)
{
	if (!ValidBuffer(index, "LoadMovieIntoBuffer"))
		return false;
	CMovieBuffer& entry = m_buffers[static_cast<size_t>(index)];
	if (!entry.allocated || !MoviePlayerDetail::HoldsMovieName(name, "LoadMovieIntoBuffer"))
		return false;
	const std::string path = m_services.files.GetInstallPath() + kMovieFolder + name + kMovieSuffix;
	// The file is read into a separate vector first, so a failed read or a movie that is too large
	// leaves the buffer's contents as they were.
	std::vector<uint8_t> bytes;
	if (!m_services.files.ReadWholeFile(path, bytes))
		return false;
	if (bytes.size() > entry.data.size())
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Warning,
		          "LoadMovieIntoBuffer: %s (%zu bytes) does not fit movie buffer %d (%zu bytes)", path.c_str(),
		          bytes.size(), index, entry.data.size());
		return false;
	}
	// The block keeps its size (and address: a slot may play from it); the movie's bytes fill its start.
	std::copy(bytes.begin(), bytes.end(), entry.data.begin());
	// Clears what a longer movie loaded earlier may have left behind the new one.
	std::fill(entry.data.begin() + static_cast<ptrdiff_t>(bytes.size()), entry.data.end(), 0);
	entry.name = MoviePlayerDetail::Limit(name, kMaxBufferName);
	entry.movieSize = bytes.size();
	return true;
}

// Upper and lower case are treated alike, and the lowest index wins when two buffers hold the same
// name. Blocks without a name are skipped, so an empty name finds nothing.
int CMoviePlayer::FindMovieBuffer(const std::string& name) const
{
	for (size_t index = 0; index < m_buffers.size(); ++index)
		if (m_buffers[index].allocated && !m_buffers[index].name.empty() &&
		    strcasecmp(m_buffers[index].name.c_str(), name.c_str()) == 0)
			return static_cast<int>(index);
	return -1;
}

const CMovieBuffer& CMoviePlayer::GetBuffer(int index) const
{
	static const CMovieBuffer kNoBuffer;
	return ValidBuffer(index, "GetBuffer") ? m_buffers[static_cast<size_t>(index)] : kNoBuffer;
}

// ---- Per frame

void CMoviePlayer::Update()
{
	// Update opens, closes, seeks and shows frames, while Service does the display work in
	// between. A start therefore needs both: Update opens the movie, Service makes its textures,
	// and a later Update shows the first frame.
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
		switch (entry.state)
		{
		case SlotState::OpenRequested:
			entry.frameReady = false;
			Open(slot);
			break;
		case SlotState::StopRequested:
			entry.frameReady = false;
			Close(slot);
			break;
		case SlotState::RestartRequested:
			entry.frameReady = false;
			Close(slot);
			entry.state = SlotState::ClosedForRestart;
			break;
		case SlotState::SeekRequested:
			entry.playLooping = entry.seek.looping;
			entry.playLoopStart = entry.seek.loopStart;
			// A loop end of -1 means the last frame here as at a start; taken as it stands, it would end the
			// movie at the first frame after the seek.
			entry.playLoopEnd =
			    entry.seek.loopEnd < 0 ? static_cast<int32_t>(entry.movie->GetFrameCount()) - 1 : entry.seek.loopEnd;
			// A seek also lets a paused movie run again. The pause ends before the jump because
			// resuming sets the due time from what was left of the old frame, and GoTo then makes
			// the new frame due at once.
			entry.held = false;
			entry.movie->Pause(false);
			m_services.sound.Pause(slot, false);
			GoToFrame(slot, entry.seek.frame);
			// The state must be set before PlaybackStep, which may kill the movie. Set afterwards,
			// it would overwrite the StopRequested that the kill left.
			entry.state = SlotState::Playing;
			SignalMovieRequests(RequestType::SeekDone, slot);
			PlaybackStep(slot);
			break;
		case SlotState::Playing:
			PlaybackStep(slot);
			break;
		default:
			break;
		}
	}
}

void CMoviePlayer::Open(int slot)
{
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (entry.movie != nullptr)
	{
		// The slot's old movie is still open, so no second one is opened over it. The slot is sent
		// through a close instead, and start waiters are released.
		if (entry.state == SlotState::OpenRequested)
			entry.state = SlotState::StopRequested;
		SignalMovieRequests(RequestType::Started, slot);
		return;
	}
	entry.drawBuffer = 0;
	entry.playLoopStart = entry.playLoopEnd = 0;
	entry.playLooping = entry.held = entry.holdAtEnd = entry.manageCache = entry.hidden = false;
	SMovieSource source;
	source.path = entry.path;
	source.memory = entry.memory;
	source.memorySize = entry.memorySize;
	source.frameRate = entry.params.frameRate;
	std::string why;
	entry.movie = m_services.opener.Open(source, m_services.clock, why);
	if (entry.movie == nullptr)
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error, "movie slot %d: %s cannot be played: %s", slot,
		          entry.path.c_str(), why.c_str());
		// A failed open takes the normal way out: Close finds no movie, and Service then releases
		// the display prepared at the start. The start waiters are released so that their scripts
		// go on.
		entry.state = SlotState::StopRequested;
		SignalMovieRequests(RequestType::Started, slot);
		return;
	}
	// The volume is taken once: later buss changes do not reach a playing movie. The first movie opened in the
	// program's run plays at twice the level.
	float volume = std::trunc(m_services.sound.GetBussVolume() * entry.params.volume * 32768.0f) / 32768.0f;
	if (m_firstOpen)
	{
		// The flag is cleared only here, after a successful open, so a file that failed to open
		// does not use up the doubled level.
		m_firstOpen = false;
		volume *= 2.0f;
	}
	// The level was cut down to a whole number of 1/32768 steps before any doubling: 0.3 gives
	// 9830.4, which is cut to 9830 and becomes about 0.29999.
	entry.volume = volume;
	if (entry.state == SlotState::OpenRequested)
		entry.state = SlotState::Opened;
}

void CMoviePlayer::Close(int slot)
{
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (entry.movie != nullptr)
	{
		entry.movie.reset();
		m_services.sound.Stop(slot);
		if (entry.state == SlotState::StopRequested)
			entry.state = SlotState::Closed;
		else if (entry.state == SlotState::RestartRequested)
			entry.state = SlotState::ClosedForRestart;
		// The Stopped waiters are not signalled yet. Service does that after it has freed the
		// display and the textures.
		return;
	}
	if (entry.state == SlotState::StopRequested)
		entry.state = SlotState::Closed;
	else if (entry.state == SlotState::RestartRequested)
		entry.state = SlotState::ClosedForRestart;
	else
		entry.state = SlotState::Idle;
	SignalMovieRequests(RequestType::Stopped, slot);
}

void CMoviePlayer::Service()
{
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
		switch (entry.state)
		{
		case SlotState::Opened:
			MakeFrameTextures(slot);
			break;
		case SlotState::Closed:
			m_services.display.ReleaseDisplay(slot);
			m_services.display.ReleaseFrameTextures(slot);
			entry.frameReady = false;
			// Idle is set before the signal, so a script that was waiting for the stop finds the
			// slot ready for a new start.
			entry.state = SlotState::Idle;
			SignalMovieRequests(RequestType::Stopped, slot);
			break;
		case SlotState::ClosedForRestart:
			// The display the restarting start prepared stays: the new movie shows where it was asked to.
			m_services.display.ReleaseFrameTextures(slot);
			entry.state = SlotState::OpenRequested;
			break;
		default:
			break;
		}
	}
}

void CMoviePlayer::MakeFrameTextures(int slot)
{
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	IMovie& movie = *entry.movie;
	if (!m_services.display.CreateFrameTextures(slot, movie.GetInfo()))
	{
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error,
		          "movie slot %d: %s: the frame textures cannot be made", slot, entry.path.c_str());
		// The sound has not been started yet, so dropping the movie is enough. The slot then
		// closes as it does after a failed open.
		entry.movie.reset();
		entry.state = SlotState::StopRequested;
		SignalMovieRequests(RequestType::Started, slot);
		return;
	}
	const int32_t lastFrame = static_cast<int32_t>(movie.GetFrameCount());
	entry.playLoopStart = entry.params.loopStart;
	// -1 stands for the whole movie: with 300 frames the loop end becomes 299.
	entry.playLoopEnd = entry.params.loopEnd == -1 ? lastFrame - 1 : entry.params.loopEnd;
	entry.holdAtEnd = entry.params.hold;
	entry.held = entry.hidden = entry.params.preload;
	entry.manageCache = entry.params.manageFileCache;
	entry.playLooping = entry.params.looping;
	entry.drawBuffer = 0;
	// The movie is paused before the sound starts, and the sound gets the same held flag, so a
	// preloaded movie is silent as well as still.
	movie.Pause(entry.held);
	const Host::SMovieInfo& info = movie.GetInfo();
	if (info.audioChannels > 0 && !movie.GetAudio().empty())
		m_services.sound.Play(slot, movie.GetAudio(), info.audioChannels, info.audioSampleRate, entry.volume, 0.0,
		                      entry.held, entry.playLooping);
	// A new movie already stands on frame 1 and needs no seek. Any other start frame goes through
	// the seek branch of the next Update, where GoToFrame reports the start.
	if (entry.params.startFrame == 1)
	{
		entry.state = SlotState::Playing;
		if (!entry.params.startWhenDrawn)
			SignalMovieRequests(RequestType::Started, slot);
	}
	else
	{
		entry.seek = {entry.params.startFrame, entry.params.loopStart, entry.playLoopEnd, entry.params.looping};
		entry.state = SlotState::SeekRequested;
	}
	entry.frameReady = false;
}

void CMoviePlayer::PlaybackStep(int slot)
{
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	if (entry.movie == nullptr || entry.held)
		return;
	IMovie& movie = *entry.movie;
	// The movie decides when its next frame is due. One call shows at most one frame, so Update
	// may run more often than the movie's frame rate.
	if (movie.Wait())
		return;
	if (!movie.DoFrame())
	{
		// A frame that does not decode (a corrupt or truncated file) ends the movie; nothing else stops.
		Core::Log(Core::LogChannel::Sound, Core::LogLevel::Error, "movie slot %d: %s stopped: %s", slot,
		          entry.path.c_str(), movie.GetErrorText().c_str());
		KillMovie(slot);
		return;
	}
	m_services.display.UploadFrame(slot, movie.GetInfo(), movie.GetPlanes());
	entry.drawBuffer = 0;
	entry.frameReady = true;
	// The number is taken before the movie advances, so the tests below are about the frame just
	// shown. With a loop end of 299, frames 1 to 299 advance and frame 300 goes on to the loop,
	// hold or stop choice.
	const uint32_t frame = movie.GetCurrentFrame();
	// Compared unsigned: a loop end of -1 or below never ends the movie early.
	if (frame < static_cast<uint32_t>(entry.playLoopEnd + 1))
	{
		movie.NextFrame();
	}
	else if (entry.playLooping)
	{
		if (entry.playLoopStart == 1)
		{
			// The movie wraps to its first frame by itself; the sound goes back with it.
			movie.NextFrame();
			m_services.sound.Seek(slot, (movie.GetCurrentFrame() - 1) / movie.GetInfo().framesPerSecond);
		}
		else
		{
			GoToFrame(slot, entry.playLoopStart);
		}
	}
	else if (entry.holdAtEnd)
	{
		// The state stays Playing and frameReady stays set, so SlotToDraw keeps handing out the
		// last frame while the movie is held.
		entry.held = true;
	}
	else
	{
		if (entry.manageCache)
			m_services.files.SetFileCachePaused(false);
		KillMovie(slot);
	}
}

void CMoviePlayer::GoToFrame(int slot, int frame)
{
	CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
	// The limit is applied before the cast: a negative frame would otherwise become a huge
	// unsigned number and land on the last frame instead of the first.
	entry.movie->GoTo(static_cast<uint32_t>(std::max(frame, 1)));
	entry.drawBuffer = 0;
	// Frames count from 1, so one is taken off to get the time: frame 31 at 30 frames a second
	// lies 1 second into the sound. The position is read back from the movie, which may have
	// limited the frame asked for.
	m_services.sound.Seek(slot, (entry.movie->GetCurrentFrame() - 1) / entry.movie->GetInfo().framesPerSecond);
	if (!entry.params.startWhenDrawn)
		SignalMovieRequests(RequestType::Started, slot);
}

int CMoviePlayer::SlotToDraw(const void* item)
{
	for (int slot = 0; slot < kSlotCount; ++slot)
	{
		CMovieSlot& entry = m_slots[static_cast<size_t>(slot)];
		// A slot is offered once it has an uploaded frame, and also while a seek is pending, so
		// the old picture stays up until the new one arrives.
		if ((entry.state != SlotState::Playing && entry.state != SlotState::SeekRequested) || entry.hidden ||
		    !entry.frameReady)
			continue;
		const void* own = m_services.display.GetDrawItem(slot);
		if (own == nullptr || own != item)
			continue;
		// The first draw is the real start of such a movie. Clearing the flag makes this happen
		// once and lets IsMoviePlaying report true from now on.
		if (entry.params.startWhenDrawn)
		{
			SignalMovieRequests(RequestType::Started, slot);
			entry.params.startWhenDrawn = false;
		}
		return slot;
	}
	return -1;
}

} // namespace Movie
