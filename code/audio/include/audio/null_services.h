// The sound system's stand-ins for what is not there, all in null_services.cpp: stream-set files when the program
// has no file device, cameras when it is made without them, objects when there are none, and the song-stream watcher
// when nobody listens. Each says once through Core::LogUnavailable what it cannot do and answers the failure value.
// SayNotStarted is the line of a sound script function called while the sound system is made but not started. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/sfx.h"
#include "audio/song_stream.h"
#include "audio/sound_script_functions.h"

namespace Sfx
{

// No stream set exists or opens: said once ("file device: not started").
class CNoStreamSetFiles final : public IStreamSetFiles
{
public:
	bool Exists(const char* name, uint32_t flags) override;
	std::unique_ptr<IStreamFile> Open(const char* name, uint32_t flags) override;
};

// No camera: every object counts as at the camera, said once ("cameras: not started").
class CNoSoundCameras final : public ISoundCameras
{
public:
	bool GetClosestCameraDistance(const Mth::Vector& position, float& distance) override;
	bool GetClosestListener(const Mth::Vector& position, Mth::Matrix* matrix, Mth::Vector* at) override;
};

// No composite objects: every named object is missing, said once ("composite objects: not started").
class CNoSoundObjects final : public ISoundObjects
{
public:
	const Obj::CCompositeObject* FindObject(uint32_t id) override;
};

// Nobody is told of a preloaded song stream.
class CNoSongStreamWatcher final : public ISongStreamWatcher
{
public:
	void OnSongStreamPreloaded(uint32_t handle) override;
};

// "sound system: not started (<function>)", once.
void SayNotStarted(const char* function);

} // namespace Sfx
