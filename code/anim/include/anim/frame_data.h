// SKA animation data (`Gfx::CBonedAnimFrameData`): one animation's rotation and translation key streams for every
// bone, its custom keys, and the sampling of a pose from them at a time (anim/ska_format.h gives the layout).
//
// The image stays where its asset loaded it and is never changed: Load reads the headers through the core's
// bounds-checked reader into native fields and then walks every key of every bone, so that an image whose offsets,
// sizes or key streams run past it, whose bone count exceeds what a pose buffer or a cache slot holds (128), whose
// key counts disagree with the header's totals, or whose key times go backwards within a bone is refused whole
// before anything samples it. Sampling then decodes the big-endian keys where they lie.
//
// Sampling (Sample, SampleDifference, GetCameraFrame) works in frames (seconds x 60). Rotations blend by normalised
// linear blend (Mth::QuatBlend), translations linearly with w = 1. A compressed-stream animation is decoded from
// the cache slot the pre-cache job filled when there is one (anim/anim_cache.h), else straight from its streams,
// resuming from a lookup's saved positions when one is given.
//
// A frame data object belongs to its asset (anim/anim_system.h creates and destroys it); sources hold it through
// CFrameDataRef, which the frame data clears when it goes. Main thread, except that the cache slot word and the
// cache's contents are read and written under the animation-cache lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "anim/custom_keys.h"
#include "anim/ska_format.h"
#include "core/byte_reader.h"
#include "core/math.h"
#include "gel/scripting/vm/script_pools.h"
#include "render/scene/skeleton.h"

namespace Anm
{
class CAnimCache;
class CAnimCacheSlot;
} // namespace Anm

namespace Vyn
{
class CAnimLookup;
struct jqJobDescriptor;
} // namespace Vyn

namespace Gfx
{

// A decoded key as the cache keeps it: x, y, z, w, time (frames).
struct SDecodedKey
{
	float x = 0.0f;
	float y = 0.0f;
	float z = 0.0f;
	float w = 1.0f;
	float time = 0.0f;
};
static_assert(sizeof(SDecodedKey) == 20);

// One entry of a compression table: x, y, z and a single component value, signed 16-bit.
struct SCompressEntry
{
	int16_t x = 0;
	int16_t y = 0;
	int16_t z = 0;
	int16_t single = 0;
};
inline constexpr size_t kCompressTableEntries = 256;
inline constexpr size_t kCompressTableBytes = kCompressTableEntries * 8;
using CompressTable = std::array<SCompressEntry, kCompressTableEntries>;

// Reads a 2,048-byte table file image (big-endian entries). False, the table unchanged, when it is shorter.
bool LoadCompressTable(std::span<const uint8_t> bytes, CompressTable& table);

// What every animation of one animation system shares: the two compression tables (RotationTable: palette
// rotations in 2^-14 and single values; TranslationTable: whole units), the cache (null until the system starts)
// and the frame counter that limits pre-caches to two a frame.
struct SAnimShared
{
	CompressTable rotationTable{};
	CompressTable translationTable{};
	Anm::CAnimCache* cache = nullptr;
	std::function<uint64_t()> frameNumber;
};

// Where an image's sections lie, as its two headers give them: byte offsets from the image start, kSkaNone for a
// section the image does not have. The offsets are the image's own (it is never rewritten in memory), so an image
// handed on or written back keeps them.
struct SSkaSections
{
	uint32_t animHeader = kSkaNone;
	uint32_t palette = kSkaNone;
	uint32_t boneNames = kSkaNone;
	uint32_t boneMask = kSkaNone;
	uint32_t customKeys = kSkaNone;
	uint32_t rotationKeys = kSkaNone;
	uint32_t translationKeys = kSkaNone;
	uint32_t rotationSizes = kSkaNone;
	uint32_t translationSizes = kSkaNone;

	bool operator==(const SSkaSections&) const = default;
};

class CBonedAnimFrameData;

// A weak reference to frame data: cleared when the frame data is destroyed.
class CFrameDataRef
{
public:
	CFrameDataRef() = default;
	~CFrameDataRef() { Set(nullptr); }
	CFrameDataRef(const CFrameDataRef&) = delete;
	CFrameDataRef& operator=(const CFrameDataRef&) = delete;

	void Set(CBonedAnimFrameData* target);
	CBonedAnimFrameData* Get() const { return m_target; }

private:
	friend class CBonedAnimFrameData;
	CBonedAnimFrameData* m_target = nullptr;
	CFrameDataRef* m_prev = nullptr;
	CFrameDataRef* m_next = nullptr;
};

class CBonedAnimFrameData
{
public:
	explicit CBonedAnimFrameData(SAnimShared& shared) : m_shared(shared) {}
	// Gives the cache slot back, destroys the custom keys and clears every reference.
	~CBonedAnimFrameData();
	CBonedAnimFrameData(const CBonedAnimFrameData&) = delete;
	CBonedAnimFrameData& operator=(const CBonedAnimFrameData&) = delete;

	// Reads and checks the image (kept in place; it must outlive this object). False, with the fault in `error`
	// and nothing usable, when refused. With the pre-cache flag the decompression into the cache starts here.
	bool Load(std::span<const uint8_t> image, Core::SImageError& error);

	// The pose at `seconds`: rotations and translations by bone index, weights 1 for the bones sampled and 0 for
	// the others below the bone count (compressed and single-frame formats; the packed and float formats sample
	// every bone and leave the weights). `bones` lists the bones to sample (ascending; null: every bone); `row` is
	// a cursor row of the cache or -1; `lookup` may be null. False only for an angle-only compressed animation.
	bool Sample(Mth::Quat* rotations, Mth::Vector* translations, const CBoneIndexList* bones, float* weights,
	            float seconds, int row, Vyn::CAnimLookup* lookup);
	// Applies the pose at `seconds` as a difference onto the outputs with `weight`.
	bool SampleDifference(Mth::Quat* rotations, Mth::Vector* translations, const CBoneIndexList* bones, float* weights,
	                      float weight, float seconds, Vyn::CAnimLookup* lookup);
	// Every bone of a float-key animation, no list and no weights (camera and object tracks).
	bool GetCameraFrame(Mth::Quat* rotations, Mth::Vector* translations, float seconds);

	// Starts the decompression into the cache (at most two a frame; nothing when one is in flight or no slot).
	void PreCache();
	// The pre-cache job's work: every key of every bone decoded, rotations then translations, and each bone's
	// first key index in both areas (offsets[b] and offsets[128 + b]). The areas hold the header's key totals.
	void DecodeAllKeys(std::span<SDecodedKey> rotations, std::span<SDecodedKey> translations,
	                   std::span<uint32_t, 2 * kMaxAnimBones> offsets) const;

	int AcquireCursorRow();
	void ReleaseCursorRow(int row);

	uint32_t GetBoneName(int bone) const;
	uint16_t GetNumCustomKeys() const { return static_cast<uint16_t>(m_customKeys.size()); }
	CCustomAnimKey* GetCustomKey(int index) const { return m_customKeys[static_cast<size_t>(index)].get(); }
	bool EnableCustomKeys();
	// Fires every custom key due between the two times (seconds), in stored order, of the type (0: any).
	bool ProcessCustomKeys(float previousSeconds, float currentSeconds, ICustomKeyTarget* target, void* argument,
	                       bool inclusive, uint32_t type);

	bool IsTimeInRange(float seconds) const { return seconds >= 0.0f && seconds < m_duration; }
	// The first or the second member of a bone's pair of key counts in a big-endian table of pairs: 16-bit signed
	// members when the animation has wide counts, unsigned bytes otherwise; -1 when the table ends before the pair.
	int GetKeyCountA(std::span<const uint8_t> pairs, uint32_t bone) const { return KeyCountOfPair(pairs, bone, 0); }
	int GetKeyCountB(std::span<const uint8_t> pairs, uint32_t bone) const { return KeyCountOfPair(pairs, bone, 1); }
	float GetDuration() const { return m_duration; }
	uint32_t GetFlags() const { return m_flags; }
	int GetBoneCount() const { return m_boneCount; }
	int GetUserCount() const { return m_userCount; }
	uint32_t GetRotationKeyTotal() const { return m_rotationKeyTotal; }
	uint32_t GetTranslationKeyTotal() const { return m_translationKeyTotal; }
	uint32_t GetImageSize() const { return static_cast<uint32_t>(m_image.size()); }
	// The loaded image, byte for byte as it was read (its offsets intact): what an owner that moves or re-reads the
	// image keeps. Empty when nothing is loaded.
	std::span<const uint8_t> GetImage() const { return m_image; }
	// The sections of the loaded image (all kSkaNone when nothing is loaded).
	const SSkaSections& GetSections() const { return m_sections; }
	bool IsBoneMasked(int bone) const;
	// The number of keys of a bone (rotation or translation), as the load counted them.
	int GetRotationKeyCount(int bone) const { return m_rotCount[static_cast<size_t>(bone)]; }
	int GetTranslationKeyCount(int bone) const { return m_transCount[static_cast<size_t>(bone)]; }

	// The cache-slot word: no slot, a decompression in flight, or the slot.
	Anm::CAnimCacheSlot* GetCacheSlot() const { return m_cacheSlot; }
	bool IsDecompressing() const { return m_decompressing; }
	void SetCacheSlot(Anm::CAnimCacheSlot* slot)
	{
		m_cacheSlot = slot;
		m_decompressing = false;
	}
	void SetDecompressing() { m_decompressing = true; }
	// The slot's release callback: forgets the slot.
	static void OnCacheSlotLost(void* frameData);

	SAnimShared& GetShared() const { return m_shared; }

private:
	friend class CFrameDataRef;

	bool CheckKeys(Core::SImageError& error);
	bool CheckBoneMask(Core::CByteReader& image, Core::SImageError& error);
	bool IsCompressed() const { return (m_flags & SkaFlag::kCompressed) != 0; }
	int KeyCountOfPair(std::span<const uint8_t> pairs, uint32_t bone, uint32_t member) const;
	size_t KeySize() const;

	// Compressed-stream keys: one key at `at` (an image position), the next key's position, or 0 when the key
	// does not fit inside [at, end).
	size_t DecodeRotationKey(size_t at, size_t end, SDecodedKey& key) const;
	size_t DecodeTranslationKey(size_t at, size_t end, SDecodedKey& key) const;
	// Fixed-size keys (packed and float formats).
	SDecodedKey ReadFixedRotation(size_t at) const;
	SDecodedKey ReadFixedTranslation(size_t at) const;

	// The pair of keys around `frame` in a bone's stream; `resume` is the position to start from (0: the bone's
	// first key) and receives the position of the pair's first key.
	void FindStreamRotation(int bone, float frame, size_t* resume, SDecodedKey& out) const;
	void FindStreamTranslation(int bone, float frame, size_t* resume, SDecodedKey& out) const;
	void FindFixedRotation(int bone, float frame, SDecodedKey& out) const;
	void FindFixedTranslation(int bone, float frame, SDecodedKey& out) const;

	bool SampleCached(Anm::CAnimCacheSlot& slot, Mth::Quat* rotations, Mth::Vector* translations,
	                  const CBoneIndexList* bones, float* weights, float frame, int row, bool wentBack);
	bool SampleStream(Mth::Quat* rotations, Mth::Vector* translations, const CBoneIndexList* bones, float* weights,
	                  float frame, Vyn::CAnimLookup* lookup, bool difference, float weight);
	void SampleSingleFrame(Mth::Quat* rotations, Mth::Vector* translations, const CBoneIndexList* bones,
	                       float* weights) const;
	void ReadSingleRecord(size_t area, int bone, float out[4]) const;

	SAnimShared& m_shared;
	std::span<const uint8_t> m_image;
	SSkaSections m_sections;
	uint32_t m_flags = 0;
	float m_duration = 0.0f;
	int m_boneCount = 0;
	int m_userCount = 0;
	uint32_t m_rotationKeyTotal = 0;
	uint32_t m_translationKeyTotal = 0;
	size_t m_palette = 0;   // 0: none
	size_t m_boneNames = 0; // 0: none
	std::array<size_t, kMaxAnimBones> m_rotStart{};
	std::array<size_t, kMaxAnimBones> m_rotEnd{};
	std::array<size_t, kMaxAnimBones> m_transStart{};
	std::array<size_t, kMaxAnimBones> m_transEnd{};
	std::array<uint16_t, kMaxAnimBones> m_rotCount{};
	std::array<uint16_t, kMaxAnimBones> m_transCount{};
	std::array<bool, kMaxAnimBones> m_masked{}; // true: the bone's mask bit is clear (skipped)
	size_t m_singleRotations = 0;
	size_t m_singleTranslations = 0;
	std::vector<std::unique_ptr<CCustomAnimKey>> m_customKeys;
	Anm::CAnimCacheSlot* m_cacheSlot = nullptr;
	bool m_decompressing = false;
	CFrameDataRef* m_refs = nullptr;
};

// The pre-cache job ("ProcessPreCacheAnim_module"), as PreCache submits it: buffer 0 the animation, 1 its slot, 4
// the status word, 5 the slot's key buffer.
const Vyn::jqJobDescriptor& PreCacheJobDescriptor();

} // namespace Gfx

namespace Vyn
{

// A private cursor set for an animation sampled straight from its streams: per bone (by its place in the bone
// list) the stream positions of the rotation and translation keys last used, and the frame last sampled. Lookups come
// from the "CAnimLookup" pool (script_pools.h), or from the heap when it has none left; sources make and drop them
// under the animation-source lock.
class CAnimLookup : public Script::CEnginePooled<Script::EScriptPool::AnimLookup>
{
public:
	CAnimLookup() = default;
	virtual ~CAnimLookup() = default;

	// -1 when `frame` is below the last frame (the positions must be rewound), else 1; stores it.
	int SetLastFrame(uint16_t frame)
	{
		const int answer = frame < m_lastFrame ? -1 : 1;
		m_lastFrame = frame;
		return answer;
	}
	uint16_t GetLastFrame() const { return m_lastFrame; }
	void ResetPositions()
	{
		rotation.fill(0);
		translation.fill(0);
	}
	void SetAnim(uint32_t anim, uint32_t value)
	{
		m_anim = anim;
		m_value = value;
		m_inUse = true;
	}
	uint32_t GetAnim() const { return m_anim; }
	bool IsInUse() const { return m_inUse; }
	void SetInUse(bool inUse) { m_inUse = inUse; }

	std::array<size_t, Gfx::kMaxAnimBones> rotation{};
	std::array<size_t, Gfx::kMaxAnimBones> translation{};

private:
	uint32_t m_anim = 0;
	uint32_t m_value = 0;
	uint16_t m_lastFrame = 0;
	bool m_inUse = false;
};

} // namespace Vyn
