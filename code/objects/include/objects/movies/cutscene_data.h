// One cutscene's data and its playback: the package, loaded through an ICutsceneLoader (the file system's thread in
// the game, a fake in tests) and checked against the world before anything starts, then played on the cutscene
// clock. Each Play step moves the clock, places the camera from the cut the clock is in (keys within a cut are
// interpolated, a new cut jumps), runs the events that came due, starts at most one due subtitle and places the
// cutscene's objects from their tracks.
//
// The clock adds up the game's frame lengths from the first Play (so a run whose frames are timed, as capture runs
// are, plays the same on every machine, and a frame not played, while paused, adds nothing); a cutscene started with a
// start time or a loop steps by exactly 1/30 s a frame instead, and a looping one goes back to its loop start when it
// reaches its loop end (events of the loop fire again on every pass). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "objects/movies/cutscene_package.h"

namespace Script
{
class CStruct;
}

namespace Obj
{

// An asynchronous whole-file load.
class ICutsceneLoad
{
public:
	enum class EState : uint8_t
	{
		Pending,
		Loaded,
		Failed,
	};
	virtual ~ICutsceneLoad() = default;
	// Polled once a frame; once Loaded, `bytes` holds the file.
	virtual EState Poll() = 0;
	virtual std::span<const uint8_t> Bytes() const = 0;
};

class ICutsceneLoader
{
public:
	virtual ~ICutsceneLoader() = default;
	// A load of `path` under way; null when it cannot be started (the reason logged).
	virtual std::unique_ptr<ICutsceneLoad> Load(const std::string& path) = 0;
};

// What a cutscene uses of the game: its clock, its objects, the camera, the music, the scripts and the skip button.
class ICutsceneWorld
{
public:
	virtual ~ICutsceneWorld() = default;
	// The game length of the frame being played, in seconds (1/60 at full speed); asked once a played frame.
	virtual float FrameSeconds() = 0;

	// A live game object of that id exists (a bound object must).
	virtual bool HasObject(uint32_t id) = 0;
	// A model of that checksum can be made (a created object's must).
	virtual bool HasModel(uint32_t model) = 0;
	// Keeps the object's placement and visibility for RestoreObject and shows it.
	virtual void BindObject(uint32_t id) = 0;
	virtual void RestoreObject(uint32_t id) = 0;
	// Makes an object of `id` with the model (0: none) for the cutscene; KillObject removes it.
	virtual void CreateObject(uint32_t id, uint32_t model) = 0;
	virtual void KillObject(uint32_t id) = 0;
	virtual void PlaceObject(uint32_t id, const std::array<float, 3>& position,
	                         const std::array<float, 4>& rotation) = 0;

	// Keeps the camera the game draws with; SetCamera then places it, ReleaseCamera gives the kept one back.
	virtual void TakeCamera() = 0;
	virtual void SetCamera(const std::array<float, 3>& position, const std::array<float, 4>& rotation, float fov) = 0;
	virtual void ReleaseCamera() = 0;

	// Pauses whatever music plays and starts the stream; StopMusic ends it and resumes what was paused.
	virtual void StartMusic(uint32_t stream) = 0;
	virtual void StopMusic() = 0;

	virtual void RunScript(uint32_t script, const Script::CStruct* params) = 0;
	// The player's skip button went down this frame.
	virtual bool SkipPressed() = 0;
};

// The camera or an object at one moment.
struct SCutscenePose
{
	std::array<float, 3> position{};
	std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
	float fov = 60.0f;
};

class CCutsceneData
{
public:
	CCutsceneData(ICutsceneWorld& world, SCutscenePackage package);

	// Checks the package against the world: every bound object is alive and every created object's model exists.
	// False, with `error` naming the first that is not, when the cutscene cannot play.
	bool Check(std::string& error) const;
	// Binds and creates the objects, takes the camera and starts the music.
	void Begin();
	// Gives the world back: objects restored or killed, camera released, music stopped. Once; later calls do nothing.
	void End();

	// Fixed 1/30 s steps from `seconds` on.
	void SetStartTime(float seconds);
	// Fixed steps that go back to the time now when they reach `loopEnd`.
	void SetLoop(float loopEnd);
	// One frame.
	void Play();
	bool IsFinished() const { return m_time >= m_package.duration; }

	float GetTime() const { return m_time; }
	float GetEndTime() const { return m_package.duration; }
	int GetCut() const { return m_cut; }
	bool IsObjectInCutscene(uint32_t id) const;
	const SCutscenePackage& GetPackage() const { return m_package; }

	// The camera at `time` in the cut that holds it; an object at `time` on its track.
	SCutscenePose SampleCamera(float time) const;
	static SCutscenePose SampleObject(const SCutsceneObject& object, float time);

private:
	void StepClock();
	void FireEvents();
	void UpdateSubtitles();

	ICutsceneWorld& m_world;
	SCutscenePackage m_package;
	bool m_begun = false;
	bool m_ended = false;
	bool m_started = false;
	bool m_fixedStep = false;
	float m_time = 0.0f;
	float m_loopRestart = 0.0f;
	float m_loopEnd = 0.0f;
	double m_clock = 0.0;
	int m_cut = 0;
	size_t m_nextEvent = 0;
	size_t m_nextSubtitle = 0;
};

} // namespace Obj
