/*
 * Makes a scene file of named materials out of a text description, in two steps. The text is first
 * parsed into entries, checking only the form of each statement; each entry is then resolved
 * against a material library and appended as a record of varying length to one big-endian section.
 * The section's header is reserved first and completed after the last record, when count and size
 * are known, and the finished section goes to the scene writer, which wraps it in a scene without
 * sectors. A failure in either step ends it with false and a message.
 */
#include "material_scene.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "core/crc.h"
#include "material_library_writer.h"
#include "render/core/material_library.h"
#include "render/platform/material.h"
#include "scene_build.h"

namespace SceneTool
{
namespace MaterialSceneDetail
{
namespace
{

// Written where an offset would go when there is nothing to point at.
constexpr uint32_t kNone = 0xFFFFFFFF;
// Stored material record words (render/platform/material.h gives the stored form).
constexpr size_t kEffectName = 0xa0;
// The register words count groups of four floats, while the block words are byte offsets from the
// start of the record.
constexpr size_t kRegisters1 = 0xa8;
constexpr size_t kBlock1 = 0xac;
constexpr size_t kRegisters2 = 0xb0;
constexpr size_t kBlock2 = 0xb4;
constexpr size_t kPixelCount = 0xb8;
constexpr size_t kPixelNames = 0xbc;
constexpr size_t kExtraNames = 0xc4;
constexpr size_t kTechnique = 0xc8;
constexpr size_t kLength = 0xe4;
// Bits of a parameter's shaderFlags. A parameter with both bits counts as block 1, since that bit
// is tested first.
constexpr uint32_t kBlock1Flag = 0x1;
constexpr uint32_t kBlock2Flag = 0x2;

// High byte first, so 0x12345678 is stored as 12 34 56 78. The four bytes must already exist: this
// does not grow the vector.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
	for (size_t i = 0; i < 4; ++i)
		bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Writes the bit patterns of the floats, so 1.0 becomes 3F 80 00 00. An empty vector writes
// nothing.
void PutFloats(std::vector<uint8_t>& bytes, size_t at, const std::vector<float>& floats)
{
	for (size_t i = 0; i < floats.size(); ++i)
	{
		uint32_t word = 0;
		std::memcpy(&word, &floats[i], sizeof(word));
		PutU32(bytes, at + 4 * i, word);
	}
}

// Every shader parameter of the technique, by checksum (the first pass that has it).
std::vector<const Vyn::sShaderParam*> TechniqueParams(const Vyn::sTechnique& technique)
{
	// These point into the technique's own pass tables, so they may be used only while those
	// tables live.
	std::vector<const Vyn::sShaderParam*> params;
	for (uint32_t p = 0; p < technique.passCount; ++p)
	{
		const Vyn::sPass& pass = technique.passes[p];
		for (uint32_t i = 0; i < pass.shaderParamCount; ++i)
		{
			const Vyn::sShaderParam& param = pass.shaderParams[i];
			if (std::none_of(params.begin(), params.end(),
			                 [&](const Vyn::sShaderParam* seen) { return seen->nameChecksum == param.nameChecksum; }))
				params.push_back(&param);
		}
	}
	return params;
}

// Every check comes before the section grows, so a refused entry leaves the section as it was.
// Records are placed by offset because growing may move the bytes.
bool AppendRecord(const SMaterialEntry& entry, const Vyn::CMaterialLibrary& library, std::vector<uint8_t>& section,
                  std::string& error)
{
	const auto fail = [&](const std::string& what)
	{
		error = "material \"" + entry.name + "\" (line " + std::to_string(entry.line) + "): " + what;
		return false;
	};
	if (entry.effect.empty())
		return fail("names no effect");
	const Vyn::CEffect* effect = library.FindEffectByChecksum(Crc::NameChecksum(entry.effect));
	if (effect == nullptr)
		return fail("the material library has no effect \"" + entry.effect + "\"");
	const int techniqueIndex = effect->FindTechnique(entry.technique);
	const Vyn::sTechnique* technique =
	    techniqueIndex < 0 ? nullptr : effect->GetTechnique(static_cast<uint32_t>(techniqueIndex));
	if (technique == nullptr)
		return fail("effect \"" + entry.effect + "\" has no technique \"" + entry.technique + "\"");
	if (entry.textures.size() > VynXenon::kPixelTextureSlots)
		return fail("more than 16 textures");

	// Both blocks cover every parameter of the technique, starting as the library's defaults.
	std::vector<float> blocks[2];
	const std::vector<const Vyn::sShaderParam*> params = TechniqueParams(*technique);
	// Gives the index into `blocks`, or -1 for a parameter in neither block. Such a parameter is
	// passed over for sizes and defaults, but setting a value for it is refused.
	const auto blockOf = [](const Vyn::sShaderParam& param) {
		return (param.shaderFlags & kBlock1Flag) ? 0 : (param.shaderFlags & kBlock2Flag) ? 1 : -1;
	};
	// Each block is sized to the highest register used: a parameter at register 4 with 2 registers
	// needs (4 + 2) * 4 = 24 floats. Registers that no parameter covers stay zero.
	for (const Vyn::sShaderParam* param : params)
	{
		const int block = blockOf(*param);
		if (block < 0)
			continue;
		const size_t end = (size_t{param->firstRegister} + param->registerCount) * 4;
		if (blocks[block].size() < end)
			blocks[block].resize(end, 0.0f);
	}
	// This needs the final block sizes, hence a second pass. A register is 16 bytes, and a
	// parameter without a default keeps its zeros.
	for (const Vyn::sShaderParam* param : params)
	{
		const int block = blockOf(*param);
		if (block >= 0 && param->defaultValue != nullptr)
			std::memcpy(blocks[block].data() + size_t{param->firstRegister} * 4, param->defaultValue,
			            size_t{param->registerCount} * 16);
	}
	// Values go in after the defaults and in source order, so the last one given for a parameter
	// wins.
	for (const SMaterialValue& value : entry.values)
	{
		const uint32_t checksum = Tools::MaterialParamChecksum(value.parameter);
		const auto found =
		    std::find_if(params.begin(), params.end(),
		                 [&](const Vyn::sShaderParam* param) { return param->nameChecksum == checksum; });
		if (found == params.end())
			return fail("technique \"" + entry.technique + "\" has no parameter \"" + value.parameter + "\"");
		const int block = blockOf(**found);
		if (block < 0)
			return fail("parameter \"" + value.parameter + "\" lies in neither constant block");
		// A parameter of one register has 16 bytes: room for 15 characters of text or four floats.
		const size_t bytes = size_t{(*found)->registerCount} * 16;
		float* at = blocks[block].data() + size_t{(*found)->firstRegister} * 4;
		if (value.isText)
		{
			// The characters and at least one zero byte after them.
			if (value.text.size() >= bytes)
				return fail("text \"" + value.text + "\" does not fit parameter \"" + value.parameter + "\"");
			// The whole parameter is cleared first, or parts of its default would remain behind a
			// short text.
			std::memset(at, 0, bytes);
			std::memcpy(at, value.text.data(), value.text.size());
		}
		else
		{
			if (value.floats.size() * 4 > bytes)
				return fail("more values than parameter \"" + value.parameter + "\" holds");
			// Only the floats given are replaced: two values for a one-register parameter leave
			// its third and fourth at the default.
			std::copy(value.floats.begin(), value.floats.end(), at);
		}
	}

	// The record is laid out as fixed part, texture names, block 1, block 2, with offsets counted
	// from its own start. With two textures and 8 floats in block 1, that block starts 8 bytes
	// after the fixed part and block 2 starts 40 bytes after it.
	const size_t record = section.size();
	const size_t names = VynXenon::kStoredMaterialBytes;
	const size_t block1 = names + 4 * entry.textures.size();
	const size_t block2 = block1 + 4 * blocks[0].size();
	const size_t length = block2 + 4 * blocks[1].size();
	// The new bytes are zero, so words of the fixed part that are not set below stay 0.
	section.resize(record + length, 0);
	PutU32(section, record, Tools::MaterialParamChecksum(entry.name));
	PutU32(section, record + kEffectName, Crc::NameChecksum(entry.effect));
	PutU32(section, record + kRegisters1, static_cast<uint32_t>(blocks[0].size() / 4));
	PutU32(section, record + kBlock1, blocks[0].empty() ? kNone : static_cast<uint32_t>(block1));
	PutU32(section, record + kRegisters2, static_cast<uint32_t>(blocks[1].size() / 4));
	PutU32(section, record + kBlock2, blocks[1].empty() ? kNone : static_cast<uint32_t>(block2));
	PutU32(section, record + kPixelCount, static_cast<uint32_t>(entry.textures.size()));
	PutU32(section, record + kPixelNames, entry.textures.empty() ? kNone : static_cast<uint32_t>(names));
	PutU32(section, record + kExtraNames, kNone);
	PutU32(section, record + kTechnique, Crc::NameChecksum(entry.technique));
	PutU32(section, record + kLength, static_cast<uint32_t>(length));
	for (size_t t = 0; t < entry.textures.size(); ++t)
		PutU32(section, record + names + 4 * t, Tools::MaterialParamChecksum(entry.textures[t]));
	PutFloats(section, record + block1, blocks[0]);
	PutFloats(section, record + block2, blocks[1]);
	return true;
}

} // namespace
} // namespace MaterialSceneDetail

// Each call starts with an empty list; after a failure `out` still holds the materials read up to
// the bad line.
bool ReadMaterialDescription(const std::string& text, std::vector<SMaterialEntry>& out, std::string& error)
{
	out.clear();
	std::istringstream lines(text);
	std::string line;
	int number = 0;
	const auto fail = [&](const std::string& what)
	{
		error = "line " + std::to_string(number) + ": " + what;
		return false;
	};
	while (std::getline(lines, line))
	{
		++number;
		// The comment is cut before the words are split, so a text value cannot contain '#'.
		// Without one, find gives npos and the whole line stays.
		line = line.substr(0, line.find('#'));
		std::istringstream words(line);
		std::string verb;
		if (!(words >> verb))
			continue;
		std::vector<std::string> w;
		for (std::string word; words >> word;)
			w.push_back(word);
		if (verb == "material" && w.size() == 1)
		{
			SMaterialEntry material;
			material.name = w[0];
			material.line = number;
			out.push_back(material);
			continue;
		}
		if (out.empty())
			return fail("\"" + verb + "\" before the first material");
		SMaterialEntry& material = out.back();
		if (verb == "effect" && w.size() == 2)
		{
			// A second effect statement replaces the first, whereas texture statements add up, one
			// slot each.
			material.effect = w[0];
			material.technique = w[1];
		}
		else if (verb == "texture" && w.size() == 1)
			material.textures.push_back(w[0]);
		else if (verb == "text" && w.size() >= 2)
		{
			// The characters are the rest of the line after the parameter, blanks within it kept.
			std::istringstream again(line);
			std::string skip;
			// Passes over the verb and the parameter, leaving the stream just before the blanks in
			// front of the characters.
			again >> skip >> skip;
			std::string characters;
			std::getline(again, characters);
			// At least one word follows the parameter, so a first non-blank is found. The trailing
			// trim also drops the carriage return of a CRLF line; blanks inside stay.
			characters.erase(0, characters.find_first_not_of(" \t"));
			characters.erase(characters.find_last_not_of(" \t\r") + 1);
			SMaterialValue value;
			value.parameter = w[0];
			value.text = characters;
			value.isText = true;
			material.values.push_back(value);
		}
		else if (verb == "value" && w.size() >= 2 && w.size() <= 5)
		{
			SMaterialValue value;
			value.parameter = w[0];
			for (size_t i = 1; i < w.size(); ++i)
			{
				size_t used = 0;
				float parsed = 0.0f;
				try
				{
					parsed = std::stof(w[i], &used);
				}
				catch (const std::exception&)
				{
					used = 0;
				}
				// The whole word must be a number: "1.5x" parses as 1.5 but uses 3 of its 4
				// characters and is refused. A word that makes stof throw, as one out of range
				// does, ends here with used at 0.
				if (used == 0 || used != w[i].size())
					return fail("\"" + w[i] + "\" is not a number");
				value.floats.push_back(parsed);
			}
			material.values.push_back(value);
		}
		else
			return fail("cannot read \"" + line + "\"");
	}
	return true;
}

bool BuildMaterialScene(const std::vector<SMaterialEntry>& materials, const Vyn::CMaterialLibrary& library,
                        std::vector<uint8_t>& out, std::string& error)
{
	// The section header stores the count in 16 bits.
	if (materials.size() > 0xFFFF)
		return error = "more than 65,535 materials", false;
	std::vector<uint8_t> section(VynXenon::kMaterialSectionHeaderBytes, 0);
	for (const SMaterialEntry& material : materials)
	{
		if (!MaterialSceneDetail::AppendRecord(material, library, section, error))
			return false;
	}
	const auto count = static_cast<uint16_t>(materials.size());
	// Bytes 2 and 3 hold the count, high byte first. The size at 4 includes the header, and the
	// word at 8 is the first record's offset within the section.
	section[2] = static_cast<uint8_t>(count >> 8);
	section[3] = static_cast<uint8_t>(count);
	MaterialSceneDetail::PutU32(section, 4, static_cast<uint32_t>(section.size()));
	MaterialSceneDetail::PutU32(section, 8,
	                            count != 0 ? static_cast<uint32_t>(VynXenon::kMaterialSectionHeaderBytes)
	                                       : MaterialSceneDetail::kNone);
	MaterialSceneDetail::PutU32(section, 12, MaterialSceneDetail::kNone);
	// `out` is written only here, so a refused material leaves it unchanged.
	BuildMaterialSceneFile(section, out);
	return true;
}

} // namespace SceneTool
