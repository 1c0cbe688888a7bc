// The bit stream and the ragdoll pose stream: bit order, sizes, refusals at the buffer's end, the pose round trip and
// streams that are cut short or carry wrong counts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gel/physics/bit_stream.h"

namespace BitStreamTests
{

// Written and expected bytes are both decoded with CBitReader and compared value by value, so
// padding bits never decide a case. The sign extension check at the end uses one literal byte.
TEST(BitStream, WritesAndReadsMostSignificantBitFirst)
{
	struct SWrite
	{
		uint32_t value;
		uint32_t count;
	};
	struct SCase
	{
		const char* title;
		std::vector<SWrite> writes;
		bool flush;
		std::vector<uint8_t> bytes;
		uint32_t byteCount;
	};
	// Bits fill a byte from its top: 101 followed by 1100110 lines up as 10111001 10, which is
	// 0xB9 and then 0x80 once padded. A value wider than its count keeps its low bits, so 0x1FF in
	// 8 bits gives 0xFF.
	const SCase cases[] = {
	    {"0x1FF in 8 bits is 0xFF", {{0x1FF, 8}}, false, {0xFF}, 1},
	    {"3 bits then 7 bits, flushed: two bytes", {{0b101, 3}, {0b1100110, 7}}, true, {0xB9, 0x80}, 2},
	    {"a flush of an empty byte adds nothing", {{0xAB, 8}}, true, {0xAB}, 1},
	    {"32 bits across five bytes", {{0xF, 4}, {0x12345678, 32}}, false, {0xF1, 0x23, 0x45, 0x67, 0x80}, 5},
	};
	for (const SCase& row : cases)
	{
		std::array<uint8_t, 8> buffer{};
		buffer.fill(0x55); // old contents are overwritten bit by bit
		// The span is cut to the expected length, so a writer that needs one byte more fails in
		// WriteBits instead of spilling into the rest of the array.
		Phys::CBitWriter writer(std::span<uint8_t>(buffer.data(), row.bytes.size()));
		for (const SWrite& write : row.writes)
			EXPECT_TRUE(writer.WriteBits(write.value, write.count)) << row.title;
		if (row.flush)
			writer.Flush();
		// A partly filled byte counts as a whole one: 4 + 32 = 36 bits report 5 bytes, even
		// without a flush.
		EXPECT_EQ(writer.GetByteCount(), row.byteCount) << row.title;
		// The trailing bits of a partly filled byte are whatever the writer left: compare the written bits.
		Phys::CBitReader reader(std::span<const uint8_t>(buffer.data(), row.bytes.size()));
		Phys::CBitReader expected(row.bytes);
		for (const SWrite& write : row.writes)
		{
			uint32_t got = 0;
			uint32_t want = 0;
			ASSERT_TRUE(reader.ReadBits(write.count, got)) << row.title;
			ASSERT_TRUE(expected.ReadBits(write.count, want)) << row.title;
			EXPECT_EQ(got, want) << row.title;
		}
	}
	// Signed reads extend the top bit.
	const std::array<uint8_t, 1> signedBits{0b10101100};
	// The byte splits as 101, 011, 00. In three bits 101 is 5 - 8 = -3, while 011 has a clear top
	// bit and stays 3.
	Phys::CBitReader reader(signedBits);
	int32_t value = 0;
	ASSERT_TRUE(reader.ReadSignedBits(3, value));
	EXPECT_EQ(value, -3);
	ASSERT_TRUE(reader.ReadSignedBits(3, value));
	EXPECT_EQ(value, 3);
}

TEST(BitStream, NeitherSidePassesTheBuffersEnd)
{
	std::array<uint8_t, 2> buffer{};
	Phys::CBitWriter writer(buffer);
	EXPECT_TRUE(writer.WriteBits(0x3FF, 10));
	EXPECT_FALSE(writer.WriteBits(0x7F, 7)) << "17 bits do not fit in two bytes";
	EXPECT_TRUE(writer.Failed());
	EXPECT_FALSE(writer.WriteBits(1, 1)) << "a failed stream stays failed";
	// A refused write takes no part of its value: 10 + 7 would pass 16, and the count stays at 10
	// instead of stopping at the buffer's end.
	EXPECT_EQ(writer.GetBitCount(), 10u);

	Phys::CBitReader reader(buffer);
	uint32_t value = 0;
	EXPECT_TRUE(reader.ReadBits(16, value));
	EXPECT_FALSE(reader.ReadBits(1, value));
	EXPECT_FALSE(Phys::CBitReader(buffer).ReadBits(33, value)) << "more than 32 bits at once";

	std::array<uint8_t, 2> bits{};
	// SetBit and TestBit number bits from the low end of each byte, unlike the stream: bit 9 is
	// bit 1 of byte 1, hence 0x02. Bit 16 would be in byte 2, which the array does not have.
	Phys::SetBit(bits, 9, true);
	Phys::SetBit(bits, 16, true); // past the end: nothing
	EXPECT_EQ(bits[1], 0x02);
	EXPECT_TRUE(Phys::TestBit(bits, 9));
	EXPECT_FALSE(Phys::TestBit(bits, 16));
	Phys::SetBit(bits, 9, false);
	EXPECT_EQ(bits[1], 0);
}

// Three bodies that between them cover both awake states, a quarter turn about y, negative and
// large coordinates, and a unit rotation whose w is negative. The tests count on there being
// exactly three.
std::vector<Phys::SPoseBody> SamplePose()
{
	const float half = std::sqrt(0.5f);
	return {
	    {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, true},
	    {{-3.25f, 0.5f, 120.0f}, {0.0f, half, 0.0f, half}, false},
	    {{8000.0f, -8000.0f, 0.001f}, {0.5f, 0.5f, 0.5f, -0.5f}, true},
	};
}

TEST(RagdollPose, ARoundTripKeepsEveryBodyWithinItsPrecision)
{
	const std::vector<Phys::SPoseBody> pose = SamplePose();
	const std::vector<uint8_t> bytes = Phys::WriteRagdollPose(pose);
	ASSERT_EQ(bytes.size(), Phys::RagdollPoseSize(3));
	std::vector<Phys::SPoseBody> read;
	std::string error;
	ASSERT_TRUE(Phys::ReadRagdollPose(bytes, read, error)) << error;
	ASSERT_EQ(read.size(), pose.size());
	for (size_t i = 0; i < pose.size(); ++i)
	{
		// Rounding to the nearest stored step is off by at most half a step, which is 0.5 /
		// kPosePositionScale in world units.
		EXPECT_NEAR(read[i].position.x, pose[i].position.x, 0.5f / Phys::kPosePositionScale) << i;
		EXPECT_NEAR(read[i].position.y, pose[i].position.y, 0.5f / Phys::kPosePositionScale) << i;
		EXPECT_NEAR(read[i].position.z, pose[i].position.z, 0.5f / Phys::kPosePositionScale) << i;
		// The same turn (a quaternion and its negation turn alike), with w kept positive.
		const Host::PhysicsRotation& q = read[i].rotation;
		const Host::PhysicsRotation& p = pose[i].rotation;
		// Unit quaternions for the same turn have a dot product of 1 or -1, hence the fabs. The
		// third body goes in with w = -0.5 and must come back negated, with w near 0.5.
		const float dot = q.x * p.x + q.y * p.y + q.z * p.z + q.w * p.w;
		EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << i;
		EXPECT_GE(q.w, 0.0f) << i;
		EXPECT_EQ(read[i].awake, pose[i].awake) << i;
	}
	// What cannot be written: no body, too many, a position outside the range, a rotation that is not a unit one.
	EXPECT_TRUE(Phys::WriteRagdollPose({}).empty());
	EXPECT_TRUE(Phys::WriteRagdollPose(std::vector<Phys::SPoseBody>(Phys::kMaxPoseBodies + 1)).empty());
	// The limit itself is accepted. Default bodies are used here and one line above, so the count
	// alone makes the difference.
	EXPECT_FALSE(Phys::WriteRagdollPose(std::vector<Phys::SPoseBody>(Phys::kMaxPoseBodies)).empty());
	EXPECT_TRUE(Phys::WriteRagdollPose(std::vector<Phys::SPoseBody>{{{9000.0f, 0.0f, 0.0f}, {}, true}}).empty());
	EXPECT_TRUE(
	    Phys::WriteRagdollPose(std::vector<Phys::SPoseBody>{{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, true}})
	        .empty());
}

TEST(RagdollPose, TheFuzzSeedIsOneRestingBodyAtTheOrigin)
{
	std::ifstream file(std::filesystem::path(ZUB_RAGDOLL_POSE_SEEDS) / "one_body.pose", std::ios::binary);
	// A seed file that cannot be opened gives an empty vector, which fails the comparison below.
	// The extra parentheses keep this from being parsed as a function declaration.
	const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	EXPECT_EQ(seed, Phys::WriteRagdollPose(std::vector<Phys::SPoseBody>{{{0.0f, 0.0f, 0.0f}, {}, true}}));
}

TEST(RagdollPose, AStreamCutShortOrMiscountedIsRefusedWhole)
{
	const std::vector<uint8_t> bytes = Phys::WriteRagdollPose(SamplePose());
	const std::vector<Phys::SPoseBody> kept = {{{7.0f, 7.0f, 7.0f}, {}, true}};
	// Each shorter length is tried, from zero bytes to one byte short, so a cut inside the count,
	// a position or a rotation is covered.
	for (size_t length = 0; length < bytes.size(); ++length)
	{
		std::vector<Phys::SPoseBody> out = kept;
		std::string error;
		EXPECT_FALSE(Phys::ReadRagdollPose(std::span(bytes.data(), length), out, error)) << length;
		EXPECT_FALSE(error.empty()) << length;
		ASSERT_EQ(out.size(), 1u) << length;
		EXPECT_EQ(out[0].position.x, 7.0f) << "a refused stream leaves the pose as it was";
	}
	struct SCase
	{
		const char* title;
		uint8_t count;
		int extraBytes;
	};
	const SCase cases[] = {
	    {"no body", 0, 0},
	    {"more bodies than allowed", static_cast<uint8_t>(Phys::kMaxPoseBodies + 1), 0},
	    {"a count larger than the bodies given", 4, 0},
	    {"a byte more than the count takes", 3, 1},
	};
	for (const SCase& row : cases)
	{
		std::vector<uint8_t> changed = bytes;
		// The first byte is the body count, and the data behind it stays that of three bodies. A
		// count of 4 therefore runs out of data, while a count of 3 with one extra byte leaves a
		// byte over.
		changed[0] = row.count;
		changed.resize(changed.size() + static_cast<size_t>(row.extraBytes));
		std::vector<Phys::SPoseBody> out;
		std::string error;
		EXPECT_FALSE(Phys::ReadRagdollPose(changed, out, error)) << row.title;
		EXPECT_TRUE(out.empty()) << row.title;
	}
	// A rotation whose three parts are all at their largest is no unit quaternion.
	std::vector<uint8_t> bent = Phys::WriteRagdollPose(std::vector<Phys::SPoseBody>{{{0.0f, 0.0f, 0.0f}, {}, true}});
	// Writing over a valid one-body stream keeps its length right, so the size check cannot refuse
	// it first. The fields go in stream order: an 8-bit count of 1, three 24-bit position parts,
	// then the rotation parts.
	Phys::CBitWriter writer(bent);
	writer.WriteBits(1, 8);
	writer.WriteBits(0, 24);
	writer.WriteBits(0, 24);
	writer.WriteBits(0, 24);
	for (int i = 0; i < 3; ++i)
		writer.WriteBits(0x7FFF, 16);
	std::vector<Phys::SPoseBody> out;
	std::string error;
	EXPECT_FALSE(Phys::ReadRagdollPose(bent, out, error));
	EXPECT_NE(error.find("rotation"), std::string::npos) << error;
}

} // namespace BitStreamTests
