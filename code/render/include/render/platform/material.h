// VynXenon::sMaterial: the material every mesh, sprite and primitive is drawn with. It names an effect of the
// material library and the technique drawn, holds two blocks of shader constants (the effect parameters' values),
// sixteen pixel-texture slots and four extra-texture slots, the flag word and the render settings that the
// material binding (render/platform/material_bind.h) gives effect to.
//
// Textures by dictionary. One scene draws its materials with textures of several dictionaries, so a material
// keeps a chain of texture sets: the base set (inside the material: the textures found when it was read, and the
// dictionary they came from) and one further set per dictionary it has been asked about, each filled once by the
// textures' names. The further sets come from a pool of 256 (CTextureSetPool), owned by whoever owns the materials
// that use it; a full pool refuses (counted) and the ask is answered from the base set.
//
// The stored form. A material section of a scene image (big-endian) is a 16-byte header {u16 reserved, u16
// material count, u32 section length, u32 offset of the first record, u32 table word} followed by the records,
// each of at least kStoredMaterialBytes and carrying its own length (word 0xe4), one after the other. The header's
// offsets count from the header (or from the image, when the caller asks); a record's own offsets (constant blocks,
// the two name arrays) count from the record's first byte; 0xFFFFFFFF is none. ReadMaterialSection reads every
// count, length and offset through the shared image reader and refuses, with the first fault in `error`, a
// section that reaches outside the image, a record shorter than the stored form, or slot counts above 16 and 4.
// Nothing is patched in the image: the materials, their constants and name arrays live in the CMaterialSection.
//
// Ownership. Materials of a section belong to it and point into its memory. A copy (CopyFrom) owns its constant
// blocks (flag kMaterialOwnsConstants) and frees them in ReleaseConstants, which Reset, CopyFrom and the destructor
// call first, so a material never leaks or frees a block twice (CopyInto writes the blocks into the caller's storage
// instead and owns nothing); a copy shares the source's name arrays and further
// texture sets, so it must not outlive them. Materials cannot be copied by assignment.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "core/byte_reader.h"
#include "core/hash_table.h"

namespace Vyn
{
class CEffect;
class CTexDict;
class CMaterialBinder;
class CTexture;
struct sTechnique;
} // namespace Vyn

namespace VynXenon
{

inline constexpr uint32_t kPixelTextureSlots = 16;
inline constexpr uint32_t kExtraTextureSlots = 4;
inline constexpr uint32_t kTextureSetPoolSize = 256;
inline constexpr size_t kStoredMaterialBytes = 232;
inline constexpr size_t kMaterialSectionHeaderBytes = 16;
// The stored record's bytes after its length word that a longer record carries: alpha reference, sort layer,
// sixteen address-flag bytes and four more setting bytes.
inline constexpr size_t kStoredSettingBytesAt = 0xe8;
inline constexpr size_t kStoredSettingBytes = 22;

// Flag word bits.
inline constexpr uint32_t kMaterialNoCull = 0x8;
inline constexpr uint32_t kMaterialDepthAlways = 0x10;
inline constexpr uint32_t kMaterialNoDepthWrite = 0x20;
inline constexpr uint32_t kMaterialNoAlphaTest = 0x40;
inline constexpr uint32_t kMaterialNoStencil = 0x80;
inline constexpr uint32_t kMaterialCullCcw = 0x100;
inline constexpr uint32_t kMaterialOwnsConstants = 0x80000000;

// Address-flag bits of a slot: clamp (else wrap) on U, V and W.
inline constexpr uint8_t kAddressClampU = 0x1;
inline constexpr uint8_t kAddressClampV = 0x2;
inline constexpr uint8_t kAddressClampW = 0x4;

// A built material's sort layer.
inline constexpr uint8_t kBuiltSortLayer = 2;

// Effect-parameter flags: where a parameter's value lives in the material.
inline constexpr uint32_t kParamConstantBlock1 = 0x1;
inline constexpr uint32_t kParamConstantBlock2 = 0x2;
inline constexpr uint32_t kParamExtraTexture = 0x40;
inline constexpr uint32_t kParamPixelTexture = 0x80;

// The effects a material is given by its effect name's checksum: the effect of that name, or the library's
// fallback effect; null only without a library. CEffectLibrary answers through CLibraryEffects
// (material_bind.h); tests give their own.
class IMaterialEffects
{
public:
	virtual ~IMaterialEffects() = default;
	virtual const Vyn::CEffect* FindEffectByChecksum(uint32_t checksum) = 0;
};

// The textures of one dictionary: pixel slots, extra slots, the dictionary, and the next set of the chain.
struct sTextureSet
{
	Vyn::CTexture* pixel[kPixelTextureSlots] = {};
	Vyn::CTexture* extra[kExtraTextureSlots] = {};
	Vyn::CTexDict* dictionary = nullptr;
	sTextureSet* next = nullptr;
};

// The further texture sets: 256 slots, each in use or free. Alloc takes the first free slot (null, counted, when
// every slot is in use: a set in use is never handed out twice); Free gives a set of this pool back, cleared
// (a set of another pool, or one already free, is left alone); FreeChain frees the rest of a chain first.
class CTextureSetPool
{
public:
	CTextureSetPool() = default;
	CTextureSetPool(const CTextureSetPool&) = delete;
	CTextureSetPool& operator=(const CTextureSetPool&) = delete;

	sTextureSet* AllocTextureSet();
	void FreeTextureSet(sTextureSet* set);
	void FreeTextureSetChain(sTextureSet* set);

	uint32_t GetInUse() const;
	// Asks refused because every slot was in use.
	uint32_t GetRefused() const { return m_refused; }

private:
	struct SSlot
	{
		sTextureSet set;
		bool inUse = false;
	};
	std::array<SSlot, kTextureSetPoolSize> m_slots{};
	uint32_t m_refused = 0;
};

// The first dictionary of the list, in order, whose table holds a texture of that checksum; the texture, and the
// dictionary it was found in (null when none). Null dictionaries in the list are skipped.
Vyn::CTexture* FindTextureInDictionaries(uint32_t checksum, std::span<Vyn::CTexDict* const> dictionaries,
                                         Vyn::CTexDict** found);

struct sMaterial
{
	sMaterial() { Reset(); }
	~sMaterial() { ReleaseConstants(); }
	sMaterial(const sMaterial&) = delete;
	sMaterial& operator=(const sMaterial&) = delete;

	// Every field 0, no textures, no effect, technique -1, no constant blocks (owned ones are freed first).
	void Reset();
	// A material for primitives: name and second key each the product of two draws of `keys`, the fallback
	// effect ("Invalid"), technique 0, one pixel slot holding no texture, flags 0, sort layer 2.
	void InitBuilt(IMaterialEffects& effects, std::minstd_rand& keys);
	// Takes the source's names, base set (so further sets are shared), slot words, effect, counts, name arrays
	// (shared), technique and settings; duplicates both constant blocks (a block of 0 registers stays null) and
	// sets kMaterialOwnsConstants. Blocks this material owned are freed first; a copy from itself changes nothing.
	void CopyFrom(const sMaterial& source);
	// The same copy with the constant blocks written into storage the caller keeps (room for the source's
	// constantRegisters1 and constantRegisters2 registers of 4 floats; unused for an empty block), such as a
	// frame's memory: the copy does not own them (no kMaterialOwnsConstants), so it allocates and frees nothing.
	void CopyInto(const sMaterial& source, float* constants1Storage, float* constants2Storage);
	// Frees both constant blocks when the material owns them.
	void ReleaseConstants();
	// The effect and its name checksum (0 for none).
	void SetEffect(const Vyn::CEffect* newEffect);
	// The effect's name, "" without one; the selected technique's name, "" without one.
	const char* GetEffectName() const;
	const char* GetTechniqueName() const;

	// The effect parameter of that checksum, for the selected technique: SetParam copies its registers (4 floats
	// each) from the front of `value` into the constant block it lives in, GetParam copies them out to the front
	// of `out`. False (nothing copied) without an effect, for a parameter the technique lacks, one that lives in
	// neither block, one whose registers run past the block, or a span shorter than the parameter's registers x 4
	// floats (the register count comes from the effect library's file, so no caller can assume it).
	bool SetParam(uint32_t parameter, std::span<const float> value);
	bool GetParam(uint32_t parameter, std::span<float> out) const;
	// The parameter's default value (registers x 4 floats); false as GetParam.
	bool GetParamDefault(uint32_t parameter, std::span<float> out) const;
	// Texture parameters: extra slot [index] for kParamExtraTexture, pixel slot [index] for kParamPixelTexture, in
	// the base set. False for another parameter or an index outside the slots.
	bool SetTextureParam(uint32_t parameter, Vyn::CTexture* texture);
	bool GetTextureParam(uint32_t parameter, Vyn::CTexture** out) const;
	// Stores the texture in the base set's slot unless `skip`; the slot, or -1 outside the slots.
	int SetTexture(Vyn::CTexture* texture, uint32_t slot, bool skip);
	int SetExtraTexture(Vyn::CTexture* texture, uint32_t slot, bool skip);

	// The texture of a slot for a dictionary: the base set's for no dictionary or the base dictionary; else the
	// chained set of that dictionary, made on first ask from `pool` and filled by the slots' names (see the
	// header's contract). Null for a slot outside the slots.
	Vyn::CTexture* GetPixelTextureFor(uint32_t slot, Vyn::CTexDict* dictionary, CTextureSetPool& pool);
	Vyn::CTexture* GetExtraTextureFor(uint32_t slot, Vyn::CTexDict* dictionary, CTextureSetPool& pool);
	// Gives the further sets back to the pool.
	void FreeTextureSets(CTextureSetPool& pool);

	// The binding's member forms (render/platform/material_bind.h has what each does).
	bool Bind(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context, uint32_t drawFlags);
	bool BindPass(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context, uint32_t drawFlags);
	void ApplyRenderStates(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context);
	void ApplyRenderStatesOnly(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context, uint32_t drawFlags);
	void BindShadowMapPass(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context);
	void ApplyShadowMapStates(Vyn::CMaterialBinder& binder) const;

	// The technique record selected, or null.
	const Vyn::sTechnique* GetTechnique() const;

	uint32_t name = 0;
	uint32_t key2 = 0;
	sTextureSet textures; // the base set
	uint32_t slotWords[kPixelTextureSlots] = {};
	uint32_t effectName = 0;
	const Vyn::CEffect* effect = nullptr;
	uint32_t constantRegisters1 = 0;
	float* constants1 = nullptr; // constantRegisters1 x 4 floats
	uint32_t constantRegisters2 = 0;
	float* constants2 = nullptr;
	uint32_t pixelTextureCount = 0;
	const uint32_t* pixelTextureNames = nullptr; // pixelTextureCount checksums, 0 none
	uint32_t extraTextureCount = 0;
	const uint32_t* extraTextureNames = nullptr;
	int32_t technique = -1;
	uint32_t flags = 0;
	// The render settings.
	uint32_t blendMode = 0; // 0-12, above 12 drawn as 0
	uint32_t stencilRef = 0;
	float depthBias = 0.0f;
	float sortPriority = 0.0f;
	uint32_t setting4 = 0;
	uint32_t recordLength = 0;
	uint8_t alphaRef = 0;
	uint8_t sortLayer = 0;
	uint8_t addressFlags[kPixelTextureSlots] = {};
	uint8_t settingBytes[4] = {};

private:
	Vyn::CTexture* TextureFor(uint32_t slot, bool extra, Vyn::CTexDict* dictionary, CTextureSetPool& pool);
};

// A read material section: its materials in record order and the table by name (the first material of a name).
// The materials point into the section's own memory; the section outlives every mesh that draws with them.
class CMaterialSection
{
public:
	CMaterialSection() = default;
	CMaterialSection(const CMaterialSection&) = delete;
	CMaterialSection& operator=(const CMaterialSection&) = delete;

	// The bits of the name table for `count` materials: 2, doubled while 2 x count is at least the bucket count,
	// at most 12.
	static uint32_t TableBits(uint32_t count);

	uint32_t GetCount() const { return m_count; }
	sMaterial* GetMaterial(uint32_t index) { return index < m_count ? &m_materials[index] : nullptr; }
	// The first material of that name, or null.
	sMaterial* FindMaterial(uint32_t name) const;
	const Lst::HashTable* GetTable() const { return m_table.get(); }
	uint16_t GetReserved() const { return m_reserved; }
	// Finds every material's effect and technique again, as the section's reading did (after the material library
	// was loaded again or dropped, so that no material keeps an effect of a freed library).
	void ResolveEffects(IMaterialEffects& effects);

private:
	friend bool ReadMaterialSection(Core::CByteReader& cursor, std::span<Vyn::CTexDict* const> dictionaries,
	                                IMaterialEffects& effects, bool offsetsFromImage, CMaterialSection& out,
	                                Core::SImageError& error);

	uint16_t m_reserved = 0;
	uint32_t m_count = 0;
	std::unique_ptr<sMaterial[]> m_materials;
	std::vector<float> m_constants;
	std::vector<uint32_t> m_names;
	std::vector<uint32_t> m_techniqueNames; // each material's stored technique checksum
	std::unique_ptr<Lst::HashTable> m_table;
};

// Reads the material section at the cursor into `out` and moves the cursor past it (section length from the
// header's start). Each record's effect is looked up by its effect name (the fallback effect when unknown) and
// its technique checksum becomes the index of the technique of that name (the effect's default technique when
// none has it); each slot's texture is found by name in `dictionaries` (null when none has it) and the base set
// records the dictionary of the last one found. With `offsetsFromImage` the header's offsets count from the
// cursor's image base (a whole scene image), else from the header. False, `out` emptied and the first fault in
// `error`, for a section that fails a check (see the contract above).
bool ReadMaterialSection(Core::CByteReader& cursor, std::span<Vyn::CTexDict* const> dictionaries,
                         IMaterialEffects& effects, bool offsetsFromImage, CMaterialSection& out,
                         Core::SImageError& error);

} // namespace VynXenon
