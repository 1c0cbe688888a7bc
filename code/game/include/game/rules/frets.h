// The five frets, green to orange: the one source of each fret's pattern digit, colour name, colour checksum and
// guitar pressure byte. Every table is indexed by fret number (green 0 ... orange 4), so their order must match.
//
// A fret pattern holds one hexadecimal digit per fret: green 0x10000, red 0x1000, yellow 0x100, blue 0x10,
// orange 0x1. Constants only: any thread may read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/crc.h"

namespace Game
{

using Crc::literals::operator""_crc;

inline constexpr size_t kFretCount = 5;

// The pattern digit of each fret.
inline constexpr std::array<int32_t, kFretCount> kFretBits = {0x10000, 0x1000, 0x100, 0x10, 0x1};

// The colour name of each fret, and its name checksum.
inline constexpr std::array<const char*, kFretCount> kFretColourTexts = {"green", "red", "yellow", "blue", "orange"};
inline constexpr std::array<uint32_t, kFretCount> kFretColours = {"green"_crc, "red"_crc, "yellow"_crc, "blue"_crc,
                                                                  "orange"_crc};

// The byte of a guitar's pad data that holds each fret's pressure.
inline constexpr std::array<uint8_t, kFretCount> kGuitarFretBytes = {10, 9, 8, 11, 12};

} // namespace Game
