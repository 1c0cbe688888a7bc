// Cutscenes as movies of the movie manager (their kind is made by the game's movie factory, CSystemMovies).
// PlayCutscene adds a movie of the kind "cutscene"; its details start the
// package load at once (cutscenes/<base name>.cut), and while the movie is idle each update polls the load, reads and
// checks the package and, when all is there, runs the cutscene's begin scripts, binds and creates its objects, takes
// the camera and starts its music. A package that cannot be read, is cut short or malformed, or names an object the
// game does not have (or a model it has not loaded) is refused before anything starts: the refusal is logged and the
// movie ends at once, so the game goes on as if the cutscene had been skipped.
//
// While running, each update plays one frame of the data; the player's skip button (after the first second, when the
// cutscene is skippable, as it is unless its structure says skippable = 0) or the end of the cutscene finishes it.
// Ending so runs the end scripts and gives the world back (objects restored or killed, camera released, music
// stopped); a movie killed or aborted at any point gives it back too, without the end scripts.
//
// The cutscene info table (InitCutsceneInfo) names each cutscene's begin and end script by its info id; the oldest
// entry of an id is the one used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objects/movies/cutscene_data.h"
#include "objects/movies/movie_details.h"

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

private:
	std::vector<SEntry> m_entries;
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
	// and "loop_duration" (milliseconds) and the info id "info" (the name's checksum when absent), and starts the
	// package load. False when the name gives no package path or the load cannot start.
	bool InitFromStruct(Script::CStruct* params) override;
	// A cutscene keeps playing while the game is paused.
	bool IsPausable() const override { return false; }
	bool OverridesCamera() const override { return false; }
	// Polls the load while idle; runs once the package is read and checked.
	void Start() override;
	// One frame; the end of the data or the skip button ends it with its end scripts, in this same update.
	void Update() override;
	// Killed or aborted: the world is given back without the end scripts.
	void Stop() override;
	// Cut_GEL_EnableInput (the unnamed integer: the skip button is read only while it is not 0).
	bool CallMemberFunction(uint32_t key, Script::CStruct* params, Script::CScript* script) override;
	// Adds cutname (the base name).
	void AddInfo(Script::CStruct* params) const override;
	void Dump() const override;

	// The package was refused (unreadable, malformed or naming what the game lacks).
	bool WasRefused() const { return m_refused; }
	const std::string& GetRefusal() const { return m_refusal; }
	const CCutsceneData* GetData() const { return m_data.get(); }

private:
	void Refuse(std::string reason);
	void CheckSkip();
	// Gives the world back (once) and ends the movie; the end scripts run first when `runEndScripts`.
	void End(bool runEndScripts);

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
	int32_t m_startTimeMs = -1;
	int32_t m_loopDurationMs = -1;
	std::string m_refusal;
};

inline constexpr uint32_t kCutsceneMovieType = Crc::NameChecksum("cutscene");

} // namespace Obj
