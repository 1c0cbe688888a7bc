// Materials in memory: built materials, copies and their constant blocks, parameters, texture parameters, the
// texture-set pool and the lookup of a slot's texture through the chain of sets for several dictionaries.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "material_fakes.h"
#include "render/platform/material.h"

namespace MaterialTests
{

using namespace MaterialFakes;

TEST(Material, BuiltMaterialTakesTheFallbackEffectAndItsOwnKeys)
{
	FakeEffect invalid("Invalid");
	FakeEffects effects;
	effects.Add(invalid.effect);
	std::minstd_rand keys;
	VynXenon::sMaterial first;
	VynXenon::sMaterial second;
	first.InitBuilt(effects, keys);
	second.InitBuilt(effects, keys);

	EXPECT_EQ(first.effect, &invalid.effect);
	EXPECT_EQ(first.effectName, Vyn::kInvalidEffectChecksum);
	EXPECT_EQ(first.technique, 0);
	EXPECT_STREQ(first.GetTechniqueName(), "Default");
	EXPECT_EQ(first.pixelTextureCount, 1u);
	EXPECT_EQ(first.textures.pixel[0], nullptr);
	EXPECT_EQ(first.sortLayer, VynXenon::kBuiltSortLayer);
	EXPECT_NE(first.name, second.name);
	EXPECT_NE(first.name, first.key2);
}

// Two register blocks of a material that does not own them.
struct SharedBlocks
{
	float block1[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	float block2[4] = {9, 10, 11, 12};
};

void PointAt(VynXenon::sMaterial& material, SharedBlocks& blocks, uint32_t registers2 = 1)
{
	material.constants1 = blocks.block1;
	material.constantRegisters1 = 2;
	material.constants2 = registers2 != 0 ? blocks.block2 : nullptr;
	material.constantRegisters2 = registers2;
}

TEST(Material, CopiesOwnTheirConstantBlocks)
{
	SharedBlocks blocks;
	VynXenon::sMaterial source;
	source.name = 0x1234;
	source.blendMode = 3;
	source.addressFlags[2] = VynXenon::kAddressClampV;
	PointAt(source, blocks);

	VynXenon::sMaterial copy;
	copy.CopyFrom(source);
	ASSERT_NE(copy.constants1, nullptr);
	EXPECT_NE(copy.constants1, source.constants1);
	EXPECT_NE(copy.constants2, source.constants2);
	EXPECT_EQ(std::memcmp(copy.constants1, blocks.block1, sizeof(blocks.block1)), 0);
	EXPECT_EQ(std::memcmp(copy.constants2, blocks.block2, sizeof(blocks.block2)), 0);
	EXPECT_TRUE(copy.flags & VynXenon::kMaterialOwnsConstants);
	EXPECT_FALSE(source.flags & VynXenon::kMaterialOwnsConstants);
	EXPECT_EQ(copy.name, 0x1234u);
	EXPECT_EQ(copy.blendMode, 3u);
	EXPECT_EQ(copy.addressFlags[2], VynXenon::kAddressClampV);

	copy.constants1[0] = 99.0f;
	EXPECT_EQ(blocks.block1[0], 1.0f);

	// A material that only points at blocks leaves them alone when released.
	source.ReleaseConstants();
	EXPECT_EQ(source.constants1, blocks.block1);

	copy.ReleaseConstants();
	EXPECT_EQ(copy.constants1, nullptr);
	EXPECT_EQ(copy.constants2, nullptr);
	EXPECT_FALSE(copy.flags & VynXenon::kMaterialOwnsConstants);
	copy.ReleaseConstants(); // a second release frees nothing twice
}

TEST(Material, CopyingOverAnOwnerFreesWhatItOwnedOnce)
{
	SharedBlocks blocks;
	VynXenon::sMaterial source;
	PointAt(source, blocks, 0);

	VynXenon::sMaterial copy;
	copy.CopyFrom(source);
	EXPECT_EQ(copy.constants2, nullptr); // 0 registers: no block
	EXPECT_EQ(copy.constantRegisters2, 0u);

	// Copied again (the old blocks freed), from itself (nothing changes), from another copy (the blocks of the
	// other stay its own), then reset: the sanitizer build catches a leak or a double free on any of these.
	copy.CopyFrom(source);
	float* owned = copy.constants1;
	copy.CopyFrom(copy);
	EXPECT_EQ(copy.constants1, owned);
	VynXenon::sMaterial third;
	third.CopyFrom(copy);
	copy.CopyFrom(third);
	EXPECT_NE(copy.constants1, third.constants1);
	EXPECT_EQ(copy.constants1[3], 4.0f);
	third.Reset();
	EXPECT_EQ(third.constants1, nullptr);
	EXPECT_EQ(third.technique, -1);
	EXPECT_EQ(copy.constants1[7], 8.0f);
}

TEST(Material, ParametersGoToTheBlockTheirFlagsName)
{
	const float defaults[8] = {0.5f, 0.5f, 0.5f, 1.0f, 0, 0, 0, 0};
	FakeEffect effect(
	    "Lit", "Default",
	    {Param("Colour", VynXenon::kParamConstantBlock1, 1, 1),
	     Param("Fog", VynXenon::kParamConstantBlock2, 0, 1, reinterpret_cast<const uint8_t*>(defaults)),
	     Param("Past", VynXenon::kParamConstantBlock1, 1, 2), Param("Loose", 0, 0, 1),
	     Param("Wide", VynXenon::kParamConstantBlock1, 0, 2), Param("Diffuse", VynXenon::kParamPixelTexture, 3, 1),
	     Param("Height", VynXenon::kParamExtraTexture, 1, 1), Param("FarExtra", VynXenon::kParamExtraTexture, 4, 1)});
	SharedBlocks blocks;
	VynXenon::sMaterial material;
	PointAt(material, blocks);
	material.SetEffect(&effect.effect);
	material.technique = 0;
	EXPECT_EQ(material.effectName, Crc::NameChecksum("Lit"));
	EXPECT_STREQ(material.GetEffectName(), "Lit");

	const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
	ASSERT_TRUE(material.SetParam(Crc::NameChecksum("Colour"), colour));
	EXPECT_EQ(blocks.block1[4], 0.1f);
	EXPECT_EQ(blocks.block1[7], 0.4f);
	EXPECT_EQ(blocks.block1[0], 1.0f);
	float out[8] = {};
	ASSERT_TRUE(material.GetParam(Crc::NameChecksum("Fog"), out));
	EXPECT_EQ(out[0], 9.0f);
	ASSERT_TRUE(material.GetParamDefault(Crc::NameChecksum("Fog"), out));
	EXPECT_EQ(out[3], 1.0f);

	struct Refused
	{
		const char* name;
	};
	// Unknown, in neither block, or reaching past the block's registers.
	for (const Refused& refused : {Refused{"Nothing"}, Refused{"Loose"}, Refused{"Past"}})
	{
		EXPECT_FALSE(material.SetParam(Crc::NameChecksum(refused.name), colour)) << refused.name;
		EXPECT_FALSE(material.GetParam(Crc::NameChecksum(refused.name), out)) << refused.name;
	}

	// A parameter of two registers takes and gives eight floats: a span of four is refused, nothing copied.
	float four[4] = {};
	EXPECT_FALSE(material.SetParam(Crc::NameChecksum("Wide"), colour));
	EXPECT_FALSE(material.GetParam(Crc::NameChecksum("Wide"), four));
	EXPECT_EQ(blocks.block1[0], 1.0f);
	EXPECT_EQ(four[0], 0.0f);
	ASSERT_TRUE(material.GetParam(Crc::NameChecksum("Wide"), out));
	EXPECT_EQ(out[7], 0.4f);

	FakeTexture diffuse(1, 11);
	FakeTexture height(2, 12);
	EXPECT_TRUE(material.SetTextureParam(Crc::NameChecksum("Diffuse"), &diffuse));
	EXPECT_TRUE(material.SetTextureParam(Crc::NameChecksum("Height"), &height));
	EXPECT_FALSE(material.SetTextureParam(Crc::NameChecksum("Colour"), &height));
	EXPECT_FALSE(material.SetTextureParam(Crc::NameChecksum("FarExtra"), &height));
	EXPECT_EQ(material.textures.pixel[3], &diffuse);
	EXPECT_EQ(material.textures.extra[1], &height);
	Vyn::CTexture* found = nullptr;
	EXPECT_TRUE(material.GetTextureParam(Crc::NameChecksum("Height"), &found));
	EXPECT_EQ(found, &height);

	EXPECT_EQ(material.SetTexture(&diffuse, 15, true), 15);
	EXPECT_EQ(material.textures.pixel[15], nullptr);
	EXPECT_EQ(material.SetTexture(&diffuse, 16, false), -1);
	EXPECT_EQ(material.SetExtraTexture(&diffuse, 4, false), -1);

	VynXenon::sMaterial bare;
	EXPECT_FALSE(bare.SetParam(Crc::NameChecksum("Colour"), colour));
	EXPECT_STREQ(bare.GetEffectName(), "");
	EXPECT_STREQ(bare.GetTechniqueName(), "");
}

TEST(TextureSets, DictionariesAreSearchedInOrder)
{
	auto first = Dictionary(1, {{0xA, 101}});
	auto second = Dictionary(2, {{0xA, 201}, {0xB, 202}});
	Vyn::CTexDict* list[] = {nullptr, first.get(), second.get()};
	Vyn::CTexDict* found = nullptr;
	EXPECT_EQ(VynXenon::FindTextureInDictionaries(0xA, list, &found)->GetDeviceTexture().value, 101u);
	EXPECT_EQ(found, first.get());
	EXPECT_EQ(VynXenon::FindTextureInDictionaries(0xB, list, &found)->GetDeviceTexture().value, 202u);
	EXPECT_EQ(found, second.get());
	EXPECT_EQ(VynXenon::FindTextureInDictionaries(0xC, list, &found), nullptr);
	EXPECT_EQ(found, nullptr);
}

// A material read with dictionary `base` for its textures named A, 0 (none) and B.
struct ChainFixture
{
	ChainFixture()
	{
		material.pixelTextureCount = 3;
		material.pixelTextureNames = names;
		material.extraTextureCount = 1;
		material.extraTextureNames = extraNames;
		material.textures.pixel[0] = base->FindTexture(0xA);
		material.textures.pixel[2] = base->FindTexture(0xB);
		material.textures.extra[0] = base->FindTexture(0xE);
		material.textures.dictionary = base.get();
	}
	~ChainFixture() { material.FreeTextureSets(pool); }

	uint32_t Handle(uint32_t slot, Vyn::CTexDict* dictionary)
	{
		Vyn::CTexture* texture = material.GetPixelTextureFor(slot, dictionary, pool);
		return texture != nullptr ? texture->GetDeviceTexture().value : 0;
	}

	const uint32_t names[3] = {0xA, 0, 0xB};
	const uint32_t extraNames[1] = {0xE};
	std::unique_ptr<Vyn::CTexDict> base = Dictionary(1, {{0xA, 101}, {0xB, 102}, {0xE, 103}});
	VynXenon::CTextureSetPool pool;
	VynXenon::sMaterial material;
};

TEST(TextureSets, EachDictionaryGetsOneSetFilledOnce)
{
	ChainFixture f;
	auto full = Dictionary(2, {{0xA, 201}, {0xB, 202}, {0xE, 203}});
	auto other = Dictionary(3, {{0xA, 301}, {0xB, 302}, {0xE, 303}});

	EXPECT_EQ(f.Handle(0, nullptr), 101u);
	EXPECT_EQ(f.Handle(2, f.base.get()), 102u);
	EXPECT_EQ(f.pool.GetInUse(), 0u);

	EXPECT_EQ(f.Handle(0, full.get()), 201u);
	EXPECT_EQ(f.Handle(1, full.get()), 0u); // a slot without a name has no texture
	EXPECT_EQ(f.Handle(2, full.get()), 202u);
	EXPECT_EQ(f.material.GetExtraTextureFor(0, full.get(), f.pool)->GetDeviceTexture().value, 203u);
	EXPECT_EQ(f.pool.GetInUse(), 1u);

	EXPECT_EQ(f.Handle(2, other.get()), 302u);
	EXPECT_EQ(f.Handle(0, full.get()), 201u);
	EXPECT_EQ(f.pool.GetInUse(), 2u);
	EXPECT_EQ(f.material.GetPixelTextureFor(16, full.get(), f.pool), nullptr);

	// A copy shares the chain: it answers from the same sets.
	VynXenon::sMaterial copy;
	copy.CopyFrom(f.material);
	EXPECT_EQ(copy.GetPixelTextureFor(2, other.get(), f.pool)->GetDeviceTexture().value, 302u);
	EXPECT_EQ(f.pool.GetInUse(), 2u);

	f.material.FreeTextureSets(f.pool);
	EXPECT_EQ(f.pool.GetInUse(), 0u);
}

TEST(TextureSets, ADictionaryLackingATextureAnswersFromTheBaseOnce)
{
	ChainFixture f;
	auto partial = Dictionary(2, {{0xA, 201}});
	// B is missing: the fill stops there and this ask takes the base texture...
	EXPECT_EQ(f.Handle(0, partial.get()), 101u);
	// ...later asks read the set as far as it was filled.
	EXPECT_EQ(f.Handle(0, partial.get()), 201u);
	EXPECT_EQ(f.Handle(2, partial.get()), 0u);
	EXPECT_EQ(f.pool.GetInUse(), 1u);
}

TEST(TextureSets, AFullPoolRefusesAndNeverHandsASetOutTwice)
{
	ChainFixture f;
	std::vector<VynXenon::sTextureSet*> taken;
	for (uint32_t i = 0; i < VynXenon::kTextureSetPoolSize; ++i)
		taken.push_back(f.pool.AllocTextureSet());
	EXPECT_EQ(std::count(taken.begin(), taken.end(), nullptr), 0);
	std::sort(taken.begin(), taken.end());
	EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());

	EXPECT_EQ(f.pool.AllocTextureSet(), nullptr);
	EXPECT_EQ(f.pool.GetRefused(), 1u);
	// A material asking with a new dictionary is answered from its base set.
	auto full = Dictionary(2, {{0xA, 201}, {0xB, 202}, {0xE, 203}});
	EXPECT_EQ(f.Handle(0, full.get()), 101u);
	EXPECT_EQ(f.pool.GetRefused(), 2u);
	EXPECT_EQ(f.material.textures.next, nullptr);

	// A set that is not the pool's, or one freed already, is left alone; a freed set is taken again, cleared.
	VynXenon::sTextureSet foreign;
	f.pool.FreeTextureSet(&foreign);
	EXPECT_EQ(f.pool.GetInUse(), VynXenon::kTextureSetPoolSize);
	taken[5]->dictionary = full.get();
	f.pool.FreeTextureSet(taken[5]);
	f.pool.FreeTextureSet(taken[5]);
	EXPECT_EQ(f.pool.GetInUse(), VynXenon::kTextureSetPoolSize - 1);
	VynXenon::sTextureSet* again = f.pool.AllocTextureSet();
	EXPECT_EQ(again, taken[5]);
	EXPECT_EQ(again->dictionary, nullptr);
	for (VynXenon::sTextureSet* set : taken)
		f.pool.FreeTextureSet(set);
	EXPECT_EQ(f.pool.GetInUse(), 0u);
}

} // namespace MaterialTests
