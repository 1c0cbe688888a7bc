/*
 * Answers display queries and requests by forwarding them to the parts held in the entry context:
 * video system, platform, render values, frame controller, engine, viewports and configuration
 * store. Pointers are looked up again on every call because those parts come and go during a pass,
 * so a missing one yields a fallback or a refusal. Rendering and letterbox changes go through the
 * engine when it exists, which keeps its state in step with the frames and screen effects.
 */
#include "core/log_once.h"
#include "entry_internal.h"
#include "host/graphics_device.h"

namespace App
{

std::vector<Host::DisplayMode> CEntryDisplay::GetAdapterModes()
{
	Host::IVideoSystem* video = m_context.environment.video;
	return video != nullptr ? video->GetAdapterModes(Host::kFormatX8R8G8B8) : std::vector<Host::DisplayMode>{};
}

bool CEntryDisplay::IsShaderModel2Card()
{
	return m_context.render.platform != nullptr && m_context.render.platform->GetVideoFlags().shaderModel2;
}

Host::IGraphicsDevice* CEntryDisplay::GetDevice()
{
	return m_context.render.platform != nullptr ? m_context.render.platform->GetDevice() : nullptr;
}

// The size comes from the render values, whether or not a render core exists; wideScreen is false
// until there is one.
void CEntryDisplay::GetDisplaySize(uint32_t& width, uint32_t& height, bool& wideScreen)
{
	width = static_cast<uint32_t>(m_context.render.renderValues.GetScreenWidth());
	height = static_cast<uint32_t>(m_context.render.renderValues.GetScreenHeight());
	wideScreen = m_context.render.renderCore != nullptr && m_context.render.renderCore->GetCaps().wideScreen;
}

// With an engine, success means the holder it returns is the expected one: null after enabling,
// this display after disabling. If disabling returns some other holder, the result is false.
// Without an engine the controller is switched directly and no holder is recorded.
bool CEntryDisplay::SetRenderingEnabled(bool enabled)
{
	if (m_context.render.renderFrames == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "frame controller",
		                     "the rendering switch is kept as it is");
		return false;
	}
	// The engine keeps the one holder of the switch (and finishes the frames' work before rendering stops); the
	// scripts ask as one requester, this display.
	if (m_context.engineParts.engine != nullptr)
		return m_context.engineParts.engine->sSetRenderingEnabled(enabled, this) == (enabled ? nullptr : this);
	m_context.render.renderFrames->Controller().SetRenderingEnabled(enabled);
	return true;
}

bool CEntryDisplay::IsRenderingEnabled()
{
	return m_context.render.renderFrames != nullptr && m_context.render.renderFrames->Controller().IsRenderingEnabled();
}

void CEntryDisplay::SetScreenAspect(float aspect) { m_context.viewportParts.viewports.SetScreenAspect(aspect); }

void CEntryDisplay::SetScreenAngle(float degrees) { m_context.viewportParts.viewports.SetScreenAngle(degrees); }

// The engine and the screen effects must agree on the letterbox, so without an engine neither is
// changed.
void CEntryDisplay::SetLetterbox(bool on)
{
	if (m_context.engineParts.engine == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "engine",
		                     "the letterbox is kept as it is");
		return;
	}
	m_context.engineParts.engine->sSetLetterbox(on);
	m_context.viewportParts.screenFx.SetLetterbox(on);
}

std::string CEntryDisplay::GetScreenShotFolder() { return m_context.environment.screenShotFolder; }

// True means the controller accepted the request; mode 0 and an empty texture handle are passed
// along with the name.
bool CEntryDisplay::RequestScreenShot(std::string_view name)
{
	if (m_context.render.renderFrames == nullptr)
		return false;
	return m_context.render.renderFrames->Controller().RequestScreenShot(name, 0, {});
}

double CEntryDisplay::GetNumber(const char* key, double fallback)
{
	IConfigStore* config = m_context.environment.config;
	return config != nullptr ? config->GetNumber(key, fallback) : fallback;
}

void CEntryDisplay::SetNumber(const char* key, double value)
{
	IConfigStore* config = m_context.environment.config;
	if (config == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "configuration store",
		                     "the graphics options are not stored");
		return;
	}
	config->SetNumber(key, value);
}

// An empty result can also mean that there is no store.
std::string CEntryDisplay::GetText(const char* key)
{
	IConfigStore* config = m_context.environment.config;
	return config != nullptr ? config->GetText(key) : std::string();
}

void CEntryDisplay::SetText(const char* key, const std::string& value)
{
	if (IConfigStore* config = m_context.environment.config)
		config->SetText(key, value);
}

bool AddCaptureScriptFunctions(EntryContext& context)
{
	return AddUnboundRows(context, CCaptureScriptFunctions::Rows(), context.display.captureFunctions);
}

} // namespace App
