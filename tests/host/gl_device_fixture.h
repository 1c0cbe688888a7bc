// The OpenGL device's test fixture: a device on a hidden window of SDL's
// offscreen driver (a real context without a display), shaders that draw
// quads placed in the API's screen pixels, and pixel read-backs compared with
// a small tolerance. A test skips, saying why, on a machine where no such
// context can be made (and fails so under CI=true).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/gl_device.h"
#include "host/graphics_device.h"
#include "host/shader_blob.h"
#include "needs_machine.h"

namespace GlDeviceFixture
{

using namespace Host;

struct MessageLines final : IDeviceMessages
{
	std::vector<std::string> lines;
	void DeviceMessage(const char* key, const char* text) override { lines.push_back(std::string(key) + ": " + text); }
	bool Has(const std::string& key) const
	{
		for (const std::string& line : lines)
		{
			if (line.rfind(key + ":", 0) == 0)
				return true;
		}
		return false;
	}
};

// A vertex in the API's screen pixels (x right, y down), a colour and a
// texture coordinate.
struct Vertex
{
	float x, y, z, w;
	uint32_t colour; // A8R8G8B8
	float u, v;
};

constexpr VertexElement kElements[] = {
    {0, 0, kDeclFloat4, 0, kUsagePosition, 0},
    {0, 16, kDeclColor, 0, kUsageColor, 0},
    {0, 20, kDeclFloat2, 0, kUsageTexCoord, 0},
    kDeclEnd,
};

// Screen pixels to clip space through c0 = (2 / width, -2 / height, -1, 1);
// z passes as it is.
constexpr const char* kVertexSource = R"(
layout(location = ATTR_POSITION) in vec4 position;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec4 vColour;
out vec2 vUv;
void main()
{
	gl_Position = vec4(position.x * vc[0].x + vc[0].z, position.y * vc[0].y + vc[0].w, position.z, 1.0);
	vColour = colour;
	vUv = uv;
}
)";

// c0.x = 1: the texture of stage 0 times the colour; else the colour.
constexpr const char* kPixelSource = R"(
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;
void main()
{
	oC0 = pc[0].x != 0.0 ? texture(s0, vUv) * vColour : vColour;
}
)";

struct Rgba
{
	int r, g, b, a;
};

inline std::string Show(const Rgba& p)
{
	char text[48];
	std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", p.r, p.g, p.b, p.a);
	return text;
}

inline bool Near(const Rgba& got, const Rgba& want, int tolerance = 2)
{
	return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
	       std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

class GlDevice : public testing::Test
{
protected:
	void SetUp() override
	{
#if defined(__SANITIZE_THREAD__)
		// Mesa's rasteriser threads are not instrumented, and ThreadSanitizer
		// reports races inside the driver; these tests run no threads of ours.
		GTEST_SKIP() << "OpenGL is not tested under ThreadSanitizer";
#endif
	}

	static constexpr uint32_t kWidth = 16;
	static constexpr uint32_t kHeight = 8;

	// The device (of the fixture's small size unless given), or a reason to skip in `m_why`.
	bool Make(const GlDeviceOptions& options = {}, bool autoDepth = true, uint32_t width = kWidth,
	          uint32_t height = kHeight)
	{
		setenv("SDL_VIDEODRIVER", "offscreen", 1);
		std::unique_ptr<IGlSwapChain> chain = CreateHiddenGlSwapChain(width, height, m_why);
		if (chain == nullptr)
			return false;
		m_parameters.backBufferWidth = width;
		m_parameters.backBufferHeight = height;
		m_parameters.enableAutoDepthStencil = autoDepth;
		m_parameters.autoDepthStencilFormat = kFormatD24S8;
		m_parameters.presentationInterval = kPresentIntervalImmediate;
		m_device = CreateGlDevice(std::move(chain), m_parameters, m_messages, m_why, options);
		return m_device != nullptr;
	}

	// A white `size` x `size` texture: a sprite drawn with it shows its own colour.
	TextureHandle MakeWhiteTexture(uint32_t size = 4) { return MakeSolidTexture(0xFFFFFFFF, size); }

	// A `size` x `size` texture of one colour (A8R8G8B8). Null (and a test failure) when the device cannot make or
	// fill it.
	TextureHandle MakeSolidTexture(uint32_t argb, uint32_t size = 4)
	{
		TextureDesc desc;
		desc.width = desc.height = size;
		const TextureHandle texture = m_device->CreateTexture(desc);
		EXPECT_TRUE(texture) << Messages();
		if (!texture)
			return texture;
		const LockedRect locked = m_device->LockRect(texture, 0, CubeFace::PositiveX, nullptr, 0);
		EXPECT_NE(locked.bits, nullptr);
		if (locked.bits == nullptr)
			return texture;
		for (uint32_t y = 0; y < size; ++y)
		{
			auto* row = reinterpret_cast<uint32_t*>(locked.bits + y * locked.pitch);
			for (uint32_t x = 0; x < size; ++x)
				row[x] = argb;
		}
		m_device->UnlockRect(texture, 0, CubeFace::PositiveX);
		return texture;
	}

	// Shaders, declaration and the pixel-to-clip constant of a target size.
	void UseDrawing(uint32_t width = kWidth, uint32_t height = kHeight, bool textured = false)
	{
		if (!m_vertexShader)
		{
			m_vertexShader = m_device->CreateVertexShader(BuildShaderBlob(ShaderStage::Vertex, kVertexSource));
			m_pixelShader = m_device->CreatePixelShader(BuildShaderBlob(ShaderStage::Pixel, kPixelSource));
			m_declaration = m_device->CreateVertexDeclaration(kElements);
			ASSERT_TRUE(m_vertexShader && m_pixelShader && m_declaration) << Messages();
		}
		m_device->SetVertexShader(m_vertexShader);
		m_device->SetPixelShader(m_pixelShader);
		m_device->SetVertexDeclaration(m_declaration);
		const float toClip[4] = {2.0f / static_cast<float>(width), -2.0f / static_cast<float>(height), -1.0f, 1.0f};
		m_device->SetVertexShaderConstantF(0, toClip);
		const float texturing[4] = {textured ? 1.0f : 0.0f, 0, 0, 0};
		m_device->SetPixelShaderConstantF(0, texturing);
		m_device->SetRenderState(kRsZEnable, 0);
		m_device->SetRenderState(kRsCullMode, kCullNone);
	}

	// A rectangle of pixels [left, right) x [top, bottom) as the API places
	// it: its corners half a pixel before the pixel centres.
	static std::vector<Vertex> Quad(float left, float top, float right, float bottom, uint32_t colour, float z = 0.0f)
	{
		const float l = left - 0.5f;
		const float t = top - 0.5f;
		const float r = right - 0.5f;
		const float b = bottom - 0.5f;
		return {{l, t, z, 1, colour, 0, 0},
		        {r, t, z, 1, colour, 1, 0},
		        {l, b, z, 1, colour, 0, 1},
		        {r, b, z, 1, colour, 1, 1}};
	}

	void DrawStrip(const std::vector<Vertex>& vertices)
	{
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, static_cast<uint32_t>(vertices.size() - 2),
		                          vertices.data(), sizeof(Vertex));
	}

	std::vector<Rgba> Read(SurfaceHandle surface, uint32_t width, uint32_t height)
	{
		std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
		EXPECT_TRUE(
		    m_device->ReadPixels(surface, Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)}, bytes))
		    << Messages();
		std::vector<Rgba> pixels;
		for (size_t i = 0; i < bytes.size(); i += 4)
			pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
		return pixels;
	}

	std::vector<Rgba> ReadBackBuffer()
	{
		const SurfaceHandle back = m_device->GetBackBuffer();
		std::vector<Rgba> pixels = Read(back, kWidth, kHeight);
		m_device->Release(back);
		return pixels;
	}

	// Every pixel of the image against `expected(x, y)`; the first few
	// differences are reported.
	template <typename TExpected>
	void ExpectImage(const std::vector<Rgba>& pixels, uint32_t width, TExpected&& expected, const char* what)
	{
		int misses = 0;
		for (size_t i = 0; i < pixels.size() && misses < 4; ++i)
		{
			const auto x = static_cast<uint32_t>(i % width);
			const auto y = static_cast<uint32_t>(i / width);
			const Rgba want = expected(x, y);
			if (!Near(pixels[i], want))
			{
				ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << Show(pixels[i]) << ", not "
				              << Show(want);
				++misses;
			}
		}
	}

	std::string Messages() const
	{
		std::string all;
		for (const std::string& line : m_messages.lines)
			all += line + "\n";
		return all;
	}

	MessageLines m_messages;
	PresentParameters m_parameters;
	std::unique_ptr<IGlDevice> m_device;
	std::string m_why;
	VertexShaderHandle m_vertexShader;
	PixelShaderHandle m_pixelShader;
	DeclarationHandle m_declaration;
};

#define MAKE_DEVICE(...)                                                                                               \
	do                                                                                                                 \
	{                                                                                                                  \
		if (!Make(__VA_ARGS__))                                                                                        \
			ZUB_SKIP_OR_FAIL_UNDER_CI("no OpenGL 3.3 device: " + m_why);                                               \
	} while (false)

} // namespace GlDeviceFixture
