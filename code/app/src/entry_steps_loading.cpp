// The loading-screen script functions' step and the relay through which they reach the loading screen.
#include "core/log_once.h"
#include "entry_internal.h"
#include "files/async_file_sys.h"
#include "gel/scripting/loading/function_registry.h"

namespace App
{

// Lets callers use a loading screen that may not exist: the relay checks its pointer on each call
// and, without a screen, does nothing or answers false. Show and the two image setters go through
// Screen, which also logs the absence, while the other calls stay silent.
// AddLoadingScriptFunctions builds the script functions over the file system and this relay and
// registers their rows, and ReleaseLoadingScriptFunctions undoes that.
Vyn::CLoadingScreen* CLoadingScreenRelay::Screen(const char* what) const
{
	if (m_screen == nullptr)
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "loading screen", what);
	return m_screen.get();
}

void CLoadingScreenRelay::Show(const char* name, uint32_t flags)
{
	if (Vyn::CLoadingScreen* screen = Screen("nothing is shown"))
		screen->Show(name, flags);
}

void CLoadingScreenRelay::Hide()
{
	if (m_screen != nullptr)
		m_screen->Hide();
}

bool CLoadingScreenRelay::SetIcon(float x, float y, const char* name)
{
	Vyn::CLoadingScreen* screen = Screen("no image is shown on it");
	return screen != nullptr && screen->SetIcon(x, y, name);
}

bool CLoadingScreenRelay::SetOverlay(float x, float y, const char* name)
{
	Vyn::CLoadingScreen* screen = Screen("no image is shown on it");
	return screen != nullptr && screen->SetOverlay(x, y, name);
}

void CLoadingScreenRelay::Repaint()
{
	if (m_screen != nullptr)
		m_screen->Repaint();
}

void CLoadingScreenRelay::UpdateLoadingBar()
{
	if (m_screen != nullptr)
		m_screen->UpdateLoadingBar();
}

bool CLoadingScreenRelay::IsShown() const { return m_screen != nullptr && m_screen->IsShown(); }

void CLoadingScreenRelay::FinishRendering()
{
	if (m_engine != nullptr)
		m_engine->sFinishRendering();
}

bool AddLoadingScriptFunctions(EntryContext& context)
{
	File::CAsyncFileSys* files = context.files.fileSystem.get();
	if (files == nullptr)
		return FailStep(context, "no file system is installed for the file cache");
	// Makes the step repeatable: the rows of an earlier function object leave the registry before
	// the assignment below destroys that object.
	ReleaseLoadingScriptFunctions(context);
	context.loading.loadingFunctions = std::make_unique<Vyn::CLoadingScriptFunctions>(
	    Vyn::SLoadingScriptServices{.files = *files, .screen = context.loading.loadingScreenRelay});
	return AddUnboundRows(context, Vyn::CLoadingScriptFunctions::Rows(), *context.loading.loadingFunctions);
}

void ReleaseLoadingScriptFunctions(EntryContext& context)
{
	if (context.loading.loadingFunctions == nullptr)
		return;
	// The rows go while their owner still exists; after the reset the registry would be left with
	// rows of a destroyed object.
	Script::FunctionRegistry().RemoveOwner(context.loading.loadingFunctions.get());
	context.loading.loadingFunctions.reset();
}

} // namespace App
