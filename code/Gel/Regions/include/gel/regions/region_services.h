// What the region manager (ss::CRegionMgr, region_manager.h) uses from elsewhere, handed to it when it is made: the
// file layer that reads region files, the script globals it reads at initialisation (with the terrain cost table) and
// the prims the visualizer draws the navigation mesh with, with viewport 0 and the fonts' debug text its labels go
// through. The program fills these from the file API, the script symbol table, the engine's prim registry, the
// viewports and the font registry; tests give fakes. The objects must outlive the manager. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/math.h"

namespace Vyn
{
class __CPrim;
}

namespace Script
{
class CArray;
}

namespace ss
{

class IRegionFiles
{
public:
	virtual ~IRegionFiles() = default;
	// The bytes of the file at `path` (a region path, region_file.h). False when it cannot be read, is empty or is
	// larger than `limit` bytes (then nothing is read past the limit).
	virtual bool ReadRegionBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes) = 0;
};

class IRegionSettings
{
public:
	virtual ~IRegionSettings() = default;
	// A global script integer, or nothing when the scripts define none of that name.
	virtual std::optional<int32_t> GetGlobalInteger(uint32_t name) = 0;
	// A global script array, or null when the scripts define none of that name. It must stay while it is read.
	virtual const Script::CArray* GetGlobalArray(uint32_t name) = 0;
	// A global script float (an integer converted), 0 when the scripts define none of that name.
	virtual float GetGlobalFloat(uint32_t name) = 0;
	// The game clock in milliseconds (it stands still while the game is paused); node releases are stamped with it.
	virtual uint32_t GetGameTimeMs() = 0;
};

class IRegionPrims
{
public:
	virtual ~IRegionPrims() = default;
	// A new prim drawn every frame through the engine's node lists while it lives (kind 1, registered), or null
	// when the program has no engine to draw with.
	virtual std::unique_ptr<Vyn::__CPrim> MakePrim() = 0;

	// Where a world point falls through viewport 0: screen x and y in pixels, its depth (0 at the near plane, 1 at
	// the far one, negative in front of it) and whether it lies inside the viewport. Nothing while there is no
	// viewport 0.
	struct SScreenPoint
	{
		float x = 0.0f;
		float y = 0.0f;
		float depth = 0.0f;
		bool inside = false;
	};
	virtual std::optional<SScreenPoint> ProjectThroughViewport0(const Mth::Vector& point) = 0;
	// Queues one frame's debug text in the font named `font` at screen (x, y), scaled by `scale`, in `colour`;
	// false when it was not queued (no such font is loaded, or there is no debug-text queue).
	virtual bool QueueDebugText(uint32_t font, const std::string& text, float x, float y, float scale,
	                            uint32_t colour) = 0;
};

struct SRegionServices
{
	IRegionFiles& files;
	IRegionSettings& settings;
	IRegionPrims& prims;
};

} // namespace ss
