// Texture records: the format a code creates, creation refusals that leave no texture, release by ownership, and
// records decoded from their big-endian bytes.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "render/platform/texture_record.h"

namespace TextureRecordTests
{

using namespace RenderTestSupport;
using namespace VynXenon;

// Drives texture records through creation, copying, release and decoding, and judges them by the
// state they end in. Where a device is needed, the test makes its own recording device and asks it
// for a texture's description, its pixels and the number of live resources, which has to be back
// at zero at the end. Records are released by hand with the device as an argument, so a test pairs
// what it creates with a release before it counts. The decoding test needs no device: it encodes a
// record into a byte buffer, reads it back, then damages the same buffer.
struct CodeCase
{
	uint8_t code;
	uint32_t format;
};

TEST(TextureRecord, FormatCodesCreateTheirFormats)
{
	// 0 and 7 (and anything unknown) are A8R8G8B8; 6 behaves as 5. The file is A8R8G8B8 each time, so the
	// device texture's format is the code's, not the file's.
	const CodeCase cases[] = {
	    {0, Host::kFormatA8R8G8B8}, {1, Host::kFormatDXT1},     {2, Host::kFormatDXT2},
	    {3, Host::kFormatDXT3},     {4, Host::kFormatDXT4},     {5, Host::kFormatDXT5},
	    {6, Host::kFormatDXT5},     {7, Host::kFormatA8R8G8B8}, {200, Host::kFormatA8R8G8B8},
	};
	RecordingDevice made;
	const std::vector<uint8_t> file = FlatDds(4, 4, 0xFF00FF00, Host::kFormatA8R8G8B8);
	for (const CodeCase& test : cases)
	{
		SCOPED_TRACE(static_cast<int>(test.code));
		EXPECT_EQ(FormatFromCode(test.code), test.format);
		sTexture record;
		record.formatCode = test.code;
		// The record only views these bytes, so the file has to outlive it; here it is built once,
		// outside the loop.
		record.imageData = file;
		ASSERT_EQ(record.CreateFromFileData(made.device), ETextureResult::Ok);
		ASSERT_TRUE(record.texture);
		EXPECT_EQ(made.device.GetTextureDesc(record.texture).format, test.format);
		// The pixels made it through the conversion.
		std::vector<uint32_t> pixels;
		ASSERT_TRUE(ReadTopLevelPixels(made.device, record.texture, pixels));
		// Exact equality holds even for the DXT formats: the block is one flat colour, and full
		// green with no red or blue survives 5:6:5 storage unchanged.
		EXPECT_EQ(pixels, std::vector<uint32_t>(16, 0xFF00FF00));
		// Released through the device, one texture per case, or the count after the loop would not
		// be zero.
		made.device.Release(record.texture);
	}
	EXPECT_EQ(made.device.GetLiveResourceCount(), 0u);
}

TEST(TextureRecord, FailedCreationsLeaveNoTexture)
{
	RecordingDevice made;
	std::vector<uint8_t> cut = FlatDds(4, 4, 0xFFFFFFFF, Host::kFormatDXT1);
	// A 4x4 DXT1 level is a single 8-byte block, so this leaves 7 bytes of pixel data behind an
	// intact header.
	cut.pop_back();
	const std::vector<uint8_t> flat = FlatDds(4, 4, 0xFFFFFFFF, Host::kFormatDXT1);
	struct Case
	{
		const char* name;
		uint8_t kind;
		// Null stands for a record that was never given data. The vectors pointed to are declared
		// above the table and outlive it.
		const std::vector<uint8_t>* file;
		ETextureResult result;
	} cases[] = {
	    {"no data", 0, nullptr, ETextureResult::NoImage},
	    {"cut DDS file", 0, &cut, ETextureResult::BadImage},
	    {"a 2D file in a cube record", kRecordKindCube, &flat, ETextureResult::KindMismatch},
	    {"a 2D file in a volume record", kRecordKindVolume, &flat, ETextureResult::KindMismatch},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		sTexture record;
		record.kind = test.kind;
		// Code 1 is DXT1, the format of both files, so the format cannot be what causes a refusal.
		record.formatCode = 1;
		if (test.file != nullptr)
			record.imageData = *test.file;
		EXPECT_EQ(record.CreateFromFileData(made.device), test.result);
		EXPECT_FALSE(record.texture);
		// A refusal also drops the view of the file's bytes, not just the texture.
		EXPECT_TRUE(record.imageData.empty());
	}
	// The device refusing a size leaves nothing either.
	sTexture record;
	// CreateEmpty returns only a bool, so the reason is read from lastResult.
	EXPECT_FALSE(record.CreateEmpty(made.device, 9000, 4, 1, Host::kFormatA8R8G8B8));
	EXPECT_FALSE(record.texture);
	EXPECT_EQ(record.lastResult, ETextureResult::DeviceRefused);
	EXPECT_EQ(made.device.GetLiveResourceCount(), 0u);
}

TEST(TextureRecord, ReleaseFollowsOwnership)
{
	RecordingDevice made;
	sTexture owner;
	ASSERT_TRUE(owner.CreateEmpty(made.device, 8, 4, 1, Host::kFormatA8R8G8B8));
	EXPECT_EQ(owner.flags & kRecordOwnsTexture, kRecordOwnsTexture);
	EXPECT_EQ(owner.width, 8);
	EXPECT_EQ(owner.storedHeight, 4);
	sTexture borrower;
	// Only the handle is copied. The ownership flag stays clear in the borrower, so its Release
	// must leave both the handle and the texture alone.
	borrower.texture = owner.texture;
	borrower.Release(made.device);
	EXPECT_TRUE(borrower.texture);
	EXPECT_EQ(made.device.GetLiveResourceCount(), 1u);
	owner.Release(made.device);
	EXPECT_FALSE(owner.texture);
	EXPECT_EQ(made.device.GetLiveResourceCount(), 0u);
}

TEST(TextureRecord, CopyingOverARecordReleasesOnlyTheTextureItOwned)
{
	enum class ETarget
	{
		Owning,
		Borrowing,
		Itself,
	};
	const std::pair<const char*, ETarget> cases[] = {
	    {"a record owning a texture", ETarget::Owning},
	    {"a record borrowing the source's texture", ETarget::Borrowing},
	    {"the source itself", ETarget::Itself},
	};
	for (const auto& [what, target] : cases)
	{
		SCOPED_TRACE(what);
		// A new device for each case starts the live count at zero.
		RecordingDevice made;
		sTexture source;
		ASSERT_TRUE(source.CreateEmpty(made.device, 8, 4, 1, Host::kFormatA8R8G8B8));
		sTexture other;
		if (target == ETarget::Owning)
			ASSERT_TRUE(other.CreateEmpty(made.device, 4, 4, 1, Host::kFormatDXT1));
		else if (target == ETarget::Borrowing)
			other.texture = source.texture;
		// For Itself this refers to the source, so CopyFrom gets the same record on both sides.
		sTexture& copy = target == ETarget::Itself ? source : other;
		ASSERT_TRUE(copy.CopyFrom(made.device, source));
		// 8 is the source's width. The owning target started 4 wide, so keeping its old texture
		// would show here.
		EXPECT_EQ(made.device.GetTextureDesc(copy.texture).width, 8u);
		// The copy and, unless it was copied over, the source: nothing else is left alive.
		EXPECT_EQ(made.device.GetLiveResourceCount(), target == ETarget::Itself ? 1u : 2u);
		copy.Release(made.device);
		if (target != ETarget::Itself)
			source.Release(made.device);
		EXPECT_EQ(made.device.GetLiveResourceCount(), 0u);
	}
}

TEST(TextureRecord, DecodesBigEndianRecordsAndChecksTheirData)
{
	sTexture source;
	source.version = 10;
	source.recordSize = 40;
	source.flags = 0x4;
	source.kind = 5;
	source.name = 0x12345678;
	source.storedWidth = 0x0102;
	source.height = 0x0304;
	source.mipLevels = 3;
	source.bitDepth = 32;
	source.formatCode = 6;
	source.dataSize = 8;
	// 40 bytes of record followed by the 8 bytes of data that dataSize announces.
	std::vector<uint8_t> image(48);
	EncodeTextureRecord(source, 40, 0xFFFFFFFFu, std::span<uint8_t, kTextureRecordBytes>(image.data(), 40));
	EXPECT_EQ(image[4], 0x12);
	EXPECT_EQ(image[8], 0x01);
	// The data offset is the big-endian word at bytes 28 to 31, so its low byte, 40, comes last.
	EXPECT_EQ(image[31], 40);

	Core::CByteReader reader(image);
	sTexture decoded;
	Core::SImageError error;
	ASSERT_TRUE(DecodeTextureRecord(reader, decoded, error)) << error.Describe();
	EXPECT_EQ(decoded.name, source.name);
	EXPECT_EQ(decoded.kind, 5);
	EXPECT_EQ(decoded.storedWidth, 0x0102);
	EXPECT_EQ(decoded.height, 0x0304);
	EXPECT_EQ(decoded.formatCode, 6);
	// Decoding copies no data: the view points into the image, which must outlive the record.
	EXPECT_EQ(decoded.imageData.data(), image.data() + 40);
	EXPECT_EQ(decoded.imageData.size(), 8u);

	// Data one byte past the image end, and an offset past it, are refused.
	image.pop_back();
	// 47 bytes remain, while the data runs from 40 to 48.
	Core::CByteReader shortReader(image);
	Core::SImageError shortError;
	EXPECT_FALSE(DecodeTextureRecord(shortReader, decoded, shortError));
	EXPECT_EQ(shortError.fault, Core::EImageFault::DataPastEnd);
	// Sets the offset's high byte, making it 0x7F000028, so the start itself is now past the end
	// and the fault differs.
	image[28] = 0x7F;
	Core::CByteReader farReader(image);
	Core::SImageError farError;
	EXPECT_FALSE(DecodeTextureRecord(farReader, decoded, farError));
	EXPECT_EQ(farError.fault, Core::EImageFault::OffsetPastEnd);
}

} // namespace TextureRecordTests
