// The camera- and object-animation family of the script-function library, over the game's two movie managers (the
// camera movies and the object movies, movie_manager.h) and the pass's object system. The managers belong to the game
// task, which the entry reaches through IMovieManagers; without them (no game task) the queries answer false and the
// functions that play or kill do nothing, said once.
//
//   PlayIGCCam <camera keys> name = <n> interrupt_current | insert_before = <n> | insert_after = <n>
//       adds an in-game camera (igc_cam_details.h) to the camera movies: at the front with interrupt_current, before
//       or after the named movie (insert_after wins), else at the back; the three keys are left out of the copy the
//       camera gets. False when the camera could not be made
//   HasMovieStarted, IsMovieQueued                     the first camera movie has started; a camera movie is queued
//   WaitMovie name = <n>                               the script waits until no camera movie of the name is left
//   SkaterCamAnimFinished name = <n>, ObjectAnimFinished name = <n>    no such camera / object movie is left
//                                                      (CutsceneFinished is SkaterCamAnimFinished: cutscenes play
//                                                      among the camera movies, named "cutscene")
//   GetSkaterCamAnimParams name = <n>                  adds the camera movie's skippable, allow_pause and its own
//   KillCamAnim current | all | name = <n>             ends the first, every (without exit scripts) or the named
//                                                      camera movies
//   KillSkaterCamAnim current | all | name = <n>       the same, then runs restore_skater_camera unless a camera movie
//                                                      still holds viewport 0 (KillCutscene is KillSkaterCamAnim)
//   KillObjectAnim current | all | name = <n>          the same on the object movies; false for current when none
//   ViewportUsedByMovieCamera viewport = <id>          a camera movie holds the viewport (a name or a small integer)
//   MovieMembFunc name = <n> func = <f> params = {...} the camera movie's member function, with a copy of params
//   DumpMovies                                         logs the camera movies
//   GetCamOffset cameraname = <obj> name = <obj> bone = <b> lookat = <obj> lookatbone = <b>
//       adds lockto, locktobone, pos, quat and fov: a camera (the object's, else the current one) relative to an
//       object (or its bone), and with lookat the screen offset of a point; false, adding nothing, when a named
//       object does not exist
//   CamDistFromPosLessThan pos = <v> dist = <f>        the current camera lies within dist x 12 of pos
//   PlaySkaterCamAnim, PlayObjectAnim, ShowCamOffset   do nothing (true): the camera animations of those kinds are
//                                                      not part of this game
//
// Main thread only.
#pragma once

#include <memory>
#include <span>

#include "core/crc.h"
#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

using Crc::literals::operator""_crc;

class CMovieManager;
class CObjectSystem;

// The game's movie managers; null while there is no game task.
class IMovieManagers
{
public:
	virtual ~IMovieManagers() = default;
	virtual CMovieManager* CameraMovies() = 0;
	virtual CMovieManager* ObjectMovies() = 0;
};

inline constexpr uint32_t kRestoreCameraScript = "restore_skater_camera"_crc;

class CMovieScriptFunctions
{
public:
	// `objects` is the entry's slot of the pass's object system; both outlive this.
	CMovieScriptFunctions(IMovieManagers& managers, const std::unique_ptr<CObjectSystem>& objects)
	    : m_managers(managers), m_objects(objects)
	{
	}

	static std::span<const Script::SFunctionRow> Rows();

	bool PlayIGCCam(Script::CStruct* params, Script::CScript* script);
	bool HasMovieStarted(Script::CStruct* params, Script::CScript* script);
	bool IsMovieQueued(Script::CStruct* params, Script::CScript* script);
	bool WaitMovie(Script::CStruct* params, Script::CScript* script);
	bool SkaterCamAnimFinished(Script::CStruct* params, Script::CScript* script);
	bool ObjectAnimFinished(Script::CStruct* params, Script::CScript* script);
	bool GetSkaterCamAnimParams(Script::CStruct* params, Script::CScript* script);
	bool KillCamAnim(Script::CStruct* params, Script::CScript* script);
	bool KillSkaterCamAnim(Script::CStruct* params, Script::CScript* script);
	bool KillObjectAnim(Script::CStruct* params, Script::CScript* script);
	bool ViewportUsedByMovieCamera(Script::CStruct* params, Script::CScript* script);
	bool MovieMembFunc(Script::CStruct* params, Script::CScript* script);
	bool DumpMovies(Script::CStruct* params, Script::CScript* script);
	bool GetCamOffset(Script::CStruct* params, Script::CScript* script);
	bool CamDistFromPosLessThan(Script::CStruct* params, Script::CScript* script);
	bool DoNothing(Script::CStruct* params, Script::CScript* script);

private:
	// The manager; null, said once for `function`, without a game task.
	CMovieManager* Camera(const char* function);
	CMovieManager* Object(const char* function);

	IMovieManagers& m_managers;
	const std::unique_ptr<CObjectSystem>& m_objects;
};

} // namespace Obj
