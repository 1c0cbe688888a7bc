// The OpenGL device's programs per draw state: a shader pair is linked into a
// program of its own for each combination of the state a driver may build
// pixel code for, found again when the combination comes back, and no more
// than a bounded number of them per pair.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gl_device_fixture.h"

namespace GlDeviceProgramTests
{

using namespace Host;
using namespace GlDeviceFixture;

class GlDevicePrograms : public GlDevice
{
protected:
	// The program a quad drawn in the state now set was drawn with.
	GLint DrawnProgram()
	{
		DrawStrip(Quad(0, 0, 4, 4, 0xFFFFFFFF));
		GLint program = 0;
		glGetIntegerv(GL_CURRENT_PROGRAM, &program);
		return program;
	}
};

TEST_F(GlDevicePrograms, EachStateCombinationHasItsProgramFoundAgainWhenItComesBack)
{
	MAKE_DEVICE();
	UseDrawing(kWidth, kHeight, true);
	const TextureHandle texture = MakeWhiteTexture();
	ASSERT_TRUE(texture);
	m_device->SetTexture(0, texture);
	const GLint plain = DrawnProgram();
	ASSERT_NE(plain, 0) << Messages();

	// Each step changes the state from the plain one, draws, and sets it back.
	struct Case
	{
		const char* name;
		std::function<void(bool)> change; // true: away from the plain state; false: back to it
		bool ownProgram;
	};
	const TextureHandle small = MakeWhiteTexture(2);
	const TextureHandle odd = MakeWhiteTexture(3);
	ASSERT_TRUE(small && odd);
	const auto state = [&](uint32_t which, uint32_t away, uint32_t back)
	{ return [=, this](bool on) { m_device->SetRenderState(which, on ? away : back); }; };
	const auto sampler = [&](uint32_t stage, uint32_t which, uint32_t away, uint32_t back)
	{ return [=, this](bool on) { m_device->SetSamplerState(stage, which, on ? away : back); }; };
	const Case cases[] = {
	    {"blending", state(kRsAlphaBlendEnable, 1, 0), false}, // one times the source: no blend
	    {"blend factor while blending is off", state(kRsSrcBlend, kBlendSrcAlpha, kBlendOne), false},
	    {"colour mask", state(kRsColorWriteEnable, 0x7, 0xF), true},
	    {"depth test", state(kRsZEnable, 1, 0), true},
	    {"depth function while the test is off", state(kRsZFunc, kCmpGreater, kCmpLessEqual), false},
	    {"stencil test", state(kRsStencilEnable, 1, 0), true},
	    {"filter of the sampled stage", sampler(0, kSampMagFilter, kFilterLinear, kFilterPoint), true},
	    {"address mode of the sampled stage", sampler(0, kSampAddressU, kAddressClamp, kAddressWrap), true},
	    {"filter of a stage the shader does not sample", sampler(3, kSampMinFilter, kFilterLinear, kFilterPoint),
	     false},
	    {"texture of another power-of-two size", [&](bool on) { m_device->SetTexture(0, on ? small : texture); },
	     false},
	    {"texture whose size is no power of two", [&](bool on) { m_device->SetTexture(0, on ? odd : texture); }, true},
	    {"border colour", sampler(0, kSampBorderColor, 0xFF00FF00, 0), false},
	};
	std::set<GLint> seen = {plain};
	for (const Case& test : cases)
	{
		test.change(true);
		const GLint changed = DrawnProgram();
		if (test.ownProgram)
		{
			EXPECT_EQ(seen.count(changed), 0u) << test.name << ": a program of its own";
			seen.insert(changed);
			EXPECT_EQ(DrawnProgram(), changed) << test.name << ": the same again";
		}
		else
		{
			EXPECT_EQ(changed, plain) << test.name << ": the plain state's program";
		}
		test.change(false);
		EXPECT_EQ(DrawnProgram(), plain) << test.name << ": back to the plain state's program";
	}
	// Blending for real (the source's alpha) is a state of its own, and each program draws its own state.
	m_device->SetRenderState(kRsAlphaBlendEnable, 1);
	m_device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
	m_device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
	EXPECT_EQ(seen.count(DrawnProgram()), 0u) << "blending";
	m_device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, kHeight, 0x80FF0000));
	EXPECT_TRUE(Near(ReadBackBuffer()[0], {128, 0, 127, 255})) << Show(ReadBackBuffer()[0]);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

// Past the bound, draws in further combinations share the pair's last program, which draws each one's state.
TEST_F(GlDevicePrograms, APairMakesNoMoreThanSixteenPrograms)
{
	MAKE_DEVICE();
	UseDrawing();
	std::vector<GLint> programs;
	for (uint32_t blend = 0; blend < 2; ++blend)
	{
		m_device->SetRenderState(kRsAlphaBlendEnable, blend);
		m_device->SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
		m_device->SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
		for (uint32_t mask = 1; mask <= 0xF; ++mask)
		{
			m_device->SetRenderState(kRsColorWriteEnable, mask);
			programs.push_back(DrawnProgram());
		}
	}
	const std::set<GLint> distinct(programs.begin(), programs.end());
	EXPECT_EQ(distinct.size(), 16u);
	EXPECT_EQ(std::set<GLint>(programs.begin(), programs.begin() + 16).size(), 16u) << "one each up to the bound";
	for (size_t index = 16; index < programs.size(); ++index)
		EXPECT_EQ(programs[index], programs[15]) << "combination " << index << " shares the last";
	// The first combinations keep theirs.
	m_device->SetRenderState(kRsAlphaBlendEnable, 0);
	m_device->SetRenderState(kRsColorWriteEnable, 1);
	EXPECT_EQ(DrawnProgram(), programs[0]);
	// A shared program draws in the state set: green only, blended half over blue.
	m_device->SetRenderState(kRsAlphaBlendEnable, 1);
	m_device->SetRenderState(kRsColorWriteEnable, 0x2);
	m_device->Clear(kClearTarget, 0xFF0000FF, 1.0f, 0);
	DrawStrip(Quad(0, 0, kWidth, kHeight, 0x80FFFFFF));
	EXPECT_TRUE(Near(ReadBackBuffer()[0], {0, 128, 255, 255})) << Show(ReadBackBuffer()[0]);
	EXPECT_TRUE(m_messages.lines.empty()) << Messages();
}

} // namespace GlDeviceProgramTests
