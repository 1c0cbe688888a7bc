// SKA data: converter output decoded back, interpolation, refusal of malformed images, custom keys.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "anim/anim_cache.h"
#include "anim/frame_data.h"
#include "anim/ska_format.h"
#include "anim_test_support.h"
#include "core/crc.h"

namespace FrameDataTests
{

using namespace AnimTestSupport;

// The sampled pose of both bones at `seconds`.
struct SPose
{
	Mth::Quat rotations[Gfx::kPoseSlots];
	Mth::Vector translations[Gfx::kPoseSlots];
	float weights[Gfx::kPoseSlots];
};

SPose SampleAt(Gfx::CBonedAnimFrameData& data, float seconds, int row = -1, Vyn::CAnimLookup* lookup = nullptr)
{
	SPose pose{};
	for (float& w : pose.weights)
		w = -1.0f;
	EXPECT_TRUE(data.Sample(pose.rotations, pose.translations, nullptr, pose.weights, seconds, row, lookup));
	return pose;
}

Mth::Quat Expected(const Mth::Quat& a, const Mth::Quat& b, float t)
{
	Mth::Quat out;
	Mth::QuatBlend(out, a, b, t);
	if (out.w < 0.0f)
		out = {-out.x, -out.y, -out.z, -out.w};
	return out;
}

void ExpectQuatNear(Mth::Quat q, Mth::Quat e, float tolerance, const char* what)
{
	if (Mth::DotProduct(q, e) < 0.0f)
		q = {-q.x, -q.y, -q.z, -q.w};
	EXPECT_NEAR(q.x, e.x, tolerance) << what;
	EXPECT_NEAR(q.y, e.y, tolerance) << what;
	EXPECT_NEAR(q.z, e.z, tolerance) << what;
	EXPECT_NEAR(q.w, e.w, tolerance) << what;
}

struct SFormatCase
{
	const char* name;
	uint32_t inputFlags;
	uint32_t converterFlags;
	float duration;
	bool compressed;
	uint32_t formatFlag; // the flag the image must carry (0: packed)
	float rotationTolerance;
	float translationTolerance;
};

// Every key format: the stated precision of each (rotation units 2^-14 plus the table tolerance of 8 units where a
// table may match; one-byte components 2^-8 of a unit; packed translations 1/32).
const SFormatCase kFormats[] = {
    {"packed", 0, 0, 1.0f, false, 0, 2.5e-4f, 1.0f / 32.0f},
    {"float", Gfx::SkaFlag::kFloatKeys, 0, 1.0f, false, Gfx::SkaFlag::kFloatKeys, 2e-6f, 1e-6f},
    {"compressed", 0, 0, 1.0f, true, Gfx::SkaFlag::kCompressed, 1e-3f, 1e-6f},
    {"compressed, separate time", 0, 0, 31.0f, true, Gfx::SkaFlag::kSeparateTime, 1e-3f, 1e-6f},
    {"compressed, byte components", 0x8000, 0, 1.0f, true, Gfx::SkaFlag::kByteComponents, 1.2e-2f, 1e-6f},
    {"compressed, own palette", 0x2000, 0, 1.0f, true, Gfx::SkaFlag::kOwnPalette, 1e-3f, 1e-6f},
};

// The two bones written in a format, and frame data to load them into.
struct SFormatImage
{
	explicit SFormatImage(const SFormatCase& c)
	    : image(MakeImage(TwoBones(), c.inputFlags, c.converterFlags, c.duration, c.compressed))
	{
	}
	std::vector<uint8_t> image;
	SShared shared;
	Gfx::CBonedAnimFrameData data{shared.shared};
};

TEST(FrameData, ConverterOutputDecodesBackInEveryFormat)
{
	for (const SFormatCase& c : kFormats)
	{
		SCOPED_TRACE(c.name);
		SFormatImage loaded(c);
		const std::vector<uint8_t>& image = loaded.image;
		Gfx::CBonedAnimFrameData& data = loaded.data;
		Core::SImageError error;
		ASSERT_FALSE(image.empty());
		ASSERT_TRUE(data.Load(image, error)) << error.Describe();
		if (c.formatFlag != 0)
		{
			EXPECT_NE(data.GetFlags() & c.formatFlag, 0u);
		}
		EXPECT_EQ(data.GetBoneCount(), 2);
		EXPECT_FLOAT_EQ(data.GetDuration(), c.duration);
		const auto bones = TwoBones();
		// At each key time the key itself, between keys the blend of the two.
		struct SAt
		{
			float seconds;
			int key;
			float t;
		};
		const SAt times[] = {{0.0f, 0, 0.0f}, {0.25f, 0, 0.5f}, {0.5f, 1, 0.0f},
		                     {0.6f, 1, 0.2f}, {1.0f, 2, 0.0f},  {5.0f, 2, 0.0f}};
		for (const SAt& at : times)
		{
			const SPose pose = SampleAt(data, at.seconds);
			const auto& r = bones[0].rotations;
			const auto next = static_cast<size_t>(std::min(at.key + 1, 2));
			ExpectQuatNear(pose.rotations[0], Expected(r[static_cast<size_t>(at.key)].q, r[next].q, at.t),
			               c.rotationTolerance, "bone 0 rotation");
			const auto& tr = bones[0].translations;
			const float x = tr[static_cast<size_t>(at.key)].x + (tr[next].x - tr[static_cast<size_t>(at.key)].x) * at.t;
			EXPECT_NEAR(pose.translations[0].x, x, c.translationTolerance + 1e-5f) << at.seconds;
			EXPECT_FLOAT_EQ(pose.translations[0].w, 1.0f);
			EXPECT_NEAR(pose.translations[1].y, 3.0f, c.translationTolerance);
			EXPECT_GE(pose.rotations[0].w, 0.0f);
		}
	}
}

// A source animation as the converter reads it, in this machine's byte order: two bones (the standard list's pelvis
// and chest), one rotation and one translation key each, and a bone mask from version 3 on when it is flagged.
struct SSource
{
	uint32_t version = 2;
	uint32_t flags = Anm::Converter::InputFlag::kHasCounts;
	uint32_t rotationTotal = 2;
	uint32_t translationTotal = 2;
	uint32_t secondBoneCount = 2;
	size_t customBytes = 0;

	std::vector<uint8_t> Bytes() const
	{
		std::vector<uint8_t> b;
		const auto u32 = [&b](uint32_t v)
		{
			const auto* p = reinterpret_cast<const uint8_t*>(&v);
			b.insert(b.end(), p, p + 4);
		};
		const auto f32 = [&u32](float v) { u32(std::bit_cast<uint32_t>(v)); };
		u32(version);
		u32(flags);
		f32(1.0f);
		const size_t block = b.size();
		u32(0);
		u32(2);
		u32(rotationTotal);
		u32(translationTotal);
		u32(0);
		b.resize(block + (version >= 4 ? 100 : 20));
		u32(0);
		u32(secondBoneCount);
		u32(Crc::NameChecksum("bone_pelvis"));
		u32(Crc::NameChecksum("bone_chest"));
		b.resize(b.size() + 16);
		if ((flags & Anm::Converter::InputFlag::kBoneMask) != 0 && version >= 3)
		{
			u32(2);
			u32(0x2);
		}
		u32(1);
		u32(1);
		for (int bone = 0; bone < 2; ++bone)
			for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
				f32(v);
		u32(1);
		u32(1);
		for (int bone = 0; bone < 2; ++bone)
			for (float v : {0.0f, 1.0f, 2.0f, 3.0f})
				f32(v);
		b.resize(b.size() + customBytes);
		return b;
	}
};

// A source before version 3 has no bone mask of its own: a partial one gets the standard bone list's (bit i for the
// list's bone i), so that its image, keyed or single-frame, loads with the mask it is flagged for. Later sources
// bring theirs; sources that cannot be read are refused.
TEST(FrameData, ConverterReadsSourcesAndMasksOldPartialOnes)
{
	using Anm::Converter::InputFlag::kBoneMask;
	struct SCase
	{
		const char* name;
		SSource source;
		bool converts;
		std::vector<bool> masked; // per bone, for a source that converts with a mask
	};
	const uint32_t partial = Anm::Converter::InputFlag::kHasCounts | kBoneMask;
	const SCase cases[] = {
	    {"whole animation", {}, true, {}},
	    {"version 2 partial: the standard list's pelvis and chest", {.flags = partial}, true, {true, false}},
	    {"version 4 partial: its own mask keeps bone 1", {.version = 4, .flags = partial}, true, {true, false}},
	    {"version 4 partial, custom keys", {.version = 4, .flags = partial, .customBytes = 8}, true, {true, false}},
	    {"no key counts", {.flags = 0}, false, {}},
	    {"no rotation keys", {.rotationTotal = 0}, false, {}},
	    {"bone counts differ", {.secondBoneCount = 3}, false, {}},
	    {"per-bone counts short of the total", {.translationTotal = 3}, false, {}},
	    {"custom keys not whole words", {.customBytes = 6}, false, {}},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::vector<uint8_t> bytes = c.source.Bytes();
		Anm::Converter::CAnimConverter converter;
		ASSERT_EQ(converter.Convert(bytes, nullptr), c.converts);
		if (!c.converts)
			continue;
		for (bool single : {false, true})
		{
			SCOPED_TRACE(single ? "single frame" : "keyed");
			std::vector<uint8_t> image;
			ASSERT_TRUE(single ? converter.WriteSingleFrame(image, true)
			                   : converter.Write(image, Anm::Converter::CompressTable(),
			                                     Anm::Converter::CompressTable(), true));
			SShared shared;
			Gfx::CBonedAnimFrameData data(shared.shared);
			Core::SImageError error;
			ASSERT_TRUE(data.Load(image, error)) << error.Describe();
			ASSERT_EQ(data.GetBoneCount(), 2);
			for (int bone = 0; bone < 2; ++bone)
				EXPECT_EQ(data.IsBoneMasked(bone), !c.masked.empty() && c.masked[static_cast<size_t>(bone)]) << bone;
		}
	}
	// A partial source of version 2 carries the standard list's count of bits.
	Anm::Converter::CAnimConverter converter;
	ASSERT_TRUE(converter.Convert(SSource{.flags = partial}.Bytes(), nullptr));
	std::vector<uint8_t> image;
	ASSERT_TRUE(converter.Write(image, Anm::Converter::CompressTable(), Anm::Converter::CompressTable(), true));
	SShared shared;
	Gfx::CBonedAnimFrameData data(shared.shared);
	Core::SImageError error;
	ASSERT_TRUE(data.Load(image, error)) << error.Describe();
	const uint32_t mask = data.GetSections().boneMask;
	ASSERT_NE(mask, Gfx::kSkaNone);
	const auto be32 = [&image](size_t at) {
		return uint32_t{image[at]} << 24 | uint32_t{image[at + 1]} << 16 | uint32_t{image[at + 2]} << 8 | image[at + 3];
	};
	EXPECT_EQ(be32(mask), 55u);
	EXPECT_EQ(be32(mask + 4), (1u << 1) | (1u << 4));
	EXPECT_EQ(be32(mask + 8), 0u);
	// Fewer than 12 bytes convert nothing.
	EXPECT_FALSE(Anm::Converter::CAnimConverter().Convert(std::vector<uint8_t>(11, 0), nullptr));
}

TEST(FrameData, SingleFrameRecordsAndWeights)
{
	const std::vector<uint8_t> image = MakeImage(TwoBones(), 0, 0, 0.0f, false, true);
	SShared shared;
	Gfx::CBonedAnimFrameData data(shared.shared);
	Core::SImageError error;
	ASSERT_TRUE(data.Load(image, error)) << error.Describe();
	Gfx::CBoneIndexList list;
	list.Add(1);
	SPose pose{};
	ASSERT_TRUE(data.Sample(pose.rotations, pose.translations, &list, pose.weights, 0.3f, -1, nullptr));
	ExpectQuatNear(pose.rotations[1], AxisAngle(1, 0, 0, 0.5f), 1e-6f, "bone 1");
	EXPECT_FLOAT_EQ(pose.translations[1].y, 3.0f);
	EXPECT_FLOAT_EQ(pose.weights[0], 0.0f);
	EXPECT_FLOAT_EQ(pose.weights[1], 1.0f);
}

// A bone's pair of key counts read from a table of pairs: bytes, or 16-bit signed big-endian members when the
// animation has wide counts (a bone of more than 255 keys); a pair past the table's end answers -1.
TEST(FrameData, KeyCountPairs)
{
	std::vector<Anm::Converter::CBoneData> many = TwoBones();
	many[0].rotations.clear();
	for (int key = 0; key < 300; ++key)
		many[0].rotations.push_back(
		    {static_cast<float>(key) / 30.0f, AxisAngle(0, 0, 1, (key % 2) != 0 ? 1.0f : -1.0f)});
	struct SCase
	{
		const char* name;
		std::vector<Anm::Converter::CBoneData> bones;
		float duration;
		bool wide;
		std::vector<uint8_t> pairs;
		int a1;
		int b1;
	};
	const SCase cases[] = {
	    {"bytes", TwoBones(), 1.0f, false, {3, 3, 0xFF, 0x80}, 255, 128},
	    {"wide", many, 10.0f, true, {0, 3, 0, 3, 0x01, 0x2C, 0xFF, 0xFE}, 300, -2},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::vector<uint8_t> image = MakeImage(c.bones, 0, 0, c.duration, false);
		ASSERT_FALSE(image.empty());
		SShared shared;
		Gfx::CBonedAnimFrameData data(shared.shared);
		Core::SImageError error;
		ASSERT_TRUE(data.Load(image, error)) << error.Describe();
		ASSERT_EQ((data.GetFlags() & Gfx::SkaFlag::kWideCounts) != 0, c.wide);
		EXPECT_EQ(data.GetKeyCountA(c.pairs, 0), 3);
		EXPECT_EQ(data.GetKeyCountB(c.pairs, 0), 3);
		EXPECT_EQ(data.GetKeyCountA(c.pairs, 1), c.a1);
		EXPECT_EQ(data.GetKeyCountB(c.pairs, 1), c.b1);
		EXPECT_EQ(data.GetKeyCountA(c.pairs, 2), -1);
		EXPECT_EQ(data.GetKeyCountB(std::span<const uint8_t>(c.pairs).first(c.pairs.size() - 1), 1), -1);
	}
}

// Hand-computed poses of a packed animation: a quarter turn about z over one second.
TEST(FrameData, InterpolationMatchesHandComputedPoses)
{
	std::vector<Anm::Converter::CBoneData> bones(1);
	bones[0].rotations = {{0.0f, Mth::Quat()}, {1.0f, AxisAngle(0, 0, 1, 1.5707964f)}};
	bones[0].translations = {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 8.0f, 0.0f, 0.0f}};
	SShared shared;
	for (bool compressed : {false, true})
	{
		const std::vector<uint8_t> image = MakeImage(bones, 0, 0, 1.0f, compressed);
		Gfx::CBonedAnimFrameData data(shared.shared);
		Core::SImageError error;
		ASSERT_TRUE(data.Load(image, error)) << error.Describe();
		// Halfway: (0, 0, 0.7071, 1.7071) / |.| = (0, 0, 0.38268, 0.92388), an eighth of a turn; x = 4.
		SPose pose = SampleAt(data, 0.5f);
		ExpectQuatNear(pose.rotations[0], {0.0f, 0.0f, 0.38268343f, 0.92387953f}, 3e-4f, "halfway");
		EXPECT_NEAR(pose.translations[0].x, 4.0f, 1e-5f);
		// A quarter of the way: blend weight 0.25: (0, 0, 0.17678, 0.92678) normalised.
		pose = SampleAt(data, 0.25f);
		const float z = 0.25f * 0.70710678f;
		const float w = 0.75f + 0.25f * 0.70710678f;
		const float length = std::sqrt(z * z + w * w);
		ExpectQuatNear(pose.rotations[0], {0.0f, 0.0f, z / length, w / length}, 3e-4f, "quarter");
		EXPECT_NEAR(pose.translations[0].x, 2.0f, 1e-5f);
		// After the end: the last key.
		pose = SampleAt(data, 2.0f);
		ExpectQuatNear(pose.rotations[0], AxisAngle(0, 0, 1, 1.5707964f), 3e-4f, "after the end");
		EXPECT_FLOAT_EQ(pose.weights[0], compressed ? 1.0f : -1.0f); // packed keys leave weights alone
	}
}

// A cached sample (through a cursor row) and a stream sample agree, forwards and backwards in time.
TEST(FrameData, CachedKeysAgreeWithStreams)
{
	SShared shared;
	Anm::CAnimCache cache(1 << 20, 1024);
	shared.shared.cache = &cache;
	const std::vector<uint8_t> image = MakeImage(TwoBones(), 0, 0, 1.0f, true);
	Gfx::CBonedAnimFrameData cached(shared.shared);
	Gfx::CBonedAnimFrameData streamed(shared.shared);
	Core::SImageError error;
	ASSERT_TRUE(cached.Load(image, error));
	ASSERT_TRUE(streamed.Load(image, error));
	cached.PreCache();
	ASSERT_NE(cached.GetCacheSlot(), nullptr);
	const int row = cached.AcquireCursorRow();
	ASSERT_GE(row, 0);
	Vyn::CAnimLookup lookup;
	for (float seconds : {0.0f, 0.1f, 0.45f, 0.5f, 0.9f, 0.2f, 0.05f, 1.5f})
	{
		SPose a{};
		SPose b{};
		cached.Sample(a.rotations, a.translations, nullptr, a.weights, seconds, row, nullptr);
		// Kept from pre-caching: the stream copy samples with a lookup and no cache row.
		streamed.Sample(b.rotations, b.translations, nullptr, b.weights, seconds, -1, &lookup);
		for (int bone = 0; bone < 2; ++bone)
		{
			ExpectQuatNear(a.rotations[bone], b.rotations[bone], 1e-6f, "rotation");
			EXPECT_NEAR(a.translations[bone].x, b.translations[bone].x, 1e-6f);
			EXPECT_EQ(a.weights[bone], b.weights[bone]);
		}
	}
	cached.ReleaseCursorRow(row);
	shared.shared.cache = nullptr;
	cache.Flush(false);
}

// ---- Malformed images

void PutU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		image[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void PutU16(std::vector<uint8_t>& image, size_t at, uint16_t value)
{
	image[at] = static_cast<uint8_t>(value >> 8);
	image[at + 1] = static_cast<uint8_t>(value);
}

uint32_t GetU32(const std::vector<uint8_t>& image, size_t at)
{
	return (uint32_t{image[at]} << 24) | (uint32_t{image[at + 1]} << 16) | (uint32_t{image[at + 2]} << 8) |
	       image[at + 3];
}

TEST(FrameData, MalformedImagesAreRefused)
{
	constexpr size_t kHead = Gfx::kSkaObjectHeaderSize;
	struct SCorruption
	{
		const char* name;
		bool compressed;
		void (*apply)(std::vector<uint8_t>&);
	};
	const SCorruption cases[] = {
	    {"cut short", true, [](std::vector<uint8_t>& i) { i.resize(40); }},
	    {"image size past the data", true,
	     [](std::vector<uint8_t>& i) { PutU32(i, 8, static_cast<uint32_t>(i.size() + 4)); }},
	    {"header offset past the end", true, [](std::vector<uint8_t>& i) { PutU32(i, 12, 0xFFFF0); }},
	    {"header size", true, [](std::vector<uint8_t>& i) { PutU32(i, kHead, 71); }},
	    {"bone count past a pose buffer", true, [](std::vector<uint8_t>& i) { i[kHead + 13] = 200; }},
	    {"rotation stream past the image", true,
	     [](std::vector<uint8_t>& i) { PutU32(i, kHead + 56, static_cast<uint32_t>(i.size() - 2)); }},
	    {"rotation size past the image", true,
	     [](std::vector<uint8_t>& i) { PutU16(i, GetU32(i, kHead + 64), 0xFFF0); }},
	    {"translation sizes offset past the end", true,
	     [](std::vector<uint8_t>& i) { PutU32(i, kHead + 68, 0x7FFFFFF0); }},
	    {"key totals that disagree", true, [](std::vector<uint8_t>& i) { PutU16(i, kHead + 14, 99); }},
	    {"packed key times going back", false,
	     [](std::vector<uint8_t>& i) { PutU16(i, GetU32(i, kHead + 56) + 8, 0xFFF0); }},
	    {"compressed translation time going back", true,
	     [](std::vector<uint8_t>& i)
	     {
		     // Bone 0's keys (frames 0, 30, 60): a head byte, the floats at the next multiple of 16; the second
		     // key's head at 28, the third's at 44. Frame 1, then frame 0.
		     const size_t at = GetU32(i, kHead + 60);
		     i[at + 28] = 0x40 | 0x01;
		     i[at + 44] = 0x40 | 0x00;
	     }},
	    {"packed keys not a whole key", false, [](std::vector<uint8_t>& i) { PutU16(i, GetU32(i, kHead + 64), 12); }},
	    {"custom keys that run past the image", true,
	     [](std::vector<uint8_t>& i)
	     {
		     PutU16(i, kHead + 50, 3);
		     PutU32(i, kHead + 52, static_cast<uint32_t>(i.size() - 8));
	     }},
	    {"bone mask missing", true,
	     [](std::vector<uint8_t>& i) { PutU32(i, kHead + 4, GetU32(i, kHead + 4) | Gfx::SkaFlag::kBoneMask); }},
	};
	for (const SCorruption& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<uint8_t> image = MakeImage(TwoBones(), 0, 0, 1.0f, c.compressed);
		ASSERT_FALSE(image.empty());
		{
			SShared shared;
			Gfx::CBonedAnimFrameData good(shared.shared);
			Core::SImageError error;
			ASSERT_TRUE(good.Load(image, error)) << error.Describe();
		}
		c.apply(image);
		SShared shared;
		Gfx::CBonedAnimFrameData data(shared.shared);
		Core::SImageError error;
		EXPECT_FALSE(data.Load(image, error));
		EXPECT_TRUE(error.Failed());
		SPose pose{};
		EXPECT_FALSE(data.Sample(pose.rotations, pose.translations, nullptr, pose.weights, 0.5f, -1, nullptr));
	}
}

// ---- Custom keys

class CRecorder final : public Gfx::ICustomKeyTarget
{
public:
	bool ExecuteKey(const Gfx::CCustomAnimKey& key, void*) override
	{
		fired.push_back(key.GetTime());
		return true;
	}
	std::vector<float> fired;
};

TEST(FrameData, CustomKeysFireOnceUntilEnabledAgain)
{
	std::vector<uint8_t> image = MakeImage(TwoBones(), 0, 0, 1.0f, true);
	// Append two run-script keys (frames 10 and 40) and point the header at them.
	const size_t at = image.size();
	for (uint32_t frame : {10u, 40u})
	{
		const uint32_t words[4] = {frame, Gfx::CustomKeyType::kRunScript, 4, 0x1234};
		for (uint32_t word : words)
			for (int i = 0; i < 4; ++i)
				image.push_back(static_cast<uint8_t>(word >> (24 - 8 * i)));
	}
	PutU32(image, 8, static_cast<uint32_t>(image.size()));
	PutU16(image, Gfx::kSkaObjectHeaderSize + 50, 2);
	PutU32(image, Gfx::kSkaObjectHeaderSize + 52, static_cast<uint32_t>(at));
	SShared shared;
	Gfx::CBonedAnimFrameData data(shared.shared);
	Core::SImageError error;
	ASSERT_TRUE(data.Load(image, error)) << error.Describe();
	ASSERT_EQ(data.GetNumCustomKeys(), 2);
	EXPECT_EQ(data.GetCustomKey(0)->checksum, 0x1234u);
	CRecorder recorder;
	data.EnableCustomKeys();
	data.ProcessCustomKeys(0.0f, 0.5f, &recorder, nullptr, true, 0);
	data.ProcessCustomKeys(0.0f, 0.5f, &recorder, nullptr, true, 0); // fired already
	EXPECT_EQ(recorder.fired, (std::vector<float>{10.0f}));
	data.ProcessCustomKeys(0.5f, 0.9f, &recorder, nullptr, true, Gfx::CustomKeyType::kChangeFov); // wrong type
	data.ProcessCustomKeys(0.5f, 0.9f, &recorder, nullptr, true, Gfx::CustomKeyType::kRunScript);
	EXPECT_EQ(recorder.fired, (std::vector<float>{10.0f, 40.0f}));
	data.EnableCustomKeys();
	data.ProcessCustomKeys(0.9f, 0.0f, &recorder, nullptr, true, 0); // backwards over both
	EXPECT_EQ(recorder.fired.size(), 4u);
}

TEST(FrameData, TimeRangeAndUserCount)
{
	const std::vector<uint8_t> image = MakeImage(TwoBones(), 0, 0, 1.0f, true);
	SShared shared;
	Gfx::CBonedAnimFrameData data(shared.shared);
	Core::SImageError error;
	ASSERT_TRUE(data.Load(image, error));
	EXPECT_TRUE(data.IsTimeInRange(0.0f));
	EXPECT_FALSE(data.IsTimeInRange(1.0f));
	data.ReleaseCursorRow(0); // no users: nothing
	EXPECT_EQ(data.GetUserCount(), 0);
	EXPECT_EQ(data.AcquireCursorRow(), -1); // no cache
	EXPECT_EQ(data.GetUserCount(), 1);
	data.ReleaseCursorRow(-1);
	EXPECT_EQ(data.GetUserCount(), 0);
}

// The sections a loaded image reports are the offsets its headers hold (kSkaNone for those it lacks), and the image
// it gives back is the one it read: loaded again from a copy of that, it reports the same sections and samples the
// same pose. A refused image reports none.
TEST(FrameData, SectionsAndImageGoBackAsRead)
{
	for (const SFormatCase& c : kFormats)
	{
		SCOPED_TRACE(c.name);
		SFormatImage loaded(c);
		const std::vector<uint8_t>& image = loaded.image;
		Gfx::CBonedAnimFrameData& data = loaded.data;
		SShared& shared = loaded.shared;
		Core::SImageError error;
		ASSERT_FALSE(image.empty());
		ASSERT_TRUE(data.Load(image, error)) << error.Describe();
		const Gfx::SSkaSections sections = data.GetSections();
		EXPECT_EQ(sections.animHeader, Gfx::kSkaObjectHeaderSize);
		EXPECT_EQ(sections.palette, GetU32(image, Gfx::SkaObject::kPalette));
		EXPECT_EQ(sections.palette == Gfx::kSkaNone, (data.GetFlags() & Gfx::SkaFlag::kOwnPalette) == 0);
		EXPECT_EQ(sections.boneMask, Gfx::kSkaNone);
		const uint32_t streams[] = {sections.customKeys, sections.rotationKeys, sections.translationKeys,
		                            sections.rotationSizes, sections.translationSizes};
		for (size_t i = 0; i < std::size(streams); ++i)
			EXPECT_EQ(streams[i], GetU32(image, Gfx::kSkaObjectHeaderSize + Gfx::SkaHeader::kCustomKeys + 4 * i)) << i;
		EXPECT_EQ(sections.customKeys, Gfx::kSkaNone); // the bones have no custom keys
		EXPECT_LT(sections.rotationKeys, image.size());

		const std::vector<uint8_t> copy(data.GetImage().begin(), data.GetImage().end());
		EXPECT_EQ(copy, image);
		Gfx::CBonedAnimFrameData again(shared.shared);
		ASSERT_TRUE(again.Load(copy, error)) << error.Describe();
		EXPECT_TRUE(again.GetSections() == sections);
		const SPose first = SampleAt(data, 0.6f);
		const SPose second = SampleAt(again, 0.6f);
		EXPECT_EQ(std::memcmp(first.rotations, second.rotations, sizeof first.rotations), 0);
		EXPECT_EQ(std::memcmp(first.translations, second.translations, sizeof first.translations), 0);

		const std::vector<uint8_t> cut(image.begin(), image.begin() + 40);
		EXPECT_FALSE(again.Load(cut, error));
		EXPECT_TRUE(again.GetSections() == Gfx::SSkaSections{});
		EXPECT_TRUE(again.GetImage().empty());
	}
}

} // namespace FrameDataTests
