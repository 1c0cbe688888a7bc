/*
 * Builds a whole skeleton image in memory and hands it over only once it is complete.
 * BuildSkeletonFile first checks the bone count and the parent order, then reserves all eight
 * tables through Table, so each offset is known before any cell is filled. One pass writes the
 * per-bone tables, and a second, two entries longer, writes the bind pose. Put32 and PutFloat
 * store big-endian whatever the host's order, into space that must already exist.
 */
#include "skeleton_build.h"

#include <bit>

namespace SceneTool
{
namespace SkeletonBuildDetail
{
namespace
{

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void PutFloat(std::vector<uint8_t>& bytes, size_t at, float value) { Put32(bytes, at, std::bit_cast<uint32_t>(value)); }

// A table of `bytes` at the end of the image, on a 16-byte boundary; its offset.
size_t Table(std::vector<uint8_t>& image, size_t bytes)
{
	// Rounds the end up to a multiple of 16: with 3 bones the first table takes bytes 48 to 59, so
	// the second starts at 64. The result is an offset because a later resize may move the
	// storage.
	const size_t at = (image.size() + 15) / 16 * 16;
	image.resize(at + bytes, 0);
	return at;
}

// The bone whose name swaps a final "_l" for "_r" or back; -1 when none.
int32_t Mirror(const std::vector<SBone>& bones, const SBone& bone)
{
	const std::string& name = bone.name;
	// The length test refuses a bare "_l"; "arm_l" looks for "arm_r", and the first bone of that
	// name wins.
	if (name.size() < 3 || name[name.size() - 2] != '_')
		return -1;
	const char side = name.back();
	if (side != 'l' && side != 'r')
		return -1;
	const std::string partner = name.substr(0, name.size() - 1) + (side == 'l' ? 'r' : 'l');
	for (size_t i = 0; i < bones.size(); ++i)
		if (bones[i].name == partner)
			return static_cast<int32_t>(i);
	return -1;
}

} // namespace
} // namespace SkeletonBuildDetail

bool BuildSkeletonFile(const std::vector<SBone>& bones, std::vector<uint8_t>& out, std::string& error)
{
	using namespace SkeletonBuildDetail;
	const size_t count = bones.size();
	if (count == 0 || count > kMaxBones)
		return error = "a skeleton has 1 to " + std::to_string(kMaxBones) + " bones, not " + std::to_string(count),
		       false;
	for (size_t i = 0; i < count; ++i)
	{
		// The first bone must be the only one without a parent, and each other bone's parent index
		// must be lower than its own.
		if ((i == 0) != (bones[i].parent < 0) || bones[i].parent >= static_cast<int>(i))
			return error = "bone \"" + bones[i].name + "\" does not come after its parent, or is a second root", false;
	}

	std::vector<uint8_t> image(kSkeletonHeaderBytes, 0);
	image[1] = 1;                    // version
	image[3] = kSkeletonHeaderBytes; // header size
	Put32(image, 4, static_cast<uint32_t>(count));
	const size_t entries = count + 2;
	// A braced list is evaluated left to right, which is what puts the tables into the image in
	// header order.
	const size_t tables[8] = {
	    Table(image, 4 * count), Table(image, 4 * count),  Table(image, 4 * count),    Table(image, 4 * count),
	    Table(image, count),     Table(image, 64 * count), Table(image, 16 * entries), Table(image, 16 * entries),
	};
	for (size_t t = 0; t < 8; ++t)
		Put32(image, 16 + 4 * t, static_cast<uint32_t>(tables[t]));
	for (size_t i = 0; i < count; ++i)
	{
		const SBone& bone = bones[i];
		Put32(image, tables[0] + 4 * i, bone.checksum);
		Put32(image, tables[1] + 4 * i, bone.parent < 0 ? 0u : bones[static_cast<size_t>(bone.parent)].checksum);
		Put32(image, tables[2] + 4 * i, bone.checksum);
		// The -1 of a bone without a partner is stored as 0xFFFFFFFF.
		Put32(image, tables[3] + 4 * i, static_cast<uint32_t>(Mirror(bones, bone)));
		image[tables[4] + i] = bone.lod;
		for (size_t k = 0; k < 16; ++k)
			PutFloat(image, tables[5] + 64 * i + 4 * k, bone.inverseBind[k]);
	}
	for (size_t i = 0; i < entries; ++i)
	{
		const SBone* bone = i < count ? &bones[i] : nullptr;
		for (size_t c = 0; c < 3; ++c)
		{
			PutFloat(image, tables[6] + 16 * i + 4 * c, bone != nullptr ? bone->translation[c] : 0.0f);
			PutFloat(image, tables[7] + 16 * i + 4 * c, bone != nullptr ? -bone->rotation[c] : 0.0f);
		}
		PutFloat(image, tables[6] + 16 * i + 12, 1.0f);
		PutFloat(image, tables[7] + 16 * i + 12, bone != nullptr ? bone->rotation[3] : 1.0f);
	}
	out = std::move(image);
	return true;
}

} // namespace SceneTool
