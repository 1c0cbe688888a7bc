// The capture-device family of the script-function library: scripts written for cameras that show their picture on
// a texture load and start the capture device, set up its frame buffer, set and read its attributes and start and
// stop the video capture. On this platform the device is state without a camera (app/capture_device.h), so the
// scripts run unchanged and nothing is captured.
//
// The family's owner, CCaptureScriptFunctions, is made by the entry over the capture device it drives. The
// destination texture needs the texture assets, which this version does not build: SetCaptureDestTexture says so
// and keeps the destination. Main thread only.
#pragma once

#include <span>

#include "app/capture_device.h"
#include "gel/scripting/loading/script_functions.h"

namespace App
{

class CCaptureScriptFunctions
{
public:
	explicit CCaptureScriptFunctions(Sys::CaptureDevice& device) : m_device(device) {}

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
};

} // namespace App
