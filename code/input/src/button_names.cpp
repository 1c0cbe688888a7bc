/*
 * Maps button name checksums to small table indexes and back. The table of 50 checksums is built
 * at compile time, first from the readable names and then from the entries that exist only as
 * checksums. Both lookups read that one constant table, so an index from one can be handed to the
 * other. Index 0 means no button in both directions.
 */
#include <array>
#include <string_view>

#include "core/crc.h"
#include "input/input_manager.h"

namespace Inp
{

namespace
{

// Index order is the table's: scripts and saved settings hold these indexes.
constexpr std::string_view kNames[] = {
    "",
    "up",
    "down",
    "left",
    "right",
    "upleft",
    "upright",
    "downleft",
    "downright",
    "circle",
    "square",
    "x",
    "triangle",
    "l1",
    "l2",
    "l3",
    "r1",
    "r2",
    "r3",
    "rightstick_up",
    "rightstick_down",
    "rightstick_left",
    "rightstick_right",
    "rightstick_upleft",
    "rightstick_upright",
    "rightstick_downleft",
    "rightstick_downright",
    "leftstick_up",
    "leftstick_down",
    "leftstick_left",
    "leftstick_right",
    "leftstick_upleft",
    "leftstick_upright",
    "leftstick_downleft",
    "leftstick_downright",
    "black",
    "white",
    "select",
    "start",
    "z",
};

// Entries 40-49 are known by their checksums only.
constexpr uint32_t kChecksumOnly[] = {0x6AE9700F, 0xE23670C3, 0x84AE0790, 0xD5502957, 0xFFE1765D,
                                      0x83D87F28, 0xE540087B, 0xE2E9FCA8, 0x5775A6C1, 0xC9EF9394};

constexpr int kNamedCount = static_cast<int>(std::size(kNames));
constexpr int kButtonCount = kNamedCount + static_cast<int>(std::size(kChecksumOnly));
// Inserting or removing a name would shift the checksum-only entries, which start at index 40, so
// the build stops when either count changes.
static_assert(kNamedCount == 40 && kButtonCount == 50);

constexpr std::array<uint32_t, kButtonCount> MakeTable()
{
	std::array<uint32_t, kButtonCount> table{};
	// Starts at 1 so that entry 0 keeps its initial zero.
	for (int i = 1; i < kNamedCount; ++i)
		table[i] = Crc::NameChecksum(kNames[i]);
	for (int i = 0; i < static_cast<int>(std::size(kChecksumOnly)); ++i)
		table[kNamedCount + i] = kChecksumOnly[i];
	return table;
}

constexpr std::array<uint32_t, kButtonCount> kTable = MakeTable();

} // namespace

int GetButtonIndex(uint32_t name)
{
	if (name == 0)
		return 0;
	// An unknown checksum ends with 0, the same answer as for a zero name.
	for (int i = 1; i < kButtonCount; ++i)
		if (kTable[i] == name)
			return i;
	return 0;
}

bool GetButtonName(uint32_t* out, int index)
{
	// A null `out` is accepted, which lets a caller merely test an index; otherwise a bad index
	// writes 0.
	const bool known = index >= 1 && index < kButtonCount;
	if (out != nullptr)
		*out = known ? kTable[index] : 0;
	return known;
}

} // namespace Inp
