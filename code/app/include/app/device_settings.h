// The video settings of the PC device: the adapter's mode list, the defaults
// chosen from the adapter, the user's settings read from the configuration
// store (and written back when they are missing or unusable), the layout of
// the 1280 x 720 2D space on the screen and the material library file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/video.h"

namespace App
{

// The configuration store as the video settings use it.
class IConfigStore
{
public:
	virtual ~IConfigStore() = default;
	// The stored number, or `fallback` when the key is absent or holds no
	// number.
	virtual double GetNumber(const char* key, double fallback) = 0;
	virtual void SetNumber(const char* key, double value) = 0;
	// The stored text (the network's and the online service's settings), or empty when the key is absent.
	virtual std::string GetText(const char* key) = 0;
	virtual void SetText(const char* key, const std::string& value) = 0;
};

// The configuration store as a subsystem's settings interface `TSettings` reads it, each number as a `TNumber`;
// every key is absent while there is no store.
template <typename TSettings, typename TNumber> class CStoreSettings final : public TSettings
{
public:
	explicit CStoreSettings(IConfigStore* store) : m_store(store) {}
	TNumber GetNumber(const char* key, TNumber fallback) override
	{
		return m_store != nullptr ? static_cast<TNumber>(m_store->GetNumber(key, fallback)) : fallback;
	}

private:
	IConfigStore* const m_store;
};

// The platform library's configuration store (usable after its Init).
class WytConfigStore final : public IConfigStore
{
public:
	double GetNumber(const char* key, double fallback) override;
	void SetNumber(const char* key, double value) override;
	std::string GetText(const char* key) override;
	void SetText(const char* key, const std::string& value) override;
};

// A store in memory that behaves the same; every set is also logged as
// "key=value".
class MemoryConfigStore final : public IConfigStore
{
public:
	double GetNumber(const char* key, double fallback) override;
	void SetNumber(const char* key, double value) override;
	std::string GetText(const char* key) override;
	void SetText(const char* key, const std::string& value) override;

	std::map<std::string, double> values;
	std::map<std::string, std::string> texts;
	std::vector<std::string> writes;
};

} // namespace App

namespace Sys
{

inline constexpr const char* kKeyVideoWidth = "Video.Width";
inline constexpr const char* kKeyVideoHeight = "Video.Height";
inline constexpr const char* kKeyMultiSampleType = "Video.MultiSampleType";
inline constexpr const char* kKeyMultiSampleQuality = "Video.MultiSampleQuality";
inline constexpr const char* kKeyFullScreen = "Debugging.FullScreen";
inline constexpr const char* kKeyGraphicsQuality = "Options.GraphicsQuality";
inline constexpr const char* kKeyCrowd = "Options.Crowd";
inline constexpr const char* kKeyPhysics = "Options.Physics";
// Not written by the game: set to 1, the adapter reports pixel shaders 2.0
// so that the shader-model-2 path runs on any card.
inline constexpr const char* kKeyShaderModel2 = "Debugging.ShaderModel2";

// What a key reads as while it is absent.
inline constexpr double kUnsetWidth = -1212;
inline constexpr double kUnsetHeight = -2323;
inline constexpr double kUnsetFullScreen = -2222;
inline constexpr double kUnsetQuality = -6262;
inline constexpr double kUnsetOption = -5151;

inline constexpr uint32_t kMinWidth = 800;
inline constexpr uint32_t kMinHeight = 600;
inline constexpr double kMinAspect = 1.2;
inline constexpr double kMaxAspect = 1.8;

// The graphics options the shell shares with the options script functions.
// The shell writes the default and current groups at start-up.
struct GraphicsOptions
{
	int pendingHeight = 0;
	int pendingWidth = 0;
	int pendingPhysics = 0;
	int pendingCrowd = 0;
	int pendingQuality = 0;
	int defaultPhysics = 0;
	int defaultHeight = 0;
	int defaultWidth = 0;
	int defaultCrowd = 0;
	int defaultQuality = 0;
	int currentPhysics = 0;
	int currentFullScreen = 0;
	int currentHeight = 0;
	int currentWidth = 0;
	int currentCrowd = 0;
	int currentQuality = 0;
};

// The engine's video switches that the defaults and the settings decide.
struct VideoFlags
{
	uint32_t depthFormat = Host::kFormatD24S8; // the shadow depth-texture format
	bool shaderModel2 = false;
	bool reducedQuality = false;
};

// A display mode packed as width << 16 | height, so that packed modes sort by
// width, then height.
constexpr uint32_t PackMode(uint32_t width, uint32_t height) { return (width & 0xFFFF) << 16 | (height & 0xFFFF); }
constexpr uint32_t ModeWidth(uint32_t packed) { return packed >> 16; }
constexpr uint32_t ModeHeight(uint32_t packed) { return packed & 0xFFFF; }

// The modes a display without a usable list of its own is taken to offer.
extern const std::vector<uint32_t> kFallbackModes;

// The listed modes: the reported ones of at least 800 x 600 (and at most
// 65535 on a side), packed, unique and ascending; kFallbackModes when none
// is left.
std::vector<uint32_t> BuildModeList(const std::vector<Host::DisplayMode>& reported);

// What the defaults are chosen from.
struct AdapterInfo
{
	std::vector<uint32_t> modes; // BuildModeList's result; never empty
	bool hasDesktop = false;
	uint32_t desktopWidth = 0;
	uint32_t desktopHeight = 0;
	uint32_t pixelShaderVersion = 0;
	bool depthDF24 = false;
	bool depthDF16 = false;
};

AdapterInfo ReadAdapter(Host::IVideoSystem& video);

// The default size: 1280 x 720 on a desktop wider than 1.59 : 1, else
// 1024 x 768 (also when the desktop is unknown); when that size is not
// listed, the first listed mode 1024 wide, else the first listed mode.
uint32_t ChooseDefaultMode(const AdapterInfo& adapter);

// Fills the default group (size, crowd 1, physics 1, quality) and the flags:
// pixel shaders below 3.0 give quality 1 and the shader-model-2 switch; the
// depth format is DF24 when the adapter has it, else DF16 (quality 1), else
// D24S8.
void ChooseDefaultGraphicsOptions(const AdapterInfo& adapter, GraphicsOptions& options, VideoFlags& flags);

// Reads the user's settings into the current group, writing back the
// defaults for keys that are absent or unusable: a width outside
// 800 .. the widest listed mode, a height outside 600 .. the tallest listed
// mode, a width / height outside 1.2 .. 1.8 (both sizes then), and any value
// that is no finite number in the range of an int. A shader-model-2 adapter
// runs quality 0 as 1; a quality above 0 sets the reduced-quality switch.
void ReadGraphicsOptions(App::IConfigStore& store, const AdapterInfo& adapter, GraphicsOptions& options,
                         VideoFlags& flags);

struct MultiSample
{
	uint32_t type = 0;
	uint32_t quality = 0;
};

// "Video.MultiSampleType" and "Video.MultiSampleQuality", 0 when absent
// (never written); a value that is no number from 0 to 16 (type) or no
// non-negative int (quality) reads as 0.
MultiSample ReadMultiSample(App::IConfigStore& store);

// Where the 1280 x 720 layout space of the 2D screen elements lands on the
// screen.
struct Layout2D
{
	float scaleX = 1.0f;
	float scaleY = 1.0f;
	int offsetX = 0;
	bool wide = false;
	uint32_t usedWidth = 0;
};

// Wider than 3 : 2: the whole screen, wide. Otherwise a centred 3 : 2 band
// of width floor(1.5 x height), offset (width - that) / 2 truncated.
Layout2D ComputeLayout2D(uint32_t width, uint32_t height);

// The script string that names a material library to use instead.
inline constexpr uint32_t kMaterialLibraryScriptName = 0x5C1C2A9D;

// The script string when it is set and not empty, else the library for the
// depth format (the Nvidia one with D24S8, the Ati one otherwise), the
// shader-model-2 one in reduced quality.
std::string ChooseMaterialLibrary(const char* scriptChoice, uint32_t depthFormat, bool reducedQuality);

// The script string's text, or null.
const char* GetMaterialLibraryScriptChoice();

} // namespace Sys
