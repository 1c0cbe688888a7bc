// Cutscenes as movies of the movie manager (their kind is made by the game's movie factory, CSystemMovies).
// PlayCutscene adds a movie of the kind "cutscene"; its details run the global script 0xA9C275DD as they are made (and
// 0x7C63F89E as they go) and start the package load at once (cutscenes/<base name>.cut). While the movie is idle each
// update polls the load, reads and checks the package, waits for its first camera packages, preloads its music (the
// stream AudioStream names, else the package's; at most 4 s, after which it plays without music) and, when all is
// there, runs the begin script of the cutscene's info entry one step a frame; once that has finished it runs
// <name>_begin, binds and creates its objects, takes the camera and starts the music. A package that cannot be read, is
// cut short or malformed, or names an object the game does not have is refused before anything starts, as is one
// whose first camera packages cannot be read: the refusal is logged and the movie ends at once, so the game goes on as
// if the cutscene had been skipped. A camera package that fails later ends the cutscene as a skip would.
//
// While running, each update plays one frame of the data; the player's skip button (after the first second, when the
// cutscene is skippable, as it is unless its structure says skippable = 0, and the game has not turned skipping off) or
// the end of the cutscene finishes it (its end script's first step runs in that frame).
// With the fade on, a skip first fades to black over the fade's length, then finishes the cutscene; the skip button is
// then ignored for half a second, so the press does not reach what follows. A finishing cutscene (at its end, skipped
// or killed) runs the end script of its info entry one step a frame, then gives the world back (objects restored or
// killed, camera released, music stopped) and runs <name>_end; Cut_GEL_DestroyInstances gives it back at once. One
// killed before it began, or deleted at any point, gives the world back without its end scripts.
//
// The fade (on through the member function 0x9925CD79): the black screen fades out after the cutscene's first frames
// (fade_frames, in 1/30 s, default 1) over the fade's length, and back in over the last such length before the end.
// An anchor (the reference object flagged 0xF91AB868 in the play structure's array 0xAE9E22EF, [{cutobj gameobj}])
// names a live object whose placement the cutscene is then put relative to (member function 0xB7A554F1): its objects
// always, its camera while the relative camera is on (Cut_GEL_EnableRelativeCamera Enable, on at first).
// Cut_GEL_Pause holds the cutscene (clock, objects, camera and music) until Cut_GEL_Pause Off; skip still works.
// Object aliases (objectaliases, [{gameobj cutobj}]) name live game objects by the cutscene's names while the details
// live. Blends (Cut_GEL_BlendIn, Cut_GEL_BlendOut) give the weight of the cutscene's pose for its objects over time.
//
// Cut_GEL_InitObjectList reads the object list of the global structure <name>_cifstruct: only the objects it names
// (and does not flag 0x723CDA8F) take part, each with its element as parameters; read after the objects were taken,
// those it leaves out are given back at once. A package whose reference animations the game cannot read is refused
// before it starts, as one naming missing objects is.
//
// The cutscene info table (InitCutsceneInfo) names each cutscene's begin and end script by its info id; the oldest
// entry of an id is the one used. It also keeps the name of the scripts' global array InitCutsceneInfo was given: the
// first element of that array whose "name" is the cutscene's name and that is not flagged 0x55D3AB11 is added to the
// cutscene's parameters, which its begin and end scripts are given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gel/scripting/vm/wait_handlers.h"
#include "objects/cutscenes/cutscene_data.h"
#include "objects/cutscenes/movie_details.h"

namespace Obj
{

class CCutsceneInfoTable
{
public:
	struct SEntry
	{
		uint32_t id = 0;
		uint32_t beginScript = 0;
		uint32_t endScript = 0;
	};
	void Add(const SEntry& entry) { m_entries.push_back(entry); }
	// The oldest entry of `id`; null when there is none.
	const SEntry* Find(uint32_t id) const;
	// The name of the global array of cutscene info elements (0: none given).
	void SetArrayName(uint32_t name) { m_arrayName = name; }
	uint32_t GetArrayName() const { return m_arrayName; }

private:
	std::vector<SEntry> m_entries;
	uint32_t m_arrayName = 0;
};

struct SCutsceneServices
{
	ICutsceneLoader& loader;
	ICutsceneWorld& world;
	const CCutsceneInfoTable& info;
};

class CCutsceneDetails final : public CMovieDetails
{
public:
	// `id` is the movie's name in the play list; the movie's camera is made through `cameras`.
	CCutsceneDetails(const SCutsceneServices& services, IObjectCameras& cameras, uint32_t id);
	// Gives the world back when the cutscene still holds it.
	~CCutsceneDetails() override;
	CCutsceneDetails(const CCutsceneDetails&) = delete;
	CCutsceneDetails& operator=(const CCutsceneDetails&) = delete;

	// Reads the common movie parameters, then "name" (required), "skippable" (integer, 1 when absent), "start_time"
	// and "loop_duration" (milliseconds), the info id "info" (the name's checksum when absent), "AudioStream",
	// fade_frames and objectaliases, adds the cutscene's element of the info array, and starts the package load.
	// False when the name gives no package path or the load cannot start.
	bool InitFromStruct(Script::CStruct* params) override;
	// A cutscene keeps playing while the game is paused.
	bool IsPausable() const override { return false; }
	// Set through Cut_GEL_SetOverridesCamera: the movie's own camera, placed as the cutscene's, is shown on its
	// viewport.
	bool OverridesCamera() const override { return m_overridesCamera; }
	// Polls the load while idle; once the package is read and checked, runs the info entry's begin script one step a
	// frame, and when it has finished runs <name>_begin, takes the world and runs.
	void Start() override;
	// One frame; the end of the data or the skip button finishes it (the end script's first step at once).
	void Update() override;
	// Finishing (at its end, skipped or killed): runs the info entry's end script one step a frame, and when it has
	// finished gives the world back (with <name>_end) and ends. One killed before it began ends at once.
	void Stop() override;
	// The Cut_GEL_ member functions (the .cpp's table says what each does); false for any other name.
	bool CallMemberFunction(uint32_t key, Script::CStruct* params, Script::CScript* script) override;
	// Adds cutname (the base name).
	void AddInfo(Script::CStruct* params) const override;
	void Dump() const override;

	// The package was refused (unreadable, malformed or naming what the game lacks).
	bool WasRefused() const { return m_refused; }
	const std::string& GetRefusal() const { return m_refusal; }
	const CCutsceneData* GetData() const { return m_data.get(); }
	bool IsSkipping() const { return m_skipping; }
	bool IsPaused() const { return m_paused; }
	// The weight of the cutscene's pose for object `id` (0 for an object not in the cutscene): 1 while running
	// without a blend, else along the blend in or out.
	float GetBlendWeight(uint32_t id) const;
	// The fade's alpha now (0 clear, 1 black).
	float ComputeFade() const;

private:
	enum class EBlend : uint8_t
	{
		None,
		In,
		Out,
	};
	enum class EPreload : uint8_t
	{
		None,
		Waiting,
		Ready,
		Failed,
	};

	void Refuse(std::string reason);
	// Adds to the parameters the first element of the info array whose "name" is the cutscene's name, passing over
	// the elements flagged 0x55D3AB11; nothing when there is no such array or element.
	void AddInfoElement();
	// One step of the load: the package, then its first camera packages. True once the data is loaded.
	bool LoadStep();
	// Preloads the music once the stream is known; then true once it is ready or given up.
	bool PreloadStep();
	void StartPreload();
	// Binds and creates the objects, takes the camera and starts the music when it is ready (once).
	void BeginData();
	void CheckSkip();
	// Reads the object list of the global structure <name>_cifstruct (Cut_GEL_InitObjectList): only its objects then
	// take part; without one (said in a line) all of the package's do.
	void InitObjectList();
	// Takes the anchor named in the play structure's reference objects (Cut_GEL_ProcessRefObjects).
	void ProcessRefObjects();
	// Adds refobjectinfo (0x8090CB8F) to the script's parameters: for each bound object taking part, in order, its
	// object-list parameters, its start and end
	// (startpos, startquat, endpos, endquat, placed by the anchor) with cutobj and gameobj (member function
	// 0xDFF707D5).
	void BuildObjectStartStructs(Script::CScript* script) const;
	// Holds the cutscene's clock, camera, objects and music where they are (Cut_GEL_Pause), or lets them go on.
	void SetPaused(bool paused);
	void UpdateFade();
	void Blend(EBlend mode, const Script::CStruct* params);
	// Adds Quat, Pos and FOV of the camera now (flag Current) or at the start to the script's parameters; with Set
	// also puts the camera there.
	void GetCameraInfo(const Script::CStruct* params, Script::CScript* script);
	// Gives the world back (once): objects, lights, camera and music; then the script <name>_end when
	// `runEndScript` and the cutscene had begun.
	void GiveBack(bool runEndScript);
	// Finishing at its end or skipped: the end script's first step runs in this same frame, so the finished cutscene
	// does not hold the world for a frame more.
	void FinishNow();
	// Cut_GEL_DestroyInstances: the world given back with <name>_end; a running cutscene finishes, one not begun ends.
	void DestroyInstances();
	// One step of the details' own script, set to run `name` (0: none) with the parameters on these details when
	// there is none yet; true once it has finished (it is deleted then; a script the scripts do not define is over at
	// once).
	bool StepScript(uint32_t name);
	// The wait checks of Cut_GEL_WaitLoadFinished and Cut_GEL_WaitPreloadAudioStreamFinished.
	bool LoadFinishedCheck();
	bool PreloadFinishedCheck();
	// Makes `script` wait until `check` answers true (no wait when it already does).
	void WaitUntil(Script::CScript* script, bool (CCutsceneDetails::*check)());
	uint32_t Stream() const;

	SCutsceneServices m_services;
	std::string m_baseName;
	uint32_t m_nameCrc = 0;
	uint32_t m_infoId = 0;
	std::unique_ptr<Script::CStruct> m_params;
	std::unique_ptr<ICutsceneLoad> m_load;
	std::unique_ptr<CCutsceneData> m_data;
	bool m_skippable = true;
	bool m_inputEnabled = true;
	bool m_refused = false;
	bool m_ended = false;
	bool m_dataLoaded = false;
	// The begin script has started (the start time and loop are set then); it has finished and the cutscene begun;
	// the data took the preloaded music.
	bool m_beginStarted = false;
	bool m_begun = false;
	bool m_musicTaken = false;
	bool m_overridesCamera = false;
	bool m_fadeEnabled = false;
	bool m_skipping = false;
	bool m_paused = false;
	float m_skipStart = 0.0f;
	int32_t m_fadeFrames = 1;
	int32_t m_startTimeMs = -1;
	int32_t m_loopDurationMs = -1;
	uint32_t m_audioStream = 0;
	EPreload m_preload = EPreload::None;
	uint32_t m_preloadStartMs = 0;
	EBlend m_blend = EBlend::None;
	uint32_t m_blendStartMs = 0;
	float m_blendLengthMs = 0.0f;
	std::vector<uint32_t> m_aliases;
	std::string m_refusal;
	Script::CWaitHandlerList m_waits;
	// The begin or end script under way (null: none).
	std::unique_ptr<Script::CScript> m_script;
};

inline constexpr uint32_t kCutsceneMovieType = Crc::NameChecksum("cutscene");

} // namespace Obj
