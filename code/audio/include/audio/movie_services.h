// What the movie player (movie_player.h) uses from elsewhere, handed to it when it is made: the clock movies run
// by, the opener that turns a file or a block of memory into an open movie, the display that makes the frame
// textures and shows them, the sound output (the mixer's movie buss), the scripts a played movie spawns, and the
// game's files (whole-file reads for movie buffers, the file cache a streaming movie may pause).
//
// Every member is a reference the program (or a test) fills; the objects must outlive the player. Those left out
// default to the process's clock, the FFmpeg opener, and null objects that say once that they are not there
// (null_services.cpp). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/movie_decoder.h"

namespace Script
{
class CStruct;
}

namespace Movie
{

struct SStartParams;

// Milliseconds on a clock that only moves forward.
class IMovieClock
{
public:
	virtual ~IMovieClock() = default;
	virtual uint64_t GetTimeMs() = 0;
};

// An open movie, as the slot's state machine drives it: a current frame (1-based) that the clock makes due, which
// DoFrame decodes into the movie's planes, NextFrame moves on (past the last it wraps to 1) and GoTo sets.
class IMovie
{
public:
	virtual ~IMovie() = default;
	virtual const Host::SMovieInfo& GetInfo() const = 0;
	virtual uint32_t GetFrameCount() const = 0;
	virtual uint32_t GetCurrentFrame() const = 0;
	// True while the current frame is not yet due.
	virtual bool Wait() = 0;
	// Decodes the current frame into the planes; false on a decode failure that GetErrorText names.
	virtual bool DoFrame() = 0;
	virtual void NextFrame() = 0;
	virtual bool GoTo(uint32_t frame) = 0;
	// A paused movie's clock stands still.
	virtual void Pause(bool pause) = 0;
	// The last decoded picture: Y, Cr, Cb planes with their pitches.
	virtual const Host::SMoviePlanes& GetPlanes() const = 0;
	// The movie's whole sound, decoded at the open (empty when it has none).
	virtual const std::vector<float>& GetAudio() const = 0;
	virtual const std::string& GetErrorText() const = 0;
};

// Where an open movie comes from.
struct SMovieSource
{
	std::string path;                // the file, when `memory` is null
	const uint8_t* memory = nullptr; // a movie buffer's bytes
	size_t memorySize = 0;
	int32_t frameRate = -1; // -1: the movie's own
};

class IMovieOpener
{
public:
	virtual ~IMovieOpener() = default;
	// Null, with `why` set, when the movie cannot be opened.
	virtual std::unique_ptr<IMovie> Open(const SMovieSource& source, IMovieClock& clock, std::string& why) = 0;
};

// The frame textures of the slots and where their frames are shown (on the screen through the slot's own sprite,
// or in a viewport of the scene).
class IMovieDisplay
{
public:
	virtual ~IMovieDisplay() = default;
	// Attaches the slot to its display as the start asks (sprite or viewport, covering the screen).
	virtual void PrepareDisplay(int slot, const SStartParams& params) = 0;
	virtual void ReleaseDisplay(int slot) = 0;
	// Makes the slot's textures for the movie's plane sizes; false (nothing kept) when one cannot be made.
	virtual bool CreateFrameTextures(int slot, const Host::SMovieInfo& info) = 0;
	virtual void ReleaseFrameTextures(int slot) = 0;
	// Copies the decoded planes into the slot's textures.
	virtual void UploadFrame(int slot, const Host::SMovieInfo& info, const Host::SMoviePlanes& planes) = 0;
	// The draw item's position, size and priority (when the slot has one).
	virtual void SetRect(int slot, float x, float y, float width, float height, float priority) = 0;
	// The slot's draw item (null when released): what SlotToDraw matches.
	virtual const void* GetDrawItem(int slot) const = 0;
};

// The movie's sound on the mixer's movie buss.
class IMovieSound
{
public:
	virtual ~IMovieSound() = default;
	// The movie buss's effective volume (1 when there is no such buss).
	virtual float GetBussVolume() = 0;
	// Plays the slot's sound (interleaved frames) from `seconds` at `volume`, paused when asked; looping at the
	// sound's end when `loop`. Replaces what the slot played.
	virtual void Play(int slot, const std::vector<float>& frames, int channels, int sampleRate, float volume,
	                  double seconds, bool paused, bool loop) = 0;
	virtual void Pause(int slot, bool pause) = 0;
	virtual void Seek(int slot, double seconds) = 0;
	virtual void Stop(int slot) = 0;
};

class IMovieScripts
{
public:
	virtual ~IMovieScripts() = default;
	virtual void KillSpawnedScripts(uint32_t name) = 0;
	virtual void SpawnScript(uint32_t name, const Script::CStruct& params) = 0;
};

class IMovieFiles
{
public:
	virtual ~IMovieFiles() = default;
	// Reads the whole file, synchronously; false when it cannot be read.
	virtual bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) = 0;
	virtual void SetFileCachePaused(bool paused) = 0;
	// The install folder movie paths start from ("" for the working folder, else ending in '/').
	virtual std::string GetInstallPath() = 0;
};

// The defaults: the process's steady clock, FFmpeg, and the null objects.
IMovieClock& SystemMovieClock();
IMovieOpener& FfmpegMovieOpener();
IMovieDisplay& NoMovieDisplay();
IMovieSound& NoMovieSound();
IMovieScripts& NoMovieScripts();
IMovieFiles& NoMovieFiles();

struct SMovieServices
{
	IMovieClock& clock = SystemMovieClock();
	IMovieOpener& opener = FfmpegMovieOpener();
	IMovieDisplay& display = NoMovieDisplay();
	IMovieSound& sound = NoMovieSound();
	IMovieScripts& scripts = NoMovieScripts();
	IMovieFiles& files = NoMovieFiles();
};

} // namespace Movie
