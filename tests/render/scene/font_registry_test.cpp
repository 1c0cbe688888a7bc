// The font registry: slots, lookup by name, the debug font, the decompression slots and the script functions.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "font_test_image.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/scene/font_registry.h"

namespace
{

using namespace Crc::literals;
using FontTestSupport::SmallFontImage;

// Gives the registry a null graphics device, so these tests run without one: fonts are still
// expected to load, register and be found.
struct NoDevice final : Vyn::IFontDevice
{
	Host::IGraphicsDevice* FontDevice() override { return nullptr; }
};

// Compressed font assets by name: each "decompresses" the small font image into the buffer and hands it to the
// registry as the asset manager's font owner would.
struct FakeCompressedFonts final : Vyn::ICompressedFonts
{
	bool HasCompressedFont(uint32_t name) override { return assets.count(name) != 0; }
	// Notes the name before anything can fail, so `decompressed` counts attempts, not successes.
	// `assets.at` throws for an unknown name, so HasCompressedFont has to be asked first. An image
	// larger than the buffer, or an unset registry, gives false with nothing copied.
	bool DecompressFont(uint32_t name, std::span<uint8_t> buffer) override
	{
		decompressed.push_back(name);
		const std::vector<uint8_t>& image = assets.at(name);
		if (image.size() > buffer.size() || registry == nullptr)
			return false;
		std::memcpy(buffer.data(), image.data(), image.size());
		// Calls back into the registry while its own GetFont or DecompressFontAssets is still
		// running; this call is what makes the font findable by name.
		return registry->LoadFontFromData(name, buffer.data(), static_cast<uint32_t>(image.size()), 0, false, false) !=
		       nullptr;
	}
	std::map<uint32_t, std::vector<uint8_t>> assets;
	std::vector<uint32_t> decompressed;
	Vyn::CFontRegistry* registry = nullptr;
};

// The registry is declared last, so the device and the compressed fonts exist before it is built
// and outlive it. The constructor body then closes the loop by pointing the fake back at the
// registry. A copied rig would still point at the first rig's registry.
struct RegistryRig
{
	RegistryRig() { compressed.registry = &registry; }
	// Loads the font against the registry's own context, which is why its image counts in
	// LoadedImages. The caller owns the result until it is moved into RegisterFont.
	std::unique_ptr<Vyn::CXboxFont> Font()
	{
		auto font = std::make_unique<Vyn::CXboxFont>(registry.Context());
		EXPECT_TRUE(font->Load(image));
		return font;
	}
	std::vector<uint8_t> image = SmallFontImage();
	NoDevice device;
	FakeCompressedFonts compressed;
	Vyn::CFontRegistry registry{{device, compressed}};
};

TEST(FontRegistry, SixteenSlotsThenRefused)
{
	RegistryRig rig;
	// Names 1 to 16 fill slots 0 to 15 in order, so each expected slot is the name less one.
	for (uint32_t name = 1; name <= Vyn::kFontSlotCount; ++name)
		EXPECT_EQ(rig.registry.RegisterFont(rig.Font(), name, nullptr, false, false), static_cast<int>(name - 1));
	EXPECT_EQ(rig.registry.RegisterFont(rig.Font(), 17, nullptr, false, false), -1);
	EXPECT_EQ(rig.registry.GetFont(17, true), nullptr);
	// The refused font is freed: only the 16 registered images stay loaded.
	EXPECT_EQ(rig.registry.Context().LoadedImages().size(), Vyn::kFontSlotCount);
	EXPECT_STREQ(rig.registry.SlotName(3), Vyn::kProcessedFontName);

	// A slot emptied is the next one taken.
	EXPECT_TRUE(rig.registry.RemoveFont(5));
	EXPECT_EQ(rig.registry.GetFont(5, false), nullptr);
	// Name 5 sat in slot 4, so name 17, refused while all slots were full, now gets 4.
	EXPECT_EQ(rig.registry.RegisterFont(rig.Font(), 17, nullptr, false, false), 4);
	EXPECT_NE(rig.registry.GetFont(17, false), nullptr);
}

TEST(FontRegistry, LooksUpByNameAndKeepsTheDebugAndButtonFonts)
{
	RegistryRig rig;
	Vyn::FontColours colours{};
	colours[0] = 0x01020304u;
	Vyn::CFont* text = rig.registry.CreateFontFromMemory("text"_crc, rig.image, &colours, false, true);
	ASSERT_NE(text, nullptr);
	// A name already registered gives back the existing font. The null palette passed here does
	// not replace the first one, as the colour check below shows.
	EXPECT_EQ(rig.registry.CreateFontFromMemory("text"_crc, rig.image, nullptr, false, false), text);
	Vyn::CFont* buttons = rig.registry.CreateFontFromMemory("buttons"_crc, SmallFontImage(true), nullptr, true, false);
	ASSERT_NE(buttons, nullptr);
	EXPECT_EQ(rig.registry.GetFont("text"_crc, false), text);
	// Palette entries are read back one higher: entry 0 of `colours` is Colour(1).
	EXPECT_EQ(text->Image()->Colour(1), 0x01020304u);
	EXPECT_EQ(rig.registry.GetDefaultFontChecksum(), "text"_crc);
	EXPECT_EQ(rig.registry.Context().ButtonFont(), buttons->Image());

	// A refused image registers nothing.
	std::vector<uint8_t> cut = rig.image;
	cut.resize(100);
	EXPECT_EQ(rig.registry.CreateFontFromMemory("cut"_crc, cut, nullptr, false, false), nullptr);
	EXPECT_EQ(rig.registry.FindSlot("cut"_crc), -1);

	// The asset manager's unload takes the font, the debug font and the button font with it.
	rig.registry.UnloadFont("text"_crc);
	rig.registry.UnloadFont("buttons"_crc);
	EXPECT_EQ(rig.registry.GetFont("text"_crc, false), nullptr);
	EXPECT_EQ(rig.registry.GetDefaultFontChecksum(), 0u);
	EXPECT_EQ(rig.registry.Context().ButtonFont(), nullptr);
}

TEST(FontRegistry, GetFontDecompressesACompressedFontAsset)
{
	RegistryRig rig;
	rig.compressed.assets["title"_crc] = rig.image;
	// With false GetFont only looks among registered fonts; true lets it fall back to the
	// compressed assets.
	EXPECT_EQ(rig.registry.GetFont("title"_crc, false), nullptr);
	Vyn::CFont* font = rig.registry.GetFont("title"_crc, true);
	ASSERT_NE(font, nullptr);
	EXPECT_EQ(font->GetHeight(), 16);
	EXPECT_EQ(rig.registry.DecompressionSlotName(0), "title"_crc);
	EXPECT_EQ(rig.registry.GetFont("title"_crc, true), font);
	// The second GetFont found the font already registered, so the count stays at one.
	EXPECT_EQ(rig.compressed.decompressed.size(), 1u);
	EXPECT_EQ(rig.registry.GetFont("missing"_crc, true), nullptr);
}

TEST(FontRegistry, DecompressionSlotsAreReusedUnlessAskedForOrInUse)
{
	RegistryRig rig;
	const uint32_t names[] = {"a"_crc, "b"_crc, "c"_crc, "d"_crc};
	for (const uint32_t name : names)
		rig.compressed.assets[name] = rig.image;

	// Four asked for at once: the fourth finds every slot asked for and is not decompressed.
	EXPECT_FALSE(rig.registry.DecompressFontAssets(names));
	// There are three decompression slots: a, b and c were tried in order, and d never reached
	// DecompressFont.
	EXPECT_EQ(rig.compressed.decompressed, std::vector<uint32_t>(names, names + 3));
	EXPECT_EQ(rig.registry.GetFont("d"_crc, false), nullptr);

	// Asked for alone, it takes the first slot whose font no text element uses, and that font goes.
	rig.registry.GetFont("a"_crc, false)->AddRef();
	// The extra reference keeps a in slot 0, so d takes slot 1 and b is dropped. Being asked for
	// protects a font only within one request; a reference protects it across requests.
	EXPECT_NE(rig.registry.GetFont("d"_crc, true), nullptr);
	EXPECT_EQ(rig.registry.DecompressionSlotName(1), "d"_crc);
	EXPECT_EQ(rig.registry.GetFont("b"_crc, false), nullptr);
	EXPECT_NE(rig.registry.GetFont("a"_crc, false), nullptr);
}

TEST(FontRegistry, MapButtonDigit)
{
	RegistryRig rig;
	const std::vector<int8_t> map = {'5', -3};
	rig.registry.Context().SetButtonMap(map);
	// Only the first character counts, as an index into the map: "0x" reads entry 0 and "1" entry
	// 1, whose negative value comes back intact. A character that is not a digit, or empty text,
	// gives 0.
	EXPECT_EQ(rig.registry.MapButtonDigit(u"0x"), '5');
	EXPECT_EQ(rig.registry.MapButtonDigit(u"1"), -3);
	EXPECT_EQ(rig.registry.MapButtonDigit(u"!"), 0);
	EXPECT_EQ(rig.registry.MapButtonDigit(u""), 0);
}

// The script functions are called as their rows call them: members of the registry.
struct ScriptRig : RegistryRig
{
	bool Call(bool (Vyn::CFontRegistry::*function)(Script::CStruct*, Script::CScript*), Script::CStruct& params)
	{
		return (registry.*function)(&params, nullptr);
	}
};

// Builds one colour entry, a component per element; the size and type are set before the elements
// are filled.
Script::CArray* ColourArray(std::initializer_list<int32_t> bytes)
{
	auto* array = new Script::CArray();
	array->SetSizeAndType(static_cast<uint32_t>(bytes.size()), Script::ESymbolType::Integer);
	uint32_t index = 0;
	for (const int32_t byte : bytes)
		array->SetInteger(index++, byte);
	return array;
}

TEST(FontRegistry, SetFontPropertiesPacksColoursAndSetsTheFlags)
{
	ScriptRig rig;
	Vyn::CFont* font = rig.registry.CreateFontFromMemory("text"_crc, rig.image, nullptr, false, false);
	ASSERT_NE(font, nullptr);

	Script::CStruct params;
	// Key 0 marks an unnamed parameter. The string is matched to the font registered under its
	// checksum, "text"_crc.
	params.AddString(0, "text");
	auto* colours = new Script::CArray();
	colours->SetSizeAndType(20, Script::ESymbolType::Array);
	colours->SetArray(0, ColourArray({255, 0, 0}));
	colours->SetArray(1, ColourArray({1, 2, 3, 4}));
	for (uint32_t index = 2; index < 20; ++index)
		colours->SetArray(index, ColourArray({9, 9, 9, 9}));
	params.AddArrayPointer(Vyn::kFontColoursKey, colours);
	params.AddChecksum(0, "buttons_font"_crc);
	params.AddChecksum(0, "debug_font"_crc);
	EXPECT_TRUE(rig.Call(&Vyn::CFontRegistry::SetFontProperties, params));

	// The first component lands in the lowest byte: {1, 2, 3, 4} packs to 0x04030201. With only
	// three components the top byte stays 0, so {255, 0, 0} gives 0x000000FF.
	EXPECT_EQ(font->Image()->Colour(1), 0x000000FFu);
	EXPECT_EQ(font->Image()->Colour(2), 0x04030201u);
	EXPECT_EQ(font->Image()->Colour(16), 0x09090909u); // the first 16 of 20
	EXPECT_EQ(rig.registry.Context().ButtonFont(), font->Image());
	EXPECT_EQ(rig.registry.GetDefaultFontChecksum(), "text"_crc);

	Script::CStruct digits;
	digits.AddString(0, "text");
	EXPECT_TRUE(rig.Call(&Vyn::CFontRegistry::SetFontNonProportionalNumbers, digits));
	EXPECT_EQ(font->GetGlyphWidth(u'1'), 12.0f);

	Script::CStruct missing;
	missing.AddString(0, "nothing");
	// An unknown font name still returns true from both functions.
	EXPECT_TRUE(rig.Call(&Vyn::CFontRegistry::SetFontProperties, missing));
	EXPECT_TRUE(rig.Call(&Vyn::CFontRegistry::SetFontNonProportionalNumbers, missing));
}

TEST(FontRegistry, DecompressFontsTakesEveryUnnamedName)
{
	ScriptRig rig;
	rig.compressed.assets["a"_crc] = rig.image;
	rig.compressed.assets["b"_crc] = rig.image;
	Script::CStruct params;
	params.AddString(0, "a");
	params.AddChecksum(0, "b"_crc);
	params.AddString("other"_crc, "c");
	Script::CStruct none;
	// Accepted with no parameters. The slot tests above decompress without this call, so it is not
	// a precondition.
	EXPECT_TRUE(rig.Call(&Vyn::CFontRegistry::AllocateDecompressedFontBuffers, none));
	EXPECT_TRUE(rig.Call(&Vyn::CFontRegistry::DecompressFonts, params));
	// The string is hashed and the checksum taken as it is, in the order they were added; the
	// value under the key "other" is passed over.
	EXPECT_EQ(rig.compressed.decompressed, (std::vector<uint32_t>{"a"_crc, "b"_crc}));
	EXPECT_NE(rig.registry.GetFont("b"_crc, false), nullptr);
}

} // namespace
