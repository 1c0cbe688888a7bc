// The entry's loading screen (made with the render core in entry_steps_render.cpp; its script functions in
// entry_steps_loading.cpp): what the screen reaches in the program, the script host that keeps it drawn during
// blocking waits, and the relay the loading-screen script functions reach it through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/render_core_frames.h"
#include "entry_step.h"
#include "objects/model/object_script_host.h"
#include "render/core/loading_script_functions.h"
#include "render/platform/loading_screen.h"
#include "render/scene/engine.h"

namespace App
{

// Loading screen (code/render): what the screen reaches in the program: the frame
// controller's loading-screen-up flag and the engine's finish of rendering (each while it exists), the system clock
// in milliseconds and the shell's language suffix; and the script system's host, whose blocking wait keeps the screen
// drawn while it is shown.
class CLoadingScreenFrames final : public Vyn::ILoadingScreenFrames
{
public:
	CLoadingScreenFrames(const std::unique_ptr<CRenderCoreFrames>& frames, const std::unique_ptr<Vyn::CEngine>& engine)
	    : m_frames(frames), m_engine(engine)
	{
	}
	void SetLoadingScreenUp(bool up) override;
	void FinishRendering() override;

private:
	const std::unique_ptr<CRenderCoreFrames>& m_frames;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

class CLoadingScreenClock final : public Vyn::ILoadingScreenClock
{
public:
	uint32_t GetTickCount() override;
};

class CLoadingScreenLanguage final : public Vyn::ILoadingScreenLanguage
{
public:
	std::string GetLanguageSuffix() override;
};

class CLoadingScriptHost final : public Obj::CObjectScriptHost
{
public:
	explicit CLoadingScriptHost(const std::unique_ptr<Vyn::CLoadingScreen>& screen) : m_screen(screen) {}
	void RenderLoadingScreenIfActive() override;

private:
	const std::unique_ptr<Vyn::CLoadingScreen>& m_screen;
};

// The loading screen as the loading-screen script functions reach it: the render core's loading screen while it
// exists; meanwhile each call that would show something says once that the loading screen is not started and answers
// its failure value. FinishRendering finishes the engine's frames while there is an engine.
class CLoadingScreenRelay final : public Vyn::ILoadingScreenControl
{
public:
	CLoadingScreenRelay(const std::unique_ptr<Vyn::CLoadingScreen>& screen, const std::unique_ptr<Vyn::CEngine>& engine)
	    : m_screen(screen), m_engine(engine)
	{
	}
	void Show(const char* name, uint32_t flags) override;
	void Hide() override;
	bool SetIcon(float x, float y, const char* name) override;
	bool SetOverlay(float x, float y, const char* name) override;
	void Repaint() override;
	void UpdateLoadingBar() override;
	bool IsShown() const override;
	void FinishRendering() override;

private:
	Vyn::CLoadingScreen* Screen(const char* what) const;

	const std::unique_ptr<Vyn::CLoadingScreen>& m_screen;
	const std::unique_ptr<Vyn::CEngine>& m_engine;
};

// Makes the loading-screen family over the pass's file system and binds its rows (again on a later pass, over that
// pass's file system); ReleaseLoadingScriptFunctions unbinds and drops it.
bool AddLoadingScriptFunctions(EntryContext& context);
void ReleaseLoadingScriptFunctions(EntryContext& context);

// Loading screen (code/render): the entry's part of the context.
struct SLoadingContext
{
	SLoadingContext(const std::unique_ptr<CRenderCoreFrames>& frames, const std::unique_ptr<Vyn::CEngine>& engine)
	    : loadingScreenFrames(frames, engine), loadingScreenRelay(loadingScreen, engine)
	{
	}

	// Loading screen (code/render, entry_steps_render.cpp): the screen over the render core, made before the frame
	// controller that shows it at the render core's start and dropped right after it; its images from the game's
	// data, drawn through the built-in shaders; its movie is the movies' (below). The script host below draws it
	// during blocking waits.
	CLoadingScreenFrames loadingScreenFrames;
	CLoadingScreenClock loadingScreenClock;
	CLoadingScreenLanguage loadingScreenLanguage;
	std::unique_ptr<Vyn::CLoadingScreenImages> loadingScreenImages;
	std::unique_ptr<Vyn::CLoadingScreenPainter> loadingScreenPainter;
	std::unique_ptr<Vyn::CLoadingScreen> loadingScreen;
	// Loading-screen script functions (code/render, entry_steps_loading.cpp): the file-cache, loading-screen and
	// loading-bar family over the pass's file system, made when the file system exists, and the relay through which
	// it reaches the loading screen above and the engine.
	CLoadingScreenRelay loadingScreenRelay;
	std::unique_ptr<Vyn::CLoadingScriptFunctions> loadingFunctions;
};

} // namespace App
