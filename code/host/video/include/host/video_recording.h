// A video system without any graphics library, for tests: every call is
// appended to a log as a short text, and the tests script what the adapter
// reports and when the device is lost.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/video.h"

namespace Host
{

using VideoLog = std::vector<std::string>;

class RecordingVideoWindow final : public IVideoWindow
{
public:
	RecordingVideoWindow(VideoLog& log, const WindowDesc& desc);
	bool PollEvent(WindowEvent& event) override;
	void PostEvent(const WindowEvent& event) override { events.push_back(event); }
	void Show() override;
	void Focus() override;
	void GetClientSize(uint32_t& width, uint32_t& height) const override;

	std::string title;
	uint32_t width;
	uint32_t height;
	bool fullScreen;
	uint32_t multiSampleType;
	bool shown = false;
	bool focused = false;
	std::deque<WindowEvent> events;

private:
	VideoLog& m_log;
};

class RecordingGraphicsDevice final : public IGraphicsDevice
{
public:
	RecordingGraphicsDevice(VideoLog& log, const PresentParameters& parameters);
	~RecordingGraphicsDevice() override;

	// Loses the device: the next `lostTests` cooperative-level tests answer
	// Lost, the ones after NotReset, until a Reset succeeds.
	void Lose(int lostTests);

	DeviceResult TestCooperativeLevel() override;
	DeviceResult Reset(const PresentParameters& parameters) override;
	DeviceResult Present() override;
	std::unique_ptr<ISurface> GetBackBuffer() override;
	bool SetVertexShaderConstant(uint32_t index, const float value[4]) override;
	bool GetVertexShaderConstant(uint32_t index, float value[4]) const override;
	void SetGamma(float red, float green, float blue) override;
	void GetGamma(float value[4]) const override;
	void Clear(float red, float green, float blue, float alpha) override;
	bool ReadBackBufferPixel(uint32_t x, uint32_t y, uint8_t rgba[4]) override;
	bool ReadFrontBufferPixel(uint32_t x, uint32_t y, uint8_t rgba[4]) override;
	const PresentParameters& GetPresentParameters() const override { return m_parameters; }

	int GetBackBufferReferences() const { return *m_references; }

	bool lost = false;
	int lostTests = 0;
	bool loseAtPresent = false; // the next Present answers Lost and loses the device for `lostTests`
	int failResets = 0;         // the next n Resets fail

private:
	VideoLog& m_log;
	PresentParameters m_parameters;
	std::shared_ptr<int> m_references = std::make_shared<int>(0);
	float m_constants[kVertexShaderConstantCount][4] = {};
	float m_gamma[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	uint8_t m_back[4] = {};
	uint8_t m_front[4] = {};
};

class RecordingVideoSystem final : public IVideoSystem
{
public:
	explicit RecordingVideoSystem(VideoLog& log) : m_log(log) {}

	std::vector<DisplayMode> GetAdapterModes(uint32_t format) override;
	bool GetDesktopMode(DisplayMode& mode) override;
	uint32_t GetPixelShaderVersion() override { return pixelShaderVersion; }
	bool CheckDepthFormat(uint32_t format) override;
	std::unique_ptr<IVideoWindow> OpenWindow(const WindowDesc& desc) override;
	std::unique_ptr<IGraphicsDevice> CreateDevice(const PresentParameters& parameters) override;
	const char* GetLastError() const override { return m_error.c_str(); }

	// What the adapter reports.
	std::vector<DisplayMode> modes = {
	    {800, 600, 60}, {1024, 768, 60}, {1280, 720, 60}, {1280, 1024, 60}, {1920, 1080, 60}};
	bool hasDesktop = true;
	DisplayMode desktop = {1920, 1080, 60};
	uint32_t pixelShaderVersion = PixelShaderVersion(3, 0);
	std::vector<uint32_t> depthFormats = {kFormatDF24, kFormatDF16, kFormatD24S8};
	bool failWindow = false;
	bool failDevice = false;

	// The last window and device made; they belong to the caller.
	RecordingVideoWindow* window = nullptr;
	RecordingGraphicsDevice* device = nullptr;

private:
	VideoLog& m_log;
	std::string m_error;
};

} // namespace Host
