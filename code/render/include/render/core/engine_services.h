// What the engine owner (`Vyn::CEngine`) calls that other parts of the render
// library fill: the platform engine settings a script hands to
// EngineConfiguration, and the FX material updates a script asks for through
// EngineUpdateFXMaterial. Each takes the script's parameter structure and
// answers whether it was applied; a part that is not built answers false
// through its null object, which says so once. Also what the engine start,
// the world render and the loading-screen hand-over reach outside the
// engine (the render core, the world build, the prim nodes, the loading
// screen's thread). Main thread only, except the hand-over, which is called off it.
#pragma once

#include <cstdint>

namespace Script
{
class CStruct;
}

namespace Vyn
{
class CEngineParams;
class CPrimRegistry;
class IWorldBuild;
} // namespace Vyn

namespace Vyn
{

// The platform's engine settings (a script's EngineConfiguration parameters).
class IPlatformEngineSettings
{
public:
	virtual ~IPlatformEngineSettings() = default;
	// Applies the settings named in `params` (null: nothing to apply); true
	// when they were taken.
	virtual bool Apply(Script::CStruct* params) = 0;
};

// Script-driven updates of an FX material's values.
class IFxMaterialUpdates
{
public:
	virtual ~IFxMaterialUpdates() = default;
	// Updates the material named in `params`; false when the parameters name
	// no material that can be updated.
	virtual bool Update(Script::CStruct* params) = 0;
};

// ---- The engine start, the world render and the loading-screen hand-over (engine_start.cpp)

// What the engine start, the world render and the hand-over reach in the render core the program made.
class IEngineRenderCore
{
public:
	virtual ~IEngineRenderCore() = default;
	// The render core's start: the frame controller becomes ready, rendering is enabled and the loading screen is
	// shown. A second call changes nothing.
	virtual void PlatformStart() = 0;
	// True on the thread that owns the frames (the main thread).
	virtual bool IsFrameOwnerThread() = 0;
	// The last frame's length over the nominal frame length (1 at the nominal rate), which the world render hands
	// to the scripts.
	virtual float GetFrameScale() = 0;
};

// The loading screen's side of the device hand-over: a loading screen drawn by a thread of its own lets go of
// the device when the game wants it back.
class ILoadingScreenHandOver
{
public:
	virtual ~ILoadingScreenHandOver() = default;
	// Asks the loading screen's drawing to stop and waits until it has let go of the device; false when no
	// loading screen was drawing (nothing to wait for).
	virtual bool StopDrawing() = 0;
};

// No loading screen of its own thread in this version: nothing to stop, said once.
class CNullLoadingScreenHandOver final : public ILoadingScreenHandOver
{
public:
	bool StopDrawing() override;
};

// Where the world render hands the registered prims: for each viewport the frame being built has begun, the
// registry's RenderAll(pass flags, the prim nodes of that viewport's lists).
class IFramePrims
{
public:
	virtual ~IFramePrims() = default;
	virtual void SubmitPrims(CPrimRegistry& registry, uint32_t passFlags) = 0;
};

// No node lists to draw prims through: nothing is submitted, said once ("prim nodes").
class CNullFramePrims final : public IFramePrims
{
public:
	void SubmitPrims(CPrimRegistry& registry, uint32_t passFlags) override;
};

// What the engine start is given; everything outlives the engine's started state (until sShutdown).
struct SEngineStartServices
{
	const CEngineParams& params;
	IEngineRenderCore& renderCore;
	// The frame's world build (the viewports' node lists, then the reaping of destroyed viewports).
	IWorldBuild& world;
	ILoadingScreenHandOver& loadingScreen;
	// Where the registered prims go each frame; null as CNullFramePrims.
	IFramePrims* prims = nullptr;
};

} // namespace Vyn
