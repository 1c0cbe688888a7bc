// The render core's device state and engine targets on the recording device:
// the defaults and the shadow across a simulated lost device, the targets'
// sizes and formats, the constant textures, and targets that cannot be made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render_device_fixture.h"

namespace RenderCoreTests
{

using Host::DeviceCall;

// Caps() falls back on this size. Both sides divide evenly by 16 (80 x 45), so rounding plays no
// part unless a test passes its own size.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// Keeps the key of each device message and drops its text. Tests expect the list to stay empty, so
// a call the device complains about fails them even when the values read back are right.
class CollectMessages final : public Host::IDeviceMessages
{
public:
	void DeviceMessage(const char* key, const char*) override { keys.push_back(key); }
	std::vector<std::string> keys;
};

// Sets the back buffer size alone; the other fields keep the defaults of PresentParameters.
// CoreFixture passes the size from its caps, so the device and the core agree on the screen.
Host::PresentParameters Parameters(uint32_t width, uint32_t height)
{
	Host::PresentParameters parameters;
	parameters.backBufferWidth = width;
	parameters.backBufferHeight = height;
	return parameters;
}

// A recording device and a render core over it, made as the program makes
// them at device creation.
struct CoreFixture
{
	// Makes the objects but no targets or states. A test calls Start() before it looks at either.
	explicit CoreFixture(const Vyn::SDeviceCaps& caps)
	    : device(log, Parameters(caps.width, caps.height), messages),
	      core({.device = device, .build = build, .draw = draw, .values = values}, caps)
	{
	}

	// Brings the core to its working state: targets, then the draw copy's start values, then the
	// device defaults. Recover() repeats the first and last steps around a reset but not
	// InitRenderGlobals.
	void Start()
	{
		core.CreateEngineTargets();
		core.InitRenderGlobals(10000.0f);
		core.SetDeviceStateDefaults();
	}

	// Releases, resets and restores as the lost-device recovery does.
	Host::DeviceResult Recover()
	{
		// Direct3D 9 refuses a reset while default-pool resources are alive, so the targets go
		// before Reset is called.
		core.ReleaseEngineTargets();
		const Host::DeviceResult result = device.Reset(device.GetPresentParameters());
		// When the reset is refused nothing is made again: the core stays without its engine
		// targets and the caller gets the device's answer.
		if (result == Host::DeviceResult::Ok)
		{
			core.CreateEngineTargets();
			// The reset returned the device to its own state defaults, so the engine's are set
			// again; this also brings the shadow back in line.
			core.SetDeviceStateDefaults();
		}
		return result;
	}

	// Compares each shadowed render and sampler state with the device's own value. The core skips
	// a change whose value the shadow already holds, so a stale entry would silently lose a later
	// change. EXPECT rather than ASSERT lists all the entries that differ in one run.
	void ExpectShadowEqualsDevice() const
	{
		const Vyn::SStateShadow& shadow = core.GetShadow();
		for (uint32_t state = 0; state < Host::kRenderStateCount; ++state)
			EXPECT_EQ(shadow.renderStates[state], device.GetRenderState(state)) << "render state " << state;
		for (uint32_t sampler = 0; sampler < Vyn::kShadowedSamplerCount; ++sampler)
			for (uint32_t state = 0; state < Host::kSamplerStateCount; ++state)
				EXPECT_EQ(shadow.samplerStates[sampler][state], device.GetSamplerState(sampler, state))
				    << "sampler " << sampler << " state " << state;
	}

	// The order of these members matters. They are constructed from the top down, so log and
	// messages exist before the device that takes them, and the device, values and both global
	// copies exist before the core. Destruction runs the other way: the core goes first, while the
	// device it releases to is still there.
	Host::VideoLog log;
	CollectMessages messages;
	Host::RecordingGraphicsDevice device;
	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::EngineGlobals build;
	Vyn::EngineGlobals draw;
	Vyn::CRenderCore core;
};

// Starts from the shared DF24 caps and overrides the two shader model 2 flags, which are separate:
// a case can set sm2Card while sm20Path stays false.
Vyn::SDeviceCaps Caps(bool sm20Path = false, bool sm2Card = false, uint32_t width = kWidth, uint32_t height = kHeight)
{
	Vyn::SDeviceCaps caps = TestSupport::Df24Caps(width, height);
	caps.sm20Path = sm20Path;
	caps.sm2Card = sm2Card;
	return caps;
}

// Reads the first four bytes of level 0, which is the whole image for the 1 x 1 constant textures.
// If the lock gives no bits the answer is 0, which matches none of the expected colours because
// each has an alpha of 0xFF.
uint32_t ReadTexel(Host::RecordingGraphicsDevice& device, Host::TextureHandle texture)
{
	const Host::LockedRect locked =
	    device.LockRect(texture, 0, Host::CubeFace::PositiveX, nullptr, Host::kLockReadOnly);
	uint32_t texel = 0;
	if (locked.bits != nullptr)
		std::memcpy(&texel, locked.bits, sizeof(texel));
	device.UnlockRect(texture, 0, Host::CubeFace::PositiveX);
	return texel;
}

// Checks the defaults twice over: the shadow against the device, then the device against fixed
// values. The first check alone would pass if both held the same wrong value.
TEST(RenderCoreDefaults, EngineDefaultsReachTheDeviceAndTheShadow)
{
	CoreFixture f(Caps());
	f.Start();
	f.ExpectShadowEqualsDevice();
	// Every call was one the device takes.
	EXPECT_TRUE(f.messages.keys.empty());
	struct Expected
	{
		uint32_t state;
		uint32_t value;
	};
	// The final blend states are the packed mode the slots end on: ADD ONE ONE.
	const Expected states[] = {
	    {Host::kRsCullMode, Host::kCullCw},
	    {Host::kRsDitherEnable, 1},
	    {Host::kRsZFunc, Host::kCmpLessEqual},
	    {Host::kRsZEnable, 1},
	    {Host::kRsZWriteEnable, 1},
	    {Host::kRsAlphaBlendEnable, 1},
	    {Host::kRsAlphaTestEnable, 1},
	    {Host::kRsAlphaRef, 0},
	    {Host::kRsAlphaFunc, Host::kCmpGreater},
	    {Host::kRsColorWriteEnable, 15},
	    {Host::kRsSeparateAlphaBlendEnable, 1},
	    {Host::kRsSrcBlend, Host::kBlendOne},
	    {Host::kRsDestBlend, Host::kBlendOne},
	    {Host::kRsBlendOp, Host::kBlendOpAdd},
	    {Host::kRsSrcBlendAlpha, Host::kBlendOne},
	    {Host::kRsDestBlendAlpha, Host::kBlendOne},
	    {Host::kRsBlendOpAlpha, Host::kBlendOpAdd},
	};
	for (const Expected& e : states)
		EXPECT_EQ(f.device.GetRenderState(e.state), e.value) << "render state " << e.state;
	// All slots share the device's one set of blend states, so the states in the table above can
	// match only one packed mode; here each slot holds that same mode.
	for (uint32_t slot = 0; slot < Vyn::kBlendModeSlotCount; ++slot)
		EXPECT_EQ(f.core.GetShadow().blendModes[slot], Vyn::kBlendAddOneOne);

	// Samplers 0 to 11 share one set-up; 12 to 15 are point sampled without mips, and their
	// addressing depends on the card, which the next test covers.
	for (uint32_t sampler = 0; sampler < 12; ++sampler)
	{
		EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampAddressU), Host::kAddressWrap);
		EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampMinFilter), Host::kFilterLinear);
		EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampMaxAnisotropy), 4u);
	}
	for (uint32_t sampler = 12; sampler < 16; ++sampler)
	{
		EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampMagFilter), Host::kFilterPoint);
		EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampMinFilter), Host::kFilterPoint);
		EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampMipFilter), Host::kFilterNone);
	}

	// Starts at zero, so a register that was never written would differ from all four expected
	// components.
	float c142[4] = {};
	ASSERT_TRUE(f.device.GetPixelShaderConstantF(142, c142));
	EXPECT_FLOAT_EQ(c142[0], 0.2f);
	EXPECT_FLOAT_EQ(c142[1], 0.8f);
	EXPECT_FLOAT_EQ(c142[2], 0.3f);
	EXPECT_FLOAT_EQ(c142[3], 0.7f);
}

// Only sm2Card changes between the cases; sm20Path stays false in both. Samplers 12 and 15 follow
// the flag, while 13 and 14 must not.
TEST(RenderCoreDefaults, DepthSamplersClampOnShaderModel2AndUseAWhiteBorderOtherwise)
{
	struct Case
	{
		bool sm2Card;
		uint32_t address12;
		uint32_t border12;
	};
	// With clamp addressing the border colour is never sampled, so 0 is enough there; with border
	// addressing, reads outside the texture return it, here opaque white.
	const Case cases[] = {
	    {true, Host::kAddressClamp, 0},
	    {false, Host::kAddressBorder, 0xFFFFFFFFu},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.sm2Card ? "shader model 2" : "shader model 3");
		// A new device and core for each case, so no sampler state carries over from the card
		// before.
		CoreFixture f(Caps(false, c.sm2Card));
		f.Start();
		for (uint32_t sampler : {12u, 15u})
		{
			EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampAddressU), c.address12);
			EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampAddressV), c.address12);
			EXPECT_EQ(f.device.GetSamplerState(sampler, Host::kSampBorderColor), c.border12);
		}
		// 13 clamps and 14 wraps on either card.
		EXPECT_EQ(f.device.GetSamplerState(13, Host::kSampAddressU), Host::kAddressClamp);
		EXPECT_EQ(f.device.GetSamplerState(13, Host::kSampAddressV), Host::kAddressClamp);
		EXPECT_EQ(f.device.GetSamplerState(14, Host::kSampAddressU), Host::kAddressWrap);
		EXPECT_EQ(f.device.GetSamplerState(14, Host::kSampAddressV), Host::kAddressWrap);
		f.ExpectShadowEqualsDevice();
	}
}

// Follows states that SetDeviceStateDefaults does not set. The reset changes them on the device
// behind the core's back, so the shadow has to be brought in line by more than the engine's own
// list of defaults.
TEST(RenderCoreDefaults, AfterASimulatedResetEveryShadowEntryEqualsTheDevice)
{
	CoreFixture f(Caps());
	f.Start();
	// States the defaults never touch, changed through the core before the
	// loss: the reset puts the device back to its own defaults.
	f.core.SetRenderState(Host::kRsStencilEnable, 1);
	f.core.SetRenderState(Host::kRsStencilRef, 7);
	f.core.SetRenderState(Host::kRsScissorTestEnable, 1);
	f.core.SetSamplerState(3, Host::kSampMaxMipLevel, 5);
	f.core.SetSamplerState(5, 11, 9);
	f.device.Lose(0);
	// NotReset is Direct3D 9's answer for a lost device that is ready to be reset, so Recover()
	// can go ahead at once.
	ASSERT_EQ(f.device.TestCooperativeLevel(), Host::DeviceResult::NotReset);
	ASSERT_EQ(f.Recover(), Host::DeviceResult::Ok);
	// The stencil enable was 1 before the loss and is 0 now. Had the shadow kept the 1, the call
	// below that sets it to 1 would be skipped and stencilling would stay off.
	EXPECT_EQ(f.device.GetRenderState(Host::kRsStencilEnable), 0u);
	f.ExpectShadowEqualsDevice();

	// The shadow then skips only what really is on the device.
	f.device.ClearEvents();
	f.core.SetRenderState(Host::kRsStencilEnable, 1);
	f.core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
	const std::vector<Host::DeviceEvent> sets = f.device.GetEvents(DeviceCall::SetRenderState);
	// Two states were set but one call reaches the device: stencil enable goes from 0 to 1, while
	// the depth function already is less-or-equal from the defaults.
	ASSERT_EQ(sets.size(), 1u);
	EXPECT_EQ(sets[0].words[0], uint32_t{Host::kRsStencilEnable});
	EXPECT_EQ(f.device.GetRenderState(Host::kRsStencilEnable), 1u);
}

// Counts device calls from a cleared event list, so what Start() sent does not hide or add to what
// these repeated changes send.
TEST(RenderCoreDefaults, RedundantChangesAreSkippedThroughTheShadowAndCaches)
{
	CoreFixture f(Caps());
	f.Start();
	f.device.ClearEvents();
	f.core.SetRenderState(Host::kRsCullMode, Host::kCullCw);
	f.core.SetSamplerState(0, Host::kSampAddressU, Host::kAddressWrap);
	f.core.SetTexture(0, f.core.GetTargets().white);
	f.core.SetTexture(0, f.core.GetTargets().white);
	f.core.SetTexture(Host::kVertexSampler0 + 1, f.core.GetTargets().black);
	f.core.SetTexture(Host::kVertexSampler0 + 1, f.core.GetTargets().black);
	f.core.SetBlendMode(2, Vyn::kBlendAddOneOne);
	EXPECT_TRUE(f.device.GetEvents(DeviceCall::SetRenderState).empty());
	EXPECT_TRUE(f.device.GetEvents(DeviceCall::SetSamplerState).empty());
	// Four binds give two device calls: the first white on stage 0 and the first black on the
	// vertex sampler get through, as the defaults left both stages unbound, and each repeat is
	// skipped.
	EXPECT_EQ(f.device.GetEvents(DeviceCall::SetTexture).size(), 2u);
	EXPECT_EQ(f.device.GetTexture(0), f.core.GetTargets().white);
	EXPECT_EQ(f.core.GetCachedTexture(Host::kVertexSampler0 + 1), f.core.GetTargets().black);

	// A packed mode that differs sets the six blend states it names.
	f.core.SetBlendMode(
	    2, Vyn::PackBlendMode(Vyn::PackBlendHalf(Host::kBlendOpAdd, Host::kBlendSrcAlpha, Host::kBlendInvSrcAlpha),
	                          Vyn::PackBlendHalf(Host::kBlendOpMax, Host::kBlendOne, Host::kBlendZero)));
	// The first half of the packed mode holds the colour operation, source and destination, the
	// second half the same three for alpha. The two halves differ here, so swapping them would
	// show.
	EXPECT_EQ(f.device.GetRenderState(Host::kRsSrcBlend), Host::kBlendSrcAlpha);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsDestBlend), Host::kBlendInvSrcAlpha);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsBlendOpAlpha), Host::kBlendOpMax);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsDestBlendAlpha), Host::kBlendZero);
	f.ExpectShadowEqualsDevice();
}

// A blend state set on its own between two SetBlendMode calls of one packed mode (a particle pass leaves its own
// source and destination blend) is put back by the second call: text drawn after it would otherwise take the
// other pass's blend (opaque, every covered pixel white).
TEST(RenderCoreDefaults, ABlendModeIsSetAgainAfterItsStatesChangedOnTheirOwn)
{
	CoreFixture f(Caps());
	f.Start();
	// The packed word is the same in both SetBlendMode calls, so a skip that compared only the
	// slot's word would drop the second call and leave the changed state in place.
	const uint32_t over =
	    Vyn::PackBlendMode(Vyn::PackBlendHalf(Host::kBlendOpAdd, Host::kBlendSrcAlpha, Host::kBlendInvSrcAlpha),
	                       Vyn::PackBlendHalf(Host::kBlendOpAdd, Host::kBlendOne, Host::kBlendZero));
	// Each value differs from the one the packed mode sets for that state, for example source
	// blend one against source alpha. An equal value would prove nothing.
	const struct
	{
		uint32_t state;
		uint32_t value;
	} changes[] = {
	    {Host::kRsSrcBlend, Host::kBlendOne},       {Host::kRsDestBlend, Host::kBlendZero},
	    {Host::kRsBlendOp, Host::kBlendOpMax},      {Host::kRsSrcBlendAlpha, Host::kBlendSrcAlpha},
	    {Host::kRsDestBlendAlpha, Host::kBlendOne}, {Host::kRsBlendOpAlpha, Host::kBlendOpMax},
	};
	for (const auto& change : changes)
	{
		// Two different slots, because the states they set on the device are the same ones
		// whichever slot is used.
		for (uint32_t slot : {0u, 3u})
		{
			f.core.SetBlendMode(slot, over);
			f.core.SetRenderState(change.state, change.value);
			f.core.SetBlendMode(slot, over);
			EXPECT_EQ(f.device.GetRenderState(Host::kRsSrcBlend), Host::kBlendSrcAlpha) << change.state;
			EXPECT_EQ(f.device.GetRenderState(Host::kRsDestBlend), Host::kBlendInvSrcAlpha) << change.state;
			EXPECT_EQ(f.device.GetRenderState(Host::kRsBlendOp), Host::kBlendOpAdd) << change.state;
			EXPECT_EQ(f.device.GetRenderState(Host::kRsSrcBlendAlpha), Host::kBlendOne) << change.state;
			EXPECT_EQ(f.device.GetRenderState(Host::kRsDestBlendAlpha), Host::kBlendZero) << change.state;
			EXPECT_EQ(f.device.GetRenderState(Host::kRsBlendOpAlpha), Host::kBlendOpAdd) << change.state;
		}
	}
	// Another slot's mode sets the same states: the first slot's is set again after it.
	f.core.SetBlendMode(0, over);
	// Slot 0's own word does not change here, yet the destination blend becomes one. The third
	// call must put it back to inverse source alpha.
	f.core.SetBlendMode(1, Vyn::kBlendAddOneOne);
	f.core.SetBlendMode(0, over);
	EXPECT_EQ(f.device.GetRenderState(Host::kRsDestBlend), Host::kBlendInvSrcAlpha);
	f.ExpectShadowEqualsDevice();
}

// Setting the defaults a second time must clear both the device's stages and the core's texture
// cache, for pixel and vertex samplers alike.
TEST(RenderCoreDefaults, DefaultsUnbindEveryStageSoTheCachesMatchTheDevice)
{
	CoreFixture f(Caps());
	f.Start();
	f.core.SetTexture(2, f.core.GetTargets().white);
	f.core.SetTexture(Host::kVertexSampler0, f.core.GetTargets().white);
	f.core.SetDeviceStateDefaults();
	EXPECT_FALSE(f.device.GetTexture(2));
	EXPECT_FALSE(f.device.GetTexture(Host::kVertexSampler0));
	// Binding the same texture again reaches the device.
	f.device.ClearEvents();
	// If the cache still held white for stage 2, this bind would be skipped and the stage would
	// stay empty on the device.
	f.core.SetTexture(2, f.core.GetTargets().white);
	EXPECT_EQ(f.device.GetTexture(2), f.core.GetTargets().white);
}

// One row of the size table. The member pointer picks a target out of SEngineTargets, so one loop
// can check them all.
struct TargetSize
{
	const char* name;
	Vyn::SRenderTarget Vyn::SEngineTargets::*target;
	uint32_t width;
	uint32_t height;
};

TEST(RenderCoreTargets, SizesFormatsAndTheReductionChain)
{
	CoreFixture f(Caps(false, false, 1280, 720));
	f.Start();
	const Vyn::SEngineTargets& targets = f.core.GetTargets();
	// Each size is the screen shifted right by 0, 1, 2 or 4: 1280 x 720 gives 80 x 45 for the
	// sixteenth.
	const TargetSize sizes[] = {
	    {"main colour", &Vyn::SEngineTargets::mainColor, 1280, 720},
	    {"half", &Vyn::SEngineTargets::half, 640, 360},
	    {"quarter", &Vyn::SEngineTargets::quarter, 320, 180},
	    {"sixteenth", &Vyn::SEngineTargets::sixteenth, 80, 45},
	};
	for (const TargetSize& size : sizes)
	{
		SCOPED_TRACE(size.name);
		const Vyn::SRenderTarget& target = targets.*size.target;
		ASSERT_TRUE(target.texture);
		ASSERT_TRUE(target.surface);
		const Host::TextureDesc desc = f.device.GetTextureDesc(target.texture);
		EXPECT_EQ(desc.width, size.width);
		EXPECT_EQ(desc.height, size.height);
		EXPECT_EQ(desc.levels, 1u);
		EXPECT_EQ(desc.format, Host::kFormatA8R8G8B8);
		EXPECT_EQ(desc.usage, Host::kUsageRenderTarget);
		EXPECT_EQ(desc.pool, Host::Pool::Default);
	}
	// The chain is square and halves at each step: 64, 32, 16 and so on, down to 64 >> 6 = 1 at
	// index 6.
	for (uint32_t i = 0; i < Vyn::kReductionChainLength; ++i)
	{
		const Host::TextureDesc desc = f.device.GetTextureDesc(targets.reduction[i].texture);
		EXPECT_EQ(desc.width, 64u >> i);
		EXPECT_EQ(desc.height, 64u >> i);
	}
	EXPECT_EQ(f.device.GetTextureDesc(targets.reduction[6].texture).width, 1u);

	// The main depth is a depth texture in the chosen format, bound.
	const Host::TextureDesc depth = f.device.GetTextureDesc(targets.mainDepth.texture);
	EXPECT_EQ(depth.format, Host::kFormatDF24);
	EXPECT_EQ(depth.usage, Host::kUsageDepthStencil);
	EXPECT_EQ(f.device.GetDepthStencilSurface(), targets.mainDepth.surface);
	// The query depth is asked for as a surface, not through a texture, and its 32 x 32 size does
	// not follow the screen.
	const Host::SurfaceDesc query = f.device.GetSurfaceDesc(targets.queryDepth);
	EXPECT_EQ(query.width, 32u);
	EXPECT_EQ(query.height, 32u);
	EXPECT_EQ(query.format, Host::kFormatD24S8);
	EXPECT_TRUE(f.messages.keys.empty());
}

// Shifts round down: 767 >> 1 is 383 and 767 >> 4 is 47, although 767 / 16 is 47.9. Rounding to
// the nearest would give 48.
TEST(RenderCoreTargets, SizesAreShiftsOfAnOddScreen)
{
	CoreFixture f(Caps(false, false, 1366, 767));
	f.Start();
	const Vyn::SEngineTargets& targets = f.core.GetTargets();
	EXPECT_EQ(f.device.GetTextureDesc(targets.half.texture).width, 683u);
	EXPECT_EQ(f.device.GetTextureDesc(targets.half.texture).height, 383u);
	EXPECT_EQ(f.device.GetTextureDesc(targets.quarter.texture).width, 341u);
	EXPECT_EQ(f.device.GetTextureDesc(targets.sixteenth.texture).width, 85u);
	EXPECT_EQ(f.device.GetTextureDesc(targets.sixteenth.texture).height, 47u);
}

// The main depth has a surface but a null texture on this path, so code that samples depth has to
// check the texture first. The format is D24S8 even though the caps offer DF24.
TEST(RenderCoreTargets, TheShaderModel2PathUsesAPlainDepthSurface)
{
	CoreFixture f(Caps(true, true));
	f.Start();
	const Vyn::SRenderTarget& depth = f.core.GetTargets().mainDepth;
	EXPECT_FALSE(depth.texture);
	ASSERT_TRUE(depth.surface);
	const Host::SurfaceDesc desc = f.device.GetSurfaceDesc(depth.surface);
	EXPECT_EQ(desc.format, Host::kFormatD24S8);
	EXPECT_EQ(desc.width, kWidth);
	EXPECT_EQ(f.device.GetDepthStencilSurface(), depth.surface);
}

TEST(RenderCoreTargets, ConstantTexturesHoldTheirColourAndSurviveResets)
{
	CoreFixture f(Caps());
	f.Start();
	// A reference into the core, so reads after the recovery see the current handles. The table
	// below copies the handles, which is what lets the end of the test compare old with new.
	const Vyn::SEngineTargets& targets = f.core.GetTargets();
	struct Constant
	{
		Host::TextureHandle texture;
		uint32_t color;
	};
	// Colours are packed as alpha, red, green, blue. The flat normal is 127, 127, 255, which the
	// usual mapping from 0..1 to -1..1 turns into very nearly (0, 0, 1).
	const Constant constants[] = {
	    {targets.black, 0xFF000000u},
	    {targets.white, 0xFFFFFFFFu},
	    {targets.magenta, 0xFFFF00FFu},
	    {targets.flatNormal, 0xFF7F7FFFu},
	};
	for (const Constant& constant : constants)
	{
		ASSERT_TRUE(constant.texture);
		const Host::TextureDesc desc = f.device.GetTextureDesc(constant.texture);
		EXPECT_EQ(desc.width, 1u);
		EXPECT_EQ(desc.height, 1u);
		// Managed resources live through a Direct3D 9 reset, so these textures need no part in the
		// release and remake of the engine targets.
		EXPECT_EQ(desc.pool, Host::Pool::Managed);
		EXPECT_EQ(ReadTexel(f.device, constant.texture), constant.color);
	}

	f.device.Lose(0);
	ASSERT_EQ(f.Recover(), Host::DeviceResult::Ok);
	// The same four, not made again.
	EXPECT_EQ(targets.black, constants[0].texture);
	EXPECT_EQ(targets.flatNormal, constants[3].texture);
	EXPECT_EQ(ReadTexel(f.device, targets.magenta), 0xFFFF00FFu);
}

TEST(RenderCoreTargets, ReleaseLetsTheResetThroughAndCreateMakesThemAgain)
{
	CoreFixture f(Caps());
	f.Start();
	// Someone else's reference to the main colour texture must not keep the
	// reset from succeeding.
	f.device.AddRef(f.core.GetTargets().mainColor.texture);
	// Counted with the extra reference already taken. If the old main colour texture lived on
	// beside the new one, the count after the recovery would be one too high.
	const size_t live = f.device.GetLiveResourceCount();
	f.device.Lose(0);
	ASSERT_EQ(f.Recover(), Host::DeviceResult::Ok);
	EXPECT_EQ(f.device.GetLiveResourceCount(), live);
	EXPECT_TRUE(f.core.GetTargets().sixteenth.surface);
	EXPECT_EQ(f.device.GetDepthStencilSurface(), f.core.GetTargets().mainDepth.surface);

	// Creating twice keeps what exists instead of leaking a second set.
	f.core.CreateEngineTargets();
	EXPECT_EQ(f.device.GetLiveResourceCount(), live);
}

TEST(RenderCoreTargets, ATargetThatCannotBeMadeStaysAbsentAndIsSaidOnce)
{
	// 12 pixels wide: the sixteenth would be 0 wide.
	LogTest::CLogCapture capture;
	// 12 >> 4 is 0 while 720 >> 4 is 45, hence the 0 x 45 in the message. The quarter, 3 x 180,
	// can still be made. The capture is declared first so that it is there when Start() logs.
	CoreFixture f(Caps(false, false, 12, 720));
	f.Start();
	EXPECT_FALSE(f.core.GetTargets().sixteenth.texture);
	EXPECT_FALSE(f.core.GetTargets().sixteenth.surface);
	EXPECT_TRUE(f.core.GetTargets().quarter.surface);
	// A reset makes the attempt again but says nothing new.
	f.device.Lose(0);
	ASSERT_EQ(f.Recover(), Host::DeviceResult::Ok);
	int said = 0;
	for (const LogTest::SCapturedLine& line : capture.Lines())
		said += line.text.find("engine render target sixteenth (0 x 45) could not be created") != std::string::npos;
	// Two attempts fail, one in Start() and one in Recover(), but only the first is logged. The
	// recovery itself still succeeds with the target absent.
	EXPECT_EQ(said, 1);
}

// The device lives outside the inner block and the core inside it, so the count can be read after
// the core is destroyed. No release is called by hand; the core's destructor has to do it.
TEST(RenderCoreTargets, TheOwnerReleasesEverythingItMade)
{
	Host::VideoLog log;
	CollectMessages messages;
	Host::RecordingGraphicsDevice device(log, Parameters(kWidth, kHeight), messages);
	const size_t before = device.GetLiveResourceCount();
	{
		Vyn::CNullEffectLibrary effects;
		Vyn::CRenderValues values(effects);
		Vyn::EngineGlobals build;
		Vyn::EngineGlobals draw;
		Vyn::CRenderCore core({.device = device, .build = build, .draw = draw, .values = values}, Caps());
		core.CreateEngineTargets();
		// Makes sure something was made; without this the equal counts below would also hold for a
		// core that created nothing.
		EXPECT_GT(device.GetLiveResourceCount(), before);
	}
	EXPECT_EQ(device.GetLiveResourceCount(), before);
	EXPECT_TRUE(messages.keys.empty());
}

} // namespace RenderCoreTests
