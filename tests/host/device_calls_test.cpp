// The graphics device's call stream, run the same on every back end in the
// factory table below: state defaults and round trips, sampler ranges,
// textures and their locks, handles and references, resets, refused
// creations, constant ranges, buffer locks, queries, clears and copies. The
// recording device's own parts (its event list, the lost-device simulation,
// query results set by the test, draw checks) follow in their own fixture.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/graphics_device.h"
#include "host/video_recording.h"
#include "host/video_sdl.h"

namespace DeviceCallsTests
{

using namespace Host;

// The device's messages, one line per refusal.
struct Messages final : IDeviceMessages
{
	// Every message becomes one "key: text" entry in arrival order, so the number of lines is the
	// number of messages. Two cases below compare that count directly.
	void DeviceMessage(const char* key, const char* text) override { lines.push_back(std::string(key) + ": " + text); }
	// Gives the text for a failure line without taking the messages, unlike Said(), which empties
	// the list. With nothing said it is an empty string.
	std::string Joined() const
	{
		std::string joined;
		for (const std::string& line : lines)
			joined += line + "\n";
		return joined;
	}
	// Grows over a whole case unless Said() clears it. Cases that expect this to be empty at their
	// end therefore vouch for every call since the last Said().
	std::vector<std::string> lines;
};

// The two sizes differ, so a swap of width and height shows. The expected log of the lost-device
// case spells them out as 64x48, so changing them means changing those strings too.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// The window stays unset here. MakeGlDevice fills it in on its own copy, and the recording device
// runs without one.
PresentParameters Parameters(bool autoDepth)
{
	PresentParameters parameters;
	parameters.backBufferWidth = kWidth;
	parameters.backBufferHeight = kHeight;
	parameters.enableAutoDepthStencil = autoDepth;
	// Without an automatic depth surface the format is left at 0.
	parameters.autoDepthStencilFormat = autoDepth ? kFormatD24S8 : 0;
	return parameters;
}

// A device and what must outlive it (a video system, a window).
struct MadeDevice
{
	// Owns, with its type erased, what the device refers to. It is declared before `device`
	// because members are destroyed in reverse order, so the device goes first. For OpenGL it
	// holds a pair, whose second member, the window, is likewise destroyed before the first.
	std::shared_ptr<void> keep;
	std::unique_ptr<IGraphicsDevice> device;
	// A plain pointer into `device`, valid only as long as that is. It stays null for OpenGL, so
	// cases test it before asking for anything only the recording device offers.
	RecordingGraphicsDevice* recording = nullptr;
};

enum class Backend
{
	Recording,
	Gl,
};

struct DeviceFactory
{
	// Becomes the last part of the test's name, so GoogleTest needs it to be unique and made of
	// letters, digits and underscores.
	const char* name;
	// What Only() and DEVICE_CASE_ONLY compare with. The cases do not look at the name for this.
	Backend backend;
	// Null device with the reason when this machine cannot make one.
	MadeDevice (*make)(const PresentParameters& parameters, IDeviceMessages& messages, std::string& reason);
};

// Test names and failure lines show the factory's name.
void PrintTo(const DeviceFactory* factory, std::ostream* out) { *out << factory->name; }

// The reason goes unnamed because this factory has no path that returns a null device.
MadeDevice MakeRecordingDevice(const PresentParameters& parameters, IDeviceMessages& messages, std::string&)
{
	// Shared because the device is handed a reference to the log. `keep` holds the log until after
	// the device has gone.
	auto log = std::make_shared<VideoLog>();
	MadeDevice made;
	auto device = std::make_unique<RecordingGraphicsDevice>(*log, parameters, messages);
	// Taken before the move below, which leaves the local pointer empty. It is also the last place
	// where the device's own type is known.
	made.recording = device.get();
	made.device = std::move(device);
	made.keep = log;
	return made;
}

// The OpenGL device through the SDL video system, on a hidden window of the
// offscreen driver (a real context without a display).
MadeDevice MakeGlDevice(const PresentParameters& parameters, IDeviceMessages& messages, std::string& reason)
{
#if defined(__SANITIZE_THREAD__)
	// Mesa's rasteriser threads are not instrumented, and ThreadSanitizer
	// reports races inside the driver.
	static_cast<void>(parameters);
	static_cast<void>(messages);
	reason = "OpenGL is not tested under ThreadSanitizer";
	// An empty MadeDevice has a null device, which Make() turns into a skip with the reason rather
	// than a failure.
	return {};
#else
	// Comes before the video system is made, because SDL picks its driver when video starts.
	UseOffscreenVideoDriver();
	// This call writes the reason itself. The later steps copy it from the video system's last
	// error.
	std::shared_ptr<IVideoSystem> video = CreateSdlVideoSystem(SdlVideoOptions{}, reason);
	if (video == nullptr)
		return {};
	WindowDesc desc;
	desc.title = "Zub device calls";
	// The window takes the back buffer's size, so both follow from the parameters of the case.
	desc.width = parameters.backBufferWidth;
	desc.height = parameters.backBufferHeight;
	std::shared_ptr<IVideoWindow> window = video->OpenWindow(desc);
	if (window == nullptr)
	{
		reason = video->GetLastError();
		return {};
	}
	// A copy, since the caller's parameters are const. The window goes in as a plain pointer, so
	// it has to live as long as the device. Same() later hands the same pointer back for a reset.
	PresentParameters onWindow = parameters;
	onWindow.window = window.get();
	MadeDevice made;
	made.device = video->CreateDevice(onWindow, messages);
	if (made.device == nullptr)
	{
		// Read before returning, while the video system still exists. The locals are then
		// destroyed with the window ahead of the video system.
		reason = video->GetLastError();
		return {};
	}
	// The window goes before the video system, both after the device.
	made.keep = std::make_shared<std::pair<std::shared_ptr<IVideoSystem>, std::shared_ptr<IVideoWindow>>>(
	    std::move(video), std::move(window));
	return made;
#endif
}

// Every back end the suite runs on: adding one is a row here. A factory that
// needs a window keeps the video system and the window in `keep`, and answers
// a null device with the reason when the machine has no such context.
const DeviceFactory kFactories[] = {
    {"Recording", Backend::Recording, &MakeRecordingDevice},
    {"OpenGL", Backend::Gl, &MakeGlDevice},
};

// Starts a case that only one back end answers; the others skip it.
#define DEVICE_CASE_ONLY(only)                                                                                         \
	if (GetParam()->backend != (only))                                                                                 \
	GTEST_SKIP() << "a case of another back end"

// Runs each case once per row of kFactories, on a new device each time. The device reports into
// `messages`, and the cases judge most refusals by asking Said() right after the call.
class DeviceCalls : public ::testing::TestWithParam<const DeviceFactory*>
{
protected:
	// When Make() skips here, GoogleTest does not run the body of the case, so the bodies can use
	// `device` without checking it.
	void SetUp() override { Make(false); }

	// Replaces the device with a new one. A case that calls it in its own body has to check
	// IsSkipped() afterwards, because GTEST_SKIP only returns from this function.
	void Make(bool autoDepth)
	{
		// The device goes before what it needs (its window).
		made.device.reset();
		// Assigning a MadeDevice moves its members in declaration order, `keep` first. Over a live
		// device that would drop the window too early, which is why the device is reset before
		// this.
		made = MadeDevice{};
		std::string reason;
		made = GetParam()->make(Parameters(autoDepth), messages, reason);
		// A skip leaves before `device` is set, so the pointer is not to be used after one.
		if (made.device == nullptr)
			GTEST_SKIP() << GetParam()->name << ": " << reason;
		device = made.device.get();
	}

	// The parameters the device runs with (its window too), for a reset
	// that changes nothing else.
	PresentParameters Same() const { return device->GetPresentParameters(); }

	// Cases that only one back end can answer.
	bool Only(Backend backend) const { return GetParam()->backend == backend; }

	// True when a message came since the last call, which it takes.
	bool Said()
	{
		// Looks before it clears, and takes all waiting messages at once. A case that makes two
		// calls before one Said() cannot tell which of them spoke.
		const bool said = !messages.lines.empty();
		messages.lines.clear();
		return said;
	}

	// Reads one pixel and packs it as ARGB, the order that Clear takes its colour in. Bytes FF 00
	// 00 FF from ReadPixels (red, green, blue, alpha) come out as 0xFFFF0000.
	uint32_t Pixel(SurfaceHandle surface, int32_t x, int32_t y)
	{
		// Zeroed so that a failed read gives 0 besides the failure reported below, rather than
		// leftover bytes.
		uint8_t rgba[4] = {};
		// The right and bottom edges are exclusive, so x + 1 and y + 1 make a rectangle of one
		// pixel, which fills the four bytes.
		EXPECT_TRUE(device->ReadPixels(surface, Rect{x, y, x + 1, y + 1}, rgba)) << messages.Joined();
		// The casts come before the shifts: a byte promotes to a signed int, and shifting one of
		// 128 or more by 24 would not fit there.
		return static_cast<uint32_t>(rgba[3]) << 24 | static_cast<uint32_t>(rgba[0]) << 16 |
		       static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
	}

	// Declared before `made`, so it outlives the device that was given a reference to it.
	Messages messages;
	MadeDevice made;
	IGraphicsDevice* device = nullptr;
};

// Hands out addresses of rows in the static table, which stay valid for as long as the tests run.
std::vector<const DeviceFactory*> AllFactories()
{
	std::vector<const DeviceFactory*> factories;
	for (const DeviceFactory& factory : kFactories)
		factories.push_back(&factory);
	return factories;
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceCalls, ::testing::ValuesIn(AllFactories()),
                         [](const ::testing::TestParamInfo<const DeviceFactory*>& info)
                         { return std::string(info.param->name); });

constexpr uint32_t kOneFloat = 0x3F800000u;

// One row serves twice: `value` is what a new or reset device has to answer, and `value + 1` is
// what the case writes to move away from it.
struct StateDefault
{
	uint32_t state;
	uint32_t value;
};

// Documented start values of the render states the engine sets.
const StateDefault kRenderDefaults[] = {
    {kRsZEnable, 0},
    {kRsFillMode, kFillSolid},
    {kRsZWriteEnable, 1},
    {kRsAlphaTestEnable, 0},
    {kRsSrcBlend, kBlendOne},
    {kRsDestBlend, kBlendZero},
    {kRsCullMode, kCullCcw},
    {kRsZFunc, kCmpLessEqual},
    {kRsAlphaRef, 0},
    {kRsAlphaFunc, kCmpAlways},
    {kRsDitherEnable, 0},
    {kRsAlphaBlendEnable, 0},
    {kRsStencilEnable, 0},
    {kRsStencilFail, kStencilKeep},
    {kRsStencilZFail, kStencilKeep},
    {kRsStencilPass, kStencilKeep},
    {kRsStencilFunc, kCmpAlways},
    {kRsStencilRef, 0},
    {kRsStencilMask, 0xFFFFFFFFu},
    {kRsStencilWriteMask, 0xFFFFFFFFu},
    {kRsColorWriteEnable, 0xF},
    {kRsBlendOp, kBlendOpAdd},
    {kRsScissorTestEnable, 0},
    {kRsSlopeScaleDepthBias, 0},
    {kRsTwoSidedStencilMode, 0},
    {kRsCcwStencilFail, kStencilKeep},
    {kRsCcwStencilZFail, kStencilKeep},
    {kRsCcwStencilPass, kStencilKeep},
    {kRsCcwStencilFunc, kCmpAlways},
    {kRsBlendFactor, 0xFFFFFFFFu},
    {kRsDepthBias, 0},
    {kRsSeparateAlphaBlendEnable, 0},
    {kRsSrcBlendAlpha, kBlendOne},
    {kRsDestBlendAlpha, kBlendZero},
    {kRsBlendOpAlpha, kBlendOpAdd},
};

const StateDefault kSamplerDefaults[] = {
    {kSampAddressU, kAddressWrap}, {kSampAddressV, kAddressWrap},  {kSampAddressW, kAddressWrap},
    {kSampBorderColor, 0},         {kSampMagFilter, kFilterPoint}, {kSampMinFilter, kFilterPoint},
    {kSampMipFilter, kFilterNone}, {kSampMipMapLodBias, 0},        {kSampMaxMipLevel, 0},
    {kSampMaxAnisotropy, 1},
};

// Both ends of the two accepted ranges, 0 to 15 and 257 to 260, with some stages between them.
const uint32_t kSamplers[] = {0, 1, 7, 15, 257, 258, 260};

TEST_P(DeviceCalls, StatesStartAtTheirDefaultsAndGoBackToThemAtReset)
{
	// Run once on the new device and once after the reset. An ASSERT inside it leaves only the
	// lambda, so the case goes on after one fails.
	const auto expectDefaults = [this](const char* when)
	{
		for (const StateDefault& expected : kRenderDefaults)
			EXPECT_EQ(device->GetRenderState(expected.state), expected.value)
			    << when << ": render state " << expected.state;
		for (const uint32_t sampler : kSamplers)
		{
			for (const StateDefault& expected : kSamplerDefaults)
				EXPECT_EQ(device->GetSamplerState(sampler, expected.state), expected.value)
				    << when << ": sampler " << sampler << " state " << expected.state;
			EXPECT_FALSE(device->GetTexture(sampler)) << when << ": sampler " << sampler;
		}
		const Viewport viewport = device->GetViewport();
		EXPECT_EQ(viewport.x, 0u) << when;
		EXPECT_EQ(viewport.width, kWidth) << when;
		EXPECT_EQ(viewport.height, kHeight) << when;
		// Filled with ones so that a zero afterwards has to come from the device and not from the
		// array.
		float constants[4] = {1, 1, 1, 1};
		ASSERT_TRUE(device->GetVertexShaderConstantF(10, constants));
		EXPECT_EQ(constants[0], 0.0f) << when;
		ASSERT_TRUE(device->GetPixelShaderConstantF(10, constants));
		EXPECT_EQ(constants[3], 0.0f) << when;
		EXPECT_FALSE(device->GetDepthStencilSurface()) << when << ": no automatic depth surface was asked for";
	};
	expectDefaults("created");

	// The fields are kind, width, height, depth, levels, usage and format. The pool is left out,
	// which makes a managed texture, so it does not block the reset further down.
	const TextureHandle texture = device->CreateTexture({TextureKind::Texture2D, 4, 4, 1, 1, 0, kFormatA8R8G8B8});
	ASSERT_TRUE(texture) << messages.Joined();
	// Adding one moves every row off its default. The masks of 0xFFFFFFFF wrap to 0, which
	// unsigned arithmetic defines. The results need not mean anything as states: the device stores
	// them without a message.
	for (const StateDefault& changed : kRenderDefaults)
		device->SetRenderState(changed.state, changed.value + 1);
	for (const uint32_t sampler : kSamplers)
	{
		for (const StateDefault& changed : kSamplerDefaults)
			device->SetSamplerState(sampler, changed.state, changed.value + 1);
		device->SetTexture(sampler, texture);
	}
	const float ones[4] = {1, 2, 3, 4};
	ASSERT_TRUE(device->SetVertexShaderConstantF(10, ones));
	ASSERT_TRUE(device->SetPixelShaderConstantF(10, ones));
	device->SetViewport({1, 1, 8, 8, 0.0f, 1.0f});
	// Spot checks that the writes arrived. Without them the second round of defaults would also
	// pass on a device that ignored every write.
	EXPECT_EQ(device->GetRenderState(kRsCullMode), kCullCcw + 1);
	EXPECT_EQ(device->GetTexture(258), texture);

	// The texture is still bound to all the listed stages here. Being managed, it does not hold
	// the reset up, but the bindings have to be gone afterwards.
	ASSERT_EQ(device->Reset(Same()), DeviceResult::Ok) << messages.Joined();
	expectDefaults("after a reset");
	EXPECT_EQ(device->GetTextureDesc(texture).width, 4u) << "the managed texture survived";
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();
}

TEST_P(DeviceCalls, TheDepthTestStartsOnWithAnAutomaticDepthSurface)
{
	Make(true);
	if (IsSkipped())
		return;
	// The table of defaults has 0 for this state, so the automatic depth surface is what turns it
	// on.
	EXPECT_EQ(device->GetRenderState(kRsZEnable), 1u);
	ASSERT_TRUE(device->GetDepthStencilSurface());
	EXPECT_EQ(device->GetSurfaceDesc(device->GetDepthStencilSurface()).format, kFormatD24S8);
}

TEST_P(DeviceCalls, EveryStateReadsBackWhatWasSet)
{
	// All states are written before any is read, so a write that lands in a neighbour's slot is
	// caught. The value state * 7 + 1 differs for each state and is not 0 for the first.
	for (uint32_t state = 0; state < kRenderStateCount; ++state)
		device->SetRenderState(state, state * 7 + 1);
	for (uint32_t state = 0; state < kRenderStateCount; ++state)
		ASSERT_EQ(device->GetRenderState(state), state * 7 + 1) << "render state " << state;
	// The value carries both numbers: stage 15, state 3 gets 1503. Stages cannot be mistaken for
	// each other while there are at most 100 states.
	for (const uint32_t sampler : kSamplers)
	{
		for (uint32_t state = 0; state < kSamplerStateCount; ++state)
			device->SetSamplerState(sampler, state, sampler * 100 + state);
	}
	for (const uint32_t sampler : kSamplers)
	{
		for (uint32_t state = 0; state < kSamplerStateCount; ++state)
			ASSERT_EQ(device->GetSamplerState(sampler, state), sampler * 100 + state)
			    << "sampler " << sampler << " state " << state;
	}
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();
}

TEST_P(DeviceCalls, SamplerStagesOutsideTheTwoRangesAreRefused)
{
	const TextureHandle texture = device->CreateTexture({TextureKind::Texture2D, 4, 4, 1, 1, 0, kFormatA8R8G8B8});
	struct Case
	{
		uint32_t sampler;
		bool exists;
	};
	// Covers each end of both ranges and the numbers just outside them: 16, 256 and 261 are
	// refused, and so is the largest unsigned value.
	const Case cases[] = {{0, true},   {15, true},  {16, false},  {255, false},        {256, false},
	                      {257, true}, {260, true}, {261, false}, {0xFFFFFFFFu, false}};
	for (const Case& c : cases)
	{
		// The setters return nothing, so a refusal shows only as a message and as a read that
		// finds no value.
		device->SetSamplerState(c.sampler, kSampMagFilter, kFilterLinear);
		EXPECT_EQ(Said(), !c.exists) << "sampler " << c.sampler;
		device->SetTexture(c.sampler, texture);
		EXPECT_EQ(Said(), !c.exists) << "sampler " << c.sampler;
		// Reading a stage that does not exist answers 0, not the default of a real stage.
		EXPECT_EQ(device->GetSamplerState(c.sampler, kSampMagFilter), c.exists ? kFilterLinear : 0u)
		    << "sampler " << c.sampler;
		EXPECT_EQ(device->GetTexture(c.sampler), c.exists ? texture : TextureHandle{}) << "sampler " << c.sampler;
		// Drops whatever the two reads had to say, so the next row starts with no messages
		// waiting.
		Said();
	}
	// The count is one past the last valid state, which makes it the nearest number to refuse.
	device->SetSamplerState(0, kSamplerStateCount, 5);
	EXPECT_TRUE(Said()) << "a sampler state past the table";
	device->SetRenderState(kRenderStateCount, 5);
	EXPECT_TRUE(Said()) << "a render state past the table";
	EXPECT_EQ(device->GetSamplerState(16, kSampMagFilter), 0u);
	EXPECT_EQ(device->GetSamplerState(1, kSampMagFilter), kFilterPoint) << "no other stage took the value";
}

TEST_P(DeviceCalls, TexturesOfEachKindLockWithTheirPitchesAndSizes)
{
	struct Case
	{
		const char* what;
		TextureDesc desc;
		// Asking for 0 levels gives the whole chain down to 1 x 1. For 64 x 32 that is 64, 32, 16,
		// 8, 4, 2, 1 along the longer side: 7 levels.
		uint32_t levels;         // after creation
		uint32_t level;          // the level locked
		CubeFace face;           //
		uint32_t width;          // of that level
		uint32_t height;         //
		// Rows are packed without padding: 17 texels of L8 take 17 bytes. For DXT it is the bytes
		// of one row of blocks, so DXT5 at width 6 has (6 + 3) / 4 = 2 blocks of 16 bytes, 32.
		uint32_t pitch;          //
		// The pitch times the rows of one slice. For 8 x 4 ARGB that is 32 * 4 = 128, and for 8 x
		// 8 DXT1 it is 16 bytes times 2 rows of blocks, 32.
		uint32_t slicePitch = 0; // volumes
		// The depth halves from level to level as the other sizes do, so a volume 2 deep has 1
		// slice at level 1.
		uint32_t slices = 0;     //
	};
	using K = TextureKind;
	const Case cases[] = {
	    {"2D, whole chain", {K::Texture2D, 64, 32, 1, 0, 0, kFormatA8R8G8B8}, 7, 0, CubeFace::PositiveX, 64, 32, 256},
	    {"2D level 3", {K::Texture2D, 64, 32, 1, 0, 0, kFormatA8R8G8B8}, 7, 3, CubeFace::PositiveX, 8, 4, 32},
	    {"2D last level", {K::Texture2D, 64, 32, 1, 0, 0, kFormatX8R8G8B8}, 7, 6, CubeFace::PositiveX, 1, 1, 4},
	    {"L8 odd width", {K::Texture2D, 17, 5, 1, 1, 0, kFormatL8}, 1, 0, CubeFace::PositiveX, 17, 5, 17},
	    {"A8", {K::Texture2D, 8, 8, 1, 2, 0, kFormatA8}, 2, 1, CubeFace::PositiveX, 4, 4, 4},
	    {"DXT1: 8-byte blocks", {K::Texture2D, 64, 64, 1, 0, 0, kFormatDXT1}, 7, 0, CubeFace::PositiveX, 64, 64, 128},
	    {"DXT1 2 x 2: one block", {K::Texture2D, 64, 64, 1, 0, 0, kFormatDXT1}, 7, 5, CubeFace::PositiveX, 2, 2, 8},
	    {"DXT3: 16-byte blocks", {K::Texture2D, 32, 16, 1, 1, 0, kFormatDXT3}, 1, 0, CubeFace::PositiveX, 32, 16, 128},
	    {"DXT5 4 x 4", {K::Texture2D, 8, 8, 1, 0, 0, kFormatDXT5}, 4, 1, CubeFace::PositiveX, 4, 4, 16},
	    {"DXT5 1 x 1", {K::Texture2D, 8, 8, 1, 0, 0, kFormatDXT5}, 4, 3, CubeFace::PositiveX, 1, 1, 16},
	    {"DXT5 6 x 10", {K::Texture2D, 6, 10, 1, 1, 0, kFormatDXT5}, 1, 0, CubeFace::PositiveX, 6, 10, 32},
	    {"cube", {K::Cube, 16, 16, 1, 0, 0, kFormatA8R8G8B8}, 5, 2, CubeFace::NegativeZ, 4, 4, 16},
	    {"cube DXT1", {K::Cube, 16, 16, 1, 1, 0, kFormatDXT1}, 1, 0, CubeFace::PositiveY, 16, 16, 32},
	    {"volume", {K::Volume, 8, 4, 2, 0, 0, kFormatA8R8G8B8}, 4, 0, CubeFace::PositiveX, 8, 4, 32, 128, 2},
	    {"volume level 1", {K::Volume, 8, 4, 2, 0, 0, kFormatA8R8G8B8}, 4, 1, CubeFace::PositiveX, 4, 2, 16, 32, 1},
	    {"volume DXT1", {K::Volume, 8, 8, 4, 1, 0, kFormatDXT1}, 1, 0, CubeFace::PositiveX, 8, 8, 16, 32, 4},
	};
	for (const Case& c : cases)
	{
		const TextureHandle texture = device->CreateTexture(c.desc);
		ASSERT_TRUE(texture) << c.what << "\n" << messages.Joined();
		const TextureDesc desc = device->GetTextureDesc(texture);
		EXPECT_EQ(desc.levels, c.levels) << c.what;
		EXPECT_EQ(desc.format, c.desc.format) << c.what;
		// The surface checks are for 2D and cube textures. Volumes are checked through their slice
		// pitch below instead.
		if (c.desc.kind != TextureKind::Volume)
		{
			// This takes a reference that has to be given back. The release answers 1 because the
			// creation's reference is left, and only then can the texture's own release at the end
			// of the loop reach 0.
			const SurfaceHandle surface = device->GetSurfaceLevel(texture, c.level, c.face);
			ASSERT_TRUE(surface) << c.what;
			EXPECT_EQ(device->GetSurfaceDesc(surface).width, c.width) << c.what;
			EXPECT_EQ(device->GetSurfaceDesc(surface).height, c.height) << c.what;
			EXPECT_EQ(device->Release(surface), 1u) << c.what << ": the surface counts on its texture";
		}
		const LockedRect locked = device->LockRect(texture, c.level, c.face, nullptr, 0);
		ASSERT_NE(locked.bits, nullptr) << c.what << "\n" << messages.Joined();
		EXPECT_EQ(locked.pitch, c.pitch) << c.what;
		if (c.desc.kind == TextureKind::Volume)
		{
			EXPECT_EQ(locked.slicePitch, c.slicePitch) << c.what;
		}
		// The whole level is there to write (a sanitizer build sees a byte
		// past it).
		const bool dxt = c.desc.format == kFormatDXT1 || c.desc.format == kFormatDXT3 || c.desc.format == kFormatDXT5;
		// A DXT row covers four texel rows, rounded up: a height of 10 gives (10 + 3) / 4 = 3 rows
		// of blocks, and a height of 1 still gives one.
		const uint32_t rows = dxt ? (c.height + 3) / 4 : c.height;
		// For the 6 x 10 DXT5 row this is 32 * 3 = 96 bytes, and for the DXT1 volume it is a slice
		// pitch of 32 times 4 slices, 128.
		const size_t bytes = c.desc.kind == TextureKind::Volume ? static_cast<size_t>(locked.slicePitch) * c.slices
		                                                        : static_cast<size_t>(locked.pitch) * rows;
		std::memset(locked.bits, 0x5A, bytes);
		device->UnlockRect(texture, c.level, c.face);
		EXPECT_EQ(device->Release(texture), 0u) << c.what;
	}
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();
}

TEST_P(DeviceCalls, LocksOfPartsOfALevelAndTheirRefusals)
{
	const TextureHandle argb = device->CreateTexture({TextureKind::Texture2D, 16, 16, 1, 1, 0, kFormatA8R8G8B8});
	const TextureHandle dxt = device->CreateTexture({TextureKind::Texture2D, 16, 16, 1, 1, 0, kFormatDXT1});
	const TextureHandle target = device->CreateTexture(
	    {TextureKind::Texture2D, 16, 16, 1, 1, kUsageRenderTarget, kFormatA8R8G8B8, Pool::Default});
	ASSERT_TRUE(argb && dxt && target) << messages.Joined();

	// The start of the level, kept for the pointer difference below. It is unlocked at once
	// because a level takes one lock at a time.
	const LockedRect whole = device->LockRect(argb, 0, CubeFace::PositiveX, nullptr, 0);
	ASSERT_NE(whole.bits, nullptr);
	device->UnlockRect(argb, 0, CubeFace::PositiveX);
	const Rect part{4, 2, 8, 6};
	const LockedRect partial = device->LockRect(argb, 0, CubeFace::PositiveX, &part, 0);
	ASSERT_NE(partial.bits, nullptr);
	// Two rows of 16 texels at 4 bytes (2 * 64), plus four texels (4 * 4), is 144 bytes into the
	// level. The pitch is still that of the whole level.
	EXPECT_EQ(partial.bits - whole.bits, 2 * 64 + 4 * 4) << "starts at the rectangle's corner";
	device->UnlockRect(argb, 0, CubeFace::PositiveX);
	// Corners on multiples of 4, which a DXT lock needs because a block cannot be split.
	const Rect blocks{4, 8, 8, 12};
	const LockedRect block = device->LockRect(dxt, 0, CubeFace::PositiveX, &blocks, 0);
	ASSERT_NE(block.bits, nullptr);
	const LockedRect dxtWhole = device->LockRect(dxt, 0, CubeFace::PositiveX, nullptr, 0);
	EXPECT_EQ(dxtWhole.bits, nullptr) << "the level is locked already";
	device->UnlockRect(dxt, 0, CubeFace::PositiveX);
	// Takes the message of the lock refused above, so that the first refusal in the table has to
	// speak for itself.
	Said();

	struct Case
	{
		const char* what;
		TextureHandle texture;
		uint32_t level;
		CubeFace face;
		Rect rect;
		// Tells a lock of the whole level from one with a rectangle. The empty rectangles in the
		// table are placeholders, passed on as null.
		bool withRect;
	};
	// Each row breaks one rule: the ARGB texture has level 0 only, 17 is one past its width of 16,
	// 8 to 8 is no width, and 2 is not on a block's edge.
	const Case refused[] = {
	    {"a level past the chain", argb, 1, CubeFace::PositiveX, {}, false},
	    {"a face of a texture that is not a cube", argb, 0, CubeFace::NegativeY, {}, false},
	    {"a rectangle outside the level", argb, 0, CubeFace::PositiveX, {8, 8, 17, 9}, true},
	    {"an empty rectangle", argb, 0, CubeFace::PositiveX, {8, 8, 8, 9}, true},
	    {"a DXT rectangle off the blocks", dxt, 0, CubeFace::PositiveX, {2, 0, 6, 4}, true},
	    {"a render-target texture", target, 0, CubeFace::PositiveX, {}, false},
	};
	for (const Case& c : refused)
	{
		const LockedRect locked = device->LockRect(c.texture, c.level, c.face, c.withRect ? &c.rect : nullptr, 0);
		EXPECT_EQ(locked.bits, nullptr) << c.what;
		EXPECT_TRUE(Said()) << c.what;
	}
	device->Release(target);
}

// A DXT1 block: colour 0 pure red, colour 1 pure blue, every texel index 0
// but the last row's, which take colour 1.
TEST_P(DeviceCalls, ADxtLevelReadsBackDecoded)
{
	const TextureHandle texture = device->CreateTexture({TextureKind::Texture2D, 4, 4, 1, 1, 0, kFormatDXT1});
	ASSERT_TRUE(texture);
	LockedRect locked = device->LockRect(texture, 0, CubeFace::PositiveX, nullptr, 0);
	ASSERT_NE(locked.bits, nullptr);
	// DXT1 stores two 16-bit colours, low byte first, and then one byte of indices for each row of
	// four texels. The last byte therefore belongs to row 3 alone.
	const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x55};
	std::memcpy(locked.bits, block, sizeof block);
	device->UnlockRect(texture, 0, CubeFace::PositiveX);
	const SurfaceHandle surface = device->GetSurfaceLevel(texture, 0);
	EXPECT_EQ(Pixel(surface, 0, 0), 0xFFFF0000u);
	// The third row still shows colour 0. Only the read at y = 3 below reaches the row with the
	// other indices.
	EXPECT_EQ(Pixel(surface, 3, 2), 0xFFFF0000u);
	EXPECT_EQ(Pixel(surface, 1, 3), 0xFF0000FFu);
	device->Release(surface);
	device->Release(texture);
}

// One case per kind of resource: make one, release it, and use the old
// handle.
TEST_P(DeviceCalls, HandlesFailAfterTheirRelease)
{
	const uint8_t blob[] = {1, 2, 3, 4};
	// The end marker closes the list. An element list without any element before it is refused, as
	// the case on refused creations shows.
	const VertexElement elements[] = {{0, 0, kDeclFloat3, 0, kUsagePosition, 0}, kDeclEnd};
	struct Case
	{
		const char* what;
		// Handles go through the table as plain numbers, so that one loop can serve every handle
		// type. The lambdas below wrap them in the right type again.
		std::function<uint32_t()> make;
		// Answers the references left. That is 0 for the last release, and also for a handle that
		// is already dead.
		std::function<uint32_t(uint32_t)> release;
		std::function<bool(uint32_t)> use; // true when the device took the call
	};
	IGraphicsDevice& d = *device;
	const Case cases[] = {
	    {"texture",
	     [&] {
		     return d.CreateTexture({TextureKind::Texture2D, 4, 4, 1, 1, 0, kFormatA8R8G8B8}).value;
	     },
	     [&](uint32_t h) { return d.Release(TextureHandle{h}); },
	     [&](uint32_t h) { return d.LockRect(TextureHandle{h}, 0, CubeFace::PositiveX, nullptr, 0).bits != nullptr; }},
	    {"render target",
	     [&] {
		     return d.CreateRenderTarget({8, 8, kFormatA8R8G8B8}).value;
	     },
	     [&](uint32_t h) { return d.Release(SurfaceHandle{h}); },
	     [&](uint32_t h) { return d.GetSurfaceDesc(SurfaceHandle{h}).width != 0; }},
	    {"vertex buffer", [&] { return d.CreateVertexBuffer(64, 0, Pool::Managed).value; },
	     [&](uint32_t h) { return d.Release(VertexBufferHandle{h}); },
	     [&](uint32_t h) { return d.Lock(VertexBufferHandle{h}, 0, 0, 0) != nullptr; }},
	    {"index buffer", [&] { return d.CreateIndexBuffer(64, 0, Pool::Managed).value; },
	     [&](uint32_t h) { return d.Release(IndexBufferHandle{h}); },
	     [&](uint32_t h) { return d.Lock(IndexBufferHandle{h}, 0, 0, 0) != nullptr; }},
	    {"declaration", [&] { return d.CreateVertexDeclaration(elements).value; },
	     [&](uint32_t h) { return d.Release(DeclarationHandle{h}); },
	     [&](uint32_t h)
	     {
		     // SetVertexDeclaration returns nothing, so the number of messages before and after
		     // tells whether the device took the handle.
		     const size_t said = messages.lines.size();
		     d.SetVertexDeclaration(DeclarationHandle{h});
		     return messages.lines.size() == said;
	     }},
	    {"query", [&] { return d.CreateQuery(QueryType::Occlusion).value; },
	     [&](uint32_t h) { return d.Release(QueryHandle{h}); },
	     [&](uint32_t h)
	     {
		     // The whole sequence runs on the dead handle. Only the last call gives an answer, and
		     // the calls before it may add messages of their own.
		     uint32_t result = 0;
		     d.BeginQuery(QueryHandle{h});
		     d.EndQuery(QueryHandle{h});
		     return d.GetQueryData(QueryHandle{h}, result);
	     }},
	};
	if (Only(Backend::Recording))
	{
		// Any blob is a shader to the recording device.
		const Case shaders[] = {
		    {"vertex shader", [&] { return d.CreateVertexShader(blob).value; },
		     [&](uint32_t h) { return d.Release(VertexShaderHandle{h}); },
		     [&](uint32_t h)
		     {
			     // The setter returns nothing, so the case asks the recording device what is
			     // bound. A dead handle must not show up there.
			     d.SetVertexShader(VertexShaderHandle{h});
			     return made.recording->GetVertexShader().value == h;
		     }},
		    {"pixel shader", [&] { return d.CreatePixelShader(blob).value; },
		     [&](uint32_t h) { return d.Release(PixelShaderHandle{h}); },
		     [&](uint32_t h)
		     {
			     d.SetPixelShader(PixelShaderHandle{h});
			     return made.recording->GetPixelShader().value == h;
		     }},
		};
		for (const Case& c : shaders)
		{
			const uint32_t handle = c.make();
			ASSERT_NE(handle, 0u) << c.what;
			EXPECT_EQ(c.release(handle), 0u) << c.what;
			EXPECT_FALSE(c.use(handle)) << c.what;
			EXPECT_TRUE(Said()) << c.what;
		}
	}
	for (const Case& c : cases)
	{
		const uint32_t handle = c.make();
		ASSERT_NE(handle, 0u) << c.what << "\n" << messages.Joined();
		EXPECT_EQ(c.release(handle), 0u) << c.what;
		EXPECT_FALSE(c.use(handle)) << c.what << ": the old handle still works";
		EXPECT_TRUE(Said()) << c.what << ": nothing said about the stale handle";
		// A second release must not count below zero or hit another resource. It answers 0 and
		// says so.
		EXPECT_EQ(c.release(handle), 0u) << c.what << ": released twice";
		EXPECT_TRUE(Said()) << c.what;
		// The slot is used again under a new generation; the old handle
		// stays dead.
		const uint32_t again = c.make();
		ASSERT_NE(again, 0u) << c.what;
		EXPECT_NE(again, handle) << c.what;
		EXPECT_FALSE(c.use(handle)) << c.what << ": the old handle names the new resource";
		// Takes the message of the stale use, so the next kind of resource starts with none
		// waiting.
		Said();
		c.release(again);
	}
}

TEST_P(DeviceCalls, ReferencesKeepAResourceAndItsBindingsUntilTheLast)
{
	const TextureHandle texture = device->CreateTexture({TextureKind::Texture2D, 4, 4, 1, 1, 0, kFormatA8R8G8B8});
	// Binding adds no reference, which is why the AddRef below answers 2: one from the creation
	// and one of its own.
	device->SetTexture(3, texture);
	device->SetTexture(258, texture);
	EXPECT_EQ(device->AddRef(texture), 2u);
	EXPECT_EQ(device->Release(texture), 1u);
	EXPECT_EQ(device->GetTexture(3), texture) << "still one reference";
	// Reaching 0 also shows that GetTexture took no reference, or this would answer 1.
	EXPECT_EQ(device->Release(texture), 0u);
	EXPECT_FALSE(device->GetTexture(3)) << "the release unbound it";
	EXPECT_FALSE(device->GetTexture(258));

	const SurfaceHandle colour = device->CreateRenderTarget({16, 16, kFormatA8R8G8B8});
	const SurfaceHandle depth = device->CreateDepthStencilSurface({16, 16, kFormatD24S8}, false);
	ASSERT_TRUE(colour && depth) << messages.Joined();
	device->SetRenderTarget(1, colour);
	device->SetDepthStencilSurface(depth);
	EXPECT_EQ(device->GetRenderTarget(1), colour);
	EXPECT_EQ(device->GetDepthStencilSurface(), depth);
	// These answer 0 while both surfaces are still bound. Neither the bindings nor the two getters
	// above hold a reference, so whoever made a surface decides when it goes.
	EXPECT_EQ(device->Release(colour), 0u);
	EXPECT_EQ(device->Release(depth), 0u);
	EXPECT_FALSE(device->GetRenderTarget(1));
	EXPECT_FALSE(device->GetDepthStencilSurface());

	// A texture's level surface holds a reference on the texture: the
	// texture goes with the last of them.
	const TextureHandle target = device->CreateTexture(
	    {TextureKind::Texture2D, 16, 16, 1, 1, kUsageRenderTarget, kFormatA8R8G8B8, Pool::Default});
	const SurfaceHandle level = device->GetSurfaceLevel(target, 0);
	ASSERT_TRUE(level);
	device->SetRenderTarget(2, level);
	// The texture's own reference goes, and the one that the level took is left. The level stays
	// usable as a target even though nobody holds the texture's handle any more.
	EXPECT_EQ(device->Release(target), 1u);
	EXPECT_EQ(device->GetRenderTarget(2), level);
	// The surface and its texture are counted together: 1 left from above and 1 more here.
	EXPECT_EQ(device->AddRef(level), 2u);
	EXPECT_EQ(device->Release(level), 1u);
	EXPECT_EQ(device->Release(level), 0u);
	EXPECT_FALSE(device->GetRenderTarget(2));
	// The description of a dead handle is empty and comes with a message, which the Said() below
	// takes.
	EXPECT_EQ(device->GetTextureDesc(target).width, 0u);
	EXPECT_TRUE(Said()) << "the texture went with its surface";
}

TEST_P(DeviceCalls, TargetsAndViewportsTakeOnlyWhatFits)
{
	const SurfaceHandle colour = device->CreateRenderTarget({16, 16, kFormatA8R8G8B8});
	const SurfaceHandle depth = device->CreateDepthStencilSurface({16, 16, kFormatD24S8}, false);
	// Made without the render-target usage, so its level can be read and locked but not drawn
	// into.
	const TextureHandle plain = device->CreateTexture({TextureKind::Texture2D, 16, 16, 1, 1, 0, kFormatA8R8G8B8});
	const SurfaceHandle plainLevel = device->GetSurfaceLevel(plain, 0);
	ASSERT_TRUE(colour && depth && plainLevel) << messages.Joined();
	const SurfaceHandle back = device->GetRenderTarget(0);
	ASSERT_TRUE(back);

	struct Case
	{
		const char* what;
		std::function<void()> call;
	};
	IGraphicsDevice& d = *device;
	const Case refused[] = {
	    {"target 0 unset", [&] { d.SetRenderTarget(0, {}); }},
	    {"target 4", [&] { d.SetRenderTarget(4, colour); }},
	    {"a depth surface as colour", [&] { d.SetRenderTarget(1, depth); }},
	    {"a level of a texture that is no target", [&] { d.SetRenderTarget(0, plainLevel); }},
	    {"a colour surface as depth", [&] { d.SetDepthStencilSurface(colour); }},
	    {"a viewport past the right",
	     [&] {
		     // Starts at 60 and is 8 wide, which ends at 68 in a target 64 wide.
		     d.SetViewport({kWidth - 4, 0, 8, 8, 0.0f, 1.0f});
	     }},
	    {"a viewport past the bottom",
	     [&] {
		     // Starts at row 48, one past the last row, so even a height of 1 does not fit.
		     d.SetViewport({0, kHeight, 1, 1, 0.0f, 1.0f});
	     }},
	    {"an empty viewport",
	     [&] {
		     d.SetViewport({0, 0, 0, 8, 0.0f, 1.0f});
	     }},
	    {"a depth range beyond 1",
	     [&] {
		     d.SetViewport({0, 0, 8, 8, 0.5f, 1.5f});
	     }},
	    {"a depth range upside down",
	     [&] {
		     d.SetViewport({0, 0, 8, 8, 0.8f, 0.2f});
	     }},
	};
	// Nothing is put back between the rows. A refused call has to leave targets, depth surface and
	// viewport as they were, or the rows after it fail as well.
	for (const Case& c : refused)
	{
		c.call();
		EXPECT_TRUE(Said()) << c.what;
		EXPECT_EQ(d.GetRenderTarget(0), back) << c.what;
		EXPECT_FALSE(d.GetRenderTarget(1)) << c.what;
		EXPECT_FALSE(d.GetDepthStencilSurface()) << c.what;
		EXPECT_EQ(d.GetViewport().width, kWidth) << c.what;
	}
	// The edges touch exactly, 56 + 8 = 64 and 40 + 8 = 48, and the depth range lies inside 0 to
	// 1.
	d.SetViewport({kWidth - 8, kHeight - 8, 8, 8, 0.25f, 0.75f});
	EXPECT_FALSE(Said()) << "the corner viewport fits";
	EXPECT_EQ(d.GetViewport().maxZ, 0.75f);
	d.Release(plainLevel);
	d.Release(plain);
	d.Release(depth);
	d.Release(colour);
}

TEST_P(DeviceCalls, ResetWaitsForTheDefaultPoolAndTheBackBuffer)
{
	struct Case
	{
		const char* what;
		// Works in two steps: calling it makes the resource, and the function it returns lets go
		// of it. The inner lambdas copy the handle because the local one ends with the outer call.
		std::function<std::function<void()>()> hold; // makes the holder, answers its release
	};
	IGraphicsDevice& d = *device;
	const Case cases[] = {
	    {"a back-buffer reference",
	     [&]
	     {
		     // Unlike GetRenderTarget, GetBackBuffer takes a reference, and that alone is enough
		     // to stop a reset.
		     const SurfaceHandle back = d.GetBackBuffer();
		     return [&d, back] { d.Release(back); };
	     }},
	    {"a render-target texture",
	     [&]
	     {
		     const TextureHandle t = d.CreateTexture(
		         {TextureKind::Texture2D, 8, 8, 1, 1, kUsageRenderTarget, kFormatA8R8G8B8, Pool::Default});
		     return [&d, t] { d.Release(t); };
	     }},
	    {"a level of a render-target texture",
	     [&]
	     {
		     const TextureHandle t = d.CreateTexture(
		         {TextureKind::Texture2D, 8, 8, 1, 1, kUsageRenderTarget, kFormatA8R8G8B8, Pool::Default});
		     const SurfaceHandle s = d.GetSurfaceLevel(t, 0);
		     // Gives up the texture's own reference, so that only the surface keeps it alive. The
		     // reset still has to see it.
		     d.Release(t);
		     return [&d, s] { d.Release(s); };
	     }},
	    {"a render-target surface",
	     [&]
	     {
		     const SurfaceHandle s = d.CreateRenderTarget({8, 8, kFormatA8R8G8B8});
		     return [&d, s] { d.Release(s); };
	     }},
	    {"a depth texture",
	     [&]
	     {
		     const TextureHandle t =
		         d.CreateTexture({TextureKind::Texture2D, 8, 8, 1, 1, kUsageDepthStencil, kFormatDF24, Pool::Default});
		     return [&d, t] { d.Release(t); };
	     }},
	    {"a depth surface",
	     [&]
	     {
		     const SurfaceHandle s = d.CreateDepthStencilSurface({8, 8, kFormatD24S8}, true);
		     return [&d, s] { d.Release(s); };
	     }},
	    {"a dynamic vertex buffer",
	     [&]
	     {
		     const VertexBufferHandle b = d.CreateVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, Pool::Default);
		     return [&d, b] { d.Release(b); };
	     }},
	    {"a default-pool index buffer",
	     [&]
	     {
		     const IndexBufferHandle b = d.CreateIndexBuffer(64, kUsageWriteOnly, Pool::Default);
		     return [&d, b] { d.Release(b); };
	     }},
	};
	for (const Case& c : cases)
	{
		const std::function<void()> release = c.hold();
		// A holder that could not be made would make the rest of the row meaningless, so the case
		// stops here if its creation said anything.
		ASSERT_TRUE(messages.lines.empty()) << c.what << "\n" << messages.Joined();
		// The failed reset must leave the device working: after the release the same device is
		// reset again and then serves the next row.
		EXPECT_EQ(d.Reset(Same()), DeviceResult::Failed) << c.what;
		Said();
		release();
		EXPECT_EQ(d.Reset(Same()), DeviceResult::Ok) << c.what << "\n" << messages.Joined();
	}
}

TEST_P(DeviceCalls, ManagedResourcesKeepTheirContentsAcrossAReset)
{
	const TextureHandle texture = device->CreateTexture({TextureKind::Texture2D, 4, 4, 1, 1, 0, kFormatA8R8G8B8});
	const VertexBufferHandle buffer = device->CreateVertexBuffer(16, 0, Pool::Managed);
	LockedRect locked = device->LockRect(texture, 0, CubeFace::PositiveX, nullptr, 0);
	ASSERT_NE(locked.bits, nullptr);
	std::memset(locked.bits, 0x7F, 4 * locked.pitch);
	device->UnlockRect(texture, 0, CubeFace::PositiveX);
	uint8_t* bytes = device->Lock(buffer, 0, 0, 0);
	ASSERT_NE(bytes, nullptr);
	std::memset(bytes, 0x33, 16);
	device->Unlock(buffer);

	// Only the size changes. Starting from Same() keeps the window, which the OpenGL device needs.
	PresentParameters bigger = Same();
	bigger.backBufferWidth = 80;
	bigger.backBufferHeight = 60;
	ASSERT_EQ(device->Reset(bigger), DeviceResult::Ok) << messages.Joined();
	EXPECT_EQ(device->GetPresentParameters().backBufferWidth, 80u);
	// The reset also stretches the viewport to the new back buffer.
	EXPECT_EQ(device->GetViewport().width, 80u);

	locked = device->LockRect(texture, 0, CubeFace::PositiveX, nullptr, kLockReadOnly);
	ASSERT_NE(locked.bits, nullptr);
	// The last byte of the level: three full rows and then byte 15 of the fourth, so contents that
	// were only partly kept would show.
	EXPECT_EQ(locked.bits[3 * locked.pitch + 15], 0x7F);
	device->UnlockRect(texture, 0, CubeFace::PositiveX);
	bytes = device->Lock(buffer, 0, 0, kLockReadOnly);
	ASSERT_NE(bytes, nullptr);
	EXPECT_EQ(bytes[15], 0x33);
	device->Unlock(buffer);
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();
}

TEST_P(DeviceCalls, RefusedCreationsAnswerNullAndLeaveNothing)
{
	using K = TextureKind;
	// Each row has something the device must refuse: a missing size, an unknown format, a cube
	// that is not square, a target or dynamic texture in the managed pool, a usage that does not
	// suit the format, or a width beyond the limit. A 4 x 4 texture has 3 levels (4, 2, 1), so 4
	// are too many.
	const TextureDesc textures[] = {
	    {K::Texture2D, 0, 4, 1, 1, 0, kFormatA8R8G8B8},
	    {K::Texture2D, 4, 0, 1, 1, 0, kFormatA8R8G8B8},
	    {K::Volume, 4, 4, 0, 1, 0, kFormatA8R8G8B8},
	    {K::Texture2D, 4, 4, 1, 1, 0, kFormatUnknown},
	    {K::Texture2D, 4, 4, 1, 1, 0, 12345},
	    {K::Texture2D, 4, 4, 1, 4, 0, kFormatA8R8G8B8}, // one level too many
	    {K::Cube, 8, 4, 1, 1, 0, kFormatA8R8G8B8},
	    {K::Texture2D, 4, 4, 1, 1, kUsageRenderTarget, kFormatA8R8G8B8, Pool::Managed},
	    {K::Texture2D, 4, 4, 1, 1, kUsageRenderTarget, kFormatDXT1, Pool::Default},
	    {K::Texture2D, 4, 4, 1, 1, 0, kFormatD24S8, Pool::Managed},
	    {K::Texture2D, 4, 4, 1, 1, kUsageDepthStencil, kFormatA8R8G8B8, Pool::Default},
	    {K::Texture2D, 4, 4, 1, 1, kUsageDynamic, kFormatA8R8G8B8, Pool::Managed},
	    {K::Texture2D, 1u << 20, 4, 1, 1, 0, kFormatA8R8G8B8},
	};
	for (const TextureDesc& desc : textures)
	{
		EXPECT_FALSE(device->CreateTexture(desc))
		    << desc.width << " x " << desc.height << " x " << desc.depth << " format " << desc.format;
		// Also empties the list, so the count checked further down covers only the calls after
		// this loop.
		EXPECT_TRUE(Said()) << "format " << desc.format;
	}
	EXPECT_FALSE(device->CreateRenderTarget({0, 8, kFormatA8R8G8B8}));
	EXPECT_FALSE(device->CreateRenderTarget({8, 8, kFormatDXT5}));
	EXPECT_FALSE(device->CreateRenderTarget({8, 8, kFormatD24S8}));
	EXPECT_FALSE(device->CreateDepthStencilSurface({8, 8, kFormatA8R8G8B8}, false));
	EXPECT_FALSE(device->CreateDepthStencilSurface({8, 0, kFormatD24S8}, false));
	EXPECT_FALSE(device->CreateVertexBuffer(0, 0, Pool::Managed));
	EXPECT_FALSE(device->CreateVertexBuffer(64, kUsageDynamic, Pool::Managed));
	EXPECT_FALSE(device->CreateIndexBuffer(0, 0, Pool::Default));
	EXPECT_FALSE(device->CreateVertexDeclaration(std::span<const VertexElement>{}));
	const VertexElement badType[] = {{0, 0, 13, 0, kUsagePosition, 0}, kDeclEnd};
	EXPECT_FALSE(device->CreateVertexDeclaration(badType));
	// The end marker alone describes no element and is refused like an empty list.
	const VertexElement onlyEnd[] = {kDeclEnd};
	EXPECT_FALSE(device->CreateVertexDeclaration(onlyEnd));
	EXPECT_FALSE(device->CreateVertexShader(std::span<const uint8_t>{}));
	EXPECT_FALSE(device->CreatePixelShader(std::span<const uint8_t>{}));
	EXPECT_FALSE(device->CreateQuery(static_cast<QueryType>(3)));
	// There are 14 creations between the loop and this line. The check is for at least that many
	// because one refusal may say more than one line.
	EXPECT_GE(messages.lines.size(), 14u) << "each refusal is said";
	// Nothing half-made is left in the default pool to block a reset.
	EXPECT_EQ(device->Reset(Same()), DeviceResult::Ok) << messages.Joined();
	if (made.recording != nullptr)
	{
		EXPECT_EQ(made.recording->GetLiveResourceCount(), 0u);
	}
}

TEST_P(DeviceCalls, ConstantRegistersStayInsideTheirFiles)
{
	struct Case
	{
		bool pixel;
		uint32_t start;
		// Counted in floats, while `start` counts registers of four floats.
		size_t floats;
		bool fits;
	};
	// The vertex file has 256 registers (1024 floats) and the pixel file 224 (896 floats). Pixel
	// 220 + 16 / 4 = 224 just fits, and 220 + 20 / 4 = 225 does not. Six floats are no whole
	// registers, the largest start must not wrap round to a small one, and writing nothing is
	// allowed.
	const Case cases[] = {
	    {false, 0, 4, true},    {false, 255, 4, true},   {false, 255, 8, false}, {false, 256, 4, false},
	    {false, 0, 1024, true}, {false, 0, 1028, false}, {false, 3, 6, false},   {false, 0xFFFFFFFFu, 4, false},
	    {true, 0, 4, true},     {true, 223, 4, true},    {true, 224, 4, false},  {true, 220, 16, true},
	    {true, 220, 20, false}, {true, 0, 896, true},    {true, 0, 900, false},  {true, 1, 0, true},
	};
	std::vector<float> marks(1024, -1.0f);
	ASSERT_TRUE(device->SetVertexShaderConstantF(0, marks));
	ASSERT_TRUE(device->SetPixelShaderConstantF(0, std::span<const float>(marks).first(896)));
	for (const Case& c : cases)
	{
		// The values count up from 1, so a register shows how far into the write it was.
		std::vector<float> values(c.floats);
		for (size_t i = 0; i < values.size(); ++i)
			values[i] = static_cast<float>(i + 1);
		const bool set = c.pixel ? device->SetPixelShaderConstantF(c.start, values)
		                         : device->SetVertexShaderConstantF(c.start, values);
		EXPECT_EQ(set, c.fits) << (c.pixel ? "pixel c" : "vertex c") << c.start << " + " << c.floats;
		std::vector<float> read(c.floats, 0.0f);
		// Reads keep to the same limits as writes, so one expectation serves both.
		const bool got =
		    c.pixel ? device->GetPixelShaderConstantF(c.start, read) : device->GetVertexShaderConstantF(c.start, read);
		EXPECT_EQ(got, c.fits) << (c.pixel ? "pixel c" : "vertex c") << c.start;
		if (c.fits)
		{
			EXPECT_EQ(read, values) << (c.pixel ? "pixel c" : "vertex c") << c.start;
		}
		Said();
	}
	// The refused writes changed nothing: the last register of each file
	// holds what the last fitting write put there.
	float last[4];
	ASSERT_TRUE(device->GetVertexShaderConstantF(255, last));
	// Register 255 was last filled by the write of 1024 floats from 0, whose last value is 1024.
	// The expected number depends on the order of the rows.
	EXPECT_EQ(last[3], 1024.0f);
	ASSERT_TRUE(device->GetPixelShaderConstantF(223, last));
	// Register 223 begins at float 892 of the write of 896 from 0, and float 892 holds 893.
	EXPECT_EQ(last[0], 893.0f);
}

TEST_P(DeviceCalls, DynamicBuffersLockWithDiscardAndWithoutOverwrite)
{
	// A dynamic buffer goes in the default pool: the managed pool refuses that usage, and a
	// discard needs it.
	const VertexBufferHandle dynamic = device->CreateVertexBuffer(256, kUsageDynamic | kUsageWriteOnly, Pool::Default);
	const VertexBufferHandle fixed = device->CreateVertexBuffer(256, kUsageWriteOnly, Pool::Managed);
	const IndexBufferHandle indices = device->CreateIndexBuffer(64, kUsageDynamic | kUsageWriteOnly, Pool::Default);
	ASSERT_TRUE(dynamic && fixed && indices) << messages.Joined();

	uint8_t* whole = device->Lock(dynamic, 0, 0, kLockDiscard);
	ASSERT_NE(whole, nullptr);
	std::memset(whole, 1, 256);
	device->Unlock(dynamic);
	uint8_t* part = device->Lock(dynamic, 128, 64, kLockNoOverwrite);
	ASSERT_NE(part, nullptr);
	std::memset(part, 2, 64);
	device->Unlock(dynamic);
	uint8_t* rest = device->Lock(dynamic, 200, 0, kLockNoOverwrite);
	ASSERT_NE(rest, nullptr) << "a length of 0 goes to the end";
	// From offset 200 to the end of 256 there are 56 bytes.
	std::memset(rest, 3, 56);
	device->Unlock(dynamic);
	uint8_t* index = device->Lock(indices, 0, 64, kLockDiscard);
	ASSERT_NE(index, nullptr);
	std::memset(index, 3, 64);
	device->Unlock(indices);
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();

	struct Case
	{
		const char* what;
		VertexBufferHandle buffer;
		uint32_t offset;
		uint32_t length;
		uint32_t flags;
	};
	// 200 + 100 passes 256. Offset 256 is the end itself: with a length of 0 meaning "to the end",
	// no bytes would be left to lock.
	const Case refused[] = {
	    {"past the end", dynamic, 200, 100, kLockNoOverwrite},
	    {"offset past the end", dynamic, 257, 0, 0},
	    {"nothing left at the end", dynamic, 256, 0, 0},
	    {"discard of a buffer that is not dynamic", fixed, 0, 0, kLockDiscard},
	};
	for (const Case& c : refused)
	{
		EXPECT_EQ(device->Lock(c.buffer, c.offset, c.length, c.flags), nullptr) << c.what;
		EXPECT_TRUE(Said()) << c.what;
	}
	device->Release(dynamic);
	device->Release(fixed);
	device->Release(indices);
}

TEST_P(DeviceCalls, QueriesAnswerAFrameLater)
{
	const QueryHandle occlusion = device->CreateQuery(QueryType::Occlusion);
	const QueryHandle event = device->CreateQuery(QueryType::Event);
	ASSERT_TRUE(occlusion && event) << messages.Joined();
	// Starts at a number that is not the expected answer, so the 0 at the end has to come from the
	// query.
	uint32_t result = 99;
	EXPECT_FALSE(device->GetQueryData(occlusion, result)) << "never issued";
	device->BeginScene();
	device->BeginQuery(occlusion);
	device->EndQuery(occlusion);
	// An event query marks a single point, so it is only ended and never begun.
	device->EndQuery(event);
	device->EndScene();
	bool answered = false;
	bool eventAnswered = false;
	uint32_t eventResult = 0;
	// The number of frames until an answer depends on the back end. The loop allows up to three
	// and stops once both queries have answered.
	for (int frame = 0; frame < 3 && !(answered && eventAnswered); ++frame)
	{
		ASSERT_EQ(device->Present(), DeviceResult::Ok);
		// The `answered ||` keeps a query from being asked again after its first answer, so a
		// later miss cannot undo it.
		answered = answered || device->GetQueryData(occlusion, result);
		eventAnswered = eventAnswered || device->GetQueryData(event, eventResult);
	}
	EXPECT_TRUE(answered);
	EXPECT_EQ(result, 0u) << "nothing was drawn";
	EXPECT_TRUE(eventAnswered);
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();
}

TEST_P(DeviceCalls, ClearsFillTheViewportCutByTheScissor)
{
	const SurfaceHandle target = device->CreateRenderTarget({8, 8, kFormatA8R8G8B8});
	ASSERT_TRUE(target);
	device->SetRenderTarget(0, target);
	EXPECT_EQ(device->GetViewport().width, 8u) << "the viewport took the target's size";
	// Fills all 64 pixels with red first, so that whatever the later clears leave out can be
	// recognised.
	device->Clear(kClearTarget, 0xFFFF0000u, 1.0f, 0);
	device->SetViewport({2, 2, 4, 4, 0.0f, 1.0f});
	device->Clear(kClearTarget, 0xFF00FF00u, 1.0f, 0);
	device->SetRenderState(kRsScissorTestEnable, 1);
	// Only column 2 lies in both: the viewport covers x from 2 to 5 and the scissor x from 0 to 2.
	device->SetScissorRect({0, 0, 3, 8});
	// The alpha of 0x80 has to arrive unchanged, since a clear replaces pixels and does not blend.
	device->Clear(kClearTarget, 0x800000FFu, 1.0f, 0);
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();

	struct Case
	{
		int32_t x;
		int32_t y;
		uint32_t argb;
	};
	// The points sit on both sides of each edge: x = 2 and 3 at the scissor's edge, and 5 and 6 at
	// the viewport's far corner.
	const Case pixels[] = {
	    {0, 0, 0xFFFF0000u}, // outside the viewport
	    {2, 2, 0x800000FFu}, // viewport and scissor
	    {3, 2, 0xFF00FF00u}, // viewport only
	    {5, 5, 0xFF00FF00u}, //
	    {6, 6, 0xFFFF0000u}, //
	    {7, 0, 0xFFFF0000u}, //
	};
	for (const Case& c : pixels)
		EXPECT_EQ(Pixel(target, c.x, c.y), c.argb) << c.x << "," << c.y;
	// The back buffer is bound again before the target goes, and the reference taken here is given
	// back so that it cannot hold up a reset.
	const SurfaceHandle back = device->GetBackBuffer();
	device->SetRenderTarget(0, back);
	EXPECT_EQ(device->GetViewport().width, kWidth);
	device->Release(back);
	device->Release(target);
}

TEST_P(DeviceCalls, StretchRectResolvesATargetIntoATexture)
{
	const SurfaceHandle source = device->CreateRenderTarget({4, 4, kFormatA8R8G8B8});
	const TextureHandle texture =
	    device->CreateTexture({TextureKind::Texture2D, 8, 8, 1, 1, kUsageRenderTarget, kFormatA8R8G8B8, Pool::Default});
	ASSERT_TRUE(source && texture) << messages.Joined();
	const SurfaceHandle dest = device->GetSurfaceLevel(texture, 0);
	device->SetRenderTarget(0, source);
	device->Clear(kClearTarget, 0xFF204080u, 1.0f, 0);
	// Selects the right half, x = 2 and 3, so that the second clear leaves two colours side by
	// side.
	device->SetViewport({2, 0, 2, 4, 0.0f, 1.0f});
	device->Clear(kClearTarget, 0xFFFFFFFFu, 1.0f, 0);
	device->StretchRect(source, nullptr, dest, nullptr, false);
	EXPECT_TRUE(messages.lines.empty()) << messages.Joined();
	// The copy doubles each side, so x from 0 to 3 comes from the source's left half and x from 4
	// to 7 from its right. The reads at 3 and 4 lie directly on the seam, where a blended copy
	// would show.
	EXPECT_EQ(Pixel(dest, 0, 0), 0xFF204080u);
	EXPECT_EQ(Pixel(dest, 3, 7), 0xFF204080u);
	EXPECT_EQ(Pixel(dest, 4, 0), 0xFFFFFFFFu) << "the right half came from the right half";
	EXPECT_EQ(Pixel(dest, 7, 7), 0xFFFFFFFFu);

	device->StretchRect(source, nullptr, source, nullptr, false);
	EXPECT_TRUE(Said()) << "a surface onto itself";
	// The right edge of 5 is one past the source's width of 4.
	const Rect outside{0, 0, 5, 4};
	device->StretchRect(source, &outside, dest, nullptr, true);
	EXPECT_TRUE(Said()) << "a rectangle outside the source";

	const SurfaceHandle back = device->GetBackBuffer();
	device->SetRenderTarget(0, back);
	device->Release(back);
	device->Release(dest);
	device->Release(texture);
	device->Release(source);
}

// The recording device's own parts.
struct RecordingDevice : ::testing::Test
{
	// Makes the device directly, with no factory and no window, so these cases can set its
	// simulation fields and read its events.
	RecordingDevice() : device(log, Parameters(false), messages) {}

	bool Said()
	{
		const bool said = !messages.lines.empty();
		messages.lines.clear();
		return said;
	}

	// Gives the text of the events of one kind, in the order the calls came.
	std::vector<std::string> Described(DeviceCall call) const
	{
		std::vector<std::string> lines;
		for (const DeviceEvent& event : device.GetEvents(call))
			lines.push_back(DescribeEvent(event));
		return lines;
	}

	// A declaration of one float3 position, both shaders and a scene.
	void ReadyToDraw()
	{
		const uint8_t blob[] = {9, 9};
		// One float3 takes 12 bytes, which matches the stride of 12 that the draw case sets.
		const VertexElement elements[] = {{0, 0, kDeclFloat3, 0, kUsagePosition, 0}, kDeclEnd};
		// The new handles are not kept. A case that wants to release them gets them back from the
		// device's getters.
		device.SetVertexDeclaration(device.CreateVertexDeclaration(elements));
		device.SetVertexShader(device.CreateVertexShader(blob));
		device.SetPixelShader(device.CreatePixelShader(blob));
		// The scene stays open, and ending it is left to the case.
		device.BeginScene();
	}

	// The log and the messages come before the device because its constructor takes references to
	// both and it has to be destroyed first.
	VideoLog log;
	Messages messages;
	RecordingGraphicsDevice device;
};

TEST_F(RecordingDevice, TheEventListHoldsTheCallsCarriedOut)
{
	// Drops anything recorded earlier, because the case below relies on an exact count and
	// position.
	device.ClearEvents();
	device.SetRenderState(kRsZEnable, 1);
	device.SetRenderState(kRenderStateCount, 1); // refused: not recorded
	device.SetSamplerState(258, kSampMagFilter, kFilterLinear);
	// Sampler 300 lies in neither range, so this call leaves a message but no event.
	device.SetSamplerState(300, kSampMagFilter, kFilterLinear);
	const TextureHandle texture = device.CreateTexture({TextureKind::Texture2D, 4, 4, 1, 1, 0, kFormatDXT1});
	device.SetTexture(1, texture);
	// The last reference goes here, which records a Destroy. The unbinding from stage 1 that comes
	// with it adds no event.
	device.Release(texture);
	EXPECT_TRUE(Said());

	EXPECT_EQ(Described(DeviceCall::SetRenderState), (std::vector<std::string>{"SetRenderState 7 1"}));
	EXPECT_EQ(Described(DeviceCall::SetSamplerState), (std::vector<std::string>{"SetSamplerState 258 5 2"}));
	EXPECT_EQ(Described(DeviceCall::CreateTexture),
	          (std::vector<std::string>{"CreateTexture " + std::to_string(texture.value) + " 4 4 " +
	                                    std::to_string(kFormatDXT1)}));
	EXPECT_EQ(Described(DeviceCall::Destroy), (std::vector<std::string>{"Destroy 0 " + std::to_string(texture.value)}));
	// One state, one sampler state, the creation, the binding and the destruction. The two refused
	// calls are not among them.
	ASSERT_EQ(device.GetEvents().size(), 5u);
	EXPECT_EQ(device.GetEvents()[3], (DeviceEvent{DeviceCall::SetTexture, {1, texture.value, 0, 0}}));
	EXPECT_STREQ(DeviceCallName(DeviceCall::StretchRect), "StretchRect");
}

TEST_F(RecordingDevice, ALostDeviceAnswersAsTheShellsRecoveryExpects)
{
	// Held across the loss on purpose: the first reset below has to fail because of it.
	const SurfaceHandle before = device.GetBackBuffer();
	// The number is how many TestCooperativeLevel calls answer Lost before one answers NotReset:
	// the first call below and the next one after the two resets. The resets themselves do not
	// count.
	device.Lose(2);
	EXPECT_EQ(device.TestCooperativeLevel(), DeviceResult::Lost);
	EXPECT_FALSE(device.GetBackBuffer()) << "no back buffer while lost";
	EXPECT_EQ(device.Present(), DeviceResult::Lost);
	// The held reference is noticed before the loss, so the answer is Failed. Once it is released
	// the same call answers Lost.
	EXPECT_EQ(device.Reset(Parameters(false)), DeviceResult::Failed) << "a back-buffer reference is held";
	device.Release(before);
	EXPECT_EQ(device.Reset(Parameters(false)), DeviceResult::Lost) << "not resettable yet";
	EXPECT_EQ(device.TestCooperativeLevel(), DeviceResult::Lost);
	EXPECT_EQ(device.TestCooperativeLevel(), DeviceResult::NotReset);
	// Makes the next reset fail even though the device could be reset. It is used up by that one
	// failure, so the reset after it goes through.
	device.failResets = 1;
	EXPECT_EQ(device.Reset(Parameters(false)), DeviceResult::Failed);
	EXPECT_EQ(device.TestCooperativeLevel(), DeviceResult::NotReset);
	device.SetRenderState(kRsCullMode, kCullNone);
	ASSERT_EQ(device.Reset(Parameters(false)), DeviceResult::Ok);
	EXPECT_FALSE(device.lost);
	EXPECT_EQ(device.TestCooperativeLevel(), DeviceResult::Ok);
	EXPECT_EQ(device.GetRenderState(kRsCullMode), kCullCcw) << "the reset put the states back";
	const SurfaceHandle after = device.GetBackBuffer();
	EXPECT_TRUE(after);
	EXPECT_NE(after, before) << "a new back buffer";
	EXPECT_EQ(device.GetSurfaceDesc(before).width, 0u) << "the old handle is stale";

	// The loss happens inside Present, and this time the device can be reset at once, without a
	// Lost answer from TestCooperativeLevel first.
	device.loseAtPresent = true;
	EXPECT_EQ(device.Present(), DeviceResult::Lost);
	EXPECT_EQ(device.TestCooperativeLevel(), DeviceResult::NotReset);
	device.Release(after);
	EXPECT_EQ(device.Reset(Parameters(false)), DeviceResult::Ok);
	// The log is compared whole and in order, so an added, dropped or moved call above changes it.
	// State changes and surface descriptions are not logged.
	EXPECT_EQ(log, (VideoLog{"backbuffer.get", "device.test lost", "backbuffer.get none", "device.present",
	                         "device.reset failed 64x48", "backbuffer.release", "device.reset lost 64x48",
	                         "device.test lost", "device.test notreset", "device.reset failed 64x48",
	                         "device.test notreset", "device.reset ok 64x48", "device.test ok", "backbuffer.get",
	                         "device.present", "device.test notreset", "backbuffer.release", "device.reset ok 64x48"}));
}

TEST_F(RecordingDevice, QueriesAnswerWhatTheTestSetAfterTheFramesItSet)
{
	const QueryHandle query = device.CreateQuery(QueryType::Occlusion);
	device.SetQueryResult(query, 1234);
	// The answer becomes available after this many presents following EndQuery. With 2, the reads
	// before and after the first present both fail.
	device.queryFrames = 2;
	device.BeginQuery(query);
	device.EndQuery(query);
	uint32_t result = 0;
	EXPECT_FALSE(device.GetQueryData(query, result));
	device.Present();
	EXPECT_FALSE(device.GetQueryData(query, result));
	device.Present();
	ASSERT_TRUE(device.GetQueryData(query, result));
	EXPECT_EQ(result, 1234u);
	device.BeginQuery(query);
	EXPECT_FALSE(device.GetQueryData(query, result)) << "begun again: no answer until it ends";
	device.EndQuery(query);
	// The query was already closed by the call before, and an occlusion query has to be begun
	// again before it can end.
	device.EndQuery(query);
	EXPECT_TRUE(Said()) << "ended twice";
}

TEST_F(RecordingDevice, DiscardHandsOutFreshMemoryAndKeepsTheOldUntilThePresent)
{
	const VertexBufferHandle buffer = device.CreateVertexBuffer(32, kUsageDynamic | kUsageWriteOnly, Pool::Default);
	uint8_t* first = device.Lock(buffer, 0, 0, kLockDiscard);
	std::memset(first, 0x11, 32);
	device.Unlock(buffer);
	// No present lies between the two discards, so the first memory must still exist and the
	// second has to be somewhere else.
	uint8_t* second = device.Lock(buffer, 0, 0, kLockDiscard);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(second, first);
	// Reads the old memory after its unlock, which holds only because the device keeps it until
	// the next Present.
	EXPECT_EQ(first[31], 0x11) << "what an earlier draw reads is left alone";
	EXPECT_EQ(device.Lock(buffer, 0, 0, 0), nullptr) << "locked twice";
	EXPECT_TRUE(Said());
	device.Unlock(buffer);
	device.Unlock(buffer);
	EXPECT_TRUE(Said()) << "unlocked twice";
	// The third lock was refused and is not recorded.
	EXPECT_EQ(device.GetEvents(DeviceCall::LockVertexBuffer).size(), 2u);
	device.Release(buffer);
}

TEST_F(RecordingDevice, DrawsNeedASceneTheirBindingsAndEnoughVertices)
{
	// Six vertices of 12 bytes each, numbered 0 to 5. The limits in the table below follow from
	// this.
	const VertexBufferHandle buffer = device.CreateVertexBuffer(12 * 6, 0, Pool::Managed);
	const IndexBufferHandle indices = device.CreateIndexBuffer(16, 0, Pool::Managed);
	// Eight 16-bit indices fill the 16 bytes. The 6 in seventh place names a vertex the buffer
	// does not have, and only a draw that starts at index 1 reaches it.
	const uint16_t indexValues[8] = {0, 1, 2, 3, 4, 5, 6, 0};
	std::memcpy(device.Lock(indices, 0, 0, 0), indexValues, sizeof indexValues);
	device.Unlock(indices);
	device.SetStreamSource(0, buffer, 0, 12);
	device.DrawPrimitive(PrimitiveType::TriangleList, 0, 1);
	EXPECT_TRUE(Said()) << "outside a scene, without shaders";
	ReadyToDraw();
	device.SetIndices(indices);

	struct Case
	{
		const char* what;
		std::function<void()> draw;
		bool drawn;
	};
	// A list takes 3 vertices per triangle, so 3 triangles need 9 of the 6. A strip takes 2 more
	// than its triangles: from 2 it uses 2 to 5, from 3 it would reach 6. Of the indexed draws,
	// start 1 reads the index 6, start 3 needs indices 3 to 8 of 0 to 7, and base vertex 1 shifts
	// the range to 1 to 6.
	const Case cases[] = {
	    {"two triangles", [&] { device.DrawPrimitive(PrimitiveType::TriangleList, 0, 2); }, true},
	    {"three triangles from six vertices", [&] { device.DrawPrimitive(PrimitiveType::TriangleList, 0, 3); }, false},
	    {"a strip of four", [&] { device.DrawPrimitive(PrimitiveType::TriangleStrip, 2, 2); }, true},
	    {"a strip past the end", [&] { device.DrawPrimitive(PrimitiveType::TriangleStrip, 3, 2); }, false},
	    {"no primitives", [&] { device.DrawPrimitive(PrimitiveType::TriangleList, 0, 0); }, false},
	    {"six indices", [&] { device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 6, 0, 2); }, true},
	    {"an index past the vertices named",
	     [&] { device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 6, 1, 2); }, false},
	    {"indices past the buffer", [&] { device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 6, 3, 2); },
	     false},
	    {"vertices past the buffer", [&] { device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 1, 0, 6, 0, 2); },
	     false},
	};
	for (const Case& c : cases)
	{
		// A draw that is carried out adds exactly one event and a refused one adds none, so the
		// difference tells them apart.
		const size_t before = device.GetEvents().size();
		c.draw();
		EXPECT_EQ(device.GetEvents().size(), before + (c.drawn ? 1 : 0)) << c.what;
		EXPECT_EQ(Said(), !c.drawn) << c.what;
	}

	// Drawing from the caller's memory leaves stream 0 and the indices unset.
	const float vertices[9] = {};
	const uint16_t list[3] = {0, 1, 2};
	device.DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 3, 1, list, vertices, 12);
	EXPECT_FALSE(device.GetStreamSource(0).buffer);
	EXPECT_FALSE(device.GetIndices());
	// Three vertices are given, numbered 0 to 2, so the index 3 is one too far.
	const uint16_t outside[3] = {0, 1, 3};
	device.DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 3, 1, outside, vertices, 12);
	EXPECT_TRUE(Said()) << "an index past the vertices given";
	// One line only, from the first of the two calls. The 3, 1 and 12 are its vertices, triangles
	// and stride.
	EXPECT_EQ(Described(DeviceCall::DrawIndexedUP), (std::vector<std::string>{"DrawIndexedUP 4 3 1 12"}));

	// Released bindings leave the device's state.
	device.SetStreamSource(0, buffer, 0, 12);
	device.Release(buffer);
	EXPECT_FALSE(device.GetStreamSource(0).buffer);
	// The only way to this handle, since ReadyToDraw did not keep it. The getter adds no
	// reference, so a single release is enough to unbind and destroy it.
	const DeclarationHandle declaration = device.GetVertexDeclaration();
	device.Release(declaration);
	EXPECT_FALSE(device.GetVertexDeclaration());
	device.Release(device.GetVertexShader());
	device.Release(device.GetPixelShader());
	EXPECT_FALSE(device.GetVertexShader());
	EXPECT_FALSE(device.GetPixelShader());
	device.EndScene();
}

TEST_F(RecordingDevice, ShadersAreAnyBlobKeptByItsHash)
{
	const uint8_t first[] = {'a'};
	const uint8_t second[] = {'a', 'b'};
	const VertexShaderHandle vertex = device.CreateVertexShader(first);
	const PixelShaderHandle pixel = device.CreatePixelShader(second);
	// FNV-1a of "a" and of "ab".
	EXPECT_EQ(device.GetShaderHash(vertex), 0xaf63dc4c8601ec8cull);
	EXPECT_EQ(device.GetShaderHash(pixel), 0x089c4407b545986aull);
	// The event holds the size of the blob, 2 bytes, and only the low 32 bits of the hash, because
	// its arguments are 32 bits wide. The full hash comes from GetShaderHash.
	EXPECT_EQ(Described(DeviceCall::CreatePixelShader),
	          (std::vector<std::string>{"CreatePixelShader " + std::to_string(pixel.value) + " 2 " +
	                                    std::to_string(static_cast<uint32_t>(0x089c4407b545986aull))}));
}

TEST_F(RecordingDevice, DepthAndStencilClearsAndTheFrontBufferThroughTheGamma)
{
	const SurfaceHandle depth = device.CreateDepthStencilSurface({kWidth, kHeight, kFormatD24S8}, false);
	device.Clear(kClearZBuffer, 0, 0.5f, 0);
	EXPECT_TRUE(Said()) << "no depth surface set";
	device.SetDepthStencilSurface(depth);
	device.SetViewport({0, 0, 8, 8, 0.0f, 1.0f});
	device.Clear(kClearZBuffer | kClearStencil, 0, 0.25f, 7);
	float z = 0.0f;
	uint8_t stencil = 0;
	// The viewport covers 0 to 7, so (7, 7) is its last pixel and (8, 0) the first one outside.
	// The second still has the depth of 0 that the surface started with.
	ASSERT_TRUE(device.ReadDepth(depth, 7, 7, z, stencil));
	EXPECT_EQ(z, 0.25f);
	EXPECT_EQ(stencil, 7);
	ASSERT_TRUE(device.ReadDepth(depth, 8, 0, z, stencil));
	EXPECT_EQ(z, 0.0f) << "outside the viewport";
	device.Clear(kClearZBuffer, 0, 1.5f, 0);
	EXPECT_TRUE(Said()) << "depth outside 0..1";

	device.SetViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
	// One exponent each for red, green and blue, used as 1 / gamma. It changes what
	// ReadFrontBuffer answers after a present.
	device.SetGamma(2.0f, 1.0f, 0.5f);
	// Red and blue are both 64 and green is 128, so the different gammas give red and blue
	// different results: 255 * sqrt(64 / 255) rounds to 128 and 255 * (64 / 255) squared rounds to
	// 16. Green stays at 128.
	device.Clear(kClearTarget, 0x00408040u, 1.0f, 0);
	uint8_t front[4] = {};
	ASSERT_TRUE(device.ReadFrontBuffer({1, 1, 2, 2}, front));
	// The clear went to the back buffer. Until Present the front buffer stays black.
	EXPECT_EQ(std::vector<int>(front, front + 4), (std::vector<int>{0, 0, 0, 255})) << "nothing presented yet";
	ASSERT_EQ(device.Present(), DeviceResult::Ok);
	ASSERT_TRUE(device.ReadFrontBuffer({1, 1, 2, 2}, front));
	// 64 / 255 through 1 / 2, 128 / 255 through 1, 64 / 255 through 2; the
	// back buffer has no alpha.
	EXPECT_EQ(std::vector<int>(front, front + 4), (std::vector<int>{128, 128, 16, 255}));
	// Unbound before the release that ends it.
	device.SetDepthStencilSurface({});
	device.Release(depth);
}

TEST_F(RecordingDevice, ReleasingTheBoundTargetZeroGoesBackToTheBackBuffer)
{
	const SurfaceHandle back = device.GetRenderTarget(0);
	const SurfaceHandle target = device.CreateRenderTarget({16, 16, kFormatR5G6B5});
	device.SetRenderTarget(0, target);
	EXPECT_EQ(device.GetViewport().width, 16u);
	// The refusal leaves the 16 x 16 target bound, which the release below depends on.
	device.SetRenderTarget(0, {});
	EXPECT_TRUE(Said()) << "target 0 cannot be unset";
	// Slot 0 cannot be left empty as the other slots are, so losing its surface brings back the
	// back buffer, and the viewport returns to that size with it.
	device.Release(target);
	EXPECT_EQ(device.GetRenderTarget(0), back);
	EXPECT_EQ(device.GetViewport().width, kWidth);
}

} // namespace DeviceCallsTests
