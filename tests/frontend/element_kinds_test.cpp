// The plain element kinds on the recording device: what a sprite element hands its sprite's draw item, how a new
// texture keeps explicit dims on screen, windows clipping their descendants, a container passing focus on, and the
// sprite-element pool refusing when full.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render/platform/material_fakes.h"
#include "../render/scene/scene_test_image.h"
#include "assets/ass_man.h"
#include "assets/null_services.h"
#include "core/crc.h"
#include "core/mem_pool.h"
#include "element_kinds_fakes.h"
#include "frontend/element_kinds.h"
#include "frontend/frontend_services.h"
#include "frontend/null_services.h"
#include "frontend/screen_element_manager.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script_event.h"
#include "host/video_recording.h"
#include "objects/model/base_manager.h"
#include "objects/model/event.h"
#include "objects/model/object_tracker.h"
#include "objects/model/tracker.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"
#include "render/core/viewport_script_functions.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/draw_2d.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sprite.h"
#include "render/scene/window_2d.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace ElementKindsTest
{

using Crc::NameChecksum;
using namespace ElementKindsFakes;

// Drives sprite, container, window and viewport elements without a running game and reads back
// what reached the draw items, clip windows, event tracker and viewports. A typical test builds an
// SRig, makes elements from script property structs, calls Update when state has to travel down
// the element tree, and then inspects the result. The rig owns the pools, draw list and services
// that the elements borrow, so elements have to go before it does. Later tests put a real element
// manager on top of the rig, or extend it with viewports.
constexpr float kScreenWidth = 640.0f;
constexpr float kScreenHeight = 480.0f;

struct SMessages final : Host::IDeviceMessages
{
	void DeviceMessage(const char*, const char*) override {}
};

// A recording device, the 2D list and the sprites' owner over it, a window pool, a sprite pool of four blocks, and
// the services the kinds are made with.
struct SRig
{
	// Members are initialised in the order they are declared, not in the order written here, so a
	// new member that takes a reference to another has to be declared below it. The designated
	// fields left out of `services`, such as the viewports, stay null.
	SRig()
	    : device(log, TestSupport::BackBuffer(64, 48), messages), effects(device, TestSupport::Df24Caps(64, 48)),
	      formats(device), builtins({.effects = effects.noEffects, .passes = effects.passes, .formats = formats}),
	      lists(effects.core, {.instanceEntries = 4, .meshEntries = 4, .generalNodes = 4, .extraKilobytes = 16}),
	      list({.core = effects.core, .values = effects.values, .builtins = builtins, .nodeLists = lists}),
	      sprites(list), owner(kScreenWidth, kScreenHeight, &list),
	      spritePool(static_cast<int>(Front::kSpriteElementBlockBytes), 4, "CSpriteElement", 0, nullptr),
	      services{.priorities = priorities, .sprites = &sprites, .sources = sources, .windows = &windows}
	{
		// Uses the same size as the owner reports, so the window pool and the elements agree on
		// where the screen ends.
		windows.CreatePool(static_cast<int32_t>(kScreenWidth), static_cast<int32_t>(kScreenHeight));
	}

	// A new element of the type with the properties applied.
	template <typename T> T& Make(uint32_t type, Script::CStruct* props = nullptr)
	{
		// The rig keeps the element, and the returned reference stays good while `made` grows,
		// because the vector moves the pointers and not the elements. The cast at the end is
		// unchecked: T has to be the class that `type` makes.
		made.push_back(Front::CreateKindElement(type, owner, services, spritePool));
		EXPECT_NE(made.back(), nullptr);
		if (props != nullptr)
			made.back()->SetProps(props);
		return static_cast<T&>(*made.back());
	}

	// The log comes first because the device records into it; the members below build on one
	// another in the same way, and destruction runs in reverse.
	Host::VideoLog log;
	SMessages messages;
	Host::RecordingGraphicsDevice device;
	TestSupport::EffectPassRig effects;
	VynXenon::CVertexFormats formats;
	VynXenon::CBuiltinShaders builtins;
	Vyn::CNodeListManager lists;
	VynXenon::CDraw2DList list;
	Vyn::CSprites sprites;
	COwner owner;
	CPriorities priorities;
	CSources sources;
	Vyn::CWindow2DPool windows;
	Mem::CPool spritePool;
	Front::SElementKindServices services;
	// Declared last: the elements go before the pools and the list they use.
	std::vector<std::unique_ptr<Front::CScreenElement>> made;
};

// The downcast relies on the rig's sprites coming from Vyn::CSprites, which makes the concrete
// type that carries a draw item.
const VynXenon::sSprite& ItemOf(const Front::CSpriteElement& element)
{
	return static_cast<const Vyn::CXboxSprite&>(element.GetSprite()).GetItem();
}

// Builds a container with one sprite under it and checks the sprite's item after the parent's
// update, so inherited position, alpha and hiding are tested together with the sprite's own
// properties.
TEST(SpriteElement, HandsItsAbsoluteStateToTheDrawItem)
{
	struct Case
	{
		const char* name;
		float parentAlpha;
		bool hideParent;
		bool flipH;
		float x, y;
		// The sprite's own alpha of 128 times the parent's: 128 * 0.5 gives 64, and 128 * 0.00005
		// is about 0.006, which ends as 0. That last case is transparent yet not flagged hidden;
		// the flag follows the `hide` key.
		uint8_t alpha; // the item's alpha byte
		bool hidden;
		uint8_t flipU, flipV;
	};
	const Case cases[] = {
	    {"plain", 1.0f, false, false, 110.0f, 70.0f, 128, false, 0, 0},
	    {"parent half transparent", 0.5f, false, false, 110.0f, 70.0f, 64, false, 0, 0},
	    {"parent all but transparent", 0.00005f, false, false, 110.0f, 70.0f, 0, false, 0, 0},
	    {"hidden parent", 1.0f, true, false, 110.0f, 70.0f, 128, true, 0, 0},
	    {"flipped horizontally", 1.0f, false, true, 110.0f, 70.0f, 128, false, 1, 0},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		// A new rig per case, so that flags and parents from one row cannot leak into the next.
		SRig rig;
		Script::CStruct parentProps;
		parentProps.AddPair(NameChecksum("pos"), 10.0f, 20.0f);
		parentProps.AddFloat(NameChecksum("alpha"), test.parentAlpha);
		// A checksum stored under the name 0 is a nameless flag: its presence is the whole
		// message.
		if (test.hideParent)
			parentProps.AddChecksum(0, NameChecksum("hide"));
		auto& parent = rig.Make<Front::CContainerElement>(Front::kContainerElementType, &parentProps);
		// Registered before the sprite is made, since the texture is looked up while the
		// properties are applied. Half of 32 by 16 gives the hot spot of 16, 8 expected below.
		rig.sources.Add(NameChecksum("gem"), 32, 16);

		Script::CStruct props;
		props.AddPair(NameChecksum("pos"), 100.0f, 50.0f);
		props.AddChecksum(NameChecksum("texture"), NameChecksum("gem"));
		Script::CArray rgba;
		rgba.SetSizeAndType(4, Script::ESymbolType::Integer);
		const int32_t channels[4] = {255, 128, 0, 128};
		for (uint32_t i = 0; i < 4; ++i)
			rgba.SetInteger(i, channels[i]);
		props.AddArray(NameChecksum("rgba"), &rgba);
		props.AddFloat(NameChecksum("z_priority"), 7.0f);
		if (test.flipH)
			props.AddChecksum(0, NameChecksum("flip_h"));
		auto& sprite = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &props);
		// The sprite was given its properties before it had a parent, so its item can't hold the
		// combined state yet. Updating the parent reaches the child and brings the item up to
		// date: 10 + 100 = 110 across and 20 + 50 = 70 down.
		rig.owner.SetParent(sprite, &parent);
		parent.Update();

		const VynXenon::sSprite& item = ItemOf(sprite);
		EXPECT_EQ(item.hidden != 0, test.hidden);
		// The justification point (the centre by default) at the parent's upper-left plus the position.
		EXPECT_FLOAT_EQ(item.x, test.x);
		EXPECT_FLOAT_EQ(item.y, test.y);
		EXPECT_FLOAT_EQ(item.hotSpotX, 16.0f);
		EXPECT_FLOAT_EQ(item.hotSpotY, 8.0f);
		EXPECT_EQ(item.width, 32);
		EXPECT_EQ(item.height, 16);
		EXPECT_EQ(item.colour[0], 255);
		EXPECT_EQ(item.colour[1], 128);
		EXPECT_EQ(item.colour[2], 0);
		// Colour passes through unchanged from the `rgba` array; alpha is the channel that the
		// parent scales.
		EXPECT_EQ(item.colour[3], test.alpha);
		EXPECT_EQ(item.priority, 7.0f);
		EXPECT_EQ(item.flipU, test.flipU);
		EXPECT_EQ(item.flipV, test.flipV);
	}
}

// Checks the item straight after SetProps, with no Update between, so these keys have to take
// effect as the properties are applied.
TEST(SpriteElement, SpriteKeysReachTheSprite)
{
	struct Case
	{
		const char* name;
		uint32_t key; // a checksum value under `blend`, or a flag
		bool isBlend;
		int32_t blend; // the item's blend mode
		uint8_t maskSource;
		uint8_t masked;
	};
	// The two flag rows also pin the default blend: with no `blend` key the item has
	// kBlend2DBlend. An unrecognised value does not fall back to that default but to
	// kBlend2DOpaque.
	const Case cases[] = {
	    {"additive", NameChecksum("add"), true, VynXenon::kBlend2DAdd, 0, 0},
	    {"an unknown blend is opaque", NameChecksum("shiny"), true, VynXenon::kBlend2DOpaque, 0, 0},
	    {"mask source", Front::CSpriteElement::kMaskSourceFlag, false, VynXenon::kBlend2DBlend, 1, 0},
	    {"masked", Front::CSpriteElement::kMaskedFlag, false, VynXenon::kBlend2DBlend, 0, 1},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		SRig rig;
		Script::CStruct props;
		if (test.isBlend)
			props.AddChecksum(NameChecksum("blend"), test.key);
		else
			props.AddChecksum(0, test.key);
		auto& sprite = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &props);
		const VynXenon::sSprite& item = ItemOf(sprite);
		EXPECT_EQ(item.blend, test.blend);
		EXPECT_EQ(item.maskSource, test.maskSource);
		EXPECT_EQ(item.masked, test.masked);
	}
}

// COwner::ProjectPoint returns false, which the element treats as an anchor outside the view.
TEST(SpriteElement, StaysHiddenWhileItsWorldAnchorIsOffScreen)
{
	// The owner projects nothing, so the anchor is off screen; the frames after the first change nothing.
	SRig rig;
	Script::CStruct props;
	props.AddVector(NameChecksum("pos3D"), 1.0f, 2.0f, 3.0f);
	auto& sprite = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &props);
	// Three frames rather than one: the first puts the element in the off-screen state, and the
	// next two would catch an update that shows the sprite again because nothing has changed.
	for (int frame = 0; frame < 3; ++frame)
	{
		SCOPED_TRACE(frame);
		sprite.Update();
		EXPECT_NE(sprite.GetFlags() & Front::CScreenElement::kFlagOffScreen3D, 0u);
		EXPECT_NE(ItemOf(sprite).hidden, 0);
	}
}

// Follows the change from explicit dims to scale: the size on screen is kept while the element's
// own size becomes the texture's.
TEST(SpriteElement, ANewTextureKeepsExplicitDimsOnScreen)
{
	SRig rig;
	rig.sources.Add(NameChecksum("wide"), 128, 32);
	rig.sources.Add(Front::kSpriteMissingTexture, 16, 8);

	Script::CStruct props;
	props.AddPair(NameChecksum("dims"), 64.0f, 64.0f);
	auto& sprite = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &props);
	EXPECT_NE(sprite.GetFlags() & Front::CScreenElement::kFlagExplicitDims, 0u);

	// The wanted 64 by 64 turns into a scale over the new size: 64 / 128 = 0.5 across and 64 / 32
	// = 2 down. Once the scale carries the dims, the explicit flag is cleared, or the next texture
	// would be fitted to them a second time.
	sprite.SetTexture(NameChecksum("wide"));
	EXPECT_FLOAT_EQ(sprite.Target().scale.x, 0.5f);
	EXPECT_FLOAT_EQ(sprite.Target().scale.y, 2.0f);
	EXPECT_FLOAT_EQ(sprite.GetWidth(), 128.0f);
	EXPECT_FLOAT_EQ(sprite.GetHeight(), 32.0f);
	EXPECT_EQ(sprite.GetFlags() & Front::CScreenElement::kFlagExplicitDims, 0u);

	// A name with no loaded texture shows the stand-in, and the element still reports the name it was given.
	sprite.SetTexture(NameChecksum("not_loaded"));
	EXPECT_EQ(sprite.GetSprite().GetWidth(), 16);
	EXPECT_EQ(sprite.GetSprite().GetHeight(), 8);
	Script::CStruct out;
	sprite.GetProperties(&out);
	uint32_t texture = 0;
	EXPECT_TRUE(out.GetChecksum(NameChecksum("texture"), &texture));
	EXPECT_EQ(texture, NameChecksum("not_loaded"));
}

// Covers the two ways to give a sprite a material: `material` shares the one the sources return,
// `clonematerial` makes a copy that belongs to the sprite.
TEST(SpriteElement, TakesAMaterialOrItsOwnCopyOfIt)
{
	SRig rig;
	CSizedTexture image(64, 32);
	VynXenon::sMaterial material;
	// The first pixel texture gives the sprite its size when it takes the material, hence the 64
	// by 32 below.
	material.textures.pixel[0] = &image;
	rig.sources.materials[NameChecksum("glow")] = &material;

	Script::CStruct shared;
	shared.AddChecksum(NameChecksum("material"), NameChecksum("glow"));
	auto& sprite = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &shared);
	EXPECT_EQ(sprite.GetMaterial(), &material);
	EXPECT_FLOAT_EQ(sprite.GetWidth(), 64.0f);
	EXPECT_FLOAT_EQ(sprite.GetHeight(), 32.0f);

	// A copy is the sprite's own; a second copy replaces (and frees) the first; an unknown name leaves none.
	Script::CStruct copied;
	copied.AddChecksum(NameChecksum("clonematerial"), NameChecksum("glow"));
	sprite.SetProps(&copied);
	const VynXenon::sMaterial* first = sprite.GetMaterial();
	ASSERT_NE(first, nullptr);
	EXPECT_NE(first, &material);
	// The flag marks a material whose constants are its own, so the copy does not lean on the
	// constant block of the shared one.
	EXPECT_NE(first->flags & VynXenon::kMaterialOwnsConstants, 0u);
	// The second copy is compared with the shared material and not with `first`: that one has been
	// freed, and the allocator may hand the same address out again.
	sprite.SetProps(&copied);
	EXPECT_NE(sprite.GetMaterial(), nullptr);
	EXPECT_NE(sprite.GetMaterial(), &material);
	sprite.SetMaterialCopy(NameChecksum("missing"));
	EXPECT_EQ(sprite.GetMaterial(), nullptr);
}

// The program's sprite sources find materials in the scene manager's permanent and material-library scenes (not
// in a level scene that is only loaded), and find none while the slot holds no scene manager.
TEST(AssetSpriteSources, FindMaterialsInTheScenesThatStay)
{
	// Scene ids here are 0xA and 0xB, material ids 0x100 and 0x200; they just have to differ.
	SRig rig;
	Ass::CAssMan assets(Ass::SAssetServices{Ass::NullRenderAssets(), Ass::NullAnimationAssets(),
	                                        Ass::NullPhysicsAssets(), Ass::NullFontAssets(), Ass::NullSoundAssets(),
	                                        Ass::NullNodeArrayAssets(), Ass::ScriptVmAssets()});
	// Starts out empty. The sources below are bound to this slot and not to a manager, so they
	// notice when a manager is put in or taken out later, and a lookup has to cope with null.
	std::unique_ptr<Vyn::CSceneManager> scenes;
	Front::CAssetSpriteSources sources(assets, scenes);
	EXPECT_EQ(sources.FindMaterial(0x100), nullptr);

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder(rig.effects.passes, pool);
	VynXenon::COcclusionQueries queries(rig.device);
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CMeshDraw draw(
	    {.core = rig.effects.core, .binder = binder, .builtins = rig.builtins, .queries = queries});
	MaterialFakes::FakeEffects effects;
	scenes = std::make_unique<Vyn::CSceneManager>(
	    Vyn::SSceneServices{{rig.device, queries, lightSets}, rig.formats, effects},
	    Vyn::SSceneListServices{rig.effects.core, binder, draw}, 0);
	// Writes the smallest scene image the test needs: a material section with the given ids, under
	// the scene magic the loader expects.
	const auto image = [](std::vector<uint32_t> materials)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection(materials);
		desc.magic = VynXenon::kSceneMagic;
		return SceneTestImage::WriteSceneImage(desc);
	};
	// This scene is loaded and never made permanent, so its material 0x200 must not be found even
	// though it is in memory.
	ASSERT_NE(scenes->LoadScene(0xA, image({0x200}), {}, false, false), nullptr);
	Vyn::CXboxScene* kept = scenes->LoadScene(0xB, image({0x100}), {}, false, false);
	ASSERT_NE(kept, nullptr);
	// Permanence is granted after loading and is what makes 0x100 visible to the sources.
	ASSERT_TRUE(scenes->SetScenePermanent(0xB, true));

	// Compared with the scene's own lookup to prove it is the same material object; the next check
	// rules out both sides being null.
	EXPECT_EQ(sources.FindMaterial(0x100), kept->GetMaterials().FindMaterial(0x100));
	EXPECT_NE(sources.FindMaterial(0x100), nullptr);
	EXPECT_EQ(sources.FindMaterial(0x200), nullptr);
	// Emptying the slot has to bring lookups back to null, which also shows that the sources hold
	// on to no scene manager of their own.
	scenes.reset();
	EXPECT_EQ(sources.FindMaterial(0x100), nullptr);
}

// Sends a `materialprops` array through a sprite and reads the floats that end up in the
// material's constant block. A parameter finds its place by name through the effect: register 0
// for `tint`, register 1 for `glow`, with four floats to a register.
TEST(SpriteElement, MaterialPropsWriteTheMaterialsParameters)
{
	// An effect with two parameters of one register each in constant block 1.
	auto param = [](const char* name, uint32_t first)
	{
		Vyn::sShaderParam made;
		made.nameChecksum = NameChecksum(name);
		made.shaderFlags = VynXenon::kParamConstantBlock1;
		made.firstRegister = first;
		made.registerCount = 1;
		return made;
	};
	MaterialFakes::FakeEffect effect("Glow", "Default", {param("tint", 0), param("glow", 1)});
	// Two registers of four floats. Filling them with 9 makes a skipped write visible, since
	// neither a written value nor a cleared one is 9.
	float constants[8] = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
	VynXenon::sMaterial material;
	material.SetEffect(&effect.effect);
	material.technique = 0;
	// The material borrows this local array, which is why the pointer is taken back at the end of
	// the test.
	material.constants1 = constants;
	material.constantRegisters1 = 2;
	SRig rig;
	rig.sources.materials[NameChecksum("glow")] = &material;

	Script::CArray entries;
	entries.SetSizeAndType(4, Script::ESymbolType::Structure);
	Script::CStruct tint;
	tint.AddChecksum(NameChecksum("name"), NameChecksum("tint"));
	// A float fills the register's first component and zeroes the other three: 0.5, 0, 0, 0.
	tint.AddFloat(NameChecksum("property"), 0.5f);
	Script::CStruct glow;
	glow.AddChecksum(NameChecksum("name"), NameChecksum("glow"));
	// A vector lands in the register's first three floats, constants[4] to constants[6]. The
	// fourth float is left out of the checks.
	glow.AddVector(NameChecksum("property"), 1.0f, 2.0f, 3.0f);
	// No name, and a value that is neither a float nor a vector: both skipped.
	Script::CStruct unnamed;
	unnamed.AddFloat(NameChecksum("property"), 7.0f);
	Script::CStruct wrongType;
	// Uses `tint` again and comes after the valid entry, so if the checksum were written as a
	// value, constants[0] would no longer be 0.5.
	wrongType.AddChecksum(NameChecksum("name"), NameChecksum("tint"));
	wrongType.AddChecksum(NameChecksum("property"), NameChecksum("red"));
	// The array is handed heap copies, because the structs above are locals that are destroyed on
	// their own at the end of the test.
	entries.SetStructure(0, new Script::CStruct(tint));
	entries.SetStructure(1, new Script::CStruct(glow));
	entries.SetStructure(2, new Script::CStruct(unnamed));
	entries.SetStructure(3, new Script::CStruct(wrongType));

	Script::CStruct props;
	props.AddChecksum(NameChecksum("material"), NameChecksum("glow"));
	props.AddArray(NameChecksum("materialprops"), &entries);
	rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &props);
	EXPECT_EQ(constants[0], 0.5f);
	EXPECT_EQ(constants[1], 0.0f);
	EXPECT_EQ(constants[2], 0.0f);
	EXPECT_EQ(constants[3], 0.0f);
	EXPECT_EQ(constants[4], 1.0f);
	EXPECT_EQ(constants[5], 2.0f);
	EXPECT_EQ(constants[6], 3.0f);
	// The sprite goes first, while the material it uses is still whole; then the borrowed array is
	// detached before the material is destroyed.
	rig.made.clear();
	material.constants1 = nullptr;
}

// The counterpart of the dims-to-scale conversion: with no texture size to divide by, 64 by 32
// stays the element's size and the scale stays 1.
TEST(SpriteElement, NoTextureAtAllLeavesTheSizeAlone)
{
	// Neither the name nor the stand-in is loaded: explicit dims stay, and no scale divides by a zero size.
	SRig rig;
	Script::CStruct props;
	props.AddPair(NameChecksum("dims"), 64.0f, 32.0f);
	props.AddChecksum(NameChecksum("texture"), NameChecksum("not_loaded"));
	auto& sprite = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &props);
	EXPECT_FLOAT_EQ(sprite.GetWidth(), 64.0f);
	EXPECT_FLOAT_EQ(sprite.GetHeight(), 32.0f);
	EXPECT_FLOAT_EQ(sprite.Target().scale.x, 1.0f);
	EXPECT_FLOAT_EQ(sprite.Target().scale.y, 1.0f);
}

// A window element made without properties takes one window from the pool, sizes itself to the
// screen and returns the window when it is destroyed.
TEST(WindowElement, CoversTheScreenAndGivesItsWindowBack)
{
	SRig rig;
	{
		// Made directly and not through the rig's Make, so that the end of this block destroys it
		// and the free count can be checked afterwards.
		auto window = Front::CreateKindElement(Front::kWindowElementType, rig.owner, rig.services, rig.spritePool);
		auto& element = static_cast<Front::CWindowElement&>(*window);
		EXPECT_EQ(rig.windows.FreeCount(), Vyn::CWindow2DPool::kWindowCount - 1);
		// A justification of -1, -1 puts the element's position at its upper-left corner, so a
		// default window at 0, 0 covers the screen exactly.
		EXPECT_EQ(element.GetJust(), (Front::SPair{-1.0f, -1.0f}));
		EXPECT_FLOAT_EQ(element.GetWidth(), kScreenWidth);
		EXPECT_FLOAT_EQ(element.GetHeight(), kScreenHeight);
		// The size is a default and was not asked for, so it must not count as explicit dims.
		EXPECT_EQ(element.GetFlags() & Front::CScreenElement::kFlagExplicitDims, 0u);
		element.Update();
		const Vyn::CWindow2D* clip = element.GetClipWindow();
		ASSERT_NE(clip, nullptr);
		EXPECT_EQ(clip->GetX(), 0);
		EXPECT_EQ(clip->GetY(), 0);
		EXPECT_EQ(clip->GetWidth(), 640);
		EXPECT_EQ(clip->GetHeight(), 480);
	}
	EXPECT_EQ(rig.windows.FreeCount(), Vyn::CWindow2DPool::kWindowCount);
}

// Checks how position, justification and scale turn into the clip rectangle, whose corner is held
// at the screen edge.
TEST(WindowElement, ClipsItsRectangleAtTheScreenEdges)
{
	struct Case
	{
		const char* name;
		float x, y;
		float justX, justY;
		int32_t left, top;
	};
	// The second row shows that the corner alone is held: x goes from -10 to 0 while the width
	// stays 100 and does not shrink to 90. In the third, the position is the centre, so half the
	// size comes off: 150 - 50 = 100 and 100 - 25 = 75.
	const Case cases[] = {
	    {"upper-left justified", 30.0f, 20.0f, -1.0f, -1.0f, 30, 20},
	    {"left of the screen", -10.0f, 20.0f, -1.0f, -1.0f, 0, 20},
	    {"centre justified", 150.0f, 100.0f, 0.0f, 0.0f, 100, 75},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		SRig rig;
		// The justification first (it keeps the corner where it is), then the position of the justified point.
		Script::CStruct shape;
		shape.AddPair(NameChecksum("just"), test.justX, test.justY);
		shape.AddPair(NameChecksum("dims"), 100.0f, 50.0f);
		auto& window = rig.Make<Front::CWindowElement>(Front::kWindowElementType, &shape);
		Script::CStruct place;
		place.AddPair(NameChecksum("pos"), test.x, test.y);
		place.AddFloat(NameChecksum("scale"), 2.0f);
		// Applied in a second call because the order matters: a change of justification keeps the
		// corner in place and moves the position instead, which would disturb a position given
		// earlier.
		window.SetProps(&place);
		window.Update();
		const Vyn::CWindow2D* clip = window.GetClipWindow();
		ASSERT_NE(clip, nullptr);
		EXPECT_EQ(clip->GetX(), test.left);
		EXPECT_EQ(clip->GetY(), test.top);
		// Scale does not change the clip rectangle.
		EXPECT_EQ(clip->GetWidth(), 100);
		EXPECT_EQ(clip->GetHeight(), 50);
	}
}

// Builds outer > inner > group > second, with `first` directly under outer and `loose` under
// nothing, so the search for a clip window is tested at distance one, through a plain container,
// and with no window to find.
TEST(WindowElement, SpritesClipToTheNearestWindow)
{
	SRig rig;
	auto& outer = rig.Make<Front::CWindowElement>(Front::kWindowElementType);
	auto& inner = rig.Make<Front::CWindowElement>(Front::kWindowElementType);
	auto& group = rig.Make<Front::CContainerElement>(Front::kContainerElementType);
	rig.owner.SetParent(inner, &outer);
	rig.owner.SetParent(group, &inner);

	Script::CStruct inOuter;
	inOuter.AddChecksum(NameChecksum("texture"), NameChecksum("gem"));
	auto& first = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType);
	rig.owner.SetParent(first, &outer);
	first.SetProps(&inOuter);
	auto& second = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType);
	rig.owner.SetParent(second, &group);
	second.SetProps(&inOuter);
	auto& loose = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &inOuter);
	// The update of the outer window reaches its whole subtree; `loose` is not part of it and
	// needs a call of its own.
	outer.Update();
	loose.Update();

	EXPECT_EQ(ItemOf(first).window, outer.GetClipWindow());
	// The container in between has no window, so the search goes on past it and stops at the inner
	// window, before the outer one.
	EXPECT_EQ(ItemOf(second).window, inner.GetClipWindow());
	EXPECT_NE(outer.GetClipWindow(), inner.GetClipWindow());
	// No window above means a null window in the item, so the sprite is not clipped.
	EXPECT_EQ(ItemOf(loose).window, nullptr);

	// Moved under the outer window, the sprite clips to it from the next update on.
	rig.owner.SetParent(second, &outer);
	// The item keeps its old window until an update runs, so changing the parent alone is not
	// enough.
	outer.Update();
	EXPECT_EQ(ItemOf(second).window, outer.GetClipWindow());
}

TEST(WindowElement, WithEveryWindowTakenClipsNothing)
{
	SRig rig;
	std::vector<Vyn::CWindow2D*> taken;
	// Takes windows until the pool answers null, which leaves none for the element below.
	while (Vyn::CWindow2D* window = rig.windows.Take(0, 0, 1, 1))
		taken.push_back(window);
	auto& window = rig.Make<Front::CWindowElement>(Front::kWindowElementType);
	window.Update();
	// Running out is not an error: the element still exists and updates, it just has no clip
	// rectangle.
	EXPECT_EQ(window.GetClipWindow(), nullptr);
	rig.made.clear();
	// Still zero after the element is gone, as it held no window and so must not return one.
	EXPECT_EQ(rig.windows.FreeCount(), 0u);
	// Hands back the windows this test took itself, while the pool still exists.
	for (Vyn::CWindow2D* each : taken)
		rig.windows.Give(each);
}

// Scripts give sizes and positions of any float value: those past the integer ranges of the sprite's size and the
// window's rectangle are held at the range's ends, and NaN counts as 0.
TEST(ElementKinds, SizesAndPlacesPastTheIntegerRangesAreHeldAtTheirEnds)
{
	constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
	constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
	struct Case
	{
		const char* name;
		float x, y, width, height;
		uint16_t spriteWidth, spriteHeight;
		int32_t left, top, windowWidth, windowHeight;
	};
	// Fractions are cut, so 100.5 becomes 100. A sprite's size is 16 bits without sign: -16
	// becomes 0 and 70000 becomes 65535, while the window's 32-bit signed size keeps both as they
	// are. In the third row x stops at the largest int32, but y = -3.0e9 ends at 0, because the
	// corner is also held at the top edge of the screen.
	const Case cases[] = {
	    {"in range", 10.0f, 20.0f, 100.5f, 50.0f, 100, 50, 10, 20, 100, 50},
	    {"negative size", 10.0f, 20.0f, -16.0f, 8.0f, 0, 8, 10, 20, -16, 8},
	    {"past the ranges", 3.0e9f, -3.0e9f, 1.0e10f, 7.0e4f, 65535, 65535, kMost, 0, kMost, 70000},
	    {"not a number", kNaN, 5.0f, kNaN, 12.0f, 0, 12, 0, 5, 0, 12},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		SRig rig;
		Script::CStruct props;
		props.AddPair(NameChecksum("pos"), test.x, test.y);
		props.AddPair(NameChecksum("dims"), test.width, test.height);
		auto& sprite = rig.Make<Front::CSpriteElement>(Front::kSpriteElementType, &props);
		auto& window = rig.Make<Front::CWindowElement>(Front::kWindowElementType, &props);
		sprite.Update();
		window.Update();
		EXPECT_EQ(ItemOf(sprite).width, test.spriteWidth);
		EXPECT_EQ(ItemOf(sprite).height, test.spriteHeight);
		const Vyn::CWindow2D* clip = window.GetClipWindow();
		ASSERT_NE(clip, nullptr);
		EXPECT_EQ(clip->GetX(), test.left);
		EXPECT_EQ(clip->GetY(), test.top);
		EXPECT_EQ(clip->GetWidth(), test.windowWidth);
		EXPECT_EQ(clip->GetHeight(), test.windowHeight);
	}
}

// A tracker that keeps the events launched to a target other than the lock events' own.
class CEventLog final : public Obj::ITracker
{
public:
	// Plain values copied out of the event's data, so an entry stays readable after the data has
	// been deleted.
	struct SLaunched
	{
		uint32_t type;
		uint32_t target;
		uint32_t source;
		int32_t controller;
		bool hasController;
		int32_t extra;
	};

	// Counts up before returning, so the first id is 101 and 0 is not handed out.
	uint32_t NewAutoID() override { return ++m_nextId; }
	void AddObject(Obj::CObject&) override {}
	void RemoveObject(Obj::CObject&, uint32_t, bool) override {}
	Obj::CObject* GetObject(uint32_t) override { return nullptr; }
	bool LaunchEvent(uint32_t type, uint32_t target, uint32_t source, Script::CStruct* data, bool, float,
	                 bool ownsData) override
	{
		// Lock and unlock events are left out of the record so that tests can count the events a
		// container forwards. They still go through the clean-up and the callback below.
		if (type != Front::CScreenElement::kLockEvent && type != Front::CScreenElement::kUnlockEvent)
		{
			SLaunched entry{type, target, source, 0, false, 0};
			if (data != nullptr)
			{
				// GetInteger's result tells a controller that was sent as 0 from one that was not
				// sent; `entry.controller` is 0 in both cases.
				entry.hasController = data->GetInteger(NameChecksum("controller"), &entry.controller);
				data->GetInteger(NameChecksum("extra"), &entry.extra);
			}
			launched.push_back(entry);
		}
		// With ownsData set, the receiver has to delete the struct; otherwise it stays with the
		// sender, as it may be a local there.
		if (ownsData)
			delete data;
		// Comes last because the callback may destroy the element that launched the event. By then
		// the entry is stored and the data is dealt with, so nothing here touches the sender
		// again.
		if (onLaunch)
			onLaunch();
		return false;
	}

	std::vector<SLaunched> launched;
	// Runs inside each launch, as a receiver's handler would.
	std::function<void()> onLaunch;

private:
	uint32_t m_nextId = 100;
};

// Sends one event to a container and looks for a copy addressed to its focusable child. Forwarding
// takes a focus or unfocus event, a child to send it to and, while priority elements exist, a
// place in the top priority group if the event counts as a pad event.
TEST(ContainerElement, PassesFocusOnToItsFocusableChild)
{
	const uint32_t focus = NameChecksum("focus");
	const uint32_t unfocus = NameChecksum("unfocus");
	const uint32_t pad = NameChecksum("pad_choose");
	struct Case
	{
		const char* name;
		uint32_t type;
		bool withChild;
		bool priorityMode;
		bool inTopGroup;
		bool forwarded;
	};
	// The last two rows differ just in the container's group, which isolates the priority rule.
	// `pad_choose` shows that other events stay with the container even when it has a child.
	const Case cases[] = {
	    {"focus", focus, true, false, false, true},
	    {"unfocus", unfocus, true, false, false, true},
	    {"another event", pad, true, false, false, false},
	    {"no focusable child", focus, false, false, false, false},
	    {"focus as a pad event outside the top priority group", focus, true, true, false, false},
	    {"focus as a pad event in the top priority group", focus, true, true, true, true},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		SRig rig;
		CEventLog tracker;
		Obj::CGeneralManager manager(&tracker);
		Script::CStruct props;
		if (test.withChild)
			props.AddChecksum(Front::CContainerElement::kFocusableChildKey, NameChecksum("first_item"));
		if (test.inTopGroup)
			props.AddInteger(NameChecksum("priority"), 3);
		auto& container = rig.Make<Front::CContainerElement>(Front::kContainerElementType, &props);
		container.SetID(NameChecksum("menu"));
		// Registration ties the container to this manager's tracker, which is where the launched
		// event turns up.
		manager.RegisterObject(container);
		rig.priorities.hasPriorityElements = test.priorityMode;
		// Focus counts as a pad event in each row, but this has no effect until priority mode is
		// on: the first row forwards it although topId is 0.
		rig.priorities.padEventType = focus;
		rig.priorities.topId = test.inTopGroup ? container.GetId() : 0;

		Script::CStruct data;
		data.AddInteger(NameChecksum("controller"), 1);
		data.AddInteger(NameChecksum("extra"), 9);
		const Script::SScriptEvent event{test.type, &data};
		// True in each row, forwarded or not, so the result does not tell whether the child got
		// the event; the handled flag does.
		EXPECT_TRUE(container.PassEvent(event));

		if (!test.forwarded)
		{
			// Without forwarding the handled flag stays clear, which leaves the event open to
			// other handlers.
			EXPECT_TRUE(tracker.launched.empty());
			EXPECT_EQ(event.flags & Script::kEventHandledFlag, 0u);
		}
		else
		{
			ASSERT_EQ(tracker.launched.size(), 1u);
			const CEventLog::SLaunched& sent = tracker.launched[0];
			EXPECT_EQ(sent.type, test.type);
			EXPECT_EQ(sent.target, NameChecksum("first_item"));
			// The launch carries the system id as its source and not the container's own id.
			EXPECT_EQ(sent.source, Obj::kSystemId);
			EXPECT_TRUE(sent.hasController);
			EXPECT_EQ(sent.controller, 1);
			// `extra` means nothing to the container, so its arrival shows that the event's data
			// is passed on in full and not just the controller.
			EXPECT_EQ(sent.extra, 9);
			EXPECT_NE(event.flags & Script::kEventHandledFlag, 0u);
		}
		// The manager and the tracker are declared after the rig and are destroyed before it, so
		// the container has to leave while they are still there.
		rig.made.clear();
	}
}

// A focus handler may tear down the menu that is passing the focus on. The container has to notice
// this after the launch and stop using its own members.
TEST(ContainerElement, SurvivesBeingDestroyedByTheChildItFocuses)
{
	SRig rig;
	CEventLog tracker;
	Obj::CGeneralManager manager(&tracker);
	Script::CStruct props;
	props.AddChecksum(Front::CContainerElement::kFocusableChildKey, NameChecksum("first_item"));
	rig.Make<Front::CContainerElement>(Front::kContainerElementType, &props);
	auto& container = static_cast<Front::CContainerElement&>(*rig.made.back());
	manager.RegisterObject(container);
	// Stands for such a handler: clearing `made` deletes the container while its PassEvent is
	// still on the stack.
	tracker.onLaunch = [&rig] { rig.made.clear(); };

	const Script::SScriptEvent event{NameChecksum("focus"), nullptr};
	// False here, where a container that outlives the launch returns true: the result tells the
	// caller that the object is gone. `container` dangles from this line on and must not be used
	// again.
	EXPECT_FALSE(container.PassEvent(event));
	EXPECT_TRUE(rig.made.empty());
	ASSERT_EQ(tracker.launched.size(), 1u);
	// The event had no data, so the controller reads as 0.
	EXPECT_EQ(tracker.launched[0].controller, 0);
}

// Fills the rig's pool of four blocks, checks that a fifth sprite is refused, and then follows the
// used count while sprites are deleted and made again.
TEST(SpriteElementPool, RefusesWhenFullAndTakesBlocksBack)
{
	SRig rig;
	std::vector<std::unique_ptr<Front::CScreenElement>> sprites;
	for (int i = 0; i < 4; ++i)
	{
		sprites.push_back(Front::CreateKindElement(Front::kSpriteElementType, rig.owner, rig.services, rig.spritePool));
		ASSERT_NE(sprites.back(), nullptr);
		EXPECT_TRUE(rig.spritePool.Contains(reinterpret_cast<uint8_t*>(sprites.back().get()) - 16));
	}
	EXPECT_EQ(rig.spritePool.GetUsedCount(), 4);
	// A full pool gives a null element; there is no fallback to the heap.
	EXPECT_EQ(Front::CreateKindElement(Front::kSpriteElementType, rig.owner, rig.services, rig.spritePool), nullptr);

	// Deleting through the base class gives the block back.
	sprites.erase(sprites.begin() + 1);
	EXPECT_EQ(rig.spritePool.GetUsedCount(), 3);
	auto again = Front::CreateKindElement(Front::kSpriteElementType, rig.owner, rig.services, rig.spritePool);
	EXPECT_NE(again, nullptr);
	EXPECT_EQ(rig.spritePool.GetUsedCount(), 4);
	// Deleted explicitly, so that the count of zero can be checked while the pool is still alive.
	again.reset();
	sprites.clear();
	EXPECT_EQ(rig.spritePool.GetUsedCount(), 0);
}

// A refused element is a null pointer, whether the type is foreign or a service it needs is
// absent.
TEST(ElementKinds, MakeOnlyTheirOwnTypesAndSayWhatIsMissing)
{
	SRig rig;
	EXPECT_EQ(Front::CreateKindElement(NameChecksum("TextElement"), rig.owner, rig.services, rig.spritePool), nullptr);
	// The question is about the type alone: a viewport counts as a kind even though this rig has
	// no viewport services to make one with.
	EXPECT_TRUE(Front::IsKindElementType(Front::kViewportElementType));
	EXPECT_FALSE(Front::IsKindElementType(NameChecksum("VMenu")));

	// Without a 2D list no sprite is made; without viewports no viewport element.
	Front::SElementKindServices bare{.priorities = rig.priorities, .sources = rig.sources};
	EXPECT_EQ(Front::CreateKindElement(Front::kSpriteElementType, rig.owner, bare, rig.spritePool), nullptr);
	Front::SElementKindServices noViewports = rig.services;
	EXPECT_EQ(Front::CreateKindElement(Front::kViewportElementType, rig.owner, noViewports, rig.spritePool), nullptr);
	// Neither refusal may leave a block of the sprite pool in use.
	EXPECT_EQ(rig.spritePool.GetUsedCount(), 0);
	// A window element without a pool clips nothing.
	auto window = Front::CreateKindElement(Front::kWindowElementType, rig.owner, bare, rig.spritePool);
	// Unlike the sprite, a window element is still made without its service, and it then has no
	// clip window.
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(static_cast<Front::CWindowElement&>(*window).GetClipWindow(), nullptr);
}

// The screen of the rig's list.
class CRigScreen final : public Front::IFrontendScreen
{
public:
	explicit CRigScreen(VynXenon::CDraw2DList& list) : m_list(list) {}
	float ScreenWidth() override { return kScreenWidth; }
	float ScreenHeight() override { return kScreenHeight; }
	VynXenon::CDraw2DList* Draw2DList() override { return &m_list; }

private:
	VynXenon::CDraw2DList& m_list;
};

// Claims that no script, global or member function exists, so elements can be created and
// destroyed with no script running.
class CNoScripts final : public Front::IFrontendScripts
{
public:
	bool ScriptExists(uint32_t) override { return false; }
	void RunScript(uint32_t) override {}
	int GetGlobalChecksums(uint32_t, std::span<uint32_t>) override { return 0; }
	bool IsMemberFunction(uint32_t) override { return false; }
	bool SpawnOnObject(uint32_t, const Script::CStruct*, uint32_t, const Script::CStruct*, Obj::CObject&) override
	{
		return false;
	}
};

// Runs the kinds through the real element manager, from registration and creation by name to the
// destruction of a parent with its child, and checks that blocks, windows and draw items are
// returned.
TEST(ElementKindsInTheManager, SpritesTakeThePoolsBlockAndWindowsGiveTheirWindowBack)
{
	SRig rig;
	Obj::CTracker tracker;
	CNoScripts scripts;
	CStillClock clock;
	CRigScreen screen(rig.list);
	Front::CNullElementProjection projection;
	Front::CScreenElementManager manager({tracker, scripts, clock, screen, projection});
	for (const uint32_t type : {Front::kContainerElementType, Front::kWindowElementType, Front::kSpriteElementType,
	                            Front::kViewportElementType})
	{
		// The factory runs later, when an element is created, so the rig is captured by reference
		// and has to outlive the manager. `type` is captured by value because the loop variable is
		// gone by then.
		manager.RegisterElementKind(
		    type,
		    [&rig, type](Front::CScreenElementManager& owner) -> Front::CScreenElement*
		    {
			    const Front::SElementKindServices services{.priorities = owner.KindPriorities(),
			                                               .sprites = &rig.sprites,
			                                               .sources = rig.sources,
			                                               .windows = &rig.windows};
			    // Sprites take their blocks from the manager's own pool and not from the rig's, so
			    // the used counts below are read from the manager. The release passes ownership to
			    // the manager as a raw pointer.
			    return Front::CreateKindElement(type, owner, services, owner.SpriteElementPool()).release();
		    });
	}
	rig.sources.Add(NameChecksum("gem"), 32, 16);

	Script::CStruct windowProps;
	EXPECT_TRUE(manager.CreateElement(Front::kWindowElementType, NameChecksum("root_window"), &windowProps));
	Script::CStruct spriteProps;
	// The parent is given by name, so the window has to be created before the sprite.
	spriteProps.AddChecksum(NameChecksum("parent"), NameChecksum("root_window"));
	spriteProps.AddChecksum(NameChecksum("texture"), NameChecksum("gem"));
	// The element and its texture share the name `gem`; ids and textures are looked up in
	// different places and do not clash.
	const Obj::CObjectPtr made = manager.CreateElement(Front::kSpriteElementType, NameChecksum("gem"), &spriteProps);
	auto* sprite = made.GetAs<Front::CSpriteElement>();
	ASSERT_NE(sprite, nullptr);
	EXPECT_EQ(manager.SpriteElementPool().GetUsedCount(), 1);
	EXPECT_EQ(rig.windows.FreeCount(), Vyn::CWindow2DPool::kWindowCount - 1);
	// The manager updates the tree from its root, so without a root the sprite's item would not
	// receive its window.
	ASSERT_TRUE(manager.SetRoot(NameChecksum("root_window")));
	manager.Update();
	const auto* window = static_cast<const Front::CWindowElement*>(sprite->GetParent());
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(ItemOf(*sprite).window, window->GetClipWindow());
	EXPECT_EQ(ItemOf(*sprite).hidden, 0);

	// Destroying the window takes the sprite with it. The object pointer does not keep the sprite
	// alive and reads as null afterwards, so `sprite` must not be used below this line.
	EXPECT_TRUE(manager.DestroyElementById(NameChecksum("root_window"), true, false, nullptr));
	EXPECT_EQ(made.Get(), nullptr);
	EXPECT_EQ(manager.SpriteElementPool().GetUsedCount(), 0);
	EXPECT_EQ(rig.windows.FreeCount(), Vyn::CWindow2DPool::kWindowCount);
	// The draw list has to be empty too: an item left behind would be drawn for a sprite that no
	// longer exists.
	EXPECT_EQ(rig.list.GetCount(), 0u);
}

// Viewports that keep their fog settings, made over no screen data.
class CFogViewport final : public Vyn::CViewport
{
public:
	explicit CFogViewport(const Vyn::SViewportRect& rect) : CViewport(rect) {}
	// Fog calls are kept as text in one list, so a single comparison checks both their values and
	// their order.
	void SetFogEnabled(bool enabled) override { calls.push_back(enabled ? "on" : "off"); }
	void SetFogColour(const uint8_t rgba[4]) override
	{
		calls.push_back("colour " + std::to_string(rgba[0]) + " " + std::to_string(rgba[1]) + " " +
		                std::to_string(rgba[2]) + " " + std::to_string(rgba[3]));
	}
	void SetFogStart(float start) override { calls.push_back("start " + std::to_string(static_cast<int>(start))); }
	void SetFogEnd(float end) override { calls.push_back("end " + std::to_string(static_cast<int>(end))); }
	std::vector<std::string> calls;
};

// Plays the four services of the viewport manager and the viewport elements in one object. It has
// no screen data and its globals read as 0, while texture overrides are recorded so that a test
// can compare what was added and removed.
struct SViewportWorld final : Vyn::IViewportScript,
                              Vyn::IViewportFactory,
                              Vyn::IPresentCount,
                              Vyn::IViewportTextureOverrides
{
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		// The manager's viewports are made here, which is what allows a test to cast one back to
		// CFogViewport.
		return std::make_unique<CFogViewport>(rect);
	}
	uint64_t GetPresentCount() override { return 0; }
	bool Add(uint32_t id, uint32_t texDict, uint32_t texture, uint32_t viewportId) override
	{
		added.push_back({id, texDict, texture, viewportId});
		return true;
	}
	void Remove(uint32_t id) override { removed.push_back(id); }

	struct SAdded
	{
		uint32_t id, texDict, texture, viewportId;
	};
	std::vector<SAdded> added;
	std::vector<uint32_t> removed;
};

struct SViewportRig : SRig
{
	// The base rig is complete before these members are built, so `effects` can be used here.
	// `world` is declared ahead of the viewport manager that refers to it.
	SViewportRig()
	    : viewports({.script = world, .factory = world, .presents = world, .values = effects.values}),
	      viewportServices{.viewports = viewports, .overrides = world, .defaultStyle = NameChecksum("plain")}
	{
		// The base rig leaves the viewports null; setting them here lets CreateKindElement make
		// the viewport type.
		services.viewports = &viewportServices;
	}

	// A viewport element made and set up as CreateScreenElement does: identifier, then the properties.
	std::unique_ptr<Front::CScreenElement> Make(uint32_t id, Script::CStruct& props)
	{
		auto element = Front::CreateKindElement(Front::kViewportElementType, owner, services, spritePool);
		EXPECT_NE(element, nullptr);
		// The identifier has to come first: applying the properties creates the viewport, which is
		// filed under the element's id. The element goes to the caller and not into `made`, so a
		// test can destroy it and look at what remains.
		element->SetID(id);
		element->SetProps(&props);
		return element;
	}

	SViewportWorld world;
	Vyn::CViewportManager viewports;
	Front::SViewportElementServices viewportServices;
};

// Follows an element that creates its own viewport through setup, a later property call, the loss
// of its camera and its destruction.
TEST(ViewportElement, MakesItsViewportOnceAndTakesItAwayAgain)
{
	SViewportRig rig;
	const uint32_t id = NameChecksum("crowd_view");
	Script::CStruct props;
	props.AddChecksum(NameChecksum("texture"), NameChecksum("screen_tex"));
	props.AddInteger(Front::CViewportElement::kViewportPriorityKey, 7);
	auto element = rig.Make(id, props);
	auto& viewportElement = static_cast<Front::CViewportElement&>(*element);
	EXPECT_TRUE(viewportElement.IsSetUp());
	EXPECT_TRUE(viewportElement.OwnsViewport());
	EXPECT_EQ(viewportElement.GetViewportId(), id);

	const Vyn::CViewportManager::SEntry* entry = rig.viewports.FindEntry(id);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->priority, 7);
	// No style was given in the properties, so the default style from the services is used.
	EXPECT_EQ(entry->key, NameChecksum("plain"));
	// The viewport draws through the element's camera, not one of its own, with the fixed fog settings.
	EXPECT_EQ(entry->viewport->GetCamera(), viewportElement.GetCamera());
	// The element keeps ownership of the camera. If the viewport owned it as well, it would be
	// deleted twice.
	EXPECT_FALSE(entry->viewport->OwnsCamera());
	EXPECT_EQ(static_cast<const CFogViewport&>(*entry->viewport).calls,
	          (std::vector<std::string>{"start 50", "end 75", "colour 128 128 188 128", "off"}));
	// Its render target shows in place of the sprite's texture.
	ASSERT_EQ(rig.world.added.size(), 1u);
	EXPECT_EQ(rig.world.added[0].id, id);
	EXPECT_EQ(rig.world.added[0].texDict, 0u);
	EXPECT_EQ(rig.world.added[0].texture, NameChecksum("screen_tex"));
	EXPECT_EQ(rig.world.added[0].viewportId, id);

	// Later property calls set nothing up again.
	Script::CStruct later;
	later.AddPair(NameChecksum("pos"), 5.0f, 5.0f);
	element->SetProps(&later);
	// Still one override and one viewport: the setup belongs to the first property call, and a
	// plain move must not repeat it.
	EXPECT_EQ(rig.world.added.size(), 1u);
	EXPECT_EQ(rig.viewports.GetEntryCount(), 1u);

	// ClearCamera leaves the viewport without a camera.
	Script::CStruct none;
	EXPECT_TRUE(element->CallMemberFunction(NameChecksum("ClearCamera"), &none, nullptr));
	EXPECT_EQ(entry->viewport->GetCamera(), nullptr);

	element.reset();
	// The override is removed under the id it was added with, and the viewport can no longer be
	// found by that id.
	EXPECT_EQ(rig.world.removed, (std::vector<uint32_t>{id}));
	EXPECT_EQ(rig.viewports.FindViewport(id), nullptr);
}

// Looks at the viewport between being marked as destroyed and being deleted.
TEST(ViewportElement, ADestroyedViewportIsNotLeftWithTheElementsCamera)
{
	// The viewport is only marked destroyed (frames built before may still reach it): it must not keep pointing at
	// the camera that went with the element.
	SViewportRig rig;
	const uint32_t id = NameChecksum("crowd_view");
	Script::CStruct props;
	auto element = rig.Make(id, props);
	element.reset();
	// The entry is still in the manager after the element has gone. It is reached through the
	// entry list, because FindViewport no longer returns a destroyed viewport.
	ASSERT_EQ(rig.viewports.GetEntryCount(), 1u);
	const Vyn::CViewport& viewport = *rig.viewports.GetEntries()[0]->viewport;
	EXPECT_TRUE(viewport.HasFlags(Vyn::kViewportDestroyed));
	EXPECT_EQ(viewport.GetCamera(), nullptr);
}

// Names an existing viewport in the properties, so the element borrows it and has to leave it in
// place when it goes.
TEST(ViewportElement, ANamedViewportIsUsedButNotOwned)
{
	SViewportRig rig;
	Script::CStruct existing;
	// Created before the element, which looks for the named viewport during its setup.
	rig.viewports.CreateViewport(NameChecksum("main"), NameChecksum("plain"), 0, &existing);
	Script::CStruct props;
	props.AddChecksum(Front::CViewportElement::kViewportKey, NameChecksum("main"));
	auto element = rig.Make(NameChecksum("mirror"), props);
	auto& viewportElement = static_cast<Front::CViewportElement&>(*element);
	EXPECT_FALSE(viewportElement.OwnsViewport());
	// The element's id is `mirror`, but it reports the borrowed viewport's id, and the count of
	// one shows that no second viewport was made.
	EXPECT_EQ(viewportElement.GetViewportId(), NameChecksum("main"));
	EXPECT_EQ(rig.viewports.GetEntryCount(), 1u);
	ASSERT_EQ(rig.world.added.size(), 1u);
	EXPECT_EQ(rig.world.added[0].viewportId, NameChecksum("main"));

	element.reset();
	// The override is removed under the viewport's id and not the element's, while the viewport
	// itself can still be found.
	EXPECT_EQ(rig.world.removed, (std::vector<uint32_t>{NameChecksum("main")}));
	EXPECT_NE(rig.viewports.FindViewport(NameChecksum("main")), nullptr);
}

} // namespace ElementKindsTest
