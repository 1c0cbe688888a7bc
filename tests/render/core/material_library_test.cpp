// The material library: lookups by name and checksum landing on "Invalid",
// techniques, the records as loaded (sampler rule, parameter words, constant
// data, shader entries), byte orders, the refusal of every kind of bad count
// and offset, the registry's reload that keeps the old library on failure,
// and the library our tool builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "host/graphics_device.h"
#include "host/shader_blob.h"
#include "log_capture.h"
#include "material_library_writer.h"
#include "render/core/material_library.h"
#include "render/core/material_library_format.h"
#include "render/core/render_values.h"
#include "render_rig.h"

namespace MaterialLibraryTests
{

using Tools::SMatEffect;
using Tools::SMatPass;
using Tools::SMatTechnique;

// Hands out a distinct entry per blob asked, remembering the blobs.
class CountingEntries final : public Vyn::IShaderEntries
{
public:
	// Both overrides go through Add with a list of their own, so a test can count vertex and pixel
	// requests separately.
	Vyn::sShaderCacheEntry* VertexEntry(std::span<const uint8_t> blob) override { return Add(blob, vertexBlobs); }
	Vyn::sShaderCacheEntry* PixelEntry(std::span<const uint8_t> blob) override { return Add(blob, pixelBlobs); }

	// Blobs are kept in the order asked, repeats included, so the sizes count requests and not
	// distinct shaders.
	std::vector<std::vector<uint8_t>> vertexBlobs;
	std::vector<std::vector<uint8_t>> pixelBlobs;

private:
	// The returned pointer is owned by entries and stays valid while more are added, since the
	// vector moves the unique_ptrs and not what they point to. It dies with this object, which
	// must therefore outlive a library that uses its entries.
	Vyn::sShaderCacheEntry* Add(std::span<const uint8_t> blob, std::vector<std::vector<uint8_t>>& blobs)
	{
		// The span only views the loader's bytes, so a copy is taken for the tests to compare
		// afterwards.
		blobs.emplace_back(blob.begin(), blob.end());
		entries.push_back(std::make_unique<Vyn::sShaderCacheEntry>());
		return entries.back().get();
	}
	std::vector<std::unique_ptr<Vyn::sShaderCacheEntry>> entries;
};

// Builds a technique with one pass. The pass is taken by value, so filling in the missing name and
// moving it leave the caller's pass as it was.
SMatTechnique Technique(const std::string& name, SMatPass pass = {})
{
	SMatTechnique technique;
	technique.name = name;
	if (pass.name.empty())
		pass.name = "P0";
	technique.passes.push_back(std::move(pass));
	return technique;
}

// The order of the techniques given here is the index order the tests use after loading.
SMatEffect Effect(const std::string& name, std::vector<SMatTechnique> techniques)
{
	SMatEffect effect;
	effect.name = name;
	effect.techniques = std::move(techniques);
	return effect;
}

std::unique_ptr<Vyn::CMaterialLibrary> Load(const std::vector<uint8_t>& file, std::string& error,
                                            bool bigWithoutMark = true)
{
	// Static so that the entries handed out outlive this call and the library it returns. The
	// recorded blobs pile up across tests, so a test that counts requests passes a CountingEntries
	// of its own.
	static CountingEntries entries;
	return Vyn::CMaterialLibrary::Load(file, bigWithoutMark, entries, error);
}

std::vector<uint8_t> Blob(Host::ShaderStage stage, const char* source) { return Host::BuildShaderBlob(stage, source); }

// A library with an "Invalid" effect, a two-technique effect and a
// one-technique effect named twice (the first in file order answers).
std::vector<SMatEffect> LookupLibrary()
{
	// The tests rely on these positions: Twice 0, Invalid 1, Lit 2, TWICE 3. Invalid is
	// deliberately not first in the list, so landing on it cannot be confused with landing on
	// index 0.
	return {Effect("Twice", {Technique("First")}), Effect("Invalid", {Technique("Default")}),
	        Effect("Lit", {Technique("Day"), Technique("Night")}), Effect("TWICE", {Technique("Second")})};
}

TEST(MaterialLibrary, FindEffectLandsOnInvalidIgnoringCase)
{
	std::string error;
	auto library = Load(Tools::WriteMaterialLibrary(LookupLibrary()), error);
	ASSERT_NE(library, nullptr) << error;
	// Effects fetched by index serve as the reference: the lookups below must return these very
	// objects, not just an effect with an equal name.
	const Vyn::CEffect* invalid = library->GetEffect(1);
	const Vyn::CEffect* lit = library->GetEffect(2);
	struct Case
	{
		const char* name;
		const Vyn::CEffect* expected;
	};
	// An unknown name and an empty one both land on Invalid. "twice" matches entries 0 and 3 once
	// case is ignored, and must give 0.
	const Case cases[] = {
	    {"invalid", invalid},
	    {"INVALID", invalid},
	    {"Invalid", invalid},
	    {"no such effect", invalid},
	    {"", invalid},
	    {"lIT", lit},
	    {"twice", library->GetEffect(0)},
	};
	for (const Case& c : cases)
		EXPECT_EQ(library->FindEffect(c.name), c.expected) << c.name;
	// The checksum lookup follows the same rule as the name lookup: a match gives the effect, and
	// a checksum that matches nothing gives Invalid.
	EXPECT_EQ(library->FindEffectByChecksum(Crc::NameChecksum("Lit")), lit);
	EXPECT_EQ(library->FindEffectByChecksum(0x12345678u), invalid);

	// With no effect named Invalid there is nothing to land on, so a failed lookup gives null and
	// callers have to be ready for it.
	auto without = Load(Tools::WriteMaterialLibrary({Effect("Lit", {Technique("Day")})}), error);
	ASSERT_NE(without, nullptr) << error;
	EXPECT_EQ(without->FindEffect("unknown"), nullptr);
	EXPECT_EQ(without->FindEffectByChecksum(0x12345678u), nullptr);

	// A library with no effects is still a valid file: it loads, and even asking for Invalid
	// itself gives null.
	auto empty = Load(Tools::WriteMaterialLibrary({}), error);
	ASSERT_NE(empty, nullptr) << error;
	EXPECT_EQ(empty->GetEffectCount(), 0u);
	EXPECT_EQ(empty->FindEffect("Invalid"), nullptr);
}

TEST(MaterialLibrary, TechniquesByNameAndClamp)
{
	std::vector<SMatEffect> effects = LookupLibrary();
	// Makes Night, index 1, the default of Lit, so that the clamp below has a default other than 0
	// to return.
	effects[2].defaultTechnique = 1;
	std::string error;
	auto library = Load(Tools::WriteMaterialLibrary(effects), error);
	ASSERT_NE(library, nullptr) << error;
	const Vyn::CEffect& single = *library->GetEffect(1);
	const Vyn::CEffect& lit = *library->GetEffect(2);
	// One technique answers 0 whatever the name; otherwise names match exactly.
	EXPECT_EQ(single.FindTechnique("Default"), 0);
	EXPECT_EQ(single.FindTechnique("anything"), 0);
	EXPECT_EQ(lit.FindTechnique("Night"), 1);
	// Technique names are case-sensitive, unlike effect names, and a miss among several techniques
	// is -1 and not a default.
	EXPECT_EQ(lit.FindTechnique("night"), -1);
	EXPECT_EQ(lit.FindTechnique("Dusk"), -1);
	EXPECT_EQ(lit.ClampTechnique(0), 0u);
	EXPECT_EQ(lit.ClampTechnique(2), 1u); // the count itself gives the default
	// GetVariant does not clamp as ClampTechnique does: technique 2 of 2 gives null, and so does
	// variant 5, because variants run from 0 to 4.
	EXPECT_EQ(lit.GetVariant(2, 0), nullptr);
	EXPECT_EQ(lit.GetVariant(0, 5), nullptr);
	EXPECT_EQ(lit.GetVariant(1, 4), &lit.GetTechnique(1)->variants[4]);
}

// One effect with every list filled, to read back as loaded.
SMatEffect FullEffect()
{
	SMatPass pass;
	pass.name = "Main";
	pass.renderStates = {{Host::kRsZWriteEnable, 0}};
	// Sampler 0 gets the anisotropic filter for both magnification and minification, so the test
	// can see that loading changes one and leaves the other.
	pass.samplerStates = {{0, Host::kSampMagFilter, Host::kFilterAnisotropic},
	                      {0, Host::kSampMinFilter, Host::kFilterAnisotropic}};
	pass.pixelConstants = {{"tint", 20, {0.5f, 0.25f, -1.0f, 2.0f}}};
	// The third string is the alias and the fifth value the first register, so Gloss is also
	// reachable as Shine and sits at register 6. The names are not in alphabetical order because
	// lookups go by checksum, not by spelling.
	pass.shaderParams = {{"Zeta", "", "", 2, 3, 1}, {"Alpha", "", "", 1, 4, 2}, {"Gloss", "", "Shine", 2, 6, 1}};
	pass.globalParams = {{"g_WorldViewProj", "", "", 1, 0, 4}};
	pass.engineTextures = {{0x87455553u, 3}};
	pass.vertexShader.blob = Blob(Host::ShaderStage::Vertex, "void main() { gl_Position = vc[0]; }");
	pass.pixelShader.blob = Blob(Host::ShaderStage::Pixel, "void main() { oC0 = pc[0]; }");
	// Type 0 holds a word, here 7 with its low byte first, while type 2 holds plain bytes whose
	// order must survive loading.
	pass.params = {{"count", 0, {7, 0, 0, 0}}, {"blob", 2, {1, 2, 3, 4}}};
	SMatTechnique technique = Technique("Only", pass);
	technique.flags = 0x100;
	// Each variant carries its own copy of the shaders and sampler states, so the loader has to
	// treat the variant records separately from the pass record.
	for (Tools::SMatVariant& variant : technique.variants)
	{
		variant.vertexShader = pass.vertexShader;
		variant.pixelShader = pass.pixelShader;
		// Wider than a byte on purpose: the sort cost read back is 0x34, the low byte of 0x1234.
		variant.pixelShader.cost = 0x1234;
		variant.samplerStates = pass.samplerStates;
		variant.pixelConstantMap = {{176, 3, 8}};
	}
	// Cleared after the loop, so variant 2 keeps its vertex shader and lacks just the pixel
	// shader. That makes the pixel request count one lower than the vertex count.
	technique.variants[2].pixelShader = {}; // no shader
	SMatEffect effect = Effect("Full", {technique});
	// These bytes read as a low-byte-first word give 0x12345678, a value in which any wrong byte
	// order shows.
	effect.params = {{"scale", 1, {0x78, 0x56, 0x34, 0x12}}};
	effect.flags = 0x80000402u; // the water-surface flag among others, the top bit to catch a half-word swap
	return effect;
}

TEST(MaterialLibrary, RecordsReadBackAsWrittenInEitherByteOrder)
{
	for (const bool big : {true, false})
	{
		SCOPED_TRACE(big ? "big-endian" : "little-endian");
		// Created anew for each byte order so the request counts below start from zero, and
		// declared before the library so that it is destroyed after it.
		CountingEntries entries;
		std::string error;
		// The setting for unmarked files is true in both rounds, so the little-endian round passes
		// only if the mark in the file overrides it.
		auto library = Vyn::CMaterialLibrary::Load(Tools::WriteMaterialLibrary({FullEffect()}, {.bigEndian = big}),
		                                           true, entries, error);
		ASSERT_NE(library, nullptr) << error;
		EXPECT_EQ(library->IsBigEndian(), big);
		const Vyn::CEffect& effect = *library->GetEffect(0);
		const Vyn::sTechnique& technique = *effect.GetTechnique(0);
		const Vyn::sPass& pass = technique.passes[0];
		EXPECT_STREQ(technique.name, "Only");
		EXPECT_EQ(technique.flags, 0x100u);
		EXPECT_STREQ(pass.name, "Main");
		// The counts are asserted before the lists are indexed, so a wrong count ends the test
		// instead of reading past a list.
		ASSERT_EQ(pass.renderStateCount, 1u);
		EXPECT_EQ(pass.renderStates[0].state, Host::kRsZWriteEnable);

		// Magnification cannot be anisotropic: it loads as linear; minification keeps it.
		ASSERT_EQ(pass.samplerStateCount, 2u);
		EXPECT_EQ(pass.samplerStates[0].value, Host::kFilterLinear);
		EXPECT_EQ(pass.samplerStates[1].value, Host::kFilterAnisotropic);
		// The variant has a sampler list of its own, and the magnification rule has to be applied
		// there too.
		EXPECT_EQ(technique.variants[0].samplerStates[0].value, Host::kFilterLinear);

		ASSERT_EQ(pass.pixelConstantCount, 1u);
		EXPECT_EQ(pass.pixelConstants[0].firstRegister, 20u);
		EXPECT_EQ(pass.pixelConstants[0].data[2], -1.0f);
		EXPECT_EQ(pass.engineTextures[0].sampler, 3u);
		ASSERT_EQ(technique.variants[1].pixelConstantMapCount, 1u);
		EXPECT_EQ(technique.variants[1].pixelConstantMap[0].count, 3u);
		// The map entry was written as {176, 3, 8}: the second value comes back as the count and
		// the third as the offset or slot.
		EXPECT_EQ(technique.variants[1].pixelConstantMap[0].offsetOrSlot, 8u);
		EXPECT_EQ(effect.GetSortCost(0), 0x34u);
		// Swapping the two halves of this word would give 0x04028000, and reversing its bytes
		// 0x02040080, so neither mistake can pass unnoticed.
		EXPECT_EQ(effect.flags, 0x80000402u) << "the effect's flag word";

		// Types 0 and 1 begin with a word in the program's order; others stay as stored.
		uint32_t word = 0;
		// The value is stored as bytes, so it is copied into a word instead of being read through
		// a cast pointer.
		std::memcpy(&word, effect.FindEffectParam(Crc::NameChecksum("scale"))->value, 4);
		EXPECT_EQ(word, 0x12345678u);
		std::memcpy(&word, pass.params[0].value, 4);
		EXPECT_EQ(word, 7u);
		// The type 2 value was written as 1, 2, 3, 4, and its first byte is still 1 whichever
		// order the file has.
		EXPECT_EQ(pass.params[1].value[0], 1u);

		// Parameters by checksum (sorted search), by name over techniques, by alias.
		EXPECT_EQ(effect.FindParameter(Crc::NameChecksum("Zeta"), 0)->firstRegister, 3u);
		EXPECT_EQ(effect.FindParameterByName("Alpha")->firstRegister, 4u);
		// The effect has a single technique, so index 1 is out of range and gives null even though
		// Alpha exists in technique 0.
		EXPECT_EQ(effect.FindParameter(Crc::NameChecksum("Alpha"), 1), nullptr);
		// FindParameter compares parameter names alone. Shine is an alias, so it takes
		// FindParameterOrAlias to reach Gloss.
		EXPECT_EQ(effect.FindParameter(Crc::NameChecksum("Shine"), 0), nullptr);
		EXPECT_EQ(effect.FindParameterOrAlias(Crc::NameChecksum("Shine"), 0)->firstRegister, 6u);

		// Every record with a blob got an entry; the variant without a shader none.
		EXPECT_NE(pass.vertexShader.cacheEntry, nullptr);
		EXPECT_NE(technique.variants[0].pixelShader.cacheEntry, nullptr);
		EXPECT_EQ(technique.variants[2].pixelShader.cacheEntry, nullptr);
		// One pass and five variants ask for six vertex entries. The pixel side has five, as
		// variant 2 has no blob. The loader asks once per record even though the blobs are
		// identical.
		EXPECT_EQ(entries.vertexBlobs.size(), 6u);
		EXPECT_EQ(entries.pixelBlobs.size(), 5u);
		// Shader blobs must reach the entries byte for byte, so they are compared with a newly
		// built copy in both byte orders.
		EXPECT_EQ(entries.pixelBlobs[0], FullEffect().techniques[0].passes[0].pixelShader.blob);
	}
}

// Without a mark the file cannot say which order it has, so the caller's setting must match it.
// Each of the two matching pairs loads, and the mismatched pair is refused with a message.
TEST(MaterialLibrary, WithoutAMarkTheByteSwapSettingDecides)
{
	const std::vector<SMatEffect> effects = {Effect("Invalid", {Technique("Default")})};
	std::string error;
	EXPECT_NE(Load(Tools::WriteMaterialLibrary(effects, {.bigEndian = true, .byteOrderMark = false}), error, true),
	          nullptr)
	    << error;
	EXPECT_NE(Load(Tools::WriteMaterialLibrary(effects, {.bigEndian = false, .byteOrderMark = false}), error, false),
	          nullptr)
	    << error;
	// A little-endian file read swapped is refused, not misread.
	EXPECT_EQ(Load(Tools::WriteMaterialLibrary(effects, {.bigEndian = false, .byteOrderMark = false}), error, true),
	          nullptr);
	EXPECT_FALSE(error.empty());
}

TEST(MaterialLibrary, BadCountsAndOffsetsAreRefused)
{
	// A sound two-effect file whose records the cases spoil one field at a time.
	SMatPass pass;
	// Two parameters are needed for the ordering case: raising the checksum of the first puts it
	// after the second.
	pass.shaderParams = {{"A", "", "", 1, 0, 1}, {"B", "", "", 1, 1, 1}};
	pass.pixelShader.blob = Blob(Host::ShaderStage::Pixel, "void main() { oC0 = pc[0]; }");
	const std::vector<SMatEffect> effects = {Effect("Invalid", {Technique("Default", pass)}),
	                                         Effect("Two", {Technique("A", pass), Technique("B")})};
	// The layout gives the file position of each record, so the cases can aim at one field without
	// searching the bytes.
	Tools::SMatLayout layout;
	const std::vector<uint8_t> sound = Tools::WriteMaterialLibrary(effects, {}, &layout);
	// Offsets stored in the file count from the end of the header, not from the start of the file.
	// The persistent part covers offsets 0 up to persistentSize - 1, so persistentSize itself is
	// the first offset outside it.
	const size_t persistentSize = layout.temporaryAt - layout.headerSize;
	const size_t firstPass = layout.passes[0];
	const size_t firstParam = layout.shaderParams[0];
	using Spoil = std::function<void(std::vector<uint8_t>&)>;
	// Makes a spoil that overwrites one 32-bit word. The position and value are captured by copy,
	// because the returned function runs long after this call has ended.
	auto word = [](size_t at, uint32_t value) -> Spoil
	{ return [at, value](std::vector<uint8_t>& file) { Tools::PutMaterialWord(file, at, value); }; };
	// The message is a fragment of the expected error. It shows that the intended check refused
	// the file, and not another check that happened to come first.
	struct Case
	{
		const char* what;
		Spoil spoil;
		const char* message;
	};
	// Several values sit at an edge. An effect count of 0x40000000 at 4 bytes per offset is
	// 0x100000000, which wraps to 0 in 32 bits. Five render states are within the limit of 32 but
	// overrun the list, while 33 break the limit itself. Default technique 2 of 2 is the first
	// index past the end.
	const Case cases[] = {
	    {"short header", [](std::vector<uint8_t>& file) { file.resize(12); }, "shorter than the header"},
	    {"effect count", word(Vyn::MaterialFile::kHeaderEffectCount, 0x40000000u), "does not fit"},
	    {"persistent size over total", word(Vyn::MaterialFile::kHeaderPersistentSize, 0x7FFFFFFFu),
	     "larger than the total size"},
	    {"total size past the end", word(layout.totalSizeAt, static_cast<uint32_t>(sound.size())),
	     "runs past the file's end"},
	    {"effect offset", word(Vyn::MaterialFile::kHeaderFixedSize + 4, static_cast<uint32_t>(persistentSize)),
	     "effect record"},
	    {"effect offset none", word(Vyn::MaterialFile::kHeaderFixedSize, 0xFFFFFFFFu), "outside the persistent"},
	    {"effect name offset", word(layout.effects[0] + 4, static_cast<uint32_t>(persistentSize + 1)), "effect name"},
	    {"technique count", word(layout.effects[1] + 24, 100000), "techniques"},
	    {"technique offset none", word(layout.effects[1] + 28, 0xFFFFFFFFu), "techniques"},
	    {"pass count", word(layout.techniques[0] + 12, 0x01000000u), "passes"},
	    {"render-state list", word(firstPass + 4, 5), "render states"},
	    {"too many render states", word(firstPass + 4, 33), "more than the 32"},
	    {"shader parameter count", word(firstPass + 64, 0xFFFFFFFFu), "shader parameters"},
	    {"unsorted shader parameters", word(firstParam + 12, 0xFFFFFFFFu), "not sorted"},
	    {"annotation count", word(firstParam + 44, 3), "shader parameter annotations"},
	    {"blob past the temporary part",
	     word(firstPass + Vyn::MaterialFile::kPassVertexShaderAt + 16 + 8, static_cast<uint32_t>(sound.size())),
	     "shader blob"},
	    {"blob size", word(firstPass + Vyn::MaterialFile::kPassVertexShaderAt + 16, 0x100000), "shader blob"},
	    {"default technique", word(layout.effects[1] + 20, 2), "default technique 2 of 2"},
	    // One register of default takes 16 bytes; only 8 are left.
	    {"shader parameter default past the end", word(firstParam + 40, static_cast<uint32_t>(persistentSize - 8)),
	     "shader parameter default"},
	    {"unterminated name",
	     [persistentSize, &layout](std::vector<uint8_t>& file)
	     {
		     // The last bytes of the persistent part without their NUL, and a name that starts there.
		     Tools::PutMaterialWord(file, layout.temporaryAt - 4, 0x41414141u);
		     // Offset persistentSize - 4 is file position temporaryAt - 4, where the four non-zero
		     // bytes were just written. The first word of a pass record is its name offset, and
		     // the last pass is the one redirected.
		     Tools::PutMaterialWord(file, layout.passes.back(), static_cast<uint32_t>(persistentSize - 4));
	     },
	     "pass name"},
	};
	for (const Case& c : cases)
	{
		// Each case starts from a copy of the sound file, so the damage of one case never carries
		// over into the next.
		std::vector<uint8_t> file = sound;
		c.spoil(file);
		std::string error;
		EXPECT_EQ(Load(file, error), nullptr) << c.what;
		EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
	}
	// The unspoiled file must load, otherwise the refusals above would prove nothing about the
	// fields that were changed.
	std::string error;
	EXPECT_NE(Load(sound, error), nullptr) << error;
}

TEST(MaterialLibrary, ListsSharedOverAndOverAreRefused)
{
	// Many effect offsets naming one effect whose techniques all share one
	// pass list: each is small in the file, together they would decode to far
	// more records than the file holds.
	SMatEffect effect = Effect("Wide", {});
	// Each of the 4000 offsets below leads to these 200 techniques, so decoding them separately
	// would make 800,000 techniques out of a file with 200.
	for (int i = 0; i < 200; ++i)
		effect.techniques.push_back(Technique("T"));
	Tools::SMatLayout layout;
	std::vector<uint8_t> file = Tools::WriteMaterialLibrary({effect}, {}, &layout);
	const size_t count = 4000;
	// The new header is the fixed part, one 4-byte offset per effect, and a last word for the
	// total size.
	std::vector<uint8_t> header(Vyn::MaterialFile::kHeaderFixedSize + 4 * count + 4);
	std::memcpy(header.data(), file.data(), Vyn::MaterialFile::kHeaderFixedSize);
	Tools::PutMaterialWord(header, Vyn::MaterialFile::kHeaderEffectCount, count);
	// Offset 0 is the start of the persistent part. It stays right although the header has grown,
	// because offsets count from the header's end.
	for (size_t i = 0; i < count; ++i)
		Tools::PutMaterialWord(header, Vyn::MaterialFile::kHeaderFixedSize + 4 * i, 0);
	// The total size does not include the header, so the old word still fits the body that is
	// appended unchanged.
	std::memcpy(header.data() + header.size() - 4, file.data() + layout.totalSizeAt, 4);
	header.insert(header.end(), file.begin() + static_cast<std::ptrdiff_t>(layout.headerSize), file.end());
	std::string error;
	EXPECT_EQ(Load(header, error), nullptr);
	EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

TEST(MaterialLibrary, NamesSharingOneLongStringAreFoundInOnePass)
{
	// Every shader parameter names the effect's long name: looking for each
	// name's end from its start would read the string once per parameter.
	SMatPass pass;
	// These 2000 parameters have equal checksums. The order check accepts equal neighbours, so the
	// list still loads.
	pass.shaderParams.assign(2000, {"A", "", "", 1, 0, 1});
	const std::vector<SMatEffect> effects = {Effect(std::string(20000, 'x'), {Technique("T", pass)})};
	Tools::SMatLayout layout;
	std::vector<uint8_t> file = Tools::WriteMaterialLibrary(effects, {}, &layout);
	const size_t persistentSize = layout.temporaryAt - layout.headerSize;
	// The second word of an effect record is the offset of its name.
	const size_t nameWord = layout.effects[0] + 4;
	// The writer's default order is big-endian, so the offset is put together with the high byte
	// first.
	const uint32_t longName = uint32_t{file[nameWord]} << 24 | uint32_t{file[nameWord + 1]} << 16 |
	                          uint32_t{file[nameWord + 2]} << 8 | file[nameWord + 3];
	// The first word of a parameter record is its name offset. The checksum is a separate field
	// and stays as it was, so redirecting the name does not upset the sorted order.
	for (const size_t param : layout.shaderParams)
		Tools::PutMaterialWord(file, param, longName);
	CountingEntries entries;
	std::string error;
	// The loader counts the name bytes it scans here, which lets the test check the amount of work
	// without timing it.
	Vyn::SMaterialLoadWork work;
	auto library = Vyn::CMaterialLibrary::Load(file, true, entries, error, &work);
	ASSERT_NE(library, nullptr) << error;
	const Vyn::sPass& loaded = library->GetEffect(0)->GetTechnique(0)->passes[0];
	ASSERT_EQ(loaded.shaderParamCount, 2000u);
	EXPECT_EQ(std::strlen(loaded.shaderParams[1999].name), 20000u);
	// Scanning the name anew for each parameter would read 2000 times 20,000 bytes, 40 million in
	// all. The limit allows at most one reading of the persistent part.
	EXPECT_LE(work.nameBytesScanned, persistentSize);
}

class MapFiles final : public Vyn::IEffectLibraryFiles
{
public:
	// A missing name returns false and leaves bytes untouched. The counter goes up for successful
	// reads alone.
	bool ReadWhole(const char* fileName, std::vector<uint8_t>& bytes) override
	{
		auto found = files.find(fileName);
		if (found == files.end())
			return false;
		bytes = found->second;
		++reads;
		return true;
	}
	// An empty result means the file is not mapped, and the registry then turns to ReadWhole, as
	// the tests that fill just the files list depend on.
	SMapped MapWhole(const char* fileName) override
	{
		auto found = mapped.find(fileName);
		if (found == mapped.end())
			return {};
		// Returns the view together with a shared pointer to the vector. Whoever keeps that
		// pointer keeps the bytes alive even after the map entry is erased.
		return {*found->second, found->second};
	}
	std::map<std::string, std::vector<uint8_t>> files;
	// Files the fake maps: the library must hold each mapping's keeper for as long as it uses the bytes.
	std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> mapped;
	int reads = 0;
};

class Holder final : public Vyn::IEffectHolder
{
public:
	// The effect is looked up again on each call, because the stored pointer belongs to the
	// library that was loaded at the time and dangles once that one is freed.
	void ResolveEffects(Vyn::IEffectLibrary& effects) override
	{
		++resolves;
		effect = effects.FindEffect("Lit");
	}
	int resolves = 0;
	Vyn::CEffect* effect = nullptr;
};

TEST(MaterialLibrary, AReloadSwapsOnlyASoundLibrary)
{
	MapFiles files;
	CountingEntries entries;
	// Lit has no techniques here and one named B in the second file, so the test can tell which
	// library an effect came from.
	files.files["one"] = Tools::WriteMaterialLibrary({Effect("Invalid", {Technique("A")}), Effect("Lit", {})});
	files.files["two"] = Tools::WriteMaterialLibrary({Effect("Lit", {Technique("B")})});
	std::vector<uint8_t> bad = files.files["two"];
	// One byte short, the file no longer holds the total size that its header states.
	bad.resize(bad.size() - 1);
	files.files["bad"] = bad;

	Vyn::CEffectLibrary library(files, entries);
	Holder holder;
	// Adding a holder while nothing is loaded does not call it: the count is 1 after the first
	// successful load.
	library.AddHolder(holder);
	EXPECT_EQ(library.FindEffect("Lit"), nullptr); // nothing loaded yet
	ASSERT_TRUE(library.Load("one"));
	EXPECT_EQ(holder.resolves, 1);
	Vyn::CEffect* first = holder.effect;
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetTechniqueCount(), 0u);

	// The two names fail at different stages: "bad" is read but refused when decoded, and
	// "missing" cannot be read at all. Each has its own log message.
	LogTest::CLogCapture log;
	for (const char* name : {"bad", "missing"})
	{
		EXPECT_FALSE(library.Load(name)) << name;
		// The old library stays, its effects still valid, the holder untouched.
		EXPECT_EQ(library.FindEffect("Lit"), first) << name;
		EXPECT_EQ(holder.resolves, 1) << name;
	}
	EXPECT_NE(log.Text().find("material library \"bad\" refused: total size"), std::string::npos) << log.Text();
	EXPECT_NE(log.Text().find("material library \"missing\": the file cannot be read"), std::string::npos);

	// From here on first points into the freed library and must not be used. The holder has been
	// given the new effect.
	ASSERT_TRUE(library.Load("two"));
	EXPECT_EQ(holder.resolves, 2);
	ASSERT_NE(holder.effect, nullptr);
	EXPECT_STREQ(holder.effect->GetTechnique(0)->name, "B");
	EXPECT_EQ(library.FindTechnique(*holder.effect, "no such"), 0);
	// Unloading also notifies the holders still registered. This one is removed first, so its
	// count stays at 2.
	library.RemoveHolder(holder);
	library.Unload();
	EXPECT_EQ(holder.resolves, 2);
	EXPECT_EQ(library.FindEffect("Lit"), nullptr);
}

// A mapped file is decoded where it lies, without a read, and stays mapped while the library in use points into it.
TEST(MaterialLibrary, RegistryLoadsAMappedFileAndKeepsItMapped)
{
	MapFiles files;
	CountingEntries entries;
	auto image = std::make_shared<const std::vector<uint8_t>>(
	    Tools::WriteMaterialLibrary({Effect("Lit", {Technique("Mapped")})}));
	files.mapped["mapped"] = image;
	// A weak pointer watches the bytes without owning them. After the reset below, the fake's map
	// is the one remaining owner.
	const std::weak_ptr<const std::vector<uint8_t>> watch = image;
	image.reset();

	Vyn::CEffectLibrary library(files, entries);
	ASSERT_TRUE(library.Load("mapped"));
	EXPECT_EQ(files.reads, 0) << "a mapped file is not read as well";
	// Dropping the fake's reference leaves the registry as the last possible owner, so the bytes
	// survive only if it kept the keeper.
	files.mapped.clear();
	EXPECT_FALSE(watch.expired()) << "the loaded library holds its mapping";
	Vyn::CEffect* lit = library.FindEffect("Lit");
	ASSERT_NE(lit, nullptr);
	EXPECT_STREQ(lit->GetTechnique(0)->name, "Mapped");
	library.Unload();
	EXPECT_TRUE(watch.expired()) << "the mapping goes with the library";
}

TEST(MaterialLibrary, TheOverrideEffectFollowsAReload)
{
	MapFiles files;
	CountingEntries entries;
	files.files["one"] = Tools::WriteMaterialLibrary({Effect("Debug", {Technique("A"), Technique("B")})});
	// Debug moves from effect 0 to 1 and its technique B from index 1 to 0, so a pointer or index
	// kept from the first library would give a wrong answer.
	files.files["two"] = Tools::WriteMaterialLibrary({Effect("Other", {}), Effect("Debug", {Technique("B")})});
	Vyn::CEffectLibrary library(files, entries);
	Vyn::CRenderValues values(library);
	// Without this registration the values would not hear of the reload and would go on pointing
	// into the freed library.
	library.AddHolder(values);
	ASSERT_TRUE(library.Load("one"));
	values.SelectOverrideTechnique("debug", "B");
	EXPECT_EQ(values.GetOverrideTechnique(), 1);
	ASSERT_TRUE(library.Load("two"));
	// The effect of the freed library is gone; the new one's is found by name.
	EXPECT_EQ(values.GetOverrideEffect(), library.FindEffect("Debug"));
	EXPECT_STREQ(values.GetOverrideEffect()->GetTechnique(0)->name, "B");
	// The technique is found again by its name B, which has index 0 in the new library.
	EXPECT_EQ(values.GetOverrideTechnique(), 0);
	library.Unload();
	EXPECT_EQ(values.GetOverrideEffect(), nullptr);
}

TEST(MaterialLibrary, OurToolsLibraryLoads)
{
	std::vector<uint8_t> file;
	ASSERT_TRUE(TestSupport::ReadLibrary(file)) << ZUB_MATERIAL_LIBRARY;
	CountingEntries entries;
	std::string error;
	// The setting says little-endian for unmarked files, against the order this file has, so a
	// correct load proves that its mark was read.
	auto library = Vyn::CMaterialLibrary::Load(file, false, entries, error);
	ASSERT_NE(library, nullptr) << error;
	EXPECT_TRUE(library->IsBigEndian()); // the mark, not the setting, decided
	EXPECT_STREQ(library->GetEffect(0)->GetName(), "Invalid");
	const Vyn::CEffect* immediate = library->FindEffect("ImmediateMode");
	ASSERT_NE(immediate, nullptr);
	// The exact number is pinned, so adding a technique to this effect or removing one means
	// changing it here.
	ASSERT_EQ(immediate->GetTechniqueCount(), 47u);
	// Only the water surfaces' effect carries the flag that lists its meshes as water surfaces.
	for (uint32_t i = 0; i < library->GetEffectCount(); ++i)
		EXPECT_EQ(library->GetEffect(i)->flags & 0x400u,
		          std::string_view(library->GetEffect(i)->GetName()) == "Water" ? 0x400u : 0u)
		    << library->GetEffect(i)->GetName();
	for (const char* technique : {"_2D_Col", "_2D_Col_Tex"})
	{
		const int index = immediate->FindTechnique(technique);
		ASSERT_GE(index, 0) << technique;
		const Vyn::sPassVariant& variant = *immediate->GetVariant(static_cast<uint32_t>(index), 0);
		Host::ShaderBlobView view;
		// ReadShaderBlob returns null on success, so null is the good result here.
		EXPECT_EQ(Host::ReadShaderBlob({variant.pixelShader.bytecode, variant.pixelShader.size}, view), nullptr);
		EXPECT_EQ(view.stage, Host::ShaderStage::Pixel);
		EXPECT_NE(variant.vertexShader.cacheEntry, nullptr);
		EXPECT_GT(immediate->GetSortCost(static_cast<uint32_t>(index)), 0u);
	}
	EXPECT_EQ(immediate->GetVariant(1, 0)->pixelTextureMapCount, 1u);
	// The lit techniques receive shadows in pass variant 3 with shaders of their own; others draw variant 3 as 0.
	const auto sameShaders = [&](const char* technique, uint32_t variant)
	{
		// The technique named must exist, as the index is used without a check.
		const auto index = static_cast<uint32_t>(immediate->FindTechnique(technique));
		const Vyn::sPassVariant& plain = *immediate->GetVariant(index, 0);
		const Vyn::sPassVariant& other = *immediate->GetVariant(index, variant);
		// The length is passed explicitly, so bytecode containing zero bytes is compared in full.
		const auto bytes = [](const auto& shader)
		{ return std::string(reinterpret_cast<const char*>(shader.bytecode), shader.size); };
		return bytes(plain.pixelShader) == bytes(other.pixelShader) &&
		       bytes(plain.vertexShader) == bytes(other.vertexShader);
	};
	// Variant 3 has to differ from variant 0 in at least one of its two shaders, while variant 4
	// must match it in both.
	EXPECT_FALSE(sameShaders("_3D_Lit_Col_Tex", 3));
	EXPECT_TRUE(sameShaders("_3D_Lit_Col_Tex", 4));
	EXPECT_TRUE(sameShaders("_3D_Col", 3));
	// Both lit pixel shaders carry the shared lighting lines in place of their include.
	for (const uint32_t variant : {0u, 3u})
	{
		const auto index = static_cast<uint32_t>(immediate->FindTechnique("_3D_Lit_Col_Tex"));
		const Vyn::sPassVariant& pass = *immediate->GetVariant(index, variant);
		Host::ShaderBlobView view;
		ASSERT_EQ(Host::ReadShaderBlob({pass.pixelShader.bytecode, pass.pixelShader.size}, view), nullptr);
		EXPECT_NE(view.source.find("void LitOutput("), std::string_view::npos) << variant;
		EXPECT_EQ(view.source.find("#include"), std::string_view::npos) << variant;
	}
	// The techniques with specular lighting bind the primary light's specular colour (pixel c179) and switch the
	// shared program's highlight on (c1.y); the other lit techniques leave it off. The particles' specular effects
	// bind c179 too.
	const auto pixelGlobalAt = [](const Vyn::sPass& pass, uint32_t checksum) -> int
	{
		// Vertex and pixel registers are numbered separately, so entries meant for the vertex
		// shader alone are skipped. Otherwise a vertex register could be taken for the pixel one.
		for (uint32_t i = 0; i < pass.globalParamCount; ++i)
			if (pass.globalParams[i].nameChecksum == checksum &&
			    pass.globalParams[i].shaderFlags != Vyn::kShaderParamVertex)
				return static_cast<int>(pass.globalParams[i].firstRegister);
		return -1;
	};
	const auto highlightSwitch = [](const Vyn::sPass& pass)
	{
		// Finds the constant that starts at register 1 and returns its second component, c1.y. One
		// that starts lower and merely runs across register 1 is not considered.
		for (uint32_t i = 0; i < pass.pixelConstantCount; ++i)
			if (pass.pixelConstants[i].firstRegister == 1)
				return pass.pixelConstants[i].data[1];
		// Neither on (1) nor off (0), so a pass that does not set the constant fails both
		// expectations.
		return -1.0f;
	};
	constexpr uint32_t kSpecular0 = 0x493b1ffa;
	for (const char* technique : {"_3D_SpecLit_Col_Tex", "_3D_Lit_Col_Tex"})
	{
		const bool specular = std::string_view(technique) == "_3D_SpecLit_Col_Tex";
		const Vyn::sPass& pass =
		    immediate->GetTechnique(static_cast<uint32_t>(immediate->FindTechnique(technique)))->passes[0];
		// A plain lit technique must not bind the specular colour at all, which shows as -1.
		EXPECT_EQ(pixelGlobalAt(pass, kSpecular0), specular ? 179 : -1) << technique;
		EXPECT_EQ(pixelGlobalAt(pass, Crc::NameChecksum("g_InvView")), specular ? 36 : -1) << technique;
		EXPECT_EQ(highlightSwitch(pass), specular ? 1.0f : 0.0f) << technique;
		const Vyn::sPassVariant& variant =
		    *immediate->GetVariant(static_cast<uint32_t>(immediate->FindTechnique(technique)), 0);
		Host::ShaderBlobView view;
		ASSERT_EQ(Host::ReadShaderBlob({variant.pixelShader.bytecode, variant.pixelShader.size}, view), nullptr);
		// The highlight code is in the source of both techniques, so what tells them apart is the
		// switch and the bindings checked above.
		EXPECT_NE(view.source.find("pc[179].rgb * pow("), std::string_view::npos) << technique;
	}
	const Vyn::CEffect* particles = library->FindEffect("ParticleQuickMaterial_specularlighting");
	ASSERT_NE(particles, nullptr);
	EXPECT_EQ(pixelGlobalAt(particles->GetTechnique(0)->passes[0], kSpecular0), 179);

	const Vyn::CEffect* invalid = library->FindEffect("invalid");
	ASSERT_NE(invalid, nullptr);
	// The Invalid effect needs nothing from the engine but the combined world, view and projection
	// matrix, so exactly one global is expected.
	ASSERT_EQ(invalid->GetTechnique(0)->passes[0].globalParamCount, 1u);
	EXPECT_EQ(invalid->GetTechnique(0)->passes[0].globalParams[0].nameChecksum, Crc::NameChecksum("g_WorldViewProj"));
}

} // namespace MaterialLibraryTests
