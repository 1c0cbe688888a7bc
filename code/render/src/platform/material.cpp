// Materials: reset, built and copied materials, their constant blocks, parameters and textures, the texture-set
// pool and the texture lookup by dictionary.
#include "render/platform/material.h"

#include <algorithm>
#include <cstring>

#include "core/assert.h"
#include "core/crc.h"
#include "render/core/material_library.h"
#include "render/platform/tex_dict.h"

namespace VynXenon
{

namespace MaterialDetail
{
namespace
{

// A new block holding `registers` x 4 floats of `source`; null for none.
float* DuplicateBlock(const float* source, uint32_t registers)
{
	if (source == nullptr || registers == 0)
		return nullptr;
	const size_t floats = size_t{registers} * 4;
	float* block = new float[floats];
	std::memcpy(block, source, floats * sizeof(float));
	return block;
}

// The block copied into `storage`; null (storage unused) for an empty block.
float* CopyBlock(const float* source, uint32_t registers, float* storage)
{
	if (source == nullptr || registers == 0 || storage == nullptr)
		return nullptr;
	std::memcpy(storage, source, size_t{registers} * 4 * sizeof(float));
	return storage;
}

// Every field of a copy but the flags, with the constant blocks given (a null block counts 0 registers).
void CopyFields(VynXenon::sMaterial& to, const VynXenon::sMaterial& from, float* block1, float* block2)
{
	to.name = from.name;
	to.key2 = from.key2;
	to.textures = from.textures;
	std::memcpy(to.slotWords, from.slotWords, sizeof(to.slotWords));
	to.effectName = from.effectName;
	to.effect = from.effect;
	to.constantRegisters1 = block1 != nullptr ? from.constantRegisters1 : 0;
	to.constants1 = block1;
	to.constantRegisters2 = block2 != nullptr ? from.constantRegisters2 : 0;
	to.constants2 = block2;
	to.pixelTextureCount = from.pixelTextureCount;
	to.pixelTextureNames = from.pixelTextureNames;
	to.extraTextureCount = from.extraTextureCount;
	to.extraTextureNames = from.extraTextureNames;
	to.technique = from.technique;
	to.blendMode = from.blendMode;
	to.stencilRef = from.stencilRef;
	to.depthBias = from.depthBias;
	to.sortPriority = from.sortPriority;
	to.setting4 = from.setting4;
	to.recordLength = from.recordLength;
	to.alphaRef = from.alphaRef;
	to.sortLayer = from.sortLayer;
	std::memcpy(to.addressFlags, from.addressFlags, sizeof(to.addressFlags));
	std::memcpy(to.settingBytes, from.settingBytes, sizeof(to.settingBytes));
}

// The block a parameter's registers live in, with its register count; null when it lives in neither block.
float* BlockOf(const Vyn::sShaderParam& parameter, float* block1, uint32_t registers1, float* block2,
               uint32_t registers2, uint32_t& registers)
{
	if (parameter.shaderFlags & kParamConstantBlock1)
	{
		registers = registers1;
		return block1;
	}
	if (parameter.shaderFlags & kParamConstantBlock2)
	{
		registers = registers2;
		return block2;
	}
	return nullptr;
}

// Sets one of `slots` unless `skip`; the slot set, or -1 past the last.
template <size_t N> int SetTextureSlot(Vyn::CTexture* (&slots)[N], Vyn::CTexture* texture, uint32_t slot, bool skip)
{
	if (slot >= N)
		return -1;
	if (!skip)
		slots[slot] = texture;
	return static_cast<int>(slot);
}

// The record of parameter `parameter` in the material's selected technique; null without an effect or such a
// parameter.
const Vyn::sShaderParam* ParamRecord(const sMaterial& material, uint32_t parameter)
{
	return material.effect != nullptr
	           ? material.effect->FindParameter(parameter, static_cast<uint32_t>(material.technique))
	           : nullptr;
}

// Where parameter `parameter` of the material's technique lives in its constant blocks, with its register count;
// null when the material has no such parameter or its registers do not lie wholly inside their block.
float* ParamRegisters(const sMaterial& material, uint32_t parameter, uint32_t& count)
{
	const Vyn::sShaderParam* record = ParamRecord(material, parameter);
	if (record == nullptr)
		return nullptr;
	uint32_t registers = 0;
	float* block = MaterialDetail::BlockOf(*record, material.constants1, material.constantRegisters1,
	                                       material.constants2, material.constantRegisters2, registers);
	if (block == nullptr || record->firstRegister > registers ||
	    record->registerCount > registers - record->firstRegister)
		return nullptr;
	count = record->registerCount;
	return block + size_t{record->firstRegister} * 4;
}

// The base set's slot a texture parameter names: extra slot [index] for kParamExtraTexture, pixel slot [index] for
// kParamPixelTexture. Null without an effect, for another parameter or an index outside the slots.
template <class Material>
auto TextureParamSlot(Material& material, uint32_t parameter) -> decltype(&material.textures.pixel[0])
{
	const Vyn::sShaderParam* record = ParamRecord(material, parameter);
	if (record == nullptr)
		return nullptr;
	const uint32_t index = record->firstRegister;
	if ((record->shaderFlags & kParamExtraTexture) && index < kExtraTextureSlots)
		return &material.textures.extra[index];
	if ((record->shaderFlags & kParamPixelTexture) && index < kPixelTextureSlots)
		return &material.textures.pixel[index];
	return nullptr;
}

} // namespace
} // namespace MaterialDetail

sTextureSet* CTextureSetPool::AllocTextureSet()
{
	for (SSlot& slot : m_slots)
	{
		if (!slot.inUse)
		{
			slot.inUse = true;
			slot.set = {};
			ZUB_ASSERT(slot.set.next == nullptr && slot.set.dictionary == nullptr);
			return &slot.set;
		}
	}
	++m_refused;
	return nullptr;
}

void CTextureSetPool::FreeTextureSet(sTextureSet* set)
{
	for (SSlot& slot : m_slots)
	{
		if (&slot.set == set && slot.inUse)
		{
			slot.inUse = false;
			slot.set = {};
			ZUB_ASSERT(!slot.inUse && slot.set.next == nullptr);
			return;
		}
	}
}

void CTextureSetPool::FreeTextureSetChain(sTextureSet* set)
{
	// Iterative rather than recursive: a chain holds at most one set per slot of the pool.
	while (set != nullptr)
	{
		sTextureSet* next = set->next;
		FreeTextureSet(set);
		set = next;
	}
}

uint32_t CTextureSetPool::GetInUse() const
{
	uint32_t inUse = 0;
	for (const SSlot& slot : m_slots)
		inUse += slot.inUse ? 1 : 0;
	return inUse;
}

Vyn::CTexture* FindTextureInDictionaries(uint32_t checksum, std::span<Vyn::CTexDict* const> dictionaries,
                                         Vyn::CTexDict** found)
{
	for (Vyn::CTexDict* dictionary : dictionaries)
	{
		if (dictionary == nullptr)
			continue;
		if (Vyn::CTexture* texture = dictionary->FindTexture(checksum))
		{
			if (found != nullptr)
				*found = dictionary;
			return texture;
		}
	}
	if (found != nullptr)
		*found = nullptr;
	return nullptr;
}

void sMaterial::Reset()
{
	ReleaseConstants();
	name = 0;
	key2 = 0;
	textures = {};
	std::memset(slotWords, 0, sizeof(slotWords));
	effectName = 0;
	effect = nullptr;
	constantRegisters1 = 0;
	constants1 = nullptr;
	constantRegisters2 = 0;
	constants2 = nullptr;
	pixelTextureCount = 0;
	pixelTextureNames = nullptr;
	extraTextureCount = 0;
	extraTextureNames = nullptr;
	technique = -1;
	flags = 0;
	blendMode = 0;
	stencilRef = 0;
	depthBias = 0.0f;
	sortPriority = 0.0f;
	setting4 = 0;
	recordLength = 0;
	alphaRef = 0;
	sortLayer = 0;
	std::memset(addressFlags, 0, sizeof(addressFlags));
	std::memset(settingBytes, 0, sizeof(settingBytes));
}

void sMaterial::InitBuilt(IMaterialEffects& effects, std::minstd_rand& keys)
{
	Reset();
	name = static_cast<uint32_t>(keys()) * static_cast<uint32_t>(keys());
	key2 = static_cast<uint32_t>(keys()) * static_cast<uint32_t>(keys());
	effectName = Vyn::kInvalidEffectChecksum;
	effect = effects.FindEffectByChecksum(Vyn::kInvalidEffectChecksum);
	technique = 0;
	pixelTextureCount = 1;
	sortLayer = kBuiltSortLayer;
}

void sMaterial::ReleaseConstants()
{
	if (!(flags & kMaterialOwnsConstants))
		return;
	delete[] constants1;
	delete[] constants2;
	constants1 = nullptr;
	constants2 = nullptr;
	flags &= ~kMaterialOwnsConstants;
}

void sMaterial::CopyFrom(const sMaterial& source)
{
	if (&source == this)
		return;
	// Duplicate before releasing: the source's blocks stay as they are whatever this material held.
	float* block1 = MaterialDetail::DuplicateBlock(source.constants1, source.constantRegisters1);
	float* block2 = MaterialDetail::DuplicateBlock(source.constants2, source.constantRegisters2);
	ReleaseConstants();
	MaterialDetail::CopyFields(*this, source, block1, block2);
	flags = source.flags | kMaterialOwnsConstants;
}

void sMaterial::CopyInto(const sMaterial& source, float* constants1Storage, float* constants2Storage)
{
	if (&source == this)
		return;
	ReleaseConstants();
	float* block1 = MaterialDetail::CopyBlock(source.constants1, source.constantRegisters1, constants1Storage);
	float* block2 = MaterialDetail::CopyBlock(source.constants2, source.constantRegisters2, constants2Storage);
	MaterialDetail::CopyFields(*this, source, block1, block2);
	flags = source.flags & ~kMaterialOwnsConstants;
}

void sMaterial::SetEffect(const Vyn::CEffect* newEffect)
{
	effect = newEffect;
	effectName = newEffect != nullptr ? newEffect->GetNameChecksum() : 0;
}

const char* sMaterial::GetEffectName() const { return effect != nullptr ? effect->GetName() : ""; }

const char* sMaterial::GetTechniqueName() const
{
	const Vyn::sTechnique* record = GetTechnique();
	return record != nullptr && record->name != nullptr ? record->name : "";
}

const Vyn::sTechnique* sMaterial::GetTechnique() const
{
	if (effect == nullptr || technique < 0)
		return nullptr;
	return effect->GetTechnique(static_cast<uint32_t>(technique));
}

bool sMaterial::SetParam(uint32_t parameter, std::span<const float> value)
{
	uint32_t registers = 0;
	float* at = MaterialDetail::ParamRegisters(*this, parameter, registers);
	if (at == nullptr || value.size() < size_t{registers} * 4)
		return false;
	std::copy_n(value.data(), size_t{registers} * 4, at);
	return true;
}

bool sMaterial::GetParam(uint32_t parameter, std::span<float> out) const
{
	uint32_t registers = 0;
	const float* at = MaterialDetail::ParamRegisters(*this, parameter, registers);
	if (at == nullptr || out.size() < size_t{registers} * 4)
		return false;
	std::copy_n(at, size_t{registers} * 4, out.data());
	return true;
}

bool sMaterial::GetParamDefault(uint32_t parameter, std::span<float> out) const
{
	const Vyn::sShaderParam* record = MaterialDetail::ParamRecord(*this, parameter);
	if (record == nullptr || record->defaultValue == nullptr || out.size() < size_t{record->registerCount} * 4)
		return false;
	std::memcpy(out.data(), record->defaultValue, size_t{record->registerCount} * 16);
	return true;
}

bool sMaterial::SetTextureParam(uint32_t parameter, Vyn::CTexture* texture)
{
	Vyn::CTexture** slot = MaterialDetail::TextureParamSlot(*this, parameter);
	if (slot == nullptr)
		return false;
	*slot = texture;
	return true;
}

bool sMaterial::GetTextureParam(uint32_t parameter, Vyn::CTexture** out) const
{
	Vyn::CTexture* const* slot = out != nullptr ? MaterialDetail::TextureParamSlot(*this, parameter) : nullptr;
	if (slot == nullptr)
		return false;
	*out = *slot;
	return true;
}

int sMaterial::SetTexture(Vyn::CTexture* texture, uint32_t slot, bool skip)
{
	return MaterialDetail::SetTextureSlot(textures.pixel, texture, slot, skip);
}

int sMaterial::SetExtraTexture(Vyn::CTexture* texture, uint32_t slot, bool skip)
{
	return MaterialDetail::SetTextureSlot(textures.extra, texture, slot, skip);
}

Vyn::CTexture* sMaterial::GetPixelTextureFor(uint32_t slot, Vyn::CTexDict* dictionary, CTextureSetPool& pool)
{
	return TextureFor(slot, false, dictionary, pool);
}

Vyn::CTexture* sMaterial::GetExtraTextureFor(uint32_t slot, Vyn::CTexDict* dictionary, CTextureSetPool& pool)
{
	return TextureFor(slot, true, dictionary, pool);
}

Vyn::CTexture* sMaterial::TextureFor(uint32_t slot, bool extra, Vyn::CTexDict* dictionary, CTextureSetPool& pool)
{
	const uint32_t slots = extra ? kExtraTextureSlots : kPixelTextureSlots;
	if (slot >= slots)
		return nullptr;
	const auto slotOf = [extra, slot](sTextureSet& set) -> Vyn::CTexture*&
	{ return extra ? set.extra[slot] : set.pixel[slot]; };
	if (dictionary == nullptr || dictionary == textures.dictionary)
		return slotOf(textures);

	sTextureSet* last = &textures;
	for (sTextureSet* set = textures.next; set != nullptr; set = set->next)
	{
		if (set->dictionary == dictionary)
			return slotOf(*set);
		last = set;
	}

	// First ask with this dictionary: a set of its own, filled once by the names, pixel slots then extra slots.
	sTextureSet* set = pool.AllocTextureSet();
	if (set == nullptr)
		return slotOf(textures);
	last->next = set;
	set->dictionary = dictionary;
	const auto fill = [dictionary](Vyn::CTexture** out, uint32_t count, const uint32_t* names) -> bool
	{
		for (uint32_t k = 0; k < count; ++k)
		{
			const uint32_t textureName = names != nullptr ? names[k] : 0;
			if (textureName == 0)
			{
				out[k] = nullptr;
				continue;
			}
			out[k] = dictionary->FindTexture(textureName);
			if (out[k] == nullptr)
				return false;
		}
		return true;
	};
	const bool pixelComplete = fill(set->pixel, std::min(pixelTextureCount, kPixelTextureSlots), pixelTextureNames);
	const bool complete =
	    pixelComplete && fill(set->extra, std::min(extraTextureCount, kExtraTextureSlots), extraTextureNames);
	// A name the dictionary lacks stops the fill; the set stays, as far as it got, and this ask takes the base
	// texture.
	if (!complete)
		return slotOf(textures);
	return slotOf(*set);
}

void sMaterial::FreeTextureSets(CTextureSetPool& pool)
{
	pool.FreeTextureSetChain(textures.next);
	textures.next = nullptr;
}

} // namespace VynXenon
