// The OpenGL device's pixels: clears, placement, draws from memory and
// buffers, textures, targets, resolves, depth, culling, stencil, alpha test,
// blending, present and queries, read back from a real context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gl_device_fixture.h"

namespace GlDeviceDrawTests
{

using namespace Host;
using namespace GlDeviceFixture;

// A clear fills the viewport, cut by the scissor rectangle when the scissor
// test is on, and ignores the colour write mask.
TEST_F(GlDevice, ClearFillsTheViewportWithinTheScissor)
{
	MAKE_DEVICE();
	struct Case
	{
		const char* name;
		Viewport viewport;
		bool scissor;
		Rect scissorRect;
		Rect expected;
	};
	const Case cases[] = {
	    {"whole target", {0, 0, kWidth, kHeight, 0, 1}, false, {}, {0, 0, 16, 8}},
	    {"viewport", {2, 1, 5, 3, 0, 1}, false, {}, {2, 1, 7, 4}},
	    {"scissor off ignores its rectangle", {2, 1, 5, 3, 0, 1}, false, {0, 0, 1, 1}, {2, 1, 7, 4}},
	    {"viewport and scissor", {2, 1, 10, 6, 0, 1}, true, {4, 0, 16, 3}, {4, 1, 12, 3}},
	};
	for (const Case& test : cases)
	{
		m_device->SetViewport({0, 0, kWidth, kHeight, 0, 1});
		m_device->SetRenderState(kRsScissorTestEnable, 0);
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		m_device->SetRenderState(kRsColorWriteEnable, 0);
		m_device->SetViewport(test.viewport);
		m_device->SetRenderState(kRsScissorTestEnable, test.scissor ? 1 : 0);
		m_device->SetScissorRect(test.scissorRect);
		m_device->Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF804020, 1.0f, 0);
		m_device->SetRenderState(kRsColorWriteEnable, 0xF);
		const Rect& in = test.expected;
		ExpectImage(
		    ReadBackBuffer(), kWidth,
		    [&](uint32_t x, uint32_t y)
		    {
			    const bool inside = static_cast<int32_t>(x) >= in.left && static_cast<int32_t>(x) < in.right &&
			                        static_cast<int32_t>(y) >= in.top && static_cast<int32_t>(y) < in.bottom;
			    return inside ? Rgba{0x80, 0x40, 0x20, 255} : kBlack;
		    },
		    test.name);
	}
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// A quad whose corners sit half a pixel before the pixel centres covers
// exactly its pixels, top row first, drawn from user memory or from buffers.
TEST_F(GlDevice, AQuadCoversExactlyItsPixels)
{
	MAKE_DEVICE();
	UseDrawing();
	const std::vector<Vertex> quad = Quad(3, 1, 9, 4, 0xFFFF0000);
	const auto expected = [](uint32_t x, uint32_t y) { return x >= 3 && x < 9 && y >= 1 && y < 4 ? kRed : kBlack; };

	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	DrawStrip(quad);
	ExpectImage(ReadBackBuffer(), kWidth, expected, "DrawPrimitiveUP");

	const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, indices, quad.data(), sizeof(Vertex));
	ExpectImage(ReadBackBuffer(), kWidth, expected, "DrawIndexedPrimitiveUP");

	// From buffers: two vertices of padding before the quad, reached through
	// the base vertex; the index buffer's first two indices are skipped.
	const VertexBufferHandle vertices =
	    m_device->CreateVertexBuffer(6 * sizeof(Vertex), kUsageWriteOnly, Pool::Managed);
	const IndexBufferHandle indexBuffer = m_device->CreateIndexBuffer(8 * 2, kUsageWriteOnly, Pool::Managed);
	ASSERT_TRUE(vertices && indexBuffer);
	uint8_t* vertexBytes = m_device->Lock(vertices, 0, 0, 0);
	ASSERT_NE(vertexBytes, nullptr);
	std::memset(vertexBytes, 0, 2 * sizeof(Vertex));
	std::memcpy(vertexBytes + 2 * sizeof(Vertex), quad.data(), 4 * sizeof(Vertex));
	m_device->Unlock(vertices);
	uint8_t* indexBytes = m_device->Lock(indexBuffer, 0, 0, 0);
	ASSERT_NE(indexBytes, nullptr);
	const uint16_t padded[] = {9, 9, 0, 1, 2, 2, 1, 3};
	std::memcpy(indexBytes, padded, sizeof padded);
	m_device->Unlock(indexBuffer);
	m_device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
	m_device->SetIndices(indexBuffer);
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 2, 0, 4, 2, 2);
	ExpectImage(ReadBackBuffer(), kWidth, expected, "DrawIndexedPrimitive");

	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 2, 2);
	ExpectImage(ReadBackBuffer(), kWidth, expected, "DrawPrimitive");

	// The scissor rectangle cuts draws too.
	m_device->SetRenderState(kRsScissorTestEnable, 1);
	m_device->SetScissorRect({5, 0, 16, 2});
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->SetScissorRect({0, 0, 16, 8});
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->SetScissorRect({5, 0, 16, 2});
	m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 2, 2);
	m_device->SetRenderState(kRsScissorTestEnable, 0);
	ExpectImage(
	    ReadBackBuffer(), kWidth, [](uint32_t x, uint32_t y) { return x >= 5 && x < 9 && y == 1 ? kRed : kBlack; },
	    "scissored");
	m_device->Release(vertices);
	m_device->Release(indexBuffer);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// A stream that moves through its buffer from draw to draw (as the particles'
// and the highway's do), whole vertices from the buffer's start or not, draws
// what each offset holds.
TEST_F(GlDevice, AStreamMovingThroughItsBufferDrawsEachOffset)
{
	MAKE_DEVICE();
	UseDrawing();
	constexpr uint32_t kSlots = 3;
	const IndexBufferHandle indexBuffer = m_device->CreateIndexBuffer(6 * 2, kUsageWriteOnly, Pool::Managed);
	ASSERT_TRUE(indexBuffer);
	uint8_t* indexBytes = m_device->Lock(indexBuffer, 0, 0, 0);
	ASSERT_NE(indexBytes, nullptr);
	const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
	std::memcpy(indexBytes, indices, sizeof indices);
	m_device->Unlock(indexBuffer);
	m_device->SetIndices(indexBuffer);

	struct Case
	{
		const char* name;
		uint32_t pad; // bytes before the first quad
		bool indexed;
	};
	const Case cases[] = {{"whole vertices", 0, false},
	                      {"whole vertices, indexed", 0, true},
	                      {"a part vertex", 12, false},
	                      {"a part vertex, indexed", 12, true}};
	for (const Case& test : cases)
	{
		const VertexBufferHandle vertices =
		    m_device->CreateVertexBuffer(test.pad + kSlots * 4 * sizeof(Vertex), kUsageWriteOnly, Pool::Managed);
		ASSERT_TRUE(vertices);
		uint8_t* bytes = m_device->Lock(vertices, 0, 0, 0);
		ASSERT_NE(bytes, nullptr);
		std::memset(bytes, 0, test.pad);
		for (uint32_t slot = 0; slot < kSlots; ++slot)
		{
			const std::vector<Vertex> quad =
			    Quad(static_cast<float>(slot * 4), 0, static_cast<float>(slot * 4 + 4), 4, 0xFFFF0000);
			std::memcpy(bytes + test.pad + slot * 4 * sizeof(Vertex), quad.data(), 4 * sizeof(Vertex));
		}
		m_device->Unlock(vertices);
		for (uint32_t slot = 0; slot < kSlots; ++slot)
		{
			m_device->SetStreamSource(0, vertices, test.pad + slot * 4 * sizeof(Vertex), sizeof(Vertex));
			m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
			if (test.indexed)
				m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2);
			else
				m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
			ExpectImage(
			    ReadBackBuffer(), kWidth,
			    [&](uint32_t x, uint32_t y) { return x >= slot * 4 && x < slot * 4 + 4 && y < 4 ? kRed : kBlack; },
			    (std::string(test.name) + ", quad " + std::to_string(slot)).c_str());
		}
		m_device->Release(vertices);
	}
	m_device->Release(indexBuffer);
}

// Elements of usages no shader names (a second binormal, a point size) are
// accepted and stay in the vertex: the elements after them are read at their
// own offsets.
TEST_F(GlDevice, ElementsNoShaderNamesRideInTheVertex)
{
	MAKE_DEVICE();
	struct WideVertex
	{
		float x, y, z, w;
		float binormal[3];
		uint32_t colour;
		float u, v;
		float pointSize;
	};
	constexpr VertexElement kWideElements[] = {
	    {0, 0, kDeclFloat4, 0, kUsagePosition, 0}, {0, 16, kDeclFloat3, 0, kUsageBinormal, 1},
	    {0, 28, kDeclColor, 0, kUsageColor, 0},    {0, 32, kDeclFloat2, 0, kUsageTexCoord, 0},
	    {0, 40, kDeclFloat1, 0, kUsagePSize, 0},   kDeclEnd,
	};
	const VertexElement onlyUnnamed[] = {{0, 0, kDeclFloat1, 0, kUsagePSize, 0}, kDeclEnd};
	const DeclarationHandle unnamed = m_device->CreateVertexDeclaration(onlyUnnamed);
	EXPECT_TRUE(unnamed) << Messages();
	m_device->Release(unnamed);

	UseDrawing();
	const DeclarationHandle wide = m_device->CreateVertexDeclaration(kWideElements);
	ASSERT_TRUE(wide) << Messages();
	m_device->SetVertexDeclaration(wide);
	std::vector<WideVertex> quad;
	for (const Vertex& v : Quad(3, 1, 9, 4, 0xFF00FF00))
		quad.push_back({v.x, v.y, v.z, v.w, {-1, -1, -1}, v.colour, v.u, v.v, 99});
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(WideVertex));
	ExpectImage(
	    ReadBackBuffer(), kWidth,
	    [](uint32_t x, uint32_t y) { return x >= 3 && x < 9 && y >= 1 && y < 4 ? kGreen : kBlack; }, "wide vertex");
	m_device->Release(wide);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// User-pointer draws larger than what is left of the streaming ring, and
// larger than the whole ring, draw what they were given.
TEST_F(GlDevice, UserPointerDrawsSurviveTheRingWrappingAndGrowing)
{
	MAKE_DEVICE();
	UseDrawing();
	// A quad followed by degenerate triangles that only take room.
	const auto padded = [](const std::vector<Vertex>& quad, size_t vertices)
	{
		std::vector<Vertex> list = {quad[0], quad[1], quad[2], quad[2], quad[1], quad[3]};
		list.resize(vertices, quad[0]);
		return list;
	};
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	for (int column = 0; column < 4; ++column)
	{
		// 1.7 MB each: the third and fourth do not fit behind the others.
		const std::vector<Vertex> list =
		    padded(Quad(static_cast<float>(column * 4), 0, static_cast<float>(column * 4 + 4), 4, 0xFFFF0000), 60000);
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(list.size() / 3), list.data(),
		                          sizeof(Vertex));
	}
	// 7 MB of vertices and their indices at once.
	const std::vector<Vertex> huge = padded(Quad(0, 4, kWidth, kHeight, 0xFF0000FF), 250002);
	std::vector<uint16_t> indices(30000);
	for (size_t i = 0; i < indices.size(); ++i)
		indices[i] = static_cast<uint16_t>(i < 6 ? i : 0);
	m_device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, static_cast<uint32_t>(huge.size()),
	                                 static_cast<uint32_t>(indices.size() / 3), indices.data(), huge.data(),
	                                 sizeof(Vertex));
	ExpectImage(
	    ReadBackBuffer(), kWidth, [](uint32_t, uint32_t y) { return y < 4 ? kRed : kBlue; }, "ring");
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// A dynamic buffer written with Discard before each draw: every draw reads
// what was written for it, the draws before it keep theirs, and a bound
// stream follows the buffer to its next storage, lap after lap.
TEST_F(GlDevice, DiscardedDynamicBuffersDrawWhatEachLockWrote)
{
	MAKE_DEVICE();
	UseDrawing();
	const VertexBufferHandle buffer =
	    m_device->CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic | kUsageWriteOnly, Pool::Default);
	ASSERT_TRUE(buffer);
	m_device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
	const uint32_t colours[] = {0xFFFF0000, 0xFF0000FF};
	for (int lap = 0; lap < 3; ++lap)
	{
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		for (int column = 0; column < 4; ++column)
		{
			const std::vector<Vertex> quad = Quad(static_cast<float>(column * 4), 0, static_cast<float>(column * 4 + 4),
			                                      kHeight, colours[column % 2]);
			uint8_t* bytes = m_device->Lock(buffer, 0, 0, kLockDiscard);
			ASSERT_NE(bytes, nullptr);
			std::memcpy(bytes, quad.data(), 4 * sizeof(Vertex));
			m_device->Unlock(buffer);
			m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
		}
		ExpectImage(
		    ReadBackBuffer(), kWidth, [](uint32_t x, uint32_t) { return x / 4 % 2 == 0 ? kRed : kBlue; },
		    "discarded buffer");
	}
	m_device->Release(buffer);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// A buffer's storage comes with its first write or draw: one written in parts (each lock of its own range) before
// its first draw draws every part, and a dynamic one drawn before any write reads zeros (no pixel) without a fault.
TEST_F(GlDevice, ABufferWrittenInPartsBeforeItsFirstDrawDrawsEveryPart)
{
	MAKE_DEVICE();
	UseDrawing();
	const VertexBufferHandle unwritten =
	    m_device->CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic | kUsageWriteOnly, Pool::Default);
	ASSERT_TRUE(unwritten);
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->SetStreamSource(0, unwritten, 0, sizeof(Vertex));
	m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
	ExpectImage(
	    ReadBackBuffer(), kWidth, [](uint32_t, uint32_t) { return kBlack; }, "unwritten buffer");

	const VertexBufferHandle parts = m_device->CreateVertexBuffer(8 * sizeof(Vertex), kUsageWriteOnly, Pool::Managed);
	ASSERT_TRUE(parts);
	const uint32_t colours[] = {0xFFFF0000, 0xFF0000FF};
	for (uint32_t part = 0; part < 2; ++part)
	{
		const std::vector<Vertex> quad =
		    Quad(static_cast<float>(part * 8), 0, static_cast<float>(part * 8 + 8), kHeight, colours[part]);
		uint8_t* bytes = m_device->Lock(parts, part * 4 * sizeof(Vertex), 4 * sizeof(Vertex), 0);
		ASSERT_NE(bytes, nullptr);
		std::memcpy(bytes, quad.data(), 4 * sizeof(Vertex));
		m_device->Unlock(parts);
	}
	m_device->SetStreamSource(0, parts, 0, sizeof(Vertex));
	m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
	m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 4, 2);
	ExpectImage(
	    ReadBackBuffer(), kWidth, [](uint32_t x, uint32_t) { return x < 8 ? kRed : kBlue; }, "buffer written in parts");
	m_device->Release(unwritten);
	m_device->Release(parts);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// 0x7FFF in a strip's indices starts a new strip.
TEST_F(GlDevice, TheRestartIndexCutsAStrip)
{
	MAKE_DEVICE();
	UseDrawing();
	std::vector<Vertex> vertices = Quad(0, 0, 4, 4, 0xFF00FF00);
	const std::vector<Vertex> right = Quad(8, 0, 12, 4, 0xFF00FF00);
	vertices.insert(vertices.end(), right.begin(), right.end());
	// Without the restart the strip would also cover the pixels between.
	const uint16_t indices[] = {0, 1, 2, 3, kStripRestartIndex, 4, 5, 6, 7};
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_device->DrawIndexedPrimitiveUP(PrimitiveType::TriangleStrip, 0, 8, 7, indices, vertices.data(), sizeof(Vertex));
	ExpectImage(
	    ReadBackBuffer(), kWidth,
	    [](uint32_t x, uint32_t y) { return y < 4 && (x < 4 || (x >= 8 && x < 12)) ? kGreen : kBlack; }, "strips");
}

// DXT1 blocks sampled point by point, through the driver's S3TC and decoded
// on the CPU alike: 8 x 8 texels of four blocks, red, blue, green and white.
TEST_F(GlDevice, ADxt1TextureSamplesItsBlocks)
{
	for (const bool onCpu : {false, true})
	{
		SCOPED_TRACE(onCpu ? "decoded on the CPU" : "as the driver takes it");
		GlDeviceOptions options;
		options.decodeDxtOnCpu = onCpu;
		m_device.reset();
		m_vertexShader = {};
		MAKE_DEVICE(options);
		if (!onCpu && !m_device->UsesDriverS3tc())
			continue; // the driver has no S3TC: the CPU case covers it
		UseDrawing(8, 8, true);
		TextureDesc desc;
		desc.width = 8;
		desc.height = 8;
		desc.format = kFormatDXT1;
		const TextureHandle texture = m_device->CreateTexture(desc);
		ASSERT_TRUE(texture) << Messages();
		const LockedRect locked = m_device->LockRect(texture, 0, CubeFace::PositiveX, nullptr, 0);
		ASSERT_NE(locked.bits, nullptr);
		EXPECT_EQ(locked.pitch, 16u) << "two blocks of 8 bytes a row";
		// Colour 0 (565), colour 1, then 2-bit indices all 0: every texel is
		// colour 0.
		const uint16_t colours[4] = {0xF800, 0x001F, 0x07E0, 0xFFFF};
		for (int block = 0; block < 4; ++block)
		{
			uint8_t* at = locked.bits + (block / 2) * locked.pitch + (block % 2) * 8;
			at[0] = static_cast<uint8_t>(colours[block]);
			at[1] = static_cast<uint8_t>(colours[block] >> 8);
			std::memset(at + 2, 0, 6);
		}
		m_device->UnlockRect(texture, 0, CubeFace::PositiveX);
		m_device->SetTexture(0, texture);
		m_device->SetSamplerState(0, kSampMinFilter, kFilterPoint);
		m_device->SetSamplerState(0, kSampMagFilter, kFilterPoint);
		m_device->SetSamplerState(0, kSampMipFilter, kFilterNone);
		m_device->SetViewport({0, 0, 8, 8, 0, 1});
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		DrawStrip(Quad(0, 0, 8, 8, 0xFFFFFFFF));
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<uint8_t> bytes(8 * 8 * 4);
		ASSERT_TRUE(m_device->ReadPixels(back, {0, 0, 8, 8}, bytes));
		m_device->Release(back);
		std::vector<Rgba> pixels;
		for (size_t i = 0; i < bytes.size(); i += 4)
			pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
		const Rgba quadrants[4] = {kRed, kBlue, kGreen, kWhite};
		ExpectImage(
		    pixels, 8, [&](uint32_t x, uint32_t y) { return quadrants[(y / 4) * 2 + x / 4]; }, "DXT1 quadrants");
		m_device->SetTexture(0, {});
		EXPECT_EQ(m_device->Release(texture), 0u);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	}
}

// Drawn into a render target, resolved into a texture's level and sampled:
// the top rows stay the top rows all the way.
TEST_F(GlDevice, ARenderTargetResolvedIntoATextureSamplesUpright)
{
	MAKE_DEVICE();
	SurfaceDesc targetDesc;
	targetDesc.width = kWidth;
	targetDesc.height = kHeight;
	targetDesc.format = kFormatA8R8G8B8;
	const SurfaceHandle target = m_device->CreateRenderTarget(targetDesc);
	TextureDesc textureDesc;
	textureDesc.width = kWidth;
	textureDesc.height = kHeight;
	textureDesc.usage = kUsageRenderTarget;
	textureDesc.pool = Pool::Default;
	const TextureHandle texture = m_device->CreateTexture(textureDesc);
	ASSERT_TRUE(target && texture) << Messages();
	const SurfaceHandle level = m_device->GetSurfaceLevel(texture, 0);
	ASSERT_TRUE(level);

	const SurfaceHandle back = m_device->GetBackBuffer();
	m_device->SetRenderTarget(0, target);
	m_device->SetDepthStencilSurface({});
	UseDrawing();
	m_device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, 3, 0xFFFF0000));
	m_device->StretchRect(target, nullptr, level, nullptr, false);

	m_device->SetRenderTarget(0, back);
	UseDrawing(kWidth, kHeight, true);
	m_device->SetTexture(0, texture);
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF));
	ExpectImage(
	    Read(back, kWidth, kHeight), kWidth, [](uint32_t, uint32_t y) { return y < 3 ? kRed : kBlue; },
	    "sampled resolve");

	// A resolve of part of the target, scaled, into part of the level.
	const Rect from{0, 2, 4, 4};
	const Rect to{8, 4, 16, 8};
	m_device->StretchRect(target, &from, level, &to, false);
	ExpectImage(
	    Read(level, kWidth, kHeight), kWidth,
	    [](uint32_t x, uint32_t y)
	    {
		    if (x >= 8 && y >= 4)
			    return y < 6 ? kRed : kBlue;
		    return y < 3 ? kRed : kBlue;
	    },
	    "partial resolve");
	m_device->SetTexture(0, {});
	m_device->Release(back);
	m_device->Release(level);
	EXPECT_EQ(m_device->Release(texture), 0u);
	EXPECT_EQ(m_device->Release(target), 0u);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// A depth texture drawn into as the depth surface and then sampled reads the
// depth it holds; the vertex samplers reach the vertex shader; a second
// render target takes the pixel shader's oC1.
TEST_F(GlDevice, DepthTexturesVertexSamplersAndSecondTargets)
{
	MAKE_DEVICE();
	UseDrawing(kWidth, kHeight, true);
	TextureDesc depthDesc;
	depthDesc.width = kWidth;
	depthDesc.height = kHeight;
	depthDesc.format = kFormatDF24;
	depthDesc.usage = kUsageDepthStencil;
	depthDesc.pool = Pool::Default;
	const TextureHandle depth = m_device->CreateTexture(depthDesc);
	ASSERT_TRUE(depth) << Messages();
	const SurfaceHandle depthLevel = m_device->GetSurfaceLevel(depth, 0);
	const SurfaceHandle automatic = m_device->GetDepthStencilSurface();
	m_device->SetDepthStencilSurface(depthLevel);
	m_device->Clear(kClearZBuffer, 0, 0.25f, 0);
	m_device->SetDepthStencilSurface(automatic);
	m_device->SetTexture(0, depth);
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF));
	EXPECT_TRUE(Near(ReadBackBuffer()[5], {64, 64, 64, 255}, 3)) << Show(ReadBackBuffer()[5]);
	m_device->SetTexture(0, {});
	m_device->Release(depthLevel);
	EXPECT_EQ(m_device->Release(depth), 0u);

	TextureDesc oneTexel;
	oneTexel.width = 1;
	oneTexel.height = 1;
	const TextureHandle green = m_device->CreateTexture(oneTexel);
	ASSERT_TRUE(green);
	const LockedRect texel = m_device->LockRect(green, 0, CubeFace::PositiveX, nullptr, 0);
	ASSERT_NE(texel.bits, nullptr);
	const uint8_t bgra[4] = {0, 255, 0, 255};
	std::memcpy(texel.bits, bgra, 4);
	m_device->UnlockRect(green, 0, CubeFace::PositiveX);
	const VertexShaderHandle fetching = m_device->CreateVertexShader(BuildShaderBlob(ShaderStage::Vertex, R"(
layout(location = ATTR_POSITION) in vec4 position;
uniform sampler2D vs2;
out vec4 vColour;
out vec2 vUv;
void main()
{
	gl_Position = vec4(position.x * vc[0].x + vc[0].z, position.y * vc[0].y + vc[0].w, 0.0, 1.0);
	vColour = textureLod(vs2, vec2(0.5), 0.0);
	vUv = vec2(0.0);
}
)"));
	const PixelShaderHandle twoTargets = m_device->CreatePixelShader(BuildShaderBlob(ShaderStage::Pixel, R"(
in vec4 vColour;
in vec2 vUv;
void main()
{
	oC0 = vColour;
	oC1 = vec4(0.0, 0.0, 1.0, 1.0);
}
)"));
	ASSERT_TRUE(fetching && twoTargets) << Messages();
	SurfaceDesc second;
	second.width = kWidth;
	second.height = kHeight;
	const SurfaceHandle target1 = m_device->CreateRenderTarget(second);
	ASSERT_TRUE(target1);
	m_device->SetTexture(kVertexSampler0 + 2, green);
	m_device->SetVertexShader(fetching);
	m_device->SetPixelShader(twoTargets);
	m_device->SetRenderTarget(1, target1);
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF));
	EXPECT_TRUE(Near(ReadBackBuffer()[0], kGreen)) << Show(ReadBackBuffer()[0]);
	EXPECT_TRUE(Near(Read(target1, kWidth, kHeight)[0], kBlue)) << Show(Read(target1, kWidth, kHeight)[0]);
	m_device->SetRenderTarget(1, {});
	m_device->Release(target1);
	m_device->SetTexture(kVertexSampler0 + 2, {});
	m_device->Release(green);
	m_device->Release(fetching);
	m_device->Release(twoTargets);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// Two-sided stencil: clockwise triangles take the stencil operations, the
// counter-clockwise ones the CCW set when two-sided mode is on.
TEST_F(GlDevice, TwoSidedStencilSplitsByWinding)
{
	MAKE_DEVICE();
	UseDrawing();
	const std::vector<Vertex> clockwise = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
	                                       {15.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
	                                       {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 0}};
	const std::vector<Vertex> counterClockwise = {clockwise[0], clockwise[2], clockwise[1]};
	struct Case
	{
		bool twoSided;
		bool isClockwise;
		bool marked;
	};
	const Case cases[] = {{false, true, true}, {false, false, true}, {true, true, true}, {true, false, false}};
	for (const Case& test : cases)
	{
		m_device->Clear(kClearTarget | kClearStencil, 0xFF000000, 1.0f, 0);
		// Mark: write 1 where the triangle passes (CCW faces keep 0 in
		// two-sided mode), without colour.
		m_device->SetRenderState(kRsStencilEnable, 1);
		m_device->SetRenderState(kRsTwoSidedStencilMode, test.twoSided ? 1 : 0);
		m_device->SetRenderState(kRsStencilFunc, kCmpAlways);
		m_device->SetRenderState(kRsStencilRef, 1);
		m_device->SetRenderState(kRsStencilPass, kStencilReplace);
		m_device->SetRenderState(kRsCcwStencilFunc, kCmpAlways);
		m_device->SetRenderState(kRsCcwStencilPass, kStencilKeep);
		m_device->SetRenderState(kRsColorWriteEnable, 0);
		const std::vector<Vertex>& triangle = test.isClockwise ? clockwise : counterClockwise;
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle.data(), sizeof(Vertex));
		// Reveal: white where the stencil holds 1.
		m_device->SetRenderState(kRsColorWriteEnable, 0xF);
		m_device->SetRenderState(kRsTwoSidedStencilMode, 0);
		m_device->SetRenderState(kRsStencilFunc, kCmpEqual);
		m_device->SetRenderState(kRsStencilPass, kStencilKeep);
		DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF));
		m_device->SetRenderState(kRsStencilEnable, 0);
		EXPECT_TRUE(Near(ReadBackBuffer()[0], test.marked ? kWhite : kBlack))
		    << (test.twoSided ? "two-sided, " : "one-sided, ")
		    << (test.isClockwise ? "clockwise" : "counter-clockwise");
	}
}

// Present shows the back buffer through the gamma; the back buffer itself
// keeps its values. A frame that is one whole clear is shown without the
// gamma pass: frames with more than that must still show all of it.
TEST_F(GlDevice, PresentAppliesTheGamma)
{
	MAKE_DEVICE();
	UseDrawing();
	const auto expect = [](int value, float gamma)
	{ return static_cast<int>(std::lround(std::pow(value / 255.0, 1.0 / gamma) * 255.0)); };
	const Rgba cleared{expect(0x40, 2.0f), 0x20, expect(0x10, 0.5f), 255};
	const Rgba white{255, 255, 255, 255};
	struct Case
	{
		const char* name;
		std::function<void()> after; // after the whole clear
		Rect other;                  // where the frame shows white instead of the clear
	};
	const Case cases[] = {
	    {"a whole clear", [] {}, {}},
	    {"a clear within the scissor after it",
	     [this]
	     {
		     m_device->SetRenderState(kRsScissorTestEnable, 1);
		     m_device->SetScissorRect({0, 0, 4, 2});
		     m_device->Clear(kClearTarget, 0xFFFFFFFF, 1.0f, 0);
		     m_device->SetRenderState(kRsScissorTestEnable, 0);
	     },
	     {0, 0, 4, 2}},
	    {"a draw after it", [this] { DrawStrip(Quad(2, 1, 6, 3, 0xFFFFFFFF)); }, {2, 1, 6, 3}},
	    {"a whole clear after the draw",
	     [this]
	     {
		     DrawStrip(Quad(2, 1, 6, 3, 0xFFFFFFFF));
		     m_device->Clear(kClearTarget, 0xFF402010, 1.0f, 0);
	     },
	     {}},
	};
	m_device->SetGamma(2.0f, 1.0f, 0.5f);
	for (const Case& test : cases)
	{
		m_device->Clear(kClearTarget, 0xFF402010, 1.0f, 0);
		test.after();
		ASSERT_EQ(m_device->Present(), DeviceResult::Ok) << test.name;
		std::vector<uint8_t> bytes(kWidth * kHeight * 4);
		ASSERT_TRUE(m_device->ReadFrontBuffer({0, 0, kWidth, kHeight}, bytes));
		for (uint32_t y = 0; y < kHeight; ++y)
		{
			for (uint32_t x = 0; x < kWidth; ++x)
			{
				const uint8_t* at = &bytes[(y * kWidth + x) * 4];
				const Rgba shown{at[0], at[1], at[2], at[3]};
				const bool other =
				    static_cast<int32_t>(x) >= test.other.left && static_cast<int32_t>(x) < test.other.right &&
				    static_cast<int32_t>(y) >= test.other.top && static_cast<int32_t>(y) < test.other.bottom;
				EXPECT_TRUE(Near(shown, other ? white : cleared, 3))
				    << test.name << " at " << x << "," << y << ": " << Show(shown);
			}
		}
	}
	m_device->Clear(kClearTarget, 0xFF402010, 1.0f, 0);
	EXPECT_TRUE(Near(ReadBackBuffer()[0], {0x40, 0x20, 0x10, 255})) << Show(ReadBackBuffer()[0]);
	EXPECT_EQ(m_device->TestCooperativeLevel(), DeviceResult::Ok);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// The depth range is 0..1 as the API has it, through clip control and
// through the vertex frame's remap alike.
TEST_F(GlDevice, DepthRunsFromZeroToOne)
{
	for (const bool remap : {false, true})
	{
		SCOPED_TRACE(remap ? "remapped in the vertex frame" : "clip control where present");
		GlDeviceOptions options;
		options.remapDepthInShader = remap;
		m_device.reset();
		m_vertexShader = {};
		MAKE_DEVICE(options);
		EXPECT_FALSE(remap && m_device->UsesClipControl());
		UseDrawing();
		m_device->SetRenderState(kRsZEnable, 1);
		m_device->SetRenderState(kRsZFunc, kCmpLess);
		struct Case
		{
			float clearDepth;
			float quadDepth;
			bool drawn;
		};
		const Case cases[] = {
		    {0.6f, 0.5f, true}, {0.3f, 0.2f, true}, {0.4f, 0.5f, false}, {1.0f, 0.0f, true}, {0.05f, 0.1f, false}};
		for (const Case& test : cases)
		{
			m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, test.clearDepth, 0);
			DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF, test.quadDepth));
			EXPECT_TRUE(Near(ReadBackBuffer()[0], test.drawn ? kWhite : kBlack))
			    << "z " << test.quadDepth << " against a depth of " << test.clearDepth;
		}
	}
}

// Culling by the API's winding: clockwise on the screen is its front face.
TEST_F(GlDevice, CullModesFollowTheScreenWinding)
{
	MAKE_DEVICE();
	UseDrawing();
	// Clockwise on the screen (y down): top left, top right, bottom left.
	const std::vector<Vertex> clockwise = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
	                                       {15.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
	                                       {-0.5f, 7.5f, 0, 1, 0xFFFFFFFF, 0, 0}};
	const std::vector<Vertex> counterClockwise = {clockwise[0], clockwise[2], clockwise[1]};
	struct Case
	{
		uint32_t cull;
		bool clockwiseDrawn;
		bool counterClockwiseDrawn;
	};
	for (const Case& test : {Case{kCullNone, true, true}, Case{kCullCw, false, true}, Case{kCullCcw, true, false}})
	{
		m_device->SetRenderState(kRsCullMode, test.cull);
		for (const bool isClockwise : {true, false})
		{
			m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
			const std::vector<Vertex>& triangle = isClockwise ? clockwise : counterClockwise;
			m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangle.data(), sizeof(Vertex));
			const bool drawn = isClockwise ? test.clockwiseDrawn : test.counterClockwiseDrawn;
			EXPECT_TRUE(Near(ReadBackBuffer()[0], drawn ? kWhite : kBlack))
			    << "cull mode " << test.cull << (isClockwise ? ", clockwise" : ", counter-clockwise");
		}
	}
}

// At gamma 1 the present copies the back buffer into the front image: what
// was drawn is shown exactly.
TEST_F(GlDevice, PresentAtGammaOneShowsTheBackBufferAsItIs)
{
	MAKE_DEVICE();
	UseDrawing();
	m_device->SetGamma(1.0f, 1.0f, 1.0f);
	m_device->Clear(kClearTarget, 0xFF402010, 1.0f, 0);
	DrawStrip(Quad(2, 1, 6, 3, 0xFFFFFFFF));
	ASSERT_EQ(m_device->Present(), DeviceResult::Ok);
	std::vector<uint8_t> bytes(kWidth * kHeight * 4);
	ASSERT_TRUE(m_device->ReadFrontBuffer({0, 0, kWidth, kHeight}, bytes));
	for (uint32_t y = 0; y < kHeight; ++y)
	{
		for (uint32_t x = 0; x < kWidth; ++x)
		{
			const uint8_t* at = &bytes[(y * kWidth + x) * 4];
			const bool white = x >= 2 && x < 6 && y >= 1 && y < 3;
			const Rgba expected = white ? Rgba{255, 255, 255, 255} : Rgba{0x40, 0x20, 0x10, 255};
			EXPECT_TRUE(Near(Rgba{at[0], at[1], at[2], at[3]}, expected, 0)) << x << "," << y;
		}
	}
}

// The presents of frames that are one whole clear take the driver's first-use
// costs one at a time (the rings' storage, a compile, a draw cut to an empty
// scissor rectangle, a copy into a window that is seen): they show that colour
// alone, and the frames drawn after them draw within the caller's scissor as
// ever, the whole target without it. So too with the driver's start warmed on
// a thread of its own, however far it has got when each present comes.
TEST_F(GlDevice, OneColourPresentsThatTakeFirstUseCostsShowOnlyTheirColour)
{
	for (const bool warmAhead : {false, true})
	{
		SCOPED_TRACE(warmAhead ? "the driver warmed on a thread" : "the driver warmed by the presents");
		GlDeviceOptions options;
		options.warmDriverAhead = warmAhead;
		m_device.reset();
		m_vertexShader = {};
		MAKE_DEVICE(options);
		UseDrawing();
		m_device->SetGamma(1.0f, 1.0f, 1.0f);
		m_device->SetScissorRect({0, 0, 4, 2});
		const Rgba cleared{0x40, 0x20, 0x10, 255};
		const auto shows = [&](const Rect& white, const char* what)
		{
			std::vector<uint8_t> bytes(kWidth * kHeight * 4);
			ASSERT_TRUE(m_device->ReadFrontBuffer({0, 0, kWidth, kHeight}, bytes)) << what;
			for (uint32_t y = 0; y < kHeight; ++y)
			{
				for (uint32_t x = 0; x < kWidth; ++x)
				{
					const uint8_t* at = &bytes[(y * kWidth + x) * 4];
					const bool inside = static_cast<int32_t>(x) >= white.left &&
					                    static_cast<int32_t>(x) < white.right && static_cast<int32_t>(y) >= white.top &&
					                    static_cast<int32_t>(y) < white.bottom;
					EXPECT_TRUE(Near(Rgba{at[0], at[1], at[2], at[3]}, inside ? kWhite : cleared, 0))
					    << what << " at " << x << "," << y;
				}
			}
		};
		// More presents than there are costs to take.
		for (int present = 0; present < 8; ++present)
		{
			m_device->Clear(kClearTarget, 0xFF402010, 1.0f, 0);
			ASSERT_EQ(m_device->Present(), DeviceResult::Ok);
			shows({}, "a frame of one colour");
		}
		m_device->Clear(kClearTarget, 0xFF402010, 1.0f, 0);
		DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF));
		ASSERT_EQ(m_device->Present(), DeviceResult::Ok);
		shows({0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)}, "a draw without the scissor");
		m_device->Clear(kClearTarget, 0xFF402010, 1.0f, 0);
		m_device->SetRenderState(kRsScissorTestEnable, 1);
		DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF));
		m_device->SetRenderState(kRsScissorTestEnable, 0);
		ASSERT_EQ(m_device->Present(), DeviceResult::Ok);
		shows({0, 0, 4, 2}, "a draw within the scissor");
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	}
}

// The alpha test is the device's: the pixel shader's alpha against the
// reference, in 8-bit steps. Draws without it (off, or always) use the pixel
// shader compiled without the test, so the cases also switch between the two
// programs of one shader both ways.
TEST_F(GlDevice, TheAlphaTestDiscardsPixels)
{
	MAKE_DEVICE();
	UseDrawing();
	m_device->SetRenderState(kRsAlphaBlendEnable, 0);
	struct Case
	{
		uint32_t enable;
		uint32_t function;
		uint32_t reference;
		bool drawn;
	};
	const Case cases[] = {
	    {0, kCmpNever, 0, true},           {1, kCmpGreater, 0x80, true}, {1, kCmpGreater, 0x81, false},
	    {1, kCmpEqual, 0x81, true},        {1, kCmpLess, 0x81, false},   {1, kCmpNever, 0, false},
	    {1, kCmpGreaterEqual, 0x81, true}, {1, kCmpAlways, 0xFF, true},  {1, kCmpLess, 0x81, false},
	    {0, kCmpLess, 0x81, true},
	};
	for (const Case& test : cases)
	{
		m_device->SetRenderState(kRsAlphaTestEnable, test.enable);
		m_device->SetRenderState(kRsAlphaFunc, test.function);
		m_device->SetRenderState(kRsAlphaRef, test.reference);
		m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
		DrawStrip(Quad(0, 0, kWidth, kHeight, 0x81FFFFFF));
		const Rgba pixel = ReadBackBuffer()[0];
		EXPECT_TRUE(Near(pixel, test.drawn ? kWhite : kBlack))
		    << "enable " << test.enable << ", function " << test.function << ", reference " << test.reference << ": "
		    << Show(pixel);
	}
}

// Alpha blending with separate alpha factors, and the colour write mask.
TEST_F(GlDevice, BlendAndColourMaskReachThePixels)
{
	MAKE_DEVICE();
	UseDrawing();
	m_device->SetRenderState(kRsAlphaBlendEnable, 1);
	m_device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
	m_device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
	m_device->SetRenderState(kRsSeparateAlphaBlendEnable, 1);
	m_device->SetRenderState(kRsSrcBlendAlpha, kBlendZero);
	m_device->SetRenderState(kRsDestBlendAlpha, kBlendZero);
	m_device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, kHeight, 0x80FF0000));
	EXPECT_TRUE(Near(ReadBackBuffer()[0], {128, 0, 127, 255})) << Show(ReadBackBuffer()[0]);

	m_device->SetRenderState(kRsAlphaBlendEnable, 0);
	m_device->SetRenderState(kRsColorWriteEnable, 0x2); // green only
	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, kHeight, 0xFFFFFFFF));
	EXPECT_TRUE(Near(ReadBackBuffer()[0], kGreen)) << Show(ReadBackBuffer()[0]);
}

// An occlusion query counts the samples that passed; its result is there a
// frame or so later, and asking before never waits.
TEST_F(GlDevice, AnOcclusionQueryCountsThePixelsDrawn)
{
	MAKE_DEVICE();
	UseDrawing();
	const QueryHandle query = m_device->CreateQuery(QueryType::Occlusion);
	ASSERT_TRUE(query);
	uint32_t result = 0;
	EXPECT_FALSE(m_device->GetQueryData(query, result)) << "not issued yet";
	m_device->BeginQuery(query);
	DrawStrip(Quad(2, 2, 7, 5, 0xFFFFFFFF));
	m_device->EndQuery(query);
	bool answered = false;
	for (int frame = 0; frame < 100 && !answered; ++frame)
	{
		answered = m_device->GetQueryData(query, result);
		if (!answered)
			m_device->Present();
	}
	ASSERT_TRUE(answered);
	EXPECT_EQ(result, 15u);
	EXPECT_EQ(m_device->Release(query), 0u);
}

// The same draw twice sends nothing the second time, and no state call ever
// sets what OpenGL already has, across clears and presents.
TEST_F(GlDevice, NoStateCallIsRedundant)
{
	MAKE_DEVICE();
	UseDrawing();
	m_device->SetRenderState(kRsAlphaBlendEnable, 1);
	m_device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
	const std::vector<Vertex> quad = Quad(0, 0, 4, 4, 0xFFFFFFFF);
	DrawStrip(quad);
	const GlStateCounters first = m_device->GetStateCounters();
	DrawStrip(quad);
	// Setting values the device already has changes nothing either.
	m_device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
	m_device->SetSamplerState(0, kSampMagFilter, kFilterPoint);
	DrawStrip(quad);
	EXPECT_EQ(m_device->GetStateCounters().calls, first.calls);
	for (int frame = 0; frame < 3; ++frame)
	{
		m_device->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
		m_device->SetRenderState(kRsCullMode, frame % 2 == 0 ? kCullCw : kCullNone);
		DrawStrip(quad);
		m_device->Present();
	}
	EXPECT_EQ(m_device->GetStateCounters().redundant, 0u);
}

} // namespace GlDeviceDrawTests
