// What the game's cutscenes play on: the game's frame length, the composite objects the tracker knows (placed
// through their position and orientation), the camera object zub_camera (its place and horizontal field of view),
// the skip button (X or Start on any controller, as ControllerMake reads them), and the scripts. Objects made for a
// cutscene and its music are the script data's: the scripts cutscene_create_object (id, model), cutscene_music_start
// (stream) and cutscene_music_stop run when the scripts define them; a cutscene that needs one the scripts lack says
// so once. Killing a made object kills the tracked object of its id. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "core/math.h"
#include "game/career/career.h"
#include "objects/movies/cutscene_data.h"
#include "objects/system/cutscene_functions.h"

namespace Game
{
class CGame;
class IGameObjects;
} // namespace Game

namespace App
{

class CControllerScriptFunctions;

class CGameCutsceneWorld final : public Obj::ICutsceneWorld
{
public:
	CGameCutsceneWorld(Game::IGameObjects& objects, CControllerScriptFunctions& controllers)
	    : m_objects(objects), m_controllers(controllers)
	{
	}

	float FrameSeconds() override;
	bool HasObject(uint32_t id) override;
	bool HasModel(uint32_t model) override;
	void BindObject(uint32_t id) override;
	void RestoreObject(uint32_t id) override;
	void CreateObject(uint32_t id, uint32_t model) override;
	void KillObject(uint32_t id) override;
	void PlaceObject(uint32_t id, const std::array<float, 3>& position, const std::array<float, 4>& rotation) override;
	void TakeCamera() override;
	void SetCamera(const std::array<float, 3>& position, const std::array<float, 4>& rotation, float fov) override;
	void ReleaseCamera() override;
	void StartMusic(uint32_t stream) override;
	void StopMusic() override;
	void RunScript(uint32_t script, const Script::CStruct* params) override;
	bool SkipPressed() override;

private:
	struct SSaved
	{
		Mth::Vector pos;
		Mth::Matrix matrix;
		float fov = 0.0f;
		bool held = false;
	};
	// The script of that name when the scripts define one; else false, said once per kind.
	bool RunDataScript(uint32_t name, const char* what, const Script::CStruct* params);
	SSaved Save(uint32_t id);
	void Restore(uint32_t id, const SSaved& saved);

	Game::IGameObjects& m_objects;
	CControllerScriptFunctions& m_controllers;
	std::map<uint32_t, SSaved> m_bound;
	SSaved m_camera;
};

// The game task's first movie manager plays the cutscenes; there is none between the passes that make the task (the
// entry's slot of the pass's task).
class CGameCutsceneMovies final : public Obj::ICutsceneMovies
{
public:
	explicit CGameCutsceneMovies(Game::CGame* const& task) : m_task(task) {}
	Obj::CMovieManager* CutsceneMovies() override;

private:
	Game::CGame* const& m_task;
};

// The career's cutscene atoms wait while the game task's movie "cutscene" plays.
class CCareerCutscenes final : public Game::ICutscenes
{
public:
	explicit CCareerCutscenes(Game::CGame* const& task) : m_movies(task) {}
	bool IsCutsceneRunning() override;

private:
	CGameCutsceneMovies m_movies;
};

} // namespace App
