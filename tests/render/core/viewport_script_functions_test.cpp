// The screen-mode and viewport script functions over a viewports' owner with
// one screen mode and one style: their main paths, the results they add to
// the calling script, the refusals of calls that lack a required key, and
// the rows' registration.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "log_capture.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"
#include "render/core/viewport_script_functions.h"

namespace ViewportFunctionTests
{

using Crc::NameChecksum;
using F = Vyn::CViewportScriptFunctions;

// A viewport that lands every point on (10, 20) at depth 0.5.
struct FixedViewport final : Vyn::CViewport
{
	explicit FixedViewport(const Vyn::SViewportRect& rect) : CViewport(rect) {}
	float TransformToScreen(const Mth::Vector&, Vyn::SScreenPoint& out, bool) override
	{
		out = {10.0f, 20.0f, 0.5f};
		return 1.0f;
	}
};

// The manager asks this factory for its viewports, so a viewport the tests look up by id projects
// to the known point.
struct Factory final : Vyn::IViewportFactory
{
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		return std::make_unique<FixedViewport>(rect);
	}
};

// The count stands still, so no destroyed viewport grows old enough to be reaped; after a destroy,
// the lookups fail because of the viewport's state and not because it was freed.
struct Presents final : Vyn::IPresentCount
{
	uint64_t GetPresentCount() override { return 0; }
};

// The globals answer 0, so what the screen functions find comes from `data` alone. The fixture
// fills it, and GetScreenData hands out its address rather than a copy.
struct ScriptData final : Vyn::IViewportScript
{
	const Script::CStruct* GetScreenData() override { return &data; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
	Script::CStruct data;
};

// Records the calls in place of acting on them. An added row keeps the argument order of Add (id,
// texture dictionary, texture, viewport id), and the pass-through test compares against that
// order.
struct Overrides final : Vyn::IViewportTextureOverrides
{
	bool Add(uint32_t id, uint32_t texDict, uint32_t texture, uint32_t viewportId) override
	{
		added.push_back({id, texDict, texture, viewportId});
		return true;
	}
	void Remove(uint32_t id) override { removed.push_back(id); }
	std::vector<std::vector<uint32_t>> added;
	std::vector<uint32_t> removed;
};

// A calling script of one empty line whose parameters take the results.
struct Caller
{
	// EXPECT and not ASSERT: a fatal assertion returns from its function with a value-less return,
	// which does not compile in a constructor.
	Caller() { EXPECT_TRUE(script.SetScript(NameChecksum("viewport_test"), kTokens, nullptr, nullptr)); }
	// Static storage, so the pointer given to SetScript stays valid for as long as any script made
	// from it.
	static constexpr uint8_t kTokens[] = {1, 36};
	Script::CScript script;
};

// The members depend on their order: they are constructed from top to bottom and destroyed in
// reverse, so what the manager and the functions are built from comes first and goes last. The
// screen data is still empty when the manager is constructed; the constructor body fills it
// afterwards.
struct Fixture
{
	Fixture()
	{
		// The array gets its size and element type before slot 0 is filled. Its only mode carries
		// an id and no viewport entries, which is enough for a mode switch by name.
		auto* modes = new Script::CArray;
		modes->SetSizeAndType(1, Script::ESymbolType::Structure);
		auto* wide = new Script::CStruct;
		wide->AddChecksum(NameChecksum("id"), NameChecksum("wide"));
		modes->SetStructure(0, wide);
		script.data.AddArrayPointer(Vyn::kScreenModesKey, modes);
		// No properties are given, so the viewport stays active. As the only one, it is index 0
		// for the calls that name no viewport.
		viewports.CreateViewport(NameChecksum("main"), 0, 0, nullptr);
	}

	ScriptData script;
	Factory factory;
	Presents presents;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CViewportManager viewports{{script, factory, presents, values}};
	Overrides overrides;
	// Calls reach the manager and the recorder through this object, so a test can act through a
	// script function and check the result directly on `viewports` or `overrides`.
	F functions{viewports, overrides};
	Caller caller;
};

TEST(ViewportFunctions, TheRowsRegisterUnderTheirNames)
{
	Fixture f;
	Script::CFunctionRegistry registry;
	EXPECT_TRUE(registry.AddScriptFunctions(F::Rows(), f.functions));
	// The removal count has to equal the size of the table, so a row lost on the way in fails here
	// even if the registration reported success.
	EXPECT_EQ(registry.RemoveOwner(&f.functions), F::Rows().size());
}

TEST(ViewportFunctions, ScreenModeIsSetAndReadBack)
{
	Fixture f;
	Script::CStruct params;
	// The mode name is passed under key 0, not under a named key.
	params.AddChecksum(0, NameChecksum("wide"));
	EXPECT_TRUE(f.functions.SetScreenMode(&params, &f.caller.script));
	// Reading takes no parameters, so null is fine here. The answer is added to the parameters of
	// the calling script, which is why that one has to be real.
	EXPECT_TRUE(f.functions.GetScreenMode(nullptr, &f.caller.script));
	uint32_t mode = 0;
	EXPECT_TRUE(f.caller.script.GetParams()->GetChecksum(NameChecksum("screen_mode"), &mode));
	EXPECT_EQ(mode, NameChecksum("wide"));
}

TEST(ViewportFunctions, ViewportsAreCreatedFoundAndDestroyed)
{
	Fixture f;
	Script::CStruct create;
	create.AddChecksum(NameChecksum("style"), NameChecksum("full"));
	create.AddInteger(NameChecksum("priority"), 3);
	create.AddChecksum(NameChecksum("id"), NameChecksum("pip"));
	// The flag is a name, the checksum of "false", and not an integer 0.
	create.AddChecksum(NameChecksum("active"), NameChecksum("false"));
	EXPECT_TRUE(f.functions.CreateViewport(&create, nullptr));
	// The lookup by id ignores whether the viewport is active; ViewportExists below does not.
	ASSERT_NE(f.viewports.FindViewport(NameChecksum("pip")), nullptr);

	Script::CStruct byId;
	byId.AddChecksum(NameChecksum("id"), NameChecksum("pip"));
	// Made inactive by its properties: it does not exist for scripts, yet the
	// projection by id still finds it.
	EXPECT_FALSE(f.functions.ViewportExists(&byId, nullptr));
	Script::CStruct project;
	// The projection and the property calls name their viewport under `viewport`, while
	// ViewportExists and DestroyViewport read `id`. A struct made for one pair does not serve the
	// other.
	project.AddChecksum(NameChecksum("viewport"), NameChecksum("pip"));
	project.AddVector(NameChecksum("pos"), 1.0f, 2.0f, 3.0f);
	EXPECT_TRUE(f.functions.GetViewport2DPosFrom3D(&project, &f.caller.script));
	float x = 0.0f;
	EXPECT_TRUE(f.caller.script.GetParams()->GetFloat(NameChecksum("posx"), &x));
	// The 10 is the x that FixedViewport returns for any point, so it shows the value travelled
	// from the viewport through the function into the caller's parameters.
	EXPECT_EQ(x, 10.0f);

	Script::CStruct activate;
	activate.AddChecksum(NameChecksum("viewport"), NameChecksum("pip"));
	activate.AddChecksum(NameChecksum("active"), NameChecksum("true"));
	EXPECT_TRUE(f.functions.SetViewportProperties(&activate, nullptr));
	EXPECT_TRUE(f.functions.ViewportExists(&byId, nullptr));

	EXPECT_TRUE(f.functions.DestroyViewport(&byId, nullptr));
	EXPECT_FALSE(f.functions.ViewportExists(&byId, nullptr));
}

TEST(ViewportFunctions, AProjectionOfAMissingViewportAddsNothing)
{
	Fixture f;
	Script::CStruct project;
	project.AddChecksum(NameChecksum("viewport"), NameChecksum("nowhere"));
	project.AddVector(NameChecksum("pos"), 1.0f, 2.0f, 3.0f);
	// The call succeeds even though there is no such viewport. A script can tell a miss only by
	// the absence of `posx`, so the fresh caller matters: a result left by an earlier projection
	// would look like a hit.
	EXPECT_TRUE(f.functions.GetViewport2DPosFrom3D(&project, &f.caller.script));
	EXPECT_FALSE(f.caller.script.GetParams()->HasComponentNamed(NameChecksum("posx")));
}

// One struct serves the five calls. The fixture's screen data holds no style "full", so this also
// shows that a prepass viewport is made when its style is not found.
TEST(ViewportFunctions, PrepassViewportsAreAddedAndRemoved)
{
	Fixture f;
	Script::CStruct params;
	params.AddChecksum(NameChecksum("viewport"), NameChecksum("main"));
	params.AddChecksum(NameChecksum("style"), NameChecksum("full"));
	EXPECT_FALSE(f.functions.PrepassViewportExists(&params, nullptr));
	EXPECT_TRUE(f.functions.AddPrepassViewport(&params, nullptr));
	EXPECT_TRUE(f.functions.PrepassViewportExists(&params, nullptr));
	EXPECT_TRUE(f.functions.RemovePrepassViewport(&params, nullptr));
	EXPECT_FALSE(f.functions.PrepassViewportExists(&params, nullptr));
}

TEST(ViewportFunctions, TheCameraOfAViewportIsMovedAndRead)
{
	Fixture f;
	std::unique_ptr<Gfx::Camera> camera = f.viewports.MakeCamera();
	Mth::Matrix turned;
	// The first row starts away from the identity, because the orientation set below is the
	// identity: without this a call that wrote nothing would pass.
	turned[0] = {0.0f, 0.0f, 1.0f, 0.0f};
	camera->SetMatrix(turned);
	f.viewports.FindViewport(NameChecksum("main"))->SetCamera(camera.get());

	// By index 0 among the active viewports.
	Script::CStruct orient;
	// The expected identity fixes the mapping: `left` becomes row 0, `up` row 1 and `at` row 2,
	// each with a fourth component of 0. Row 3 is left out of the check.
	orient.AddVector(NameChecksum("at"), 0.0f, 0.0f, 1.0f);
	orient.AddVector(NameChecksum("left"), 1.0f, 0.0f, 0.0f);
	orient.AddVector(NameChecksum("up"), 0.0f, 1.0f, 0.0f);
	EXPECT_TRUE(f.functions.SetViewportCameraOrient(&orient, nullptr));
	const Mth::Matrix& matrix = camera->GetMatrix();
	for (int row = 0; row < 3; ++row)
		for (int column = 0; column < 4; ++column)
			EXPECT_EQ(matrix[row][column], row == column ? 1.0f : 0.0f) << row << ", " << column;

	Script::CStruct move;
	move.AddChecksum(NameChecksum("viewport"), NameChecksum("main"));
	move.AddVector(NameChecksum("pos"), 4.0f, 5.0f, 6.0f);
	EXPECT_TRUE(f.functions.SetViewportCameraPos(&move, nullptr));
	// The position is read back from the caller's parameters and not from `move`, which already
	// held the same vector.
	EXPECT_TRUE(f.functions.GetViewportCameraPos(&move, &f.caller.script));
	Mth::Vector position;
	EXPECT_TRUE(f.caller.script.GetParams()->GetVector(NameChecksum("pos"), &position));
	EXPECT_EQ(position.y, 5.0f);
	EXPECT_TRUE(f.functions.GetViewportCameraOrient(&move, &f.caller.script));
	Mth::Vector at;
	EXPECT_TRUE(f.caller.script.GetParams()->GetVector(NameChecksum("at"), &at));
	EXPECT_EQ(at.z, 1.0f);
	// `camera` is declared after the fixture and so is deleted before it. The viewport has to let
	// go of it first, or the manager would be torn down with a pointer to a deleted camera.
	f.viewports.FindViewport(NameChecksum("main"))->SetCamera(nullptr);
}

TEST(ViewportFunctions, TwoDInThreeDParamsAndTextureOverridesPassThrough)
{
	Fixture f;
	Script::CStruct params;
	params.AddFloat(Vyn::kDistanceScaleKey, 4.0f);
	params.AddFloat(NameChecksum("min_scale"), 0.5f);
	EXPECT_TRUE(f.functions.Set2DIn3DSpaceParams(&params, nullptr));
	const Vyn::S2DIn3DParams& values = f.viewports.Get2DIn3DParams();
	EXPECT_EQ(values.distanceScale, 4.0f);
	// Not among the parameters given: it reads 3 beside the two values that were set.
	EXPECT_EQ(values.maxScale, 3.0f);
	EXPECT_EQ(values.minScale, 0.5f);

	Script::CStruct override;
	override.AddChecksum(NameChecksum("texture"), NameChecksum("screen"));
	override.AddChecksum(NameChecksum("viewportid"), NameChecksum("main"));
	override.AddChecksum(NameChecksum("id"), NameChecksum("tv"));
	EXPECT_TRUE(f.functions.CreateViewportTextureOverride(&override, nullptr));
	ASSERT_EQ(f.overrides.added.size(), 1u);
	// No texture dictionary was given, and it arrives as 0. The keys were added in another order,
	// so the match shows they are read by name.
	EXPECT_EQ(f.overrides.added[0],
	          (std::vector<uint32_t>{NameChecksum("tv"), 0, NameChecksum("screen"), NameChecksum("main")}));
	EXPECT_TRUE(f.functions.DestroyViewportTextureOverride(&override, nullptr));
	EXPECT_EQ(f.overrides.removed, std::vector<uint32_t>{NameChecksum("tv")});
}

// Each row leaves out one thing the call needs and expects both a false result and a log text that
// names it. For CreateViewport the empty struct reports the style, and only with a style does it
// get as far as the missing priority.
TEST(ViewportFunctions, CallsWithoutARequiredKeyAreRefused)
{
	using Call = bool (F::*)(Script::CStruct*, Script::CScript*);
	struct Case
	{
		const char* what;
		Call call;
		// A std::function and not a plain pointer, because one row captures `pos`. A null one
		// means the call gets an empty struct.
		std::function<void(Script::CStruct&)> fill;
		const char* said;
	};
	const auto pos = [](Script::CStruct& p) { p.AddVector(NameChecksum("pos"), 0.0f, 0.0f, 0.0f); };
	const auto style = [](Script::CStruct& p) { p.AddChecksum(NameChecksum("style"), NameChecksum("full")); };
	const Case cases[] = {
	    {"SetScreenMode", &F::SetScreenMode, nullptr, "no screen mode name"},
	    {"CreateViewport without a style", &F::CreateViewport, nullptr, "no style"},
	    {"CreateViewport without a priority", &F::CreateViewport, style, "no priority"},
	    {"DestroyViewport", &F::DestroyViewport, nullptr, "no id"},
	    {"ViewportExists", &F::ViewportExists, nullptr, "no id"},
	    {"SetViewportProperties", &F::SetViewportProperties, nullptr, "no viewport"},
	    {"GetViewport2DPosFrom3D", &F::GetViewport2DPosFrom3D, nullptr, "no pos"},
	    {"CreateViewportTextureOverride", &F::CreateViewportTextureOverride, nullptr, "no texture"},
	    {"DestroyViewportTextureOverride", &F::DestroyViewportTextureOverride, nullptr, "no id"},
	    {"AddPrepassViewport", &F::AddPrepassViewport, style, "no viewport"},
	    {"SetViewportCameraPos of a missing viewport", &F::SetViewportCameraPos,
	     [pos](Script::CStruct& p)
	     {
		     // The position is present, so the refusal can only come from the viewport's name.
		     pos(p);
		     p.AddChecksum(NameChecksum("viewport"), NameChecksum("nowhere"));
	     },
	     "no such viewport"},
	    {"SetViewportCameraOrient without vectors", &F::SetViewportCameraOrient,
	     [](Script::CStruct& p) { p.AddChecksum(NameChecksum("viewport"), NameChecksum("main")); },
	     "no at, left and up"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		// Capture starts after the fixture is built, so messages from the setup cannot satisfy the
		// check.
		LogTest::CLogCapture log;
		Script::CStruct params;
		if (c.fill)
			c.fill(params);
		// The inner parentheses are required: a function call binds tighter than `.*`.
		EXPECT_FALSE((f.functions.*c.call)(&params, &f.caller.script));
		EXPECT_TRUE(log.Contains(c.said)) << log.Text();
	}
}

} // namespace ViewportFunctionTests
