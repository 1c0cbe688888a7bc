// Render-target sets on the recording device: what each create flag makes,
// that a set lets go of exactly the references it took, binding and
// resolving, and the sets surviving a simulated device reset (released so
// that the reset is taken, made again afterwards, a failed reset in between).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/render_values.h"
#include "render_device_fixture.h"

namespace RenderTargetTests
{

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

class CollectMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char* key, const char*) override { keys.push_back(key); }
	std::vector<std::string> keys;
};

Host::PresentParameters Parameters() { return TestSupport::BackBuffer(kWidth, kHeight); }

Vyn::SDeviceCaps Caps() { return TestSupport::Df24Caps(kWidth, kHeight); }

// The device, the render core with its engine targets, and the list of sets,
// with the lost-device recovery as the program runs it.
struct TargetFixture
{
	TargetFixture()
	    : device(log, Parameters(), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, Caps())
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
	}

	Vyn::SRenderTargetServices Services() { return {device, core.GetTargets(), core.GetCaps()}; }

	// Releases, resets and restores; `failedResets` rounds of release and a
	// refused reset come first.
	Host::DeviceResult Recover(int failedResets = 0)
	{
		device.failResets = failedResets;
		Host::DeviceResult result = Host::DeviceResult::Failed;
		for (int round = 0; round <= failedResets; ++round)
		{
			sets.ReleaseForReset();
			core.ReleaseEngineTargets();
			result = device.Reset(device.GetPresentParameters());
		}
		if (result == Host::DeviceResult::Ok)
		{
			core.CreateEngineTargets();
			core.SetDeviceStateDefaults();
			sets.RecreateAfterReset();
		}
		return result;
	}

	template <typename THandle> uint32_t References(THandle handle)
	{
		device.AddRef(handle);
		return device.Release(handle);
	}

	Host::VideoLog log;
	CollectMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CRenderCore core;
	Vyn::CRenderTargetSets sets;
};

TEST(RenderTargetSetCreate, WhatEachFlagMakes)
{
	struct Case
	{
		const char* name;
		uint32_t width;
		uint32_t height;
		uint32_t flags;
		uint32_t levels;
		uint32_t colorFormat; // of the kind-1 surface
		bool ownColor;        // a colour texture of the set's size
		bool depthTexture;    // kinds 2 and 16 answer a texture
		bool secondColor;
	};
	const Case cases[] = {
	    {"plain", 256, 128, 0, 1, Host::kFormatX8R8G8B8, true, true, false},
	    {"alpha colour, mip chain", kWidth, kHeight, Vyn::kTargetAlphaColor | Vyn::kTargetMipChain, 6,
	     Host::kFormatA8R8G8B8, true, true, false},
	    {"second colour", 64, 64, Vyn::kTargetSecondColor, 1, Host::kFormatX8R8G8B8, true, true, true},
	    {"depth only", 512, 512, Vyn::kTargetDepthOnly, 1, Host::kFormatR5G6B5, false, true, false},
	    {"depth only, mip chain", 512, 256, Vyn::kTargetDepthOnly | Vyn::kTargetMipChain, 4, Host::kFormatR5G6B5, false,
	     true, false},
	    // The screen effects read the engine's main colour and depth textures.
	    {"back buffer", kWidth, kHeight, Vyn::kTargetBackBuffer, 1, Host::kFormatX8R8G8B8, false, true, false},
	    {"shares the engine targets", kWidth, kHeight, Vyn::kTargetShareEngine, 1, Host::kFormatA8R8G8B8, false, true,
	     false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TargetFixture f;
		Vyn::CRenderTargetSet set(f.Services());
		set.Create(c.width, c.height, 7, c.flags);
		EXPECT_EQ(set.GetLevels(), c.levels);
		EXPECT_EQ(set.GetParameter(), 7u);
		const Host::Rect whole{0, 0, static_cast<int32_t>(c.width), static_cast<int32_t>(c.height)};
		EXPECT_EQ(set.GetRect().right, whole.right);
		EXPECT_EQ(set.GetRect().bottom, whole.bottom);
		ASSERT_TRUE(set.GetSurface(Vyn::kBufferColor));
		EXPECT_EQ(f.device.GetSurfaceDesc(set.GetSurface(Vyn::kBufferColor)).format, c.colorFormat);
		EXPECT_TRUE(set.GetSurface(Vyn::kBufferDepth));
		EXPECT_EQ(set.GetSurface(Vyn::kBufferDepth), set.GetSurface(Vyn::kBufferDepthTexture));
		EXPECT_EQ(set.GetTexture(Vyn::kBufferDepth), set.GetTexture(Vyn::kBufferDepthTexture));
		EXPECT_EQ(static_cast<bool>(set.GetTexture(Vyn::kBufferDepth)), c.depthTexture);
		EXPECT_EQ(static_cast<bool>(set.GetSecondColourTexture(Vyn::kBufferColor)), c.secondColor);
		if (c.ownColor)
		{
			const Host::TextureDesc desc = f.device.GetTextureDesc(set.GetTexture(Vyn::kBufferColor));
			EXPECT_EQ(desc.width, c.width);
			EXPECT_EQ(desc.height, c.height);
			EXPECT_NE(set.GetTexture(Vyn::kBufferColor), f.core.GetTargets().mainColor.texture);
			EXPECT_TRUE(set.GetTexture(Vyn::kBufferOneByOne));
		}
		if ((c.flags & Vyn::kTargetDepthOnly) != 0)
		{
			const Host::TextureDesc depth = f.device.GetTextureDesc(set.GetTexture(Vyn::kBufferDepth));
			EXPECT_EQ(depth.format, Host::kFormatDF24);
			EXPECT_EQ(depth.levels, c.levels);
			EXPECT_FALSE(set.GetTexture(Vyn::kBufferColor));
		}
		if ((c.flags & Vyn::kTargetShareEngine) != 0)
		{
			EXPECT_EQ(set.GetTexture(Vyn::kBufferColor), f.core.GetTargets().mainColor.texture);
		}
		// Kinds without a buffer of that sort.
		EXPECT_FALSE(set.GetSurface(Vyn::kBufferExtra));
		EXPECT_FALSE(set.GetTexture(3));
		EXPECT_EQ(set.GetTextureRecord(3), nullptr);
		EXPECT_FALSE(set.GetSecondColourTexture(Vyn::kBufferDepth));
		EXPECT_TRUE(f.messages.keys.empty());
	}
}

TEST(RenderTargetSetCreate, RectangleIsKeptRoundedAndMipLevelsHalveTheSmallerSide)
{
	TargetFixture f;
	Vyn::CRenderTargetSet set(f.Services());
	const Vyn::STargetRect rect{0.4f, 1.6f, 639.5f, 359.49f};
	set.Create(640, 360, 0, 0, nullptr, &rect);
	EXPECT_EQ(set.GetRect().left, 0);
	EXPECT_EQ(set.GetRect().top, 2);
	EXPECT_EQ(set.GetRect().right, 640);
	EXPECT_EQ(set.GetRect().bottom, 359);

	struct Case
	{
		uint32_t width;
		uint32_t height;
		uint32_t levels;
	};
	const Case cases[] = {{1280, 720, 6}, {32, 4096, 1}, {33, 33, 2}, {0, 0, 1}};
	for (const Case& c : cases)
		EXPECT_EQ(Vyn::MipLevelsFor(c.width, c.height), c.levels) << c.width << " x " << c.height;
}

TEST(RenderTargetSetCreate, BorrowsTheSourceSetsTextures)
{
	TargetFixture f;
	Vyn::CRenderTargetSet source(f.Services());
	source.Create(256, 256, 0, Vyn::kTargetDepthOnly);
	Vyn::CRenderTargetSet lender(f.Services());
	lender.Create(256, 256, 0, 0);
	const uint32_t colorReferences = f.References(lender.GetTexture(Vyn::kBufferColor));
	const uint32_t depthReferences = f.References(source.GetTexture(Vyn::kBufferDepth));
	Vyn::CRenderTargetSet borrower(f.Services());
	borrower.Create(256, 256, 0, 0, &lender);
	EXPECT_EQ(borrower.GetTexture(Vyn::kBufferColor), lender.GetTexture(Vyn::kBufferColor));
	EXPECT_EQ(borrower.GetTexture(Vyn::kBufferOneByOne), lender.GetTexture(Vyn::kBufferOneByOne));
	Vyn::CRenderTargetSet depthBorrower(f.Services());
	depthBorrower.Create(256, 256, 0, Vyn::kTargetDepthOnly, &source);
	EXPECT_EQ(depthBorrower.GetTexture(Vyn::kBufferDepth), source.GetTexture(Vyn::kBufferDepth));

	// The borrowers let go of their own references only: the lenders'
	// textures stay whole.
	borrower.Release();
	depthBorrower.Release();
	EXPECT_EQ(f.References(lender.GetTexture(Vyn::kBufferColor)), colorReferences);
	EXPECT_EQ(f.References(source.GetTexture(Vyn::kBufferDepth)), depthReferences);
	EXPECT_TRUE(f.messages.keys.empty());
}

// Every path that borrows keeps what it borrowed alive after the lender lets
// go, whether or not it takes a surface of it, and gives it back when it goes.
TEST(RenderTargetSetCreate, BorrowedTexturesOutliveTheLender)
{
	const uint32_t flagSets[] = {
	    0, Vyn::kTargetBackBuffer, Vyn::kTargetShareEngine, Vyn::kTargetSizeFromRect, Vyn::kTargetDepthOnly,
	};
	for (const uint32_t flags : flagSets)
	{
		SCOPED_TRACE(flags);
		TargetFixture f;
		const size_t resources = f.device.GetLiveResourceCount();
		{
			Vyn::CRenderTargetSet lender(f.Services());
			lender.Create(64, 64, 0, flags == Vyn::kTargetDepthOnly ? Vyn::kTargetDepthOnly : 0);
			Vyn::CRenderTargetSet borrower(f.Services());
			borrower.Create(64, 64, 0, flags, &lender);
			lender.Release();
			for (const uint32_t kind : {Vyn::kBufferColor, Vyn::kBufferDepth, Vyn::kBufferOneByOne})
			{
				SCOPED_TRACE(kind);
				if (const Host::TextureHandle texture = borrower.GetTexture(kind))
				{
					EXPECT_GT(f.References(texture), 0u);
				}
			}
		}
		EXPECT_EQ(f.device.GetLiveResourceCount(), resources);
		EXPECT_TRUE(f.messages.keys.empty());
	}
}

// Whatever a set makes or shares, once it is gone the device holds what it
// held before: no resource left behind and no shared reference lost.
TEST(RenderTargetSetRelease, LeavesTheDeviceAsItWas)
{
	const uint32_t flagSets[] = {
	    0,
	    Vyn::kTargetAlphaColor | Vyn::kTargetMipChain,
	    Vyn::kTargetSecondColor,
	    Vyn::kTargetDepthOnly,
	    Vyn::kTargetBackBuffer,
	    Vyn::kTargetShareEngine,
	    Vyn::kTargetSizeFromRect,
	};
	for (const uint32_t flags : flagSets)
	{
		SCOPED_TRACE(flags);
		TargetFixture f;
		const Vyn::SEngineTargets& engine = f.core.GetTargets();
		const size_t resources = f.device.GetLiveResourceCount();
		const uint32_t colorReferences = f.References(engine.mainColor.texture);
		const uint32_t depthReferences = f.References(engine.mainDepth.texture);
		{
			Vyn::CRenderTargetSet set(f.Services());
			// Made twice: the first buffers go with the second Create.
			set.Create(256, 256, 0, flags);
			set.Create(128, 64, 0, flags);
			set.CreateExtraTargets(Vyn::kTargetExtraTexture);
			EXPECT_TRUE(set.GetTexture(Vyn::kBufferExtra));
		}
		EXPECT_EQ(f.device.GetLiveResourceCount(), resources);
		EXPECT_EQ(f.References(engine.mainColor.texture), colorReferences);
		EXPECT_EQ(f.References(engine.mainDepth.texture), depthReferences);
		EXPECT_EQ(f.device.GetBackBufferReferences(), 0);
		EXPECT_TRUE(f.messages.keys.empty());
	}
}

TEST(RenderTargetSetUse, BindSetsTheTargetsAndTheBackBufferViewport)
{
	TargetFixture f;
	Vyn::CRenderTargetSet own(f.Services());
	own.Create(256, 128, 0, 0);
	own.Bind();
	EXPECT_EQ(f.device.GetRenderTarget(0), own.GetSurface(Vyn::kBufferColor));
	EXPECT_EQ(f.device.GetDepthStencilSurface(), f.core.GetTargets().mainDepth.surface);

	Vyn::CRenderTargetSet back(f.Services());
	back.Create(640, 360, 0, Vyn::kTargetBackBuffer);
	back.Bind();
	EXPECT_EQ(f.device.GetRenderTarget(0), back.GetSurface(Vyn::kBufferColor));
	EXPECT_EQ(f.device.GetViewport().width, 640u);
	EXPECT_EQ(f.device.GetViewport().height, 360u);
	EXPECT_TRUE(f.messages.keys.empty());
}

TEST(RenderTargetSetUse, ResolveMarksWhatTheSetHas)
{
	struct Case
	{
		const char* name;
		uint32_t flags;
		bool region; // ResolveRegion instead of Resolve
		bool color;
		bool depth;
		uint32_t state;
	};
	const Case cases[] = {
	    {"colour and depth", 0, false, true, true, Vyn::kResolvedColor | Vyn::kResolvedDepth},
	    {"colour only", 0, false, true, false, Vyn::kResolvedColor},
	    {"depth-only set has no colour texture", Vyn::kTargetDepthOnly, false, true, true, Vyn::kResolvedDepth},
	    {"region colour with a second colour", Vyn::kTargetSecondColor, true, true, true, Vyn::kResolvedRegion},
	    {"region depth with a second colour", Vyn::kTargetSecondColor, true, false, true, Vyn::kResolvedDepth},
	    {"region depth on shared engine targets", Vyn::kTargetSecondColor | Vyn::kTargetShareEngine, true, false, true,
	     0},
	    {"region on a rectangle-sized set", Vyn::kTargetSizeFromRect, true, true, true,
	     Vyn::kResolvedColor | Vyn::kResolvedDepth},
	    {"region on a plain set does nothing", 0, true, true, true, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		TargetFixture f;
		Vyn::CRenderTargetSet set(f.Services());
		set.Create(64, 64, 0, c.flags);
		if (c.region)
			set.ResolveRegion(c.color, c.depth);
		else
			set.Resolve(c.color, c.depth);
		EXPECT_EQ(set.GetState(), c.state);
	}
}

TEST(RenderTargetSetUse, TheHeightMapFlagMakesNothingOfTheSets)
{
	// The precipitation height map is the rain's: the flag makes no buffer and is not reported missing; the extra
	// texture asked for beside it is made.
	LogTest::CLogCapture capture;
	TargetFixture f;
	Vyn::CRenderTargetSet set(f.Services());
	set.Create(64, 64, 0, 0);
	set.CreateExtraTargets(Vyn::kTargetCompanion);
	EXPECT_FALSE(set.GetTexture(Vyn::kBufferExtra));
	set.CreateExtraTargets(Vyn::kTargetCompanion | Vyn::kTargetExtraTexture);
	EXPECT_TRUE(set.GetTexture(Vyn::kBufferExtra));
	EXPECT_EQ(capture.Text(), "");
}

TEST(RenderTargetSetReset, SetsSurviveAReset)
{
	for (const int failedResets : {0, 1})
	{
		SCOPED_TRACE(failedResets);
		TargetFixture f;
		Vyn::CRenderTargetSet own(f.Services());
		Vyn::CRenderTargetSet depth(f.Services());
		Vyn::CRenderTargetSet shared(f.Services());
		Vyn::CRenderTargetSet borrower(f.Services());
		Vyn::CRenderTargetSet dropped(f.Services());
		// The borrower is listed before its lender: the lender is made first.
		f.sets.Register(borrower);
		for (Vyn::CRenderTargetSet* set : {&own, &depth, &shared, &dropped})
			f.sets.Register(*set);
		own.Create(320, 180, 5, Vyn::kTargetAlphaColor | Vyn::kTargetSecondColor);
		own.CreateExtraTargets(Vyn::kTargetExtraTexture);
		depth.Create(512, 512, 0, Vyn::kTargetDepthOnly | Vyn::kTargetMipChain);
		shared.Create(kWidth, kHeight, 0, Vyn::kTargetShareEngine);
		borrower.Create(320, 180, 0, 0, &own);
		dropped.Create(64, 64, 0, 0);
		dropped.Release();

		// Every default-pool buffer was let go of, or the reset is refused.
		ASSERT_EQ(f.Recover(failedResets), Host::DeviceResult::Ok);
		EXPECT_TRUE(own.GetSurface(Vyn::kBufferColor));
		EXPECT_EQ(own.GetParameter(), 5u);
		EXPECT_EQ(f.device.GetTextureDesc(own.GetTexture(Vyn::kBufferColor)).format, Host::kFormatA8R8G8B8);
		EXPECT_TRUE(own.GetSecondColourTexture(Vyn::kBufferColor));
		EXPECT_TRUE(own.GetTexture(Vyn::kBufferExtra));
		EXPECT_EQ(f.device.GetTextureDesc(depth.GetTexture(Vyn::kBufferDepth)).levels, 5u);
		EXPECT_EQ(shared.GetTexture(Vyn::kBufferColor), f.core.GetTargets().mainColor.texture);
		EXPECT_EQ(shared.GetSurface(Vyn::kBufferDepth), f.core.GetTargets().mainDepth.surface);
		ASSERT_TRUE(borrower.GetTexture(Vyn::kBufferColor));
		EXPECT_EQ(borrower.GetTexture(Vyn::kBufferColor), own.GetTexture(Vyn::kBufferColor));
		// A set its viewport dropped stays dropped.
		EXPECT_FALSE(dropped.GetSurface(Vyn::kBufferColor));
		// And a second reset takes the remade sets as well.
		EXPECT_EQ(f.Recover(), Host::DeviceResult::Ok);
		EXPECT_TRUE(f.messages.keys.empty());
	}
}

TEST(RenderTargetSetReset, SetsLeaveTheListAndForgetAGoneLender)
{
	TargetFixture f;
	Vyn::CRenderTargetSet borrower(f.Services());
	f.sets.Register(borrower);
	{
		Vyn::CRenderTargetSet lender(f.Services());
		f.sets.Register(lender);
		f.sets.Register(lender); // once only
		EXPECT_EQ(f.sets.GetCount(), 2u);
		lender.Create(128, 128, 0, 0);
		borrower.Create(128, 128, 0, 0, &lender);
	}
	EXPECT_EQ(f.sets.GetCount(), 1u);
	// Without its lender the borrower makes its own colour texture.
	ASSERT_EQ(f.Recover(), Host::DeviceResult::Ok);
	ASSERT_TRUE(borrower.GetTexture(Vyn::kBufferColor));
	EXPECT_EQ(f.device.GetTextureDesc(borrower.GetTexture(Vyn::kBufferColor)).width, 128u);
}

} // namespace RenderTargetTests
