#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/video_recording.h"

namespace Host
{

namespace
{

class RecordingSurface final : public ISurface
{
public:
	RecordingSurface(VideoLog& log, std::shared_ptr<int> references, uint32_t width, uint32_t height)
	    : m_log(log), m_references(std::move(references)), m_width(width), m_height(height)
	{
		++*m_references;
	}
	~RecordingSurface() override
	{
		--*m_references;
		m_log.push_back("backbuffer.release");
	}
	RecordingSurface(const RecordingSurface&) = delete;
	RecordingSurface& operator=(const RecordingSurface&) = delete;
	uint32_t Width() const override { return m_width; }
	uint32_t Height() const override { return m_height; }

private:
	VideoLog& m_log;
	std::shared_ptr<int> m_references;
	uint32_t m_width;
	uint32_t m_height;
};

uint8_t ToByte(float value)
{
	const float clamped = std::clamp(value, 0.0f, 1.0f);
	return static_cast<uint8_t>(std::lround(clamped * 255.0f));
}

const char* ResultText(DeviceResult result)
{
	switch (result)
	{
	case DeviceResult::Ok:
		return "ok";
	case DeviceResult::Lost:
		return "lost";
	case DeviceResult::NotReset:
		return "notreset";
	case DeviceResult::Failed:
		break;
	}
	return "failed";
}

} // namespace

RecordingVideoWindow::RecordingVideoWindow(VideoLog& log, const WindowDesc& desc)
    : title(desc.title != nullptr ? desc.title : ""), width(desc.width), height(desc.height),
      fullScreen(desc.fullScreen), multiSampleType(desc.multiSampleType), m_log(log)
{
}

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

RecordingGraphicsDevice::RecordingGraphicsDevice(VideoLog& log, const PresentParameters& parameters)
    : m_log(log), m_parameters(parameters)
{
}

RecordingGraphicsDevice::~RecordingGraphicsDevice() = default;

void RecordingGraphicsDevice::Lose(int tests)
{
	lost = true;
	lostTests = tests;
}

DeviceResult RecordingGraphicsDevice::TestCooperativeLevel()
{
	DeviceResult result = DeviceResult::Ok;
	if (lost && lostTests > 0)
	{
		--lostTests;
		result = DeviceResult::Lost;
	}
	else if (lost)
		result = DeviceResult::NotReset;
	m_log.push_back(std::string("device.test ") + ResultText(result));
	return result;
}

DeviceResult RecordingGraphicsDevice::Reset(const PresentParameters& parameters)
{
	DeviceResult result = DeviceResult::Ok;
	if (*m_references != 0)
		result = DeviceResult::Failed;
	else if (lost && lostTests > 0)
		result = DeviceResult::Lost;
	else if (failResets > 0)
	{
		--failResets;
		result = DeviceResult::Failed;
	}
	if (result == DeviceResult::Ok)
	{
		m_parameters = parameters;
		lost = false;
	}
	m_log.push_back(std::string("device.reset ") + ResultText(result) + " " +
	                std::to_string(parameters.backBufferWidth) + "x" + std::to_string(parameters.backBufferHeight));
	return result;
}

DeviceResult RecordingGraphicsDevice::Present()
{
	m_log.push_back("device.present");
	if (loseAtPresent)
	{
		loseAtPresent = false;
		lost = true;
		return DeviceResult::Lost;
	}
	if (lost)
		return DeviceResult::Lost;
	std::memcpy(m_front, m_back, sizeof m_front);
	return DeviceResult::Ok;
}

std::unique_ptr<ISurface> RecordingGraphicsDevice::GetBackBuffer()
{
	if (lost)
	{
		m_log.push_back("backbuffer.get none");
		return nullptr;
	}
	m_log.push_back("backbuffer.get");
	return std::make_unique<RecordingSurface>(m_log, m_references, m_parameters.backBufferWidth,
	                                          m_parameters.backBufferHeight);
}

bool RecordingGraphicsDevice::SetVertexShaderConstant(uint32_t index, const float value[4])
{
	if (index >= kVertexShaderConstantCount)
		return false;
	std::memcpy(m_constants[index], value, sizeof m_constants[index]);
	m_log.push_back("vsconstant " + std::to_string(index));
	return true;
}

bool RecordingGraphicsDevice::GetVertexShaderConstant(uint32_t index, float value[4]) const
{
	if (index >= kVertexShaderConstantCount)
		return false;
	std::memcpy(value, m_constants[index], sizeof m_constants[index]);
	return true;
}

void RecordingGraphicsDevice::SetGamma(float red, float green, float blue)
{
	m_gamma[0] = red;
	m_gamma[1] = green;
	m_gamma[2] = blue;
	m_gamma[3] = 1.0f;
	m_log.push_back("device.gamma");
}

void RecordingGraphicsDevice::GetGamma(float value[4]) const { std::memcpy(value, m_gamma, sizeof m_gamma); }

void RecordingGraphicsDevice::Clear(float red, float green, float blue, float alpha)
{
	m_back[0] = ToByte(red);
	m_back[1] = ToByte(green);
	m_back[2] = ToByte(blue);
	m_back[3] = ToByte(alpha);
	m_log.push_back("device.clear");
}

bool RecordingGraphicsDevice::ReadBackBufferPixel(uint32_t x, uint32_t y, uint8_t rgba[4])
{
	if (x >= m_parameters.backBufferWidth || y >= m_parameters.backBufferHeight)
		return false;
	std::memcpy(rgba, m_back, sizeof m_back);
	return true;
}

bool RecordingGraphicsDevice::ReadFrontBufferPixel(uint32_t x, uint32_t y, uint8_t rgba[4])
{
	if (x >= m_parameters.backBufferWidth || y >= m_parameters.backBufferHeight)
		return false;
	std::memcpy(rgba, m_front, sizeof m_front);
	return true;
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
	m_log.push_back("window.open " + std::to_string(desc.width) + "x" + std::to_string(desc.height) +
	                (desc.fullScreen ? " fullscreen" : " windowed"));
	if (failWindow)
	{
		m_error = "no window (scripted)";
		return nullptr;
	}
	auto made = std::make_unique<RecordingVideoWindow>(m_log, desc);
	window = made.get();
	return made;
}

std::unique_ptr<IGraphicsDevice> RecordingVideoSystem::CreateDevice(const PresentParameters& parameters)
{
	m_error.clear();
	m_log.push_back("device.create " + std::to_string(parameters.backBufferWidth) + "x" +
	                std::to_string(parameters.backBufferHeight));
	if (failDevice)
	{
		m_error = "no device (scripted)";
		return nullptr;
	}
	auto made = std::make_unique<RecordingGraphicsDevice>(m_log, parameters);
	device = made.get();
	return made;
}

} // namespace Host
