// The active-camera family of the script-function library, on the object system (one CCameraScriptFunctions with a
// reference to the system; its rows are all members):
//
//   SetActiveCamera id = <object> viewport = <id> move
//       puts the camera of the object's camera component on the viewport (a viewport id, a name or a small integer;
//       0 when absent); with `move` the object first goes where the viewport's camera is. False when no object has
//       that id; true, with nothing changed, when it has no camera or there is no such viewport
//   SetPrepassViewportCamera id = <object> viewport = <id> prepass = <n>
//       the same on the viewport's prepass viewport number n (0 when absent); `viewport` is needed
//   GetCurrentCameraObject
//       adds "camid": the id of the object whose camera component holds the current camera (the first viewport's
//       without a camera of its own), 0 when none
//
// Main thread only.
#pragma once

#include <span>

#include "core/crc.h"
#include "gel/scripting/loading/script_functions.h"

namespace Obj
{

using Crc::literals::operator""_crc;

class CObjectSystem;

inline constexpr uint32_t kCameraIdKey = "id"_crc;
inline constexpr uint32_t kCameraViewportKey = "viewport"_crc;
inline constexpr uint32_t kCameraMoveFlag = "move"_crc;
inline constexpr uint32_t kCameraPrepassKey = "prepass"_crc;
inline constexpr uint32_t kCurrentCameraIdKey = "camid"_crc;

class CCameraScriptFunctions
{
public:
	explicit CCameraScriptFunctions(CObjectSystem& objects) : m_objects(objects) {}

	bool SetActiveCamera(Script::CStruct* params, Script::CScript* script);
	bool SetPrepassViewportCamera(Script::CStruct* params, Script::CScript* script);
	bool GetCurrentCameraObject(Script::CStruct* params, Script::CScript* script);

private:
	CObjectSystem& m_objects;
};

// The family's rows: register them with a CCameraScriptFunctions as owner.
std::span<const Script::SFunctionRow> CameraScriptFunctionRows();

} // namespace Obj
