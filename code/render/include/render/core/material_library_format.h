// The material library file's record sizes and field positions, shared by the
// loader (material_library.cpp) and the tool that writes the file
// (tools/zubmat). See material_library.h for the layout as a whole. Every
// field is a 32-bit word unless its comment says otherwise; the fields of
// effect_pass.h's records come in the same order.
#pragma once

#include <cstdint>

namespace Vyn::MaterialFile
{

// Word 0 of the header as it reads in the file's byte order: read big-endian,
// a big-endian file gives the mark and a little-endian one its swapped form.
inline constexpr uint32_t kByteOrderMark = 0x0000FEFFu;
inline constexpr uint32_t kByteOrderMarkSwapped = 0xFFFE0000u;
inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// Header: mark, word, effect count, word, persistent size, then the effect
// offsets and the total size.
inline constexpr uint32_t kHeaderFixedSize = 20;
inline constexpr uint32_t kHeaderEffectCount = 8;
inline constexpr uint32_t kHeaderPersistentSize = 16;

inline constexpr uint32_t kEffectSize = 40;
// The effect's flag word (0x400: its meshes are water surfaces; 0x2: drawn in list 3; ...), in the record's fourth
// word.
inline constexpr uint32_t kEffectFlagsAt = 12;
inline constexpr uint32_t kEffectParamSize = 20;
inline constexpr uint32_t kTechniqueSize = 440;
inline constexpr uint32_t kTechniqueReservedAt = 28; // 52 bytes kept as read
inline constexpr uint32_t kTechniqueReservedSize = 52;
inline constexpr uint32_t kTechniqueVariantsAt = 80;
inline constexpr uint32_t kPassVariantSize = 72;
inline constexpr uint32_t kPassSize = 176;
inline constexpr uint32_t kPassReservedAt = 20; // six words
inline constexpr uint32_t kPassVertexShaderAt = 96;
inline constexpr uint32_t kPassParamsAt = 128;
inline constexpr uint32_t kShaderCodeSize = 16;
inline constexpr uint32_t kConstantMapSize = 12; // u32, u16, u16, u32
inline constexpr uint32_t kSamplerStateSize = 12;
inline constexpr uint32_t kRenderStateSize = 8;
inline constexpr uint32_t kConstantValueSize = 20;
inline constexpr uint32_t kEngineTextureSize = 20;
inline constexpr uint32_t kShaderParamSize = 52;
// One register of constant data: four little-endian floats.
inline constexpr uint32_t kRegisterSize = 16;

} // namespace Vyn::MaterialFile
