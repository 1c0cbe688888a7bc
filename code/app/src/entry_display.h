// The entry's display and capture device (entry_steps_display.cpp): what the display family reaches of the entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture_device.h"
#include "app/capture_script_functions.h"
#include "app/device_settings.h"
#include "app/display_script_functions.h"
#include "entry_step.h"

namespace Ass
{
class CAssMan;
}

namespace App
{

// Display: what the display family reaches of the entry: the adapter's modes through the
// video system, the platform's flags and device, the render core's screen size, the frame controller's rendering
// switch and screenshot requests, the screenshot folder and the configuration store (a store that is not there keeps
// nothing and says so).
class CEntryDisplay final : public IDisplayServices, public IConfigStore
{
public:
	explicit CEntryDisplay(EntryContext& context) : m_context(context) {}
	std::vector<Host::DisplayMode> GetAdapterModes() override;
	bool IsShaderModel2Card() override;
	Host::IGraphicsDevice* GetDevice() override;
	void GetDisplaySize(uint32_t& width, uint32_t& height, bool& wideScreen) override;
	bool SetRenderingEnabled(bool enabled) override;
	bool IsRenderingEnabled() override;
	std::string GetScreenShotFolder() override;
	bool RequestScreenShot(std::string_view name) override;
	void SetScreenAspect(float aspect) override;
	void SetScreenAngle(float degrees) override;
	void SetLetterbox(bool on) override;
	double GetNumber(const char* key, double fallback) override;
	void SetNumber(const char* key, double value) override;
	std::string GetText(const char* key) override;
	void SetText(const char* key, const std::string& value) override;

private:
	EntryContext& m_context;
};

// Binds the capture-device family to the entry's capture device; its destination texture waits for the texture
// assets, which the registry is told are missing.
bool AddCaptureScriptFunctions(EntryContext& context);

// Display (code/app, entry_steps_display.cpp): the entry's part of the context.
struct SDisplayContext
{
	// `context` is the entry's, which the display family reaches; the asset manager the capture family reaches once
	// it exists (only its address is kept).
	SDisplayContext(EntryContext& context, Ass::CAssMan* const& assets)
	    : entryDisplay{context}, captureFunctions{captureDevice, assets}
	{
	}

	// The graphics options the platform records, the display family's view of the entry and the family's owner over
	// them.
	Sys::GraphicsOptions graphicsOptions;
	CEntryDisplay entryDisplay;
	CDisplayScriptFunctions displayFunctions{{graphicsOptions, entryDisplay, entryDisplay}};
	// The capture device scripts drive (state without a camera) and its family's owner.
	Sys::CaptureDevice captureDevice;
	CCaptureScriptFunctions captureFunctions;
};

} // namespace App
