// A small builder of ".ske" skeleton images (big-endian) for tests and fuzz seeds: bones with their names, parents,
// mirrors, level-of-detail bytes and bind pose; the inverse bind matrix of a bone defaults to the inverse of its
// bind translation (no rotation). Tables are laid out after the 48-byte header in file order; Patch changes a word
// afterwards to make broken images.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "core/math.h"

namespace TestSupport
{

struct SSkeletonBone
{
	uint32_t name = 0;
	uint32_t parent = 0;
	int32_t mirror = -1;
	uint8_t lod = 0;
	Mth::Vector bindTranslation{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Quat bindRotation{0.0f, 0.0f, 0.0f, 1.0f};
};

class CSkeletonImage
{
public:
	// Header word positions of each table offset.
	enum : size_t
	{
		kNamesAt = 16,
		kParentsAt = 20,
		kThirdAt = 24,
		kMirrorsAt = 28,
		kLodsAt = 32,
		kInverseBindAt = 36,
		kTranslationsAt = 40,
		kRotationsAt = 44,
	};

	std::vector<SSkeletonBone> bones;

	CSkeletonImage& Bone(uint32_t name, uint32_t parent, Mth::Vector translation = {0.0f, 0.0f, 0.0f, 1.0f},
	                     uint8_t lod = 0, int32_t mirror = -1)
	{
		bones.push_back({name, parent, mirror, lod, translation, {0.0f, 0.0f, 0.0f, 1.0f}});
		return *this;
	}

	// The image; the inverse bind matrix of each bone undoes the sum of the bind translations up its chain.
	std::vector<uint8_t> Build() const
	{
		const size_t n = bones.size();
		std::vector<uint8_t> image(48, 0);
		PutU16(image, 0, 1);
		PutU16(image, 2, 48);
		PutU32(image, 4, static_cast<uint32_t>(n));
		PutU32(image, 8, 0xA1B2C3D4u);
		PutU32(image, 12, 0x01020304u);
		const auto table = [&](size_t word) { PutU32(image, word, static_cast<uint32_t>(image.size())); };
		table(kNamesAt);
		for (const SSkeletonBone& b : bones)
			AppendU32(image, b.name);
		table(kParentsAt);
		for (const SSkeletonBone& b : bones)
			AppendU32(image, b.parent);
		table(kThirdAt);
		for (const SSkeletonBone& b : bones)
			AppendU32(image, b.name ^ 0x5A5A5A5Au);
		table(kMirrorsAt);
		for (const SSkeletonBone& b : bones)
			AppendU32(image, static_cast<uint32_t>(b.mirror));
		table(kLodsAt);
		for (const SSkeletonBone& b : bones)
			image.push_back(b.lod);
		while (image.size() % 4 != 0)
			image.push_back(0);
		table(kInverseBindAt);
		for (size_t i = 0; i < n; ++i)
		{
			const Mth::Vector at = ModelPosition(i);
			const Mth::Matrix inverse(Mth::Vector(1, 0, 0, 0), Mth::Vector(0, 1, 0, 0), Mth::Vector(0, 0, 1, 0),
			                          Mth::Vector(-at.x, -at.y, -at.z, 1));
			for (int r = 0; r < 4; ++r)
				for (int c = 0; c < 4; ++c)
					AppendF32(image, inverse[r][c]);
		}
		table(kTranslationsAt);
		for (size_t i = 0; i < n + 2; ++i)
		{
			const Mth::Vector t = i < n ? bones[i].bindTranslation : Mth::Vector(0, 0, 0, 1);
			for (int c = 0; c < 4; ++c)
				AppendF32(image, t[c]);
		}
		table(kRotationsAt);
		for (size_t i = 0; i < n + 2; ++i)
		{
			const Mth::Quat q = i < n ? bones[i].bindRotation : Mth::Quat();
			for (int c = 0; c < 4; ++c)
				AppendF32(image, q[c]);
		}
		return image;
	}

	// The bind position of bone i in the model: the bind translations summed up the parent chain.
	Mth::Vector ModelPosition(size_t i) const
	{
		Mth::Vector at(0, 0, 0, 1);
		for (size_t bone = i;;)
		{
			at.x += bones[bone].bindTranslation.x;
			at.y += bones[bone].bindTranslation.y;
			at.z += bones[bone].bindTranslation.z;
			const size_t parent = ParentIndex(bone);
			if (parent == bone)
				break;
			bone = parent;
		}
		return at;
	}

	static void PutU16(std::vector<uint8_t>& image, size_t at, uint16_t value)
	{
		image[at] = static_cast<uint8_t>(value >> 8);
		image[at + 1] = static_cast<uint8_t>(value);
	}
	static void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
	{
		for (size_t byte = 0; byte < 4; ++byte)
			image[at + byte] = static_cast<uint8_t>(value >> (24 - 8 * byte));
	}
	static uint32_t GetU32(const std::vector<uint8_t>& image, size_t at)
	{
		return (uint32_t{image[at]} << 24) | (uint32_t{image[at + 1]} << 16) | (uint32_t{image[at + 2]} << 8) |
		       uint32_t{image[at + 3]};
	}

private:
	size_t ParentIndex(size_t bone) const
	{
		for (size_t j = 0; j < bones.size(); ++j)
			if (bones[bone].parent != 0 && bones[j].name == bones[bone].parent && j != bone)
				return j;
		return bone;
	}
	static void AppendU32(std::vector<uint8_t>& image, uint32_t value)
	{
		image.resize(image.size() + 4);
		PutU32(image, image.size() - 4, value);
	}
	static void AppendF32(std::vector<uint8_t>& image, float value)
	{
		AppendU32(image, std::bit_cast<uint32_t>(value));
	}
};

} // namespace TestSupport
