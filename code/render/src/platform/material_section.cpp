// The material section of a scene image: its header, its records in their stored form, their constant blocks and
// texture names, read through the shared image reader into materials of our own memory.
#include <algorithm>
#include <bit>

#include "core/crc.h"
#include "core/swap_map.h"
#include "render/core/material_library.h"
#include "render/platform/material.h"

namespace VynXenon
{

namespace MaterialSectionDetail
{
namespace
{

constexpr Core::SOffsetRule kSectionOffset{Core::EOffsetNone::AllOnes, 1};
constexpr uint32_t kNoTechnique = 0xFFFFFFFF;

struct SStoredHeader
{
	uint16_t reserved = 0;
	uint16_t count = 0;
	uint32_t length = 0;
	Core::SImageOffset first;
	uint32_t table = 0;
};

constexpr Core::SSwapField<SStoredHeader> kHeaderFields[] = {
    Core::Field<&SStoredHeader::reserved>(0), Core::Field<&SStoredHeader::count>(2),
    Core::Field<&SStoredHeader::length>(4),   Core::Field<&SStoredHeader::first>(8, kSectionOffset, "first record"),
    Core::Field<&SStoredHeader::table>(12),
};
constexpr Core::CSwapMap<SStoredHeader> kHeaderMap("material section", kMaterialSectionHeaderBytes, kHeaderFields);

// A record's words as stored; the texture-set words and the effect word are kept as stored and not used (the
// textures are found by name, the effect by its name).
struct SStoredMaterial
{
	uint32_t name = 0;
	uint32_t key2 = 0;
	uint32_t setWords[kPixelTextureSlots + kExtraTextureSlots + 2] = {};
	uint32_t slotWords[kPixelTextureSlots] = {};
	uint32_t effectName = 0;
	uint32_t effectWord = 0;
	uint32_t registers1 = 0;
	Core::SImageOffset block1;
	uint32_t registers2 = 0;
	Core::SImageOffset block2;
	uint32_t pixelCount = 0;
	Core::SImageOffset pixelNames;
	uint32_t extraCount = 0;
	Core::SImageOffset extraNames;
	uint32_t technique = 0;
	uint32_t flags = 0;
	uint32_t settings[5] = {};
	uint32_t length = 0;
};

constexpr Core::SSwapField<SStoredMaterial> kMaterialFields[] = {
    Core::Field<&SStoredMaterial::name>(0x00),
    Core::Field<&SStoredMaterial::key2>(0x04),
    Core::Field<&SStoredMaterial::setWords>(0x08),
    Core::Field<&SStoredMaterial::slotWords>(0x60),
    Core::Field<&SStoredMaterial::effectName>(0xa0),
    Core::Field<&SStoredMaterial::effectWord>(0xa4),
    Core::Field<&SStoredMaterial::registers1>(0xa8),
    Core::Field<&SStoredMaterial::block1>(0xac, kSectionOffset, "constant block 1"),
    Core::Field<&SStoredMaterial::registers2>(0xb0),
    Core::Field<&SStoredMaterial::block2>(0xb4, kSectionOffset, "constant block 2"),
    Core::Field<&SStoredMaterial::pixelCount>(0xb8),
    Core::Field<&SStoredMaterial::pixelNames>(0xbc, kSectionOffset, "pixel texture names"),
    Core::Field<&SStoredMaterial::extraCount>(0xc0),
    Core::Field<&SStoredMaterial::extraNames>(0xc4, kSectionOffset, "extra texture names"),
    Core::Field<&SStoredMaterial::technique>(0xc8),
    Core::Field<&SStoredMaterial::flags>(0xcc),
    Core::Field<&SStoredMaterial::settings>(0xd0),
    Core::Field<&SStoredMaterial::length>(0xe4),
};
constexpr Core::CSwapMap<SStoredMaterial> kMaterialMap("material", kStoredMaterialBytes, kMaterialFields);

// Where a material's constants and names sit in the section's storage, until the storage stops growing.
struct SPlacement
{
	size_t block1 = 0;
	size_t block2 = 0;
	size_t pixelNames = 0;
	size_t extraNames = 0;
};

// Appends `count` records of `stride` bytes at `offset` (relative to `record`) as 32-bit words; false with the
// fault in `error` when they do not lie inside the image.
bool ReadWords(const Core::CByteReader& record, const Core::SImageOffset& offset, uint32_t count, size_t wordsEach,
               std::vector<uint32_t>& out, Core::SImageError& error, const char* what)
{
	if (count == 0)
		return true;
	Core::CByteReader words = record.ResolveArray(offset, count, wordsEach * 4, error, what);
	if (words.Failed())
		return false;
	for (size_t i = 0; i < size_t{count} * wordsEach; ++i)
		out.push_back(words.ReadU32BE());
	return !words.Failed();
}

// The index of the technique whose name has that checksum; the effect's default technique when none has it; -1
// for the stored "none" or an effect without techniques.
int32_t TechniqueIndex(const Vyn::CEffect* effect, uint32_t checksum)
{
	if (effect == nullptr || checksum == kNoTechnique || effect->GetTechniqueCount() == 0)
		return -1;
	for (uint32_t t = 0; t < effect->GetTechniqueCount(); ++t)
	{
		const Vyn::sTechnique* technique = effect->GetTechnique(t);
		if (technique->name != nullptr && Crc::NameChecksum(technique->name) == checksum)
			return static_cast<int32_t>(t);
	}
	return static_cast<int32_t>(effect->ClampTechnique(kNoTechnique));
}

// The slots' textures by name, in slot order; the base set records the dictionary of the last texture found.
void FindSlotTextures(Vyn::CTexture** slots, uint32_t count, const uint32_t* names,
                      std::span<Vyn::CTexDict* const> dictionaries, Vyn::CTexDict*& dictionary)
{
	for (uint32_t k = 0; k < count; ++k)
	{
		Vyn::CTexDict* found = nullptr;
		slots[k] = names[k] != 0 ? FindTextureInDictionaries(names[k], dictionaries, &found) : nullptr;
		if (found != nullptr)
			dictionary = found;
	}
}

} // namespace
} // namespace MaterialSectionDetail

uint32_t CMaterialSection::TableBits(uint32_t count)
{
	uint32_t bits = 2;
	while (bits < 12 && uint64_t{count} * 2 >= (uint64_t{1} << bits))
		++bits;
	return bits;
}

sMaterial* CMaterialSection::FindMaterial(uint32_t materialName) const
{
	return m_table != nullptr ? static_cast<sMaterial*>(m_table->GetItem(materialName)) : nullptr;
}

void CMaterialSection::ResolveEffects(IMaterialEffects& effects)
{
	for (uint32_t i = 0; i < m_count; ++i)
	{
		sMaterial& material = m_materials[i];
		material.effect = effects.FindEffectByChecksum(material.effectName);
		material.technique = MaterialSectionDetail::TechniqueIndex(material.effect, m_techniqueNames[i]);
	}
}

bool ReadMaterialSection(Core::CByteReader& cursor, std::span<Vyn::CTexDict* const> dictionaries,
                         IMaterialEffects& effects, bool offsetsFromImage, CMaterialSection& out,
                         Core::SImageError& error)
{
	using namespace MaterialSectionDetail;
	// Emptied at the start, and again on a refusal so that no half-read section is left.
	const auto empty = [&out]()
	{
		out.m_materials.reset();
		out.m_table.reset();
		out.m_constants.clear();
		out.m_names.clear();
		out.m_techniqueNames.clear();
		out.m_count = 0;
	};
	empty();
	out.m_reserved = 0;
	const auto refuse = [&empty, &cursor]()
	{
		empty();
		cursor.Fail();
		return false;
	};

	// The header, and a reader over the section whose offsets count from the header (or from the image).
	Core::CByteReader probe = cursor;
	const Core::CByteReader window = probe.SubReader(probe.Remaining());
	const Core::CByteReader based = offsetsFromImage ? window : window.Rebased();
	Core::CByteReader headerReader = based;
	SStoredHeader header;
	if (!headerReader.Decode(kHeaderMap, header, error))
		return refuse();
	if (header.length < kMaterialSectionHeaderBytes || header.length > window.Size())
	{
		error.Set(Core::EImageFault::DataPastEnd, "material section", "length", cursor.ImagePosition() + 4,
		          window.Size(), header.length);
		return refuse();
	}
	if (header.count != 0 && header.first.IsNone())
	{
		error.Set(Core::EImageFault::MissingData, "material section", "first record", cursor.ImagePosition() + 8, 0,
		          header.count);
		return refuse();
	}
	// Every record takes at least the stored form: a count the image cannot hold is refused before any memory is
	// taken for it.
	if (header.count != 0 && (header.first.target > based.ImageSize() ||
	                          size_t{header.count} > (based.ImageSize() - header.first.target) / kStoredMaterialBytes))
	{
		error.Set(Core::EImageFault::ArrayPastEnd, "material section", "count", cursor.ImagePosition() + 2,
		          (based.ImageSize() - std::min(header.first.target, based.ImageSize())) / kStoredMaterialBytes,
		          header.count);
		return refuse();
	}

	out.m_reserved = header.reserved;
	out.m_count = header.count;
	out.m_materials = std::make_unique<sMaterial[]>(header.count);
	std::vector<uint32_t> constantWords;
	std::vector<SPlacement> placements(header.count);
	out.m_techniqueNames.assign(header.count, kNoTechnique);

	Core::SImageOffset at = header.first;
	for (uint32_t i = 0; i < header.count; ++i)
	{
		Core::CByteReader stored = based.Resolve(at, kStoredMaterialBytes, error, "material");
		if (stored.Failed())
			return refuse();
		Core::CByteReader record = stored.Rebased();
		SStoredMaterial words;
		if (!record.Decode(kMaterialMap, words, error))
			return refuse();
		if (words.length < kStoredMaterialBytes)
		{
			error.Set(Core::EImageFault::Refused, "material", "record length", at.target + 0xe4, kStoredMaterialBytes,
			          words.length);
			return refuse();
		}
		if (words.pixelCount > kPixelTextureSlots || words.extraCount > kExtraTextureSlots)
		{
			const bool pixel = words.pixelCount > kPixelTextureSlots;
			error.Set(Core::EImageFault::Refused, "material", pixel ? "pixel texture count" : "extra texture count",
			          at.target + (pixel ? 0xb8 : 0xc0), pixel ? kPixelTextureSlots : kExtraTextureSlots,
			          pixel ? words.pixelCount : words.extraCount);
			return refuse();
		}

		sMaterial& material = out.m_materials[i];
		material.name = words.name;
		material.key2 = words.key2;
		std::copy(std::begin(words.slotWords), std::end(words.slotWords), material.slotWords);
		material.effectName = words.effectName;
		material.effect = effects.FindEffectByChecksum(words.effectName);
		material.technique = TechniqueIndex(material.effect, words.technique);
		out.m_techniqueNames[i] = words.technique;
		material.flags = words.flags & ~kMaterialOwnsConstants; // the section owns the blocks
		material.blendMode = words.settings[0];
		material.stencilRef = words.settings[1];
		material.depthBias = std::bit_cast<float>(words.settings[2]);
		material.sortPriority = std::bit_cast<float>(words.settings[3]);
		material.setting4 = words.settings[4];
		material.recordLength = words.length;
		if (words.length >= kStoredSettingBytesAt + kStoredSettingBytes)
		{
			Core::CByteReader tail = based.Resolve(at, kStoredSettingBytesAt + kStoredSettingBytes, error, "material");
			if (tail.Failed() || !tail.Skip(kStoredSettingBytesAt))
				return refuse();
			material.alphaRef = tail.ReadU8();
			material.sortLayer = tail.ReadU8();
			for (uint8_t& address : material.addressFlags)
				address = tail.ReadU8();
			for (uint8_t& setting : material.settingBytes)
				setting = tail.ReadU8();
		}

		// Records may name overlapping blocks, but a section's blocks together never hold more words than its
		// image: records that all name one large block would otherwise copy it once each (memory out of all
		// proportion to the file).
		const size_t blockWords = (size_t{words.registers1} + words.registers2) * 4;
		const size_t wordRoom = based.ImageSize() / 4 - std::min(constantWords.size(), based.ImageSize() / 4);
		if (blockWords > wordRoom)
		{
			error.Set(Core::EImageFault::ArrayPastEnd, "material section", "constant blocks",
			          stored.ImagePosition() + 0xa8, wordRoom / 4, blockWords / 4);
			return refuse();
		}
		SPlacement& place = placements[i];
		place.block1 = constantWords.size();
		if (!ReadWords(record, words.block1, words.registers1, 4, constantWords, error, "constant block 1"))
			return refuse();
		place.block2 = constantWords.size();
		if (!ReadWords(record, words.block2, words.registers2, 4, constantWords, error, "constant block 2"))
			return refuse();
		place.pixelNames = out.m_names.size();
		if (!ReadWords(record, words.pixelNames, words.pixelCount, 1, out.m_names, error, "pixel texture names"))
			return refuse();
		place.extraNames = out.m_names.size();
		if (!ReadWords(record, words.extraNames, words.extraCount, 1, out.m_names, error, "extra texture names"))
			return refuse();
		material.constantRegisters1 = words.registers1;
		material.constantRegisters2 = words.registers2;
		material.pixelTextureCount = words.pixelCount;
		material.extraTextureCount = words.extraCount;

		at.target += words.length;
		at.storedAt = at.target - words.length + 0xe4;
	}

	// The storage stops growing here: point the materials into it, then find their textures and list them.
	out.m_constants.resize(constantWords.size());
	std::transform(constantWords.begin(), constantWords.end(), out.m_constants.begin(),
	               [](uint32_t word) { return std::bit_cast<float>(word); });
	out.m_table = std::make_unique<Lst::HashTable>(CMaterialSection::TableBits(header.count));
	for (uint32_t i = 0; i < header.count; ++i)
	{
		sMaterial& material = out.m_materials[i];
		const SPlacement& place = placements[i];
		material.constants1 = material.constantRegisters1 != 0 ? out.m_constants.data() + place.block1 : nullptr;
		material.constants2 = material.constantRegisters2 != 0 ? out.m_constants.data() + place.block2 : nullptr;
		material.pixelTextureNames = material.pixelTextureCount != 0 ? out.m_names.data() + place.pixelNames : nullptr;
		material.extraTextureNames = material.extraTextureCount != 0 ? out.m_names.data() + place.extraNames : nullptr;
		FindSlotTextures(material.textures.pixel, material.pixelTextureCount, material.pixelTextureNames, dictionaries,
		                 material.textures.dictionary);
		FindSlotTextures(material.textures.extra, material.extraTextureCount, material.extraTextureNames, dictionaries,
		                 material.textures.dictionary);
		material.textures.next = nullptr;
		void* existing = nullptr;
		if (out.m_table->FindItem(material.name, &existing) && existing != nullptr)
			continue;
		if (!out.m_table->PutItem(material.name, &material))
		{
			error.Set(Core::EImageFault::Refused, "material section", "table", cursor.ImagePosition(), 1, 0);
			return refuse();
		}
	}

	cursor.Skip(header.length);
	return true;
}

} // namespace VynXenon
