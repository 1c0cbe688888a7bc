// The movie script functions (PlayMovie, KillMovie, SeekMovie, the preload, pause, buffer and placement functions,
// the movie queries) and the movie waits, as one family bound to the movie player (audio/movie_player.h).
//
// Scripts that play, kill or seek a movie without `nowait` queue a request with the player and wait until the player
// reports it done; WaitForMovieLoop waits until the slot's movie loops or stops, WaitForAllMoviesToFinish (and
// KillAllMovies with `blocking`) until every slot is idle. The waits watch the family: when it goes, every script
// still waiting on it goes on at its next update. A slot number outside 0 to 3 is refused (false) before anything
// is queued, so no script waits for a request the player would never carry out; a seek of a slot with no open movie
// does not wait either.
//
// The entry makes one family with the player and the file sizes, and registers Rows() with it. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gel/scripting/loading/script_functions.h"
#include "gel/scripting/values/script_fwd.h"
#include "gel/scripting/vm/wait_handlers.h"

namespace Movie
{

class CMoviePlayer;

// The size of a file, for a movie buffer made to fit a movie.
class IMovieFileSizes
{
public:
	virtual ~IMovieFileSizes() = default;
	// The size of the file at `path`; none when it cannot be found.
	virtual std::optional<uint32_t> GetFileSize(const std::string& path) = 0;
};

struct SMovieScriptServices
{
	CMoviePlayer& player;
	IMovieFileSizes& sizes;
	// The folder movie paths start from, as the player builds them ("" for the working folder, else ending in '/').
	std::string installPath;
};

class CMovieScriptFunctions
{
public:
	explicit CMovieScriptFunctions(const SMovieScriptServices& services);
	CMovieScriptFunctions(const CMovieScriptFunctions&) = delete;
	CMovieScriptFunctions& operator=(const CMovieScriptFunctions&) = delete;

	static std::span<const Script::SFunctionRow> Rows();

	CMoviePlayer& Player() { return m_services.player; }
	// The full path of a movie by name, as movie buffers are loaded from.
	std::string MoviePath(const std::string& name) const;

	bool PlayMovie(Script::CStruct* params, Script::CScript* script);
	bool KillMovie(Script::CStruct* params, Script::CScript* script);
	bool SeekMovie(Script::CStruct* params, Script::CScript* script);
	bool PreLoadMovie(Script::CStruct* params, Script::CScript* script);
	bool StartPreLoadedMovie(Script::CStruct* params, Script::CScript* script);
	bool IsMoviePreLoaded(Script::CStruct* params, Script::CScript* script);
	bool PauseMovie(Script::CStruct* params, Script::CScript* script);
	bool ResumeMovie(Script::CStruct* params, Script::CScript* script);
	bool StopLoopingAndFinishMovie(Script::CStruct* params, Script::CScript* script);
	bool IsMoviePlaying(Script::CStruct* params, Script::CScript* script);
	bool GetMovieFrame(Script::CStruct* params, Script::CScript* script);
	bool WaitForMovieLoop(Script::CStruct* params, Script::CScript* script);
	bool WaitForAllMoviesToFinish(Script::CStruct* params, Script::CScript* script);
	bool KillAllMovies(Script::CStruct* params, Script::CScript* script);
	bool AdjustTextureMovieSprite(Script::CStruct* params, Script::CScript* script);
	bool AllocateMovieBuffer(Script::CStruct* params, Script::CScript* script);
	bool FreeMovieBuffer(Script::CStruct* params, Script::CScript* script);
	bool HasMovieBuffer(Script::CStruct* params, Script::CScript* script);
	bool LoadMovieIntoBuffer(Script::CStruct* params, Script::CScript* script);
	bool PlayMovieFromBuffer(Script::CStruct* params, Script::CScript* script);
	bool IsMovieInBuffer(Script::CStruct* params, Script::CScript* script);

	// The wait checks.
	bool MovieRequestDone(int index);
	bool AllMovieSlotsIdle();

private:
	// Makes `script` wait until the request is done; no wait for -1 (the request table was full).
	void WaitOnRequest(Script::CScript* script, int index);
	void WaitUntilAllIdle(Script::CScript* script);

	SMovieScriptServices m_services;
	Script::CWaitHandlerList m_waitList;
};

} // namespace Movie
