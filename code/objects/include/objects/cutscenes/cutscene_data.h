// One cutscene's data and its playback: the package, loaded through an ICutsceneLoader (the file system's thread in
// the game, a fake in tests) and checked against the world before anything starts, then played on the cutscene
// clock. Each Play step moves the clock, places the camera from the cut the clock is in (keys within a cut are
// interpolated, a new cut jumps), runs the events that came due, starts at most one due subtitle, places the
// cutscene's objects from their tracks and poses the skeletons of those with a reference animation for the cut.
// Begin also makes the cutscene's lights (the global list 0x2A79C44E of light structures); End destroys them.
//
// A cutscene whose cuts stream from camera packages (cutscene_package.h) keeps two of them in memory, in two slots:
// the first two load before it starts; when the clock enters the first cut of the package in the other slot, the
// package just left is given up and the slot loads the next one. A package's cuts may be left only once the package
// after it is in memory (so that the cut entered always has its keys); a clock that reaches a cut it may not leave
// yet stalls there: it stands still, the music pauses and the stall script runs (with stalled = 1) until the package
// is in, then the stall script runs again (with resumed = 1), the music goes on and so does the clock, without a
// frame skipped. A camera package that cannot be read or is malformed ends the cutscene (HasFailed).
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

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/cutscenes/cutscene_package.h"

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

// A reference animation as the game has read it (a skeletal animation of one object through one cut).
class ICutsceneAnim
{
public:
	virtual ~ICutsceneAnim() = default;
	// Its length in seconds.
	virtual float Duration() const = 0;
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
	// The game has a loaded asset of that checksum (a model a made object can take).
	virtual bool HasModel(uint32_t model) = 0;
	// Keeps the object's placement and visibility for RestoreObject and shows it.
	virtual void BindObject(uint32_t id) = 0;
	virtual void RestoreObject(uint32_t id) = 0;
	// Makes an object of `id` for the cutscene from its creation parameters (CCutsceneData::BuildCreateParams);
	// KillObject removes it.
	virtual void CreateObject(uint32_t id, const Script::CStruct& params) = 0;
	virtual void KillObject(uint32_t id) = 0;
	virtual void PlaceObject(uint32_t id, const std::array<float, 3>& position,
	                         const std::array<float, 4>& rotation) = 0;

	// Keeps the camera the game draws with; SetCamera then places it, ReleaseCamera gives the kept one back.
	virtual void TakeCamera() = 0;
	virtual void SetCamera(const std::array<float, 3>& position, const std::array<float, 4>& rotation, float fov) = 0;
	virtual void ReleaseCamera() = 0;

	// Gets the stream ready to start without a wait; false when it cannot be. IsMusicPreloaded: it is ready.
	virtual bool PreloadMusic(uint32_t stream) = 0;
	virtual bool IsMusicPreloaded() = 0;
	// Starts the stream (the preloaded one); StopMusic ends it; PauseMusic holds it and lets it go on.
	virtual void StartMusic(uint32_t stream) = 0;
	virtual void StopMusic() = 0;
	virtual void PauseMusic(bool paused) = 0;

	virtual void RunScript(uint32_t script, const Script::CStruct* params) = 0;
	// The player's skip button went down this frame.
	virtual bool SkipPressed() = 0;
	// The game has turned skipping off for now (its skip-off global is set); read before the button.
	virtual bool SkipOff() = 0;
	// The button is ignored for `seconds` from now (so the press that skipped does nothing after the cutscene).
	virtual void DebounceSkip(float seconds) = 0;

	// Milliseconds of the game's clock (blends and the music's preload are timed on it).
	virtual uint32_t TimeMs() = 0;
	// The cutscene's fade: its length in seconds (0: none) and the black screen's alpha (0 clear, 1 black).
	virtual float FadeSeconds() = 0;
	virtual void SetFadeAlpha(float alpha) = 0;
	// `alias` names the live game object `object` while the cutscene runs; false when there is no such object.
	virtual bool AddAlias(uint32_t alias, uint32_t object) = 0;
	virtual void RemoveAlias(uint32_t alias) = 0;
	// A live object's placement now; false when there is no such object.
	virtual bool GetObjectPlacement(uint32_t id, std::array<float, 3>& position, std::array<float, 4>& rotation) = 0;
	// Sets or clears a bound object's paused mark (its own updates stop while the cutscene poses it).
	virtual void MarkObject(uint32_t id, bool paused) = 0;

	// The scripts' global array, structure or integer of that name; null (0) when the scripts define none.
	virtual const Script::CArray* GlobalArray(uint32_t name) = 0;
	virtual const Script::CStruct* GlobalStructure(uint32_t name) = 0;
	virtual int32_t GlobalInteger(uint32_t name) = 0;
	// Makes the light that the global structure `node` describes; its node name, or 0 (the reason logged) when no
	// light was made. DestroyLight removes the light of that node name.
	virtual uint32_t CreateLight(uint32_t node) = 0;
	virtual void DestroyLight(uint32_t name) = 0;
	// Saves the frame being drawn as the picture `name` (a plain file name); false when it cannot be saved.
	virtual bool CaptureFrame(const std::string& name) = 0;
	// Writes the empty file `name` beside the pictures: a capture run is complete.
	virtual void MarkCaptureComplete(const std::string& name) = 0;
	// Reads a reference animation's SKA image; null, with `error` saying why, when it is not one the game can play.
	virtual std::unique_ptr<ICutsceneAnim> LoadAnimation(std::span<const uint8_t> image, std::string& error) = 0;
	// Poses the skeleton of object `id` by `anim` at `seconds` (null: back to its bind pose); false when the object
	// has no skeleton.
	virtual bool PoseSkeleton(uint32_t id, const ICutsceneAnim* anim, float seconds) = 0;
	// Poses bound object `id` by `anim` at `seconds` through its animation tree, whose cutscene overlay node takes the
	// pose, and builds the tree's pose now; a null `anim` hands the object back to its tree. False when the object runs
	// no tree (the cutscene then poses its skeleton directly).
	virtual bool PoseThroughTree(uint32_t id, const ICutsceneAnim* anim, float seconds)
	{
		(void)id;
		(void)anim;
		(void)seconds;
		return false;
	}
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
	enum class ELoad : uint8_t
	{
		Loading,
		Loaded,
		Failed,
	};

	// `name` is the cutscene's base name: its scripts' globals are named after it (<name>_subtitles, <name>_cifstruct)
	// and so are its captured frames.
	CCutsceneData(ICutsceneWorld& world, SCutscenePackage package, std::string name = {});
	~CCutsceneData();
	CCutsceneData(const CCutsceneData&) = delete;
	CCutsceneData& operator=(const CCutsceneData&) = delete;

	// Checks the package against the world: every bound object is alive. False, with `error` naming the first that is
	// not, when the cutscene cannot play. (An object the cutscene makes whose model is not loaded is made without it.)
	bool Check(std::string& error) const;
	// Reads the package's reference animations through the world; false, with `error` naming the first that is not
	// an animation the game can play, when the cutscene cannot play.
	bool PrepareRefAnims(std::string& error);
	// Starts the loads of the first two camera packages through `loader`, which outlives the data (nothing to load
	// when the keys are in the main file).
	void StartLoading(ICutsceneLoader& loader);
	// One step of the loading: Loaded once the first camera packages are in; Failed (GetError says why) when one
	// cannot be read or is malformed.
	ELoad UpdateLoading();
	// The object list of the cutscene's structure `cif` (its <name>_cifstruct): each element of its array "objects"
	// not flagged 0x723CDA8F names by its ObjectName one of the package's objects, which then takes part, with the
	// element kept as its parameters. Without a list every object of the package takes part. False, with `error` saying
	// what, when `cif` lacks "version" or "objects" (the list is then not made); an element that names no object of
	// the package is left out with a line.
	bool AddObjectsFromParams(const Script::CStruct* cif, std::string& error);
	// The creation parameters of the cutscene's own object `object`, from its list element E (none: empty):
	// - its model: the checksum of E's string 0xAA044D79 (then with E's skeletonname), else E's name 0x62A74F0C, else
	//   the package's model, else the object's id;
	// - a model the game has loaded: the name 0x86BD5B8F = the model (with the string, also the unnamed name
	//   0x0CBEC8AC, skeletonname and the integer 0xD3982061 = 0);
	// - else E's "Profile" when it has one, else, with E's flag isrefobject, the global structure 0xF34DF038, else the
	//   unnamed name cutscenedummy.
	std::unique_ptr<Script::CStruct> BuildCreateParams(const SCutsceneObject& object) const;
	// Whether object `id` takes part, and the parameters its list element gave it (null: none).
	bool TakesPart(uint32_t id) const;
	const Script::CStruct* GetObjectParams(uint32_t id) const;
	// Binds and creates the objects that take part, makes the cutscene's lights (each name of the global array
	// 0x2A79C44E, a global structure), takes the camera and starts `stream` (0: no music).
	void Begin(uint32_t stream);
	// Gives the world back: objects restored or killed, lights destroyed, camera released, music stopped. Once;
	// later calls do nothing.
	void End();

	// Fixed 1/30 s steps from `seconds` on.
	void SetStartTime(float seconds);
	// Fixed steps that go back to the time now when they reach `loopEnd`.
	void SetLoop(float loopEnd);
	// One frame: the camera slots kept filled, then the clock, the camera, the events, subtitles and objects (placed
	// by their tracks, their skeletons posed by the reference animation of the cut the clock is in, from the cut's
	// start, or by their bind pose in a cut that gives them none).
	void Play();
	bool IsFinished() const { return m_time >= m_package.duration; }
	// A camera package failed while playing: the cutscene cannot go on.
	bool HasFailed() const { return m_failed; }
	const std::string& GetError() const { return m_error; }
	bool IsStalled() const { return m_stalled; }
	// The cuts that may be left without waiting for a camera package.
	size_t GetReadyCuts() const { return m_readyCuts; }
	// Whether cut `index`'s keys are in memory.
	bool HasCutKeys(size_t index) const { return index < m_package.cuts.size() && !m_package.cuts[index].keys.empty(); }
	// Gives up every camera package, loaded or loading (their cuts keep no keys; the camera then holds).
	void UnloadPackages();
	// Sets or clears the paused mark of every bound object.
	void MarkObjects(bool paused);
	// The anchor: the cutscene's object `entry` (a bound one with a track) stands for the live object `object`; false,
	// with nothing changed, when either is not there.
	bool SetAnchor(uint32_t entry, uint32_t object);
	// Places the whole cutscene so that its anchor's start pose lands on the anchor object's placement now: objects
	// always, the camera while the relative camera is on (as it is at first). False when there is no anchor or its
	// object is gone (the placement then stays as it was).
	bool ComputeRootTransform();
	void SetRelativeCamera(bool on) { m_relativeCamera = on; }
	bool IsRelativeCamera() const { return m_relativeCamera; }
	// `pose` (in the cutscene's own space) placed by the root transform.
	SCutscenePose ApplyRoot(const SCutscenePose& pose) const;
	// The camera where the cutscene put it last (its start before the first frame).
	const SCutscenePose& GetLastCamera() const { return m_lastCamera; }

	float GetTime() const { return m_time; }
	float GetEndTime() const { return m_package.duration; }
	int GetCut() const { return m_cut; }
	bool IsObjectInCutscene(uint32_t id) const;
	const SCutscenePackage& GetPackage() const { return m_package; }

	// The camera at `time` in the cut that holds it; an object at `time` on its track.
	SCutscenePose SampleCamera(float time) const;
	static SCutscenePose SampleObject(const SCutsceneObject& object, float time);

	// The subtitles: the global array <name>_subtitles when the scripts define one with elements (each a structure
	// with "time", required, and "duration", both seconds, passed whole to the subtitle script), else the package's.
	// Set up once the cutscene is loaded; an element without a time ends the list there, with a line.
	void InitSubtitles();
	// The length of the last subtitle started, in seconds (0 when it gave none).
	float GetSubtitleDuration() const { return m_subtitleDuration; }
	size_t GetSubtitleCount() const;
	// The lights the cutscene made (their node names).
	const std::vector<uint32_t>& GetLights() const { return m_lights; }
	// Frames played (the capture's frame numbers count them).
	uint32_t GetFrameCount() const { return m_frameCount; }

	// The stall script: run with stalled = 1 as the clock stops for a late camera package, with resumed = 1 as it
	// goes on.
	static constexpr uint32_t kStallScript = Crc::NameChecksum("cutscene_stream_stall");
	// The subtitle script, run with each subtitle's structure as it comes due.
	static constexpr uint32_t kSubtitleScript = Crc::NameChecksum("cutscene_subtitle_create");
	// The global array of the cutscenes' light structures.
	static constexpr uint32_t kLightList = 0x2A79C44E;
	// Frame capture: while the global integer kCaptureMode is set the clock steps 1/30 s a frame and each frame
	// played is saved as <name><frame, four digits> (the frame before it, from the second frame on), with the empty
	// file <name>.complete.<frame> once the end is reached. While kCaptureLines or kCaptureLinesToo is set the
	// script kCaptureLineScript gets the time as two lines of text (line1, line2).
	static constexpr uint32_t kCaptureMode = 0x0C00425A;
	static constexpr uint32_t kCaptureLines = 0x5ECC0073;
	static constexpr uint32_t kCaptureLinesToo = 0x4195DC84;
	static constexpr uint32_t kCaptureLineScript = 0xD9157174;

private:
	struct SCameraSlot
	{
		enum class EState : uint8_t
		{
			Free,
			Loading,
			Loaded,
			// Given up at a swap: the slot loads the next package at the next step.
			Emptied,
		};
		EState state = EState::Free;
		size_t package = 0;
		// Cuts that become ready once this slot's next package is in (or there is none).
		size_t credit = 0;
		std::unique_ptr<ICutsceneLoad> load;
	};

	void StepClock();
	// Moves the current cut up to the one the clock is in, stalling at a cut that may not be left yet.
	void AdvanceCuts(float entryTime, double entryClock);
	void FireEvents();
	void UpdateSubtitles();
	float SubtitleTime(size_t index) const;
	void SkipSubtitlesBefore(float time);
	void DebugCapture();
	// Poses the skeletons of the objects taking part that have reference animations.
	void PoseRefObjects();
	const ICutsceneAnim* RefAnimOf(uint32_t object, int cut) const;
	// Poses an object's skeleton (null `anim`: its bind pose, or its tree's pose again): a bound object through its
	// tree when it runs one, any other directly. False when it has no skeleton.
	bool PoseSkeletonOf(uint32_t id, const ICutsceneAnim* anim, float seconds);
	bool TakesPart(const SCutsceneObject& object) const;
	// Makes the cutscene's own object through the world from its creation parameters.
	void CreateObjectForEntry(const SCutsceneObject& object);
	// Begin's and End's walk: `bound` for each object taking part that stands for a game object, `own` for each other
	// one taking part (the cutscene's own).
	template <typename TBound, typename TOwn> void ForEachTakingPart(TBound bound, TOwn own) const;
	void LoadInto(SCameraSlot& slot, size_t package);
	void PollSlot(SCameraSlot& slot);
	void MaintainCameraSlots();
	void SwapCameraPackage();
	void Fail(std::string error);
	size_t CutAt(float time) const;
	// Cut `cut`'s camera at `time`, never sampled into the next cut; false when its keys are not in memory.
	bool SampleCut(size_t cut, float time, SCutscenePose& pose) const;

	ICutsceneWorld& m_world;
	SCutscenePackage m_package;
	ICutsceneLoader* m_loader = nullptr;
	std::array<SCameraSlot, 2> m_slots;
	size_t m_currentPackage = 0;
	size_t m_nextPackageCut = 0;
	size_t m_readyCuts = 0;
	size_t m_nextSlot = 0;
	bool m_loaded = false;
	bool m_failed = false;
	bool m_stalled = false;
	std::string m_error;
	SCutscenePose m_lastCamera;
	uint32_t m_anchorEntry = 0;
	uint32_t m_anchorObject = 0;
	bool m_relativeCamera = true;
	// The root transform: a rotation, then a translation (identity until an anchor places the cutscene).
	std::array<float, 4> m_rootRotation{0.0f, 0.0f, 0.0f, 1.0f};
	std::array<float, 3> m_rootPosition{};
	uint32_t m_stream = 0;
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
	std::string m_name;
	// The object list (AddObjectsFromParams): made or not, and each listed object's parameters by id.
	bool m_objectListMade = false;
	std::vector<std::pair<uint32_t, std::unique_ptr<Script::CStruct>>> m_listed;
	// The scripts' subtitles (copies of their elements); empty: the package's.
	std::vector<std::unique_ptr<Script::CStruct>> m_scriptSubtitles;
	float m_subtitleDuration = 0.0f;
	std::vector<uint32_t> m_lights;
	uint32_t m_frameCount = 0;
	// The reference animations as read (one per package entry, in its order) and the objects whose skeletons the
	// cutscene posed, which get their bind pose back when it ends or when their cut has no animation.
	std::vector<std::unique_ptr<ICutsceneAnim>> m_refAnims;
	std::vector<uint32_t> m_posed;
};

} // namespace Obj
