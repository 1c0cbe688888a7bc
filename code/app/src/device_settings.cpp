/*
 * Turns what the video system reports and what the configuration store holds into the size,
 * quality and depth format the device is made with. ReadAdapter gathers the facts,
 * ChooseDefaultGraphicsOptions derives defaults from them, and ReadGraphicsOptions lets stored
 * settings override those defaults. That order matters: the last step falls back on the defaults
 * and reads the shader model flag set before it. Unusable graphics options are replaced in the
 * store too, so reading them can write.
 */
#include "app/device_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gel/scripting/values/symbol_lookup.h"
#include "render/core/frame_controller.h"
#include "wyt/wyt.h"

namespace App
{

double WytConfigStore::GetNumber(const char* key, double fallback)
{
	return Talvo::Win::GetConfigNumber(key, fallback);
}

void WytConfigStore::SetNumber(const char* key, double value) { Talvo::Win::SetConfigNumber(key, value); }

std::string WytConfigStore::GetText(const char* key)
{
	// The text is in the returned string before this local buffer goes away.
	char buffer[Talvo::Win::kTextBufferLength];
	return Talvo::Win::GetConfigString(key, buffer, "");
}

void WytConfigStore::SetText(const char* key, const std::string& value)
{
	Talvo::Win::SetConfigString(key, value.c_str());
}

double MemoryConfigStore::GetNumber(const char* key, double fallback)
{
	auto found = values.find(key);
	return found != values.end() ? found->second : fallback;
}

void MemoryConfigStore::SetNumber(const char* key, double value)
{
	values[key] = value;
	// The map keeps the full number, the log line only six significant digits: 1280 is logged as
	// 1280, 1234567 as 1.23457e+06.
	char text[64];
	std::snprintf(text, sizeof text, "%g", value);
	writes.push_back(std::string(key) + "=" + text);
}

std::string MemoryConfigStore::GetText(const char* key)
{
	auto found = texts.find(key);
	return found != texts.end() ? found->second : std::string();
}

void MemoryConfigStore::SetText(const char* key, const std::string& value)
{
	texts[key] = value;
	writes.push_back(std::string(key) + "=" + value);
}

} // namespace App

namespace Sys
{

namespace
{

// A setting as an int; false for a value that is not a finite number within
// int range (a stored "nan" or "1e300" reads as a number).
bool ToInt(double value, int& result)
{
	// Tested before the cast, because converting an out-of-range double to int is undefined. A
	// refused value leaves the result untouched; an accepted one is truncated, 2.9 to 2.
	if (!std::isfinite(value) || value < static_cast<double>(std::numeric_limits<int>::min()) ||
	    value > static_cast<double>(std::numeric_limits<int>::max()))
		return false;
	result = static_cast<int>(value);
	return true;
}

// A setting whose absence reads as `unset`; `fallback` is stored and used
// when the key is absent or its value unusable or outside low..high.
int ReadOption(App::IConfigStore& store, const char* key, double unset, int fallback,
               int low = std::numeric_limits<int>::min(), int high = std::numeric_limits<int>::max())
{
	const double stored = store.GetNumber(key, unset);
	int value = 0;
	// A stored value equal to the unset mark counts as absent. ToInt must come before the range
	// tests, as it fills the value they compare. With a low limit of 800, a stored 640 gives way
	// to the fallback, which is not itself checked against the limits.
	if (stored == unset || !ToInt(stored, value) || value < low || value > high)
	{
		store.SetNumber(key, fallback);
		return fallback;
	}
	return value;
}

} // namespace

// Stands in when no reported mode is usable. Kept ascending like a built list, so that front() is
// the smallest.
const std::vector<uint32_t> kFallbackModes = {
    PackMode(800, 600),  PackMode(1024, 768), PackMode(1280, 720),  PackMode(1280, 800),  PackMode(1280, 1024),
    PackMode(1366, 768), PackMode(1600, 900), PackMode(1680, 1050), PackMode(1920, 1080), PackMode(1920, 1200),
};

std::vector<uint32_t> BuildModeList(const std::vector<Host::DisplayMode>& reported)
{
	std::vector<uint32_t> modes;
	for (const Host::DisplayMode& mode : reported)
	{
		if (mode.width >= kMinWidth && mode.height >= kMinHeight && mode.width <= 0xFFFF && mode.height <= 0xFFFF)
			modes.push_back(PackMode(mode.width, mode.height));
	}
	// unique drops only equal neighbours, so the sort must come first. ChooseDefaultMode also
	// relies on the ascending order when it takes a first match.
	std::sort(modes.begin(), modes.end());
	modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
	if (modes.empty())
		modes = kFallbackModes;
	return modes;
}

AdapterInfo ReadAdapter(Host::IVideoSystem& video)
{
	AdapterInfo adapter;
	adapter.modes = BuildModeList(video.GetAdapterModes(Host::kFormatX8R8G8B8));
	Host::DisplayMode desktop;
	if (video.GetDesktopMode(desktop))
	{
		adapter.hasDesktop = true;
		adapter.desktopWidth = desktop.width;
		adapter.desktopHeight = desktop.height;
	}
	adapter.pixelShaderVersion = video.GetPixelShaderVersion();
	adapter.depthDF24 = video.CheckDepthFormat(Host::kFormatDF24);
	adapter.depthDF16 = video.CheckDepthFormat(Host::kFormatDF16);
	return adapter;
}

uint32_t ChooseDefaultMode(const AdapterInfo& adapter)
{
	// The limit lets 16:10 desktops count as wide: 1280 x 800 gives 1.6 and passes, 1280 x 1024
	// gives 1.25 and does not.
	const bool wideDesktop = adapter.hasDesktop && adapter.desktopHeight != 0 &&
	                         static_cast<double>(adapter.desktopWidth) / adapter.desktopHeight > 1.59;
	const uint32_t wanted = wideDesktop ? PackMode(1280, 720) : PackMode(1024, 768);
	if (std::find(adapter.modes.begin(), adapter.modes.end(), wanted) != adapter.modes.end())
		return wanted;
	// A wide desktop without 1280 x 720 comes here too. The lowest 1024-wide mode wins, and
	// failing that the smallest mode of all.
	for (uint32_t mode : adapter.modes)
	{
		if (ModeWidth(mode) == 1024)
			return mode;
	}
	return adapter.modes.empty() ? kFallbackModes.front() : adapter.modes.front();
}

void ChooseDefaultGraphicsOptions(const AdapterInfo& adapter, GraphicsOptions& options, VideoFlags& flags)
{
	const uint32_t mode = ChooseDefaultMode(adapter);
	options.defaultWidth = static_cast<int>(ModeWidth(mode));
	options.defaultHeight = static_cast<int>(ModeHeight(mode));
	options.defaultCrowd = 1;
	options.defaultPhysics = 1;
	options.defaultQuality = 0;
	// Quality 0 is the full one and anything above it is reduced, so a card below shader model 3.0
	// defaults to 1, as does one with DF16 but not DF24.
	flags.shaderModel2 = adapter.pixelShaderVersion < Host::PixelShaderVersion(3, 0);
	if (flags.shaderModel2)
		options.defaultQuality = 1;
	if (adapter.depthDF24)
		flags.depthFormat = Host::kFormatDF24;
	else if (adapter.depthDF16)
	{
		flags.depthFormat = Host::kFormatDF16;
		options.defaultQuality = 1;
	}
	else
		flags.depthFormat = Host::kFormatD24S8;
}

void ReadGraphicsOptions(App::IConfigStore& store, const AdapterInfo& adapter, GraphicsOptions& options,
                         VideoFlags& flags)
{
	uint32_t widest = 0;
	uint32_t tallest = 0;
	for (uint32_t mode : adapter.modes)
	{
		widest = std::max(widest, ModeWidth(mode));
		tallest = std::max(tallest, ModeHeight(mode));
	}

	int width = ReadOption(store, kKeyVideoWidth, kUnsetWidth, options.defaultWidth, static_cast<int>(kMinWidth),
	                       static_cast<int>(widest));
	int height = ReadOption(store, kKeyVideoHeight, kUnsetHeight, options.defaultHeight, static_cast<int>(kMinHeight),
	                        static_cast<int>(tallest));
	// Width and height are read one by one, so a stored value can end up beside a default one. A
	// pair out of proportion is replaced as a whole, which keeps the two from one mode.
	const double aspect = static_cast<double>(width) / height;
	if (aspect < kMinAspect || aspect > kMaxAspect)
	{
		width = options.defaultWidth;
		height = options.defaultHeight;
		store.SetNumber(kKeyVideoWidth, width);
		store.SetNumber(kKeyVideoHeight, height);
	}
	options.currentWidth = width;
	options.currentHeight = height;

	// The game opens in a window unless the settings ask for full screen.
	options.currentFullScreen = ReadOption(store, kKeyFullScreen, kUnsetFullScreen, 0) != 0 ? 1 : 0;
	int quality = ReadOption(store, kKeyGraphicsQuality, kUnsetQuality, options.defaultQuality);
	options.currentCrowd = ReadOption(store, kKeyCrowd, kUnsetOption, 1);
	options.currentPhysics = ReadOption(store, kKeyPhysics, kUnsetOption, 1);
	// Raises the quality for this run only: a 0 already in the store stays there.
	if (flags.shaderModel2 && quality == 0)
		quality = 1;
	options.currentQuality = quality;
	flags.reducedQuality = quality > 0;
}

MultiSample ReadMultiSample(App::IConfigStore& store)
{
	// Unlike ReadOption, nothing is written back: an unusable value, such as a type of 17, just
	// keeps the struct's default.
	MultiSample multiSample;
	int type = 0;
	if (ToInt(store.GetNumber(kKeyMultiSampleType, 0), type) && type >= 0 && type <= 16)
		multiSample.type = static_cast<uint32_t>(type);
	int quality = 0;
	if (ToInt(store.GetNumber(kKeyMultiSampleQuality, 0), quality) && quality >= 0)
		multiSample.quality = static_cast<uint32_t>(quality);
	return multiSample;
}

Layout2D ComputeLayout2D(uint32_t width, uint32_t height)
{
	Layout2D layout;
	if (width == 0 || height == 0)
		return layout;
	if (static_cast<double>(width) / height > 1.5)
	{
		layout.usedWidth = width;
		layout.scaleX = static_cast<float>(width) / 1280.0f;
		layout.scaleY = static_cast<float>(height) / 720.0f;
		layout.offsetX = 0;
		layout.wide = true;
		return layout;
	}
	// Narrower screens are laid out 1.5 times as wide as high, and the surplus hangs over both
	// sides. For 1024 x 768 the used width is 1152, scaleX 0.9, scaleY about 1.067 and offsetX
	// (1024 - 1152) / 2 = -64. The casts to int keep that difference negative instead of letting
	// it wrap.
	layout.usedWidth = static_cast<uint32_t>(std::floor(1.5 * height));
	layout.scaleX = static_cast<float>(layout.usedWidth) / 1280.0f;
	layout.scaleY = static_cast<float>(height) / 720.0f;
	layout.offsetX = (static_cast<int>(width) - static_cast<int>(layout.usedWidth)) / 2;
	layout.wide = false;
	return layout;
}

std::string ChooseMaterialLibrary(const char* scriptChoice, uint32_t depthFormat, bool reducedQuality)
{
	return Vyn::MaterialLibraryFileName(scriptChoice != nullptr ? scriptChoice : "", depthFormat, reducedQuality);
}

const char* GetMaterialLibraryScriptChoice()
{
	const Script::CSymbolTableEntry* entry = Script::ResolveSymbol(kMaterialLibraryScriptName);
	if (entry == nullptr || entry->GetType() != Script::ESymbolType::String)
		return nullptr;
	// Hands out the symbol's own pointer, not a copy, so it is good only while the symbol keeps
	// that string.
	return entry->value.string;
}

} // namespace Sys
