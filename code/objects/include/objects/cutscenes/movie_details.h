// Movie details: one movie of a movie manager (movie_manager.h), a camera sequence that scripts start: an in-game
// camera (igc_cam_details.h) or a cutscene. The base owns a camera of its own, carries the flags scripts ask about
// (skippable, allow_pause), names the viewport whose camera it takes over and holds the script that runs after the
// movie has gone.
//
// A movie's state word: idle (0) until the manager starts it, running (1), finishing (2) once it was asked to end,
// killed (3) once it has ended; the manager deletes a killed movie in the pass that sees it. Start and Stop move the
// state on (at once in the base; a kind may take several passes), Finish and RequestKill move a movie that is not
// killed yet to finishing, so a killed movie never comes back.
//
// The movie's camera is made through the objects' cameras (null when there are no viewports) and given back through
// them when the details go, so a viewport that still shows it keeps it alive. A kind may point the camera it shows at
// one it borrows (the in-game camera shows its camera object's); the base still gives back only its own.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/crc.h"
#include "gel/scripting/values/script_fwd.h"
#include "objects/model/object.h"

namespace Gfx
{
class Camera;
}

namespace Obj
{

class IObjectCameras;

using Crc::literals::operator""_crc;

// The script keys of a movie's common parameters.
inline constexpr uint32_t kMovieExitScriptKey = 0x1a005041; // exitscript
inline constexpr uint32_t kMovieExitParamsKey = 0x894fd988; // exitparams
inline constexpr uint32_t kMovieSkippableKey = 0x8dde72c0;  // skippable
inline constexpr uint32_t kMovieAllowPauseKey = 0xb8ca12c5; // allow_pause
inline constexpr uint32_t kMovieViewportKey = "Viewport"_crc;

class CMovieDetails : public CObject
{
public:
	enum class EState : uint32_t
	{
		Idle = 0,
		Running = 1,
		Finishing = 2,
		Killed = 3,
	};

	// A movie named `name`; its camera is made through `cameras`, which outlive it.
	CMovieDetails(uint32_t name, IObjectCameras& cameras);
	// Gives its own camera back through the cameras it was made with.
	~CMovieDetails() override;

	// The base knows no member functions: false for every name.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

	// ---- What each kind says of itself
	// Whether the movie stops updating while the game is paused.
	virtual bool IsPausable() const = 0;
	// Whether the movie shows its camera on its viewport (and so waits for an earlier movie on that viewport).
	virtual bool OverridesCamera() const = 0;
	// Reads the movie from its structure; false when it cannot be made from it (the manager then deletes it).
	virtual bool InitFromStruct(Script::CStruct* params) = 0;
	// One frame of the running movie.
	virtual void Update() = 0;
	// Called while idle: the base runs at once.
	virtual void Start() { m_state = EState::Running; }
	// Called while finishing: the base is killed at once.
	virtual void Stop() { m_state = EState::Killed; }
	// The kind's own parameters, added after the common ones by GetInfo.
	virtual void AddInfo(Script::CStruct*) const {}
	// The kind's own line of the manager's debug listing; nothing in the base.
	virtual void Dump() const {}

	// ---- The common parameters
	// Reads exitscript with exitparams, skippable, allow_pause and Viewport (a name wins over an integer; absent
	// leaves it), then hands the structure to the camera. The exit parameters are emptied first.
	void ReadMovieParams(Script::CStruct* params);
	// Adds the integers skippable and allow_pause (0 or 1), then the kind's own (AddInfo).
	void GetInfo(Script::CStruct* out) const;

	uint32_t GetName() const { return m_name; }
	EState GetState() const { return m_state; }
	uint32_t GetViewport() const { return m_viewport; }
	Gfx::Camera* GetCamera() const { return m_camera; }
	bool IsSkippable() const { return m_skippable; }
	bool AllowsPause() const { return m_allowPause; }

	// Finishing, unless killed already.
	void Finish();
	// Finishing, unless killed already; `runExitScript` false drops the exit script.
	void RequestKill(bool runExitScript);
	// The exit script to run as the movie goes: 0 when there is none or a kill dropped it.
	uint32_t GetExitScript() const { return m_runExitScript ? m_exitScript : 0; }
	// Its parameters (null before the first ReadMovieParams).
	const Script::CStruct* GetExitParams() const { return m_exitParams.get(); }

protected:
	void SetState(EState state) { m_state = state; }
	// The camera shown from now on: a borrowed one, or null for the movie's own.
	void ShowCamera(Gfx::Camera* camera);
	Gfx::Camera* GetOwnCamera() const { return m_ownCamera.get(); }

private:
	IObjectCameras& m_cameras;
	std::unique_ptr<Gfx::Camera> m_ownCamera;
	Gfx::Camera* m_camera = nullptr;
	bool m_skippable = false;
	bool m_allowPause = false;
	uint32_t m_name;
	uint32_t m_viewport = 0;
	bool m_runExitScript = true;
	uint32_t m_exitScript = 0;
	std::unique_ptr<Script::CStruct> m_exitParams;
	EState m_state = EState::Idle;
};

} // namespace Obj
