/*
 * Lets scripts read and change the graphics options, the gamma, the rendering switch and the
 * screen shape, and ask for screenshots. The script-facing functions unpack parameters and pack
 * results, while plain methods beside them do the work on the display, the options and the
 * configuration store. An option moves from pending to current and into the store when the options
 * are applied. Resolutions are exchanged as indices into one cached list, which has to be built
 * before an index means anything. A screenshot takes two steps: a request is checked and passed to
 * the display, and Capture later reads the pixels and writes the PNG.
 */
#include "app/display_script_functions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_report.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "host/dump_file.h"
#include "host/graphics_device.h"
#include "host/png_image.h"
#include "render/core/gamma.h"

namespace App
{

namespace DisplayScriptDetail
{
namespace
{

using namespace Crc::literals;
using Script::CScript;
using Script::CStruct;
using Script::Lib::ENeed;

// The parameter and result names as compile-time checksums. The gamma functions also compare the
// script's colour parameter with the red, green and blue keys.
constexpr uint32_t kKeyOption = "option"_crc;
constexpr uint32_t kKeyAspect = "aspect"_crc;
constexpr uint32_t kKeyAngle = "angle"_crc;
constexpr uint32_t kKeyLetterbox = "letterbox"_crc;
constexpr uint32_t kKeyValue = "value"_crc;
constexpr uint32_t kKeyChoices = "choices"_crc;
constexpr uint32_t kKeyRed = "red"_crc;
constexpr uint32_t kKeyGreen = "green"_crc;
constexpr uint32_t kKeyBlue = "blue"_crc;
constexpr uint32_t kKeyColor = "color"_crc;
constexpr uint32_t kKeyChange = "change"_crc;
constexpr uint32_t kKeyWidth = "width"_crc;
constexpr uint32_t kKeyHeight = "height"_crc;
constexpr uint32_t kKeyWideScreen = "widescreen"_crc;
constexpr uint32_t kKeyFileName = "filename"_crc;

// The float error a gamma value may carry from its round trip through the device's ramp, in percent.
constexpr float kPercentTolerance = 0.001f;

// The resolution list's rule: modes of at least 800 x 600, unique, ascending by width, then height.
std::vector<uint32_t> BuildResolutionList(const std::vector<Host::DisplayMode>& modes)
{
	// The final sort fixes the order whatever order the modes were reported in, and so fixes the
	// index of each size. Unlike Sys::BuildModeList there is no fallback: if no mode qualifies,
	// the list stays empty.
	std::vector<uint32_t> list;
	for (auto mode = modes.rbegin(); mode != modes.rend(); ++mode)
	{
		if (mode->width < Sys::kMinWidth || mode->height < Sys::kMinHeight || mode->width > 0xFFFF ||
		    mode->height > 0xFFFF)
			continue;
		const uint32_t entry = Sys::PackMode(mode->width, mode->height);
		if (std::find(list.begin(), list.end(), entry) == list.end())
			list.insert(list.begin(), entry);
	}
	std::sort(list.begin(), list.end());
	return list;
}

// Turns each byte into one UTF-16 unit with the same value. The step through unsigned char keeps
// bytes from 0x80 up from being sign-extended where char is signed: 0xE9 becomes 0x00E9, not
// 0xFFE9. The text must be non-null and end in a zero.
std::u16string Widen(const char* text)
{
	std::u16string wide;
	for (const char* c = text; *c != 0; ++c)
		wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
	return wide;
}

// Fills `array` with copies of the texts as local strings.
void FillLocalStrings(Script::CArray& array, const std::vector<std::u16string>& texts)
{
	// Without texts the array is left as the caller made it, and no element is set unless the
	// sizing succeeded.
	if (texts.empty() || !array.SetSizeAndType(static_cast<uint32_t>(texts.size()), Script::ESymbolType::LocalString))
		return;
	for (uint32_t i = 0; i < texts.size(); ++i)
		Script::Lib::SetLocalStringCopy(array, i, texts[i].c_str());
}

// The size test comes first because substr throws when its start wraps around on a shorter name.
// The comparison is case-sensitive, so "shot.PNG" does not match and is saved as "shot.PNG.png".
bool EndsWithPng(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".png"; }

void LogScreenShotRefusal(std::string_view name, const char* why)
{
	// The name is a view that need not end in a zero, so its length is passed along with the
	// pointer.
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "screenshot \"%.*s\" refused: %s",
	          static_cast<int>(name.size()), name.data(), why);
}

// The top level of a 2D texture as rows of r, g, b, a bytes, read through the device; false for another kind of
// texture, an empty one, or one whose level cannot be read.
bool ReadTexture(Host::IGraphicsDevice& device, Host::TextureHandle texture, uint32_t& width, uint32_t& height,
                 std::vector<uint8_t>& pixels)
{
	const Host::TextureDesc desc = device.GetTextureDesc(texture);
	if (desc.kind != Host::TextureKind::Texture2D || desc.width == 0 || desc.height == 0)
		return false;
	const Host::SurfaceHandle surface = device.GetSurfaceLevel(texture, 0);
	if (!surface)
		return false;
	// The size is set before the read is tried, so the caller may use it only when the result is
	// true.
	width = desc.width;
	height = desc.height;
	// Widened to size_t before multiplying, so the byte count is not limited to 32 bits on a
	// 64-bit build.
	pixels.resize(static_cast<size_t>(width) * height * 4);
	const Host::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
	const bool read = device.ReadPixels(surface, rect, pixels);
	// The surface obtained above is released whether or not the read worked, which is why the
	// result is kept in a variable first.
	device.Release(surface);
	return read;
}

} // namespace
} // namespace DisplayScriptDetail

CDisplayScriptFunctions::CDisplayScriptFunctions(const SDisplayServices& services) : m_services(services) {}

// Builds the list on first use and keeps it, so indices given to scripts stay valid.
// ResolutionIndex and SetPendingValue read the cached list directly and do not build it, so
// GetOptionChoices for the resolution has to come before them. An empty result is not kept: the
// next call asks the display again.
const std::vector<uint32_t>& CDisplayScriptFunctions::GetResolutionList()
{
	if (m_resolutions.empty())
		m_resolutions = DisplayScriptDetail::BuildResolutionList(m_services.display.GetAdapterModes());
	return m_resolutions;
}

// Finds the position of a size in the cached list. A size that is not in it gives 0, the same
// answer as the first entry, and so does a negative one, which is stopped before the unsigned
// casts.
int32_t CDisplayScriptFunctions::ResolutionIndex(int32_t width, int32_t height)
{
	if (width < 0 || height < 0)
		return 0;
	const uint32_t entry = Sys::PackMode(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
	const auto found = std::find(m_resolutions.begin(), m_resolutions.end(), entry);
	return found == m_resolutions.end() ? 0 : static_cast<int32_t>(found - m_resolutions.begin());
}

// Puts one option into the form scripts use, for default and current values alike. The quality is
// turned around: a stored 0, the full quality, reads as 1, and a stored 1 or more reads as 0. An
// unknown option reads as 0.
int32_t CDisplayScriptFunctions::GroupValue(int32_t option, int width, int height, int quality, int crowd, int physics)
{
	switch (static_cast<EGraphicsOption>(option))
	{
	case EGraphicsOption::Resolution:
		return ResolutionIndex(width, height);
	case EGraphicsOption::Quality:
		return quality == 0 ? 1 : 0;
	case EGraphicsOption::Crowd:
		return crowd;
	case EGraphicsOption::Physics:
		return physics;
	}
	return 0;
}

int32_t CDisplayScriptFunctions::GetDefaultValue(int32_t option)
{
	const Sys::GraphicsOptions& options = m_services.options;
	return GroupValue(option, options.defaultWidth, options.defaultHeight, options.defaultQuality, options.defaultCrowd,
	                  options.defaultPhysics);
}

int32_t CDisplayScriptFunctions::GetCurrentValue(int32_t option)
{
	const Sys::GraphicsOptions& options = m_services.options;
	return GroupValue(option, options.currentWidth, options.currentHeight, options.currentQuality, options.currentCrowd,
	                  options.currentPhysics);
}

// The reverse of GroupValue, writing only the pending fields; ApplyOptions makes them count. With
// the list 800 x 600, 1024 x 768, 1280 x 720, a resolution value of 2 makes 1280 x 720 pending. An
// index outside the list, or an unknown option, changes nothing.
void CDisplayScriptFunctions::SetPendingValue(int32_t option, int32_t value)
{
	Sys::GraphicsOptions& options = m_services.options;
	switch (static_cast<EGraphicsOption>(option))
	{
	case EGraphicsOption::Resolution:
		if (value >= 0 && static_cast<size_t>(value) < m_resolutions.size())
		{
			options.pendingWidth = static_cast<int>(Sys::ModeWidth(m_resolutions[static_cast<size_t>(value)]));
			options.pendingHeight = static_cast<int>(Sys::ModeHeight(m_resolutions[static_cast<size_t>(value)]));
		}
		break;
	case EGraphicsOption::Quality:
		// Turned around again, so a value read by GetOptionValue can be set back unchanged: 1 is
		// stored as 0, anything else as 1.
		options.pendingQuality = value == 1 ? 0 : 1;
		break;
	case EGraphicsOption::Crowd:
		options.pendingCrowd = value;
		break;
	case EGraphicsOption::Physics:
		options.pendingPhysics = value;
		break;
	}
}

// Makes the pending values current and saves those that differ. Each pending field is compared,
// including those no script has set, so they must already hold sensible values. Neither the window
// nor the device is touched here: the device set-up reads the stored size when it makes the
// device.
void CDisplayScriptFunctions::ApplyOptions()
{
	Sys::GraphicsOptions& options = m_services.options;
	IConfigStore& config = m_services.config;
	const struct
	{
		// References, so that the loop below writes through to the shared options rather than to
		// copies.
		int& pending;
		int& current;
		const char* key;
	} singles[] = {
	    {options.pendingQuality, options.currentQuality, Sys::kKeyGraphicsQuality},
	    {options.pendingCrowd, options.currentCrowd, Sys::kKeyCrowd},
	    {options.pendingPhysics, options.currentPhysics, Sys::kKeyPhysics},
	};
	for (const auto& single : singles)
	{
		if (single.pending != single.current)
		{
			single.current = single.pending;
			config.SetNumber(single.key, single.current);
		}
	}
	// Width and height are saved as a pair even if one changed: going from 1280 x 720 to 1280 x
	// 800 writes both.
	if (options.pendingWidth != options.currentWidth || options.pendingHeight != options.currentHeight)
	{
		options.currentWidth = options.pendingWidth;
		options.currentHeight = options.pendingHeight;
		config.SetNumber(Sys::kKeyVideoWidth, options.currentWidth);
		config.SetNumber(Sys::kKeyVideoHeight, options.currentHeight);
	}
}

// The device's ramp is the only record of the gamma, so each read comes back from it with a small
// rounding error. GetGammaValues allows for that.
void CDisplayScriptFunctions::GetGamma(float values[3])
{
	// A display without a device shows the set-up's gamma.
	std::array<float, 3> read = VynXenon::kSetUpGamma;
	if (Host::IGraphicsDevice* device = m_services.display.GetDevice(); device != nullptr)
		read = VynXenon::GetGamma(*device);
	std::copy(read.begin(), read.end(), values);
}

void CDisplayScriptFunctions::SetGamma(const float values[3])
{
	Host::IGraphicsDevice* device = m_services.display.GetDevice();
	if (device == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "graphics device",
		                     "the gamma is kept as it is");
		return;
	}
	VynXenon::SetGamma(*device, values[0], values[1], values[2]);
}

// Whoever switches rendering off holds it off: until that requester switches it on again, calls
// under another name are refused. An empty holder means that nobody holds it, so a requester needs
// a non-empty name for its hold to count.
bool CDisplayScriptFunctions::SetRenderingEnabled(bool enabled, std::string_view requester)
{
	if (!m_renderingHolder.empty() && m_renderingHolder != requester)
		return false;
	// The holder changes only after the display has agreed, so a refused switch leaves the hold as
	// it was.
	if (!m_services.display.SetRenderingEnabled(enabled))
		return false;
	if (enabled)
		m_renderingHolder.clear();
	else
		m_renderingHolder = requester;
	return true;
}

// True means that the display took the request, not that a file exists. The picture is made in
// Capture, where a failure can only be logged.
bool CDisplayScriptFunctions::RequestScreenShot(std::string_view name)
{
	// Refused at once, so that only a name the writer takes travels with the frame.
	if (!Mem::IsDumpBaseName(name))
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, "the name is no plain file name");
		return false;
	}
	if (!m_services.display.RequestScreenShot(name))
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, "there is no graphics device");
		return false;
	}
	return true;
}

void CDisplayScriptFunctions::Capture(const Vyn::SScreenShotRequest& request)
{
	// The name travels in a fixed array: only what is before its first zero counts.
	const std::string_view name(request.name, strnlen(request.name, sizeof request.name));
	// The texture handle decides the source: with one the texture is saved, without one the
	// presented image. The results are dropped because SaveShot logs its own refusals.
	if (request.texture)
		SaveTextureShot(name, request.texture);
	else
		SaveScreenShot(name);
}

bool CDisplayScriptFunctions::SaveScreenShot(std::string_view name) { return SaveShot(name, {}); }

bool CDisplayScriptFunctions::SaveTextureShot(std::string_view name, Host::TextureHandle texture)
{
	// An empty handle tells SaveShot to take the presented image, so it has to be stopped here, or
	// a missing texture would save the screen in its place.
	if (!texture)
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, "there is no texture");
		return false;
	}
	return SaveShot(name, texture);
}

// Checks the name, the folder and the device, then reads, encodes and writes. Each failure logs
// one reason and returns false, and no image is written before the encoding has succeeded. The
// name is checked here as well as in RequestScreenShot, because the save methods can be called
// without a request.
bool CDisplayScriptFunctions::SaveShot(std::string_view name, Host::TextureHandle texture)
{
	// The name becomes a file in the screenshot folder: only a plain base name may, so that no script reaches
	// another folder.
	if (!Mem::IsDumpBaseName(name))
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, "the name is no plain file name");
		return false;
	}
	const std::string folder = m_services.display.GetScreenShotFolder();
	// The empty test comes first, so MakeFolder never gets an empty path.
	if (folder.empty() || !Host::MakeFolder(folder.c_str()))
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, folder.empty() ? "no screenshot folder"
		                                                               : "the screenshot folder cannot be made");
		return false;
	}
	Host::IGraphicsDevice* device = m_services.display.GetDevice();
	if (device == nullptr)
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, "there is no graphics device");
		return false;
	}
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<uint8_t> pixels;
	if (!texture)
	{
		const Host::PresentParameters& parameters = device->GetPresentParameters();
		width = parameters.backBufferWidth;
		height = parameters.backBufferHeight;
		// Four bytes a pixel, sized before the read fills it: 1280 x 720 needs 3,686,400 bytes.
		pixels.resize(static_cast<size_t>(width) * height * 4);
		const Host::Rect rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
		// A zero width or height ends the test before the front buffer is read.
		if (width == 0 || height == 0 || !device->ReadFrontBuffer(rect, pixels))
		{
			DisplayScriptDetail::LogScreenShotRefusal(name, "the presented image cannot be read");
			return false;
		}
	}
	else if (!DisplayScriptDetail::ReadTexture(*device, texture, width, height, pixels))
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, "the texture cannot be read");
		return false;
	}
	std::vector<uint8_t> png;
	std::string error;
	if (!Host::EncodePng(width, height, pixels, png, error))
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, error.c_str());
		return false;
	}
	// The extension is added only when missing: "menu" and "menu.png" both end up as menu.png.
	std::string path = folder + "/" + std::string(name);
	if (!DisplayScriptDetail::EndsWithPng(name))
		path += ".png";
	// PNG data contains zero bytes, so the view is built with an explicit length instead of
	// relying on a terminator.
	if (!Host::ReplaceFile(path.c_str(), std::string_view(reinterpret_cast<const char*>(png.data()), png.size())))
	{
		DisplayScriptDetail::LogScreenShotRefusal(name, "the file cannot be written");
		return false;
	}
	return true;
}

// Only the resolution has texts to offer; other options return an empty array. The position of a
// text in the array is the value that SetOptionValue expects for it.
bool CDisplayScriptFunctions::GetOptionChoices(Script::CStruct* params, Script::CScript* script)
{
	const int32_t option =
	    Script::Lib::ReadInteger(params, DisplayScriptDetail::kKeyOption, 0, Script::Lib::ENeed::Required);
	std::vector<std::u16string> texts;
	if (option == static_cast<int32_t>(EGraphicsOption::Resolution))
	{
		for (uint32_t entry : GetResolutionList())
		{
			// Large enough for any entry: two 16-bit numbers give at most "65535 x 65535", 13
			// characters and the zero.
			char text[32];
			std::snprintf(text, sizeof text, "%u x %u", Sys::ModeWidth(entry), Sys::ModeHeight(entry));
			texts.push_back(DisplayScriptDetail::Widen(text));
		}
	}
	Script::CArray choices;
	DisplayScriptDetail::FillLocalStrings(choices, texts);
	Script::Lib::CResults(script).AddArray(DisplayScriptDetail::kKeyChoices, &choices);
	return true;
}

bool CDisplayScriptFunctions::GetDefaultOptionValue(Script::CStruct* params, Script::CScript* script)
{
	const int32_t option =
	    Script::Lib::ReadInteger(params, DisplayScriptDetail::kKeyOption, 0, Script::Lib::ENeed::Required);
	Script::Lib::CResults(script).AddInteger(DisplayScriptDetail::kKeyValue, GetDefaultValue(option));
	return true;
}

bool CDisplayScriptFunctions::GetOptionValue(Script::CStruct* params, Script::CScript* script)
{
	const int32_t option =
	    Script::Lib::ReadInteger(params, DisplayScriptDetail::kKeyOption, 0, Script::Lib::ENeed::Required);
	Script::Lib::CResults(script).AddInteger(DisplayScriptDetail::kKeyValue, GetCurrentValue(option));
	return true;
}

bool CDisplayScriptFunctions::SetOptionValue(Script::CStruct* params, Script::CScript*)
{
	const int32_t option =
	    Script::Lib::ReadInteger(params, DisplayScriptDetail::kKeyOption, 0, Script::Lib::ENeed::Required);
	const int32_t value =
	    Script::Lib::ReadInteger(params, DisplayScriptDetail::kKeyValue, 0, Script::Lib::ENeed::Required);
	SetPendingValue(option, value);
	return true;
}

bool CDisplayScriptFunctions::ApplyOptionsFunction(Script::CStruct*, Script::CScript*)
{
	ApplyOptions();
	return true;
}

// The answer is the function's own return value, with nothing added to the results;
// RenderingEnabled does the same.
bool CDisplayScriptFunctions::IsSm2Card(Script::CStruct*, Script::CScript*)
{
	return m_services.display.IsShaderModel2Card();
}

bool CDisplayScriptFunctions::GetGammaValues(Script::CStruct*, Script::CScript* script)
{
	float values[3];
	GetGamma(values);
	Script::Lib::CResults results(script);
	const uint32_t keys[3] = {DisplayScriptDetail::kKeyRed, DisplayScriptDetail::kKeyGreen,
	                          DisplayScriptDetail::kKeyBlue};
	for (int channel = 0; channel < 3; ++channel)
	{
		// Whatever the target holds under this name is removed before the new percentage is added.
		// Target() is used only once the results have tested true.
		if (results)
			results.Target()->RemoveComponent(keys[channel]);
		// Truncated to a whole percentage; a value a float's rounding put a hair below a whole percentage (the
		// set-up's 0.14 reads back as 0.1399999) counts as that percentage.
		results.AddInteger(keys[channel],
		                   static_cast<int32_t>(values[channel] * 100.0f + DisplayScriptDetail::kPercentTolerance));
	}
	return true;
}

// Moves one channel by a fraction: 0.1 here is 10 in the percentages of GetGammaValues. A channel
// at or above 1 can only go down and one at or below 0 only up, so 1.0 ignores a change of 0.1 but
// takes -0.1 and becomes 0.9.
bool CDisplayScriptFunctions::ApplyChangeGamma(Script::CStruct* params, Script::CScript*)
{
	const uint32_t color =
	    Script::Lib::ReadChecksum(params, DisplayScriptDetail::kKeyColor, 0, Script::Lib::ENeed::Required);
	const float change =
	    Script::Lib::ReadFloat(params, DisplayScriptDetail::kKeyChange, 0.0f, Script::Lib::ENeed::Required);
	float values[3];
	GetGamma(values);
	const uint32_t keys[3] = {DisplayScriptDetail::kKeyRed, DisplayScriptDetail::kKeyGreen,
	                          DisplayScriptDetail::kKeyBlue};
	for (int channel = 0; channel < 3; ++channel)
	{
		float& value = values[channel];
		if (keys[channel] == color && ((change > 0.0f && value < 1.0f) || (change < 0.0f && value > 0.0f)))
			value += change;
	}
	// The ramp is set for three channels at once, so the two untouched ones are written back as
	// they were read. A colour that matches no key writes back all three.
	SetGamma(values);
	return true;
}

bool CDisplayScriptFunctions::GetDisplaySettings(Script::CStruct*, Script::CScript* script)
{
	uint32_t width = 0;
	uint32_t height = 0;
	bool wideScreen = false;
	m_services.display.GetDisplaySize(width, height, wideScreen);
	Script::Lib::CResults results(script);
	results.AddInteger(DisplayScriptDetail::kKeyWidth, static_cast<int32_t>(width));
	results.AddInteger(DisplayScriptDetail::kKeyHeight, static_cast<int32_t>(height));
	// The flag is put straight on the target instead of going through the results object, so the
	// target has to be tested first.
	if (results)
		results.Target()->AddBoolean(DisplayScriptDetail::kKeyWideScreen, wideScreen);
	return true;
}

// Returns true even if another requester holds the switch and the call is refused;
// RenderingEnabled gives the actual state.
bool CDisplayScriptFunctions::StopRendering(Script::CStruct*, Script::CScript*)
{
	SetRenderingEnabled(false, kScriptRenderingRequester);
	return true;
}

bool CDisplayScriptFunctions::StartRendering(Script::CStruct*, Script::CScript*)
{
	// The same requester name as in StopRendering, which is what lets this call end that hold. A
	// hold under another name stays.
	SetRenderingEnabled(true, kScriptRenderingRequester);
	return true;
}

bool CDisplayScriptFunctions::RenderingEnabled(Script::CStruct*, Script::CScript*)
{
	return m_services.display.IsRenderingEnabled();
}

// Each step only when its key is there; the screen option (an integer key) has no work on this platform.
bool CDisplayScriptFunctions::SetScreen(Script::CStruct* params, Script::CScript*)
{
	using namespace DisplayScriptDetail;
	// The presence test separates a missing key from a given zero; without it, a call that sets
	// only the angle would also set the aspect to 0.
	if (Script::Lib::Has(params, kKeyAspect))
		m_services.display.SetScreenAspect(Script::Lib::ReadFloat(params, kKeyAspect, 0.0f));
	if (Script::Lib::Has(params, kKeyAngle))
		m_services.display.SetScreenAngle(Script::Lib::ReadFloat(params, kKeyAngle, 0.0f));
	if (Script::Lib::Has(params, kKeyLetterbox))
		m_services.display.SetLetterbox(Script::Lib::ReadInteger(params, kKeyLetterbox, 0) != 0);
	return true;
}

// Uses the name "screen" when the script gives none. The script gets true even for a refused
// request, whose reason goes to the log.
bool CDisplayScriptFunctions::ScreenShot(Script::CStruct* params, Script::CScript*)
{
	RequestScreenShot(Script::Lib::ReadString(params, DisplayScriptDetail::kKeyFileName, "screen"));
	return true;
}

namespace DisplayScriptDetail
{
namespace
{

// Switches this platform has no use for: the calls are taken and change nothing.
bool SetProgressive(CStruct*, CScript*) { return true; }
bool SetColorBufferClear(CStruct*, CScript*) { return true; }

// Ties the names scripts call to their functions, so changing a name here breaks the scripts that
// use it. Member turns a member function into an entry of the same kind as the two free functions.
constexpr Script::SFunctionRow kDisplayRows[] = {
    {"WinPortGfxGetOptionChoices", Script::Member<&CDisplayScriptFunctions::GetOptionChoices>()},
    {"WinPortGfxGetDefaultOptionValue", Script::Member<&CDisplayScriptFunctions::GetDefaultOptionValue>()},
    {"WinPortGfxGetOptionValue", Script::Member<&CDisplayScriptFunctions::GetOptionValue>()},
    {"WinPortGfxSetOptionValue", Script::Member<&CDisplayScriptFunctions::SetOptionValue>()},
    {"WinPortGfxApplyOptions", Script::Member<&CDisplayScriptFunctions::ApplyOptionsFunction>()},
    {"WinPortIsSM2Card", Script::Member<&CDisplayScriptFunctions::IsSm2Card>()},
    {"GetGammaValues", Script::Member<&CDisplayScriptFunctions::GetGammaValues>()},
    {"ApplyChangeGamma", Script::Member<&CDisplayScriptFunctions::ApplyChangeGamma>()},
    {"GetDisplaySettings", Script::Member<&CDisplayScriptFunctions::GetDisplaySettings>()},
    {"SetProgressive", SetProgressive},
    {"SetColorBufferClear", SetColorBufferClear},
    {"StopRendering_C", Script::Member<&CDisplayScriptFunctions::StopRendering>()},
    {"StartRendering_C", Script::Member<&CDisplayScriptFunctions::StartRendering>()},
    {"RenderingEnabled", Script::Member<&CDisplayScriptFunctions::RenderingEnabled>()},
    {"SetScreen", Script::Member<&CDisplayScriptFunctions::SetScreen>()},
    {"ScreenShot", Script::Member<&CDisplayScriptFunctions::ScreenShot>()},
};

} // namespace
} // namespace DisplayScriptDetail

// The span only views the table, which has static storage, so it stays valid for the whole run.
std::span<const Script::SFunctionRow> CDisplayScriptFunctions::Rows() { return DisplayScriptDetail::kDisplayRows; }

} // namespace App
