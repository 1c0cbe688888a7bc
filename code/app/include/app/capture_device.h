// The capture device and the system-UI hooks.
//
// Scripts written for cameras that show their picture on a texture drive this
// state. On this platform there is no camera: the device is a fixed 320 x 240,
// 32-bit frame buffer, its attribute setter and getter do nothing, and the
// system-UI requests are empty. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Sys
{

// Attribute numbers by name; kUnknown for any other name.
enum class CaptureAttribute : int
{
	AutoBrightness = 0,
	AutoExposure = 1,
	AutoGain = 2,
	AutoWhiteBalance = 3,
	Attribute4 = 4, // known by its checksum only
	Brightness = 5,
	Exposure = 6,
	Gain = 7,
	Mirror = 8,
	Attribute9 = 9, // known by its checksum only
	Saturation = 10,
	Yuv = 11,
	Unknown = 12,
};

CaptureAttribute GetCaptureAttributeIndex(uint32_t name);

class CaptureDevice
{
public:
	static constexpr int kWidth = 320;
	static constexpr int kHeight = 240;
	static constexpr int kBytesPerPixel = 4;
	static constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * kBytesPerPixel;

	CaptureDevice() = default;
	~CaptureDevice();
	CaptureDevice(const CaptureDevice&) = delete;
	CaptureDevice& operator=(const CaptureDevice&) = delete;

	void SetLibrariesLoaded(bool loaded) { m_librariesLoaded = loaded; }
	bool AreLibrariesLoaded() const { return m_librariesLoaded; }

	// Sets the started flag. With `allocate`, a new frame buffer becomes the
	// current frame; without, the device has no buffer. An earlier buffer is
	// freed either way. True (also when the buffer could not be had: the
	// frame is then null).
	bool Startup(bool allocate);
	// Frees the buffer, clears the frame and the started flag.
	void Shutdown();
	// A new frame buffer as the current frame (the earlier one is freed);
	// null when the memory cannot be had.
	uint8_t* SetupBitmapBuffer();
	bool SetDestTexture(uintptr_t texture);

	// Empty on this platform: a read leaves its outputs as the caller set
	// them.
	void SetAttribute(CaptureAttribute attribute, int first, int second);
	void GetAttribute(CaptureAttribute attribute, int* first, int* second) const;

	// False when capturing already.
	bool StartVideoCapture();
	void StopVideoCapture() { m_capturing = false; }

	bool IsStarted() const { return m_started; }
	bool IsCapturing() const { return m_capturing; }
	uint8_t* GetFrame() const { return m_frame; }
	uint8_t* GetOwnedBuffer() const { return m_buffer; }
	uintptr_t GetDestTexture() const { return m_destTexture; }

private:
	void FreeBuffer();

	bool m_librariesLoaded = false;
	bool m_started = false;
	bool m_capturing = false;
	uint8_t* m_buffer = nullptr;
	uint8_t* m_frame = nullptr;
	uintptr_t m_destTexture = 0;
};

// The process-wide capture state.
CaptureDevice& GetCaptureDevice();

// Ask the system to hold back its own interface and release the request.
// This platform has no such interface: both do nothing.
void BeginDelaySystemUI();
void EndDelaySystemUI();

} // namespace Sys
