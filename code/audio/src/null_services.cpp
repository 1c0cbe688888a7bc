// The sound system's null objects and its line for a call before the start.
#include "audio/null_services.h"

#include "core/log_once.h"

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
	Exists(name, flags);
	return nullptr;
}

bool CNoSoundCameras::GetClosestCameraDistance(const Mth::Vector&, float& distance)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotBuilt, "cameras",
	                     "\"stop_furthest\" takes every object as at the camera");
	distance = 0.0f;
	return false;
}

void CNoSongStreamWatcher::OnSongStreamPreloaded(uint32_t) {}

void SayNotStarted(const char* function)
{
	Core::LogUnavailable(Core::LogChannel::Sound, Core::Unavailable::NotStarted, "sound system", function);
}

IStreamSetFiles& NoStreamSetFiles()
{
	static CNoStreamSetFiles files;
	return files;
}

ISoundCameras& NoSoundCameras()
{
	static CNoSoundCameras cameras;
	return cameras;
}

ISongStreamWatcher& NoSongStreamWatcher()
{
	static CNoSongStreamWatcher watcher;
	return watcher;
}

} // namespace Sfx
