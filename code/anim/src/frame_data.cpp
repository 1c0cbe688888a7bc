// SKA animation data: loading and checking the image, decoding keys and sampling poses.
#include "anim/frame_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "anim/anim_cache.h"
#include "core/job_queue.h"

namespace Gfx
{

namespace FrameDataDetail
{
namespace
{

constexpr const char* kWhat = "animation";

// Copies the bit pattern with no numeric conversion, so 0x3F800000 becomes 1.0f; the file's float
// fields are read as 32-bit words and pass through here.
float ToFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// A frame as the 16-bit frame word of a row or a lookup (0 for a time that is not a number).
uint16_t Frame16(float frame)
{
	// The clamp has to come before the cast, because converting a float outside the target's range
	// is undefined. The fraction is cut off: 12.9 gives 12, -3 gives 0 and 70000 gives 65535. An
	// infinite frame also gives 0.
	return std::isfinite(frame) ? static_cast<uint16_t>(std::clamp(frame, 0.0f, 65535.0f)) : 0;
}

// Works for powers of two only, since it masks the low bits away: AlignUp(5, 2) is 6, AlignUp(101,
// 16) is 112, and a value already aligned stays as it is.
size_t AlignUp(size_t at, size_t align) { return (at + align - 1) & ~(align - 1); }

// Alignment is counted from the start of the reader's span. The key decoders build their readers
// over the image from byte 0, so keys are aligned relative to the image and not to their bone's
// stream.
bool AlignReader(Core::CByteReader& reader, size_t align) { return reader.Seek(AlignUp(reader.Offset(), align)); }

// x, y, z in units of 2^-14 and w rebuilt; all three 0 give exactly the identity.
void SetRotation(SDecodedKey& key, int32_t x, int32_t y, int32_t z)
{
	if (x == 0 && y == 0 && z == 0)
	{
		key.x = key.y = key.z = 0.0f;
		key.w = 1.0f;
		return;
	}
	key.x = static_cast<float>(x) * kRotationUnit;
	key.y = static_cast<float>(y) * kRotationUnit;
	key.z = static_cast<float>(z) * kRotationUnit;
	// The sign of w is not stored, so it comes out as 0 or more: x = 8192 is 0.5 and, with y and z
	// 0, gives w = sqrt(0.75), about 0.866. The max keeps a sum of squares slightly above 1 from
	// putting a negative number under the root, which would give NaN.
	key.w = std::sqrt(std::max(0.0f, 1.0f - key.x * key.x - key.y * key.y - key.z * key.z));
}

void SetRotationFloat(SDecodedKey& key, float x, float y, float z)
{
	key.x = x;
	key.y = y;
	key.z = z;
	// Zero components need no special case here: the root of 1 is exactly 1, which is the
	// identity.
	key.w = std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z));
}

Mth::Quat ToQuat(const SDecodedKey& key) { return {key.x, key.y, key.z, key.w}; }

Mth::Vector ToPoint(const SDecodedKey& key) { return {key.x, key.y, key.z, 1.0f}; }

// The blend of a pair of keys: fraction 0 gives the first key and 1 the second, unblended.
Mth::Quat BlendRotationKeys(const SDecodedKey& a, const SDecodedKey& b, float t)
{
	if (t == 0.0f)
		return ToQuat(a);
	if (t == 1.0f)
		return ToQuat(b);
	Mth::Quat out;
	Mth::QuatBlend(out, ToQuat(a), ToQuat(b), t);
	return out;
}

Mth::Vector BlendTranslationKeys(const SDecodedKey& a, const SDecodedKey& b, float t)
{
	if (t == 0.0f)
		return ToPoint(a);
	if (t == 1.0f)
		return ToPoint(b);
	// Linear on each axis: from 10 to 20 with t = 0.25 gives 12.5. The key's own w is not used; a
	// translation leaves here with w = 1.
	return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
}

// The pair around `frame` (its blend), given key i and key i + 1, or key i alone.
float Fraction(const SDecodedKey& a, const SDecodedKey& b, float frame)
{
	// CheckKeys lets two neighbouring keys share a time, so this guards the division below against
	// 0 / 0.
	if (b.time == a.time)
		return 0.0f;
	// The clamp keeps the result within 0 to 1: between times 10 and 20, frame 15 gives 0.5 and
	// frame 25 gives 1.
	const float f = std::clamp(frame, a.time, b.time);
	return (f - a.time) / (b.time - a.time);
}

// The difference of `r` applied onto `old` with weight w: QuatBlend(old, old x r, w).
Mth::Quat ApplyRotationDifference(const Mth::Quat& old, const Mth::Quat& r, float w)
{
	// The product is formed in a copy because `old` is still needed as the start of the blend.
	Mth::Quat product = old;
	product.Multiply(r);
	Mth::Quat out;
	Mth::QuatBlend(out, old, product, w);
	return out;
}

// The pre-cache job: decodes every key of the animation into its slot and hands the slot over. Without a slot
// buffer to decode into it leaves the slot as it is; either way its status word is given back, so a job that could
// not run never keeps one of the cache's few status records.
void ProcessPreCacheAnim(Vyn::jqJob* job)
{
	// The buffer indices are a contract with PreCache, which fills them: 0 is the animation, 1 the
	// slot, 4 the status word and 5 the slot's key buffer. Changing the order there means changing
	// it here.
	auto* animation = static_cast<CBonedAnimFrameData*>(job->buffers[0].address);
	auto* slot = static_cast<Anm::CAnimCacheSlot*>(job->buffers[1].address);
	auto* status = static_cast<uint32_t*>(job->buffers[4].address);
	const void* destination = job->buffers[5].address;
	if (animation == nullptr || slot == nullptr || destination == nullptr)
	{
		if (status != nullptr)
			Anm::CAnimCache::GiveJobStatus(status);
		return;
	}
	animation->DecodeAllKeys(slot->RotationArea(), slot->TranslationArea(), slot->KeyOffsets());
	// The animation is registered as the callback's argument, and OnCacheSlotLost casts it back to
	// this type, so another pointer type must not be passed here.
	slot->SetReleaseCallback(&CBonedAnimFrameData::OnCacheSlotLost, animation);
	slot->SetPinned((animation->GetFlags() & SkaFlag::kPreCache) != 0);
	if (Anm::CAnimCache* cache = animation->GetShared().cache)
		slot->SetUseStamp(cache->NextUseStamp());
	// Sample reads a slot only when m_cacheSlot is set and the slot is not busy. The decoded keys,
	// the callback, the pin and the use stamp therefore have to be in place before this call and
	// the next one.
	slot->SetBusy(false);
	animation->SetCacheSlot(slot);
	if (status != nullptr)
		Anm::CAnimCache::GiveJobStatus(status);
}

constexpr Vyn::jqJobDescriptor kPreCacheJob = {&ProcessPreCacheAnim, "ProcessPreCacheAnim_module"};

} // namespace
} // namespace FrameDataDetail

const Vyn::jqJobDescriptor& PreCacheJobDescriptor() { return FrameDataDetail::kPreCacheJob; }

bool LoadCompressTable(std::span<const uint8_t> bytes, CompressTable& table)
{
	// Checked once for the whole table, so the loop needs no test per read, and a buffer that is
	// too short leaves `table` untouched. Bytes after the table are ignored.
	if (bytes.size() < kCompressTableBytes)
		return false;
	Core::CByteReader reader(bytes);
	for (SCompressEntry& entry : table)
	{
		// The cast restores the sign of the big-endian word: 0xFFFF becomes -1.
		entry.x = static_cast<int16_t>(reader.ReadU16BE());
		entry.y = static_cast<int16_t>(reader.ReadU16BE());
		entry.z = static_cast<int16_t>(reader.ReadU16BE());
		entry.single = static_cast<int16_t>(reader.ReadU16BE());
	}
	return true;
}

// ---- References

void CFrameDataRef::Set(CBonedAnimFrameData* target)
{
	if (m_target == target)
		return;
	// Takes this reference out of the old target's doubly linked list. With no m_prev it was the
	// head, so the target's m_refs has to move on to the next one.
	if (m_target != nullptr)
	{
		if (m_prev != nullptr)
			m_prev->m_next = m_next;
		else
			m_target->m_refs = m_next;
		if (m_next != nullptr)
			m_next->m_prev = m_prev;
	}
	// Cleared even when the new target is null, so that a reference in no list holds no stale
	// neighbours.
	m_prev = m_next = nullptr;
	m_target = target;
	if (target != nullptr)
	{
		// Links in at the front, which needs no walk. m_prev stays null, and that is how the
		// unlinking above recognises the head.
		m_next = target->m_refs;
		if (m_next != nullptr)
			m_next->m_prev = this;
		target->m_refs = this;
	}
}

CBonedAnimFrameData::~CBonedAnimFrameData()
{
	// Set(nullptr) unlinks the head and moves m_refs on, so the loop ends with the list empty.
	// References that outlive the animation then hold null instead of a dangling pointer.
	while (m_refs != nullptr)
		m_refs->Set(nullptr);
	// The job fills in m_cacheSlot when it finishes, so m_decompressing is tested as well: it
	// covers a slot that was created for this animation but not yet handed over.
	if (Anm::CAnimCache* cache = m_shared.cache; cache != nullptr && (m_cacheSlot != nullptr || m_decompressing))
		cache->ReleaseSlot(this);
}

// ---- Loading

size_t CBonedAnimFrameData::KeySize() const
{
	// One set bit of the mask is enough to select float keys. ReadFixedKey takes 2 + 2 + 12 = 16
	// bytes for a float key and 2 + 6 = 8 for a packed one, and the size returned here is also
	// what tells it which of the two to read.
	return (m_flags & SkaFlag::kFloatKeyFlags) != 0 ? kFloatKeySize : kPackedKeySize;
}

// Resolves the offsets in the image to positions, checks them and the keys, and keeps a view of
// the bytes rather than a copy, so the caller's buffer has to outlive the animation's use of it.
// On failure m_image is left empty, which makes Sample return false.
bool CBonedAnimFrameData::Load(std::span<const uint8_t> image, Core::SImageError& error)
{
	using namespace FrameDataDetail;
	using Core::EImageFault;
	m_image = {};
	m_sections = {};
	m_customKeys.clear();
	Core::CByteReader reader(image);
	if (image.size() < kSkaObjectHeaderSize)
		return error.Set(EImageFault::Truncated, kWhat, "object header", 0, kSkaObjectHeaderSize, image.size());
	reader.Seek(SkaObject::kImageSize);
	const uint32_t imageSize = reader.ReadU32BE();
	if (imageSize > image.size() || imageSize < kSkaObjectHeaderSize)
		return error.Set(EImageFault::Truncated, kWhat, "image size", SkaObject::kImageSize, imageSize, image.size());
	// The image's stated size rules from here on: a buffer may be longer, and the surplus is cut
	// off so that no offset can reach into it.
	const std::span<const uint8_t> bytes = image.first(imageSize);
	Core::CByteReader whole(bytes);
	whole.Seek(SkaObject::kAnimHeader);
	// A braced initialiser evaluates its elements from left to right, so these four reads take the
	// words in file order. The same reads as function arguments would have no fixed order.
	const uint32_t words[4] = {whole.ReadU32BE(), whole.ReadU32BE(), whole.ReadU32BE(), whole.ReadU32BE()};
	// Each offset lies inside the image with room for what it names (or is none).
	auto place = [&](uint32_t offset, size_t need, size_t storedAt, const char* field, size_t* out)
	{
		*out = 0;
		// A section that is none succeeds with position 0. Later code therefore tests m_palette
		// and m_boneNames against 0 for absence, and a section that must exist is checked by its
		// caller.
		if (offset == kSkaNone)
			return true;
		// The offset is tested first so that the subtraction cannot wrap, and `need` is compared
		// with the bytes left so that no sum can overflow. In a 100-byte image, offset 90 leaves
		// 10 bytes and a need of 16 is refused.
		if (offset > bytes.size() || need > bytes.size() - offset)
			return error.Set(EImageFault::DataPastEnd, kWhat, field, storedAt, need,
			                 bytes.size() - std::min<size_t>(offset, bytes.size()));
		*out = offset;
		return true;
	};
	size_t header = 0;
	// `place` would accept an absent header as position 0, so this required section is tested on
	// its own.
	if (words[0] == kSkaNone)
		return error.Set(EImageFault::MissingData, kWhat, "animation header", SkaObject::kAnimHeader, 0,
		                 kSkaAnimHeaderSize);
	if (!place(words[0], kSkaAnimHeaderSize, SkaObject::kAnimHeader, "animation header", &header))
		return false;
	Core::CByteReader head(bytes);
	head.Seek(header);
	const uint32_t headerSize = head.ReadU32BE();
	if (headerSize != kSkaAnimHeaderSize)
		return error.Set(EImageFault::Refused, kWhat, "header size", header, kSkaAnimHeaderSize, headerSize);
	m_flags = head.ReadU32BE();
	m_duration = ToFloat(head.ReadU32BE());
	if (!std::isfinite(m_duration) || m_duration < 0.0f)
		return error.Set(EImageFault::Refused, kWhat, "duration", header + SkaHeader::kDuration, 0, 0);
	head.Skip(1); // the user count: 0 on file, counted at run time
	m_userCount = 0;
	m_boneCount = head.ReadU8();
	// The per-bone arrays have kMaxAnimBones elements and are indexed by bone without further
	// checks, so this limit protects the writes below and in CheckKeys.
	if (m_boneCount > kMaxAnimBones)
		return error.Set(EImageFault::Refused, kWhat, "bone count", header + SkaHeader::kBoneCount, kMaxAnimBones,
		                 static_cast<uint64_t>(m_boneCount));
	m_rotationKeyTotal = head.ReadU16BE();
	head.Seek(header + SkaHeader::kTranslationKeyTotal);
	m_translationKeyTotal = head.ReadU16BE();
	const uint16_t customCount = head.ReadU16BE();
	// In file order these are the custom keys, the rotation keys, the translation keys, the
	// rotation sizes and the translation sizes. The indices below rely on that order.
	uint32_t offsets[5];
	for (uint32_t& offset : offsets)
		offset = head.ReadU32BE();
	const auto bones = static_cast<size_t>(m_boneCount);
	const bool compressed = IsCompressed();
	// The single-frame flag counts only for uncompressed data. Sample tests in the same order,
	// compressed first, so the two must be changed together.
	const bool single = !compressed && (m_flags & SkaFlag::kSingleFrame) != 0;
	const bool angleOnly = (m_flags & SkaFlag::kAngleOnly) != 0;

	if (!place(words[1], kSkaPaletteSize, SkaObject::kPalette, "palette", &m_palette) ||
	    !place(words[2], 4 * bones, SkaObject::kBoneNames, "bone names", &m_boneNames))
		return false;
	// With m_palette at 0, DecodeRotationKey falls back on the shared table. Refusing here keeps
	// keys that index their own palette from being decoded with the entries of another.
	if ((m_flags & SkaFlag::kOwnPalette) != 0 && compressed && m_palette == 0)
		return error.Set(EImageFault::MissingData, kWhat, "palette", SkaObject::kPalette, 0, kSkaPaletteSize);

	m_masked.fill(false);
	if ((m_flags & SkaFlag::kBoneMask) != 0)
	{
		size_t mask = 0;
		if (words[3] == kSkaNone)
			return error.Set(EImageFault::MissingData, kWhat, "bone mask", SkaObject::kBoneMask, 0, 4);
		if (!place(words[3], 4, SkaObject::kBoneMask, "bone mask", &mask))
			return false;
		Core::CByteReader maskReader(bytes);
		maskReader.Seek(mask);
		const uint32_t bits = maskReader.ReadU32BE();
		// Rounds up without adding to `bits` first, which could overflow near the top of the
		// range: 0 bits need 0 words, 32 need 1 and 33 need 2.
		const size_t wordCount = bits == 0 ? 0 : (bits - 1) / 32 + 1;
		// `place` has already ensured the 4 bytes of the bit count, so the subtraction cannot
		// wrap; the rest is counted in whole words.
		if (wordCount > (bytes.size() - mask - 4) / 4)
			return error.Set(EImageFault::ArrayPastEnd, kWhat, "bone mask", mask, (bytes.size() - mask - 4) / 4,
			                 wordCount);
		for (size_t b = 0; b < bones; ++b)
		{
			const size_t wordIndex = b / 32;
			// Bone 40 is bit 8 of word 1. A bone the mask has no bit for keeps `set` false and so
			// ends up masked.
			bool set = false;
			if (b < bits && wordIndex < wordCount)
			{
				Core::CByteReader bit(bytes);
				bit.Seek(mask + 4 + 4 * wordIndex);
				set = ((bit.ReadU32BE() >> (b % 32)) & 1u) != 0;
			}
			// A set bit in the file means the bone is animated, while m_masked means the opposite,
			// hence the negation.
			m_masked[b] = !set;
		}
	}

	// Cleared so that nothing remains from an earlier Load. Paths that skip the size tables also
	// depend on it: a range of 0 to 0 is read as a bone without keys.
	m_rotStart.fill(0);
	m_rotEnd.fill(0);
	m_transStart.fill(0);
	m_transEnd.fill(0);
	m_rotCount.fill(0);
	m_transCount.fill(0);
	m_singleRotations = m_singleTranslations = 0;
	if (single)
	{
		// Both arrays are required, and `place` alone would let an absent one through as position
		// 0. Each holds 16 bytes per bone, the four floats that ReadSingleRecord reads.
		if (offsets[1] == kSkaNone || offsets[2] == kSkaNone)
			return error.Set(EImageFault::MissingData, kWhat, "single-frame records", header + SkaHeader::kRotationKeys,
			                 0, 16 * bones);
		if (!place(offsets[1], 16 * bones, header + SkaHeader::kRotationKeys, "single-frame rotations",
		           &m_singleRotations) ||
		    !place(offsets[2], 16 * bones, header + SkaHeader::kTranslationKeys, "single-frame translations",
		           &m_singleTranslations))
			return false;
	}
	else if (bones > 0)
	{
		// Per-bone byte lengths, then each bone's keys after the previous bone's.
		auto spans = [&](uint32_t sizesOffset, uint32_t streamOffset, size_t sizesAt, size_t streamAt,
		                 const char* field, std::array<size_t, kMaxAnimBones>& starts,
		                 std::array<size_t, kMaxAnimBones>& ends)
		{
			size_t sizes = 0;
			if (sizesOffset == kSkaNone)
				return error.Set(EImageFault::MissingData, kWhat, field, sizesAt, 0, 2 * bones);
			if (!place(sizesOffset, 2 * bones, sizesAt, field, &sizes))
				return false;
			Core::CByteReader sizeReader(bytes);
			sizeReader.Seek(sizes);
			// Without a stream the position stays 0, which is harmless because the loop then
			// accepts zero lengths only.
			size_t at = streamOffset == kSkaNone ? 0 : streamOffset;
			if (streamOffset != kSkaNone && streamOffset > bytes.size())
				return error.Set(EImageFault::OffsetPastEnd, kWhat, field, streamAt, bytes.size(), streamOffset);
			for (size_t b = 0; b < bones; ++b)
			{
				const size_t length = sizeReader.ReadU16BE();
				if (length > 0 && streamOffset == kSkaNone)
					return error.Set(EImageFault::MissingData, kWhat, field, streamAt, 0, length);
				// `at` starts no further than the end of the image and grows only by lengths that
				// passed this test, so the subtraction cannot wrap.
				if (length > bytes.size() - at)
					return error.Set(EImageFault::DataPastEnd, kWhat, field, sizes + 2 * b, length, bytes.size() - at);
				// For lengths 12, 0 and 8 with the stream at 100, the ranges are 100 to 112, 112
				// to 112 and 112 to 120; the empty one marks a bone without keys.
				starts[b] = at;
				ends[b] = at + length;
				at += length;
			}
			return true;
		};
		if (!spans(offsets[3], offsets[1], header + SkaHeader::kRotationSizes, header + SkaHeader::kRotationKeys,
		           "rotation keys", m_rotStart, m_rotEnd))
			return false;
		// An angle-only animation may leave out the translation sizes, and its translation ranges
		// then stay empty. If it has the table, it is checked like any other.
		if (!(angleOnly && offsets[4] == kSkaNone) &&
		    !spans(offsets[4], offsets[2], header + SkaHeader::kTranslationSizes, header + SkaHeader::kTranslationKeys,
		           "translation keys", m_transStart, m_transEnd))
			return false;
	}
	// Set before CheckKeys because the key decoders read through m_image. Each failure from here
	// on has to clear it again.
	m_image = bytes;
	if (!single && !CheckKeys(error))
	{
		m_image = {};
		return false;
	}

	if (customCount > 0)
	{
		if (offsets[0] == kSkaNone || offsets[0] > bytes.size())
		{
			m_image = {};
			return error.Set(EImageFault::MissingData, kWhat, "custom keys", header + SkaHeader::kCustomKeys, 0,
			                 customCount);
		}
		Core::CByteReader keys(bytes);
		keys.Seek(offsets[0]);
		for (uint16_t i = 0; i < customCount; ++i)
		{
			// The reader carries on from where the previous key ended, so the records are walked
			// in file order and a failed one leaves no known start for the next.
			std::unique_ptr<CCustomAnimKey> key = ReadCustomAnimKey(keys);
			if (key == nullptr)
			{
				// Gives up the whole animation, including the custom keys already read, so that a
				// failed Load leaves no partial set behind.
				m_image = {};
				m_customKeys.clear();
				return error.Set(EImageFault::Refused, kWhat, "custom key",
				                 keys.Failed() ? keys.FailureOffset() : keys.Offset(), i, customCount);
			}
			m_customKeys.push_back(std::move(key));
		}
	}
	m_sections = {words[0], words[1], words[2], words[3], offsets[0], offsets[1], offsets[2], offsets[3], offsets[4]};
	// Comes last because PreCache does nothing while m_image is empty, and its job decodes the
	// ranges and totals checked above.
	if ((m_flags & SkaFlag::kPreCache) != 0)
		PreCache();
	return true;
}

// Runs through each bone's keys with the decoders that sampling uses, counting them and refusing
// bad ones. The searches rely on what is established here: times that do not decrease, and key
// ranges that can be decoded to their end.
bool CBonedAnimFrameData::CheckKeys(Core::SImageError& error)
{
	using namespace FrameDataDetail;
	using Core::EImageFault;
	const bool compressed = IsCompressed();
	const bool angleOnly = (m_flags & SkaFlag::kAngleOnly) != 0;
	uint32_t rotations = 0;
	uint32_t translations = 0;
	for (int b = 0; b < m_boneCount; ++b)
	{
		const auto bone = static_cast<size_t>(b);
		// Each kind's keys must fill the bone's bytes exactly, with times that never go back.
		auto walk = [&](bool rotation, size_t start, size_t end, uint16_t* count)
		{
			// Lower than a key time can be, so the first key passes even with a negative 16-bit
			// time.
			float previous = -1.0e30f;
			size_t at = start;
			uint32_t keys = 0;
			if (!compressed)
			{
				const size_t keySize = KeySize();
				// Fixed-size keys must divide the range evenly: with 8-byte keys, 20 bytes would
				// leave 4 over and are refused.
				if ((end - start) % keySize != 0)
					return error.Set(EImageFault::Refused, kWhat,
					                 rotation ? "rotation key bytes" : "translation key bytes", start, keySize,
					                 end - start);
			}
			while (at < end)
			{
				SDecodedKey key;
				size_t next = 0;
				if (compressed)
					next = rotation ? DecodeRotationKey(at, end, key) : DecodeTranslationKey(at, end, key);
				else
				{
					key = rotation ? ReadFixedRotation(at) : ReadFixedTranslation(at);
					next = at + KeySize();
				}
				// The decoders return 0 for a key that does not fit in the bone's bytes. It cannot
				// be mistaken for a position, since a decoded key ends beyond the place where it
				// started.
				if (next == 0)
					return error.Set(EImageFault::Truncated, kWhat, rotation ? "rotation key" : "translation key", at,
					                 end - start, at - start);
				// Equal times are allowed, which is why Fraction has to handle a pair without
				// distance.
				if (key.time < previous)
					return error.Set(EImageFault::Refused, kWhat,
					                 rotation ? "rotation key time" : "translation key time", at,
					                 static_cast<uint64_t>(std::max(0.0f, previous)),
					                 static_cast<uint64_t>(std::max(0.0f, key.time)));
				// w needs no test of its own: it is 1 for a translation and rebuilt from x, y and
				// z for a rotation.
				if (!std::isfinite(key.x) || !std::isfinite(key.y) || !std::isfinite(key.z))
					return error.Set(EImageFault::Refused, kWhat, "key value", at, 0, 0);
				previous = key.time;
				++keys;
				at = next;
			}
			if (keys > 0xFFFF)
				return error.Set(EImageFault::Refused, kWhat, "key count", start, 0xFFFF, keys);
			*count = static_cast<uint16_t>(keys);
			return true;
		};
		// The rotations of a compressed angle-only animation are not walked, so its m_rotCount
		// stays 0; Sample returns false for such an animation before using any keys.
		if (!(compressed && angleOnly) && !walk(true, m_rotStart[bone], m_rotEnd[bone], &m_rotCount[bone]))
			return false;
		if (!walk(false, m_transStart[bone], m_transEnd[bone], &m_transCount[bone]))
			return false;
		rotations += m_rotCount[bone];
		translations += m_transCount[bone];
	}
	// The cache sizes its buffer from the header's totals: they must be the keys there are.
	if (compressed && !angleOnly && (rotations != m_rotationKeyTotal || translations != m_translationKeyTotal))
		return error.Set(EImageFault::Refused, kWhat, "key totals", 0, m_rotationKeyTotal + m_translationKeyTotal,
		                 rotations + translations);
	return true;
}

// A bone outside the array counts as unmasked, so callers have to check the range themselves
// before they use the index.
bool CBonedAnimFrameData::IsBoneMasked(int bone) const
{
	return (m_flags & SkaFlag::kBoneMask) != 0 && bone >= 0 && bone < kMaxAnimBones &&
	       m_masked[static_cast<size_t>(bone)];
}

uint32_t CBonedAnimFrameData::GetBoneName(int bone) const
{
	// Returns 0 both for an image without names and for a bone out of range.
	if (m_boneNames == 0 || bone < 0 || bone >= m_boneCount)
		return 0;
	Core::CByteReader reader(m_image);
	reader.Seek(m_boneNames + 4 * static_cast<size_t>(bone));
	return reader.ReadU32BE();
}

// ---- Key decoding

size_t CBonedAnimFrameData::DecodeRotationKey(size_t at, size_t end, SDecodedKey& key) const
{
	using namespace FrameDataDetail;
	// The span runs from the start of the image to the end of this bone's keys. Reader offsets are
	// therefore image positions, and a key that runs on into the next bone's bytes makes the
	// reader fail.
	Core::CByteReader reader(m_image.first(end));
	if (!reader.Seek(AlignUp(at, 2)))
		return 0;
	uint16_t word = 0;
	// With separate times the first word is the time alone and the second holds the layout bits.
	// Otherwise one word does both: in the short form the time is the part under kShortTimeMask,
	// in the full form it is the whole word.
	if ((m_flags & SkaFlag::kSeparateTime) != 0)
	{
		key.time = reader.ReadU16BE();
		word = reader.ReadU16BE();
	}
	else
	{
		word = reader.ReadU16BE();
		key.time = (word & SkaRotKey::kShort) != 0 ? static_cast<float>(word & SkaRotKey::kShortTimeMask) : word;
	}
	auto full = [&]() -> int32_t
	{
		// A byte component is the high byte of the 16-bit value, so it keeps the range and loses
		// precision: 0x40 gives 64 * 256 = 16384, which is 1.0 in units of 2^-14, and 0xFF gives
		// -256.
		if ((m_flags & SkaFlag::kByteComponents) != 0)
			return static_cast<int32_t>(static_cast<int8_t>(reader.ReadU8())) * 256;
		// A one-byte component before this one can leave the reader at an odd offset, and 16-bit
		// components start at even ones.
		AlignReader(reader, 2);
		return static_cast<int16_t>(reader.ReadU16BE());
	};
	int32_t v[3] = {0, 0, 0};
	// The word selects one of three layouts: kShort clear means three full components, kShort with
	// no small bit means a single palette index, and otherwise each axis has its own bit saying
	// whether it is one byte or full.
	if ((word & SkaRotKey::kShort) == 0)
	{
		for (int32_t& c : v)
			c = full();
	}
	else if ((word & SkaRotKey::kSmallMask) == 0)
	{
		const uint8_t index = reader.ReadU8();
		if ((m_flags & SkaFlag::kOwnPalette) != 0 && m_palette != 0)
		{
			// Uses a reader of its own so that the key reader's offset stays just after the index,
			// from where the next key's position is worked out. An entry is three 16-bit values,
			// so index 10 starts 60 bytes into the palette.
			Core::CByteReader palette(m_image);
			palette.Seek(m_palette + 6 * static_cast<size_t>(index));
			for (int32_t& c : v)
				c = static_cast<int16_t>(palette.ReadU16BE());
		}
		else
		{
			const SCompressEntry& entry = m_shared.rotationTable[index];
			v[0] = entry.x;
			v[1] = entry.y;
			v[2] = entry.z;
		}
	}
	else
	{
		constexpr uint16_t kSmall[3] = {SkaRotKey::kSmallX, SkaRotKey::kSmallY, SkaRotKey::kSmallZ};
		for (int i = 0; i < 3; ++i)
		{
			if ((word & kSmall[i]) != 0)
			{
				const uint8_t b = reader.ReadU8();
				// A small component is either an index into the shared table's `single` column,
				// which can be negative, or the byte itself, from 0 to 255 and so never negative.
				v[i] = (m_flags & SkaFlag::kSmallFromTable) != 0 ? m_shared.rotationTable[b].single : b;
			}
			else
				v[i] = full();
		}
	}
	// One test covers the reads of the key above, whichever layout was taken.
	if (reader.Failed())
		return 0;
	SetRotation(key, v[0], v[1], v[2]);
	// The next key starts at an even offset: a 2-byte word and a 1-byte index end at 3 and are
	// padded to 4. The padding has to lie within the bone's bytes too.
	const size_t next = AlignUp(reader.Offset(), 2);
	return next <= end ? next : 0;
}

size_t CBonedAnimFrameData::DecodeTranslationKey(size_t at, size_t end, SDecodedKey& key) const
{
	using namespace FrameDataDetail;
	Core::CByteReader reader(m_image.first(end));
	if (!reader.Seek(AlignUp(at, 2)))
		return 0;
	const uint8_t head = reader.ReadU8();
	// The head byte holds the time itself in the short form. Otherwise a signed 16-bit time
	// follows directly, at an odd offset and without padding.
	key.time = (head & SkaTransKey::kShortTime) != 0 ? static_cast<float>(head & SkaTransKey::kShortTimeMask)
	                                                 : static_cast<float>(static_cast<int16_t>(reader.ReadU16BE()));
	key.w = 1.0f;
	size_t next = 0;
	if ((head & SkaTransKey::kPalette) != 0)
	{
		const SCompressEntry& entry = m_shared.translationTable[reader.ReadU8()];
		// Table values are taken as whole units, with no scale, unlike the packed values in
		// ReadFixedTranslation.
		key.x = entry.x;
		key.y = entry.y;
		key.z = entry.z;
		next = AlignUp(reader.Offset(), 2);
	}
	else
	{
		// The floats start at a multiple of 16 in the image: a head byte at 100 with a short time
		// leaves the reader at 101, the floats fill 112 to 124 and the next key follows at 124.
		AlignReader(reader, 16);
		key.x = ToFloat(reader.ReadU32BE());
		key.y = ToFloat(reader.ReadU32BE());
		key.z = ToFloat(reader.ReadU32BE());
		next = reader.Offset();
	}
	if (reader.Failed() || next > end)
		return 0;
	return next;
}

namespace FrameDataDetail
{
namespace
{

// A fixed-size key: its time, then three floats (after two bytes of padding) in the float format or three signed
// 16-bit values in the packed one.
struct SFixedKey
{
	int16_t time = 0;
	bool isFloat = false;
	float values[3] = {};
	int16_t packed[3] = {};
};

SFixedKey ReadFixedKey(std::span<const uint8_t> image, size_t at, bool isFloat)
{
	// Reader failure is not reported, so `at` must have a whole key after it. CheckKeys ensures
	// this by requiring ranges of whole keys, and WalkFixedPair by testing the end before it
	// reads.
	Core::CByteReader reader(image);
	reader.Seek(at);
	SFixedKey key;
	key.time = static_cast<int16_t>(reader.ReadU16BE());
	key.isFloat = isFloat;
	if (isFloat)
	{
		// Skips the padding that puts the floats at byte 4 of the key.
		reader.Skip(2);
		for (float& value : key.values)
			value = ToFloat(reader.ReadU32BE());
	}
	else
	{
		for (int16_t& value : key.packed)
			value = static_cast<int16_t>(reader.ReadU16BE());
	}
	return key;
}

} // namespace
} // namespace FrameDataDetail

SDecodedKey CBonedAnimFrameData::ReadFixedRotation(size_t at) const
{
	using namespace FrameDataDetail;
	const SFixedKey fixed = ReadFixedKey(m_image, at, KeySize() == kFloatKeySize);
	SDecodedKey key;
	key.time = fixed.time;
	if (fixed.isFloat)
		SetRotationFloat(key, fixed.values[0], fixed.values[1], fixed.values[2]);
	else
		SetRotation(key, fixed.packed[0], fixed.packed[1], fixed.packed[2]);
	return key;
}

SDecodedKey CBonedAnimFrameData::ReadFixedTranslation(size_t at) const
{
	using namespace FrameDataDetail;
	const SFixedKey fixed = ReadFixedKey(m_image, at, KeySize() == kFloatKeySize);
	SDecodedKey key;
	key.time = fixed.time;
	// The array of pointers lets one loop fill the named fields. Packed values are scaled by
	// kPackedTranslationUnit and float values are taken as they are.
	float* const axes[3] = {&key.x, &key.y, &key.z};
	for (int i = 0; i < 3; ++i)
		*axes[i] = fixed.isFloat ? fixed.values[i] : static_cast<float>(fixed.packed[i]) * kPackedTranslationUnit;
	key.w = 1.0f;
	return key;
}

// ---- Finding the keys around a frame

namespace FrameDataDetail
{
namespace
{

// Walks keys from `at` for the first pair (k, k + 1) with time(k) <= frame <= time(k + 1); the last key alone when
// the walk reaches it, the first key alone when the frame lies before it. `Decode` gives a key and the next
// position (0 at the end). Returns the position of the pair's first key.
template <typename Decode>
size_t WalkPair(size_t at, size_t end, float frame, Decode decode, SDecodedKey& a, SDecodedKey& b, float& t)
{
	SDecodedKey current;
	size_t next = decode(at, current);
	t = 0.0f;
	a = b = current;
	// Covers a frame at or before the first key, and a first key that could not be decoded; either
	// way the pair is that one key with fraction 0.
	if (next == 0 || frame <= current.time)
		return at;
	// With keys at 0, 10 and 20 and frame 15, the pair 0 and 10 fails, the walk moves on, and 10
	// and 20 match with t = 0.5; the position of key 10 is returned. A frame that is not a number
	// fails both comparisons and ends on the last key.
	while (next < end)
	{
		SDecodedKey following;
		const size_t after = decode(next, following);
		// A key that cannot be decoded ends the walk, and the last good one is used alone.
		if (after == 0)
			break;
		if (current.time <= frame && frame <= following.time)
		{
			a = current;
			b = following;
			t = Fraction(current, following, frame);
			return at;
		}
		at = next;
		next = after;
		current = following;
	}
	a = b = current;
	t = 0.0f;
	return at;
}

// The keys around a frame and the fraction between them.
struct SKeyPair
{
	SDecodedKey a;
	SDecodedKey b;
	float t = 0.0f;
};

// The rotation and the translation key at `frame` blended from the keys around it.
SDecodedKey RotationAt(const SKeyPair& pair, float frame)
{
	const Mth::Quat q = BlendRotationKeys(pair.a, pair.b, pair.t);
	return {q.x, q.y, q.z, q.w, frame};
}
SDecodedKey TranslationAt(const SKeyPair& pair, float frame)
{
	const Mth::Vector v = BlendTranslationKeys(pair.a, pair.b, pair.t);
	return {v.x, v.y, v.z, 1.0f, frame};
}

// WalkPair over keys of one size between `at` and `end`, each read by `read` (position) -> key.
template <typename Read> SKeyPair WalkFixedPair(size_t at, size_t end, size_t size, float frame, Read read)
{
	SKeyPair pair;
	WalkPair(
	    at, end, frame,
	    [&](size_t position, SDecodedKey& key) -> size_t
	    {
		    // Returning 0 is how WalkPair learns that no whole key is left. For an empty range
		    // this happens on the first call, and the pair keeps default keys, so callers test the
		    // key count beforehand.
		    if (position + size > end)
			    return 0;
		    key = read(position);
		    return position + size;
	    },
	    pair.a, pair.b, pair.t);
	return pair;
}

// WalkPair over a bone's stream of keys from `start` to `end`, starting at `*resume` instead where that lies inside
// and leaving there the position of the pair's first key for the next frame's search.
template <typename Decode> SKeyPair WalkStream(size_t start, size_t end, float frame, size_t* resume, Decode decode)
{
	// The walk goes forward only, so a position beyond the frame's pair would give that later key
	// alone. A position outside this bone's range, such as one left by another bone, is ignored
	// and the search starts at the first key.
	if (resume != nullptr && *resume > start && *resume < end)
		start = *resume;
	SKeyPair pair;
	const size_t first = WalkPair(start, end, frame, decode, pair.a, pair.b, pair.t);
	if (resume != nullptr)
		*resume = first;
	return pair;
}

} // namespace
} // namespace FrameDataDetail

// The decoder is bound to this bone's end, so the walk stops there. `resume` may be null, and the
// search then starts at the bone's first key.
void CBonedAnimFrameData::FindStreamRotation(int bone, float frame, size_t* resume, SDecodedKey& out) const
{
	const auto b = static_cast<size_t>(bone);
	const size_t end = m_rotEnd[b];
	out = FrameDataDetail::RotationAt(FrameDataDetail::WalkStream(m_rotStart[b], end, frame, resume,
	                                                              [&](size_t at, SDecodedKey& key)
	                                                              { return DecodeRotationKey(at, end, key); }),
	                                  frame);
}

void CBonedAnimFrameData::FindStreamTranslation(int bone, float frame, size_t* resume, SDecodedKey& out) const
{
	const auto b = static_cast<size_t>(bone);
	const size_t end = m_transEnd[b];
	out = FrameDataDetail::TranslationAt(FrameDataDetail::WalkStream(m_transStart[b], end, frame, resume,
	                                                                 [&](size_t at, SDecodedKey& key)
	                                                                 { return DecodeTranslationKey(at, end, key); }),
	                                     frame);
}

// Searches from the bone's first key on each call, as there is no stored position for fixed-size
// keys; the cost grows with how far into the animation the frame lies.
void CBonedAnimFrameData::FindFixedRotation(int bone, float frame, SDecodedKey& out) const
{
	const auto b = static_cast<size_t>(bone);
	out =
	    FrameDataDetail::RotationAt(FrameDataDetail::WalkFixedPair(m_rotStart[b], m_rotEnd[b], KeySize(), frame,
	                                                               [this](size_t at) { return ReadFixedRotation(at); }),
	                                frame);
}

void CBonedAnimFrameData::FindFixedTranslation(int bone, float frame, SDecodedKey& out) const
{
	const auto b = static_cast<size_t>(bone);
	out = FrameDataDetail::TranslationAt(
	    FrameDataDetail::WalkFixedPair(m_transStart[b], m_transEnd[b], KeySize(), frame,
	                                   [this](size_t at) { return ReadFixedTranslation(at); }),
	    frame);
}

// ---- Sampling

namespace FrameDataDetail
{
namespace
{

// Walks the listed bones below the bone count, skipping masked ones, and gives weight 0 to every bone below the
// bone count that was not sampled. `sample` is called with the bone and its place in the list.
template <typename Sample>
void ForListedBones(const CBoneIndexList* bones, int boneCount, const CBonedAnimFrameData& data, float* weights,
                    Sample sample)
{
	// The first bone that has no weight yet. Gaps are filled from here, so the list has to be in
	// ascending order: with 5 bones and the list 1, 3 the weights become 0, 1, 0, 1, 0.
	int next = 0;
	const int count = bones != nullptr ? bones->count : boneCount;
	for (int place = 0; place < count; ++place)
	{
		const int b = bones != nullptr ? bones->index[static_cast<size_t>(place)] : place;
		// Ends the walk instead of skipping the entry, which again relies on the ascending order.
		if (b >= boneCount)
			break;
		// A masked bone does not move `next`, so the next gap fill or the one after the loop gives
		// it weight 0.
		if (b < 0 || data.IsBoneMasked(b))
			continue;
		if (weights != nullptr)
			for (int k = next; k < b; ++k)
				weights[k] = 0.0f;
		sample(b, place);
		if (weights != nullptr)
			weights[b] = 1.0f;
		next = b + 1;
	}
	if (weights != nullptr)
		for (int k = next; k < boneCount; ++k)
			weights[k] = 0.0f;
}

// The pair around `frame` among one bone's decoded keys, resuming from `cursor` (moved to the pair's first key).
void FindCachedPair(std::span<const SDecodedKey> keys, float frame, uint32_t& cursor, SDecodedKey& out, bool rotation)
{
	const size_t n = keys.size();
	// `keys` must not be empty, or n - 1 would wrap; SampleCached tests for that. The cursor is
	// limited because it may come from a search over a longer list.
	size_t c = std::min<size_t>(cursor, n - 1);
	if (keys[c].time <= frame)
	{
		// Moves forward until the following key reaches the frame. With times 0, 10 and 20 and
		// frame 15, a cursor at 0 stops at 1; going back, a cursor at 2 also stops at 1.
		while (c + 1 < n && keys[c + 1].time < frame)
			++c;
	}
	else
	{
		while (c > 0 && keys[c].time > frame)
			--c;
	}
	cursor = static_cast<uint32_t>(c);
	const SDecodedKey& a = keys[c];
	// Before the first key or from the last one on there is no pair, so the key is given unblended
	// and keeps its own time.
	if (frame <= a.time || c + 1 >= n)
	{
		out = a;
		return;
	}
	const SDecodedKey& b = keys[c + 1];
	const float t = Fraction(a, b, frame);
	if (rotation)
	{
		const Mth::Quat q = BlendRotationKeys(a, b, t);
		out = {q.x, q.y, q.z, q.w, frame};
	}
	else
	{
		const Mth::Vector v = BlendTranslationKeys(a, b, t);
		out = {v.x, v.y, v.z, 1.0f, frame};
	}
}

} // namespace
} // namespace FrameDataDetail

// Chooses the source of the pose. Compressed data comes from the decoded slot if it is ready and
// the caller has a cursor row, and from the key stream otherwise; uncompressed data is a single
// frame or fixed-size keys. False means that no pose was written.
bool CBonedAnimFrameData::Sample(Mth::Quat* rotations, Mth::Vector* translations, const CBoneIndexList* bones,
                                 float* weights, float seconds, int row, Vyn::CAnimLookup* lookup)
{
	using namespace FrameDataDetail;
	if (m_image.empty())
		return false;
	const float frame = seconds * kFramesPerSecond;
	if (IsCompressed())
	{
		// Has to come before the lock below, because PreCache takes the same lock itself. The
		// conditions are read without the lock here, and PreCache repeats the slot tests once it
		// holds it.
		if ((m_flags & SkaFlag::kStreamNoCache) == 0 && m_cacheSlot == nullptr && !m_decompressing)
			PreCache();
		if ((m_flags & SkaFlag::kAngleOnly) != 0)
			return false;
		if (Anm::CAnimCache* cache = m_shared.cache)
		{
			// Held until SampleCached has returned, not just while the slot is looked up, since
			// the keys being read belong to the cache.
			std::lock_guard lock(cache->Lock());
			Anm::CAnimCacheSlot* slot = m_cacheSlot;
			if (slot != nullptr && !slot->IsBusy())
			{
				slot->SetUseStamp(cache->NextUseStamp());
				// Row -1 means the caller has no cursor row; it streams the keys even when a slot
				// is ready. The owner is compared so that keys of another animation are not
				// sampled.
				if (row != -1 && slot->GetOwner() == this)
				{
					const uint16_t frame16 = Frame16(frame);
					const bool wentBack = slot->SetRowLastFrame(row, frame16) < 0;
					return SampleCached(*slot, rotations, translations, bones, weights, frame, row, wentBack);
				}
			}
			// A call that has a row but finds no usable slot also falls through to the stream,
			// without being counted.
			if (row == -1)
				cache->CountMiss();
		}
		return SampleStream(rotations, translations, bones, weights, frame, lookup, false, 1.0f);
	}
	if ((m_flags & SkaFlag::kSingleFrame) != 0)
	{
		SampleSingleFrame(rotations, translations, bones, weights);
		return true;
	}
	// Both flags have to be set; kAddTranslations alone still replaces the translation.
	const bool add = (m_flags & (SkaFlag::kAddTranslations | SkaFlag::kSparseTranslations)) ==
	                 (SkaFlag::kAddTranslations | SkaFlag::kSparseTranslations);
	for (int b = 0; b < m_boneCount; ++b)
	{
		const auto bone = static_cast<size_t>(b);
		SDecodedKey key;
		if (m_rotCount[bone] == 0)
			rotations[bone] = Mth::Quat();
		else
		{
			FindFixedRotation(b, frame, key);
			rotations[bone] = ToQuat(key);
		}
		// Without translation keys the caller's value stays in place, so the array has to be
		// filled before the call.
		if (m_transCount[bone] == 0)
			continue;
		FindFixedTranslation(b, frame, key);
		Mth::Vector& out = translations[bone];
		// In the adding case the key is an offset from the value the caller put there: 5 with a
		// key of 2 gives 7.
		out = add ? Mth::Vector(out.x + key.x, out.y + key.y, out.z + key.z, 1.0f) : ToPoint(key);
	}
	return true;
}

bool CBonedAnimFrameData::SampleStream(Mth::Quat* rotations, Mth::Vector* translations, const CBoneIndexList* bones,
                                       float* weights, float frame, Vyn::CAnimLookup* lookup, bool difference,
                                       float weight)
{
	using namespace FrameDataDetail;
	// The stream walk cannot go back, so the stored positions are dropped when the frame does. In
	// difference mode the condition stops before SetLastFrame, and the lookup's last frame is left
	// alone.
	if (lookup != nullptr && !difference && lookup->SetLastFrame(Frame16(frame)) < 0)
		lookup->ResetPositions();
	const bool sparse = (m_flags & SkaFlag::kSparseTranslations) != 0;
	const bool add = sparse && (m_flags & SkaFlag::kAddTranslations) != 0;
	// Difference mode passes no weights, so the caller's weights are not changed.
	ForListedBones(bones, m_boneCount, *this, difference ? nullptr : weights,
	               [&](int b, int place)
	               {
		               const auto bone = static_cast<size_t>(b);
		               // Positions are stored by place in the bone list, not by bone, so a lookup
		               // speeds up the search only while the same list is used with it.
		               const auto slot = static_cast<size_t>(std::min(place, kMaxAnimBones - 1));
		               SDecodedKey key;
		               if (m_rotCount[bone] == 0)
		               {
			               // No keys means no difference, so that mode keeps the rotation; plain
			               // sampling has to write something and resets it.
			               if (!difference)
				               rotations[bone] = Mth::Quat();
		               }
		               else
		               {
			               FindStreamRotation(b, frame, lookup != nullptr ? &lookup->rotation[slot] : nullptr, key);
			               rotations[bone] =
			                   difference ? ApplyRotationDifference(rotations[bone], ToQuat(key), weight) : ToQuat(key);
		               }
		               if (m_transCount[bone] == 0 && (sparse || m_transEnd[bone] == m_transStart[bone]))
			               return;
		               FindStreamTranslation(b, frame, lookup != nullptr ? &lookup->translation[slot] : nullptr, key);
		               Mth::Vector& out = translations[bone];
		               Mth::Vector t = ToPoint(key);
		               if (add)
			               t = {out.x + t.x, out.y + t.y, out.z + t.z, 1.0f};
		               // Adds the weighted key to the pose and keeps its w: 10 with a key of 4 and
		               // weight 0.5 gives 12.
		               if (difference)
			               out = {out.x + weight * t.x, out.y + weight * t.y, out.z + weight * t.z, out.w};
		               else
			               out = t;
	               });
	return true;
}

bool CBonedAnimFrameData::SampleCached(Anm::CAnimCacheSlot& slot, Mth::Quat* rotations, Mth::Vector* translations,
                                       const CBoneIndexList* bones, float* weights, float frame, int row, bool wentBack)
{
	using namespace FrameDataDetail;
	(void)wentBack; // the cursor search resumes in either direction
	Anm::CAnimCachePredictor* cursors = slot.GetRow(row);
	const bool sparse = (m_flags & SkaFlag::kSparseTranslations) != 0;
	const bool add = sparse && (m_flags & SkaFlag::kAddTranslations) != 0;
	ForListedBones(
	    bones, m_boneCount, *this, weights,
	    [&](int b, int)
	    {
		    const auto bone = static_cast<size_t>(b);
		    // Stands in for the cursors when the slot has no row for this caller. It starts at 0,
		    // and the translation search may begin where the rotation search left it, since
		    // FindCachedPair moves either way.
		    uint32_t scratch = 0;
		    SDecodedKey key;
		    const std::span<const SDecodedKey> rot = slot.BoneRotations(b);
		    if (m_rotCount[bone] == 0 || rot.empty())
			    rotations[bone] = Mth::Quat();
		    else
		    {
			    FindCachedPair(rot, frame, cursors != nullptr ? cursors->rotation[bone] : scratch, key, true);
			    rotations[bone] = ToQuat(key);
		    }
		    const std::span<const SDecodedKey> trans = slot.BoneTranslations(b);
		    if (trans.empty())
			    return;
		    FindCachedPair(trans, frame, cursors != nullptr ? cursors->translation[bone] : scratch, key, false);
		    Mth::Vector& out = translations[bone];
		    out = add ? Mth::Vector(out.x + key.x, out.y + key.y, out.z + key.z, 1.0f) : ToPoint(key);
	    });
	return true;
}

void CBonedAnimFrameData::ReadSingleRecord(size_t area, int bone, float out[4]) const
{
	Core::CByteReader reader(m_image);
	// A record is four big-endian floats, so bone 3 starts 48 bytes into the area.
	reader.Seek(area + 16 * static_cast<size_t>(bone));
	for (int i = 0; i < 4; ++i)
		out[i] = std::bit_cast<float>(reader.ReadU32BE());
}

void CBonedAnimFrameData::SampleSingleFrame(Mth::Quat* rotations, Mth::Vector* translations,
                                            const CBoneIndexList* bones, float* weights) const
{
	for (int b = 0; b < m_boneCount; ++b)
	{
		float r[4];
		float t[4];
		ReadSingleRecord(m_singleRotations, b, r);
		ReadSingleRecord(m_singleTranslations, b, t);
		// The stored w is used here; unlike keys, single-frame rotations do not have it rebuilt.
		rotations[b] = {r[0], r[1], r[2], r[3]};
		translations[b] = {t[0], t[1], t[2], t[3]};
	}
	if (weights == nullptr)
		return;
	// Cleared first and set afterwards, so this path accepts a list in any order. The poses above
	// are written for each bone, and the list and the mask only decide the weights.
	for (int b = 0; b < m_boneCount; ++b)
		weights[b] = 0.0f;
	const int count = bones != nullptr ? bones->count : m_boneCount;
	for (int place = 0; place < count; ++place)
	{
		const int b = bones != nullptr ? bones->index[static_cast<size_t>(place)] : place;
		if (b >= 0 && b < m_boneCount && !IsBoneMasked(b))
			weights[b] = 1.0f;
	}
}

// Applies the animation on top of the pose already in the arrays, so both must hold valid values
// on entry. Compressed keys are read from the stream here, not from the cache slot, and `weights`
// is left as it is.
bool CBonedAnimFrameData::SampleDifference(Mth::Quat* rotations, Mth::Vector* translations, const CBoneIndexList* bones,
                                           float* weights, float weight, float seconds, Vyn::CAnimLookup* lookup)
{
	using namespace FrameDataDetail;
	(void)weights;
	if (m_image.empty())
		return false;
	const float frame = seconds * kFramesPerSecond;
	if (IsCompressed())
	{
		if ((m_flags & SkaFlag::kAngleOnly) != 0)
			return false;
		return SampleStream(rotations, translations, bones, nullptr, frame, lookup, true, weight);
	}
	if ((m_flags & SkaFlag::kSingleFrame) != 0)
	{
		const int count = bones != nullptr ? bones->count : m_boneCount;
		for (int place = 0; place < count; ++place)
		{
			const int b = bones != nullptr ? bones->index[static_cast<size_t>(place)] : place;
			if (b < 0 || b >= m_boneCount || IsBoneMasked(b))
				continue;
			float r[4];
			float t[4];
			ReadSingleRecord(m_singleRotations, b, r);
			ReadSingleRecord(m_singleTranslations, b, t);
			rotations[b] = ApplyRotationDifference(rotations[b], {r[0], r[1], r[2], r[3]}, weight);
			Mth::Vector& out = translations[b];
			out = {out.x + weight * t[0], out.y + weight * t[1], out.z + weight * t[2], out.w + weight * t[3]};
		}
		return true;
	}
	// Float keys follow a rule of their own in the loop below: the rotation replaces the pose's
	// and the translation is added in full, so `weight` plays no part. Packed keys are applied
	// with the weight.
	const bool floatKeys = (m_flags & SkaFlag::kFloatKeyFlags) != 0;
	const bool add = (m_flags & (SkaFlag::kAddTranslations | SkaFlag::kSparseTranslations)) ==
	                 (SkaFlag::kAddTranslations | SkaFlag::kSparseTranslations);
	for (int b = 0; b < m_boneCount; ++b)
	{
		const auto bone = static_cast<size_t>(b);
		if (floatKeys && IsBoneMasked(b))
			continue;
		SDecodedKey key;
		Mth::Quat r;
		if (m_rotCount[bone] != 0)
		{
			FindFixedRotation(b, frame, key);
			r = ToQuat(key);
		}
		rotations[bone] = floatKeys ? r : ApplyRotationDifference(rotations[bone], r, weight);
		if (m_transCount[bone] == 0)
			continue;
		FindFixedTranslation(b, frame, key);
		Mth::Vector& out = translations[bone];
		if (floatKeys)
			out = {out.x + key.x, out.y + key.y, out.z + key.z, out.w};
		else
		{
			Mth::Vector t = ToPoint(key);
			if (add)
				t = {out.x + t.x, out.y + t.y, out.z + t.z, 1.0f};
			out = {out.x + weight * t.x, out.y + weight * t.y, out.z + weight * t.z, out.w};
		}
	}
	return true;
}

bool CBonedAnimFrameData::GetCameraFrame(Mth::Quat* rotations, Mth::Vector* translations, float seconds)
{
	using namespace FrameDataDetail;
	// Also true for data this method does not handle, with the arrays left untouched, so the
	// result does not tell whether a pose was written.
	if (m_image.empty() || IsCompressed() || (m_flags & SkaFlag::kSingleFrame) != 0)
		return true;
	const float frame = seconds * kFramesPerSecond;
	for (int b = 0; b < m_boneCount; ++b)
	{
		const auto bone = static_cast<size_t>(b);
		SDecodedKey key;
		rotations[bone] = Mth::Quat();
		if (m_rotCount[bone] != 0)
		{
			FindFixedRotation(b, frame, key);
			rotations[bone] = ToQuat(key);
		}
		if (m_transCount[bone] != 0)
		{
			FindFixedTranslation(b, frame, key);
			translations[bone] = ToPoint(key);
		}
	}
	return true;
}

// ---- The cache

void CBonedAnimFrameData::DecodeAllKeys(std::span<SDecodedKey> rotations, std::span<SDecodedKey> translations,
                                        std::span<uint32_t, 2 * kMaxAnimBones> offsets) const
{
	// Running totals over the bones. The first half of `offsets` gets each bone's first rotation
	// and the second half its first translation: rotation counts 2, 0 and 3 give 0, 2 and 2, so a
	// bone without keys has the same start as the next.
	size_t r = 0;
	size_t t = 0;
	for (int b = 0; b < m_boneCount; ++b)
	{
		const auto bone = static_cast<size_t>(b);
		offsets[bone] = static_cast<uint32_t>(r);
		offsets[kMaxAnimBones + bone] = static_cast<uint32_t>(t);
		// The area's size is tested along with the end of the stream, so more keys than the slot
		// has room for are dropped and not written past it.
		for (size_t at = m_rotStart[bone]; at < m_rotEnd[bone] && r < rotations.size(); ++r)
		{
			at = DecodeRotationKey(at, m_rotEnd[bone], rotations[r]);
			if (at == 0)
				break;
		}
		for (size_t at = m_transStart[bone]; at < m_transEnd[bone] && t < translations.size(); ++t)
		{
			at = DecodeTranslationKey(at, m_transEnd[bone], translations[t]);
			if (at == 0)
				break;
		}
	}
}

// Reserves a slot and submits the job that fills it. Returning early at any step is not an error:
// the animation stays without a slot, and Sample reads the stream.
void CBonedAnimFrameData::PreCache()
{
	using namespace FrameDataDetail;
	Anm::CAnimCache* cache = m_shared.cache;
	if (cache == nullptr || !IsCompressed() || (m_flags & SkaFlag::kAngleOnly) != 0 || m_image.empty())
		return;
	std::lock_guard lock(cache->Lock());
	// Tested under the lock because two callers can both have seen no slot before getting here,
	// and only the first may create one.
	if (m_decompressing || m_cacheSlot != nullptr)
		return;
	// The frame source is optional; without one the cache is asked about frame 0 each time.
	const uint64_t frame = m_shared.frameNumber ? m_shared.frameNumber() : 0;
	if (!cache->MayStartPreCache(frame))
		return;
	const uint32_t room = cache->GetRoundedSize(m_boneCount, m_rotationKeyTotal, m_translationKeyTotal);
	// Room is made when the slots are used up or the bytes would pass the limit: with 900 in use,
	// 200 needed and a limit of 1000, 1100 is too much. The sum is compared as a signed 64-bit
	// value.
	if (cache->GetSlotCount() >= Anm::kAnimCacheSlots ||
	    cache->GetTotalBytes() + room > static_cast<int64_t>(Anm::CAnimCache::GetByteLimit()))
		cache->MakeRoom(m_userCount, room);
	Anm::CAnimCacheSlot* slot = cache->CreateSlot(this, m_boneCount, m_rotationKeyTotal, m_translationKeyTotal);
	if (slot == nullptr)
		return;
	uint32_t* status = cache->TakeJobStatus();
	if (status == nullptr)
	{
		// The job cannot run without a status word, so the slot just created is given back and not
		// left reserved with no keys.
		cache->ReleaseSlot(this);
		return;
	}
	cache->CountPreCache();
	// Both marks have to be set before the job is submitted. If the job finished first, setting
	// busy afterwards would hide its decoded slot from Sample.
	m_decompressing = true;
	slot->SetBusy(true);
	Vyn::jqJob job{};
	Vyn::jqJob::Init(job);
	job.descriptor = &kPreCacheJob;
	// The size is rounded up to a multiple of 16: for a 5000-byte image, 7048 becomes 7056. The
	// address is this object and not the image, because the job calls DecodeAllKeys on it.
	job.buffers[0].Set(1, static_cast<uint32_t>(AlignUp(m_image.size() + 2048, 16)), this);
	job.buffers[1].Set(1, sizeof(Anm::CAnimCacheSlot), slot);
	job.buffers[2].Set(2, static_cast<uint32_t>(kCompressTableBytes), m_shared.rotationTable.data());
	job.buffers[3].Set(2, sizeof(Anm::CAnimCacheSlot), slot);
	job.buffers[4].Set(2, 16, status);
	job.buffers[5].Set(4, slot->GetBufferSize(), slot->RotationArea().data());
	Vyn::jqManager::SubmitJob(job);
}

void CBonedAnimFrameData::OnCacheSlotLost(void* frameData)
{
	auto* data = static_cast<CBonedAnimFrameData*>(frameData);
	// Clearing both lets a later Sample or PreCache start over with a new slot; a leftover
	// m_decompressing would block that.
	data->m_cacheSlot = nullptr;
	data->m_decompressing = false;
}

int CBonedAnimFrameData::AcquireCursorRow()
{
	// The count stops at 255 instead of wrapping to 0, which ReleaseCursorRow would take for no
	// users at all.
	if (m_userCount < 255)
		++m_userCount;
	Anm::CAnimCache* cache = m_shared.cache;
	// Without a cache the caller gets -1, the value that sends Sample to the key stream.
	return cache != nullptr ? cache->AcquireRow(this) : -1;
}

void CBonedAnimFrameData::ReleaseCursorRow(int row)
{
	// A release without a matching acquire is ignored, and the row is not passed on to the cache
	// either.
	if (m_userCount == 0)
		return;
	--m_userCount;
	if (Anm::CAnimCache* cache = m_shared.cache)
		cache->ReleaseRow(this, row);
}

bool CBonedAnimFrameData::EnableCustomKeys()
{
	for (const auto& key : m_customKeys)
		key->SetEnabled(true);
	return true;
}

bool CBonedAnimFrameData::ProcessCustomKeys(float previousSeconds, float currentSeconds, ICustomKeyTarget* target,
                                            void* argument, bool inclusive, uint32_t type)
{
	// Custom keys are compared in frames, as sampling does, so both ends of the interval are
	// converted first.
	const float previous = previousSeconds * kFramesPerSecond;
	const float current = currentSeconds * kFramesPerSecond;
	for (const auto& key : m_customKeys)
	{
		// Type 0 accepts keys of any type. Due keys fire in the order in which Load read them.
		if (key->IsDue(previous, current, inclusive) && (type == 0 || type == key->GetType()))
			key->Fire(target, argument);
	}
	return true;
}

int CBonedAnimFrameData::KeyCountOfPair(std::span<const uint8_t> pairs, uint32_t bone, uint32_t member) const
{
	const bool wide = (m_flags & SkaFlag::kWideCounts) != 0;
	const size_t memberSize = wide ? 2 : 1;
	Core::CByteReader reader(pairs);
	// Each bone has two counts side by side: in the wide form, bone 3 with member 1 is at (3 * 2 +
	// 1) * 2 = 14. A pair outside the data gives -1.
	if (!reader.Seek((static_cast<size_t>(bone) * 2 + member) * memberSize) || !reader.Has(memberSize))
		return -1;
	return wide ? static_cast<int>(static_cast<int16_t>(reader.ReadU16BE())) : static_cast<int>(reader.ReadU8());
}

} // namespace Gfx
