// The custom-key stream: keys written and read back, camera cuts turned between the stream's z-up frame and the
// engine's y-up one, malformed records refused without reading past the stream, and the camera cut's firing rules.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "anim/custom_keys.h"
#include "core/byte_reader.h"

namespace CustomKeyStreamTests
{

using Gfx::CCustomAnimKey;
namespace KeyType = Gfx::CustomKeyType;

void PutWord(std::vector<uint8_t>& out, uint32_t word)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(static_cast<uint8_t>(word >> shift));
}

std::vector<std::unique_ptr<CCustomAnimKey>> ReadAll(const std::vector<uint8_t>& bytes, int count,
                                                     size_t* endOffset = nullptr)
{
	Core::CByteReader reader(bytes);
	std::vector<std::unique_ptr<CCustomAnimKey>> keys;
	for (int i = 0; i < count; ++i)
	{
		std::unique_ptr<CCustomAnimKey> key = Gfx::ReadCustomAnimKey(reader);
		if (key == nullptr)
			break;
		keys.push_back(std::move(key));
	}
	if (endOffset != nullptr)
		*endOffset = reader.Failed() ? SIZE_MAX : reader.Offset();
	return keys;
}

TEST(CustomKeyStream, KeysSurviveAWriteAndARead)
{
	std::vector<std::unique_ptr<CCustomAnimKey>> keys;
	keys.push_back(std::make_unique<CCustomAnimKey>(KeyType::kChangeFov, 30.0f));
	keys.back()->fov = 1.2f;
	for (uint32_t type : {KeyType::kChangeCameraRT, KeyType::kChangeCameraRTHold})
	{
		keys.push_back(std::make_unique<Gfx::CChangeCameraRTKey>(type, 100.0f));
		keys.back()->position = Mth::Vector(1.0f, 2.0f, -3.0f, 1.0f);
		const float s = std::sin(0.4f);
		keys.back()->rotation = Mth::Quat(0.0f, s, 0.0f, std::cos(0.4f));
		keys.back()->holdUntilTime = type == KeyType::kChangeCameraRTHold;
	}
	keys.push_back(std::make_unique<CCustomAnimKey>(KeyType::kEmpty, 7.0f));
	for (uint32_t type : {KeyType::kRunScript, KeyType::kCreateObject, KeyType::kKillObject})
	{
		keys.push_back(std::make_unique<CCustomAnimKey>(type, 200.0f + static_cast<float>(type)));
		keys.back()->checksum = 0xABCD0000u + type;
	}
	std::vector<uint8_t> stream;
	for (const auto& key : keys)
		ASSERT_TRUE(Gfx::WriteCustomAnimKey(*key, stream));
	// 12-byte heads; 4-byte payloads for the FOV and checksum keys, 32 for the camera and empty keys.
	EXPECT_EQ(stream.size(), 7u * 12u + 4u * 4u + 3u * 32u);

	size_t end = 0;
	const auto read = ReadAll(stream, static_cast<int>(keys.size()), &end);
	ASSERT_EQ(read.size(), keys.size());
	EXPECT_EQ(end, stream.size());
	for (size_t i = 0; i < keys.size(); ++i)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(read[i]->GetType(), keys[i]->GetType());
		EXPECT_EQ(read[i]->GetTime(), keys[i]->GetTime());
		EXPECT_EQ(read[i]->fov, keys[i]->fov);
		EXPECT_EQ(read[i]->checksum, keys[i]->checksum);
		EXPECT_EQ(read[i]->holdUntilTime, keys[i]->holdUntilTime);
		for (int c = 0; c < 4; ++c)
		{
			EXPECT_EQ(read[i]->position[c], keys[i]->position[c]);
			EXPECT_NEAR(read[i]->rotation[c], keys[i]->rotation[c], 1e-6f);
		}
	}
	// Events are not stream records.
	Gfx::CEventKey event;
	std::vector<uint8_t> none;
	EXPECT_FALSE(Gfx::WriteCustomAnimKey(event, none));
	EXPECT_TRUE(none.empty());
}

// A camera cut as the stream holds it: z-up position (1, 2, 3) becomes (1, 3, -2); the identity rotation becomes a
// quarter turn about x, which turns the stream's up (z) into the engine's (y).
TEST(CustomKeyStream, CameraCutsAreTurnedIntoTheEnginesFrame)
{
	std::vector<uint8_t> stream;
	for (uint32_t word : {100u, KeyType::kChangeCameraRT, 32u})
		PutWord(stream, word);
	for (float value : {1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
		PutWord(stream, std::bit_cast<uint32_t>(value));
	const auto keys = ReadAll(stream, 1);
	ASSERT_EQ(keys.size(), 1u);
	const CCustomAnimKey& key = *keys[0];
	EXPECT_EQ(key.position, Mth::Vector(1.0f, 3.0f, -2.0f, 1.0f));
	Mth::Matrix matrix;
	key.rotation.GetMatrix(matrix);
	// The stream's z axis (the matrix's third row) lies along the engine's y axis.
	EXPECT_NEAR(std::fabs(matrix[Mth::AT][Mth::Y]), 1.0f, 1e-5f);
	EXPECT_NEAR(matrix[Mth::AT][Mth::Z], 0.0f, 1e-5f);
	EXPECT_NEAR(matrix[Mth::RIGHT][Mth::X], 1.0f, 1e-5f);
}

struct SMalformed
{
	const char* title;
	std::vector<uint32_t> words;
	size_t extraBytes; // bytes after the words
	int keys;          // keys read before the reader stops
	size_t end;        // the reader's offset after the last call; SIZE_MAX when it failed
};

TEST(CustomKeyStream, MalformedRecordsAreRefusedWithinTheStream)
{
	const SMalformed cases[] = {
	    {"a head cut short", {30u, KeyType::kChangeFov}, 0, 0, SIZE_MAX},
	    {"a payload cut short", {30u, KeyType::kChangeCameraRT, 32u, 0, 0, 0}, 0, 0, SIZE_MAX},
	    // A type outside the table is skipped by its own size and stops the reading: 12 + 6 bytes.
	    {"an unknown type", {30u, 9u, 6u}, 6, 0, 18},
	    {"an unknown type whose size runs past the end", {30u, 9u, 0xFFFFFFF0u}, 6, 0, SIZE_MAX},
	    // The head's size is not used for known types: a FOV key is 4 bytes whatever it says.
	    {"a known type with a wrong size",
	     {30u, KeyType::kChangeFov, 1000u, 0x3F800000u, 40u, KeyType::kEmpty, 0u},
	     32,
	     2,
	     16 + 12 + 32},
	};
	for (const SMalformed& row : cases)
	{
		SCOPED_TRACE(row.title);
		std::vector<uint8_t> stream;
		for (uint32_t word : row.words)
			PutWord(stream, word);
		stream.insert(stream.end(), row.extraBytes, 0);
		size_t end = 0;
		const auto keys = ReadAll(stream, row.keys > 0 ? row.keys : 1, &end);
		EXPECT_EQ(static_cast<int>(keys.size()), row.keys);
		EXPECT_EQ(end, row.end);
	}
}

class CCount final : public Gfx::ICustomKeyTarget
{
public:
	bool ExecuteKey(const CCustomAnimKey&, void*) override { return ++count > 0; }
	int count = 0;
};

// A camera cut stays enabled after it acts, so it holds the camera on each frame it is due; one at frame 0 never acts.
TEST(CustomKeyStream, CameraCutsStayEnabledUnlessAtFrameZero)
{
	struct SCase
	{
		float time;
		int firstFire;
		int count;
		bool enabled;
	};
	for (const SCase& row : {SCase{100.0f, 1, 2, true}, SCase{0.0f, 0, 0, false}})
	{
		Gfx::CChangeCameraRTKey key(KeyType::kChangeCameraRT, row.time);
		CCount target;
		key.SetEnabled(true);
		EXPECT_EQ(key.Fire(&target, nullptr), row.firstFire == 1);
		key.Fire(&target, nullptr);
		EXPECT_EQ(target.count, row.count);
		EXPECT_EQ(key.IsEnabled(), row.enabled);
	}
	// Other keys fire once.
	CCustomAnimKey fov(KeyType::kChangeFov, 30.0f);
	CCount target;
	fov.SetEnabled(true);
	EXPECT_TRUE(fov.Fire(&target, nullptr));
	EXPECT_FALSE(fov.Fire(&target, nullptr));
}

} // namespace CustomKeyStreamTests
