// Texture dictionary images and the DDS files inside them. For any bytes: the DDS reader either refuses with a fault
// or hands out a view inside the input whose layout and data the writer writes back to the same reading; the
// dictionary reader either refuses or gives records whose image data lies inside the input; a dictionary built from
// the bytes on a recording device, and a texture built from them as a single image file, take edits whatever sizes
// their records report; and neither leaves a device texture behind when it goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "host/video_recording.h"
#include "render/platform/dds_image.h"
#include "render/platform/tex_dict.h"
#include "render/platform/texture.h"
#include "render_quiet.h"

namespace FuzzTarget_texture_dictionary
{

namespace
{

using FuzzRender::Check;
using FuzzRender::Messages;

bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole)
{
	return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

struct NoFiles final : Vyn::ITextureFiles
{
	bool ReadWhole(const char*, std::vector<uint8_t>& bytes) override
	{
		bytes.clear();
		return false;
	}
};

// An edit copy, a few edits of the whole image and the copy stored back: each edit must work on any texture that
// has an edit copy.
void Edit(Vyn::CTexture& texture)
{
	if (!texture.MakeEditCopy())
		return;
	Check(texture.Tint({200, 100, 50, 128}, false));
	Check(texture.DrawBorder({1, 2, 3, 4}));
	Check(texture.Scroll(1, -1, false));
	Check(texture.FlipVertical());
	std::vector<uint32_t> corner(4);
	Check(texture.CopyRectOut(corner, -1, -1, 2, 2));
	texture.StoreEditCopy();
	texture.FreeEditCopy();
}

} // namespace

ZUB_FUZZ_TARGET(texture_dictionary)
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
			for (const VynXenon::sTexture& record : image.records)
			{
				if (Vyn::CTexture* texture = dictionary->FindTexture(record.name))
					Edit(*texture);
			}
			dictionary->Flush(false);
		}
	}
	Check(device.GetLiveResourceCount() == 0);
	{
		Vyn::CXboxTexture single(device, &files);
		if (single.InitFromRecord(input))
			Edit(single);
	}
	Check(device.GetLiveResourceCount() == 0);
	return 0;
}

} // namespace FuzzTarget_texture_dictionary
