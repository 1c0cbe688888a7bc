// The node lists' secondary-target pass with the effect the game takes from its material library: our built library
// gives the effect, which the first frame marks and draws list 10 with into the viewport's two secondary targets; a
// library without it leaves the pass undrawn (said once) until a library with it is loaded.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../list_fakes.h"
#include "../render_test_device.h"
#include "core/log_once.h"
#include "log_capture.h"
#include "material_library_writer.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"
#include "render/platform/material_bind.h"
#include "render/platform/mesh_draw.h"
#include "render/platform/occlusion_query.h"

namespace NodeListSecondaryTests
{

using Host::DeviceCall;
using Host::DeviceEvent;

constexpr uint32_t kPositionOnly = 0x1;
constexpr uint32_t kSecondaryPassBit = 0x400;

// The device's state when the pass's draw was recorded: the targets, shaders and render states last set before it.
struct SAtDraw
{
	bool drawn = false;
	uint32_t target0 = 0;
	uint32_t target1 = 0;
	uint32_t vertexShader = 0;
	uint32_t pixelShader = 0;
	bool worldViewProjection = false; // c0-c3 went out after the secondary targets were bound
	std::vector<uint32_t> states;
};

// The lists over the recording device with the game's secondary-target effect registered with the library, and a
// triangle listed in list 10 only.
struct SecondaryRig : RenderTestSupport::RecordingBuiltinRig
{
	SecondaryRig()
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		library.AddHolder(secondary);
		set.Create(64, 48, 0, 0);
		made.device.BeginScene();
		mesh.built = true;
		mesh.indexCount = 3;
		mesh.vertexCount = 3;
		mesh.primitiveType = Host::PrimitiveType::TriangleList;
		const VynXenon::VertexFormat& format = formats.GetVertexFormat(kPositionOnly);
		mesh.stride = static_cast<uint8_t>(format.strides[0]);
		mesh.declaration = format.declaration;
		mesh.vertexBuffers[0] = VynXenon::CreateVertexBuffer(made.device, 3 * mesh.stride);
		mesh.indexBuffer = VynXenon::CreateIndexBuffer(made.device, 6);
	}
	~SecondaryRig()
	{
		made.device.EndScene();
		library.RemoveHolder(secondary);
	}

	bool LoadGameLibrary()
	{
		std::vector<uint8_t> file;
		EXPECT_TRUE(TestSupport::ReadLibrary(file)) << "cannot read " << ZUB_MATERIAL_LIBRARY;
		std::string error;
		const bool loaded = library.LoadImage(file, error);
		EXPECT_TRUE(loaded) << error;
		return loaded;
	}

	// One frame listing the triangle in list 10, built, submitted and drawn; the state at its draw.
	SAtDraw Frame()
	{
		EXPECT_TRUE(lists.BeginViewport(viewport));
		EXPECT_TRUE(lists.AddByPassBits(listed, listMaterial, kSecondaryPassBit));
		lists.Submit();
		std::vector<uint32_t> states(Host::kRenderStateCount);
		for (uint32_t state = 0; state < Host::kRenderStateCount; ++state)
			states[state] = made.device.GetRenderState(state);
		made.device.ClearEvents();
		if (lists.TakeSubmitted())
			lists.Render();
		lists.ClearSubmitted();
		SAtDraw at;
		bool secondaryBound = false;
		for (const DeviceEvent& event : made.device.GetEvents())
		{
			if (event.call == DeviceCall::SetRenderTarget && event.words[0] <= 1)
			{
				(event.words[0] == 0 ? at.target0 : at.target1) = event.words[1];
				secondaryBound = at.target1 != 0;
			}
			else if (event.call == DeviceCall::SetVertexShader)
				at.vertexShader = event.words[0];
			else if (event.call == DeviceCall::SetPixelShader)
				at.pixelShader = event.words[0];
			else if (event.call == DeviceCall::SetRenderState)
				states[event.words[0]] = event.words[1];
			else if (event.call == DeviceCall::SetVertexConstants && event.words[0] == 0 && event.words[1] == 4)
				at.worldViewProjection = at.worldViewProjection || secondaryBound;
			else if (event.call == DeviceCall::DrawIndexed)
			{
				EXPECT_FALSE(at.drawn) << "one triangle, one draw";
				at.drawn = true;
				at.states = states;
				break;
			}
		}
		return at;
	}

	Vyn::CSecondaryTargetEffect secondary{library, passes};
	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder{passes, pool};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	VynXenon::sMesh mesh;
	ListFakes::DrawnMesh listed{draw, mesh, 0, {0.0f, 0.0f, -5.0f, 1.0f}};
	ListFakes::Material listMaterial;
	Vyn::CRenderTargetSet set{{made.device, core.GetTargets(), core.GetCaps()}};
	ListFakes::TargetsViewport viewport{set, 64.0f, 48.0f};
	Vyn::CNodeListManager lists{
	    core,    {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 4},
	    nullptr, nullptr,
	    nullptr, &secondary};
};

// The pass draws with effect 0x2fb701a2 of our library, marked with its flag 0x20 on first use: the triangle of list
// 10 is drawn into the two secondary targets (not the viewport's colour target) with the effect's shaders and its
// world-view-projection constants, with stencil replacing (reference 1, the effect's), depth writes and the alpha
// test off; target 1 is let go and the viewport's colour target bound again afterwards.
TEST(NodeListSecondaryTargets, TheGameLibrarysEffectDrawsListTenIntoTheSecondaryTargets)
{
	SecondaryRig rig;
	ASSERT_TRUE(rig.LoadGameLibrary());
	EXPECT_EQ(rig.secondary.GetEffect(), nullptr) << "taken on first use, not before";
	const SAtDraw at = rig.Frame();

	const Vyn::CEffect* effect = rig.secondary.GetEffect();
	ASSERT_NE(effect, nullptr);
	EXPECT_EQ(effect->GetNameChecksum(), Vyn::kSecondaryTargetEffect);
	EXPECT_EQ(effect, rig.library.FindEffectByChecksum(Vyn::kSecondaryTargetEffect));
	EXPECT_NE(effect->flags & Vyn::kEffectSecondaryTarget, 0u);

	ASSERT_TRUE(at.drawn);
	const Host::SurfaceHandle colour = rig.set.GetSurface(Vyn::kBufferColor);
	EXPECT_NE(at.target0, 0u);
	EXPECT_NE(at.target1, 0u);
	EXPECT_NE(at.target0, at.target1);
	EXPECT_NE(at.target0, colour.value);
	const Vyn::sPassVariant& variant = effect->GetTechnique(0)->variants[0];
	ASSERT_NE(variant.vertexShader.cacheEntry, nullptr);
	ASSERT_NE(variant.pixelShader.cacheEntry, nullptr);
	EXPECT_EQ(at.vertexShader, variant.vertexShader.cacheEntry->vertexShader.value);
	EXPECT_EQ(at.pixelShader, variant.pixelShader.cacheEntry->pixelShader.value);
	EXPECT_NE(at.pixelShader, 0u);
	EXPECT_TRUE(at.worldViewProjection);
	EXPECT_EQ(at.states[Host::kRsStencilEnable], 1u);
	EXPECT_EQ(at.states[Host::kRsStencilFunc], Host::kCmpAlways);
	EXPECT_EQ(at.states[Host::kRsStencilPass], Host::kStencilReplace);
	EXPECT_EQ(at.states[Host::kRsStencilRef], 1u);
	EXPECT_EQ(at.states[Host::kRsZWriteEnable], 0u);
	EXPECT_EQ(at.states[Host::kRsAlphaTestEnable], 0u);
	EXPECT_FALSE(rig.made.device.GetRenderTarget(1));
	EXPECT_EQ(rig.made.device.GetRenderTarget(0), colour);

	// The next frame draws with the same effect; the mark is set once and stays.
	EXPECT_TRUE(rig.Frame().drawn);
	EXPECT_EQ(rig.secondary.GetEffect(), effect);
}

// A library without effect 0x2fb701a2 answers its fallback effect, which the pass neither marks nor draws with: list
// 10 is not drawn, frame after frame, and that is said once. Loading our library makes the next frame take its effect
// and draw.
TEST(NodeListSecondaryTargets, ALibraryWithoutTheEffectLeavesListTenUndrawnUntilOneWithItIsLoaded)
{
	Core::ResetLogOnce();
	LogTest::CLogCapture capture;
	SecondaryRig rig;
	Tools::SMatEffect invalid;
	invalid.name = "Invalid";
	invalid.techniques.resize(1);
	invalid.techniques[0].name = "Default";
	invalid.techniques[0].passes.resize(1);
	std::string error;
	ASSERT_TRUE(rig.library.LoadImage(Tools::WriteMaterialLibrary({invalid}), error)) << error;

	EXPECT_FALSE(rig.Frame().drawn);
	EXPECT_FALSE(rig.Frame().drawn);
	EXPECT_EQ(rig.secondary.GetEffect(), nullptr);
	const Vyn::CEffect* fallback = rig.library.FindEffectByChecksum(Vyn::kSecondaryTargetEffect);
	ASSERT_NE(fallback, nullptr);
	EXPECT_EQ(fallback->GetNameChecksum(), Vyn::kInvalidEffectChecksum);
	EXPECT_EQ(fallback->flags & Vyn::kEffectSecondaryTarget, 0u);
	const std::string line = "has no effect 0x2fb701a2";
	const std::string text = capture.Text();
	ASSERT_NE(text.find(line), std::string::npos) << text;
	EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;

	ASSERT_TRUE(rig.LoadGameLibrary());
	EXPECT_TRUE(rig.Frame().drawn);
	ASSERT_NE(rig.secondary.GetEffect(), nullptr);
	EXPECT_EQ(rig.secondary.GetEffect()->GetNameChecksum(), Vyn::kSecondaryTargetEffect);
}

} // namespace NodeListSecondaryTests
