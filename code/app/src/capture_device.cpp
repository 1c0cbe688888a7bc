/*
 * Holds the state of one video capture device: its frame buffer, the frame pointer, the
 * destination texture value and the started and capturing flags. Startup drops a former buffer
 * before it may allocate a new one, and Shutdown and the destructor free it through the same
 * FreeBuffer. Attribute names arrive as script checksums and are turned into enumeration values by
 * a table, while setting or reading an attribute has no effect here.
 */
#include "app/capture_device.h"

#include "core/crc.h"
#include "core/mem_alloc.h"

namespace Sys
{

using namespace Crc::literals;

namespace
{

struct AttributeRow
{
	uint32_t name;
	CaptureAttribute attribute;
};

constexpr AttributeRow kAttributes[] = {
    {"auto_brightness"_crc, CaptureAttribute::AutoBrightness},
    {"auto_exposure"_crc, CaptureAttribute::AutoExposure},
    {"auto_gain"_crc, CaptureAttribute::AutoGain},
    {"auto_white_balance"_crc, CaptureAttribute::AutoWhiteBalance},
    {0x2579BE29u, CaptureAttribute::Attribute4},
    {"brightness"_crc, CaptureAttribute::Brightness},
    {"exposure"_crc, CaptureAttribute::Exposure},
    {"gain"_crc, CaptureAttribute::Gain},
    {"mirror"_crc, CaptureAttribute::Mirror},
    {0xEDFE6F3Eu, CaptureAttribute::Attribute9},
    {"saturation"_crc, CaptureAttribute::Saturation},
    {"yuv"_crc, CaptureAttribute::Yuv},
};

} // namespace

CaptureAttribute GetCaptureAttributeIndex(uint32_t name)
{
	// Linear search over the twelve rows; a checksum found in none of them comes back as Unknown,
	// not as an error.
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
	// The comparison has to come before m_buffer is cleared: a frame pointer into the freed buffer
	// would otherwise dangle. One that points elsewhere is kept.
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
	// A second start while capturing answers false and changes nothing.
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
