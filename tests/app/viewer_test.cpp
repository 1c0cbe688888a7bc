// The model viewer's menu and requests: the stick's direction shown on the menu's direction elements with its script
// run as the stick enters it, one button script a frame by the fixed order (the idle script without a button), and
// the reload scripts of the viewer object's requests in view mode 0 only.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/viewer.h"
#include "core/timer.h"
#include "frontend/element_kinds.h"
#include "frontend/frontend_services.h"
#include "frontend/null_services.h"
#include "frontend/screen_element.h"
#include "frontend/screen_element_manager.h"
#include "host/sys.h"
#include "interpreter_test_util.h"
#include "objects/model/object_tracker.h"
#include "objects/system/object_system.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"
#include "render/scene/scene_manager.h"

namespace ViewerTests
{

using ScriptTest::Name;

// The scripts the viewer runs, each recording its name through "PrintStruct": the menu's directions and buttons, its
// idle script and the two reload scripts.
std::vector<std::string>& Calls()
{
	static std::vector<std::string> calls;
	return calls;
}

bool RecordCall(Script::CStruct* params, Script::CScript*)
{
	const char* what = nullptr;
	if (params != nullptr && params->GetString(Name("what"), &what))
		Calls().push_back(what);
	return true;
}

std::string RecordingScripts()
{
	std::string source;
	const auto add = [&](const std::string& name, const std::string& label)
	{ source += "script " + name + "\n\tPrintStruct what = \"" + label + "\"\nendscript\n"; };
	for (const char* direction : Mdl::kMenuDirections)
		add(direction, direction);
	for (const Mdl::SMenuButton& button : Mdl::kMenuButtons)
		add(button.script, button.script);
	add("#0xCBB91022", "idle");
	add("#0xAA367CD1", "reload");
	add("#0x134A3735", "reload_other");
	add("#0x96539461", "select_held");
	add("#0x14B98D41", "select_up");
	for (size_t i = 0; i < std::size(Mdl::kViewerFlagButtons); ++i)
	{
		char name[16];
		std::snprintf(name, sizeof name, "#0x%08X", Mdl::kViewerFlagButtons[i].script);
		add(name, "flag" + std::to_string(i));
	}
	for (const char* user :
	     {"UserViewerSquare", "UserViewerCIRCLE", "UserViewerTRIANGLE", "UserViewerX", "UserViewerL1", "UserViewerL2"})
		add(user, user);
	return source;
}

class CPlainElement final : public Front::CScreenElement
{
public:
	using CScreenElement::CScreenElement;
};

struct SViewportWorld final : Vyn::IViewportScript, Vyn::IViewportFactory, Vyn::IPresentCount
{
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect&) override { return nullptr; }
	uint64_t GetPresentCount() override { return 0; }
};

class CViewerRig
{
public:
	CViewerRig()
	{
		Calls().clear();
		const Script::SFunctionRow rows[] = {{"PrintStruct", RecordCall}};
		EXPECT_TRUE(scripts.registry.AddScriptFunctions(rows));
		scripts.table.AddScriptFunction(Name("PrintStruct"),
		                                *scripts.registry.Functions().FindIndex(Name("PrintStruct")));
		scripts.Load(RecordingScripts());
		flag = scripts.table.NewSymbol(Mdl::kMenuFlag);
		flag->type = static_cast<uint8_t>(Script::ESymbolType::Integer);
		flag->value.integer = 1;

		elements = std::make_unique<Front::CScreenElementManager>(
		    Front::SFrontendServices{tracker, frontendScripts, clock, screen, projection});
		elements->RegisterElementKind(Front::kContainerElementType,
		                              [](Front::CScreenElementManager& owner) -> Front::CScreenElement*
		                              { return new CPlainElement(owner); });
		Script::CStruct props;
		EXPECT_TRUE(elements->CreateElement(Front::kContainerElementType, Mdl::kViewerMenu, &props).Get() != nullptr);
		for (const char* direction : Mdl::kMenuDirections)
		{
			Script::CStruct child;
			child.AddChecksum(Name("parent"), Mdl::kViewerMenu);
			EXPECT_TRUE(elements->CreateElement(Front::kContainerElementType, Name(direction), &child).Get() !=
			            nullptr);
		}
	}
	~CViewerRig()
	{
		viewer.reset();
		elements.reset();
	}

	// The alpha of each direction element, up, down, left, right.
	std::vector<float> Alphas() const
	{
		std::vector<float> alphas;
		for (const char* direction : Mdl::kMenuDirections)
			alphas.push_back(elements->GetElement(Name(direction)).GetAs<Front::CScreenElement>()->Target().alpha);
		return alphas;
	}

	ScriptTest::CScriptWorld scripts;
	Script::CSymbolTableEntry* flag = nullptr;
	Obj::CTracker tracker;
	Front::CProcessFrontendScripts frontendScripts;
	Front::CProcessElementClock clock;
	Front::CNullFrontendScreen screen{640.0f, 480.0f};
	Front::CNullElementProjection projection;
	std::unique_ptr<Front::CScreenElementManager> elements;

	SViewportWorld viewportWorld;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CViewportManager viewports{{viewportWorld, viewportWorld, viewportWorld, values}};
	Host::ManualCounter counter{1000};
	Sys::CFrameTimer timer{counter};
	std::unique_ptr<Obj::CObjectSystem> objects;
	Inp::Manager pads;
	Inp::Manager* input = &pads;
	Mdl::Manager* modules = nullptr;
	Tsk::Manager* tasks = nullptr;
	std::unique_ptr<Vyn::CSceneManager> scenes;
	App::SViewerServices services{objects, input, modules, tasks, viewports, scenes, timer, elements};
	std::unique_ptr<Mdl::CViewer> viewer = std::make_unique<Mdl::CViewer>(services);
};

TEST(ViewerMenu, TheStickLightsItsDirectionAndOneButtonScriptRunsAFrame)
{
	CViewerRig rig;
	constexpr float kLit = 1.0f;
	constexpr float kDim = 0.5f;
	struct SFrame
	{
		uint32_t buttons;
		std::array<int, 4> sticks; // right x, right y, left x, left y
		std::vector<float> alphas;
		std::vector<std::string> calls;
	};
	const SFrame frames[] = {
	    // Nothing held: the idle script, every direction dim.
	    {0, {0, 0, 0, 0}, {kDim, kDim, kDim, kDim}, {"idle"}},
	    // The left stick up (the larger axis) enters "up": its script once; the right stick is not the menu's.
	    {0, {120, 0, 30, -90}, {kLit, kDim, kDim, kDim}, {"viewer_menu_up", "idle"}},
	    {0, {0, 0, 30, -90}, {kLit, kDim, kDim, kDim}, {"idle"}},
	    // Right wins over a smaller down; within the dead zone nothing is lit.
	    {0, {0, 0, 80, 60}, {kDim, kDim, kDim, kLit}, {"viewer_menu_right", "idle"}},
	    {0, {0, 0, 50, -50}, {kDim, kDim, kDim, kDim}, {"idle"}},
	    // Several buttons: only the first in the order runs.
	    {Inp::kR2 | Inp::kCross | Inp::kDown, {0, 0, 0, 0}, {kDim, kDim, kDim, kDim}, {"viewer_menu_press_down"}},
	    {Inp::kR2 | Inp::kSquare, {0, 0, 0, 0}, {kDim, kDim, kDim, kDim}, {"viewer_menu_press_square"}},
	};
	for (size_t i = 0; i < std::size(frames); ++i)
	{
		const SFrame& f = frames[i];
		Calls().clear();
		rig.viewer->SetMenuInput(f.buttons, f.sticks);
		rig.viewer->MenuStep();
		EXPECT_EQ(Calls(), f.calls) << "frame " << i;
		EXPECT_EQ(rig.Alphas(), f.alphas) << "frame " << i;
	}

	// Without the menu element (or with the menu switched off) the task does nothing.
	rig.elements->DestroyElementById(Mdl::kViewerMenu, true, false, nullptr);
	Calls().clear();
	rig.viewer->SetMenuInput(Inp::kCross, {0, 0, 0, -120});
	rig.viewer->MenuStep();
	EXPECT_TRUE(Calls().empty());
}

TEST(ViewerMenu, SelectHandsThePadsButtonsToTheMenuWhileItShows)
{
	struct SCase
	{
		uint32_t held, pressed;
		int menuShown;
		uint32_t flags;      // the viewer's button flags after the frame
		uint32_t padPressed; // what the handlers after it see
		std::vector<std::string> calls;
	};
	const SCase cases[] = {
	    {Inp::kCross, Inp::kCross, 1, 0, Inp::kCross, {"select_up"}},
	    {Inp::kSelect | Inp::kCross, Inp::kCross, 0, Inp::kCross, Inp::kCross, {"select_held"}},
	    // The menu shows: it has the buttons and the sticks to itself.
	    {Inp::kSelect | Inp::kCross, Inp::kCross, 1, Inp::kCross, 0, {"select_held"}},
	};
	for (const SCase& c : cases)
	{
		CViewerRig rig;
		rig.flag->value.integer = c.menuShown;
		rig.viewer->Start();
		Inp::CPadData* pad = rig.pads.GetPad(0);
		pad->GetState().held = c.held;
		pad->GetState().pressed = c.pressed;
		pad->GetState().analogue[Inp::kLeftY] = 10;
		pad->GetHandlers().Process();
		EXPECT_EQ(rig.viewer->GetButtonFlags(), c.flags) << c.held << " menu " << c.menuShown;
		EXPECT_EQ(pad->GetState().pressed, c.padPressed) << c.held << " menu " << c.menuShown;
		EXPECT_EQ(pad->GetState().analogue[Inp::kLeftY], c.padPressed == 0 ? Inp::kStickCentre : 10);
		EXPECT_EQ(Calls(), c.calls) << c.held << " menu " << c.menuShown;
		rig.viewer->Stop();
	}
}

TEST(ViewerInput, UserScriptsRunInViewModeOneWhenSwitchedOn)
{
	struct SCase
	{
		int mode, switchedOn;
		uint32_t held, pressed;
		std::vector<std::string> calls;
	};
	const SCase cases[] = {
	    {1, 1, Inp::kSquare | Inp::kL1, Inp::kSquare | Inp::kL1, {"UserViewerSquare", "UserViewerL1"}},
	    // Circle held keeps the shoulders quiet; Select held the face buttons.
	    {1, 1, Inp::kCircle | Inp::kL2, Inp::kCircle | Inp::kL2, {"UserViewerCIRCLE"}},
	    {1, 1, Inp::kSelect | Inp::kCross | Inp::kL2, Inp::kCross | Inp::kL2, {"UserViewerL2"}},
	    {1, 0, Inp::kCross, Inp::kCross, {}},
	    {0, 1, Inp::kCross, Inp::kCross, {}},
	};
	for (const SCase& c : cases)
	{
		CViewerRig rig;
		// The menu is not shown: the pad stays the viewer's.
		rig.flag->value.integer = 0;
		Script::CSymbolTableEntry* on = rig.scripts.table.NewSymbol(0x89BEF647);
		on->type = static_cast<uint8_t>(Script::ESymbolType::Integer);
		on->value.integer = c.switchedOn;
		rig.viewer->SetViewMode(c.mode);
		rig.viewer->Start();
		Inp::CPadData* pad = rig.pads.GetPad(0);
		pad->GetState().held = c.held;
		pad->GetState().pressed = c.pressed;
		Calls().clear();
		pad->GetHandlers().Process();
		std::erase_if(Calls(), [](const std::string& call) { return call.starts_with("select_"); });
		EXPECT_EQ(Calls(), c.calls) << "mode " << c.mode << " held " << c.held;
		rig.viewer->Stop();
	}
}

// In view mode 1 with the user scripts switched on, the flag buttons pressed raise their viewer flags; the camera
// task's step runs the first one's script alone and clears them all.
TEST(ViewerInput, ViewerFlagsRunTheirFirstScriptInViewModeOne)
{
	struct SCase
	{
		int mode, switchedOn;
		uint32_t pressed;
		uint32_t flags;
		std::vector<std::string> calls;
	};
	const SCase cases[] = {
	    {1, 1, Inp::kR2, 1, {"flag0"}},
	    {1, 1, Inp::kStart, 8, {"flag3"}},
	    {1, 1, Inp::kR3 | Inp::kL3, 6, {"flag1"}},
	    // The other buttons raise none; the switch off or another mode raise none either.
	    {1, 1, Inp::kR1 | Inp::kUp, 0, {}},
	    {1, 0, Inp::kR2, 0, {}},
	    {0, 1, Inp::kR2, 0, {}},
	};
	for (const SCase& c : cases)
	{
		CViewerRig rig;
		rig.flag->value.integer = 0;
		Script::CSymbolTableEntry* on = rig.scripts.table.NewSymbol(0x89BEF647);
		on->type = static_cast<uint8_t>(Script::ESymbolType::Integer);
		on->value.integer = c.switchedOn;
		rig.viewer->SetViewMode(c.mode);
		rig.viewer->Start();
		Inp::CPadData* pad = rig.pads.GetPad(0);
		pad->GetState().held = c.pressed;
		pad->GetState().pressed = c.pressed;
		pad->GetHandlers().Process();
		EXPECT_EQ(rig.viewer->GetViewerFlags(), c.flags) << "mode " << c.mode << " pressed " << c.pressed;
		Calls().clear();
		rig.viewer->RunViewerFlags();
		EXPECT_EQ(Calls(), c.calls) << "mode " << c.mode << " pressed " << c.pressed;
		EXPECT_EQ(rig.viewer->GetViewerFlags(), 0u) << "the flags are cleared";
		rig.viewer->Stop();
	}
}

TEST(ViewerRequests, ReloadScriptsRunInViewModeZeroOnly)
{
	struct SCase
	{
		int mode;
		uint32_t requests;
		std::vector<std::string> calls;
	};
	const SCase cases[] = {
	    {0, 2, {"reload"}}, {0, 4, {"reload_other"}}, {0, 6, {"reload"}}, {1, 2, {}}, {0, 0, {}},
	};
	for (const SCase& c : cases)
	{
		CViewerRig rig;
		rig.viewer->SetViewMode(c.mode);
		rig.viewer->AddRequests(c.requests);
		rig.viewer->HandleRequests();
		EXPECT_EQ(Calls(), c.calls) << "mode " << c.mode << " requests " << c.requests;
		EXPECT_EQ(rig.viewer->GetRequests(), 0u) << "requests are consumed";
	}
}

} // namespace ViewerTests
