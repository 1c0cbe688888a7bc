// The cutscene script functions, bound to the movie manager that plays cutscenes and the cutscene info table:
//   PlayCutscene <params>        with the flag "objectanim": nothing. Otherwise, unless "noclearmovie" is given, every
//                                running movie is aborted; then a movie named "cutscene" of the kind "cutscene" is
//                                made from the parameters at the end of the play list ("stop" has no effect). True
//   CutsceneDestroyListActive    a movie named "cutscene" is in the play list
//   (CutsceneFinished and KillCutscene are the movie family's SkaterCamAnimFinished and KillSkaterCamAnim:
//   movie_script_functions.h)
//   InitCutsceneInfo name array  keeps the array's name in the info table (each cutscene's parameters take its
//                                element of that global array) and adds one info entry per element: its "name", begin
//                                script (0xEBAC6914) and end script (0xCC1F240C), all three required (an element
//                                without them is refused, logged); the oldest entry of a name stays the one used. True
// Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

class CMovieManager;
class CCutsceneInfoTable;

// The movie manager that plays cutscenes, which may come and go while the functions stay bound.
class ICutsceneMovies
{
public:
	virtual ~ICutsceneMovies() = default;
	// Null while there is none: PlayCutscene then does nothing (said once) and no cutscene runs.
	virtual CMovieManager* CutsceneMovies() = 0;
};

class CCutsceneFunctions
{
public:
	// Both outlive the owner.
	CCutsceneFunctions(ICutsceneMovies& movies, CCutsceneInfoTable& info) : m_movies(movies), m_info(info) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool PlayCutscene(Script::CStruct* params, Script::CScript* script);
	bool CutsceneDestroyListActive(Script::CStruct* params, Script::CScript* script);
	bool InitCutsceneInfo(Script::CStruct* params, Script::CScript* script);

	// The name of the array InitCutsceneInfo was last given.
	uint32_t GetInfoArrayName() const;

private:
	CMovieManager* Movies(const char* function);

	ICutsceneMovies& m_movies;
	CCutsceneInfoTable& m_info;
};

} // namespace Obj
