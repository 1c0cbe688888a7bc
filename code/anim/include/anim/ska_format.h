// The SKA animation format: the layout of the object header and the animation header, the flag bits, and the
// sizes of the key records. Every multi-byte value of an SKA image is big-endian; offsets count from the image start
// and 0xFFFFFFFF means none.
//
//   0    32 bytes   object header: reserved, reserved, image size, animation-header offset, palette offset,
//                   bone-name offset, bone-mask offset, cache-slot word
//   32   72 bytes   animation header (offsets below)
//   ...             palette (256 x three s16), rotation keys, translation keys, rotation sizes (u16 per bone),
//                   translation sizes (u16 per bone), custom keys, bone names (u32 per bone), bone mask
//
// Key formats (selected in this order): compressed streams (kFlagCompressed), single frame (kFlagSingleFrame),
// float keys (any of kFloatKeyFlags), else packed 8-byte keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Gfx
{

namespace SkaFlag
{
inline constexpr uint32_t kSingleFrame = 0x40;
inline constexpr uint32_t kFloatKeys = 0x80;
inline constexpr uint32_t kSeparateTime = 0x100;
inline constexpr uint32_t kPartial = 0x200;
inline constexpr uint32_t kPreCache = 0x800;
inline constexpr uint32_t kStreamNoCache = 0x1000;
inline constexpr uint32_t kOwnPalette = 0x2000;
inline constexpr uint32_t kAddTranslations = 0x4000;
inline constexpr uint32_t kByteComponents = 0x8000;
inline constexpr uint32_t kSmallFromTable = 0x10000;
inline constexpr uint32_t kSparseTranslations = 0x20000;
inline constexpr uint32_t kAngleOnly = 0x40000;
inline constexpr uint32_t kBoneMask = 0x80000;
inline constexpr uint32_t kWideCounts = 0x400000;
inline constexpr uint32_t kCompressed = 0x800000;
inline constexpr uint32_t kBoneNames = 0x1000000;
inline constexpr uint32_t kFloatKeys2 = 0x8000000;
inline constexpr uint32_t kFloatKeyFlags = kFloatKeys | kBoneNames | kFloatKeys2;
} // namespace SkaFlag

inline constexpr size_t kSkaObjectHeaderSize = 32;
inline constexpr size_t kSkaAnimHeaderSize = 72;
inline constexpr size_t kSkaPaletteEntries = 256;
inline constexpr size_t kSkaPaletteSize = kSkaPaletteEntries * 6;
inline constexpr uint32_t kSkaNone = 0xFFFFFFFFu;

// Object-header words.
namespace SkaObject
{
inline constexpr size_t kImageSize = 8;
inline constexpr size_t kAnimHeader = 12;
inline constexpr size_t kPalette = 16;
inline constexpr size_t kBoneNames = 20;
inline constexpr size_t kBoneMask = 24;
inline constexpr size_t kCacheSlot = 28;
} // namespace SkaObject

// Animation-header fields, from the header's start.
namespace SkaHeader
{
inline constexpr size_t kSize = 0;
inline constexpr size_t kFlags = 4;
inline constexpr size_t kDuration = 8;
inline constexpr size_t kUserCount = 12;
inline constexpr size_t kBoneCount = 13;
inline constexpr size_t kRotationKeyTotal = 14;
inline constexpr size_t kEndTranslation = 16;
inline constexpr size_t kEndRotation = 32;
inline constexpr size_t kTranslationKeyTotal = 48;
inline constexpr size_t kCustomKeyCount = 50;
inline constexpr size_t kCustomKeys = 52;
inline constexpr size_t kRotationKeys = 56;
inline constexpr size_t kTranslationKeys = 60;
inline constexpr size_t kRotationSizes = 64;
inline constexpr size_t kTranslationSizes = 68;
} // namespace SkaHeader

// Key units: rotation components in 2^-14, packed translations in 1/32; 60 frames a second.
inline constexpr float kRotationUnit = 1.0f / 16384.0f;
inline constexpr float kPackedTranslationUnit = 1.0f / 32.0f;
inline constexpr float kFramesPerSecond = 60.0f;
inline constexpr size_t kPackedKeySize = 8;
inline constexpr size_t kFloatKeySize = 16;

// A cache slot keeps key offsets for 128 bones; a pose buffer holds 130 slots (the bones and two extra).
inline constexpr int kMaxAnimBones = 128;
inline constexpr int kPoseSlots = 130;

// Compressed rotation key head bits.
namespace SkaRotKey
{
inline constexpr uint16_t kShort = 0x4000;
inline constexpr uint16_t kSmallX = 0x2000;
inline constexpr uint16_t kSmallY = 0x1000;
inline constexpr uint16_t kSmallZ = 0x0800;
inline constexpr uint16_t kSmallMask = kSmallX | kSmallY | kSmallZ;
inline constexpr uint16_t kShortTimeMask = 0x07FF;
} // namespace SkaRotKey

// Compressed translation key head bits.
namespace SkaTransKey
{
inline constexpr uint8_t kPalette = 0x80;
inline constexpr uint8_t kShortTime = 0x40;
inline constexpr uint8_t kShortTimeMask = 0x3F;
} // namespace SkaTransKey

} // namespace Gfx
