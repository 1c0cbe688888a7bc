// The capture-device family of the script-function library: scripts written for cameras that show their picture on
// a texture load and start the capture device, set up its frame buffer, set and read its attributes and start and
// stop the video capture. On this platform the device is state without a camera (app/capture_device.h), so the
// scripts run unchanged and nothing is captured.
//
// The family's owner, CCaptureScriptFunctions, is made by the entry over the capture device it drives and the asset
// manager: SetCaptureDestTexture makes the image asset of the name given (loaded when it is not yet) the device's
// destination texture, none when there is no such image. The device only keeps the texture; it never draws into
// it. Main thread only.
#pragma once

#include <span>

#include "app/capture_device.h"
#include "gel/scripting/loading/script_functions.h"

namespace Ass
{
class CAssMan;
}

namespace App
{

class CCaptureScriptFunctions
{
public:
	// `assets` is the entry's pointer to the asset manager, null until the manager is made.
	CCaptureScriptFunctions(Sys::CaptureDevice& device, Ass::CAssMan* const& assets)
	    : m_device(device), m_assets(assets)
	{
	}

	static std::span<const Script::SFunctionRow> Rows();

	bool LoadLibraries(Script::CStruct* params, Script::CScript* script);
	bool UnloadLibraries(Script::CStruct* params, Script::CScript* script);
	bool Startup(Script::CStruct* params, Script::CScript* script);
	bool Shutdown(Script::CStruct* params, Script::CScript* script);
	bool SetupBitmapBuffer(Script::CStruct* params, Script::CScript* script);
	bool SetAttribute(Script::CStruct* params, Script::CScript* script);
	bool GetAttribute(Script::CStruct* params, Script::CScript* script);
	bool StartVideoCapture(Script::CStruct* params, Script::CScript* script);
	bool StopVideoCapture(Script::CStruct* params, Script::CScript* script);
	bool SetDestTexture(Script::CStruct* params, Script::CScript* script);

private:
	Sys::CaptureDevice& m_device;
	Ass::CAssMan* const& m_assets;
};

} // namespace App
