// What the render tests share: a recording graphics device with its message sink, files served from memory, and
// small DDS files and texture entries of ours.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/video_recording.h"
#include "render/platform/dds_image.h"
#include "render/platform/texture_pixels.h"
#include "render/platform/texture_services.h"
#include "render_device_fixture.h"
#include "render_rig.h"
#include "tex_dict_writer.h"

namespace RenderTestSupport
{

struct Messages final : Host::IDeviceMessages
{
	void DeviceMessage(const char* key, const char* text) override { lines.push_back(std::string(key) + ": " + text); }
	std::vector<std::string> lines;
};

struct RecordingDevice
{
	RecordingDevice() : device(log, Parameters(), messages) {}
	static Host::PresentParameters Parameters() { return TestSupport::BackBuffer(64, 48); }
	Host::VideoLog log;
	Messages messages;
	Host::RecordingGraphicsDevice device;
};

// The recording device alone, a base that comes before the rigs made over it.
struct MadeDevice
{
	RecordingDevice made;
};

// The effect pass rig over a recording device whose depth textures are DF24.
struct RecordingPassRig : MadeDevice, TestSupport::EffectPassRig
{
	RecordingPassRig() : EffectPassRig(made.device, TestSupport::Df24Caps(64, 48)) {}
};

// The built-in shader rig over a recording device whose depth textures are DF24.
struct RecordingBuiltinRig : MadeDevice, TestSupport::BuiltinShaderRig
{
	RecordingBuiltinRig() : BuiltinShaderRig(made.device, TestSupport::Df24Caps(64, 48)) {}
};

struct MemoryFiles final : Vyn::ITextureFiles
{
	bool ReadWhole(const char* name, std::vector<uint8_t>& bytes) override
	{
		reads.push_back(name);
		const auto found = files.find(name);
		if (found == files.end())
		{
			bytes.clear();
			return false;
		}
		bytes = found->second;
		return true;
	}
	std::map<std::string, std::vector<uint8_t>> files;
	std::vector<std::string> reads;
};

// A 2D DDS file of one level in `format` whose pixels are all `pixel` (0xAARRGGBB).
inline std::vector<uint8_t> FlatDds(uint32_t width, uint32_t height, uint32_t pixel, uint32_t format)
{
	std::vector<uint8_t> level;
	VynXenon::EncodePixelsToLevel(format, std::vector<uint32_t>(size_t{width} * height, pixel), width, height, level);
	return VynXenon::WriteDds({VynXenon::EDdsKind::Texture2D, width, height, 1, 1, format}, level);
}

// A 2D A8R8G8B8 DDS file of the given pixels.
inline std::vector<uint8_t> PixelDds(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels)
{
	std::vector<uint8_t> level;
	VynXenon::EncodePixelsToLevel(Host::kFormatA8R8G8B8, pixels, width, height, level);
	return VynXenon::WriteDds({VynXenon::EDdsKind::Texture2D, width, height, 1, 1, Host::kFormatA8R8G8B8}, level);
}

inline ZubTex::STextureEntry Entry(uint32_t name, std::vector<uint8_t> dds, uint8_t formatCode = 0, uint16_t side = 4)
{
	ZubTex::STextureEntry entry;
	entry.name = name;
	entry.width = side;
	entry.height = side;
	entry.formatCode = formatCode;
	entry.dds = std::move(dds);
	return entry;
}

} // namespace RenderTestSupport
