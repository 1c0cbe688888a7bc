// What the game's cutscenes play on: the game's frame length and clock, the composite objects the tracker knows
// (placed through their position and orientation, named by aliases, paused while the cutscene poses them), the camera
// object zub_camera (its place and horizontal field of view), the skip button (X or Start on any controller, as
// ControllerMake reads them; debounced on the controllers and the input components), the music (a stream voice of the
// sound system, preloaded, then started, paused and stopped) and the scripts. Objects made for a cutscene are composite
// objects of the pass's object system, built by the scripts from their creation parameters (CreateCutsceneObject); a
// model is there when the asset manager holds an asset of its name. The fade is the script cutscene_fade (alpha), run
// when its alpha changes, and its length the global float cutscene_fade_seconds (0: none). Killing a made object kills
// the tracked object of its id. The scripts' globals are read from the symbol table; the cutscenes' lights are dynamic
// lights of the object services (made from their node structures, killed by node name); a captured frame is a
// screenshot of the display (NAME.png in the screenshot folder), and a capture's completion marker an empty file there.
// A reference animation is read against the animation system's shared tables and poses the object's skeleton (its
// Skeleton component) from the bind pose; a bound object that runs an animation tree is posed through it instead: the
// world is the object services' cutscene poses, which the tree's cutscene overlay node blends in. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "core/math.h"
#include "game/career/career.h"
#include "objects/cutscenes/cutscene_data.h"
#include "objects/cutscenes/cutscene_functions.h"
#include "objects/model/object_services.h"

namespace Obj
{
class CObjectSystem;
}

namespace Gfx
{
struct SAnimShared;
}

namespace Anm
{
struct CPoseBuffer;
}

namespace Sfx
{
class CSoundSystem;
}

namespace Game
{
class CGame;
class IGameObjects;
} // namespace Game

namespace Obj
{
class CCompositeObject;
class CCompositeObjectManager;
} // namespace Obj

namespace App
{

// The scripts that build a cutscene's own object (they belong to the script data).
inline constexpr uint32_t kCutsceneObjectComponentsScript = 0x1F29C5A5;
inline constexpr uint32_t kCutsceneObjectFinishScript = 0x2E20EA32;

// A cutscene's own object (one of its package that stands for no game object): a composite object of the
// composite-object type with the cutscene's id, registered with `manager`. kCutsceneObjectComponentsScript runs on it
// at once with the creation parameters `params` (it adds the object's components from them), then the object is
// finalized, then kCutsceneObjectFinishScript runs on it with the same parameters; it stands at the origin. Either
// script the scripts do not define is said once and passed over: the object is made all the same. Null (logged) when
// its components refuse to be finalized (a component lacks one it requires): the object is destroyed then.
Obj::CCompositeObject* CreateCutsceneObject(Obj::CCompositeObjectManager& manager, uint32_t id,
                                            const Script::CStruct& params);

class CControllerScriptFunctions;
class IDisplayServices;

class CGameCutsceneWorld final : public Obj::ICutsceneWorld, public Obj::IObjectCutscenePoses
{
public:
	CGameCutsceneWorld(Game::IGameObjects& objects, CControllerScriptFunctions& controllers,
	                   const std::unique_ptr<Obj::CObjectSystem>& objectSystem,
	                   const std::unique_ptr<Sfx::CSoundSystem>& sound, IDisplayServices& display,
	                   Gfx::SAnimShared& animShared);
	~CGameCutsceneWorld() override;
	CGameCutsceneWorld(const CGameCutsceneWorld&) = delete;
	CGameCutsceneWorld& operator=(const CGameCutsceneWorld&) = delete;

	float FrameSeconds() override;
	bool HasObject(uint32_t id) override;
	bool HasModel(uint32_t model) override;
	void BindObject(uint32_t id) override;
	void RestoreObject(uint32_t id) override;
	void CreateObject(uint32_t id, const Script::CStruct& params) override;
	void KillObject(uint32_t id) override;
	void PlaceObject(uint32_t id, const std::array<float, 3>& position, const std::array<float, 4>& rotation) override;
	void TakeCamera() override;
	void SetCamera(const std::array<float, 3>& position, const std::array<float, 4>& rotation, float fov) override;
	void ReleaseCamera() override;
	bool PreloadMusic(uint32_t stream) override;
	bool IsMusicPreloaded() override;
	void StartMusic(uint32_t stream) override;
	void StopMusic() override;
	void PauseMusic(bool paused) override;
	void RunScript(uint32_t script, const Script::CStruct* params) override;
	bool SkipPressed() override;
	bool SkipOff() override;
	bool GetObjectPlacement(uint32_t id, std::array<float, 3>& position, std::array<float, 4>& rotation) override;
	void DebounceSkip(float seconds) override;
	uint32_t TimeMs() override;
	float FadeSeconds() override;
	void SetFadeAlpha(float alpha) override;
	bool AddAlias(uint32_t alias, uint32_t object) override;
	void RemoveAlias(uint32_t alias) override;
	void MarkObject(uint32_t id, bool paused) override;
	const Script::CArray* GlobalArray(uint32_t name) override;
	const Script::CStruct* GlobalStructure(uint32_t name) override;
	int32_t GlobalInteger(uint32_t name) override;
	uint32_t CreateLight(uint32_t node) override;
	void DestroyLight(uint32_t name) override;
	bool CaptureFrame(const std::string& name) override;
	void MarkCaptureComplete(const std::string& name) override;
	std::unique_ptr<Obj::ICutsceneAnim> LoadAnimation(std::span<const uint8_t> image, std::string& error) override;
	bool PoseSkeleton(uint32_t id, const Obj::ICutsceneAnim* anim, float seconds) override;
	bool PoseThroughTree(uint32_t id, const Obj::ICutsceneAnim* anim, float seconds) override;
	// The trees' cutscene overlay nodes ask here: a bound object posed through its tree weighs 1 until it is handed
	// back, and its pose is the reference animation sampled over the bind pose.
	float GetBlend(uint32_t id) override;
	bool SamplePose(uint32_t id, const Gfx::CSkeletonData& skeleton, Anm::CPoseBuffer& pose) override;

private:
	struct SSaved
	{
		Mth::Vector pos;
		Mth::Matrix matrix;
		float fov = 0.0f;
		bool held = false;
		// The model's bounding sphere, which posing the object changes.
		Mth::Vector sphere;
		bool hasSphere = false;
	};
	// The script of that name when the scripts define one; else false, said once per kind.
	bool RunDataScript(uint32_t name, const char* what, const Script::CStruct* params);
	SSaved Save(uint32_t id);
	void Restore(uint32_t id, const SSaved& saved);

	// The sound system when it has started; null otherwise.
	Sfx::CSoundSystem* Sound() const;

	Game::IGameObjects& m_objects;
	CControllerScriptFunctions& m_controllers;
	const std::unique_ptr<Obj::CObjectSystem>& m_objectSystem;
	const std::unique_ptr<Sfx::CSoundSystem>& m_sound;
	IDisplayServices& m_display;
	Gfx::SAnimShared& m_animShared;
	// The pose a reference animation is sampled into (made at the first).
	std::unique_ptr<Anm::CPoseBuffer> m_pose;
	// The bound objects posed through their trees: the animation and time each one's overlay samples.
	struct STreePose
	{
		const Obj::ICutsceneAnim* anim = nullptr;
		float seconds = 0.0f;
	};
	std::map<uint32_t, STreePose> m_treePoses;
	std::map<uint32_t, SSaved> m_bound;
	SSaved m_camera;
	// The music's voice (0: none) and the fade's alpha last given to the scripts (below 0: none yet).
	uint32_t m_music = 0;
	float m_fadeAlpha = -1.0f;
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
