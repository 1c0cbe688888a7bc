// The display family of the script-function library: the options menu's graphics options (the resolutions the
// display offers, the default and current values of the resolution, quality, crowd and physics options, their
// pending values and the write of the changed ones to the configuration store, which the shell reads at the next
// start), the three gamma channels, the display size, the rendering switches and the screenshot.
//
// Nothing here changes the running device's size or options: the options take effect through the configuration
// only. The gamma goes to the device's ramp (render/core/gamma.h). The rendering switch is held by one requester at a
// time: a requester that stops rendering is the only one that can start it again. A screenshot is asked of the frame
// controller, which hands it back (as the frame's screen capture) at the end of the next drawn frame; it is then
// the image the last present showed, written as a PNG into the screenshot folder. Its name from a script must be a
// plain base name (as for dumps), else it is refused at once and nothing is asked or written; a request that names a
// texture saves that texture's image instead of the screen.
//
// The family's owner, CDisplayScriptFunctions, is made by the entry over the shell's graphics options, the
// configuration store and the display it reaches through IDisplayServices. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/device_settings.h"
#include "gel/scripting/loading/script_functions.h"
#include "render/core/frame_services.h"

namespace Host
{
class IGraphicsDevice;
}

namespace App
{

// What the family reaches of the display and the render core; the entry fills it, tests fake it.
class IDisplayServices
{
public:
	virtual ~IDisplayServices() = default;
	// The display modes the adapter reports (X8R8G8B8), in its own order.
	virtual std::vector<Host::DisplayMode> GetAdapterModes() = 0;
	// True when the adapter's pixel shaders are below 3.0.
	virtual bool IsShaderModel2Card() = 0;
	// The device, null while there is none.
	virtual Host::IGraphicsDevice* GetDevice() = 0;
	// The render core's screen size in pixels and whether it counts as a wide screen.
	virtual void GetDisplaySize(uint32_t& width, uint32_t& height, bool& wideScreen) = 0;
	// The rendering switch as the scripts ask for it (off while there is no frame controller). The switch has one
	// holder, kept by the engine: false when someone else holds rendering off, and nothing changes.
	virtual bool SetRenderingEnabled(bool enabled) = 0;
	virtual bool IsRenderingEnabled() = 0;
	// The folder screenshots go to; empty: screenshots are refused.
	virtual std::string GetScreenShotFolder() = 0;
	// Asks the frame controller for the screenshot `name` of the screen (mode 0, no texture), which it hands to the
	// screen capture at the end of the next drawn frame; false while there is no frame controller.
	virtual bool RequestScreenShot(std::string_view name) = 0;
	// The screen's shape as the scripts' SetScreen changes it: the aspect ratio, the field-of-view angle in degrees
	// (0: the default angle; the active viewports' cameras follow) and the letterbox.
	virtual void SetScreenAspect(float aspect) = 0;
	virtual void SetScreenAngle(float degrees) = 0;
	virtual void SetLetterbox(bool on) = 0;
};

struct SDisplayServices
{
	Sys::GraphicsOptions& options;
	IConfigStore& config;
	IDisplayServices& display;
};

// The options as the menu numbers them.
enum class EGraphicsOption : int32_t
{
	Resolution = 0,
	Quality = 1,
	Crowd = 2,
	Physics = 3,
};

// The requester that scripts stop and start rendering as.
inline constexpr const char* kScriptRenderingRequester = "script_lock";

class CDisplayScriptFunctions final : public Vyn::IScreenCapture
{
public:
	explicit CDisplayScriptFunctions(const SDisplayServices& services);

	static std::span<const Script::SFunctionRow> Rows();

	// The option menu's resolution list (packed width << 16 | height, ascending), built from the adapter's modes
	// the first time it is asked for and never again.
	const std::vector<uint32_t>& GetResolutionList();
	// The script values of an option (0 for an unknown one).
	int32_t GetDefaultValue(int32_t option);
	int32_t GetCurrentValue(int32_t option);
	// Sets a pending value; an unknown option, or a resolution index past the list, changes nothing.
	void SetPendingValue(int32_t option, int32_t value);
	// Copies every pending value that differs from the current one and stores it in the configuration.
	void ApplyOptions();

	// Gamma channels as the scripts see them, each 0..1.
	void GetGamma(float values[3]);
	void SetGamma(const float values[3]);

	// Rendering switch by requester: while one requester holds rendering off, the others change nothing.
	// Answers whether the switch took the request.
	bool SetRenderingEnabled(bool enabled, std::string_view requester);

	// Asks for the screenshot `name`; false (logged) when the name is no plain base name or there is no frame
	// controller to take the request.
	bool RequestScreenShot(std::string_view name);
	// The frame's screen capture: the screen's request is written by SaveScreenShot, a texture's by SaveTextureShot.
	void Capture(const Vyn::SScreenShotRequest& request) override;
	// Writes the last presented image as "<folder>/<name>.png"; false (logged) when the name is no plain base
	// name, there is no device or folder, the image cannot be read or the file cannot be written.
	bool SaveScreenShot(std::string_view name);
	// Writes the top level of a 2D texture, read back through the device, the same way; false (logged) also for a
	// texture that is no 2D texture or cannot be read.
	bool SaveTextureShot(std::string_view name, Host::TextureHandle texture);

	// The rows' members.
	bool GetOptionChoices(Script::CStruct* params, Script::CScript* script);
	bool GetDefaultOptionValue(Script::CStruct* params, Script::CScript* script);
	bool GetOptionValue(Script::CStruct* params, Script::CScript* script);
	bool SetOptionValue(Script::CStruct* params, Script::CScript* script);
	bool ApplyOptionsFunction(Script::CStruct* params, Script::CScript* script);
	bool IsSm2Card(Script::CStruct* params, Script::CScript* script);
	bool GetGammaValues(Script::CStruct* params, Script::CScript* script);
	bool ApplyChangeGamma(Script::CStruct* params, Script::CScript* script);
	bool GetDisplaySettings(Script::CStruct* params, Script::CScript* script);
	bool StopRendering(Script::CStruct* params, Script::CScript* script);
	bool StartRendering(Script::CStruct* params, Script::CScript* script);
	bool RenderingEnabled(Script::CStruct* params, Script::CScript* script);
	bool SetScreen(Script::CStruct* params, Script::CScript* script);
	bool ScreenShot(Script::CStruct* params, Script::CScript* script);

private:
	// SaveScreenShot (no texture) and SaveTextureShot: the image read back, encoded as PNG and written to a
	// temporary file that then replaces "<folder>/<name>.png".
	bool SaveShot(std::string_view name, Host::TextureHandle texture);
	int32_t ResolutionIndex(int32_t width, int32_t height);
	// An option's value from one group of the graphics options (the defaults or the current ones).
	int32_t GroupValue(int32_t option, int width, int height, int quality, int crowd, int physics);

	SDisplayServices m_services;
	std::vector<uint32_t> m_resolutions;
	// The requester that holds rendering off; empty while none does.
	std::string m_renderingHolder;
};

} // namespace App
