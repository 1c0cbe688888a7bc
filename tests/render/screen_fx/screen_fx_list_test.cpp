// The per-viewport screen-effect list: instance order, removal and clearing while a frame's copy is in flight, the
// ScreenFX_ script functions over it, and the copy drawn into a viewport's colour target, the back buffer or its own
// texture (the picture copied into the scene colour before an effect that reads it), while the switch is on.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "render/core/node_list.h"
#include "render/core/render_target.h"
#include "render/core/viewport_manager.h"
#include "render/scene/platform_viewport.h"
#include "render/screen_fx/screen_fx_functions.h"
#include "render/screen_fx/screen_fx_list.h"
#include "render_device_fixture.h"
#include "screen_rig.h"

namespace ScreenFxListTests
{

using namespace Crc::literals;
using Vyn::CScreenFXList;

static_assert("name"_crc == Vyn::kScreenFxNameKey && "type"_crc == Vyn::kScreenFxTypeKey);
static_assert("viewport"_crc == Vyn::kScreenFxViewportKey && "Bloom"_crc == 0x393282e4u);
static_assert("Vignette"_crc == 0xf4b4a9e1u && "Fog"_crc == 0x7d5712ecu);

constexpr uint32_t kColourTransform = 0x90258c6au;

Script::CStruct Params(uint32_t type, uint32_t name, float alpha = -1.0f)
{
	Script::CStruct params;
	if (type != 0)
		params.AddChecksum("type"_crc, type);
	params.AddChecksum("name"_crc, name);
	params.AddInteger("on"_crc, 1);
	if (alpha >= 0.0f)
		params.AddFloat("alpha"_crc, alpha);
	return params;
}

std::vector<uint32_t> Ids(const CScreenFXList& list)
{
	std::vector<uint32_t> ids;
	for (uint32_t n = 0; n < list.GetCount(); ++n)
		ids.push_back(list.GetInstanceId(n));
	return ids;
}

TEST(ScreenFxList, InstancesKeepTheirOrderAndGoByName)
{
	CScreenFXList list;
	EXPECT_FALSE(list.InstanceExists(Params(0, "a"_crc)));
	EXPECT_FALSE(list.RemoveInstance(Params(0, "a"_crc)));
	EXPECT_FALSE(list.UpdateInstanceParams(Params(0, "a"_crc), 0));
	EXPECT_TRUE(list.AddInstance(Params("Vignette"_crc, "a"_crc), 0));
	EXPECT_TRUE(list.AddInstance(Params(kColourTransform, "b"_crc), 0));
	EXPECT_TRUE(list.AddInstance(Params("Vignette"_crc, "a"_crc), 0));
	EXPECT_TRUE(list.AddInstance(Params("Bloom"_crc, "c"_crc), 0));
	// A type that names no effect adds nothing.
	EXPECT_FALSE(list.AddInstance(Params("Sparkle"_crc, "d"_crc), 0));
	EXPECT_EQ(Ids(list), (std::vector<uint32_t>{"a"_crc, "b"_crc, "a"_crc, "c"_crc}));
	EXPECT_EQ(list.GetInstanceType(1), kColourTransform);
	EXPECT_EQ(list.GetInstance(4), nullptr);
	EXPECT_EQ(list.GetInstanceType(4), 0u);

	// Both "a" instances take the new target and blend from where they stand.
	EXPECT_TRUE(list.UpdateInstanceParams(Params(0, "a"_crc, 0.25f), 100));
	list.BlendAll(nullptr, 100);
	for (const uint32_t n : {0u, 2u})
		EXPECT_EQ(static_cast<const Gfx::CVignetteFXPropsState&>(*list.GetInstance(n)->current).alpha, 0.25f);

	EXPECT_TRUE(list.RemoveInstance(Params(0, "a"_crc)));
	EXPECT_EQ(Ids(list), (std::vector<uint32_t>{"b"_crc, "c"_crc}));

	// Clear keeps the ids of its keep array.
	EXPECT_TRUE(list.AddInstance(Params("Fog"_crc, "e"_crc), 0));
	Script::CStruct keep;
	Script::CArray names;
	names.SetSizeAndType(1, Script::ESymbolType::Name);
	names.SetChecksum(0, "c"_crc);
	keep.AddArray(Vyn::kScreenFxKeepKey, &names);
	EXPECT_TRUE(list.Clear(&keep));
	EXPECT_EQ(Ids(list), (std::vector<uint32_t>{"c"_crc}));
	EXPECT_TRUE(list.Clear(nullptr));
	EXPECT_EQ(list.GetCount(), 0u);
}

TEST(ScreenFxList, AFrameCopyOutlivesTheInstancesRemovedWhileItIsDrawn)
{
	RenderTestSupport::RecordingPassRig rig;
	Vyn::CNodeListManager lists(rig.core, {.extraKilobytes = 64});
	CScreenFXList list;
	EXPECT_EQ(Vyn::GetRenderCount(nullptr), 0u);
	const Vyn::SScreenFXRenderCopy* empty = list.MakeRenderCopy(lists);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(Vyn::GetRenderCount(empty), 0u);

	list.AddInstance(Params("Vignette"_crc, "a"_crc, 0.5f), 0);
	list.AddInstance(Params("Fog"_crc, "b"_crc), 0);
	list.BlendAll(nullptr, 0);
	const Vyn::SScreenFXRenderCopy* copy = list.MakeRenderCopy(lists);
	ASSERT_NE(copy, nullptr);
	ASSERT_EQ(copy->count, 2u);
	list.Clear(nullptr);
	// The clones are the frame's own: the list's states are gone, the copy still reads.
	EXPECT_EQ(copy->entries[0].id, "a"_crc);
	EXPECT_EQ(static_cast<const Gfx::CVignetteFXPropsState&>(*copy->entries[0].current).alpha, 0.5f);
	EXPECT_EQ(copy->entries[1].type, "Fog"_crc);
	// The fog reads the depth only while it has a strength.
	EXPECT_FALSE(copy->AnyNeedsDepth());
}

// The functions over one list for viewport 0 ("viewport" absent or 0) and none for any other id.
struct OneList final : Vyn::IScreenFxLists
{
	Vyn::CScreenFXList* FindList(uint32_t id) override { return id == 0 ? &list : nullptr; }
	uint32_t NowMs() override { return 0; }
	CScreenFXList list;
};

struct Caller
{
	Caller() { EXPECT_TRUE(script.SetScript("screen_fx_test"_crc, kTokens, nullptr, nullptr)); }
	static constexpr uint8_t kTokens[] = {1, 36};
	Script::CScript script;
};

TEST(ScreenFxFunctions, ReachTheViewportsListAndReportItInOrder)
{
	OneList lists;
	Vyn::CScreenFxScriptFunctions functions(lists);
	Caller caller;
	Script::CStruct elsewhere = Params("Vignette"_crc, "a"_crc);
	elsewhere.AddChecksum("viewport"_crc, "nowhere"_crc);
	EXPECT_FALSE(functions.ScreenFX_AddFXInstance(&elsewhere, &caller.script));
	EXPECT_FALSE(functions.ScreenFX_FxInstanceExists(&elsewhere, &caller.script));

	// No instance yet: an empty array.
	ASSERT_TRUE(functions.ScreenFX_GetActiveScreenFXInstances(nullptr, &caller.script));
	Script::CArray* reported = nullptr;
	ASSERT_TRUE(caller.script.GetParams()->GetArray(Vyn::kScreenFxInstancesKey, &reported));
	EXPECT_EQ(reported->GetSize(), 0u);

	Script::CStruct a = Params("Vignette"_crc, "a"_crc, 0.5f);
	a.AddInteger("viewport"_crc, 0);
	Script::CStruct b = Params("Bloom"_crc, "b"_crc);
	EXPECT_TRUE(functions.ScreenFX_AddFXInstance(&a, &caller.script));
	EXPECT_TRUE(functions.ScreenFX_AddFXInstance(&b, &caller.script));
	EXPECT_TRUE(functions.ScreenFX_FxInstanceExists(&b, &caller.script));
	EXPECT_TRUE(functions.ScreenFX_UpdateFXInstanceParams(&a, &caller.script));
	ASSERT_TRUE(functions.ScreenFX_GetActiveScreenFXInstances(nullptr, &caller.script));
	ASSERT_TRUE(caller.script.GetParams()->GetArray(Vyn::kScreenFxInstancesKey, &reported));
	ASSERT_EQ(reported->GetSize(), 2u);
	uint32_t name = 0, type = 0;
	EXPECT_TRUE(reported->GetStructure(0)->GetChecksum("name"_crc, &name));
	EXPECT_TRUE(reported->GetStructure(0)->GetChecksum("type"_crc, &type));
	EXPECT_EQ(name, "a"_crc);
	EXPECT_EQ(type, "Vignette"_crc);
	EXPECT_TRUE(reported->GetStructure(1)->GetChecksum("name"_crc, &name));
	EXPECT_EQ(name, "b"_crc);

	EXPECT_TRUE(functions.ScreenFX_RemoveFXInstance(&a, &caller.script));
	EXPECT_FALSE(functions.ScreenFX_RemoveFXInstance(&a, &caller.script));
	EXPECT_TRUE(functions.ScreenFX_ClearFXInstances(nullptr, &caller.script));
	EXPECT_FALSE(functions.ScreenFX_FxInstanceExists(&b, &caller.script));
}

// A back-buffer set's colour texture is the engine's main colour: an effect that reads the colour has the back buffer
// copied into it first; one that does not (the vignette) draws straight over it.
TEST(ScreenFxList, ABackBufferSetIsCopiedBeforeAnEffectThatReadsIt)
{
	RenderTestSupport::RecordingDevice made;
	auto rig = TestSupport::MakeScreenRig(made.device, 64, 48, true);
	Vyn::CRenderTargetSet set{
	    {.device = made.device, .engineTargets = rig->core.GetTargets(), .caps = rig->core.GetCaps()}};
	set.Create(64, 48, 0, Vyn::kTargetBackBuffer);
	EXPECT_EQ(set.GetTexture(Vyn::kBufferColor), rig->core.GetTargets().mainColor.texture);
	Vyn::CNodeListManager lists(rig->core, {.extraKilobytes = 64});
	CScreenFXList list;
	list.AddInstance(Params("Vignette"_crc, "v"_crc), 0);
	Script::CStruct colour = Params(kColourTransform, "c"_crc);
	colour.AddFloat("saturation"_crc, 0.5f);
	list.AddInstance(colour, 0);
	list.BlendAll(&set, 0);
	const Vyn::SScreenFXRenderCopy* copy = list.MakeRenderCopy(lists);
	ASSERT_NE(copy, nullptr);
	Gfx::CScreenFxRandom random;
	made.device.ClearEvents();
	made.device.BeginScene();
	copy->RenderAll(
	    set,
	    {.core = rig->core, .passes = rig->passes, .builtins = rig->builtins, .random = random, .noiseTexture = {}});
	made.device.EndScene();
	std::vector<Host::DeviceCall> calls;
	for (const Host::DeviceEvent& event : made.device.GetEvents())
		if (event.call == Host::DeviceCall::StretchRect || event.call == Host::DeviceCall::DrawUP)
			calls.push_back(event.call);
	EXPECT_EQ(calls, (std::vector<Host::DeviceCall>{Host::DeviceCall::DrawUP, Host::DeviceCall::StretchRect,
	                                                Host::DeviceCall::DrawUP}));
	EXPECT_NE(set.GetState() & Vyn::kResolvedColor, 0u);
}

struct NoScript final : Vyn::IViewportScript
{
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
};

struct BaseFactory final : Vyn::IViewportFactory
{
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		return std::make_unique<Vyn::CViewport>(rect);
	}
};

struct DrawSource final : Vyn::IScreenFxDrawSource
{
	explicit DrawSource(const Gfx::SScreenFxDraw& with) : draw(with) {}
	const Gfx::SScreenFxDraw* GetScreenFxDraw() override { return &draw; }
	uint32_t NowMs() override { return 0; }
	Gfx::SScreenFxDraw draw;
};

// A platform viewport over its own targets with the screen effects' draw side, on the recording device.
struct ViewportRig
{
	explicit ViewportRig(uint32_t targetFlags)
	    : rig(TestSupport::MakeScreenRig(made.device, 64, 48, true)), source({.core = rig->core,
	                                                                          .passes = rig->passes,
	                                                                          .builtins = rig->builtins,
	                                                                          .random = random,
	                                                                          .noiseTexture = {}}),
	      viewport({rig->core, sets, viewports, rig->values, nullptr, nullptr, &source}, {0.0f, 0.0f, 64.0f, 48.0f},
	               &camera)
	{
		viewport.CreateTargets(64, 48, 0, targetFlags, nullptr, nullptr);
	}
	// A colour transform, which reads the picture, copied into a frame.
	const Vyn::SScreenFXRenderCopy* CopyColourTransform()
	{
		Script::CStruct colour = Params(kColourTransform, "c"_crc);
		colour.AddFloat("saturation"_crc, 0.5f);
		EXPECT_TRUE(viewport.GetScreenFXList().AddInstance(colour, 0));
		return viewport.CopyFrameEffects(lists);
	}
	void Draw(const Vyn::SScreenFXRenderCopy* copy)
	{
		made.device.ClearEvents();
		made.device.BeginScene();
		viewport.DrawFrameEffects(copy);
		made.device.EndScene();
	}

	RenderTestSupport::RecordingDevice made;
	std::unique_ptr<TestSupport::BuiltinShaderRig> rig;
	Vyn::CRenderTargetSets sets;
	NoScript script;
	BaseFactory factory;
	TestSupport::NoPresents presents;
	Vyn::CViewportManager viewports{{script, factory, presents, rig->values}};
	Gfx::CScreenFxRandom random;
	DrawSource source;
	Gfx::Camera camera{viewports.GetScreenAngles()};
	Vyn::CXenonViewport viewport;
	Vyn::CNodeListManager lists{rig->core, {.extraKilobytes = 64}};
};

// A frame's copy is drawn with the targets the viewport has when it is drawn: none once they are released (nothing is
// drawn from the freed set), the new ones once they are made again at another size.
TEST(ScreenFxViewport, EffectsDrawWithTheTargetsTheViewportHasWhenDrawn)
{
	enum class Change
	{
		None,
		Released,
		Resized
	};
	const struct
	{
		const char* what;
		Change change;
		size_t draws;
	} cases[] = {{"kept", Change::None, 1}, {"released", Change::Released, 0}, {"resized", Change::Resized, 1}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		ViewportRig at(Vyn::kTargetBackBuffer);
		const Vyn::SScreenFXRenderCopy* copy = at.CopyColourTransform();
		ASSERT_EQ(Vyn::GetRenderCount(copy), 1u);
		if (c.change == Change::Released)
			at.viewport.ReleaseTargets();
		if (c.change == Change::Resized)
			at.viewport.CreateTargets(32, 24, 0, Vyn::kTargetBackBuffer, nullptr, nullptr);
		at.Draw(copy);
		EXPECT_EQ(at.made.device.GetEvents(Host::DeviceCall::DrawUP).size(), c.draws);
		EXPECT_EQ(at.made.device.GetEvents(Host::DeviceCall::StretchRect).size(), c.draws);
	}
}

// The effects draw into the set's colour target, the back buffer or a texture viewport's own texture, and read the
// picture from the scene colour it is copied into (never the texture they draw into; a set that draws into the scene
// colour itself draws none); the screen-effect switch the frame build refreshes from its global turns them off.
TEST(ScreenFxViewport, EffectsDrawIntoTheViewportsTargetWhileTheSwitchIsOn)
{
	const struct
	{
		const char* what;
		uint32_t targetFlags;
		bool switchOn;
		size_t draws;
	} cases[] = {{"back buffer", Vyn::kTargetBackBuffer, true, 1},
	             {"texture", 0, true, 1},
	             {"switched off", Vyn::kTargetBackBuffer, false, 0},
	             {"texture switched off", 0, false, 0},
	             {"drawing into the scene colour itself", Vyn::kTargetShareEngine, true, 0}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		ViewportRig at(c.targetFlags);
		const Vyn::SScreenFXRenderCopy* copy = at.CopyColourTransform();
		at.rig->core.SetScreenEffectsOn(c.switchOn);
		at.Draw(copy);
		const Host::RecordingGraphicsDevice& device = at.made.device;
		ASSERT_EQ(device.GetEvents(Host::DeviceCall::DrawUP).size(), c.draws);
		if (c.draws == 0)
			continue;
		const Vyn::CRenderTargetSet& set = *at.viewport.GetTargets();
		const Vyn::SEngineTargets& engine = at.rig->core.GetTargets();
		const Host::SurfaceHandle target = set.GetSurface(Vyn::kBufferColor);
		bool drewIntoTarget = false;
		for (const Host::DeviceEvent& event : device.GetEvents(Host::DeviceCall::SetRenderTarget))
			drewIntoTarget = drewIntoTarget || (event.words[0] == 0 && event.words[1] == target.value);
		EXPECT_TRUE(drewIntoTarget);
		const auto copies = device.GetEvents(Host::DeviceCall::StretchRect);
		ASSERT_EQ(copies.size(), 1u);
		EXPECT_EQ(copies[0].words[1], engine.mainColor.surface.value);
		bool readScene = false;
		for (const Host::DeviceEvent& event : device.GetEvents(Host::DeviceCall::SetTexture))
		{
			readScene = readScene || event.words[1] == engine.mainColor.texture.value;
			if (set.GetTexture(Vyn::kBufferColor) != engine.mainColor.texture)
			{
				EXPECT_NE(event.words[1], set.GetTexture(Vyn::kBufferColor).value);
			}
		}
		EXPECT_TRUE(readScene);
	}
}

} // namespace ScreenFxListTests
