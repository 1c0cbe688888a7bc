// The material library writer: records first, then what they point at, each
// list right after the record that points to it.
#include "material_library_writer.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "core/crc.h"
#include "render/core/material_library_format.h"

namespace Tools
{

// A ten-character name of "0x" and eight hex digits is the checksum itself, so "0x0000ABCD" gives
// 0xABCD; any other name, "0x12" included, is hashed as text. The fixed length keeps the parsed
// value within 32 bits.
uint32_t MaterialParamChecksum(const std::string& name)
{
	if (name.size() == 10 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X') &&
	    std::all_of(name.begin() + 2, name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
		return static_cast<uint32_t>(std::stoul(name.substr(2), nullptr, 16));
	return Crc::NameChecksum(name);
}

namespace
{

namespace Fmt = Vyn::MaterialFile;

// Grows two blocks side by side: `persistent` takes records, lists and text, `temporary` takes
// shader code. Positions are offsets into a block, not pointers, since any Reserve may move the
// storage. A record's space is reserved by the caller before the method that fills it runs, and
// whatever the record points at is appended behind it.
class CWriter
{
public:
	CWriter(const SMatWriteOptions& options, SMatLayout& layout, size_t headerSize)
	    : m_big(options.bigEndian), m_layout(layout), m_headerSize(headerSize)
	{
	}

	std::vector<uint8_t> persistent;
	std::vector<uint8_t> temporary;

	// Pads to a word boundary before taking the space, so a block of 13 bytes hands out offset 16.
	// The new bytes are zero, and the record writers rely on that for the fields they leave out.
	size_t Reserve(size_t size)
	{
		persistent.resize((persistent.size() + 3) & ~size_t{3});
		const size_t at = persistent.size();
		persistent.resize(at + size);
		return at;
	}
	void Word(size_t at, uint32_t value) { PutMaterialWord(persistent, at, value, m_big); }
	void Half(size_t at, uint16_t value)
	{
		// 0x0102 becomes 01 02 in a big-endian file and 02 01 in a little-endian one.
		persistent[at + (m_big ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
		persistent[at + (m_big ? 1 : 0)] = static_cast<uint8_t>(value);
	}
	uint32_t Text(const std::string& text)
	{
		// The extra byte stays zero and ends the string. Equal strings are not shared: each call
		// stores another copy.
		const size_t at = Reserve(text.size() + 1);
		std::memcpy(persistent.data() + at, text.data(), text.size());
		return static_cast<uint32_t>(at);
	}
	uint32_t OptionalText(const std::string& text) { return text.empty() ? Fmt::kNone : Text(text); }
	size_t FilePosition(size_t at) const { return m_headerSize + at; }

	uint32_t Params(const std::vector<SMatParam>& params)
	{
		if (params.empty())
			return Fmt::kNone;
		// All records are reserved in one piece before the first name or value is appended, so
		// they stay adjacent and can be stepped through by record size.
		const size_t at = Reserve(params.size() * Fmt::kEffectParamSize);
		for (size_t i = 0; i < params.size(); ++i)
		{
			const SMatParam& param = params[i];
			const size_t record = at + i * Fmt::kEffectParamSize;
			// Text runs as the argument, so the block has finished growing before Word indexes
			// into it.
			Word(record, Text(param.name));
			Word(record + 4, MaterialParamChecksum(param.name));
			Word(record + 8, param.type);
			// This is the exact byte length; padding after the value comes from the next Reserve
			// and is not counted.
			Word(record + 12, static_cast<uint32_t>(param.value.size()));
			if (param.value.empty())
			{
				Word(record + 16, Fmt::kNone);
				continue;
			}
			const size_t value = Reserve(param.value.size());
			std::memcpy(persistent.data() + value, param.value.data(), param.value.size());
			// Types 0 and 1 start with a word stored in the file's order.
			if ((param.type == 0 || param.type == 1) && param.value.size() >= 4)
			{
				// The word is read in host order and rewritten in the file's, so callers supply it
				// in host order. Bytes after the first four keep the order they came in.
				uint32_t word = 0;
				std::memcpy(&word, param.value.data(), 4);
				Word(value, word);
			}
			Word(record + 16, static_cast<uint32_t>(value));
		}
		return static_cast<uint32_t>(at);
	}

	// Fills a size, cost and offset record. The offset counts from the start of the temporary
	// block, unlike the others, which count from the start of the persistent one. The size leaves
	// out the padding: after a 10-byte blob at 0 the next one starts at 12.
	void Shader(size_t at, const SMatShader& shader)
	{
		Word(at, static_cast<uint32_t>(shader.blob.size()));
		Word(at + 4, shader.cost);
		if (shader.blob.empty())
		{
			Word(at + 8, Fmt::kNone);
			return;
		}
		Word(at + 8, static_cast<uint32_t>(temporary.size()));
		temporary.insert(temporary.end(), shader.blob.begin(), shader.blob.end());
		temporary.resize((temporary.size() + 3) & ~size_t{3});
	}

	uint32_t Maps(const std::vector<SMatConstantMap>& maps)
	{
		if (maps.empty())
			return Fmt::kNone;
		const size_t at = Reserve(maps.size() * Fmt::kConstantMapSize);
		for (size_t i = 0; i < maps.size(); ++i)
		{
			const size_t record = at + i * Fmt::kConstantMapSize;
			Word(record, maps[i].registerOrSampler);
			// The count fills only half a word; the two bytes after it keep Reserve's zeros.
			Half(record + 4, maps[i].count);
			Word(record + 8, maps[i].offsetOrSlot);
		}
		return static_cast<uint32_t>(at);
	}

	template <size_t N> uint32_t Words(const std::vector<std::array<uint32_t, N>>& entries)
	{
		if (entries.empty())
			return Fmt::kNone;
		const size_t at = Reserve(entries.size() * N * 4);
		for (size_t i = 0; i < entries.size(); ++i)
		{
			// Entries are packed without gaps: with N = 5, word 2 of entry 1 lies at byte 28.
			for (size_t w = 0; w < N; ++w)
				Word(at + (i * N + w) * 4, entries[i][w]);
		}
		return static_cast<uint32_t>(at);
	}

	uint32_t Constants(const std::vector<SMatConstantValue>& values)
	{
		if (values.empty())
			return Fmt::kNone;
		const size_t at = Reserve(values.size() * Fmt::kConstantValueSize);
		for (size_t i = 0; i < values.size(); ++i)
		{
			const SMatConstantValue& value = values[i];
			const size_t record = at + i * Fmt::kConstantValueSize;
			// Four floats make one register, and the division rounds down: 10 floats give 2
			// registers, and 8 floats are written.
			const uint32_t registers = static_cast<uint32_t>(value.data.size() / 4);
			Word(record, Text(value.name));
			Word(record + 8, value.firstRegister);
			Word(record + 12, registers);
			const size_t data = Reserve(size_t{registers} * Fmt::kRegisterSize);
			// Constant data is stored as the device takes it: little-endian floats.
			for (size_t f = 0; f < size_t{registers} * 4; ++f)
				PutMaterialWord(persistent, data + f * 4, std::bit_cast<uint32_t>(value.data[f]), false);
			// With no registers, Reserve still returned an offset, but nothing stands there for
			// the record to point at.
			Word(record + 16, registers != 0 ? static_cast<uint32_t>(data) : Fmt::kNone);
		}
		return static_cast<uint32_t>(at);
	}

	// The list is taken by value, so sorting leaves the caller's order alone. Sorting is by
	// checksum, ascending and unsigned, and parameters with equal checksums keep their given
	// order.
	uint32_t ShaderParams(std::vector<SMatShaderParam> params, bool sort)
	{
		if (params.empty())
			return Fmt::kNone;
		if (sort)
			std::stable_sort(params.begin(), params.end(),
			                 [](const SMatShaderParam& a, const SMatShaderParam& b)
			                 { return MaterialParamChecksum(a.name) < MaterialParamChecksum(b.name); });
		const size_t at = Reserve(params.size() * Fmt::kShaderParamSize);
		for (size_t i = 0; i < params.size(); ++i)
		{
			const SMatShaderParam& param = params[i];
			const size_t record = at + i * Fmt::kShaderParamSize;
			// Positions are noted in written order, after any sort. Both lists of a pass land in
			// this one layout list, its shader parameters before its global ones.
			m_layout.shaderParams.push_back(FilePosition(record));
			Word(record, Text(param.name));
			Word(record + 4, OptionalText(param.semantic));
			Word(record + 8, OptionalText(param.alias));
			Word(record + 12, MaterialParamChecksum(param.name));
			Word(record + 20, param.flags);
			Word(record + 28, param.firstRegister);
			Word(record + 32, param.registerCount);
			Word(record + 40, Fmt::kNone);
			Word(record + 48, Fmt::kNone);
		}
		return static_cast<uint32_t>(at);
	}

	// Fills a record that Technique has already reserved. The order of the calls here is also the
	// order in which the pass's lists follow one another in the file.
	void Pass(size_t at, const SMatPass& pass)
	{
		m_layout.passes.push_back(FilePosition(at));
		Word(at, Text(pass.name));
		Word(at + 4, static_cast<uint32_t>(pass.renderStates.size()));
		Word(at + 8, Words(pass.renderStates));
		Word(at + 12, static_cast<uint32_t>(pass.samplerStates.size()));
		Word(at + 16, Words(pass.samplerStates));
		Word(at + 44, static_cast<uint32_t>(pass.vertexConstants.size()));
		Word(at + 48, Constants(pass.vertexConstants));
		Word(at + 52, static_cast<uint32_t>(pass.pixelConstants.size()));
		Word(at + 56, Constants(pass.pixelConstants));
		Word(at + 64, static_cast<uint32_t>(pass.shaderParams.size()));
		Word(at + 68, ShaderParams(pass.shaderParams, true));
		Word(at + 72, static_cast<uint32_t>(pass.globalParams.size()));
		Word(at + 76, ShaderParams(pass.globalParams, false));
		std::vector<std::array<uint32_t, 5>> textures;
		// Each pair is widened to a five-word entry: {7, 9} is stored as 0, 0, 7, 9, 0.
		for (const SMatEngineTexture& texture : pass.engineTextures)
			textures.push_back({0, 0, texture[0], texture[1], 0});
		Word(at + 80, static_cast<uint32_t>(textures.size()));
		Word(at + 84, Words(textures));
		Word(at + 92, Fmt::kNone);
		Shader(at + Fmt::kPassVertexShaderAt, pass.vertexShader);
		Shader(at + Fmt::kPassVertexShaderAt + Fmt::kShaderCodeSize, pass.pixelShader);
		Word(at + Fmt::kPassParamsAt, static_cast<uint32_t>(pass.params.size()));
		Word(at + Fmt::kPassParamsAt + 4, Params(pass.params));
	}

	// The two shader records come first, then pairs of count and offset, one pair for each list.
	void Variant(size_t at, const SMatVariant& variant)
	{
		Shader(at, variant.vertexShader);
		Shader(at + Fmt::kShaderCodeSize, variant.pixelShader);
		Word(at + 32, static_cast<uint32_t>(variant.vertexConstantMap.size()));
		Word(at + 36, Maps(variant.vertexConstantMap));
		Word(at + 40, static_cast<uint32_t>(variant.pixelConstantMap.size()));
		Word(at + 44, Maps(variant.pixelConstantMap));
		Word(at + 48, static_cast<uint32_t>(variant.pixelTextureMap.size()));
		Word(at + 52, Maps(variant.pixelTextureMap));
		Word(at + 56, static_cast<uint32_t>(variant.samplerStates.size()));
		Word(at + 60, Words(variant.samplerStates));
		Word(at + 64, static_cast<uint32_t>(variant.vertexTextureMap.size()));
		Word(at + 68, Maps(variant.vertexTextureMap));
	}

	void Technique(size_t at, const SMatTechnique& technique)
	{
		m_layout.techniques.push_back(FilePosition(at));
		Word(at, Text(technique.name));
		Word(at + 8, technique.flags);
		Word(at + 12, static_cast<uint32_t>(technique.passes.size()));
		Word(at + 20, static_cast<uint32_t>(technique.params.size()));
		Word(at + 24, Params(technique.params));
		uint32_t passes = Fmt::kNone;
		if (!technique.passes.empty())
		{
			// The passes are reserved together before any is filled, because each Pass call
			// appends its own lists and would otherwise separate them.
			const size_t first = Reserve(technique.passes.size() * Fmt::kPassSize);
			passes = static_cast<uint32_t>(first);
			for (size_t i = 0; i < technique.passes.size(); ++i)
				Pass(first + i * Fmt::kPassSize, technique.passes[i]);
		}
		Word(at + 16, passes);
		// Variants lie inside the technique's record at a fixed stride, with no offset or count
		// written for them, so their number must fit the space kTechniqueSize leaves after
		// kTechniqueVariantsAt.
		for (size_t v = 0; v < technique.variants.size(); ++v)
			Variant(at + Fmt::kTechniqueVariantsAt + v * Fmt::kPassVariantSize, technique.variants[v]);
	}

	void Effect(size_t at, const SMatEffect& effect)
	{
		Word(at + 4, Text(effect.name));
		Word(at + 8, MaterialParamChecksum(effect.name));
		Word(at + Fmt::kEffectFlagsAt, effect.flags);
		Word(at + 20, effect.defaultTechnique);
		Word(at + 24, static_cast<uint32_t>(effect.techniques.size()));
		Word(at + 32, static_cast<uint32_t>(effect.params.size()));
		Word(at + 36, Params(effect.params));
		uint32_t techniques = Fmt::kNone;
		if (!effect.techniques.empty())
		{
			// As with passes, the technique records are kept adjacent by reserving them all before
			// the first one appends anything.
			const size_t first = Reserve(effect.techniques.size() * Fmt::kTechniqueSize);
			techniques = static_cast<uint32_t>(first);
			for (size_t i = 0; i < effect.techniques.size(); ++i)
				Technique(first + i * Fmt::kTechniqueSize, effect.techniques[i]);
		}
		Word(at + 28, techniques);
	}

private:
	bool m_big;
	SMatLayout& m_layout;
	size_t m_headerSize;
};

} // namespace

// Overwrites four bytes that must already exist; it does not grow the file. 0x11223344 is stored
// as 11 22 33 44 in big-endian order and 44 33 22 11 otherwise.
void PutMaterialWord(std::vector<uint8_t>& file, size_t at, uint32_t value, bool bigEndian)
{
	for (size_t i = 0; i < 4; ++i)
		file[at + i] = static_cast<uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i));
}

std::vector<uint8_t> WriteMaterialLibrary(const std::vector<SMatEffect>& effects, const SMatWriteOptions& options,
                                          SMatLayout* layoutOut)
{
	SMatLayout layout;
	// One offset word per effect, then the total-size word: three effects add 16 bytes to the
	// fixed part. The writer needs this up front because the layout records positions in the file,
	// not in the block.
	const size_t headerSize = Fmt::kHeaderFixedSize + 4 * effects.size() + 4;
	CWriter writer(options, layout, headerSize);
	// The first reservation in an empty block, so the effect records start at offset 0.
	const size_t records = writer.Reserve(effects.size() * Fmt::kEffectSize);
	for (size_t i = 0; i < effects.size(); ++i)
	{
		layout.effects.push_back(headerSize + records + i * Fmt::kEffectSize);
		writer.Effect(records + i * Fmt::kEffectSize, effects[i]);
	}
	// Pads the block's end so that the temporary block behind it starts a whole number of words
	// after the persistent one; the stored size includes this padding.
	writer.persistent.resize((writer.persistent.size() + 3) & ~size_t{3});

	const size_t persistentSize = writer.persistent.size();
	std::vector<uint8_t> file(headerSize);
	const bool big = options.bigEndian;
	// The mark reads as kByteOrderMark in the file's own order.
	PutMaterialWord(file, 0, options.byteOrderMark ? Fmt::kByteOrderMark : 0, big);
	PutMaterialWord(file, Fmt::kHeaderEffectCount, static_cast<uint32_t>(effects.size()), big);
	PutMaterialWord(file, Fmt::kHeaderPersistentSize, static_cast<uint32_t>(persistentSize), big);
	// The header's offsets count from the start of the persistent block, while layout.effects
	// holds the same places with the header's size added.
	for (size_t i = 0; i < effects.size(); ++i)
		PutMaterialWord(file, Fmt::kHeaderFixedSize + 4 * i, static_cast<uint32_t>(records + i * Fmt::kEffectSize),
		                big);
	layout.totalSizeAt = headerSize - 4;
	// The total covers both blocks but not the header.
	PutMaterialWord(file, layout.totalSizeAt, static_cast<uint32_t>(persistentSize + writer.temporary.size()), big);
	file.insert(file.end(), writer.persistent.begin(), writer.persistent.end());
	// Taken before the append, while the file's size is still the place where shader code begins.
	layout.temporaryAt = file.size();
	file.insert(file.end(), writer.temporary.begin(), writer.temporary.end());
	layout.headerSize = headerSize;
	// The layout is collected even when the caller passes null. Moving it out is left to the end
	// because the writer holds a reference to it.
	if (layoutOut != nullptr)
		*layoutOut = std::move(layout);
	return file;
}

} // namespace Tools
