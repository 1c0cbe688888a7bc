// The viewports and screen modes over screen data built in memory: the
// initial viewports and the screen-mode switch that places them again,
// reaping after exactly five presented frames, entry order by priority,
// names, the 16 viewport bits, the bounded queue of deactivated viewports,
// properties, prepass and child viewports, and the screen angle.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"
#include "screen_data.h"

namespace ViewportTests
{

using Crc::NameChecksum;
using TestSupport::Floats;
using TestSupport::Initial;
using TestSupport::ModeViewport;
using TestSupport::Structures;
using TestSupport::Style;

// Property flags are given as the names "true" and "false", so the tests compare and pass
// checksums, not integers.
constexpr uint32_t kTrue = NameChecksum("true");
constexpr uint32_t kFalse = NameChecksum("false");

// A viewport that records what the manager asks of its targets.
struct RecordingViewport final : Vyn::CViewport
{
	explicit RecordingViewport(const Vyn::SViewportRect& rect) : CViewport(rect) {}
	// The base version is not called, so no real targets are made and the manager's requests can
	// be checked without a device. The size and flags of the latest call overwrite earlier ones,
	// while the counter tells a viewport that was never sized from one sized again.
	void CreateTargets(uint32_t w, uint32_t h, uint32_t, uint32_t f, CViewport* s, const Vyn::STargetRect*) override
	{
		++created;
		width = w;
		height = h;
		targetFlags = f;
		share = s;
	}
	void ReleaseTargets() override { ++released; }

	int created = 0;
	int released = 0;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t targetFlags = 0;
	CViewport* share = nullptr;
};

struct Factory final : Vyn::IViewportFactory
{
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		++made;
		return std::make_unique<RecordingViewport>(rect);
	}
	int made = 0;
};

// This is the clock of the reaping: a test moves `count` forward by hand, and as long as it does
// not, no destroyed viewport becomes old enough to be freed by age.
struct Presents final : Vyn::IPresentCount
{
	uint64_t GetPresentCount() override { return count; }
	uint64_t count = 0;
};

struct ScriptData final : Vyn::IViewportScript
{
	// With `present` false the manager gets null, which stands for a game without screen data.
	const Script::CStruct* GetScreenData() override { return present ? &data : nullptr; }
	uint32_t GetChecksumGlobal(uint32_t name) override
	{
		const auto found = names.find(name);
		// An absent global reads as 0, and the name test relies on the manager taking 0 as "no
		// name given".
		return found != names.end() ? found->second : 0;
	}
	float GetFloatGlobal(uint32_t name) override { return name == Vyn::kCameraFovGlobal ? 72.0f : 0.0f; }

	Script::CStruct data;
	bool present = true;
	std::map<uint32_t, uint32_t> names;
};

// A screen mode of two viewport entries, with resolution constants (2, 3).
Script::CStruct* Mode(const char* id, Script::CStruct* first, Script::CStruct* second)
{
	Script::CStruct* mode = TestSupport::Mode(id, {first, second});
	mode->AddPair(Vyn::kResolutionConstantsKey, 2.0f, 3.0f);
	return mode;
}

// Two viewports (ids 0 and 1): "single" shows 0 on the whole screen and keeps
// 1 inactive; "split" shows them side by side.
struct Fixture
{
	// `full` replaces the whole-screen style when given.
	explicit Fixture(Script::CStruct* full = nullptr)
	{
		auto* styles = new Script::CStruct;
		// Style rectangles are fractions of the 1280 x 720 screen: a width of 0.5 gives 640
		// pixels, and a height of 1 gives 720.
		styles->AddStructurePointer(NameChecksum("full"), full != nullptr ? full : Style({0.0f, 0.0f, 1.0f, 1.0f}));
		styles->AddStructurePointer(NameChecksum("left"), Style({0.0f, 0.0f, 0.5f, 1.0f}));
		styles->AddStructurePointer(NameChecksum("right"), Style({0.5f, 0.0f, 0.5f, 1.0f}));
		Script::CStruct& data = script.data;
		data.AddStructurePointer(Vyn::kStylesKey, styles);
		data.AddChecksum(Vyn::kDefaultScreenModeKey, NameChecksum("single"));
		data.AddArrayPointer(
		    Vyn::kScreenModesKey,
		    Structures({Mode("single", ModeViewport(0, "full", true), ModeViewport(1, "full", false)),
		                Mode("split", ModeViewport(0, "left", true), ModeViewport(1, "right", true))}));
		// This only lists the two viewports. Nothing is made until InitViewports runs, so tests
		// that skip that call start with an empty table and see just the entries they create.
		data.AddArrayPointer(Vyn::kInitialViewportsKey, Structures({Initial(0, 0), Initial(1, 1)}));
	}

	// The cast holds because Factory makes nothing but RecordingViewport. The id must belong to a
	// live viewport: the lookup result is dereferenced unchecked, and it is null for unknown and
	// destroyed ones.
	RecordingViewport& Recorded(uint32_t id) { return static_cast<RecordingViewport&>(*viewports.FindViewport(id)); }

	ScriptData script;
	Factory factory;
	Presents presents;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects}; // 1280 x 720
	// Built from the members above it, so it has to stay last: they are constructed before it and
	// outlive it.
	Vyn::CViewportManager viewports{{script, factory, presents, values}};
};

TEST(Viewports, InitialViewportsTakeTheDefaultModesStylesAndActiveFlags)
{
	Fixture f;
	f.viewports.InitViewports();
	ASSERT_EQ(f.viewports.GetEntryCount(), 2u);
	EXPECT_EQ(f.viewports.GetScreenMode(), NameChecksum("single"));

	RecordingViewport& shown = f.Recorded(0);
	// The whole flag word is compared, so a stray flag fails as well as a missing one.
	EXPECT_EQ(shown.GetFlags(), Vyn::kViewportInitial | Vyn::kViewportActive);
	EXPECT_EQ(shown.created, 1);
	EXPECT_EQ(shown.width, 1280u);
	EXPECT_EQ(shown.height, 720u);
	EXPECT_EQ(shown.targetFlags, 0x81u);
	// The hidden viewport is listed but not sized: the mode does not apply its style.
	RecordingViewport& hidden = f.Recorded(1);
	EXPECT_EQ(hidden.GetFlags(), Vyn::kViewportInitial);
	EXPECT_EQ(hidden.created, 0);
	EXPECT_EQ(f.viewports.GetNumActiveViewports(), 1u);
	// The index counts active viewports only, so the hidden entry takes no number.
	EXPECT_EQ(f.viewports.GetActiveViewport(0), &shown);

	// A second start makes no viewport twice.
	f.viewports.InitViewports();
	EXPECT_EQ(f.viewports.GetEntryCount(), 2u);
}

// The cases run a bad style through the full path: it replaces "full", which the default mode puts
// on viewport 0. The rectangle, the size asked for the targets and the texture rectangle must then
// all be finite and within the pixel limit.
TEST(Viewports, StyleValuesThatAreNotFiniteOrTooLargeAreRefusedOrClamped)
{
	constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float kInf = std::numeric_limits<float>::infinity();
	constexpr float kMax = static_cast<float>(Vyn::kMaxViewportPixels);
	constexpr uint32_t kTextureRectKey = 0x8f6816e4u;
	struct Case
	{
		const char* what;
		// Four fractions of the screen: x, y, width and height. It is always given, while an empty
		// optional below leaves its key out of the style.
		std::vector<float> rect;
		std::optional<float> resolution;
		std::optional<int32_t> width;
		std::optional<int32_t> height;
		std::vector<float> texture; // empty: none given
		Vyn::SViewportRect expectRect;
		Vyn::SViewportRect expectTexture;
	};
	// With a resolution of 1, a rectangle of {0, 0, 0.5, 1} gives 0.5 x 1280 = 640 by 720. A width
	// of 3e38 times 1280 passes the largest float and becomes infinite; times a resolution of 0
	// that is not a number, and the expected width is 0. Integer sizes replace the computed ones
	// and are clamped too: -5 becomes 0 and two thousand million becomes the limit. Positions are
	// clamped on both sides, sizes never go below 0.
	const Case cases[] = {
	    {"NaN in the rectangle: the default rectangle",
	     {0.0f, kNaN, 0.5f, 1.0f},
	     {},
	     {},
	     {},
	     {},
	     {0, 0, 1280, 720},
	     {0, 0, 1280, 720}},
	    {"infinite resolution: 1", {0.0f, 0.0f, 0.5f, 1.0f}, kInf, {}, {}, {}, {0, 0, 640, 720}, {0, 0, 640, 720}},
	    {"NaN resolution: 1", {0.0f, 0.0f, 0.5f, 1.0f}, kNaN, {}, {}, {}, {0, 0, 640, 720}, {0, 0, 640, 720}},
	    {"huge sizes and positions",
	     {-1e30f, 1e30f, 1e30f, 1e30f},
	     {},
	     {},
	     {},
	     {},
	     {-kMax, kMax, kMax, kMax},
	     {0, 0, kMax, kMax}},
	    {"an overflow times a zero resolution",
	     {0.0f, 0.0f, 3e38f, 1.0f},
	     0.0f,
	     {},
	     {},
	     {},
	     {0, 0, 0, 0},
	     {0, 0, 0, 0}},
	    {"negative and huge integer sizes",
	     {0.0f, 0.0f, 1.0f, 1.0f},
	     {},
	     -5,
	     2'000'000'000,
	     {},
	     {0, 0, 0, kMax},
	     {0, 0, 0, kMax}},
	    {"NaN in the texture rectangle: the target's",
	     {0.0f, 0.0f, 1.0f, 1.0f},
	     {},
	     {},
	     {},
	     {1.0f, kNaN, 2.0f, 3.0f},
	     {0, 0, 1280, 720},
	     {0, 0, 1280, 720}},
	    {"huge texture rectangle",
	     {0.0f, 0.0f, 1.0f, 1.0f},
	     {},
	     {},
	     {},
	     {-1e20f, 0.0f, 1e20f, 4.0f},
	     {0, 0, 1280, 720},
	     {-kMax, 0, kMax, 4}},
	};
	for (const Case& test : cases)
	{
		auto* style = new Script::CStruct;
		style->AddArrayPointer(NameChecksum("rect"), Floats({test.rect[0], test.rect[1], test.rect[2], test.rect[3]}));
		if (test.resolution)
			style->AddFloat(NameChecksum("resolution"), *test.resolution);
		if (test.width)
			style->AddInteger(NameChecksum("width"), *test.width);
		if (test.height)
			style->AddInteger(NameChecksum("height"), *test.height);
		if (!test.texture.empty())
			style->AddArrayPointer(kTextureRectKey,
			                       Floats({test.texture[0], test.texture[1], test.texture[2], test.texture[3]}));
		// A new fixture for each case, since its constructor is what puts the style into the
		// screen data.
		Fixture f(style);
		f.viewports.InitViewports();
		const RecordingViewport& shown = f.Recorded(0);
		const Vyn::SViewportRect rect = shown.GetRect();
		EXPECT_EQ(rect.x, test.expectRect.x) << test.what;
		EXPECT_EQ(rect.y, test.expectRect.y) << test.what;
		EXPECT_EQ(rect.w, test.expectRect.w) << test.what;
		EXPECT_EQ(rect.h, test.expectRect.h) << test.what;
		// The targets must get the clamped size. Converting a negative, infinite or not-a-number
		// float to an unsigned integer is undefined, so the limits have to be applied before the
		// conversion.
		EXPECT_EQ(shown.width, static_cast<uint32_t>(test.expectRect.w)) << test.what;
		EXPECT_EQ(shown.height, static_cast<uint32_t>(test.expectRect.h)) << test.what;
		// Without a usable texture rectangle this is the target itself: origin 0, 0 and its size.
		// It does not follow the viewport's position, as the case with huge positions shows.
		const Vyn::SViewportRect texture = shown.GetTextureRect();
		EXPECT_EQ(texture.x, test.expectTexture.x) << test.what;
		EXPECT_EQ(texture.y, test.expectTexture.y) << test.what;
		EXPECT_EQ(texture.w, test.expectTexture.w) << test.what;
		EXPECT_EQ(texture.h, test.expectTexture.h) << test.what;
	}
}

TEST(ViewportIds, ANameOrASmallIntegerUnderTheKey)
{
	const uint32_t key = NameChecksum("viewport");
	struct Case
	{
		const char* what;
		// The key is a parameter because a lambda that captures it would not convert to a plain
		// function pointer.
		void (*fill)(Script::CStruct&, uint32_t key);
		bool read;
		uint32_t id;
	};
	const Case cases[] = {
	    {"a name", [](Script::CStruct& s, uint32_t k) { s.AddChecksum(k, NameChecksum("left")); }, true,
	     NameChecksum("left")},
	    {"an integer", [](Script::CStruct& s, uint32_t k) { s.AddInteger(k, 3); }, true, 3},
	    {"a negative integer keeps its bits", [](Script::CStruct& s, uint32_t k) { s.AddInteger(k, -1); }, true,
	     0xFFFFFFFFu},
	    {"a float", [](Script::CStruct& s, uint32_t k) { s.AddFloat(k, 1.0f); }, false, 77},
	    {"another key", [](Script::CStruct& s, uint32_t) { s.AddInteger(NameChecksum("id"), 2); }, false, 77},
	};
	for (const Case& test : cases)
	{
		Script::CStruct params;
		test.fill(params, key);
		// 77 marks the output as untouched: a failed read must return false and leave the caller's
		// value, so a default set beforehand survives.
		uint32_t id = 77;
		EXPECT_EQ(Vyn::ReadViewportId(&params, key, id), test.read) << test.what;
		EXPECT_EQ(id, test.id) << test.what;
	}
	uint32_t id = 77;
	// Null parameters count as a failed read and are not dereferenced.
	EXPECT_FALSE(Vyn::ReadViewportId(nullptr, key, id));
	EXPECT_EQ(id, 77u);
}

TEST(Viewports, WithoutScreenDataNothingIsMade)
{
	Fixture f;
	f.script.present = false;
	f.viewports.InitViewports();
	EXPECT_EQ(f.viewports.GetEntryCount(), 0u);
	f.viewports.SetScreenMode(NameChecksum("split"));
	// The mode is remembered even though there is no data to apply it from.
	EXPECT_EQ(f.viewports.GetScreenMode(), NameChecksum("split"));
}

TEST(Viewports, AScreenModeSwitchRebuildsTheViewportsItLists)
{
	Fixture f;
	f.viewports.InitViewports();
	f.viewports.SetScreenMode(NameChecksum("split"));

	struct Expect
	{
		uint32_t id;
		int released;
		float x;
		uint32_t width;
	};
	// The half-width styles give 0.5 x 1280 = 640, which is both the width of each viewport and
	// the left edge of the second. Each has been released once by now, even viewport 1, which had
	// no targets before the switch: ReleaseTargets has to cope with nothing to release.
	for (const Expect e : {Expect{0, 1, 0.0f, 640u}, Expect{1, 1, 640.0f, 640u}})
	{
		SCOPED_TRACE(e.id);
		RecordingViewport& viewport = f.Recorded(e.id);
		EXPECT_EQ(viewport.released, e.released);
		EXPECT_EQ(viewport.width, e.width);
		EXPECT_EQ(viewport.height, 720u);
		EXPECT_EQ(viewport.GetRect().x, e.x);
		EXPECT_EQ(viewport.GetRect().w, static_cast<float>(e.width));
		EXPECT_TRUE(viewport.IsActive());
	}
	EXPECT_EQ(f.viewports.GetResolutionConstants()[0], 2.0f);
	EXPECT_EQ(f.viewports.GetResolutionConstants()[1], 3.0f);

	// Back to one viewport: the second is made inactive and keeps what it had.
	f.viewports.SetScreenMode(NameChecksum("single"));
	EXPECT_EQ(f.Recorded(0).width, 1280u);
	EXPECT_FALSE(f.Recorded(1).IsActive());
	// Still the one creation from "split": hiding a viewport neither sizes it again nor gives it
	// the whole-screen style the mode names for it.
	EXPECT_EQ(f.Recorded(1).created, 1);
	EXPECT_EQ(f.viewports.GetNumActiveViewports(), 1u);
}

TEST(Viewports, ADestroyedViewportIsFreedAfterExactlyFivePresentedFrames)
{
	Fixture f;
	f.viewports.InitViewports();
	f.presents.count = 10;
	// The count at this moment, 10, is what the age is measured from.
	f.viewports.DestroyViewport(0);
	// The id stops resolving at once, although the entry and its viewport stay in the table until
	// they are reaped.
	EXPECT_EQ(f.viewports.FindViewport(0), nullptr);
	// Goes through the entries because the lookup no longer finds it. The reference is only good
	// until the reap below frees the viewport.
	const Vyn::CViewport& destroyed = *f.viewports.GetEntries()[0]->viewport;
	// Masking both flags and comparing with one checks two things: destroyed is set and active is
	// cleared.
	EXPECT_EQ(destroyed.GetFlags() & (Vyn::kViewportDestroyed | Vyn::kViewportActive), Vyn::kViewportDestroyed);

	// Counts 10 to 14 are ages 0 to 4, and the entry must survive each reap. At 15 the age is 5
	// and it goes, so both sides of the limit are covered.
	for (uint64_t presented = 10; presented < 15; ++presented)
	{
		f.presents.count = presented;
		f.viewports.ReapDestroyedViewports();
		ASSERT_EQ(f.viewports.GetEntryCount(), 2u) << "freed " << presented - 10 << " frames after";
	}
	f.presents.count = 15;
	f.viewports.ReapDestroyedViewports();
	EXPECT_EQ(f.viewports.GetEntryCount(), 1u);
	EXPECT_NE(f.viewports.FindViewport(1), nullptr);
}

TEST(Viewports, AScreenModeSwitchFreesDestroyedViewportsAtOnce)
{
	Fixture f;
	f.viewports.InitViewports();
	f.viewports.DestroyViewport(1);
	// The present count has not moved since the destroy, so age cannot be what frees the viewport
	// here.
	f.viewports.SetScreenMode(NameChecksum("split"));
	// "split" lists viewport 1 as active, yet the switch does not bring it back: a mode places
	// existing viewports and makes none.
	EXPECT_EQ(f.viewports.GetEntryCount(), 1u);
	// The freed viewport left the queue of deactivated viewports with it.
	EXPECT_TRUE(f.viewports.TakeDeactivated().empty());
	// The overrides hear of both: 0's targets were made again, 1's freed.
	EXPECT_EQ(f.viewports.TakeTargetsReleased(), (std::vector<uint32_t>{0, 1}));
	EXPECT_TRUE(f.viewports.TakeTargetsReleased().empty());
}

// 100 and 101 share priority 5 and keep their creation order, 102 with 2 goes before them although
// it came later, and 103 with 9 goes last.
TEST(Viewports, EntriesAreOrderedByPriorityAndEqualOnesByCreation)
{
	Fixture f;
	f.viewports.CreateViewport(100, NameChecksum("full"), 5, nullptr);
	f.viewports.CreateViewport(101, NameChecksum("full"), 5, nullptr);
	f.viewports.CreateViewport(102, NameChecksum("full"), 2, nullptr);
	f.viewports.CreateViewport(103, NameChecksum("full"), 9, nullptr);
	std::vector<uint32_t> order;
	for (const auto& entry : f.viewports.GetEntries())
		order.push_back(entry->id);
	EXPECT_EQ(order, (std::vector<uint32_t>{102, 100, 101, 103}));
}

TEST(Viewports, NamesComeFromTheIdOrTheNameGlobals)
{
	struct Case
	{
		const char* what;
		uint32_t id;
		bool global;
		uint32_t name;
	};
	// An id below 32 first looks for a global called "Viewport5_name" in the case of id 5. A value
	// there is the name; otherwise the name is the checksum of "Viewport5". From 32 up the id is
	// already a name and no global is needed.
	const uint32_t custom = NameChecksum("cockpit");
	for (const Case c : {Case{"a small id without a global", 5, false, NameChecksum("Viewport5")},
	                     Case{"a small id with its global", 5, true, custom},
	                     Case{"an id of 32 or more is the name", 0xabcdef12u, false, 0xabcdef12u}})
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		if (c.global)
			f.script.names[NameChecksum("Viewport5_name")] = custom;
		EXPECT_EQ(f.viewports.CreateViewport(c.id, NameChecksum("full"), 0, nullptr)->GetName(), c.name);
	}
}

TEST(Viewports, SixteenBitsAreSharedAndAFreedBitIsUsedAgain)
{
	Fixture f;
	uint32_t bits = 0;
	// Sixteen viewports, ids 100 to 115. Together their bits fill 0xffff, which they can do with
	// one bit each only if no two share one.
	for (uint32_t id = 100; id < 116; ++id)
		bits |= f.viewports.CreateViewport(id, 0, 0, nullptr)->GetBit();
	EXPECT_EQ(bits, 0xffffu);
	// The seventeenth is still created, with 0 for its bit. Code that uses the bits has to expect
	// viewports without one.
	EXPECT_EQ(f.viewports.CreateViewport(116, 0, 0, nullptr)->GetBit(), 0u);
	const uint32_t freed = f.viewports.FindViewport(103)->GetBit();
	// The bit comes free at the destroy, not when the viewport is reaped: no frame is presented
	// before 117 takes it. It is read beforehand because the id cannot be looked up afterwards.
	f.viewports.DestroyViewport(103);
	EXPECT_EQ(f.viewports.CreateViewport(117, 0, 0, nullptr)->GetBit(), freed);
}

TEST(Viewports, AFullDeactivationQueueRefusesAndCounts)
{
	Fixture f;
	// Two more than the queue holds, so the last two deactivations are refused and counted while
	// the earlier ones keep their places.
	for (uint32_t id = 100; id < 100 + Vyn::kDeactivatedQueueSize + 2; ++id)
		f.viewports.CreateViewport(id, 0, 0, nullptr);
	for (uint32_t id = 100; id < 100 + Vyn::kDeactivatedQueueSize + 2; ++id)
		f.viewports.DestroyViewport(id);
	EXPECT_EQ(f.viewports.GetRefusedDeactivations(), 2u);
	const std::vector<Vyn::CViewport*> taken = f.viewports.TakeDeactivated();
	ASSERT_EQ(taken.size(), Vyn::kDeactivatedQueueSize);
	// The queue keeps the order of the destroys. All priorities are equal, so entry 0 is the first
	// created, id 100, which was also the first destroyed.
	EXPECT_EQ(taken.front(), f.viewports.GetEntries()[0]->viewport.get());
	// Taking empties the queue for the next draw half.
	EXPECT_TRUE(f.viewports.TakeDeactivated().empty());
	f.viewports.CreateViewport(200, 0, 0, nullptr);
	f.viewports.DestroyViewport(200);
	EXPECT_EQ(f.viewports.TakeDeactivated().size(), 1u);
}

// A property's sense can be the opposite of its flag: "false" for the two clear properties sets a
// flag that says not to clear. Being held also takes the viewport out of the active ones. A 0 in
// `set` or `cleared` checks nothing.
TEST(Viewports, PropertiesSetAndClearFlags)
{
	struct Case
	{
		const char* what;
		uint32_t key;
		uint32_t value;
		uint32_t set;
		uint32_t cleared;
	};
	const Case cases[] = {
	    {"inactive", NameChecksum("active"), kFalse, 0, Vyn::kViewportActive},
	    {"no colour clear", 0xdd093a32u, kFalse, Vyn::kViewportNoColourClear, 0},
	    {"no depth clear", 0x1963425au, kFalse, Vyn::kViewportNoDepthClear, 0},
	    {"main view", 0x9905d0b1u, kTrue, Vyn::kViewportMainView, 0},
	    {"refraction copy", 0xe169ab42u, kTrue, Vyn::kViewportRefraction, 0},
	    {"weather and occlusion", 0xb65eebb2u, kTrue, Vyn::kViewportWeather | Vyn::kViewportOcclusion, 0},
	    {"held", 0x436e0be9u, kTrue, Vyn::kViewportHeld, Vyn::kViewportActive},
	    {"own camera", 0x7684bf26u, kTrue, Vyn::kViewportOwnCamera, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Fixture f;
		Script::CStruct properties;
		properties.AddChecksum(c.key, c.value);
		const Vyn::CViewport* viewport = f.viewports.CreateViewport(100, 0, 0, &properties);
		EXPECT_EQ(viewport->GetFlags() & c.set, c.set);
		EXPECT_EQ(viewport->GetFlags() & c.cleared, 0u);
	}

	Fixture f;
	// Set before the create, because the properties are applied during it. On this path a request
	// for the refraction copy is ignored, where the table above shows it honoured.
	f.viewports.SetSm20Path(true);
	Script::CStruct refraction;
	refraction.AddChecksum(0xe169ab42u, kTrue);
	EXPECT_FALSE(f.viewports.CreateViewport(100, 0, 0, &refraction)->HasFlags(Vyn::kViewportRefraction));
	// An unknown id changes nothing.
	f.viewports.SetViewportProperties(999, &refraction);
}

TEST(Viewports, AnOwnSeparateCameraIsMadeAndDroppedByItsProperty)
{
	Fixture f;
	Script::CStruct own;
	own.AddChecksum(0x7684bf26u, kTrue);
	own.AddChecksum(0xef175d12u, kTrue);
	Vyn::CViewport* viewport = f.viewports.CreateViewport(100, 0, 0, &own);
	EXPECT_TRUE(viewport->HasFlags(Vyn::kViewportCameraKinds));
	ASSERT_NE(viewport->GetCamera(), nullptr);
	// The camera was made for the property and belongs to the viewport, so the test has nothing to
	// delete.
	EXPECT_TRUE(viewport->OwnsCamera());
	// Own-camera viewports are not what the current camera is.
	EXPECT_EQ(f.viewports.GetCurrentCamera(), nullptr);

	Script::CStruct drop;
	drop.AddChecksum(0x7684bf26u, kFalse);
	// Turning off the own-camera property alone is enough to drop the camera.
	f.viewports.SetViewportProperties(100, &drop);
	EXPECT_EQ(viewport->GetCamera(), nullptr);
	EXPECT_FALSE(viewport->HasFlags(Vyn::kViewportCameraKinds | Vyn::kViewportOwnsCamera));
}

TEST(Viewports, PrepassAndChildViewportsHangOffTheirEntry)
{
	Fixture f;
	f.viewports.InitViewports();
	// An unknown entry gives null and no viewport, so callers have to check the result.
	EXPECT_EQ(f.viewports.AddPrepassViewport(999, NameChecksum("full")), nullptr);
	Vyn::CViewport* prepass = f.viewports.AddPrepassViewport(0, NameChecksum("full"));
	ASSERT_NE(prepass, nullptr);
	EXPECT_EQ(prepass->GetFlags(), Vyn::kViewportActive | Vyn::kViewportPrepass | Vyn::kViewportPrepassDepth);
	EXPECT_TRUE(f.viewports.PrepassViewportExists(0));
	EXPECT_EQ(f.viewports.GetActivePrepassViewport(0, 0), prepass);
	EXPECT_EQ(f.viewports.GetPrepassViewport(0, 0), prepass);

	// Properties with `prepass` change the prepass viewport, not the entry's.
	Script::CStruct properties;
	// The value is the index of the prepass viewport within the entry, so 0 means the first one.
	properties.AddInteger(NameChecksum("prepass"), 0);
	properties.AddChecksum(0x9905d0b1u, kTrue);
	f.viewports.SetViewportProperties(0, &properties);
	EXPECT_TRUE(prepass->HasFlags(Vyn::kViewportMainView));
	EXPECT_FALSE(f.viewports.FindViewport(0)->HasFlags(Vyn::kViewportMainView));

	// `prepass` is not used after this point, because the entry has given it up.
	f.viewports.RemovePrepassViewports(0);
	EXPECT_FALSE(f.viewports.PrepassViewportExists(0));

	Vyn::CViewport* child = f.viewports.AddChildViewport(0, true);
	ASSERT_NE(child, nullptr);
	const Vyn::CViewport& parent = *f.viewports.FindViewport(0);
	// The ownership flag is masked out here and checked on its own below, so the comparison covers
	// the remaining flags exactly.
	EXPECT_EQ(child->GetFlags() & ~Vyn::kViewportOwnsCamera, Vyn::kViewportChild | Vyn::kViewportChildEntry);
	EXPECT_TRUE(child->OwnsCamera());
	EXPECT_TRUE(parent.HasFlags(Vyn::kViewportHasChildren));
	// The parent gathers the bits of its children; with a single child that is just the child's
	// own bit.
	EXPECT_EQ(parent.GetChildBits(), child->GetBit());
	EXPECT_EQ(f.viewports.GetActiveSubViewport(0, 0), child);
	EXPECT_EQ(f.viewports.GetNumActiveSubViewports(0), 1u);
}

TEST(Viewports, DestroyingAnEntryDeactivatesItsChildrenAndFreesTheirBits)
{
	Fixture f;
	f.viewports.InitViewports();
	Vyn::CViewport* first = f.viewports.AddChildViewport(0, false);
	Vyn::CViewport* second = f.viewports.AddChildViewport(0, false);
	// The two child pointers stay usable after this: a destroyed viewport lives on until it is
	// reaped, and nothing here reaps.
	f.viewports.DestroyViewport(0);
	for (Vyn::CViewport* child : {first, second})
	{
		EXPECT_EQ(child->GetFlags() & (Vyn::kViewportDestroyed | Vyn::kViewportActive), Vyn::kViewportDestroyed);
		// As with a top-level viewport, the bit is given back at once and not when the child is
		// freed.
		EXPECT_EQ(child->GetBit(), 0u);
	}
	// The first child keeps its camera until it is freed; later ones drop theirs.
	EXPECT_NE(first->GetCamera(), nullptr);
	EXPECT_EQ(second->GetCamera(), nullptr);
	// Three entries in the queue: the parent and both children, each deactivated in its own right.
	EXPECT_EQ(f.viewports.TakeDeactivated().size(), 3u);
}

// An angle of 0 leaves the field of view as it is, with a scale of exactly 1. At 90 the expected
// scale is 1 / tan(30 degrees), about 1.732.
TEST(Viewports, TheScreenAngleScalesTheFieldOfView)
{
	Fixture f;
	f.viewports.SetScreenAngle(0.0f);
	EXPECT_EQ(f.viewports.GetFovScale(), 1.0f);
	f.viewports.SetScreenAngle(90.0f);
	EXPECT_NEAR(f.viewports.GetFovScale(), 1.0f / std::tan(30.0f * 3.14159265f / 180.0f), 1e-5f);
	EXPECT_EQ(f.viewports.GetScreenAngle(), 90.0f);
}

TEST(Viewports, ACameraGivenUpGoesWithTheViewportThatUsesIt)
{
	Fixture f;
	Vyn::CViewport* viewport = f.viewports.CreateViewport(100, 0, 0, nullptr);
	std::unique_ptr<Gfx::Camera> camera = f.viewports.MakeCamera();
	// The plain pointer is kept because the unique_ptr is moved away below and is null from then
	// on.
	Gfx::Camera* used = camera.get();
	viewport->SetCamera(used);
	EXPECT_TRUE(f.viewports.IsCameraUsed(used));
	// The viewport still draws through this camera, so handing it over for destruction makes the
	// viewport its owner instead of deleting it.
	f.viewports.DestroyCamera(std::move(camera));
	EXPECT_TRUE(viewport->OwnsCamera());
	EXPECT_EQ(viewport->GetCamera(), used);
	// A camera no viewport uses goes at once.
	f.viewports.DestroyCamera(f.viewports.MakeCamera());

	// Shown by several viewports (an entry's, another entry's prepass, a destroyed one): the first live one keeps it,
	// the others drop it, so none is left drawing through it once the keeper deletes it.
	Vyn::CViewport* dead = f.viewports.CreateViewport(101, 0, -1, nullptr);
	Vyn::CViewport* second = f.viewports.CreateViewport(102, 0, 1, nullptr);
	Vyn::CViewport* prepass = f.viewports.AddPrepassViewport(102, 0);
	ASSERT_NE(prepass, nullptr);
	std::unique_ptr<Gfx::Camera> shared = f.viewports.MakeCamera();
	for (Vyn::CViewport* user : {dead, second, prepass})
		user->SetCamera(shared.get());
	// Destroyed only after it was given the camera, so it takes part as a former user and not as
	// one that never had it.
	f.viewports.DestroyViewport(101);
	const Gfx::Camera* given = shared.get();
	f.viewports.DestroyCamera(std::move(shared));
	EXPECT_EQ(dead->GetCamera(), nullptr);
	EXPECT_EQ(second->GetCamera(), given);
	EXPECT_TRUE(second->OwnsCamera());
	// A prepass viewport counts as a user too. If it kept the pointer, the deletion by the
	// viewport of its own entry would leave it pointing at a deleted camera.
	EXPECT_EQ(prepass->GetCamera(), nullptr);
	second->DeletePendingCamera();
	// From here on `given` is only an address to search for; the camera behind it has been
	// deleted.
	EXPECT_FALSE(f.viewports.IsCameraUsed(given));
}

TEST(Viewports, TargetFlagsFollowTheFirstKindAndTheModifiers)
{
	struct Case
	{
		const char* what;
		std::vector<uint32_t> names;
		uint32_t viewportFlags;
		uint32_t flags;
	};
	// With no names the flags are 0x81. Depth only gives 0x100 in place of those and wins even
	// when it is listed second, so the order of the checks decides and not the order of the names.
	// The viewport flags 0x700000 add three bits, 0xe000, to the usual 0x81. The last two rows
	// each add one high bit, and when both names are present only 0x40000000 is set.
	const Case cases[] = {
	    {"none", {}, 0, 0x81},
	    {"depth only", {NameChecksum("depth_only")}, 0, 0x100},
	    {"the first kind wins", {NameChecksum("render_to_texture"), NameChecksum("depth_only")}, 0, 0x100},
	    {"render to texture", {NameChecksum("render_to_texture")}, 0, 0xa},
	    {"no second colour", {0x38ddfe4au}, 0, 0x1},
	    {"ripple, weather and occlusion", {}, 0x700000, 0xe081},
	    {"the high bit before the other", {0x926241e9u, 0x6a705549u}, 0, 0x40000081},
	    {"the other bit", {0x6a705549u}, 0, 0x10000081},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Script::CStruct set;
		for (const uint32_t name : c.names)
			set.AddChecksum(0, name);
		EXPECT_EQ(Vyn::ViewportTargetFlags(set, c.viewportFlags), c.flags);
	}
}

} // namespace ViewportTests
