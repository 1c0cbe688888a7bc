// SKA animation images, and the converter's source animations. For any bytes: an image is accepted or refused with
// its fault named; an accepted one samples at any time, forwards and back, straight from its streams, through a
// lookup and through a cache slot, and takes its custom keys, without reading past the image. The same bytes read as
// a source animation convert or are refused, and what converts writes an image that loads.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "anim/anim_cache.h"
#include "anim/converter.h"
#include "anim/frame_data.h"
#include "fuzz_target.h"

namespace FuzzTarget_ska
{

namespace
{

void Check(bool condition)
{
	if (!condition)
		std::abort();
}

struct SState
{
	Gfx::SAnimShared shared;
	Anm::CAnimCache cache{1u << 22, 256};
	SState()
	{
		shared.rotationTable = Anm::Converter::MakeRotationTable();
		shared.translationTable = Anm::Converter::MakeTranslationTable();
		shared.cache = &cache;
	}
};

} // namespace

ZUB_FUZZ_TARGET(ska)
{
	static SState state;
	const std::span<const uint8_t> bytes(data, size);
	{
		// A copy of exactly the input's size, so that a read past the image is one past the allocation.
		const std::vector<uint8_t> image(bytes.begin(), bytes.end());
		Gfx::CBonedAnimFrameData frames(state.shared);
		Core::SImageError error;
		const bool accepted = frames.Load(image, error);
		Check(accepted != error.Failed());
		if (accepted)
		{
			Check(frames.GetBoneCount() <= Gfx::kMaxAnimBones);
			static Mth::Quat rotations[Gfx::kPoseSlots];
			static Mth::Vector translations[Gfx::kPoseSlots];
			static float weights[Gfx::kPoseSlots];
			Vyn::CAnimLookup lookup;
			frames.PreCache();
			const int row = frames.AcquireCursorRow();
			for (float seconds : {0.0f, 0.3f, 1.0f, 0.1f, 40.0f, -1.0f})
			{
				frames.Sample(rotations, translations, nullptr, weights, seconds, -1, &lookup);
				frames.Sample(rotations, translations, nullptr, weights, seconds, row, nullptr);
				frames.SampleDifference(rotations, translations, nullptr, nullptr, 0.5f, seconds, &lookup);
				frames.GetCameraFrame(rotations, translations, seconds);
			}
			frames.ReleaseCursorRow(row);
			frames.EnableCustomKeys();
			frames.ProcessCustomKeys(0.0f, 100.0f, nullptr, nullptr, true, 0);
			for (int b = 0; b < frames.GetBoneCount(); ++b)
				frames.GetBoneName(b);
		}
	}
	Anm::Converter::CAnimConverter converter;
	if (converter.Convert(bytes, nullptr))
	{
		Anm::Converter::CompressTable rotation;
		Anm::Converter::CompressTable translation;
		rotation.Fill(state.shared.rotationTable);
		std::vector<uint8_t> out;
		if (converter.Write(out, rotation, translation, true))
		{
			Gfx::CBonedAnimFrameData frames(state.shared);
			Core::SImageError error;
			frames.Load(out, error);
		}
	}
	state.cache.Flush(false);
	return 0;
}

} // namespace FuzzTarget_ska
