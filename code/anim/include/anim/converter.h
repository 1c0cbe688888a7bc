// The animation converter (`Anm::Converter::CAnimConverter`): turns source animation data (float keys in seconds,
// in the machine's own byte order) and optionally the skeleton it was made for into an SKA image (anim/ska_format.h).
//
// Conversion reads the source (Convert) or takes bone data already in memory (ConvertBones), turns key times into
// frames, cleans and reduces the keys (keys within a tolerance of both neighbours go, a lone identity rotation
// goes), makes translations relative to the skeleton's bind pose, and builds a rotation palette when asked. Writing
// (Write, WriteSingleFrame) encodes every stream in one format: float keys when the source asks for them, the
// compressed streams when a compression table holds entries, else packed 8-byte keys; big-endian when asked (the
// game's data is). Everything works in memory; the tool zub-anim (tools/anim) writes the result to a file.
//
// A converter converts one animation; Reset returns it to its first state. Any thread, one converter per thread
// (the palette-match tolerance is the converter's own).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "anim/frame_data.h"
#include "core/math.h"

namespace Gfx
{
class CSkeletonData;
}

namespace Anm::Converter
{

// Source flags (read from the source's header) that the converter looks at.
namespace InputFlag
{
inline constexpr uint32_t kKeepTranslations = 0x20;
inline constexpr uint32_t kPartial = 0x200;
inline constexpr uint32_t kExactPalette = 0x400;
inline constexpr uint32_t kBoneMask = 0x80000;
inline constexpr uint32_t kCamera = 0x100000;
inline constexpr uint32_t kNoDoubling = 0x200000;
inline constexpr uint32_t kTimesInFrames = 0x4000000;
inline constexpr uint32_t kCleanRotations = 0x20000000;
inline constexpr uint32_t kHasCounts = 0x40000000;
inline constexpr uint32_t kFloatFormats = 0x9000080;
inline constexpr uint32_t kPassed = 0x91E1A80;
} // namespace InputFlag

// Converter flags that pass into the output flags.
namespace ConverterFlag
{
inline constexpr uint32_t kSeparateTime = 0x100;
inline constexpr uint32_t kOwnPalette = 0x2000;
inline constexpr uint32_t kAddTranslations = 0x4000;
inline constexpr uint32_t kByteComponents = 0x8000;
inline constexpr uint32_t kSmallFromTable = 0x10000;
inline constexpr uint32_t kPassed = 0x1E100;
} // namespace ConverterFlag

struct SRotationKey
{
	float time = 0.0f;
	Mth::Quat q;
};

struct STranslationKey
{
	float time = 0.0f;
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
};

// One bone's keys; times in seconds until converted, then whole frames.
struct CBoneData
{
	uint32_t name = 0;
	std::vector<SRotationKey> rotations;
	std::vector<STranslationKey> translations;
};

// The bones of a skeleton as the converter needs them: names and bind pose.
class CSkeletonConverter
{
public:
	struct SBone
	{
		uint32_t name = 0;
		int32_t parent = -1;
		Mth::Quat bindRotation;
		Mth::Vector bindTranslation;
	};

	void Reset() { m_bones.clear(); }
	// Copies names, parents and the bind pose of skeleton data.
	void LoadSkeleton(const Gfx::CSkeletonData& skeleton);
	void AddBone(const SBone& bone) { m_bones.push_back(bone); }
	const SBone* FindBone(uint32_t name) const;
	int GetBoneCount() const { return static_cast<int>(m_bones.size()); }

private:
	std::vector<SBone> m_bones;
};

// The rotation table's entries and single values, in the form the writer looks keys up in. Filled once from a
// compression table; a table that holds entries already is left alone.
class CompressTable
{
public:
	void Fill(const Gfx::CompressTable& table);
	bool HasEntries() const { return m_count > 0; }
	// The first entry within `tolerance` on every component, or -1.
	int FindTriple(int x, int y, int z, int tolerance) const;
	// The first single value within `tolerance`, or -1.
	int FindSingle(int value, int tolerance) const;

private:
	std::array<std::array<int16_t, 4>, Gfx::kCompressTableEntries> m_entries{};
	int m_count = 0;
	std::array<int16_t, Gfx::kCompressTableEntries> m_singles{};
	int m_singleCount = 0;
};

// Our rotation compression table (the "q48" file the data build writes): entries 0-215 the rotations of a grid of
// Euler angles (a sixth of a turn apart on each axis), 216-255 the identity; single values evenly spread over
// -16,384..16,256 in steps of 128. Translation table ("t48"): whole-unit offsets -8..7 on x with y and z 0.
Gfx::CompressTable MakeRotationTable();
Gfx::CompressTable MakeTranslationTable();

// The header values that ConvertBones takes.
struct SAnimSourceHeader
{
	uint32_t version = 4;
	uint32_t flags = 0;
	float duration = 0.0f;
};

class CAnimConverter
{
public:
	CAnimConverter() { Reset(); }

	void Reset();

	// Reads a source animation (see the format below) and processes it; false, keeping what was read, when it is
	// shorter than 12 bytes, has no counts block, zero key totals, a repeated bone count that differs, per-bone counts
	// that do not add up, a read past the end, or custom data that is not a multiple of 4 bytes. `skeleton` may be
	// null.
	//
	// Source: u32 version, u32 flags, f32 duration; with flag 0x40000000 a counts block (100 bytes from version 4,
	// else 20: skeleton name, bone count, rotation key total, translation key total, custom key count, reserved);
	// u32 ignored, u32 bone count; a u32 name per bone; two ignored u32 arrays; with flag 0x80000 from version 3 the
	// bone mask (u32 bit count, words); a u32 rotation key count per bone and the keys (time, x, y, z, w); a u32
	// translation key count per bone and the keys (time, x, y, z); the rest custom keys. All in the machine's order.
	bool Convert(std::span<const uint8_t> source, const CSkeletonConverter* skeleton);
	// The same processing for bone data in memory; the output flags.
	uint32_t ConvertBones(const SAnimSourceHeader& header, std::vector<CBoneData> bones,
	                      const CSkeletonConverter* skeleton);

	// Writes the keyed animation. `rotationTable` (may be empty) selects the compressed streams. False when a
	// bone's keys pass 65,535 bytes, nothing was converted, or the input flags ask for a bone mask (flag 0x80000)
	// and there is none to write.
	bool Write(std::vector<uint8_t>& out, const CompressTable& rotationTable, const CompressTable& translationTable,
	           bool bigEndian) const;
	// Writes the first key of every bone as a single-frame pose, with the bone mask when the flags ask for one (so
	// that the image loads: a masked image without its mask is refused); false as Write.
	bool WriteSingleFrame(std::vector<uint8_t>& out, bool bigEndian) const;

	// The bones a partial animation keeps (one flag per bone, in bone order): written as the image's bone mask when
	// the input flags ask for one (InputFlag::kBoneMask); the others are not sampled.
	void SetBoneMask(const std::vector<bool>& kept);

	uint32_t GetInputFlags() const { return m_inputFlags; }
	uint32_t GetConverterFlags() const { return m_converterFlags; }
	void SetConverterFlags(uint32_t flags) { m_converterFlags = flags; }
	uint32_t GetOutputFlags() const { return m_outputFlags; }
	const std::vector<CBoneData>& GetBones() const { return m_bones; }
	const std::array<Mth::Quat, 256>& GetPalette() const { return m_palette; }
	int GetPaletteTolerance() const { return m_paletteTolerance; }
	void SetPaletteTolerance(int tolerance) { m_paletteTolerance = tolerance; }

private:
	void Process(const CSkeletonConverter* skeleton);
	void BuildPalette();
	bool AdjustCustomKeys();
	// The bone mask to write: the source's or the one set, else, for a source before version 3, the standard bone
	// list's bits for the bones the animation has; empty when there is none.
	std::vector<uint32_t> MaskWords() const;

	uint32_t m_inputFlags = 0;
	uint32_t m_converterFlags = 0;
	uint32_t m_outputFlags = 0;
	float m_duration = 0.0f;
	uint32_t m_version = 0;
	std::vector<CBoneData> m_bones;
	std::vector<uint32_t> m_mask; // bit count, then the words
	uint16_t m_customKeyCount = 0;
	std::vector<uint8_t> m_custom;
	int16_t m_lastCameraFrames[2] = {-1, -1};
	Mth::Vector m_endTranslation{0.0f, 0.0f, 0.0f, 1.0f};
	Mth::Quat m_endRotation;
	bool m_paletteBuilt = false;
	std::array<Mth::Quat, 256> m_palette{};
	int m_paletteTolerance = 8;
	bool m_converted = false;
};

} // namespace Anm::Converter
