// The skeleton header's table offsets: absent tables (0xFFFFFFFF) give -1, the others the image position from the
// header or from a base given, and a header that is cut short, of another version or size, or names a table (or a
// base) past the image end is refused whole, naming the word at fault.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "render/scene/skeleton.h"

namespace SkeletonHeaderTests
{

void PutU16(std::vector<uint8_t>& image, size_t at, uint16_t value)
{
	image[at] = static_cast<uint8_t>(value >> 8);
	image[at + 1] = static_cast<uint8_t>(value);
}

void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
	for (int byte = 0; byte < 4; ++byte)
		image[at + byte] = static_cast<uint8_t>(value >> (24 - 8 * byte));
}

// A header at `headerAt` of an image of `size` bytes, its tables at the given offsets.
std::vector<uint8_t> Image(size_t size, size_t headerAt, const std::vector<uint32_t>& tables)
{
	std::vector<uint8_t> image(size, 0);
	PutU16(image, headerAt, 1);
	PutU16(image, headerAt + 2, 48);
	for (size_t table = 0; table < Gfx::kSkeletonTableCount; ++table)
		PutU32(image, headerAt + 16 + table * 4, table < tables.size() ? tables[table] : 0xFFFFFFFFu);
	return image;
}

TEST(SkeletonHeader, OffsetsBecomeImagePositionsAndAbsentTablesMinusOne)
{
	const std::vector<uint8_t> image = Image(128, 16, {48, 0xFFFFFFFFu, 0, 112});
	Gfx::SSkeletonTables tables;
	Core::SImageError error;

	ASSERT_TRUE(Gfx::CSkeletonData::RelocateOffsets(image, 16, std::nullopt, tables, error)) << error.Describe();
	EXPECT_EQ(tables.at[0], 64);
	EXPECT_EQ(tables.at[1], -1);
	EXPECT_EQ(tables.at[2], 16);
	EXPECT_EQ(tables.at[3], 128); // the image end itself: an empty table
	EXPECT_EQ(tables.at[7], -1);

	// With a base the offsets count from there instead.
	ASSERT_TRUE(Gfx::CSkeletonData::RelocateOffsets(image, 16, 0, tables, error)) << error.Describe();
	EXPECT_EQ(tables.at[0], 48);
	EXPECT_EQ(tables.at[3], 112);
}

TEST(SkeletonHeader, RefusalsNameTheWordAtFaultAndGiveNoTable)
{
	struct Case
	{
		const char* name;
		std::vector<uint8_t> image;
		size_t headerAt;
		std::optional<size_t> base;
		Core::EImageFault fault;
		size_t at;
	};
	std::vector<uint8_t> version = Image(64, 0, {16});
	PutU16(version, 0, 2);
	std::vector<uint8_t> size = Image(64, 0, {16});
	PutU16(size, 2, 44);
	const Case cases[] = {
	    {"cut short", std::vector<uint8_t>(47, 0), 0, std::nullopt, Core::EImageFault::Truncated, 0},
	    {"header past the end", Image(64, 0, {}), 65, std::nullopt, Core::EImageFault::Truncated, 65},
	    {"version", version, 0, std::nullopt, Core::EImageFault::Refused, 0},
	    {"size", size, 0, std::nullopt, Core::EImageFault::Refused, 2},
	    {"table past the end", Image(64, 0, {16, 65}), 0, std::nullopt, Core::EImageFault::OffsetPastEnd, 20},
	    {"large offset", Image(64, 8, {0xFFFFFFFEu}), 8, std::nullopt, Core::EImageFault::OffsetPastEnd, 24},
	    {"base past the end", Image(64, 0, {0}), 0, 65, Core::EImageFault::OffsetPastEnd, 0},
	};
	for (const Case& c : cases)
	{
		Gfx::SSkeletonTables tables;
		tables.at[0] = 5;
		Core::SImageError error;
		EXPECT_FALSE(Gfx::CSkeletonData::RelocateOffsets(c.image, c.headerAt, c.base, tables, error)) << c.name;
		EXPECT_EQ(error.fault, c.fault) << c.name;
		EXPECT_EQ(error.at, c.at) << c.name;
		for (int64_t table : tables.at)
			EXPECT_EQ(table, -1) << c.name;
	}
}

} // namespace SkeletonHeaderTests
