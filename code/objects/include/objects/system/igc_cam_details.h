// In-game camera details: the movie (movie_details.h) that moves the camera with a script. Started from a script
// structure, they make a camera object (a composite object made from the global component list
// kIgcCamComponentsGlobal, with a camera component), show that object's camera on their viewport and run the camera
// script kIgcCamScript on the object, one step a frame, until it ends or the object dies. When the details go, the
// camera object is killed with them.
//
// The structure is handed to the camera object's making (without its "name", plus kIgcCamGameTimeKey, TRUE unless
// the camera pauses with the game) and to the camera script, so the script data decides what the camera does. The
// flag kIgcCamNoPauseFlag keeps the camera updating while the game is paused; "Locked" makes the camera object
// survive bulk deletion.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/crc.h"
#include "objects/cutscenes/movie_details.h"
#include "objects/model/ref_counted.h"

namespace Obj
{

class CObjectSystem;

// The movie type of in-game cameras (the checksum of "igccamera").
inline constexpr uint32_t kIgcCameraType = 0x03986cd2;
// The global array of component structures a camera object is made from.
inline constexpr uint32_t kIgcCamComponentsGlobal = 0xdc732bd1;
// The script run on the camera object.
inline constexpr uint32_t kIgcCamScript = 0x569e7b64;
// The flag that keeps the camera running while the game is paused.
inline constexpr uint32_t kIgcCamNoPauseFlag = 0x8dd5c7fb;
// The boolean added to the camera object's structure: TRUE when the camera does not pause with the game.
inline constexpr uint32_t kIgcCamGameTimeKey = 0x7a53cce0;
// The instance pool the camera object is made in when there is one.
inline constexpr uint32_t kIgcCamPoolKey = 0x3b5737a6; // gameobj
// What GetInfo adds: the camera object's id.
inline constexpr uint32_t kIgcCamObjectIdKey = 0xe63e6bf5; // cam_object_id
inline constexpr uint32_t kIgcCamLockedFlag = "Locked"_crc;

class CIGCCamDetails final : public CMovieDetails
{
public:
	// Objects are made in the system's composite-object (or instance) manager; the cameras are its services'.
	CIGCCamDetails(uint32_t name, CObjectSystem& objects);
	// Kills the camera object if it lives, after its script has gone.
	~CIGCCamDetails() override;

	bool IsPausable() const override { return m_pausable; }
	bool OverridesCamera() const override { return true; }
	// False (logged) when there is no component list, the camera object cannot be made or the camera script does
	// not exist.
	bool InitFromStruct(Script::CStruct* params) override;
	// Unpauses the camera object and runs one step of its script; finishes when the script has ended or the object
	// is gone.
	void Update() override;
	// cam_object_id while the camera object lives.
	void AddInfo(Script::CStruct* out) const override;

	// The camera object, or null once it has died.
	CObject* GetCameraObject() const;
	Script::CScript* GetCameraScript() const { return m_cameraScript.get(); }

private:
	CObjectSystem& m_objects;
	std::unique_ptr<Script::CScript> m_cameraScript;
	CObjectPtr m_cameraObject;
	bool m_pausable = true;
};

} // namespace Obj
