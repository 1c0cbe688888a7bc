// The OpenGL device's resources and states: defaults and reset, refused
// creations, released handles, locks, and the shader blob's header.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "gl_device_fixture.h"

namespace GlDeviceResourceTests
{

using namespace Host;
using namespace GlDeviceFixture;

// What the device answers for states nobody set: the documented defaults,
// which the engine reads back before it sets its own.
TEST_F(GlDevice, StatesStartAtTheirDefaultsAndResetPutsThemBack)
{
	MAKE_DEVICE();
	struct Case
	{
		uint32_t state;
		uint32_t value;
	};
	const Case renderDefaults[] = {
	    {kRsZEnable, 1}, // with an automatic depth surface
	    {kRsFillMode, kFillSolid},
	    {kRsZWriteEnable, 1},
	    {kRsAlphaTestEnable, 0},
	    {kRsSrcBlend, kBlendOne},
	    {kRsDestBlend, kBlendZero},
	    {kRsCullMode, kCullCcw},
	    {kRsZFunc, kCmpLessEqual},
	    {kRsAlphaFunc, kCmpAlways},
	    {kRsAlphaBlendEnable, 0},
	    {kRsStencilFunc, kCmpAlways},
	    {kRsStencilMask, 0xFFFFFFFF},
	    {kRsColorWriteEnable, 0xF},
	    {kRsBlendOp, kBlendOpAdd},
	    {kRsBlendFactor, 0xFFFFFFFF},
	    {kRsSeparateAlphaBlendEnable, 0},
	    {kRsSrcBlendAlpha, kBlendOne},
	    {kRsDestBlendAlpha, kBlendZero},
	    {kRsBlendOpAlpha, kBlendOpAdd},
	};
	const Case samplerDefaults[] = {
	    {kSampAddressU, kAddressWrap}, {kSampAddressW, kAddressWrap}, {kSampMagFilter, kFilterPoint},
	    {kSampMipFilter, kFilterNone}, {kSampMaxMipLevel, 0},         {kSampMaxAnisotropy, 1},
	};
	// Runs once on the new device and once after the reset; `when` tells the two apart in a
	// failure. Sampler 15 and kVertexSampler0 are among those read because the test changes both
	// in between.
	const auto expectDefaults = [&](const char* when)
	{
		for (const Case& test : renderDefaults)
			EXPECT_EQ(m_device->GetRenderState(test.state), test.value) << when << ": render state " << test.state;
		for (const uint32_t sampler : {0u, 15u, kVertexSampler0, kVertexSampler0 + 3})
		{
			for (const Case& test : samplerDefaults)
				EXPECT_EQ(m_device->GetSamplerState(sampler, test.state), test.value)
				    << when << ": sampler " << sampler << ", state " << test.state;
		}
	};
	expectDefaults("at creation");
	// Without these changes the second expectDefaults would pass even if Reset touched nothing:
	// kRsZFunc leaves kCmpLessEqual, and the anisotropy of sampler 15 goes from 1 to 8.
	m_device->SetRenderState(kRsZFunc, kCmpAlways);
	m_device->SetRenderState(100, 1234); // a state the device does not use is kept
	EXPECT_EQ(m_device->GetRenderState(100), 1234u);
	m_device->SetSamplerState(kVertexSampler0, kSampMagFilter, kFilterLinear);
	m_device->SetSamplerState(15, kSampMaxAnisotropy, 8);

	// Refused while a back-buffer reference or a default-pool resource is
	// alive; then a new size.
	const SurfaceHandle back = m_device->GetBackBuffer();
	// A copy, so that only the size differs from the parameters the fixture holds.
	PresentParameters bigger = m_parameters;
	bigger.backBufferWidth = 32;
	bigger.backBufferHeight = 24;
	EXPECT_EQ(m_device->Reset(bigger), DeviceResult::Failed);
	// Release answers the count left after the call. The back-buffer reference has to go first, or
	// the next refusal could not be put down to the render target alone.
	EXPECT_EQ(m_device->Release(back), 0u);
	SurfaceDesc desc;
	desc.width = 4;
	desc.height = 4;
	const SurfaceHandle target = m_device->CreateRenderTarget(desc);
	EXPECT_EQ(m_device->Reset(bigger), DeviceResult::Failed);
	// Nothing clears the messages between the two refusals, so this holds if either of them
	// reported the key.
	EXPECT_TRUE(m_messages.Has("gl.reset.alive")) << Messages();
	m_device->Release(target);
	ASSERT_EQ(m_device->Reset(bigger), DeviceResult::Ok) << Messages();
	expectDefaults("after a reset");
	// State 100 is not in the table of defaults, so its return from 1234 to 0 is checked apart.
	EXPECT_EQ(m_device->GetRenderState(100), 0u);
	const SurfaceHandle resized = m_device->GetBackBuffer();
	// The width is read from the surface and the height from the viewport, which has to follow the
	// new size although nobody set it.
	EXPECT_EQ(m_device->GetSurfaceDesc(resized).width, 32u);
	EXPECT_EQ(m_device->GetViewport().height, 24u);
	m_device->Clear(kClearTarget, 0xFF00FF00, 1.0f, 0);
	std::vector<uint8_t> corner(4);
	// The rectangle is left, top, right, bottom: the single last texel of a 32 by 24 buffer, hence
	// four bytes.
	ASSERT_TRUE(m_device->ReadPixels(resized, {31, 23, 32, 24}, corner));
	// Byte 1 is green whether the texel is stored red first or blue first, and the clear colour
	// 0xFF00FF00 has green at 255.
	EXPECT_EQ(corner[1], 255);
	m_device->Release(resized);
}

// Creations the device refuses answer null, leave nothing behind and say why
// (through the sink, once per kind of fault).
// Only a volume texture reads the third address mode: in OpenGL a stage whose texture is flat keeps one value
// whatever was set (the software rasteriser would make a pixel program for each), and one whose texture is a
// volume takes the value set, before or after the texture came.
TEST_F(GlDevice, TheThirdAddressModeReachesOnlyVolumes)
{
	MAKE_DEVICE();
	TextureDesc flatDesc;
	flatDesc.width = 4;
	flatDesc.height = 4;
	flatDesc.levels = 1;
	TextureDesc volumeDesc = flatDesc;
	volumeDesc.kind = TextureKind::Volume;
	volumeDesc.depth = 4;
	const TextureHandle flat = m_device->CreateTexture(flatDesc);
	const TextureHandle box = m_device->CreateTexture(volumeDesc);
	ASSERT_TRUE(flat && box) << Messages();
	// Both the device's stage and the OpenGL texture unit that wrapR reads: the test relies on the
	// two having the same number.
	constexpr uint32_t kStage = 2;
	// Read through OpenGL, with the unit the device had active put back.
	const auto wrapR = [&]
	{
		GLint active = 0;
		glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
		// GL_SAMPLER_BINDING answers for the active unit only, so the unit must be switched before
		// the query. The wrap mode is then read from the sampler object by name and needs no unit.
		// With no sampler bound, mode would stay 0, which is none of the expected values.
		glActiveTexture(GL_TEXTURE0 + kStage);
		GLint sampler = 0;
		glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
		glActiveTexture(static_cast<GLenum>(active));
		GLint mode = 0;
		glGetSamplerParameteriv(static_cast<GLuint>(sampler), GL_TEXTURE_WRAP_R, &mode);
		return mode;
	};
	struct Step
	{
		const char* what;
		TextureHandle texture;
		uint32_t mode;
		GLint expected;
	};
	// The rows share one stage and depend on their order. The third asks for the clamp that the
	// second already set, so only the texture changes, and the volume must still get
	// GL_CLAMP_TO_EDGE. The fifth goes back to the flat texture with the mirror mode still set,
	// and must read GL_REPEAT again.
	const Step steps[] = {
	    {"flat, mirror", flat, kAddressMirror, GL_REPEAT},
	    {"flat, clamp", flat, kAddressClamp, GL_REPEAT},
	    {"volume after the clamp", box, kAddressClamp, GL_CLAMP_TO_EDGE},
	    {"volume, mirror", box, kAddressMirror, GL_MIRRORED_REPEAT},
	    {"flat again", flat, kAddressMirror, GL_REPEAT},
	    {"no texture", TextureHandle{}, kAddressMirror, GL_REPEAT},
	};
	for (const Step& step : steps)
	{
		m_device->SetTexture(kStage, step.texture);
		m_device->SetSamplerState(kStage, kSampAddressW, step.mode);
		EXPECT_EQ(wrapR(), step.expected) << step.what;
		// The caller reads back its own value even where OpenGL holds another: in the first row
		// the device answers kAddressMirror while the sampler has GL_REPEAT.
		EXPECT_EQ(m_device->GetSamplerState(kStage, kSampAddressW), step.mode) << step.what << ": the state as set";
	}
	// The last step left the stage without a texture, so neither texture is bound when it is
	// released.
	m_device->Release(flat);
	m_device->Release(box);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

TEST_F(GlDevice, RefusedCreationsAnswerNullAndSayWhy)
{
	MAKE_DEVICE();
	const auto texture =
	    [](uint32_t format, uint32_t width, uint32_t height, TextureKind kind, uint32_t usage, Pool pool)
	{
		TextureDesc desc;
		desc.format = format;
		desc.width = width;
		desc.height = height;
		desc.kind = kind;
		desc.usage = usage;
		desc.pool = pool;
		return desc;
	};
	struct TextureCase
	{
		const char* name;
		TextureDesc desc;
	};
	// Each row is meant to break one rule only. The DXT1 target sits in the default pool, so its
	// format is what is refused; the managed target has a plain colour format, so its pool is. The
	// last row is 1048576 texels wide.
	const TextureCase textures[] = {
	    {"unknown format", texture(12345, 4, 4, TextureKind::Texture2D, 0, Pool::Managed)},
	    {"no size", texture(kFormatA8R8G8B8, 0, 4, TextureKind::Texture2D, 0, Pool::Managed)},
	    {"cube not square", texture(kFormatA8R8G8B8, 8, 4, TextureKind::Cube, 0, Pool::Managed)},
	    {"DXT render target", texture(kFormatDXT1, 4, 4, TextureKind::Texture2D, kUsageRenderTarget, Pool::Default)},
	    {"managed render target",
	     texture(kFormatA8R8G8B8, 4, 4, TextureKind::Texture2D, kUsageRenderTarget, Pool::Managed)},
	    {"depth format as colour", texture(kFormatDF24, 4, 4, TextureKind::Texture2D, 0, Pool::Default)},
	    {"too large", texture(kFormatA8R8G8B8, 1u << 20, 4, TextureKind::Texture2D, 0, Pool::Managed)},
	};
	for (const TextureCase& test : textures)
	{
		// Cleared for each row, so that a message from an earlier row cannot stand in for a silent
		// refusal here.
		m_messages.lines.clear();
		EXPECT_FALSE(m_device->CreateTexture(test.desc)) << test.name;
		EXPECT_FALSE(m_messages.lines.empty()) << test.name;
	}

	struct ShaderCase
	{
		const char* name;
		std::vector<uint8_t> blob;
		bool pixel;
		const char* key;
	};
	// The header still gives the length of the whole source, 14 bytes, while only 13 follow it.
	std::vector<uint8_t> truncated = BuildShaderBlob(ShaderStage::Vertex, "void main() {}");
	truncated.pop_back();
	// `pixel` picks the creation call, and `key` is the message that must come. The wrong-stage
	// row hands a well-formed pixel blob to CreateVertexShader, so the stage is all there is to
	// refuse.
	const ShaderCase shaders[] = {
	    {"not a blob", {1, 2, 3}, false, "gl.shader.blob"},
	    {"truncated", truncated, false, "gl.shader.blob"},
	    {"wrong stage", BuildShaderBlob(ShaderStage::Pixel, "void main() { oC0 = vec4(1.0); }"), false,
	     "gl.shader.stage"},
	    {"does not compile", BuildShaderBlob(ShaderStage::Pixel, "void main() { oC0 = nothing; }"), true,
	     "gl.shader.compile"},
	};
	for (const ShaderCase& test : shaders)
	{
		m_messages.lines.clear();
		if (test.pixel)
			EXPECT_FALSE(m_device->CreatePixelShader(test.blob)) << test.name;
		else
			EXPECT_FALSE(m_device->CreateVertexShader(test.blob)) << test.name;
		EXPECT_TRUE(m_messages.Has(test.key)) << test.name << "\n" << Messages();
	}

	m_messages.lines.clear();
	const VertexElement unreadType[] = {{0, 0, 13, 0, kUsagePosition, 0}, kDeclEnd};
	EXPECT_FALSE(m_device->CreateVertexDeclaration(unreadType));
	// The elements do not overlap, as a Float2 takes 8 bytes and the second starts at 8. What is
	// refused is the same usage with the same index, twice.
	const VertexElement twice[] = {
	    {0, 0, kDeclFloat2, 0, kUsageTexCoord, 1}, {0, 8, kDeclFloat2, 0, kUsageTexCoord, 1}, kDeclEnd};
	EXPECT_FALSE(m_device->CreateVertexDeclaration(twice));
	// Twice one usage and index that no shader names is as wrong.
	const VertexElement twiceUnnamed[] = {
	    {0, 0, kDeclFloat3, 0, kUsageBinormal, 1}, {0, 12, kDeclFloat3, 0, kUsageBinormal, 1}, kDeclEnd};
	EXPECT_FALSE(m_device->CreateVertexDeclaration(twiceUnnamed));
	// The messages were cleared once before the three declarations, so the key may come from any
	// of them; the null handles are what show that each was refused.
	EXPECT_TRUE(m_messages.Has("gl.declaration.refused")) << Messages();

	// One description serves both calls, with only the format changed: a block-compressed format
	// cannot be a render target, and a colour format cannot be a depth surface. The vertex buffer
	// after them is refused for its length of 0.
	SurfaceDesc surface;
	surface.width = 4;
	surface.height = 4;
	surface.format = kFormatDXT5;
	EXPECT_FALSE(m_device->CreateRenderTarget(surface));
	surface.format = kFormatA8R8G8B8;
	EXPECT_FALSE(m_device->CreateDepthStencilSurface(surface, false));
	EXPECT_FALSE(m_device->CreateVertexBuffer(0, 0, Pool::Managed));

	// Nothing was left behind: a reset (refused while default-pool resources
	// live) goes through.
	EXPECT_EQ(m_device->Reset(m_parameters), DeviceResult::Ok) << Messages();
}

// Handles of released resources fail every call with a message and never
// reach another resource that took their slot.
TEST_F(GlDevice, ReleasedHandlesAreRefused)
{
	MAKE_DEVICE();
	TextureDesc desc;
	desc.width = 4;
	desc.height = 4;
	const TextureHandle first = m_device->CreateTexture(desc);
	ASSERT_TRUE(first);
	// AddRef and Release both answer the count after the call: one from creation, two here, one
	// again after the release.
	EXPECT_EQ(m_device->AddRef(first), 2u);
	EXPECT_EQ(m_device->Release(first), 1u);
	// A level's surface holds a reference on its texture. The caller's last release therefore
	// leaves 1 and the handle still answers its width of 4; releasing the level drops the count to
	// 0 and ends the texture as well.
	const SurfaceHandle level = m_device->GetSurfaceLevel(first, 0);
	EXPECT_EQ(m_device->Release(first), 1u) << "the level still holds the texture";
	EXPECT_EQ(m_device->GetTextureDesc(first).width, 4u);
	EXPECT_EQ(m_device->Release(level), 0u);
	EXPECT_EQ(m_device->GetTextureDesc(first).width, 0u) << "gone with its level";
	// Created only after the first texture is gone, so it may take the same slot. The handles must
	// differ even then, or the old one would reach the new texture.
	const TextureHandle second = m_device->CreateTexture(desc);
	ASSERT_TRUE(second);
	EXPECT_NE(second, first);
	m_messages.lines.clear();
	m_device->SetTexture(0, first);
	EXPECT_EQ(m_device->GetTexture(0), TextureHandle{});
	EXPECT_TRUE(m_messages.Has("gl.handle.texture")) << Messages();
	// A refused lock is told by null bits, so callers must look at them before writing.
	EXPECT_EQ(m_device->LockRect(first, 0, CubeFace::PositiveX, nullptr, 0).bits, nullptr);

	// A texture released while bound leaves the stage.
	m_device->SetTexture(3, second);
	EXPECT_EQ(m_device->GetTexture(3), second);
	// Being bound does not keep a texture alive: this gives up the only reference, and the stage
	// then answers the null handle.
	m_device->Release(second);
	EXPECT_EQ(m_device->GetTexture(3), TextureHandle{});
}

// Locks hand out the buffer's memory within its range, and volume and cube
// textures take their levels.
TEST_F(GlDevice, LocksStayWithinTheirResources)
{
	MAKE_DEVICE();
	const VertexBufferHandle buffer = m_device->CreateVertexBuffer(64, kUsageDynamic, Pool::Default);
	ASSERT_TRUE(buffer);
	struct Case
	{
		uint32_t offset;
		uint32_t length;
		bool granted;
	};
	// The buffer has 64 bytes. 16 + 48 and 63 + 1 end exactly at 64 and are granted; 60 + 8
	// reaches 68 and is refused. Length 0 is granted at offset 0 but not at 64, where no byte is
	// left.
	for (const Case& test : {Case{0, 0, true}, Case{16, 48, true}, Case{60, 8, false}, Case{64, 0, false},
	                         Case{0, 65, false}, Case{63, 1, true}})
	{
		uint8_t* bytes = m_device->Lock(buffer, test.offset, test.length, kLockNoOverwrite);
		EXPECT_EQ(bytes != nullptr, test.granted) << test.offset << " + " << test.length;
		if (bytes != nullptr)
			m_device->Unlock(buffer);
	}
	EXPECT_EQ(m_device->Release(buffer), 0u);

	TextureDesc volume;
	volume.kind = TextureKind::Volume;
	volume.width = 4;
	volume.height = 4;
	volume.depth = 4;
	// Zero asks for the whole chain of levels, down to a single texel.
	volume.levels = 0;
	const TextureHandle box = m_device->CreateTexture(volume);
	ASSERT_TRUE(box) << Messages();
	EXPECT_EQ(m_device->GetTextureDesc(box).levels, 3u) << "4, 2 and 1 texels a side";
	LockedRect locked = m_device->LockRect(box, 1, CubeFace::PositiveX, nullptr, 0);
	ASSERT_NE(locked.bits, nullptr);
	// Level 1 is 2 by 2 by 2 texels of four bytes: 2 * 4 = 8 bytes a row, and 8 * 2 rows = 16
	// bytes a slice.
	EXPECT_EQ(locked.pitch, 8u);
	EXPECT_EQ(locked.slicePitch, 16u);
	m_device->UnlockRect(box, 1, CubeFace::PositiveX);

	TextureDesc cube;
	cube.kind = TextureKind::Cube;
	cube.width = 8;
	cube.height = 8;
	cube.format = kFormatDXT5;
	const TextureHandle sky = m_device->CreateTexture(cube);
	ASSERT_TRUE(sky) << Messages();
	locked = m_device->LockRect(sky, 0, CubeFace::NegativeZ, nullptr, 0);
	ASSERT_NE(locked.bits, nullptr);
	// DXT5 stores blocks of 4 by 4 texels in 16 bytes, so the pitch is that of a row of blocks: 8
	// / 4 = 2 blocks, 32 bytes.
	EXPECT_EQ(locked.pitch, 32u);
	m_device->UnlockRect(sky, 0, CubeFace::NegativeZ);
	EXPECT_EQ(m_device->LockRect(sky, 1, CubeFace::PositiveX, nullptr, 0).bits, nullptr) << "one level";
	m_device->Release(box);
	m_device->Release(sky);
	// The vertex buffer was in the default pool, so this goes through only if its release really
	// ended it.
	EXPECT_EQ(m_device->Reset(m_parameters), DeviceResult::Ok) << Messages();
}

TEST(ShaderBlob, BuildsAndReadsItsHeader)
{
	const std::vector<uint8_t> blob = BuildShaderBlob(ShaderStage::Pixel, "abc");
	ASSERT_EQ(blob.size(), kShaderBlobHeaderSize + 3);
	EXPECT_EQ(blob[0], 'Z');
	EXPECT_EQ(blob[3], 'S');
	ShaderBlobView view;
	// Null means the blob was read; a refusal answers something other than null.
	EXPECT_EQ(ReadShaderBlob(blob, view), nullptr);
	EXPECT_EQ(view.stage, ShaderStage::Pixel);
	EXPECT_EQ(view.source, "abc");

	struct Case
	{
		const char* name;
		size_t at;
		uint8_t value;
	};
	// Each row overwrites one header byte of a fresh copy. The length row claims 4 bytes of source
	// where 3 follow, so a length that disagrees with the blob's size is refused.
	for (const Case& test : {Case{"magic", 0, 'X'}, Case{"stage", 4, 3}, Case{"version", 6, 2}, Case{"length", 8, 4}})
	{
		std::vector<uint8_t> bad = blob;
		bad[test.at] = test.value;
		EXPECT_NE(ReadShaderBlob(bad, view), nullptr) << test.name;
	}
	EXPECT_NE(ReadShaderBlob(std::span<const uint8_t>(blob.data(), 11), view), nullptr) << "short header";
	EXPECT_EQ(AttributeLocation(kUsageTexCoord, 7), 15);
	// A usage that has no attribute location answers -1, so callers must check the sign before
	// using the result.
	EXPECT_EQ(AttributeLocation(kUsageFog, 0), -1);
}

} // namespace GlDeviceResourceTests
