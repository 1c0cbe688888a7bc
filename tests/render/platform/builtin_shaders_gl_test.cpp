// Built-in shaders of our material library drawn on the OpenGL device: the textured 2D row draws a quad in its
// vertex colour times its texture, and every row's shaders compile and link with its declaration. Skip where no
// OpenGL context can be made.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../host/gl_device_fixture.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/null_services.h"
#include "render/core/render_core.h"
#include "render/core/render_values.h"
#include "render/core/shader_cache.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/vertex_format.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace BuiltinShadersGlTests
{

using TestSupport::NoFiles;
using namespace GlDeviceFixture;

class BuiltinsOnGl : public GlDevice
{
protected:
	// The render core, caches and passes over the device Make made, our library loaded into the caches, and the
	// built-in shaders resolved over it.
	void MakeBuiltins()
	{
		const Vyn::SDeviceCaps caps = TestSupport::ScreenCaps(kWidth, kHeight);
		m_rig = std::make_unique<TestSupport::BuiltinShaderRig>(*m_device, caps);
		m_rig->core.SetDeviceStateDefaults();
		std::vector<uint8_t> file;
		ASSERT_TRUE(TestSupport::ReadLibrary(file)) << ZUB_MATERIAL_LIBRARY;
		std::string error;
		ASSERT_TRUE(m_rig->library.LoadImage(file, error)) << error;
		m_rig->builtins.InitBuiltinShaders();
	}

	void TearDown() override
	{
		// Everything that holds device resources goes before the device.
		m_rig.reset();
	}

	std::unique_ptr<TestSupport::BuiltinShaderRig> m_rig;
};

// Row 1 ("_2D_Col_Tex"): a quad in screen pixels, its vertex colour (magenta) times a cyan texture shows blue
// where the quad is; both the colour and the texture take part.
TEST_F(BuiltinsOnGl, TheTexturedTwoDimensionalRowDrawsColourTimesTexture)
{
	MAKE_DEVICE();
	MakeBuiltins();
	TextureDesc desc;
	desc.width = 2;
	desc.height = 2;
	const TextureHandle texture = m_device->CreateTexture(desc);
	ASSERT_TRUE(texture) << Messages();
	const LockedRect locked = m_device->LockRect(texture, 0, CubeFace::PositiveX, nullptr, 0);
	ASSERT_NE(locked.bits, nullptr);
	for (uint32_t y = 0; y < 2; ++y)
	{
		auto* row = reinterpret_cast<uint32_t*>(locked.bits + y * locked.pitch);
		row[0] = row[1] = 0xFF00FFFF; // A8R8G8B8 cyan
	}
	m_device->UnlockRect(texture, 0, CubeFace::PositiveX);

	m_device->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
	m_rig->builtins.SetBuiltinShader(1);
	m_rig->builtins.SetTexture(0, texture);
	DrawStrip(Quad(3, 2, 11, 6, 0xFFFF00FF));

	ExpectImage(
	    ReadBackBuffer(), kWidth,
	    [](uint32_t x, uint32_t y) { return x >= 3 && x < 11 && y >= 2 && y < 6 ? kBlue : kBlack; }, "_2D_Col_Tex");
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
	m_rig->builtins.SetTexture(0, {});
	m_device->Release(texture);
}

// Every row selected and drawn with vertices of its own format: the shaders compile, link with each other and
// take the declaration's attributes without a message from the device.
TEST_F(BuiltinsOnGl, EveryRowLinksWithItsDeclaration)
{
	MAKE_DEVICE();
	MakeBuiltins();
	for (uint32_t i = 0; i < VynXenon::kBuiltinShaderCount; ++i)
	{
		const VynXenon::SBuiltinShaderRow& row = VynXenon::kBuiltinShaderRows[i];
		SCOPED_TRACE(std::to_string(i) + " " + row.technique);
		const uint32_t stride = VynXenon::BuildVertexLayout(row.flagWord).strides[0];
		ASSERT_TRUE(m_rig->builtins.GetBuiltinDeclaration(i)) << Messages();
		const std::vector<uint8_t> vertices(size_t{stride} * 3, 0);
		m_rig->builtins.SetBuiltinShader(i);
		m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices.data(), stride);
		EXPECT_TRUE(m_messages.lines.empty()) << Messages();
		m_messages.lines.clear();
	}
}

} // namespace BuiltinShadersGlTests
