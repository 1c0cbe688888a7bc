// Texture dictionary images and the DDS files inside them. For any bytes: the DDS reader either refuses with a fault
// or hands out a view inside the input whose layout and data the writer writes back to the same reading; the
// dictionary reader either refuses or gives records whose image data lies inside the input; and a dictionary built
// from the bytes on a recording device leaves no device texture behind when it goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_log.h"
#include "host/video_recording.h"
#include "render/platform/dds_image.h"
#include "render/scene/tex_dict.h"

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole)
{
	return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

struct Messages final : Host::IDeviceMessages
{
	void DeviceMessage(const char*, const char*) override {}
};

struct NoFiles final : Vyn::ITextureFiles
{
	bool ReadWhole(const char*, std::vector<uint8_t>& bytes) override
	{
		bytes.clear();
		return false;
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::span<const uint8_t> input(data, size);

	VynXenon::SDdsImage dds;
	Core::SImageError ddsError;
	if (VynXenon::ReadDds(input, dds, ddsError))
	{
		Check(Inside(dds.data, input) && dds.data.size() == VynXenon::DdsDataBytes(dds.layout));
		const std::vector<uint8_t> written = VynXenon::WriteDds(dds.layout, dds.data);
		VynXenon::SDdsImage again;
		Core::SImageError againError;
		Check(VynXenon::ReadDds(written, again, againError) && again.layout == dds.layout &&
		      std::vector<uint8_t>(again.data.begin(), again.data.end()) ==
		          std::vector<uint8_t>(dds.data.begin(), dds.data.end()));
	}
	else
		Check(ddsError.Failed());

	Vyn::STexDictImage image;
	Core::SImageError imageError;
	const bool read = Vyn::ReadTexDictImage(input, image, imageError);
	Check(read != imageError.Failed());
	if (read)
	{
		Check(image.records.size() == image.count && image.tableBits <= Vyn::kTexDictMaxTableBits);
		for (const VynXenon::sTexture& record : image.records)
			Check(Inside(record.imageData, input));
	}

	Host::VideoLog log;
	Messages messages;
	Host::PresentParameters parameters;
	parameters.backBufferWidth = 16;
	parameters.backBufferHeight = 16;
	Host::RecordingGraphicsDevice device(log, parameters, messages);
	NoFiles files;
	{
		std::string error;
		auto dictionary = Vyn::CXboxTexDict::CreateFromImage({device, files}, 1, input, &error);
		Check((dictionary != nullptr) == read);
		if (dictionary != nullptr)
		{
			Check(dictionary->GetTextureCount() + dictionary->GetRefusedCount() == image.count);
			dictionary->FindTextureByName("gem_green.png");
			dictionary->Flush(false);
		}
	}
	Check(device.GetLiveResourceCount() == 0);
	return 0;
}
