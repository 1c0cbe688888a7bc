// What the sound system (Sfx::CSoundSystem, sfx.h) uses from elsewhere, handed to it when it is made: the mixer, the
// configuration, the scripts it runs, its clock, where stream sets are opened, the cameras of "stop_furthest", the
// objects sound events name, who is told of a song's preloaded music stream, and the draws of sound events and of
// stream choice.
//
// Every member is a reference the program (or a test) fills; those it may leave out default to the process's timer,
// the null objects of null_services.h (no stream-set files, no cameras, no objects, nobody told) and random stream 1 of
// the core (Mth::Rnd), whose sequence the replays depend on. The objects must outlive the sound system. Main thread
// only.
#pragma once

#include "audio/stream_choice.h"

namespace Mix
{
class CAudioMixer;
}

namespace Sfx
{

class ISoundConfig;
class ISoundScripts;
class ISoundClock;
class IStreamSetFiles;
class ISoundCameras;
class ISoundObjects;
class ISongStreamWatcher;
class ISoundEventRandom;

// The defaults: the process's timer (sfx.cpp), random stream 1 of the core for sound events
// (sound_event_script_functions.cpp) and for stream choice (stream_choice.cpp), and the null objects.
ISoundClock& SystemSoundClock();
ISoundEventRandom& CoreSoundEventRandom();
IStreamChoiceRandom& CoreStreamChoiceRandom();
IStreamSetFiles& NoStreamSetFiles();
ISoundCameras& NoSoundCameras();
ISoundObjects& NoSoundObjects();
ISongStreamWatcher& NoSongStreamWatcher();

struct SSoundServices
{
	Mix::CAudioMixer& mixer;
	ISoundConfig& config;
	ISoundScripts& scripts;
	ISoundClock& clock = SystemSoundClock();
	IStreamSetFiles& streamSetFiles = NoStreamSetFiles();
	ISoundCameras& cameras = NoSoundCameras();
	ISoundObjects& objects = NoSoundObjects();
	ISongStreamWatcher& songStream = NoSongStreamWatcher();
	ISoundEventRandom& eventRandom = CoreSoundEventRandom();
	IStreamChoiceRandom& streamChoiceRandom = CoreStreamChoiceRandom();
	// Whether a concrete stream name exists, for the stream-name table.
	StreamNameTest streamNameTest = &DefaultStreamNameTest;
};

} // namespace Sfx
