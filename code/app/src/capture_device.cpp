#include "app/capture_device.h"

#include "core/crc.h"
#include "core/mem_alloc.h"

namespace Sys
{

namespace
{

struct AttributeRow
{
	uint32_t name;
	CaptureAttribute attribute;
};

constexpr AttributeRow kAttributes[] = {
    {Crc::NameChecksum("auto_brightness"), CaptureAttribute::AutoBrightness},
    {Crc::NameChecksum("auto_exposure"), CaptureAttribute::AutoExposure},
    {Crc::NameChecksum("auto_gain"), CaptureAttribute::AutoGain},
    {Crc::NameChecksum("auto_white_balance"), CaptureAttribute::AutoWhiteBalance},
    {0x2579BE29u, CaptureAttribute::Attribute4},
    {Crc::NameChecksum("brightness"), CaptureAttribute::Brightness},
    {Crc::NameChecksum("exposure"), CaptureAttribute::Exposure},
    {Crc::NameChecksum("gain"), CaptureAttribute::Gain},
    {Crc::NameChecksum("mirror"), CaptureAttribute::Mirror},
    {0xEDFE6F3Eu, CaptureAttribute::Attribute9},
    {Crc::NameChecksum("saturation"), CaptureAttribute::Saturation},
    {Crc::NameChecksum("yuv"), CaptureAttribute::Yuv},
};

} // namespace

CaptureAttribute GetCaptureAttributeIndex(uint32_t name)
{
	for (const AttributeRow& row : kAttributes)
	{
		if (row.name == name)
			return row.attribute;
	}
	return CaptureAttribute::Unknown;
}

CaptureDevice::~CaptureDevice() { FreeBuffer(); }

void CaptureDevice::FreeBuffer()
{
	if (m_frame == m_buffer)
		m_frame = nullptr;
	if (m_buffer != nullptr)
		Mem::AlignedFree(m_buffer);
	m_buffer = nullptr;
}

bool CaptureDevice::Startup(bool allocate)
{
	m_started = true;
	FreeBuffer();
	m_frame = nullptr;
	if (allocate)
		SetupBitmapBuffer();
	return true;
}

void CaptureDevice::Shutdown()
{
	FreeBuffer();
	m_frame = nullptr;
	m_started = false;
}

uint8_t* CaptureDevice::SetupBitmapBuffer()
{
	// A second set-up without a shutdown replaces the buffer instead of
	// losing the first one.
	FreeBuffer();
	m_buffer = static_cast<uint8_t*>(Mem::AlignedAlloc(kFrameBytes));
	m_frame = m_buffer;
	return m_frame;
}

bool CaptureDevice::SetDestTexture(uintptr_t texture)
{
	m_destTexture = texture;
	return true;
}

void CaptureDevice::SetAttribute(CaptureAttribute, int, int) {}

void CaptureDevice::GetAttribute(CaptureAttribute, int*, int*) const {}

bool CaptureDevice::StartVideoCapture()
{
	if (m_capturing)
		return false;
	m_capturing = true;
	return true;
}

CaptureDevice& GetCaptureDevice()
{
	static CaptureDevice device;
	return device;
}

void BeginDelaySystemUI() {}

void EndDelaySystemUI() {}

} // namespace Sys
