// Material sections of scene images: the records' fields, constants and texture names, effects and techniques
// found by checksum, the table by name (first material of a name wins) and its size, offsets from the header or
// from the image, the refusal of sections that reach outside the image, and the fuzz target's seeds.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "material_fakes.h"
#include "render/platform/material.h"
#include "seed_files.h"

namespace MaterialSectionTests
{

using namespace MaterialFakes;

// A material as our scene tools store it.
struct Stored
{
	uint32_t name = 0;
	uint32_t effectName = 0;
	// The default matches none of the technique names the fixture's effects use.
	uint32_t technique = 0xFFFFFFFF; // a technique name's checksum
	uint32_t flags = 0;
	std::vector<float> block1; // whole registers
	std::vector<float> block2;
	std::vector<uint32_t> pixelNames;
	std::vector<uint32_t> extraNames;
	// Five words stored from 0xd0 on. The tests read word 0 back as the blend mode, word 1 as the
	// stencil reference and word 3 as the bits of the float sort priority.
	uint32_t settings[5] = {};
	// Chooses the longer record form. Without it alphaRef and addressFlags are not written at all,
	// whatever they hold.
	bool withSettingBytes = false;
	uint8_t alphaRef = 0;
	uint8_t addressFlags[16] = {};
};

// Big-endian, high byte first: 0x10000 goes out as 00 01 00 00. It overwrites four bytes that must
// already exist and never grows the vector.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		out[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The record, then its constants and names (offsets from the record's start), padded to its record length.
std::vector<uint8_t> WriteRecord(const Stored& stored)
{
	// The longer form has to reach past 0xf9, the last address flag byte written below. Constants
	// and names are appended after this fixed part, so its size also decides where they start.
	const size_t fixed = stored.withSettingBytes ? VynXenon::kStoredSettingBytesAt + VynXenon::kStoredSettingBytes + 2
	                                             : VynXenon::kStoredMaterialBytes;
	std::vector<uint8_t> out(fixed, 0);
	// Adds the words at the record's end and returns where they start, counted from the record. It
	// hands back an offset because the resize may move the vector's memory.
	const auto append = [&out](const std::vector<uint32_t>& words) -> uint32_t
	{
		// 0xFFFFFFFF stands for no block. It goes with a count of 0; the refusal test pairs it
		// with a nonzero count and expects the section to fail.
		if (words.empty())
			return 0xFFFFFFFF;
		const size_t at = out.size();
		out.resize(at + words.size() * 4);
		for (size_t i = 0; i < words.size(); ++i)
			PutU32(out, at + i * 4, words[i]);
		return static_cast<uint32_t>(at);
	};
	const auto floats = [](const std::vector<float>& block)
	{
		// Floats are stored by their bits, so 1.0f becomes 0x3F800000 and goes through the same
		// big-endian writer as the names.
		std::vector<uint32_t> words;
		for (float value : block)
			words.push_back(std::bit_cast<uint32_t>(value));
		return words;
	};
	PutU32(out, 0x00, stored.name);
	// A value that differs from the name, so a reader taking the wrong word is noticed: name 0x100
	// puts 0x5455 here.
	PutU32(out, 0x04, stored.name ^ 0x5555);
	PutU32(out, 0xa0, stored.effectName);
	// Counts are in registers of four floats, so the eight floats of block1 in TwoMaterials give
	// 2. The division would drop the floats of an incomplete register.
	PutU32(out, 0xa8, static_cast<uint32_t>(stored.block1.size() / 4));
	// The append grows the vector before PutU32 writes into it. That works because PutU32 takes
	// the vector by reference and indexes it afresh.
	PutU32(out, 0xac, append(floats(stored.block1)));
	PutU32(out, 0xb0, static_cast<uint32_t>(stored.block2.size() / 4));
	PutU32(out, 0xb4, append(floats(stored.block2)));
	PutU32(out, 0xb8, static_cast<uint32_t>(stored.pixelNames.size()));
	PutU32(out, 0xbc, append(stored.pixelNames));
	PutU32(out, 0xc0, static_cast<uint32_t>(stored.extraNames.size()));
	PutU32(out, 0xc4, append(stored.extraNames));
	PutU32(out, 0xc8, stored.technique);
	PutU32(out, 0xcc, stored.flags);
	for (int i = 0; i < 5; ++i)
		PutU32(out, 0xd0 + 4 * i, stored.settings[i]);
	if (stored.withSettingBytes)
	{
		out[0xe8] = stored.alphaRef;
		// A fixed value, read back as the sort layer.
		out[0xe9] = 7;
		std::memcpy(&out[0xea], stored.addressFlags, 16);
	}
	// Written last, since the record length includes the constants and names appended above.
	PutU32(out, 0xe4, static_cast<uint32_t>(out.size()));
	return out;
}

// A section: the header, then the records from byte 16. `lead` bytes come before it in the image and, with
// `fromImage`, its first-record offset counts from the image's start.
std::vector<uint8_t> WriteSection(const std::vector<Stored>& materials, size_t lead = 0, bool fromImage = false)
{
	// The filler makes the lead bytes nonzero, so a reader that starts at the wrong place does not
	// find a plausible empty header. The header's own 16 bytes are all overwritten below.
	std::vector<uint8_t> out(lead + VynXenon::kMaterialSectionHeaderBytes, 0xEE);
	for (const Stored& stored : materials)
	{
		const std::vector<uint8_t> record = WriteRecord(stored);
		out.insert(out.end(), record.begin(), record.end());
	}
	// The first two bytes hold 9, which the section returns as its reserved value. The next two
	// hold the count in 16 bits, so two materials are 00 02 and more than 65535 would wrap.
	out[lead] = 0;
	out[lead + 1] = 9;
	out[lead + 2] = static_cast<uint8_t>(materials.size() >> 8);
	out[lead + 3] = static_cast<uint8_t>(materials.size());
	// The section's length leaves out the lead bytes, but has to wait until the records are in.
	PutU32(out, lead + 4, static_cast<uint32_t>(out.size() - lead));
	// With 24 lead bytes the first record is at 40 counted from the image and at 16 counted from
	// the header.
	PutU32(out, lead + 8, static_cast<uint32_t>(fromImage ? lead + 16 : 16));
	PutU32(out, lead + 12, 0xFFFFFFFF);
	return out;
}

// A is in both dictionaries with different handles, B is in the second alone and C is in neither,
// which covers the three outcomes of a lookup.
constexpr uint32_t kTextureA = 0xA0A0;
constexpr uint32_t kTextureB = 0xB0B0;
constexpr uint32_t kTextureC = 0xC0C0;

// The effects' map and the section's materials point at objects held here. The section is declared
// after the effects and dictionaries, so it is destroyed before them.
struct SectionFixture
{
	SectionFixture()
	{
		effects.Add(invalid.effect);
		effects.Add(lit.effect);
	}

	bool Read(Core::CByteReader& cursor, bool fromImage = false)
	{
		// Cleared first, so a failure left by an earlier read is not mistaken for this one's.
		error = {};
		// The order is the search order: texture A must come from the first dictionary with handle
		// 11, not from the second with 21.
		Vyn::CTexDict* list[] = {first.get(), second.get()};
		return VynXenon::ReadMaterialSection(cursor, list, effects, fromImage, section, error);
	}
	// The image may be a temporary. The reload test goes on using the section after its image is
	// gone, so the materials must not point into it.
	bool Read(const std::vector<uint8_t>& image)
	{
		Core::CByteReader cursor(image);
		return Read(cursor);
	}

	FakeEffect invalid{"Invalid", "Fallback"};
	FakeEffect lit{"Lit", "Shiny"};
	FakeEffects effects;
	std::unique_ptr<Vyn::CTexDict> first = Dictionary(1, {{kTextureA, 11}});
	std::unique_ptr<Vyn::CTexDict> second = Dictionary(2, {{kTextureA, 21}, {kTextureB, 22}});
	VynXenon::CMaterialSection section;
	Core::SImageError error;
};

// The first material fills nearly all fields; the second has no blocks, names or setting bytes and
// asks for an effect and technique that do not exist.
std::vector<Stored> TwoMaterials()
{
	Stored shiny;
	shiny.name = 0x100;
	shiny.effectName = Crc::NameChecksum("Lit");
	shiny.technique = Crc::NameChecksum("Shiny");
	// The ownership bit is set on purpose: the material read from this record must come out with
	// flags 0x48.
	shiny.flags = 0x48 | VynXenon::kMaterialOwnsConstants;
	shiny.block1 = {1, 2, 3, 4, 5, 6, 7, 8};
	shiny.block2 = {-1, -2, -3, -4};
	// Slot by slot: found in the first dictionary, no name, a name found nowhere, and found in the
	// second dictionary. The two misses must leave null textures without shifting the slots after
	// them.
	shiny.pixelNames = {kTextureA, 0, kTextureC, kTextureB};
	shiny.extraNames = {kTextureB};
	shiny.settings[0] = 3;
	shiny.settings[1] = 9;
	shiny.settings[3] = std::bit_cast<uint32_t>(2.0f);
	shiny.withSettingBytes = true;
	shiny.alphaRef = 0x80;
	shiny.addressFlags[3] = 5;
	Stored plain;
	plain.name = 0x200;
	plain.effectName = 0x7777; // not in the library
	plain.technique = 0x1234;
	return {shiny, plain};
}

TEST(MaterialSection, RecordsBecomeMaterialsOfOurOwnMemory)
{
	SectionFixture f;
	std::vector<Stored> stored = TwoMaterials();
	stored.push_back(stored[1]); // a second material of the same name
	// The differing flags tell the duplicate from the material at index 1, whose flags are 0.
	stored.back().flags = 0x20;
	std::vector<uint8_t> image = WriteSection(stored);
	const size_t sectionBytes = image.size();
	image.resize(image.size() + 8, 0x33); // what follows the section in the scene image
	const std::vector<uint8_t> before = image;
	Core::CByteReader cursor(image);
	ASSERT_TRUE(f.Read(cursor)) << f.error.Describe();
	// The cursor must stop at the section's end, eight bytes before the image's, so that the
	// caller can read on from there.
	EXPECT_EQ(cursor.Offset(), sectionBytes);
	EXPECT_EQ(image, before); // nothing patched
	ASSERT_EQ(f.section.GetCount(), 3u);
	EXPECT_EQ(f.section.GetReserved(), 9u);

	const VynXenon::sMaterial& shiny = *f.section.GetMaterial(0);
	EXPECT_EQ(shiny.name, 0x100u);
	EXPECT_EQ(shiny.effect, &f.lit.effect);
	EXPECT_EQ(shiny.technique, 0);
	EXPECT_EQ(shiny.flags, 0x48u); // the section owns the blocks, whatever the record says
	ASSERT_EQ(shiny.constantRegisters1, 2u);
	EXPECT_EQ(shiny.constants1[7], 8.0f);
	EXPECT_EQ(shiny.constants2[3], -4.0f);
	EXPECT_EQ(shiny.blendMode, 3u);
	EXPECT_EQ(shiny.stencilRef, 9u);
	EXPECT_EQ(shiny.sortPriority, 2.0f);
	EXPECT_EQ(shiny.alphaRef, 0x80);
	EXPECT_EQ(shiny.sortLayer, 7);
	EXPECT_EQ(shiny.addressFlags[3], 5);
	// Each name from the first dictionary that has it; C is in none; the base set keeps the last dictionary.
	EXPECT_EQ(shiny.textures.pixel[0]->GetDeviceTexture().value, 11u);
	EXPECT_EQ(shiny.textures.pixel[1], nullptr);
	EXPECT_EQ(shiny.textures.pixel[2], nullptr);
	EXPECT_EQ(shiny.textures.pixel[3]->GetDeviceTexture().value, 22u);
	EXPECT_EQ(shiny.textures.extra[0]->GetDeviceTexture().value, 22u);
	EXPECT_EQ(shiny.textures.dictionary, f.second.get());
	EXPECT_EQ(shiny.pixelTextureNames[3], kTextureB);

	const VynXenon::sMaterial& plain = *f.section.GetMaterial(1);
	EXPECT_EQ(plain.effect, &f.invalid.effect); // unknown effect: the fallback, with its default technique
	EXPECT_EQ(plain.technique, 0);
	EXPECT_EQ(plain.constants1, nullptr);
	EXPECT_EQ(plain.pixelTextureNames, nullptr);
	EXPECT_EQ(plain.alphaRef, 0); // a record of the plain stored length carries no setting bytes

	EXPECT_EQ(f.section.FindMaterial(0x100), f.section.GetMaterial(0));
	EXPECT_EQ(f.section.FindMaterial(0x200), f.section.GetMaterial(1));
	EXPECT_EQ(f.section.GetMaterial(2)->flags, 0x20u); // read all the same
	EXPECT_EQ(f.section.FindMaterial(0x300), nullptr);
	EXPECT_EQ(f.section.GetTable()->GetBits(), 3u);
}

// Resolves the same materials against a second library without reading the image again. "Shiny"
// moves from index 0 to 1, so keeping the old index would pick "Dull"; the technique has to be
// looked up again by what the record named.
TEST(MaterialSection, EffectsAreFoundAgainAfterAReload)
{
	SectionFixture f;
	ASSERT_TRUE(f.Read(WriteSection(TwoMaterials()))) << f.error.Describe();
	// The reloaded library: "Lit" now has its "Shiny" technique second.
	FakeEffect reloadedInvalid("Invalid", "Fallback");
	FakeEffect reloaded("Lit", "Dull");
	Vyn::sTechnique techniques[2];
	techniques[0].name = "Dull";
	techniques[1].name = "Shiny";
	// Replaces the single technique FakeEffect built. The effect keeps a bare pointer, so the
	// array has to live as long as the effect is used.
	reloaded.effect.techniqueCount = 2;
	reloaded.effect.techniques = techniques;
	FakeEffects effects;
	effects.Add(reloadedInvalid.effect);
	effects.Add(reloaded.effect);
	f.section.ResolveEffects(effects);
	EXPECT_EQ(f.section.GetMaterial(0)->effect, &reloaded.effect);
	EXPECT_EQ(f.section.GetMaterial(0)->technique, 1);
	// The old fallback still exists in the fixture, so a pointer that was not renewed would differ
	// here.
	EXPECT_EQ(f.section.GetMaterial(1)->effect, &reloadedInvalid.effect);
}

TEST(MaterialSection, OffsetsMayCountFromTheImage)
{
	SectionFixture f;
	const std::vector<uint8_t> image = WriteSection(TwoMaterials(), 24, true);
	Core::CByteReader cursor(image);
	// The cursor stands at the header, while the first-record offset of 40 counts from the image's
	// start. Adding it to the cursor's position would land at 64, inside the first record.
	ASSERT_TRUE(cursor.Skip(24));
	ASSERT_TRUE(f.Read(cursor, true)) << f.error.Describe();
	ASSERT_EQ(f.section.GetCount(), 2u);
	EXPECT_EQ(f.section.GetMaterial(0)->constants1[0], 1.0f);
	EXPECT_EQ(cursor.Offset(), image.size());
}

TEST(MaterialSection, TableSizeFollowsTheCount)
{
	struct Case
	{
		uint32_t count;
		uint32_t bits;
	};
	// The rows fit the count's bit width plus one, held between 2 and 12: 1000 needs 10 bits and
	// gives 11, 1024 needs 11 and gives 12, and 65535 would give 17 but stops at 12.
	const Case cases[] = {{0, 2}, {1, 2}, {2, 3}, {3, 3}, {4, 4}, {1000, 11}, {1023, 11}, {1024, 12}, {65535, 12}};
	for (const Case& c : cases)
		EXPECT_EQ(VynXenon::CMaterialSection::TableBits(c.count), c.bits) << c.count;
}

TEST(MaterialSection, SectionsReachingOutsideTheImageAreRefused)
{
	const std::vector<uint8_t> good = WriteSection(TwoMaterials());
	// Depends on the first record's full length, constants and names included, so it follows any
	// change to TwoMaterials.
	const size_t second = 16 + WriteRecord(TwoMaterials()[0]).size(); // the second record's start
	struct Case
	{
		const char* what;
		std::function<void(std::vector<uint8_t>&)> spoil;
	};
	// Each case patches one rule of a good image. Some values also aim at 32-bit arithmetic:
	// 0x10000000 registers of 16 bytes make 2^32, which would wrap to 0 and seem to fit.
	const Case cases[] = {
	    {"more materials than the image holds", [](std::vector<uint8_t>& image) { image[3] = 0x40; }},
	    {"section longer than the image", [](std::vector<uint8_t>& image) { PutU32(image, 4, 0x10000); }},
	    {"section shorter than its header", [](std::vector<uint8_t>& image) { PutU32(image, 4, 8); }},
	    {"first record past the end", [](std::vector<uint8_t>& image) { PutU32(image, 8, 0x100000); }},
	    {"first record none", [](std::vector<uint8_t>& image) { PutU32(image, 8, 0xFFFFFFFF); }},
	    {"record length below the stored form", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xe4, 4); }},
	    {"record length past the end", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xe4, 0x8000); }},
	    {"seventeen pixel slots", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xb8, 17); }},
	    {"five extra slots", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xc0, 5); }},
	    {"constant block past the end", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xac, 0x7FFFFFF0); }},
	    {"registers past the end", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xa8, 0x10000000); }},
	    {"registers without a block", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xac, 0xFFFFFFFF); }},
	    {"names past the end", [](std::vector<uint8_t>& image) { PutU32(image, 16 + 0xbc, 0xFFFFFF00); }},
	    {"blocks that together outweigh the image",
	     [second](std::vector<uint8_t>& image)
	     {
		     // Each record's first block runs from the record's start to the image's end.
		     for (const size_t record : {size_t{16}, second})
		     {
			     // Rounded down to whole registers, so either block fits by itself. Their sum is
			     // larger than the image, which is what must be refused.
			     PutU32(image, record + 0xa8, static_cast<uint32_t>((image.size() - record) / 16));
			     PutU32(image, record + 0xac, 0);
		     }
	     }},
	    {"second record's names", [second](std::vector<uint8_t>& image) { PutU32(image, second + 0xb8, 2); }},
	    {"cut short", [](std::vector<uint8_t>& image) { image.resize(image.size() - 100); }},
	    {"header only", [](std::vector<uint8_t>& image) { image.resize(12); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> image = good;
		c.spoil(image);
		SectionFixture f;
		Core::CByteReader cursor(image);
		EXPECT_FALSE(f.Read(cursor));
		EXPECT_TRUE(f.error.Failed());
		EXPECT_FALSE(f.error.Describe().empty());
		// The cursor fails along with the error, so a caller that reads on from it also sees the
		// failure.
		EXPECT_TRUE(cursor.Failed());
		// Nothing of a half-read section may remain, even when the first record was good and the
		// second was not.
		EXPECT_EQ(f.section.GetCount(), 0u);
		EXPECT_EQ(f.section.GetMaterial(0), nullptr);
		EXPECT_EQ(f.section.FindMaterial(0x100), nullptr);
	}
	// The unspoiled image must pass, which shows that the refusals above come from the patches.
	SectionFixture f;
	EXPECT_TRUE(f.Read(good)) << f.error.Describe();
}

// The fuzz target's seeds (ZUB_WRITE_SEEDS=1 writes them anew).
TEST(MaterialSection, SeedsAreOurSections)
{
	// The seeds are built by the same writer as the tests, so a change to WriteRecord,
	// WriteSection or TwoMaterials also changes the bytes expected in the seed files.
	std::vector<Stored> one = TwoMaterials();
	one.resize(1);
	const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
	    {"two_materials", WriteSection(TwoMaterials())},
	    {"one_material", WriteSection(one)},
	    {"empty", WriteSection({})},
	};
	for (const auto& [name, bytes] : seeds)
		TestSupport::ExpectSeedFile(ZUB_MATERIAL_SECTION_SEEDS, name, bytes);
}

} // namespace MaterialSectionTests
