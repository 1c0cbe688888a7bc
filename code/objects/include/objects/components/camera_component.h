// The camera component (type "Camera"): gives a composite object a camera (render/core/camera.h) that viewports can
// draw through. Every update it copies the object's position and orientation into the camera, so whatever moves the
// object (a cinematic camera, motion, attach) moves the camera. Scripts read and set the horizontal field of view
// and the projection tiling through its member functions.
//
// The camera is made over the viewports' screen values when the component is first initialised (through the
// object services' cameras, object_services.h) and given up through them when the component goes: a viewport that
// still shows it keeps it until the viewport itself goes, so a viewport never draws through a freed camera. Without
// viewports the component has no camera and its member functions fail.
//
// CViewportCameras is the object services' cameras over a viewport manager. UseObjectCamera puts an object's camera
// on a viewport (SetActiveCamera and the viewer's functions).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/crc.h"
#include "objects/composite/composite_object.h"
#include "objects/model/object_services.h"

namespace Gfx
{
class Camera;
} // namespace Gfx

namespace Vyn
{
class CViewport;
class CViewportManager;
} // namespace Vyn

namespace Obj
{

using Crc::literals::operator""_crc;

inline constexpr uint32_t kCameraComponentType = "Camera"_crc; // 0xc4e311fa
inline constexpr uint32_t kGetHFovMember = "GetHFov"_crc;
inline constexpr uint32_t kSetHFovMember = "SetHFov"_crc;
// The member that sets the projection tiling; its name exists only as this checksum.
inline constexpr uint32_t kSetCameraTilesMember = 0xE8BC699B;
inline constexpr uint32_t kHFovKey = "hfov"_crc;
inline constexpr uint32_t kTileCountKey = "res"_crc;
inline constexpr uint32_t kTileIndexKey = "subimage"_crc;
// The update priority of a camera object's components in "pass_default".
inline constexpr int32_t kCameraUpdatePriority = -1000;

class CCameraComponent final : public TComponent<CCameraComponent, kCameraComponentType>
{
public:
	// Gives the camera up through the cameras it was made with.
	~CCameraComponent() override;

	// The member table the registry registers under the component's type.
	static std::span<const Script::SMemberEntry> MemberTable();

	// Moves the object's group in "pass_default" to the camera priority, makes the camera when it has none yet and
	// hands it the structure (near_clip, far_clip).
	void InitFromStructure(Script::CStruct* params) override;
	// The camera takes the object's position and orientation.
	void Finalize() override;
	// The object's display matrix becomes its orientation; the camera takes the position and orientation.
	void Update() override;

	// Null without viewports.
	Gfx::Camera* GetCamera() const { return m_camera.get(); }
	// The camera takes the object's position and orientation now.
	void RefreshCamera();

	// The member functions: false when there is no camera (or, for SetHFov, no `hfov`).
	bool GetHFov(Script::CStruct* params);
	bool SetHFov(const Script::CStruct* params);
	bool SetTiles(const Script::CStruct* params);

private:
	IObjectCameras* m_cameras = nullptr;
	std::unique_ptr<Gfx::Camera> m_camera;
};

// The object services' cameras over the viewport manager, which outlives it.
class CViewportCameras final : public IObjectCameras
{
public:
	explicit CViewportCameras(Vyn::CViewportManager& viewports) : m_viewports(viewports) {}
	std::unique_ptr<Gfx::Camera> MakeCamera() override;
	void DestroyCamera(std::unique_ptr<Gfx::Camera> camera) override;
	Vyn::CViewportManager* Viewports() override { return &m_viewports; }

private:
	Vyn::CViewportManager& m_viewports;
};

// The object's camera component, or null.
CCameraComponent* GetCameraComponent(CObject* object);

// Puts the camera of `object`'s camera component on `viewport`. With `move`, when the viewport already shows a
// camera, the object first goes where that camera is (position and orientation), is teleported there and its
// camera follows. An owned camera the viewport had is deleted. False when there is no object; true, with nothing
// changed, when the object has no camera component (or it has no camera) or there is no viewport.
bool UseObjectCamera(CObject* object, Vyn::CViewport* viewport, bool move);

} // namespace Obj
