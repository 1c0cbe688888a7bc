// The recording window and video system.
#include <algorithm>

#include "recording_device.h"

namespace Host
{

// A null title is stored as an empty string, because a std::string must not be built from a null
// pointer.
RecordingVideoWindow::RecordingVideoWindow(VideoLog& log, const WindowDesc& desc)
    : title(desc.title != nullptr ? desc.title : ""), width(desc.width), height(desc.height),
      fullScreen(desc.fullScreen), multiSampleType(desc.multiSampleType), m_log(log)
{
}

// Hands out queued events oldest first, one per call. On an empty queue it returns false and
// leaves event untouched.
bool RecordingVideoWindow::PollEvent(WindowEvent& event)
{
	if (events.empty())
		return false;
	event = events.front();
	events.pop_front();
	return true;
}

void RecordingVideoWindow::Show()
{
	shown = true;
	m_log.push_back("window.show");
}

void RecordingVideoWindow::Focus()
{
	focused = true;
	m_log.push_back("window.focus");
}

void RecordingVideoWindow::GetClientSize(uint32_t& clientWidth, uint32_t& clientHeight) const
{
	clientWidth = width;
	clientHeight = height;
}

std::vector<DisplayMode> RecordingVideoSystem::GetAdapterModes(uint32_t format)
{
	std::vector<DisplayMode> listed;
	for (const DisplayMode& mode : modes)
	{
		if (mode.format == format)
			listed.push_back(mode);
	}
	return listed;
}

// Without a desktop, mode keeps whatever the caller had in it, so the result must be checked
// first.
bool RecordingVideoSystem::GetDesktopMode(DisplayMode& mode)
{
	if (!hasDesktop)
		return false;
	mode = desktop;
	return true;
}

bool RecordingVideoSystem::CheckDepthFormat(uint32_t format)
{
	return std::find(depthFormats.begin(), depthFormats.end(), format) != depthFormats.end();
}

std::unique_ptr<IVideoWindow> RecordingVideoSystem::OpenWindow(const WindowDesc& desc)
{
	m_error.clear();
	// Logged before the scripted failure is tested, so a failed attempt still leaves an entry,
	// such as "window.open 800x600 windowed".
	m_log.push_back("window.open " + std::to_string(desc.width) + "x" + std::to_string(desc.height) +
	                (desc.fullScreen ? " fullscreen" : " windowed"));
	if (failWindow)
	{
		m_error = "no window (scripted)";
		return nullptr;
	}
	auto made = std::make_unique<RecordingVideoWindow>(m_log, desc);
	// The caller owns the window; this pointer only observes it and is valid only while the caller
	// keeps it alive.
	window = made.get();
	return made;
}

std::unique_ptr<IGraphicsDevice> RecordingVideoSystem::CreateDevice(const PresentParameters& requested,
                                                                    IDeviceMessages& messages)
{
	PresentParameters parameters = requested;
	// Runs on the local copy, as requested is const, and comes first so that the log entry and the
	// zero-size check both see its result.
	RecordingGraphicsDevice::State::ResolveSize(parameters);
	m_error.clear();
	m_log.push_back("device.create " + std::to_string(parameters.backBufferWidth) + "x" +
	                std::to_string(parameters.backBufferHeight));
	if (failDevice)
	{
		m_error = "no device (scripted)";
		return nullptr;
	}
	const Recording::FormatInfo* format = Recording::FindFormat(parameters.backBufferFormat);
	const Recording::FormatInfo* depth = Recording::FindFormat(parameters.autoDepthStencilFormat);
	// The depth format matters only when enableAutoDepthStencil is set; otherwise an unknown one
	// passes. Both null tests must precede the member reads, since FindFormat's result may be
	// null.
	if (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0 || format == nullptr ||
	    !format->renderTarget || (parameters.enableAutoDepthStencil && (depth == nullptr || !depth->depth)))
	{
		m_error = "the present parameters name no back buffer this device can make";
		return nullptr;
	}
	auto made = std::make_unique<RecordingGraphicsDevice>(m_log, parameters, messages);
	// Set only on success, so a failed call leaves the previous pointer in place.
	device = made.get();
	return made;
}

} // namespace Host
