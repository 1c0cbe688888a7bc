// The animation converter: source animations to SKA images.
#include "anim/converter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "anim/ska_format.h"
#include "core/byte_reader.h"
#include "core/crc.h"
#include "render/scene/skeleton.h"

namespace Anm::Converter
{

namespace ConverterDetail
{
namespace
{

// Turns source animations, given as bytes or as ready bone data, into SKA images in either byte
// order. Convert parses the bytes and ConvertBones takes parsed bones; both store the header
// fields and run Process, which fixes key times, thins keys, makes translations relative to the
// bind pose and settles the output flags. Write and WriteSingleFrame then lay out sections and
// patch their offsets into the headers, refusing until a conversion has completed. Flags and the
// bone mask accumulate in the converter, so Reset belongs between two conversions.
constexpr float kRotationKeep = 1e-4f;
constexpr float kIdentityKeep = 1e-5f;
// Largest difference on an axis at which neighbouring translation keys count as equal.
constexpr float kTranslationKeep = 0.000254f;
constexpr uint32_t kOutputBase = 0x16000000;
constexpr uint32_t kFormatFlags = 0x6000000;
// In seconds. From this duration on, a key's time gets a word of its own.
constexpr float kLongAnimation = 30.0f;
// Each bone's key bytes are recorded in a 16-bit size, so a larger block cannot be described.
constexpr int kMaxKeyBytes = 0xFFFF;
constexpr size_t kSectionAlign = 128;

// The bones a source before version 3 lays its partial mask over, in bit order (some known only by their name
// checksums).
constexpr uint32_t kStandardBones[] = {
    Crc::NameChecksum("control_root"),
    Crc::NameChecksum("bone_pelvis"),
    Crc::NameChecksum("bone_stomach_lower"),
    Crc::NameChecksum("bone_stomach_upper"),
    Crc::NameChecksum("bone_chest"),
    Crc::NameChecksum("bone_collar_l"),
    Crc::NameChecksum("bone_bicep_l"),
    Crc::NameChecksum("bone_forearm_l"),
    Crc::NameChecksum("bone_palm_l"),
    Crc::NameChecksum("bone_fingers_base_l"),
    Crc::NameChecksum("bone_fingers_tip_l"),
    0x78A9D53A,
    0x1C37D3DF,
    Crc::NameChecksum("bone_thumb_l"),
    Crc::NameChecksum("bone_wrist_l"),
    0x4E7A0D0D,
    Crc::NameChecksum("bone_shoulder_l"),
    Crc::NameChecksum("bone_collar_r"),
    Crc::NameChecksum("bone_bicep_r"),
    Crc::NameChecksum("bone_forearm_r"),
    Crc::NameChecksum("bone_palm_r"),
    0x82A6E859,
    0xE638EEBC,
    Crc::NameChecksum("bone_fingers_base_r"),
    Crc::NameChecksum("bone_fingers_tip_r"),
    Crc::NameChecksum("bone_thumb_r"),
    Crc::NameChecksum("bone_wrist_r"),
    0xB475306E,
    Crc::NameChecksum("bone_shoulder_r"),
    Crc::NameChecksum("bone_neck"),
    Crc::NameChecksum("bone_head"),
    Crc::NameChecksum("bone_jaw"),
    0x4177C63C,
    Crc::NameChecksum("bone_brow"),
    Crc::NameChecksum("bone_ponytail_1"),
    Crc::NameChecksum("bone_ponytail_2"),
    0x0AA1482B,
    0x7F353D60,
    0xEF8A20F1,
    0x853A0003,
    Crc::NameChecksum("bone_thigh_r"),
    Crc::NameChecksum("bone_knee_r"),
    Crc::NameChecksum("bone_ankle_r"),
    Crc::NameChecksum("bone_toe_r"),
    0x727C060F,
    Crc::NameChecksum("bone_thigh_l"),
    Crc::NameChecksum("bone_knee_l"),
    0x88733B6C,
    Crc::NameChecksum("bone_ankle_l"),
    Crc::NameChecksum("bone_toe_l"),
    0x98971FAF,
    0x0E9F8A27,
    0xE68D351A,
    0xF25452A9,
    0x1A46ED94,
};
// MaskWords relies on this count: 55 bits fit the two mask words it sets up.
static_assert(std::size(kStandardBones) == 55);

// Bytes in the chosen order, with alignment relative to the image start.
class CWriter
{
public:
	explicit CWriter(bool bigEndian) : m_big(bigEndian) {}

	size_t Size() const { return m_bytes.size(); }
	void U8(uint8_t v) { m_bytes.push_back(v); }
	void U16(uint16_t v)
	{
		const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
		Put(b, 2);
	}
	void U32(uint32_t v)
	{
		const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
		                      static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
		Put(b, 4);
	}
	void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
	// Pads with zero bytes up to the next multiple, counted from the start of the image.
	void Align(size_t align)
	{
		while (m_bytes.size() % align != 0)
			m_bytes.push_back(0);
	}
	// Overwrites a placeholder written earlier, in the image's byte order; the four bytes must
	// already exist.
	void PatchU32(size_t at, uint32_t v)
	{
		for (int i = 0; i < 4; ++i)
		{
			const int shift = m_big ? 24 - 8 * i : 8 * i;
			m_bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> shift);
		}
	}
	void PatchU16(size_t at, uint16_t v)
	{
		m_bytes[at] = static_cast<uint8_t>(m_big ? v >> 8 : v);
		m_bytes[at + 1] = static_cast<uint8_t>(m_big ? v : v >> 8);
	}
	// Handed out by reference so that the finished image can be moved instead of copied.
	std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
	// `b` is big-endian.
	void Put(const uint8_t* b, size_t n)
	{
		// For a little-endian image the bytes are reversed: 0x1234 is written as 34 12.
		for (size_t i = 0; i < n; ++i)
			m_bytes.push_back(m_big ? b[i] : b[n - 1 - i]);
	}

	bool m_big;
	std::vector<uint8_t> m_bytes;
};

// The partial-animation bone mask (bit count, then the words) at the next multiple of 4, its offset in the object
// header. An image flagged as masked must carry one (the loader refuses it otherwise): false when there is none.
bool WriteMaskSection(CWriter& w, const std::vector<uint32_t>& mask)
{
	if (mask.empty())
		return false;
	w.Align(4);
	// The offset is patched after aligning, so it points at the bit count and not at padding.
	w.PatchU32(Gfx::SkaObject::kBoneMask, static_cast<uint32_t>(w.Size()));
	for (uint32_t word : mask)
		w.U32(word);
	return true;
}

int16_t Fixed(float v, float scale)
{
	// Truncates toward zero and saturates at the 16-bit limits; a value that is not finite becomes
	// 0. At scale 16384, 0.5 gives 8192.
	const float scaled = std::trunc(v * scale);
	if (!std::isfinite(scaled))
		return 0;
	return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// A key time as the 16-bit frame word (0 for a time that is not a number).
uint16_t FrameWord(float frames)
{
	if (!std::isfinite(frames))
		return 0;
	// The cast through a signed value keeps a negative time as two's complement: -1 becomes
	// 0xFFFF.
	return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(frames, -32768.0f, 32767.0f)));
}

Mth::Quat Normalised(const Mth::Quat& q)
{
	const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
	// A zero quaternion has no direction, and dividing by its length would fill the result with
	// NaN.
	if (length <= 0.0f)
		return Mth::Quat();
	return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// The vector part of the normalised quaternion, negated when w < 0 (so that the reader's rebuilt w is positive).
void VectorPart(const Mth::Quat& q, float out[3])
{
	const Mth::Quat n = Normalised(q);
	// q and -q are the same rotation, so the flip loses nothing: (0, 0, 0.6, -0.8) gives (0, 0,
	// -0.6).
	const float sign = n.w < 0.0f ? -1.0f : 1.0f;
	out[0] = n.x * sign;
	out[1] = n.y * sign;
	out[2] = n.z * sign;
}

// Rounds to the nearest multiple of 1/1048576, halves away from zero. Using the absolute value
// treats both signs alike.
float Round20(float v)
{
	const float scaled = v * 1048576.0f;
	return std::copysign(std::floor(std::fabs(scaled) + 0.5f), scaled) / 1048576.0f;
}

// Sixty frames a second, rounded by adding a half before truncating: 0.5 s gives 30.5 and so 30.
// Times beyond the 16-bit range stay at its end, so 600 s gives 32767.
int16_t ToFrames(float seconds)
{
	const float frames = seconds * 60.0f + 0.5f;
	if (!std::isfinite(frames))
		return 0;
	return static_cast<int16_t>(std::clamp(frames, -32768.0f, 32767.0f));
}

// The comparison includes the tolerance itself, and a negative tolerance can never match. Process
// uses that to switch off thinning of translations.
bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

float ReadF32(Core::CByteReader& reader) { return std::bit_cast<float>(reader.ReadU32Native()); }

} // namespace
} // namespace ConverterDetail

// ---- Skeleton

void CSkeletonConverter::LoadSkeleton(const Gfx::CSkeletonData& skeleton)
{
	m_bones.clear();
	const int count = skeleton.GetBoneCount();
	const auto translations = skeleton.GetBindTranslations();
	const auto rotations = skeleton.GetBindRotations();
	for (int b = 0; b < count; ++b)
	{
		SBone bone;
		bone.name = skeleton.GetBoneName(b);
		// The first bone is treated as the root whatever parent the skeleton reports for it.
		bone.parent = b == 0 ? -1 : skeleton.GetParentIndex(b);
		if (static_cast<size_t>(b) < rotations.size())
			bone.bindRotation = rotations[static_cast<size_t>(b)];
		if (static_cast<size_t>(b) < translations.size())
			bone.bindTranslation = translations[static_cast<size_t>(b)];
		m_bones.push_back(bone);
	}
}

// The pointer refers into m_bones and holds until the next LoadSkeleton. With duplicate names the
// first bone wins.
const CSkeletonConverter::SBone* CSkeletonConverter::FindBone(uint32_t name) const
{
	for (const SBone& bone : m_bones)
		if (bone.name == name)
			return &bone;
	return nullptr;
}

// ---- Compression table

namespace ConverterDetail
{
namespace
{

// The Euler grid the palette starts from: entries in x-outer, z-inner order.
Mth::Quat EulerQuat(float a, float b, float c)
{
	const float sa = std::sin(a / 2), ca = std::cos(a / 2);
	const float sb = std::sin(b / 2), cb = std::cos(b / 2);
	const float sc = std::sin(c / 2), cc = std::cos(c / 2);
	Mth::Quat q(sa * cb * cc - ca * sb * sc, ca * sb * cc + sa * cb * sc, ca * cb * sc - sa * sb * cc,
	            ca * cb * cc + sa * sb * sc);
	// Flipping to w >= 0 keeps the rotation and gives entries one common sign.
	if (q.w < 0.0f)
		q = {-q.x, -q.y, -q.z, -q.w};
	return q;
}

void EulerGrid(std::array<Mth::Quat, 256>& out)
{
	constexpr float kPi = std::numbers::pi_v<float>;
	size_t n = 0;
	// The step is slightly more than a third of pi, so each angle takes six values from -pi and
	// the grid has 6 * 6 * 6 = 216 entries. The bound on n also guards against rounding adding a
	// seventh step. The remaining 40 entries are filled with the default quaternion.
	for (float a = -kPi; a < kPi && n < 216; a += 1.0472f)
		for (float b = -kPi; b < kPi && n < 216; b += 1.0472f)
			for (float c = -kPi; c < kPi && n < 216; c += 1.0472f)
				out[n++] = EulerQuat(a, b, c);
	for (; n < out.size(); ++n)
		out[n] = Mth::Quat();
}

} // namespace
} // namespace ConverterDetail

Gfx::CompressTable MakeRotationTable()
{
	std::array<Mth::Quat, 256> grid;
	ConverterDetail::EulerGrid(grid);
	Gfx::CompressTable table{};
	for (size_t i = 0; i < table.size(); ++i)
	{
		float v[3];
		ConverterDetail::VectorPart(grid[i], v);
		table[i].x = ConverterDetail::Fixed(v[0], 16384.0f);
		table[i].y = ConverterDetail::Fixed(v[1], 16384.0f);
		table[i].z = ConverterDetail::Fixed(v[2], 16384.0f);
		// The single values form an even ramp: entry 0 is -16384, entry 128 is 0 and entry 255 is
		// 16256.
		table[i].single = static_cast<int16_t>((static_cast<int>(i) - 128) * 128);
	}
	return table;
}

Gfx::CompressTable MakeTranslationTable()
{
	Gfx::CompressTable table{};
	// x cycles through -8 to 7 every 16 entries; the other fields stay 0.
	for (size_t i = 0; i < table.size(); ++i)
		table[i].x = static_cast<int16_t>(static_cast<int>(i % 16) - 8);
	return table;
}

void CompressTable::Fill(const Gfx::CompressTable& table)
{
	// The first table filled in is kept, and later calls are ignored.
	if (m_count > 0)
		return;
	for (size_t i = 0; i < table.size(); ++i)
	{
		// The entry carries its own index as a fourth value, which FindTriple returns.
		m_entries[i] = {table[i].x, table[i].y, table[i].z, static_cast<int16_t>(i)};
		m_singles[i] = table[i].single;
	}
	m_count = static_cast<int>(table.size());
	m_singleCount = static_cast<int>(table.size());
}

// Returns the first entry within the tolerance on all three axes, not the nearest one, so table
// order matters. -1 means no match.
int CompressTable::FindTriple(int x, int y, int z, int tolerance) const
{
	for (int i = 0; i < m_count; ++i)
	{
		const auto& e = m_entries[static_cast<size_t>(i)];
		if (std::abs(e[0] - x) <= tolerance && std::abs(e[1] - y) <= tolerance && std::abs(e[2] - z) <= tolerance)
			return e[3];
	}
	return -1;
}

// With the ramp of MakeRotationTable and a tolerance of 8, 1020 finds 1024 at index 136, while
// 1000 is 24 away and gives -1.
int CompressTable::FindSingle(int value, int tolerance) const
{
	for (int i = 0; i < m_singleCount; ++i)
		if (std::abs(m_singles[static_cast<size_t>(i)] - value) <= tolerance)
			return i;
	return -1;
}

// ---- Conversion

void CAnimConverter::Reset()
{
	m_inputFlags = m_converterFlags = m_outputFlags = 0;
	m_duration = 0.0f;
	m_version = 0;
	m_bones.clear();
	m_mask.clear();
	m_customKeyCount = 0;
	m_custom.clear();
	// -1 marks that no camera key has been seen yet.
	m_lastCameraFrames[0] = m_lastCameraFrames[1] = -1;
	m_endTranslation = Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f);
	m_endRotation = Mth::Quat();
	m_paletteBuilt = false;
	m_palette.fill(Mth::Quat());
	m_paletteTolerance = 8;
	m_converted = false;
}

// Reads the header, the count block, bone names, an optional mask, rotation keys, translation keys
// and finally custom keys. A false return can leave the header fields and the mask already
// changed, so Reset is needed before another attempt.
bool CAnimConverter::Convert(std::span<const uint8_t> source, const CSkeletonConverter* skeleton)
{
	using namespace ConverterDetail;
	Core::CByteReader reader(source);
	// The three header fields read below take 12 bytes.
	if (source.size() < 12)
		return false;
	m_converterFlags |= ConverterFlag::kSmallFromTable;
	m_version = reader.ReadU32Native();
	m_inputFlags = reader.ReadU32Native();
	m_duration = ReadF32(reader);
	m_converterFlags |= m_inputFlags & 0x1E000;
	if ((m_inputFlags & InputFlag::kPartial) != 0)
		m_converterFlags &= ~ConverterFlag::kAddTranslations;
	// A tolerance of 0 lets a key use a table entry just when it matches exactly.
	if ((m_inputFlags & InputFlag::kExactPalette) != 0)
		m_paletteTolerance = 0;
	if ((m_inputFlags & InputFlag::kHasCounts) == 0)
		return false;
	// The block is longer from version 4 on. Its first five words are read, and the seek below
	// passes over the rest.
	const size_t blockSize = m_version >= 4 ? 100 : 20;
	if (!reader.Has(blockSize))
		return false;
	const size_t blockStart = reader.Offset();
	reader.ReadU32Native(); // skeleton name
	const uint32_t boneCount = reader.ReadU32Native();
	const uint32_t rotationTotal = reader.ReadU32Native();
	const uint32_t translationTotal = reader.ReadU32Native();
	m_customKeyCount = static_cast<uint16_t>(reader.ReadU32Native());
	reader.Seek(blockStart + blockSize);
	reader.ReadU32Native();
	// The bone count is repeated after the block, and a mismatch means the data is not laid out as
	// expected.
	if (reader.ReadU32Native() != boneCount || reader.Failed())
		return false;
	// The bone limit is checked before the count is used to size the arrays.
	if (rotationTotal == 0 || translationTotal == 0 || boneCount > static_cast<uint32_t>(Gfx::kMaxAnimBones))
		return false;
	std::vector<CBoneData> bones(boneCount);
	for (CBoneData& bone : bones)
		bone.name = reader.ReadU32Native();
	reader.Skip(8 * static_cast<size_t>(boneCount));
	if ((m_inputFlags & InputFlag::kBoneMask) != 0 && m_version >= 3)
	{
		const uint32_t bits = reader.ReadU32Native();
		// Rounds up to whole words: 32 bits need 1 and 33 need 2. An empty mask is handled apart,
		// because bits - 1 would wrap.
		const uint32_t words = bits == 0 ? 0 : (bits - 1) / 32 + 1;
		if (words > 10 || !reader.Has(4 * static_cast<size_t>(words)))
			return false;
		// The bit count goes first, the layout that WriteMaskSection puts out.
		m_mask.push_back(bits);
		for (uint32_t w = 0; w < words; ++w)
			m_mask.push_back(reader.ReadU32Native());
	}
	auto readCounts = [&](std::vector<uint32_t>& counts, uint32_t total, size_t keySize)
	{
		counts.resize(boneCount);
		// Summed in 64 bits, so huge counts cannot wrap round to the expected total. Checking that
		// the keys are really present also bounds the loops that follow.
		uint64_t sum = 0;
		for (uint32_t& count : counts)
		{
			count = reader.ReadU32Native();
			sum += count;
		}
		return !reader.Failed() && sum == total && reader.Has(static_cast<size_t>(total) * keySize);
	};
	std::vector<uint32_t> counts;
	// A rotation key is 20 bytes: a time and four floats. A translation key has three floats and
	// takes 16.
	if (!readCounts(counts, rotationTotal, 20))
		return false;
	for (uint32_t b = 0; b < boneCount; ++b)
		for (uint32_t k = 0; k < counts[b]; ++k)
		{
			SRotationKey key;
			key.time = ReadF32(reader);
			key.q.x = ReadF32(reader);
			key.q.y = ReadF32(reader);
			key.q.z = ReadF32(reader);
			key.q.w = ReadF32(reader);
			bones[b].rotations.push_back(key);
		}
	if (!readCounts(counts, translationTotal, 16))
		return false;
	for (uint32_t b = 0; b < boneCount; ++b)
		for (uint32_t k = 0; k < counts[b]; ++k)
		{
			STranslationKey key;
			key.time = ReadF32(reader);
			key.x = ReadF32(reader);
			key.y = ReadF32(reader);
			key.z = ReadF32(reader);
			bones[b].translations.push_back(key);
		}
	if (reader.Failed())
		return false;
	// Whatever follows the translation keys is custom key data, which consists of whole 4-byte
	// words.
	const auto rest = reader.RemainingBytes();
	if (rest.size() % 4 != 0)
		return false;
	m_custom.assign(rest.begin(), rest.end());
	// The bones replace the old ones only after the key data has been read without failure.
	m_bones = std::move(bones);
	Process(skeleton);
	return AdjustCustomKeys();
}

// The entry for bones already in memory: it skips parsing and leaves custom keys, mask and palette
// tolerance as they are. The result is the set of flags that Process settled.
uint32_t CAnimConverter::ConvertBones(const SAnimSourceHeader& header, std::vector<CBoneData> bones,
                                      const CSkeletonConverter* skeleton)
{
	m_version = header.version;
	m_inputFlags = header.flags;
	m_duration = header.duration;
	m_converterFlags |= ConverterFlag::kSmallFromTable | (m_inputFlags & 0x1E000);
	if ((m_inputFlags & InputFlag::kPartial) != 0)
		m_converterFlags &= ~ConverterFlag::kAddTranslations;
	m_bones = std::move(bones);
	Process(skeleton);
	return m_outputFlags;
}

void CAnimConverter::SetBoneMask(const std::vector<bool>& kept)
{
	// Replaces an earlier mask. 40 entries give the count 40 and two words, with bone 33 as bit 1
	// of the second word.
	m_mask.assign(1, static_cast<uint32_t>(kept.size()));
	for (size_t b = 0; b < kept.size(); ++b)
	{
		if (b % 32 == 0)
			m_mask.push_back(0);
		if (kept[b])
			m_mask.back() |= 1u << (b % 32);
	}
}

std::vector<uint32_t> CAnimConverter::MaskWords() const
{
	// A mask set by SetBoneMask is used whatever the version. From version 3 on an empty one is
	// returned as it is, which makes a masked Write fail.
	if (!m_mask.empty() || m_version >= 3)
		return m_mask;
	// A source before version 3 carries no mask: bit i stands for standard bone i when the animation has it.
	const auto& standard = ConverterDetail::kStandardBones;
	std::vector<uint32_t> mask{static_cast<uint32_t>(std::size(standard)), 0, 0};
	for (size_t i = 0; i < std::size(standard); ++i)
		if (std::any_of(m_bones.begin(), m_bones.end(),
		                [&](const CBoneData& bone) { return bone.name == standard[i]; }))
			mask[1 + i / 32] |= 1u << (i % 32);
	return mask;
}

void CAnimConverter::Process(const CSkeletonConverter* skeleton)
{
	using namespace ConverterDetail;
	// The output flags start afresh here, whereas the converter flags are added to and survive
	// from an earlier run.
	m_outputFlags = 0;
	// True when no bone has more than one key of either kind, so the animation is a single pose.
	const bool allSingle =
	    std::all_of(m_bones.begin(), m_bones.end(),
	                [](const CBoneData& bone) { return bone.rotations.size() <= 1 && bone.translations.size() <= 1; });
	const bool partial = (m_inputFlags & InputFlag::kPartial) != 0;
	const bool floatFormat = (m_inputFlags & InputFlag::kFloatFormats) != 0;
	if (allSingle && (m_inputFlags & 0x9000000) == 0)
	{
		for (CBoneData& bone : m_bones)
		{
			const CSkeletonConverter::SBone* bind = skeleton != nullptr ? skeleton->FindBone(bone.name) : nullptr;
			// A single pose gets a key for each bone that lacks one. It comes from the bind pose,
			// or is the default for a partial animation or a bone the skeleton does not have.
			if (bone.rotations.empty())
				bone.rotations.push_back({0.0f, partial || bind == nullptr ? Mth::Quat() : bind->bindRotation});
			else if (bone.rotations[0].q.w < 0.0f)
			{
				Mth::Quat& q = bone.rotations[0].q;
				q = {-q.x, -q.y, -q.z, -q.w};
			}
			if (bone.translations.empty())
			{
				STranslationKey key;
				if (!partial && bind != nullptr)
				{
					key.x = bind->bindTranslation.x;
					key.y = bind->bindTranslation.y;
					key.z = bind->bindTranslation.z;
				}
				bone.translations.push_back(key);
			}
		}
	}
	if (!m_bones.empty())
	{
		// The end transform is the root's last key, taken before the bind translation is
		// subtracted from the keys.
		const CBoneData& root = m_bones[0];
		if (!root.translations.empty())
		{
			const STranslationKey& t = root.translations.back();
			m_endTranslation = Mth::Vector(t.x, t.y, t.z, 1.0f);
		}
		if (!root.rotations.empty())
			m_endRotation = root.rotations.back().q;
	}
	const bool inFrames = (m_inputFlags & InputFlag::kTimesInFrames) != 0;
	const bool clean = (m_inputFlags & (InputFlag::kCleanRotations | InputFlag::kCamera)) != 0;
	// The negative tolerance makes Near fail each time, so no translation key is dropped.
	const float translationKeep = (m_inputFlags & InputFlag::kKeepTranslations) != 0 ? -0.1f : kTranslationKeep;
	for (CBoneData& bone : m_bones)
	{
		for (SRotationKey& key : bone.rotations)
		{
			if (clean || floatFormat)
				for (int c = 0; c < 4; ++c)
				{
					float& v = key.q[c];
					if (clean && std::fabs(v) < 1e-5f)
						v = 0.0f;
					v = Round20(v);
				}
			// The time stays a float but now holds whole frames. Later steps and the writers
			// expect frames, so this must happen exactly once.
			if (!inFrames)
				key.time = ToFrames(key.time);
		}
		for (STranslationKey& key : bone.translations)
			if (!inFrames)
				key.time = ToFrames(key.time);
		// Partial animations and single poses keep their keys untouched, and their translations
		// are not made relative to the bind pose.
		if (!partial && !allSingle)
		{
			std::vector<SRotationKey> kept;
			for (size_t i = 0; i < bone.rotations.size(); ++i)
			{
				// The first and last keys are always kept, so the time span survives and kept has
				// an entry to compare with.
				if (i > 0 && i + 1 < bone.rotations.size())
				{
					// Comparing with the last kept key stops a slow drift from vanishing. With
					// values 0, 0.00008, 0.00016 and 0.00024 the second is dropped, but the third
					// differs from 0 by more than 0.0001 and stays.
					const Mth::Quat& p = kept.back().q;
					const Mth::Quat& c = bone.rotations[i].q;
					const Mth::Quat& n = bone.rotations[i + 1].q;
					bool drop = true;
					for (int k = 0; k < 4 && drop; ++k)
						drop = Near(c[k], p[k], kRotationKeep) && Near(c[k], n[k], kRotationKeep);
					if (drop)
						continue;
				}
				kept.push_back(bone.rotations[i]);
			}
			// A lone key that hardly rotates is removed, leaving the bone without rotation keys.
			// The absolute value is used because w = -1 is the identity as well.
			if (kept.size() == 1 && Near(std::fabs(kept[0].q.w), 1.0f, kIdentityKeep))
				kept.clear();
			bone.rotations = std::move(kept);

			std::vector<STranslationKey> keptT;
			for (size_t i = 0; i < bone.translations.size(); ++i)
			{
				if (i > 0 && i + 1 < bone.translations.size())
				{
					const STranslationKey& p = keptT.back();
					const STranslationKey& c = bone.translations[i];
					const STranslationKey& n = bone.translations[i + 1];
					if (Near(c.x, p.x, translationKeep) && Near(c.y, p.y, translationKeep) &&
					    Near(c.z, p.z, translationKeep) && Near(c.x, n.x, translationKeep) &&
					    Near(c.y, n.y, translationKeep) && Near(c.z, n.z, translationKeep))
						continue;
				}
				keptT.push_back(bone.translations[i]);
			}
			bone.translations = std::move(keptT);
			// Translations become offsets from the bind pose: a bind x of 2 and a key x of 5 store
			// 3. The flags set here record that the reader has to add the bind pose back. A bone
			// the skeleton does not know keeps its values.
			if (const CSkeletonConverter::SBone* bind = skeleton != nullptr ? skeleton->FindBone(bone.name) : nullptr)
			{
				for (STranslationKey& key : bone.translations)
				{
					key.x -= bind->bindTranslation.x;
					key.y -= bind->bindTranslation.y;
					key.z -= bind->bindTranslation.z;
				}
				m_converterFlags |= ConverterFlag::kAddTranslations;
				m_outputFlags |= Gfx::SkaFlag::kSparseTranslations;
			}
		}
		if (bone.translations.empty())
			m_outputFlags |= Gfx::SkaFlag::kSparseTranslations;
	}
	if (m_duration >= kLongAnimation)
		m_converterFlags |= ConverterFlag::kSeparateTime;
	m_outputFlags |= kFormatFlags;
	if ((m_converterFlags & ConverterFlag::kOwnPalette) != 0)
		BuildPalette();
	m_converted = true;
}

// Starts from the Euler grid and pulls the entry nearest to each key halfway towards it. Entries
// move as the loop runs, so the result depends on the order of bones and keys.
void CAnimConverter::BuildPalette()
{
	ConverterDetail::EulerGrid(m_palette);
	for (const CBoneData& bone : m_bones)
		for (const SRotationKey& key : bone.rotations)
		{
			const Mth::Quat q = ConverterDetail::Normalised(key.q);
			size_t best = 0;
			float bestDot = 0.0f;
			for (size_t i = 0; i < m_palette.size(); ++i)
			{
				const float dot = Mth::DotProduct(m_palette[i], q);
				// If no entry has a positive dot product, entry 0 is the one that moves.
				if (dot > bestDot)
				{
					bestDot = dot;
					best = i;
				}
			}
			Mth::Quat moved;
			Mth::Slerp(moved, m_palette[best], q, 0.5f);
			m_palette[best] = moved;
		}
	m_paletteBuilt = true;
}

// Rewrites the custom keys in place, turning their times into whole frames and stopping at the
// first key that is not well formed.
bool CAnimConverter::AdjustCustomKeys()
{
	if (m_custom.size() % 4 != 0)
		return false;
	// Each key: time (seconds, f32), type, payload size, payload; cut at a key of size 0.
	size_t at = 0;
	auto word = [&](size_t pos)
	{
		uint32_t v = 0;
		std::memcpy(&v, m_custom.data() + pos, 4);
		return v;
	};
	auto put = [&](size_t pos, uint32_t v) { std::memcpy(m_custom.data() + pos, &v, 4); };
	uint16_t keys = 0;
	while (at + 12 <= m_custom.size())
	{
		const uint32_t size = word(at + 8);
		// The loop condition guarantees at least 12 bytes from here, so the subtraction cannot
		// wrap.
		if (size == 0 || size % 4 != 0 || size > m_custom.size() - at - 12)
			break;
		auto frame = static_cast<int64_t>(static_cast<int32_t>(word(at)));
		if ((m_inputFlags & InputFlag::kTimesInFrames) == 0)
			frame = ConverterDetail::ToFrames(std::bit_cast<float>(word(at)));
		if ((m_inputFlags & 0x8000000) != 0 && (m_inputFlags & InputFlag::kNoDoubling) == 0)
			frame *= 2;
		uint32_t type = word(at + 4);
		if ((m_inputFlags & InputFlag::kCamera) != 0 && type == 2)
		{
			// For camera keys of type 2 at frames 10, 10 and 12, the first keeps its type, the
			// second becomes 3 for repeating the frame, and the third becomes 7, being two frames
			// after the key before last.
			if (frame == m_lastCameraFrames[0])
				type = 3;
			else if (m_lastCameraFrames[1] >= 0 && frame == m_lastCameraFrames[1] + 2)
				type = 7;
			m_lastCameraFrames[1] = m_lastCameraFrames[0];
			m_lastCameraFrames[0] = static_cast<int16_t>(std::clamp<int64_t>(frame, -32768, 32767));
		}
		put(at, static_cast<uint32_t>(frame));
		put(at + 4, type);
		at += 12 + size;
		++keys;
	}
	// Drops the tail after the last good key, and the count below is lowered to match.
	m_custom.resize(at);
	m_customKeyCount = std::min(m_customKeyCount, keys);
	return true;
}

// ---- Writing

bool CAnimConverter::Write(std::vector<uint8_t>& out, const CompressTable& rotationTable,
                           const CompressTable& translationTable, bool bigEndian) const
{
	using namespace ConverterDetail;
	using namespace Gfx;
	(void)translationTable;
	// Process must have run first. The bone limit also keeps the count within what the loader
	// accepts.
	if (!m_converted || m_bones.size() > static_cast<size_t>(kMaxAnimBones))
		return false;
	const bool floatKeys = (m_inputFlags & InputFlag::kFloatFormats) != 0;
	// The table must be filled even for an animation with its own palette, whose single components
	// are still looked up in it.
	const bool compressed = !floatKeys && rotationTable.HasEntries();
	uint32_t flags =
	    (m_inputFlags & InputFlag::kPassed) | (m_converterFlags & ConverterFlag::kPassed) | kOutputBase | m_outputFlags;
	if ((m_inputFlags & InputFlag::kCamera) != 0)
		flags |= SkaFlag::kStreamNoCache;
	if (compressed)
		flags = (flags | SkaFlag::kCompressed) & ~0x10000000u;
	else
	{
		// These flags describe compressed keys and would mislead a reader of plain ones. Wide
		// counts are flagged once a bone has more than 255 keys of one kind.
		flags &= ~(SkaFlag::kOwnPalette | SkaFlag::kSeparateTime | SkaFlag::kByteComponents | SkaFlag::kSmallFromTable);
		for (const CBoneData& bone : m_bones)
			if (bone.rotations.size() > 255 || bone.translations.size() > 255)
				flags |= SkaFlag::kWideCounts;
	}
	// The flag is kept just when a palette was really built; otherwise it would announce a section
	// that is not in the image.
	const bool ownPalette = compressed && (flags & SkaFlag::kOwnPalette) != 0 && m_paletteBuilt;
	if (!ownPalette)
		flags &= ~SkaFlag::kOwnPalette;
	const bool separateTime = (flags & SkaFlag::kSeparateTime) != 0;
	const bool byteComponents = (flags & SkaFlag::kByteComponents) != 0;
	const bool smallFromTable = (flags & SkaFlag::kSmallFromTable) != 0;

	CWriter w(bigEndian);
	// Object header and animation header, offsets patched as the sections are placed.
	w.U32(0);
	w.U32(kSkaNone);
	w.U32(0); // image size
	w.U32(static_cast<uint32_t>(kSkaObjectHeaderSize));
	w.U32(kSkaNone); // palette
	w.U32(kSkaNone); // bone names
	w.U32(kSkaNone); // mask
	w.U32(kSkaNone);
	// Offsets of the animation header fields are relative to this point, while the section
	// positions patched into them count from the image start.
	const size_t header = w.Size();
	uint32_t rotationTotal = 0;
	uint32_t translationTotal = 0;
	for (const CBoneData& bone : m_bones)
	{
		rotationTotal += static_cast<uint32_t>(bone.rotations.size());
		translationTotal += static_cast<uint32_t>(bone.translations.size());
	}
	// Both totals are written as 16-bit words below.
	if (rotationTotal > 0xFFFF || translationTotal > 0xFFFF)
		return false;
	w.U32(static_cast<uint32_t>(kSkaAnimHeaderSize));
	w.U32(flags);
	w.F32(m_duration);
	w.U8(0);
	w.U8(static_cast<uint8_t>(m_bones.size()));
	w.U16(static_cast<uint16_t>(rotationTotal));
	for (int c = 0; c < 4; ++c)
		w.F32(m_endTranslation[c]);
	for (int c = 0; c < 4; ++c)
		w.F32(m_endRotation[c]);
	w.U16(static_cast<uint16_t>(translationTotal));
	w.U16(static_cast<uint16_t>(m_custom.empty() ? 0 : m_customKeyCount));
	// Section offsets begin as kSkaNone, so a section that is not written stays marked as absent.
	for (int i = 0; i < 5; ++i)
		w.U32(kSkaNone);
	auto patchHeader = [&](size_t field, size_t value) { w.PatchU32(header + field, static_cast<uint32_t>(value)); };

	if (ownPalette)
	{
		w.PatchU32(SkaObject::kPalette, static_cast<uint32_t>(w.Size()));
		for (const Mth::Quat& q : m_palette)
		{
			float v[3];
			VectorPart(q, v);
			// Palette entries use the scale and sign rule of the keys, so the two can be compared
			// number by number.
			for (float c : v)
				w.U16(static_cast<uint16_t>(Fixed(c, 16384.0f)));
		}
	}
	const int tolerance = m_paletteTolerance;
	std::vector<uint16_t> rotationSizes;
	std::vector<uint16_t> translationSizes;

	// Rotation keys.
	w.Align(kSectionAlign);
	const size_t rotationStart = w.Size();
	for (const CBoneData& bone : m_bones)
	{
		const size_t start = w.Size();
		for (const SRotationKey& key : bone.rotations)
		{
			float v[3];
			VectorPart(key.q, v);
			const uint16_t frame = FrameWord(key.time);
			if (!compressed)
			{
				w.U16(frame);
				// Uncompressed keys have a fixed size: 16 bytes with floats, where a zero word
				// pads the frame, or 8 bytes with 16-bit components.
				if (floatKeys)
				{
					w.U16(0);
					for (float c : v)
						w.F32(c);
				}
				else
					for (float c : v)
						w.U16(static_cast<uint16_t>(Fixed(c, 16384.0f)));
				continue;
			}
			const int x = Fixed(v[0], 16384.0f);
			const int y = Fixed(v[1], 16384.0f);
			const int z = Fixed(v[2], 16384.0f);
			int paletteIndex = -1;
			if (ownPalette)
			{
				size_t best = 0;
				float bestDot = 0.0f;
				const Mth::Quat q = Normalised(key.q);
				for (size_t i = 0; i < m_palette.size(); ++i)
				{
					// The absolute value is used because VectorPart brings q and -q to the same
					// sign, so either is an equally good match.
					const float dot = std::fabs(Mth::DotProduct(m_palette[i], q));
					if (dot > bestDot)
					{
						bestDot = dot;
						best = i;
					}
				}
				float p[3];
				VectorPart(m_palette[best], p);
				// The nearest entry may still be too far off. It is taken only within the
				// tolerance on each component; otherwise the components are written out.
				if (std::abs(Fixed(p[0], 16384.0f) - x) <= tolerance &&
				    std::abs(Fixed(p[1], 16384.0f) - y) <= tolerance &&
				    std::abs(Fixed(p[2], 16384.0f) - z) <= tolerance)
					paletteIndex = static_cast<int>(best);
			}
			else
				paletteIndex = rotationTable.FindTriple(x, y, z, tolerance);
			int small[3] = {-1, -1, -1};
			uint16_t keyFlags = 0;
			if (paletteIndex >= 0)
				keyFlags = SkaRotKey::kShort;
			else if (smallFromTable)
			{
				const int values[3] = {x, y, z};
				constexpr uint16_t kBits[3] = {SkaRotKey::kSmallX, SkaRotKey::kSmallY, SkaRotKey::kSmallZ};
				for (int c = 0; c < 3; ++c)
				{
					// Each component is looked up separately, so one key can mix table indices
					// with written values; the flag bits say which are which.
					small[c] = rotationTable.FindSingle(values[c], tolerance);
					if (small[c] >= 0)
						keyFlags |= kBits[c] | SkaRotKey::kShort;
				}
			}
			if (separateTime)
			{
				w.Align(2);
				w.U16(frame);
				w.Align(2);
				w.U16(keyFlags);
			}
			else
			{
				w.Align(2);
				// Frame and flags share one word, so the frame number must stay clear of the flag
				// bits. Separate time above avoids this with a word for each.
				w.U16(static_cast<uint16_t>(frame | keyFlags));
			}
			// A palette hit needs one byte for the whole rotation, so with a shared time word the
			// key takes 4 bytes after padding.
			if (paletteIndex >= 0)
				w.U8(static_cast<uint8_t>(paletteIndex));
			else
			{
				const int values[3] = {x, y, z};
				for (int c = 0; c < 3; ++c)
				{
					if (small[c] >= 0)
						w.U8(static_cast<uint8_t>(small[c]));
					else if (byteComponents)
					{
						// Keeps the high byte, rounded by the low one: 4800 is 0x12C0, whose low
						// byte 192 is above 128, so 18 becomes 19. The cap stops a carry beyond a
						// signed byte.
						int high = values[c] >> 8;
						if ((values[c] & 0xFF) > 128)
							high = std::min(high + 1, 127);
						w.U8(static_cast<uint8_t>(static_cast<int8_t>(high)));
					}
					else
					{
						// A one-byte component before this one may have left an odd position.
						w.Align(2);
						w.U16(static_cast<uint16_t>(static_cast<int16_t>(values[c])));
					}
				}
			}
			w.Align(2);
		}
		// Checked before the cast below, which would otherwise cut the size to 16 bits.
		if (w.Size() - start > static_cast<size_t>(kMaxKeyBytes))
			return false;
		rotationSizes.push_back(static_cast<uint16_t>(w.Size() - start));
	}
	// Translation keys.
	w.Align(kSectionAlign);
	const size_t translationStart = w.Size();
	for (const CBoneData& bone : m_bones)
	{
		const size_t start = w.Size();
		for (const STranslationKey& key : bone.translations)
		{
			const uint16_t frame = FrameWord(key.time);
			if (!compressed)
			{
				w.U16(frame);
				if (floatKeys)
				{
					w.U16(0);
					w.F32(key.x);
					w.F32(key.y);
					w.F32(key.z);
				}
				else
				{
					// Translations use a scale of 32, so 1.5 is stored as 48.
					w.U16(static_cast<uint16_t>(Fixed(key.x, 32.0f)));
					w.U16(static_cast<uint16_t>(Fixed(key.y, 32.0f)));
					w.U16(static_cast<uint16_t>(Fixed(key.z, 32.0f)));
				}
				continue;
			}
			w.Align(2);
			// Frames below 64 fit in the flag byte itself. A later frame follows a zero byte as a
			// word that is not aligned.
			if (frame < 64)
				w.U8(static_cast<uint8_t>(SkaTransKey::kShortTime | frame));
			else
			{
				w.U8(0);
				w.U16(frame & 0x7FFF);
			}
			// The floats start on a 16-byte boundary of the image. In a section's first bone, key
			// one has its time at 0 and floats at 16 to 27; key two has its time at 28 and floats
			// at 32. Keys after the first thus take 16 bytes.
			w.Align(16);
			w.F32(key.x);
			w.F32(key.y);
			w.F32(key.z);
		}
		if (w.Size() - start > static_cast<size_t>(kMaxKeyBytes))
			return false;
		translationSizes.push_back(static_cast<uint16_t>(w.Size() - start));
	}
	if (rotationTotal > 0)
		patchHeader(SkaHeader::kRotationKeys, rotationStart);
	if (translationTotal > 0)
		patchHeader(SkaHeader::kTranslationKeys, translationStart);
	w.Align(kSectionAlign);
	patchHeader(SkaHeader::kRotationSizes, w.Size());
	// One size for each bone in bone order, with 0 for a bone without keys.
	for (uint16_t size : rotationSizes)
		w.U16(size);
	w.Align(kSectionAlign);
	patchHeader(SkaHeader::kTranslationSizes, w.Size());
	for (uint16_t size : translationSizes)
		w.U16(size);
	if (!m_custom.empty() && m_customKeyCount > 0)
	{
		w.Align(4);
		patchHeader(SkaHeader::kCustomKeys, w.Size());
		for (size_t at = 0; at + 4 <= m_custom.size(); at += 4)
		{
			// The words are held in the host's byte order, so they pass through the writer to
			// reach the image's order.
			uint32_t v = 0;
			std::memcpy(&v, m_custom.data() + at, 4);
			w.U32(v);
		}
	}
	if ((flags & SkaFlag::kBoneNames) != 0)
	{
		w.Align(4);
		w.PatchU32(SkaObject::kBoneNames, static_cast<uint32_t>(w.Size()));
		for (const CBoneData& bone : m_bones)
			w.U32(bone.name);
	}
	// A source before version 3 gets the standard-bone mask here; a later one without a mask makes
	// the whole write fail.
	if ((flags & SkaFlag::kBoneMask) != 0 && !WriteMaskSection(w, MaskWords()))
		return false;
	w.Align(4);
	// The size is known only after the last section, so it is patched at the end. out is replaced
	// on success alone.
	w.PatchU32(SkaObject::kImageSize, static_cast<uint32_t>(w.Size()));
	out = std::move(w.Bytes());
	return true;
}

// Writes one pose with raw floats, using the first key of each bone. Each bone has exactly one
// rotation and one translation of 16 bytes, so no size tables are needed.
bool CAnimConverter::WriteSingleFrame(std::vector<uint8_t>& out, bool bigEndian) const
{
	using namespace ConverterDetail;
	using namespace Gfx;
	if (!m_converted || m_bones.size() > static_cast<size_t>(kMaxAnimBones))
		return false;
	const uint32_t flags = (m_converterFlags & ConverterFlag::kPassed) | (m_inputFlags & InputFlag::kPassed) |
	                       0x16000040u | SkaFlag::kStreamNoCache;
	CWriter w(bigEndian);
	w.U32(0);
	w.U32(kSkaNone);
	w.U32(0);
	w.U32(static_cast<uint32_t>(kSkaObjectHeaderSize));
	for (int i = 0; i < 4; ++i)
		w.U32(kSkaNone);
	const size_t header = w.Size();
	w.U32(static_cast<uint32_t>(kSkaAnimHeaderSize));
	// The keys below are plain floats, so the flags for compression and for an own palette must
	// not reach the header.
	w.U32(flags & ~(SkaFlag::kCompressed | SkaFlag::kOwnPalette));
	w.F32(m_duration);
	w.U8(0);
	w.U8(static_cast<uint8_t>(m_bones.size()));
	// With one key of each kind per bone, the rotation and translation totals both equal the bone
	// count.
	w.U16(static_cast<uint16_t>(m_bones.size()));
	for (int c = 0; c < 4; ++c)
		w.F32(m_endTranslation[c]);
	for (int c = 0; c < 4; ++c)
		w.F32(m_endRotation[c]);
	w.U16(static_cast<uint16_t>(m_bones.size()));
	w.U16(0);
	for (int i = 0; i < 5; ++i)
		w.U32(kSkaNone);
	w.Align(16);
	w.PatchU32(header + SkaHeader::kRotationKeys, static_cast<uint32_t>(w.Size()));
	for (const CBoneData& bone : m_bones)
	{
		// A bone without a rotation key gets the default quaternion, which keeps the array indexed
		// by bone.
		const Mth::Quat q = bone.rotations.empty() ? Mth::Quat() : Normalised(bone.rotations[0].q);
		const float sign = q.w < 0.0f ? -1.0f : 1.0f;
		const float x = q.x * sign, y = q.y * sign, z = q.z * sign;
		w.F32(x);
		w.F32(y);
		w.F32(z);
		// w is rebuilt from the other three. Rounding can push their squares slightly above 1, and
		// the lower bound keeps the root from becoming NaN.
		w.F32(std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z)));
	}
	// The translations follow without padding, as 16 bytes for each rotation keep the position on
	// a 16-byte boundary.
	w.PatchU32(header + SkaHeader::kTranslationKeys, static_cast<uint32_t>(w.Size()));
	for (const CBoneData& bone : m_bones)
	{
		const STranslationKey t = bone.translations.empty() ? STranslationKey{} : bone.translations[0];
		w.F32(t.x);
		w.F32(t.y);
		w.F32(t.z);
		w.F32(1.0f);
	}
	if ((flags & SkaFlag::kBoneMask) != 0 && !WriteMaskSection(w, MaskWords()))
		return false;
	w.PatchU32(SkaObject::kImageSize, static_cast<uint32_t>(w.Size()));
	out = std::move(w.Bytes());
	return true;
}

} // namespace Anm::Converter
