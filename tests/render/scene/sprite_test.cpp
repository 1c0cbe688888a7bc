// Sprites over their 2D draw item: the fields and justification that reach the item, blend mode and transparency,
// the clip window, hiding and priority, the size and clamped scale a texture asset gives, and what a material's
// name and parameters select.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "assets/asset.h"
#include "core/crc.h"
#include "render/core/effect_pass_state.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material.h"
#include "render/platform/material_bind.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/sprite.h"
#include "render_rig.h"
#include "texture_fakes.h"

namespace SpriteTests
{

using Crc::NameChecksum;

// The 2D list with what it is made with, and the sprites' owner over it.
struct Rig : RenderTestSupport::RecordingPassRig
{
	Rig()
	    : formats(made.device), builtins({.effects = noEffects, .passes = passes, .formats = formats}),
	      lists(core, {.instanceEntries = 4, .meshEntries = 4, .generalNodes = 4, .extraKilobytes = 16}),
	      list({.core = core, .values = values, .builtins = builtins, .nodeLists = lists}), sprites(list)
	{
	}

	Vyn::CXboxSprite& Make(const Vyn::CWindow2D* window = nullptr)
	{
		made_sprites.push_back(sprites.CreateSprite(window));
		return static_cast<Vyn::CXboxSprite&>(*made_sprites.back());
	}

	VynXenon::CVertexFormats formats;
	VynXenon::CBuiltinShaders builtins;
	Vyn::CNodeListManager lists;
	VynXenon::CDraw2DList list;
	Vyn::CSprites sprites;
	std::vector<std::unique_ptr<Vyn::CSprite>> made_sprites;
};

using SizedTexture = TestSupport::CSizedTexture;
using TestSupport::CTextureAsset;

TEST(Sprite, IsMadeHiddenAtPriorityZeroAndListedOnlyWhenShown)
{
	Rig rig;
	Vyn::CXboxSprite& sprite = rig.Make();
	EXPECT_TRUE(sprite.IsHidden());
	EXPECT_EQ(sprite.GetPriority(), 0.0f);
	EXPECT_EQ(rig.list.GetCount(), 0u);

	sprite.SetHidden(false);
	sprite.SetPriority(5.0f, 0.25f);
	EXPECT_EQ(rig.list.GetCount(), 1u);
	EXPECT_EQ(sprite.GetItem().priority, 5.0f);
	EXPECT_EQ(sprite.GetDepth(), 0.25f);

	sprite.Reset();
	EXPECT_TRUE(sprite.IsHidden());
	EXPECT_EQ(sprite.GetPriority(), 0.0f);
	EXPECT_EQ(sprite.GetDepth(), 0.0f);
	EXPECT_EQ(rig.list.GetCount(), 0u);

	// The item goes with its sprite.
	sprite.SetHidden(false);
	rig.made_sprites.clear();
	EXPECT_EQ(rig.list.GetCount(), 0u);
}

TEST(Sprite, FieldsReachTheItem)
{
	Rig rig;
	Vyn::CXboxSprite& sprite = rig.Make();
	sprite.SetPos(100.0f, 50.0f);
	sprite.SetScale(-2.0f, 0.5f);
	sprite.SetRotation(1.5f);
	sprite.SetShear(0.25f, -0.125f);
	sprite.SetFlip(true, false);
	sprite.SetColour(Vyn::SpriteColour(1, 2, 3, 4));
	sprite.SetMaskMode(1);
	const VynXenon::sSprite& item = sprite.GetItem();
	EXPECT_EQ(item.x, 100.0f);
	EXPECT_EQ(item.y, 50.0f);
	EXPECT_EQ(item.scaleX, -2.0f);
	EXPECT_EQ(item.scaleY, 0.5f);
	EXPECT_EQ(item.rotation, 1.5f);
	EXPECT_EQ(item.shearX, 0.25f);
	EXPECT_EQ(item.shearY, -0.125f);
	EXPECT_EQ(item.flipV, 1);
	EXPECT_EQ(item.flipU, 0);
	EXPECT_EQ(item.colour[0], 1);
	EXPECT_EQ(item.colour[3], 4);
	EXPECT_EQ(item.masked, 1);
	EXPECT_EQ(item.maskSource, 0);
	uint32_t colour = 0;
	sprite.GetColour(colour);
	EXPECT_EQ(colour, Vyn::SpriteColour(1, 2, 3, 4));
	EXPECT_TRUE(sprite.GetFlipV());
	EXPECT_FALSE(sprite.GetFlipU());
}

TEST(Sprite, JustificationPlacesTheHotSpot)
{
	struct Case
	{
		float justX, justY;
		float hotX, hotY;
	};
	const Case cases[] = {
	    {-1.0f, -1.0f, 0.0f, 0.0f},  // upper-left corner
	    {0.0f, 0.0f, 32.0f, 8.0f},   // centre
	    {1.0f, 1.0f, 64.0f, 16.0f},  // lower-right corner
	    {1.0f, -1.0f, 64.0f, 0.0f},  // upper-right corner
	    {-0.5f, 0.5f, 16.0f, 12.0f}, // in between
	};
	Rig rig;
	Vyn::CXboxSprite& sprite = rig.Make();
	sprite.SetSize(64, 16);
	for (const Case& c : cases)
	{
		sprite.SetJust(c.justX, c.justY);
		EXPECT_EQ(sprite.GetItem().hotSpotX, c.hotX) << c.justX << ", " << c.justY;
		EXPECT_EQ(sprite.GetItem().hotSpotY, c.hotY) << c.justX << ", " << c.justY;
	}
}

TEST(Sprite, AlphaZeroMakesTheItemTransparentOnlyInBlendMode)
{
	struct Case
	{
		const char* blend;
		uint8_t alpha;
		bool transparent;
	};
	const Case cases[] = {
	    {"blend", 0, true},     {"blend", 1, false}, {"add", 0, false},
	    {"modulate", 0, false}, {"none", 0, false},  {"subtract", 255, false},
	};
	Rig rig;
	for (const Case& c : cases)
	{
		// Either order of setting colour and blend mode gives the same answer.
		Vyn::CXboxSprite& colourFirst = rig.Make();
		colourFirst.SetColour(Vyn::SpriteColour(128, 128, 128, c.alpha));
		colourFirst.SetBlend(NameChecksum(c.blend));
		Vyn::CXboxSprite& blendFirst = rig.Make();
		blendFirst.SetBlend(NameChecksum(c.blend));
		blendFirst.SetColour(Vyn::SpriteColour(128, 128, 128, c.alpha));
		EXPECT_EQ(colourFirst.GetItem().transparent != 0, c.transparent) << c.blend << " " << int(c.alpha);
		EXPECT_EQ(blendFirst.GetItem().transparent != 0, c.transparent) << c.blend << " " << int(c.alpha);
		EXPECT_EQ(blendFirst.GetItem().blend, static_cast<int32_t>(Vyn::GetBlendMode(NameChecksum(c.blend))));
	}

	// A transparent sprite stays listed.
	Vyn::CXboxSprite& shown = rig.Make();
	shown.SetHidden(false);
	shown.SetColour(0);
	EXPECT_EQ(shown.GetItem().transparent, 1);
	EXPECT_FALSE(shown.IsHidden());
}

TEST(Sprite, ClipWindowFollowsTheSpritesWindow)
{
	Rig rig;
	const Vyn::CWindow2D first{10, 20, 100, 50};
	const Vyn::CWindow2D second{0, 0, 8, 8};
	Vyn::CXboxSprite& sprite = rig.Make(&first);
	EXPECT_EQ(sprite.GetItem().window, &first);
	sprite.SetWindow(&second);
	EXPECT_EQ(sprite.GetItem().window, &second);
	// No window leaves the item's clip as it was.
	sprite.SetWindow(nullptr);
	EXPECT_EQ(sprite.GetItem().window, &second);
	EXPECT_EQ(rig.Make().GetItem().window, nullptr);
}

TEST(Sprite, ATextureAssetGivesRecordSizeAndClampedScale)
{
	Rig rig;
	SizedTexture texture(64, 64);
	CTextureAsset image(texture);
	Vyn::CXboxSprite& sprite = rig.Make();
	sprite.SetJust(0.0f, 0.0f);
	sprite.SetTexture(Ass::CAssetHandle(&image));
	EXPECT_EQ(sprite.GetItem().texture, &texture.record);
	EXPECT_EQ(sprite.GetWidth(), 64);
	EXPECT_EQ(sprite.GetHeight(), 64);
	EXPECT_EQ(sprite.GetItem().hotSpotX, 32.0f);

	sprite.SetScaleClamped(0.001f, 0.001f);
	EXPECT_FLOAT_EQ(sprite.GetScaleX(), 1.25f / 64.0f);
	EXPECT_FLOAT_EQ(sprite.GetScaleY(), 1.1666f / 64.0f);
	// Large enough and negative scales are kept.
	sprite.SetScaleClamped(0.5f, -0.001f);
	EXPECT_EQ(sprite.GetScaleX(), 0.5f);
	EXPECT_EQ(sprite.GetScaleY(), -0.001f);

	// An asset of another type gives no texture: the size stays, scales are not clamped.
	SizedTexture other(8, 8);
	CTextureAsset notImage(other, Ass::AssetType::kTexDict);
	Vyn::CXboxSprite& second = rig.Make();
	second.SetTexture(Ass::CAssetHandle(&notImage));
	EXPECT_EQ(second.GetItem().texture, nullptr);
	EXPECT_EQ(second.GetWidth(), 0);
	second.SetScaleClamped(0.001f, 0.001f);
	EXPECT_EQ(second.GetScaleX(), 0.001f);
}

// A material over an effect with a name (two registers), the sprite value and the two scale divisors, each in
// constant block 1.
struct MaterialRig
{
	explicit MaterialRig(const char* materialName)
	    : effect("Sprite", "Default",
	             {Param(Vyn::kSpriteMaterialName, 0, 2), Param(Vyn::kSpriteParam, 2, 1),
	              Param(Vyn::kSpriteScaleDivisorX, 3, 1), Param(Vyn::kSpriteScaleDivisorY, 4, 1)})
	{
		std::memcpy(constants, materialName, std::strlen(materialName));
		constants[12] = 2.0f;
		constants[16] = 4.0f;
		material.SetEffect(&effect.effect);
		material.technique = 0;
		material.constants1 = constants;
		material.constantRegisters1 = 5;
		material.textures.pixel[0] = &texture;
	}
	~MaterialRig() { material.constants1 = nullptr; }

	static Vyn::sShaderParam Param(uint32_t checksum, uint32_t first, uint32_t registers)
	{
		Vyn::sShaderParam param;
		param.nameChecksum = checksum;
		param.shaderFlags = VynXenon::kParamConstantBlock1;
		param.firstRegister = first;
		param.registerCount = registers;
		return param;
	}

	MaterialFakes::FakeEffect effect;
	float constants[20] = {};
	SizedTexture texture{32, 16};
	VynXenon::sMaterial material;
};

TEST(Sprite, AMaterialSelectsItsDrawModeTextureAndScale)
{
	struct Case
	{
		const char* name;
		int32_t drawMode;
	};
	const Case cases[] = {
	    {"Highway_strip", VynXenon::kSpriteHighwayStrip},
	    {"Whammy bar", VynXenon::kSpriteWhammyStrip},
	    {"Hig", VynXenon::kSpriteQuad},
	    {"highway", VynXenon::kSpriteQuad},
	};
	for (const Case& c : cases)
	{
		Rig rig;
		rig.sprites.SetCurrentSpriteParam({1.0f, 2.0f, 3.0f, 4.0f});
		MaterialRig made(c.name);
		Vyn::CXboxSprite& sprite = rig.Make();
		sprite.SetMaterial(&made.material);
		EXPECT_EQ(sprite.GetItem().drawMode, c.drawMode) << c.name;
		EXPECT_EQ(sprite.GetItem().material, &made.material);
		EXPECT_EQ(sprite.GetItem().texture, &made.texture.record);
		EXPECT_EQ(sprite.GetWidth(), 32);
		EXPECT_EQ(sprite.GetHeight(), 16);
		// The sprite value reached register 2.
		EXPECT_EQ(made.constants[8], 1.0f);
		EXPECT_EQ(made.constants[11], 4.0f);

		sprite.SetScaleClamped(1.0f, 1.0f);
		EXPECT_EQ(sprite.GetScaleX(), 0.5f);
		EXPECT_EQ(sprite.GetScaleY(), 0.25f);
		sprite.SetMaterial(nullptr);
	}
}

// A material of the sprite's own (SetOwnMaterial) is freed when another material takes its place and when the
// sprite goes, never while it stays set; a material of another owner is never freed, even a copy that owns its
// constants (the sanitizer build reports a leak, a double free or a bad delete).
TEST(Sprite, APrivateMaterialCopyGoesWithTheSprite)
{
	Rig rig;
	MaterialRig shared("Plain");
	const auto copy = [&shared]
	{
		auto material = std::make_unique<VynXenon::sMaterial>();
		material->CopyFrom(shared.material);
		return material;
	};
	std::unique_ptr<VynXenon::sMaterial> first = copy();
	VynXenon::sMaterial* const firstAt = first.get();
	std::unique_ptr<VynXenon::sMaterial> second = copy();
	VynXenon::sMaterial* const secondAt = second.get();

	Vyn::CXboxSprite& sprite = rig.Make();
	sprite.SetOwnMaterial(std::move(first));
	sprite.SetMaterial(firstAt);
	EXPECT_EQ(sprite.GetMaterial(), firstAt);
	sprite.SetOwnMaterial(std::move(second));
	EXPECT_EQ(sprite.GetItem().material, secondAt);
	// Taking the material away frees the copy: the item no longer points at it.
	sprite.SetMaterial(nullptr);
	EXPECT_EQ(sprite.GetItem().material, nullptr);
	sprite.SetOwnMaterial(copy());
	rig.made_sprites.clear();

	// A copy kept by its owner carries kMaterialOwnsConstants, and stays its owner's.
	VynXenon::sMaterial kept;
	kept.CopyFrom(shared.material);
	ASSERT_NE(kept.flags & VynXenon::kMaterialOwnsConstants, 0u);
	Vyn::CXboxSprite& other = rig.Make();
	other.SetMaterial(&shared.material);
	other.SetMaterial(&kept);
	other.SetMaterial(nullptr);
	other.SetMaterial(&kept);
	rig.made_sprites.clear();
	EXPECT_EQ(shared.material.effect, &shared.effect.effect);
	EXPECT_EQ(kept.effect, &shared.effect.effect);
}

// The frame's script runs between the list's build and its draw. A sprite that goes in that gap is not drawn; one
// given another material, none, or another window (its own material copy, or the old window, freed then) draws
// with what it holds at the draw (the sanitizer build reports a read of the freed material or window).
TEST(Sprite, ChangesBetweenTheBuildAndTheDrawReachTheFramesCopy)
{
	enum class Change
	{
		Destroy,
		OtherMaterial,
		NoMaterial,
		OtherWindow,
	};
	struct Case
	{
		const char* what;
		Change change;
		uint32_t drawn;
	};
	const Case cases[] = {
	    {"destroyed", Change::Destroy, 0},
	    {"another material", Change::OtherMaterial, 1},
	    {"no material", Change::NoMaterial, 1},
	    {"another window", Change::OtherWindow, 1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Rig rig;
		VynXenon::CTextureSetPool textureSets;
		Vyn::CMaterialBinder binder(rig.passes, textureSets);
		VynXenon::CDraw2DList list({.core = rig.core,
		                            .values = rig.values,
		                            .builtins = rig.builtins,
		                            .nodeLists = rig.lists,
		                            .binder = &binder});
		Vyn::CSprites sprites(list);
		MaterialRig shared("Plain");
		auto window = std::make_unique<Vyn::CWindow2D>(0, 0, 20, 20);
		Vyn::CWindow2D otherWindow{0, 0, 30, 30};
		std::unique_ptr<Vyn::CSprite> sprite = sprites.CreateSprite(window.get());
		auto own = std::make_unique<VynXenon::sMaterial>();
		own->CopyFrom(shared.material);
		sprite->SetOwnMaterial(std::move(own));
		sprite->SetHidden(false);
		list.BuildFrame();

		switch (c.change)
		{
		case Change::Destroy:
			sprite.reset();
			break;
		case Change::OtherMaterial:
		{
			auto other = std::make_unique<VynXenon::sMaterial>();
			other->CopyFrom(shared.material);
			sprite->SetOwnMaterial(std::move(other));
			break;
		}
		case Change::NoMaterial:
			sprite->SetMaterial(nullptr);
			break;
		case Change::OtherWindow:
			sprite->SetWindow(&otherWindow);
			window.reset();
			break;
		}
		rig.made.device.BeginScene();
		list.DrawFrame();
		rig.made.device.EndScene();
		EXPECT_EQ(list.GetStats().items, c.drawn);
	}
}

} // namespace SpriteTests
