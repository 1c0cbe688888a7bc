// Registered prims through the node lists on the recording device: each viewport a frame builds gets a per-frame
// copy of every registered prim in list 0, drawn once in that frame's draw with depth writes on and the depth test
// less-or-equal, the depth bias left 0; a prim removed before the next build is not drawn by it. The prim sort keys
// of the lists.
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "material_fakes.h"
#include "prim_rig.h"
#include "render/core/camera.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material_bind.h"
#include "render/platform/prim_nodes.h"
#include "render/platform/prim_xenon.h"
#include "render/platform/vertex_format.h"
#include "render_rig.h"

namespace PrimNodesTests
{

using Host::DeviceCall;

// A viewport with a scene and a camera at the origin whose depth is distance (near 1, far 4097).
struct Viewport final : Vyn::IListViewport
{
	Viewport()
	{
		camera.SetNearClip(1.0f);
		camera.SetFarClip(4097.0f);
	}
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return 0; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	mutable Gfx::Camera camera{Gfx::SScreenAngles{}};
};

// Prim services over our material library's built-in shaders, node lists and a prim registry.
struct Rig : PrimRig::Rig
{
	Rig()
	    : lists(core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 16}), nodes(lists)
	{
	}

	// A registered world quad, ready to draw.
	std::unique_ptr<Vyn::CXenonPrim> Quad()
	{
		auto prim = std::make_unique<Vyn::CXenonPrim>(services, Vyn::kPrimRegistered, &registry);
		prim->Begin(Vyn::kPrimColour, Vyn::kPrimQuads, 4, 4);
		for (int corner = 0; corner < 4; ++corner)
			prim->SetPosition(corner, static_cast<float>(corner), 0.0f, -10.0f);
		prim->AddQuadIndices(0, 1, 2, 3);
		prim->End();
		return prim;
	}

	// Builds a frame of the given viewports with the registry's prims, submits it and draws it; answers the
	// device calls of the draw.
	std::vector<Host::DeviceEvent> Frame(std::vector<Viewport*> viewports)
	{
		for (Viewport* viewport : viewports)
			lists.BeginViewport(*viewport);
		nodes.SubmitPrims(registry, 0);
		lists.Submit();
		made.device.ClearEvents();
		made.device.BeginScene();
		if (lists.TakeSubmitted())
			lists.Render();
		made.device.EndScene();
		return made.device.GetEvents();
	}

	Vyn::CNodeListManager lists;
	Vyn::CPrimNodeLists nodes;
	Vyn::CPrimRegistry registry;
};

size_t CountDraws(const std::vector<Host::DeviceEvent>& events)
{
	size_t draws = 0;
	for (const Host::DeviceEvent& event : events)
		if (event.call == DeviceCall::DrawIndexed)
			++draws;
	return draws;
}

// A prim whose draw binds no state of its own: it notes the depth states it is drawn with, then leaves a depth
// bias behind (as a shadow-map binding would). Its per-frame copies note into the same record.
struct SeenStates
{
	int draws = 0;
	uint32_t zWrite = 0;
	uint32_t zFunc = 0;
};
class StatePrim final : public Vyn::__CPrim
{
public:
	StatePrim(Vyn::CPrimRegistry& registry, Vyn::CRenderCore& core, SeenStates& seen)
	    : __CPrim(Vyn::kPrimRegistered, &registry), m_core(core), m_seen(seen)
	{
		End();
	}
	void GetSortCentre(Mth::Vector*) override {}
	__CPrim* CloneOp(Vyn::IPrimNodes& nodes) override
	{
		size_t space = sizeof(StatePrim) + alignof(StatePrim) - 1;
		void* room = nodes.AllocPrim(static_cast<uint32_t>(space));
		if (room == nullptr || std::align(alignof(StatePrim), sizeof(StatePrim), room, space) == nullptr)
			return nullptr;
		return new (room) StatePrim(*this);
	}
	void Draw(uint32_t) override
	{
		const Vyn::SStateShadow& shadow = m_core.GetShadow();
		++m_seen.draws;
		m_seen.zWrite = shadow.renderStates[Host::kRsZWriteEnable];
		m_seen.zFunc = shadow.renderStates[Host::kRsZFunc];
		m_core.SetRenderState(Host::kRsDepthBias, 0x3f800000u);
	}

private:
	StatePrim(const StatePrim& source) : __CPrim(source), m_core(source.m_core), m_seen(source.m_seen)
	{
		m_next = nullptr;
		m_registry = nullptr;
	}
	Vyn::CRenderCore& m_core;
	SeenStates& m_seen;
};

TEST(PrimNodes, ARegisteredPrimIsDrawnOnceAFrameUntilRemoved)
{
	Rig rig;
	Viewport viewport;
	std::unique_ptr<Vyn::CXenonPrim> prim = rig.Quad();

	// Every frame, from a new copy.
	EXPECT_EQ(CountDraws(rig.Frame({&viewport})), 1u);
	EXPECT_EQ(CountDraws(rig.Frame({&viewport})), 1u);

	prim.reset();
	EXPECT_EQ(CountDraws(rig.Frame({&viewport})), 0u);
	EXPECT_EQ(rig.registry.GetSorted(), nullptr);
}

// A prim node draws with depth writes on and the depth test less-or-equal, whatever the states were, and leaves
// the depth bias 0.
TEST(PrimNodes, APrimNodeDrawsWithItsDepthStates)
{
	Rig rig;
	Viewport viewport;
	SeenStates seen;
	StatePrim prim(rig.registry, rig.core, seen);
	rig.core.SetRenderState(Host::kRsZWriteEnable, 0);
	rig.core.SetRenderState(Host::kRsZFunc, Host::kCmpAlways);

	rig.Frame({&viewport});
	EXPECT_EQ(seen.draws, 1);
	EXPECT_EQ(seen.zWrite, 1u);
	EXPECT_EQ(seen.zFunc, Host::kCmpLessEqual);
	EXPECT_EQ(rig.core.GetShadow().renderStates[Host::kRsDepthBias], 0u);
}

// Each viewport built gets its own copy; a viewport forgotten after its build gets none and draws nothing; the
// lists' current viewport is the last one begun again afterwards.
TEST(PrimNodes, EveryViewportBuiltGetsACopy)
{
	Rig rig;
	Viewport left;
	Viewport right;
	Viewport gone;
	std::unique_ptr<Vyn::CXenonPrim> prim = rig.Quad();

	EXPECT_EQ(CountDraws(rig.Frame({&left, &right})), 2u);

	rig.lists.BeginViewport(left);
	rig.lists.BeginViewport(gone);
	rig.lists.ForgetViewport(gone);
	const Vyn::SViewportFrame* current = rig.lists.GetCurrentBuild();
	rig.nodes.SubmitPrims(rig.registry, 0);
	EXPECT_EQ(rig.lists.GetCurrentBuild(), current);
	rig.lists.Submit();
	rig.made.device.ClearEvents();
	rig.made.device.BeginScene();
	ASSERT_TRUE(rig.lists.TakeSubmitted());
	rig.lists.Render();
	rig.made.device.EndScene();
	EXPECT_EQ(CountDraws(rig.made.device.GetEvents()), 1u);
}

// Screen-space prims and those without depth sort get the last key; world prims a translucent key, farther
// first, with their material's priority and layer.
TEST(PrimNodes, SortKeys)
{
	Rig rig;
	Viewport viewport;
	struct Case
	{
		const char* name;
		bool screen;
		bool noDepthSort;
		float distance;
		uint8_t layer;
		float priority;
		uint32_t key;
	};
	// Depth d (the distance here) goes in as 4096 - d in bits 8-19.
	const Case cases[] = {
	    {"screen space", true, false, 10.0f, 2, 0.0f, 0xFFFFFFFFu},
	    {"no depth sort", false, true, 10.0f, 2, 0.0f, 0xFFFFFFFFu},
	    {"near", false, false, 10.0f, 2, 0.0f, (0x300u | 2u << 10) << 20 | (4096u - 10u) << 8},
	    {"far, priority 5", false, false, 3000.0f, 1, 5.7f, (5u | 0x300u | 1u << 10) << 20 | (4096u - 3000u) << 8},
	    {"at the camera", false, false, 0.0f, 0, 0.0f, 0x300u << 20},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Vyn::CXenonPrim prim(rig.services, 0);
		if (c.screen)
			prim.SetScreenSpace();
		prim.SetNoDepthSort(c.noDepthSort);
		prim.SetSortLayer(c.layer);
		prim.SetSortPriority(c.priority);
		// The lists read the frame's copy of the camera, made when the viewport is begun.
		viewport.camera.SetPos({0.0f, 0.0f, c.distance, 1.0f});
		ASSERT_TRUE(rig.lists.BeginViewport(viewport));
		EXPECT_EQ(rig.lists.PrimSortKey(prim), c.key);
	}
}

} // namespace PrimNodesTests
