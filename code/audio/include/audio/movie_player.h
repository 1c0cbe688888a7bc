// The movie player (Movie::CMoviePlayer): four movie slots, eight movie buffers and eight movie requests.
//
// A slot is a small state machine (SlotState). A start stores its parameters and asks for the movie to be opened;
// the per-frame pump (Update, in the draw half after the scene) opens it through the movie opener (a file under
// "data/movies/bik/" or a movie buffer's bytes), closes it, carries out seeks and runs the frames by the movie
// clock: a frame is decoded into the slot's frame planes when it is due, the loop wraps at the loop end, and at
// the end the movie stops, or holds its last frame. The service step (Service, in the guitar module's task later
// in the same frame) makes the frame textures of a newly opened movie and tears closed ones down. Scripts wait on
// a slot through requests (started, stopped, seek done) that the transitions signal.
//
// The decoded frames go to the movie display (movie_display.h: the frame textures and where they are shown); the
// movie's sound is decoded with the movie, handed to the mixer on the movie buss's group at the start and follows
// pause, seek and stop. A movie that cannot be opened or decoded (a missing, corrupt or truncated file) fails its
// slot with one log line naming the file and why; the slot then returns to idle over the next frames and releases
// its waiters, and nothing else stops.
//
// The program makes one player with its services (movie_services.h); tests make their own with a fake clock and a
// null display and sound. Slot numbers are 0 to 3 and buffer indices 0 to 7: other numbers are the caller's
// fault, refused with a message. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/movie_services.h"

namespace Script
{
class CStruct;
}

namespace Movie
{

inline constexpr int kSlotCount = 4;
inline constexpr int kBufferCount = 8;
inline constexpr int kRequestCount = 8;
inline constexpr size_t kMaxPath = 255;
inline constexpr size_t kMaxBufferName = 63;
// The script spawned with every played movie (the movie's companion script in the data).
inline constexpr uint32_t kMovieScript = 0x59A1FFB5;
// The buss whose effective volume sets a movie's volume when it is opened.
inline constexpr uint32_t kMovieBuss = 0x55103868;
// The folder and suffix of movie files.
inline constexpr const char* kMovieFolder = "data/movies/bik/";
inline constexpr const char* kMovieSuffix = ".bik.xen";
// The name a slot keeps for a movie played from a buffer.
inline constexpr const char* kBufferMovieName = "MovieBuffer";

enum class SlotState : int32_t
{
	Idle = 0,
	OpenRequested = 1,
	Playing = 2,
	StopRequested = 3,
	SeekRequested = 4,
	RestartRequested = 5, // stop, then open again
	Opened = 6,           // frame textures still to be made
	Closed = 7,           // tear down, then idle
	ClosedForRestart = 8, // tear down, then open
};

enum class RequestType : int32_t
{
	Free = 0,
	Started = 1,
	Stopped = 2,
	SeekDone = 3,
};

// What a start asks for; the defaults are those of a script start without keys.
struct SStartParams
{
	float drawPriority = 0.0f;
	bool looping = true;
	int32_t startFrame = 1;
	int32_t loopStart = 1;
	int32_t loopEnd = -1;   // -1: the last frame
	int32_t frameRate = -1; // -1: the file's own
	bool useViewport = false;
	uint32_t viewport = 0;
	bool hold = true; // hold the last frame at the end
	bool manageFileCache = false;
	int32_t ioSize = 0;
	bool preload = false; // open and wait, decoded but not shown
	float volume = 1.0f;  // factor
	bool viewportFlag = false;
	bool startWhenDrawn = false; // the start is reported when the first frame has been drawn
};

struct SSeekRequest
{
	int32_t frame = 0;
	int32_t loopStart = 0;
	int32_t loopEnd = 0;
	bool looping = false;
};

struct CMovieSlot
{
	SlotState state = SlotState::Idle;
	std::string path; // the name given to the start, then the full path; kBufferMovieName from memory
	SStartParams params;
	const uint8_t* memory = nullptr; // the movie's bytes (a buffer's), null for a file
	size_t memorySize = 0;
	SSeekRequest seek;

	// Cleared at every open.
	std::unique_ptr<IMovie> movie; // null when not open
	uint32_t drawBuffer = 0;       // the frame buffer last decoded into
	int32_t playLoopStart = 0;
	int32_t playLoopEnd = 0;
	bool playLooping = false;
	bool held = false; // no frames are decoded: paused, preloaded, or holding the last frame
	bool holdAtEnd = false;
	bool manageCache = false;
	bool hidden = false; // preloaded and not yet started: not drawn
	float volume = 1.0f; // the sound's level, taken at the open

	bool frameReady = false; // a frame was decoded since the slot was opened
};

struct CMovieBuffer
{
	std::vector<uint8_t> data;
	bool allocated = false;
	std::string name;     // the movie loaded into it, empty when none
	size_t movieSize = 0; // the loaded movie's bytes at the block's start (the rest is zero)
};

struct CMovieRequest
{
	RequestType type = RequestType::Free;
	int32_t slot = 0;
	bool done = false;
};

class CMoviePlayer
{
public:
	explicit CMoviePlayer(const SMovieServices& services);
	~CMoviePlayer();
	CMoviePlayer(const CMoviePlayer&) = delete;
	CMoviePlayer& operator=(const CMoviePlayer&) = delete;

	// ---- Starts and stops
	// A start read from a script structure ("Movie", "textureslot" and the optional keys), then the movie's
	// companion script spawned with the same structure (the earlier one killed). False, with nothing done, when
	// "Movie" or "textureslot" is missing.
	bool PlayMovie(const Script::CStruct& params);
	// The same keys, opened and held hidden until StartPreLoadedMovie; no script.
	bool PreLoadMovie(const Script::CStruct& params);
	// The keys but "Movie" and "buffer_size", played from the buffer's bytes.
	bool PlayMovieFromBuffer(int buffer, const Script::CStruct& params);
	// Reads a start's keys into `params` (the defaults for those missing); false when "textureslot" is missing.
	static bool ReadStartParams(const Script::CStruct& params, SStartParams& start, int& slot);
	// PlayMovie's and PreLoadMovie's start: the movie named by "Movie" with the start keys, preloaded or not.
	bool StartNamedMovie(const Script::CStruct& params, bool preload);
	// Always true once the slot number is valid.
	bool Start(const std::string& name, int slot, const SStartParams& params);
	bool StartFromMemory(const uint8_t* data, size_t size, int slot, const SStartParams& params);
	void StartPreLoadedMovie(int slot);
	void KillMovie(int slot);
	void KillAllMovies();
	void PauseMovie(int slot);
	void ResumeMovie(int slot);
	// On an open slot: the seek is carried out by the next Update; otherwise nothing.
	void SeekMovie(int slot, int frame, int loopStart, int loopEnd, bool looping);
	// On an open slot: plays to the end once more, then stops or holds.
	void StopLoopingAndFinish(int slot);
	void SetMovieRect(int slot, float x, float y, float width, float height, float priority);

	// ---- Queries
	bool IsMoviePlaying(int slot) const;
	bool IsMoviePreLoaded(int slot) const;
	// The current frame number (1-based) of an open slot; 0 when it is not open.
	uint32_t GetMovieFrame(int slot) const;
	bool AreAllMoviesIdle() const;
	const CMovieSlot& GetSlot(int slot) const;

	// ---- Requests
	// The index of the request, or -1 when all are taken (the caller then does not wait).
	int QueueMovieRequest(RequestType type, int slot);
	// Whether it is done; a done request is freed when reported.
	bool CheckMovieRequest(int index);
	// Frees a request whose waiter is gone before it was reported (its script was killed): the table has only
	// kRequestCount entries, and one never reported would stay taken for good.
	void ReleaseMovieRequest(int index);
	void SignalMovieRequests(RequestType type, int slot);

	// ---- Buffers
	bool AllocateMovieBuffer(int index, uint32_t size);
	bool FreeMovieBuffer(int index);
	bool HasMovieBuffer(int index) const;
	// Reads the whole movie file into the buffer; false (the name unchanged) when the read failed or the file does
	// not fit.
	bool LoadMovieIntoBuffer(int index, const std::string& name);
	// The first buffer holding the movie (case ignored), or -1.
	int FindMovieBuffer(const std::string& name) const;
	const CMovieBuffer& GetBuffer(int index) const;
	// Stops every slot that plays from `block` at once (a block of memory about to be freed or replaced).
	void StopSlotsReading(const uint8_t* block);

	// ---- Per frame
	// The pump: opens, closes, seeks and runs the frames.
	void Update();
	// The service step: frame textures of opened movies, tear-down of closed ones.
	void Service();
	// The display asks which slot, if any, shows a frame for its item; the slot's start-when-drawn report is made.
	// -1 when none: the first slot (0 to 3) playing or seeking, not hidden, attached to `item` and with a frame.
	int SlotToDraw(const void* item);

private:
	bool ValidSlot(int slot, const char* what) const;
	bool ValidBuffer(int index, const char* what) const;
	bool StartSlot(int slot, const SStartParams& params);
	void PrepareSlot(int slot);
	void Open(int slot);
	void Close(int slot);
	void MakeFrameTextures(int slot);
	void PlaybackStep(int slot);
	void GoToFrame(int slot, int frame);
	SMovieServices m_services;
	std::array<CMovieSlot, kSlotCount> m_slots;
	std::array<CMovieBuffer, kBufferCount> m_buffers;
	std::array<CMovieRequest, kRequestCount> m_requests;
	bool m_firstOpen = true;
	bool m_backgroundIo = true;
};

} // namespace Movie
