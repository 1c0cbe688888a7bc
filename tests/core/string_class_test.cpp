/*
 * Checks that Core::CString owns an aligned copy of its text through copying, moving and
 * reassignment.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/string_class.h"

namespace StringClassTests
{

using String = Core::CString<char, 0>;

TEST(CoreString, HoldsACopyInAnAlignedBlock)
{
	char text[] = "guitar";
	String value(text);
	text[0] = 'G';
	EXPECT_STREQ(value.GetString(), "guitar");
	EXPECT_EQ(value.GetLength(), 6u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(value.GetString()) % 16, 0u);

	String copy(value);
	EXPECT_TRUE(copy == value);
	ASSERT_TRUE(copy.Set("bass"));
	EXPECT_FALSE(copy == value);

	String moved(std::move(copy));
	EXPECT_STREQ(moved.GetString(), "bass");
	EXPECT_TRUE(copy.IsEmpty());
	EXPECT_STREQ(copy.GetString(), "") << "never null";

	moved = value;
	EXPECT_STREQ(moved.GetString(), "guitar");
	// The source lies inside the string's own block, at offset 3 of "guitar", so Set must not free
	// or overwrite that text before it has been copied.
	ASSERT_TRUE(moved.Set(moved.GetString() + 3)); // its own text
	EXPECT_STREQ(moved.GetString(), "tar");
	ASSERT_TRUE(moved.Set(nullptr));
	EXPECT_TRUE(moved.IsEmpty());
}

} // namespace StringClassTests
