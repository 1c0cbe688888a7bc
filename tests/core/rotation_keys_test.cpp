/*
 * Checks key storage that keeps rotations and times in two stores of equal length, and the sign
 * alignment of a quaternion sequence. Resize has to come before the setters, which write to
 * existing keys and return false for other indexes.
 */
#include <gtest/gtest.h>

#include "core/rotation_keys.h"

namespace RotationKeysTests
{

TEST(RotationKeys, StoresStartEmptyAndResizeTogether)
{
	Mth::CRotationKeys keys;
	EXPECT_EQ(keys.GetCount(), 0u);
	EXPECT_EQ(keys.GetTimes().GetSize(), 0u);
	ASSERT_TRUE(keys.Resize(3));
	EXPECT_EQ(keys.GetRotations().GetSize(), 3u);
	EXPECT_EQ(keys.GetTimes().GetSize(), 3u);
	ASSERT_TRUE(keys.Resize(1));
	EXPECT_EQ(keys.GetRotations().GetSize(), 1u);
	EXPECT_EQ(keys.GetTimes().GetSize(), 1u);
}

TEST(RotationKeys, SettersWriteInRangeKeysOnly)
{
	Mth::CRotationKeys keys;
	ASSERT_TRUE(keys.Resize(2));
	EXPECT_TRUE(keys.SetRotation(1, 0.0f, 1.0f, 0.0f, 0.0f));
	EXPECT_TRUE(keys.SetTime(1, 2.5f));
	EXPECT_FLOAT_EQ(keys.GetRotations().At(1)->y, 1.0f);
	EXPECT_FLOAT_EQ(*keys.GetTimes().At(1), 2.5f);
	// With two keys the valid indexes are 0 and 1, so 2 is the first one past the end.
	for (int bad : {-1, 2, 1000})
	{
		EXPECT_FALSE(keys.SetRotation(bad, 1, 0, 0, 0)) << bad;
		EXPECT_FALSE(keys.SetTime(bad, 1.0f)) << bad;
	}
}

TEST(RotationKeys, AlignStoreTakesTheShortWay)
{
	// A quaternion and its negation are the same rotation, so the middle one can change sign to w
	// = 1 without changing what it stands for.
	Core::CStore<Mth::Quat> quats;
	quats.Add(Mth::Quat(0, 0, 0, 1));
	quats.Add(Mth::Quat(0, 0, 0, -1));
	quats.Add(Mth::Quat(0, 0, 0, 1));
	Mth::AlignQuatSequence(quats);
	for (const Mth::Quat& q : quats)
		EXPECT_FLOAT_EQ(q.w, 1.0f);
}

} // namespace RotationKeysTests
