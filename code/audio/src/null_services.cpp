// The sound system's null objects and its line for a call before the start; the movie player's defaults (the
// process's steady clock, and the null display, sound, scripts and files, each saying once through
// Core::LogUnavailable what it cannot do and answering the failure value).
#include "audio/null_services.h"

#include <chrono>

#include "audio/movie_services.h"
#include "core/log_once.h"
#include "core/null_object.h"

namespace Sfx
{

bool CNoStreamSetFiles::Exists(const char*, uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "file device",
	                     "no stream set can be opened");
	return false;
}

std::unique_ptr<IStreamFile> CNoStreamSetFiles::Open(const char* name, uint32_t flags)
{
	// Called for its log line alone; the null result below does not depend on the answer.
	Exists(name, flags);
	return nullptr;
}

bool CNoSoundCameras::GetClosestCameraDistance(const Mth::Vector&, float& distance)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "cameras",
	                     "\"stop_furthest\" takes every object as at the camera");
	// The distance is written although the call fails, so a caller that ignores the result reads 0
	// and not an unset value.
	distance = 0.0f;
	return false;
}

// Neither the matrix nor the position is written, so the caller must check the result before using
// them.
bool CNoSoundCameras::GetClosestListener(const Mth::Vector&, Mth::Matrix*, Mth::Vector*)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "cameras",
	                     "objects' voices have no listener");
	return false;
}

const Obj::CCompositeObject* CNoSoundObjects::FindObject(uint32_t)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "composite objects",
	                     "a sound event's object is not found");
	return nullptr;
}

// A notification has no answer to give, so nothing is logged here, unlike in the null objects
// above.
void CNoSongStreamWatcher::OnSongStreamPreloaded(uint32_t) {}

// The name of the function called too early is passed where the other calls pass a consequence, so
// it ends up in the logged line.
void SayNotStarted(const char* function)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "sound system", function);
}

// Handing out a reference lets the holder call it without a null check.
IStreamSetFiles& NoStreamSetFiles() { return Core::NullObject<CNoStreamSetFiles>(); }

ISoundCameras& NoSoundCameras() { return Core::NullObject<CNoSoundCameras>(); }

ISoundObjects& NoSoundObjects() { return Core::NullObject<CNoSoundObjects>(); }

ISongStreamWatcher& NoSongStreamWatcher() { return Core::NullObject<CNoSongStreamWatcher>(); }

} // namespace Sfx

namespace Movie
{
namespace MovieNullDetail
{
namespace
{

// Reports NotBuilt, whereas CNoFiles below reports NotStarted directly.
void SayNotBuilt(const char* what, const char* reason)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotBuilt, what, reason);
}

// The steady clock never runs backwards, and its starting point is unspecified, so only the
// difference between two readings means anything. The cast truncates: 1999 microseconds give 1
// millisecond.
class CSteadyClock final : public IMovieClock
{
public:
	uint64_t GetTimeMs() override
	{
		const auto now = std::chrono::steady_clock::now().time_since_epoch();
		return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
	}
};

class CNoDisplay final : public IMovieDisplay
{
public:
	// The one method of this class that logs; the per-frame calls below stay silent.
	void PrepareDisplay(int, const SStartParams&) override
	{
		SayNotBuilt("movie display", "movie frames are decoded but not shown");
	}
	void ReleaseDisplay(int) override {}
	// Frames still decode without a display, so a movie runs its course (and its waiters are released) unseen.
	bool CreateFrameTextures(int, const Host::SMovieInfo&) override { return true; }
	void ReleaseFrameTextures(int) override {}
	void UploadFrame(int, const Host::SMovieInfo&, const Host::SMoviePlanes&) override {}
	void SetRect(int, float, float, float, float, float) override {}
	// Null tells the caller that there is nothing to draw.
	const void* GetDrawItem(int) const override { return nullptr; }
};

class CNoSound final : public IMovieSound
{
public:
	// The same value that CMixerMovieSound answers while its sound system is not started.
	float GetBussVolume() override { return 1.0f; }
	// The frames are dropped. No slot state is kept, which is why Pause, Seek and Stop have
	// nothing to do.
	void Play(int, const std::vector<float>&, int, int, float, double, bool, bool) override
	{
		SayNotBuilt("movie sound", "movies play without their sound");
	}
	void Pause(int, bool) override {}
	void Seek(int, double) override {}
	void Stop(int) override {}
};

class CNoScripts final : public IMovieScripts
{
public:
	void KillSpawnedScripts(uint32_t) override {}
	// Logged because the movie goes on without its script; killing scripts above is silent, as
	// none were spawned here.
	void SpawnScript(uint32_t, const Script::CStruct&) override
	{
		SayNotBuilt("movie scripts", "a played movie spawns no script");
	}
};

class CNoFiles final : public IMovieFiles
{
public:
	// The buffer is left as it was; only the false result tells the caller that nothing was read.
	bool ReadWholeFile(const std::string&, std::vector<uint8_t>&) override
	{
		Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "movie files",
		                     "no movie can be loaded into a buffer");
		return false;
	}
	void SetFileCachePaused(bool) override {}
	// An empty path, with no log line of its own.
	std::string GetInstallPath() override { return {}; }
};

} // namespace
} // namespace MovieNullDetail

IMovieClock& SystemMovieClock()
{
	// Built on the first call and shared by all callers. It holds no state, so sharing it needs no
	// lock.
	static MovieNullDetail::CSteadyClock clock;
	return clock;
}

IMovieDisplay& NoMovieDisplay() { return Core::NullObject<MovieNullDetail::CNoDisplay>(); }

IMovieSound& NoMovieSound() { return Core::NullObject<MovieNullDetail::CNoSound>(); }

IMovieScripts& NoMovieScripts() { return Core::NullObject<MovieNullDetail::CNoScripts>(); }

IMovieFiles& NoMovieFiles() { return Core::NullObject<MovieNullDetail::CNoFiles>(); }

} // namespace Movie
