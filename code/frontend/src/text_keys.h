// The keys and member-function names both text kinds (text_element.cpp, text_block_element.cpp) read alike.
#pragma once

#include <cstdint>

#include "core/crc.h"

namespace Front::TextKeys
{

using Crc::NameChecksum;

// Turns script names into 32-bit checksums at compile time, so using one costs no hashing at run
// time. A changed spelling still compiles but gives another checksum, and script data written with
// the old name then no longer matches.
constexpr uint32_t kFontKey = NameChecksum("font");
constexpr uint32_t kTextKey = NameChecksum("text");
// The blur and shadow flags come in pairs with separate names, so naming neither differs from
// naming the no_ form.
constexpr uint32_t kBlurEffectFlag = NameChecksum("blur_effect");
constexpr uint32_t kNoBlurEffectFlag = NameChecksum("no_blur_effect");
constexpr uint32_t kShadowOffsKey = NameChecksum("shadow_offs");
constexpr uint32_t kShadowFlag = NameChecksum("shadow");
constexpr uint32_t kNoShadowFlag = NameChecksum("no_shadow");
constexpr uint32_t kShadowRgbaKey = NameChecksum("shadow_rgba");
constexpr uint32_t kStringKey = NameChecksum("string");
constexpr uint32_t kLengthKey = NameChecksum("length");
constexpr uint32_t kTextGetString = NameChecksum("Text_GetString");
constexpr uint32_t kTextConcatenate = NameChecksum("Text_Concatenate");
constexpr uint32_t kTextBackspace = NameChecksum("Text_Backspace");
constexpr uint32_t kTextGetLength = NameChecksum("Text_GetLength");

} // namespace Front::TextKeys
