// The library's argument readers that take a value of more than one kind.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/crc.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/values/struct.h"

namespace LibHelpersTests
{

using namespace Crc::literals;

// Calls ReadName on one structure that holds a name, a string and an integer, and compares what
// each key gives. A preset that differs from the expected name tells a fallback apart from a value
// that was read.
TEST(LibHelpers, ReadNameTakesANameOrAStringElseThePreset)
{
	constexpr uint32_t kPreset = "preset"_crc;
	Script::CStruct params;
	params.AddChecksum("name"_crc, "amp"_crc);
	// The same word as the name above, so both kinds of argument must give one checksum.
	params.AddString("text"_crc, "amp");
	params.AddInteger("number"_crc, 7);
	const struct
	{
		const char* what;
		const Script::CStruct* params;
		uint32_t key;
		uint32_t want;
	} cases[] = {
	    {"a name", &params, "name"_crc, "amp"_crc},
	    {"a string, as its name checksum", &params, "text"_crc, "amp"_crc},
	    {"a value of another kind", &params, "number"_crc, kPreset},
	    {"a missing argument", &params, "other"_crc, kPreset},
	    {"no parameters", nullptr, "name"_crc, kPreset},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Script::Lib::ReadName(c.params, c.key, kPreset), c.want) << c.what;
	EXPECT_EQ(Script::Lib::ReadName(&params, "other"_crc), 0u) << "without a preset a miss is no name";
}

} // namespace LibHelpersTests
