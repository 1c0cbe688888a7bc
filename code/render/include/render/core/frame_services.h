// What the frame controller (frame_controller.h) is made with: the render
// core's owner, the platform side of the frame hand-over, and small
// interfaces for what a frame calls that lives elsewhere or is not built in
// this version (node lists, viewports, the loading screen, the world-bounds
// asset, the material library, the script globals the build reads, the
// effect passes' per-frame constants, the screenshot writer). The
// program fills them; until a subsystem is built it hands that subsystem's
// null object (null_services.h), which says so once.
//
// Every call comes from the main thread, which runs both halves of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/graphics_device.h"
#include "render/core/effect_library.h"

namespace Vyn
{

class CRenderCore;
class IEngineViewports;
struct SFrameSwitches;

// The platform's side of the hand-over between the halves of a frame.
class IFramePlatform
{
public:
	virtual ~IFramePlatform() = default;
	// Start of the draw half: when the build half left a snapshot of the
	// render globals, the draw copy becomes it (under the platform's
	// render-globals lock) and the snapshot is used up; true when that
	// happened.
	virtual bool TakeRenderGlobals() = 0;
	// The platform's frame count, which the node-list submission copies.
	virtual void IncrementFrameCount() = 0;
};

// The node-list manager as a frame reaches it: the build list of the frame
// being built, the submitted list it becomes, and the drawing list the draw
// half takes.
class INodeLists
{
public:
	virtual ~INodeLists() = default;
	// Start of a build (the frame's light snapshot).
	virtual void BeginBuild() = 0;
	// End of a build: the build list becomes the submitted list, replacing
	// one the draw half never took.
	virtual void Submit() = 0;
	// The submitted list becomes the drawing list; false when nothing was
	// submitted since the last take.
	virtual bool TakeSubmitted() = 0;
	// Draws every viewport of the drawing list.
	virtual void Render() = 0;
	// Forgets the submitted and the drawing lists.
	virtual void ClearSubmitted() = 0;
};

// The world as a build walks it: the active viewports' cameras, render
// contexts and node lists, the scenes' registration, weather and lights, as
// the frame switches direct.
class IWorldBuild
{
public:
	virtual ~IWorldBuild() = default;
	virtual void BuildViewports(const SFrameSwitches& switches) = 0;
};

// The loading screen: while it is up it owns the device, the frame is
// cleared and no scene is begun; it repaints itself on a timer.
class ILoadingScreen
{
public:
	virtual ~ILoadingScreen() = default;
	virtual void Show(const char* name, uint32_t flags) = 0;
	virtual void Repaint() = 0;
};

// The world-bounds object (an asset of the loaded world): its texture, which
// the shaders read on stage 13.
class IWorldBounds
{
public:
	virtual ~IWorldBounds() = default;
	// False while the object is not known.
	virtual bool Find(Host::TextureHandle& texture) = 0;
};

// The textures' side of a frame's begin: the texture overrides step their
// pending changes.
class IFrameTextures
{
public:
	virtual ~IFrameTextures() = default;
	virtual void RefreshAtFrameBegin() = 0;
};

// The effect passes' per-frame constants, which a drawn frame uploads after
// the world-bounds constants and before its lists are drawn.
class IFrameConstants
{
public:
	virtual ~IFrameConstants() = default;
	// The bounds matrix that maps the box into the unit box.
	virtual void SetTopdownShadowmapExtents(float xMin, float xMax, float yMin, float yMax, float zMin, float zMax) = 0;
	// The time vector, the render settings and the bounds matrix to the
	// device.
	virtual void SetFrameConstants() = 0;
};

// A screenshot request as it travels with a frame, from the build that asked
// for it to the end of that frame's draw: the file name (127 characters at
// most), the mode, the texture to save (none: the screen) and whether it is
// raised.
struct SScreenShotRequest
{
	static constexpr size_t kNameCapacity = 128;
	char name[kNameCapacity] = {};
	uint8_t mode = 0;
	Host::TextureHandle texture;
	bool raised = false;
};

// Writes the screenshot a drawn frame ends with.
class IScreenCapture
{
public:
	virtual ~IScreenCapture() = default;
	virtual void Capture(const SScreenShotRequest& request) = 0;
};

// Where a build's copy of the 2D list is drawn: each 2D position p is drawn at (p - offset) x zoom. An ordinary
// frame draws at zoom 1 without offsets; a tiled capture draws the 2D list magnified by the tile count, offset to
// the part of the screen its tile shows.
struct SFrame2DLayout
{
	float zoom = 1.0f;
	float offsetX = 0.0f;
	float offsetY = 0.0f;
};

// The 2D draw list as a frame reaches it: its copy is made at the end of every build (before the node lists are
// submitted, which recycles the per-frame buffer the copy lives in) and drawn after the 3D lists of the frame
// that drew that build's lists; a draw half that draws no lists drops it.
class IFrame2D
{
public:
	virtual ~IFrame2D() = default;
	virtual void Build2D(const SFrame2DLayout& layout) = 0;
	virtual void Draw2D() = 0;
	virtual void Drop2D() = 0;
};

// The script globals a frame reads; a missing global reads as 0 or "".
class IScriptGlobals
{
public:
	virtual ~IScriptGlobals() = default;
	virtual int32_t GetInteger(uint32_t name) = 0;
	virtual float GetFloat(uint32_t name) = 0;
	virtual std::string GetString(uint32_t name) = 0;
	// The numbers of the array of that name (integers converted) copied to the front of `out`, as many as both
	// hold; the count copied. 0 for a missing global, one that is no array, or an array of anything else. Globals
	// without arrays (the default) have none.
	virtual uint32_t GetFloats(uint32_t name, std::span<float> out)
	{
		(void)name;
		(void)out;
		return 0;
	}
	// Runs the global script of that name at once, without parameters; false when there is no such script.
	// Globals without scripts (the default) have none.
	virtual bool RunScript(uint32_t name)
	{
		(void)name;
		return false;
	}
};

// The script globals of the current symbol table (the game's).
class CScriptGlobals final : public IScriptGlobals
{
public:
	int32_t GetInteger(uint32_t name) override;
	float GetFloat(uint32_t name) override;
	std::string GetString(uint32_t name) override;
	uint32_t GetFloats(uint32_t name, std::span<float> out) override;
	bool RunScript(uint32_t name) override;
};

// The clock the frame controller measures its frames with: microseconds from any fixed start.
class IFrameClock
{
public:
	virtual ~IFrameClock() = default;
	virtual uint64_t NowMicroseconds() = 0;
};

// The last measured frame duration, as the scenes' statistics report it.
class IFrameDuration
{
public:
	virtual ~IFrameDuration() = default;
	// Microseconds from the begin of the frame before the last to the begin of the last; 0 before two frames.
	virtual uint32_t GetLastFrameMicroseconds() const = 0;
};

struct SFrameServices
{
	CRenderCore& core;
	IFramePlatform& platform;
	INodeLists& nodeLists;
	IWorldBuild& world;
	ILoadingScreen& loadingScreen;
	IWorldBounds& worldBounds;
	IFrameTextures& textures;
	IEffectLibrary& effects;
	IScriptGlobals& globals;
	IFrameConstants& frameConstants;
	IScreenCapture& capture;
	// The 2D draw list; without one no 2D is drawn.
	IFrame2D* list2D = nullptr;
	// The active viewports, whose first one's camera decides the tiling of the 2D list; without them the 2D list
	// is never tiled.
	const IEngineViewports* viewports = nullptr;
	// Without a clock no frame is measured (the duration stays 0).
	IFrameClock* clock = nullptr;
};

} // namespace Vyn
