// Prims on the recording device: the layout Begin picks, the colour and texture-coordinate writes, the draw calls
// of each primitive type from device buffers and from system memory, the passes a prim takes, the registry's
// merge order and per-frame copies (drawn once a frame, not after removal), and the refusals: a full prim buffer,
// writes outside the counts given to Begin, counts too large for 16-bit indices.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/crc.h"
#include "material_fakes.h"
#include "prim_rig.h"
#include "render/core/prim.h"
#include "render/core/render_core.h"
#include "render/platform/builtin_shaders.h"
#include "render/platform/material_bind.h"
#include "render/platform/prim_xenon.h"
#include "render/platform/vertex_format.h"
#include "render_rig.h"

namespace PrimTests
{

using Host::DeviceCall;
using Host::PrimitiveType;
using Vyn::CPrimRegistry;
using Vyn::CXenonPrim;

using Rig = PrimRig::Rig;

// The frame's prim buffer with room for `room` copies, and the prim nodes of one viewport.
struct Nodes final : Vyn::IPrimNodes
{
	explicit Nodes(size_t copies) : room(copies) {}
	void* AllocPrim(uint32_t bytes) override
	{
		if (blocks.size() == room)
			return nullptr;
		return blocks.emplace_back(std::make_unique<std::byte[]>(bytes)).get();
	}
	void AddPrim(Vyn::__CPrim* prim) override { copies.push_back(prim); }
	// The draw half: each node draws its copy in the pass.
	void DrawNodes(uint32_t passFlags)
	{
		for (Vyn::__CPrim* copy : copies)
			CPrimRegistry::RenderAll(copy, passFlags);
	}

	size_t room;
	std::vector<std::unique_ptr<std::byte[]>> blocks;
	std::vector<Vyn::__CPrim*> copies;
};

// A world quad of one vertex colour, ready to draw.
void BuildQuad(CXenonPrim& prim)
{
	prim.Begin(Vyn::kPrimColour, Vyn::kPrimQuads, 4, 4);
	for (int corner = 0; corner < 4; ++corner)
		prim.SetPosition(corner, static_cast<float>(corner), 0.0f, 0.0f);
	prim.AddQuadIndices(0, 1, 2, 3);
	prim.End();
}

TEST(Prim, BeginPicksTheLayoutOfTheFlagsAndSpace)
{
	struct Case
	{
		uint8_t flags;
		bool screen;
		bool made;
		uint32_t formatCode;
		uint32_t stride;
	};
	const Case cases[] = {
	    {0, false, true, 0x002, 12}, {0, true, true, 0x004, 16},  {1, false, true, 0x042, 16},
	    {1, true, true, 0x044, 20},  {2, false, true, 0x102, 20}, {2, true, true, 0x104, 24},
	    {3, false, true, 0x142, 24}, {3, true, true, 0x144, 28},  {7, false, true, 0x152, 36},
	    {7, true, false, 0, 0},      {4, false, false, 0, 0},     {5, false, false, 0, 0},
	};
	Rig rig;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "flags " << int{c.flags} << (c.screen ? " screen" : " world"));
		auto prim = rig.Prim(0);
		if (c.screen)
			prim->SetScreenSpace();
		prim->Begin(c.flags, Vyn::kPrimQuads, 4, 0);
		EXPECT_EQ(prim->HoldsStorage(), c.made);
		if (!c.made)
		{
			EXPECT_EQ(prim->GetVertexCount(), 0);
			continue;
		}
		EXPECT_EQ(prim->GetFormatCode(), c.formatCode);
		EXPECT_EQ(prim->GetLayout().stride, c.stride);
		// An index count of 0 becomes one quad's.
		EXPECT_EQ(prim->GetIndexCount(), 4);
		EXPECT_EQ(prim->GetState() & (Vyn::kPrimConstructed | Vyn::kPrimBuilding), Vyn::kPrimBuilding);
		EXPECT_TRUE(prim->GetDeclaration());
	}
	EXPECT_EQ(Vyn::TexCoordDeclBits(1), 0x20000u);
	EXPECT_EQ(Vyn::TexCoordDeclBits(2), 0xa0000u);
}

TEST(Prim, ColoursAreStoredInDeviceOrderAndMissingFieldsAreLeftAlone)
{
	Rig rig;
	auto coloured = rig.Prim(0);
	coloured->SetScreenSpace();
	coloured->Begin(Vyn::kPrimColour | Vyn::kPrimTexCoords, Vyn::kPrimQuads, 4, 4);
	coloured->SetColour(1, 0x11223344);
	EXPECT_EQ(coloured->GetColour(1), 0x11443322u);
	coloured->SetAlpha(1, 0x80);
	EXPECT_EQ(coloured->GetColour(1), 0x80443322u);
	coloured->SetUV(2, 0.25f, 0.75f);
	coloured->OffsetUV(0.5f, 0.0f);
	EXPECT_FLOAT_EQ(coloured->GetU(2), 0.75f);
	EXPECT_FLOAT_EQ(coloured->GetV(2), 0.75f);
	coloured->SetPosition(3, 1.0f, 2.0f, 3.0f);
	coloured->Translate(1.0f, 1.0f, 1.0f);
	const Mth::Vector at = coloured->GetPosition(3);
	EXPECT_EQ((std::vector<float>{at.x, at.y, at.z, at.w}), (std::vector<float>{2.0f, 3.0f, 4.0f, 1.0f}));

	// Texture coordinates without a colour, colours and normals the layout lacks: nothing is written.
	auto plain = rig.Prim(0);
	plain->Begin(Vyn::kPrimTexCoords, Vyn::kPrimQuads, 4, 4);
	plain->SetUV(0, 0.5f, 0.5f);
	plain->SetColour(0, 0xFFFFFFFF);
	plain->SetNormal(0, 1.0f, 1.0f, 1.0f);
	EXPECT_EQ(plain->GetU(0), 0.0f);
	EXPECT_EQ(plain->GetColour(0), 0u);
	EXPECT_EQ(plain->GetNormalX(0), 0.0f);
	EXPECT_EQ(plain->GetX(0), 0.0f);
}

TEST(Prim, BlendNamesGiveTheirModes)
{
	Rig rig;
	auto prim = rig.Prim(0);
	const std::pair<uint32_t, uint32_t> cases[] = {
	    {Crc::NameChecksum("add"), 1},   {Crc::NameChecksum("sub"), 2},      {Crc::NameChecksum("subtract"), 2},
	    {Crc::NameChecksum("blend"), 3}, {Crc::NameChecksum("modulate"), 4}, {Crc::NameChecksum("brighten"), 5},
	    {Vyn::kPrimBlendDiffuse, 0},
	};
	for (const auto& [name, mode] : cases)
	{
		prim->SetBlendMode(name);
		EXPECT_EQ(prim->GetBlendMode(), mode) << std::hex << name;
	}
}

TEST(Prim, CullModesAndMaterialChoiceChangeTheCurrentMaterial)
{
	struct Case
	{
		int mode;
		uint32_t before;
		uint32_t after;
	};
	constexpr uint32_t kTwoSided = VynXenon::kMaterialNoCull;
	constexpr uint32_t kCcw = VynXenon::kMaterialCullCcw;
	const Case cases[] = {
	    {0, kTwoSided, kCcw},
	    {1, kTwoSided | kCcw, 0},
	    {2, kCcw, kTwoSided},
	    {3, kCcw | 0x10, kCcw | 0x10},
	};
	Rig rig;
	auto prim = rig.Prim(0);
	for (const Case& c : cases)
	{
		prim->GetOwnMaterial().flags = c.before;
		prim->SetCullMode(c.mode);
		EXPECT_EQ(prim->GetOwnMaterial().flags, c.after) << "mode " << c.mode;
	}
	prim->SetMaterialFlag10(false);
	EXPECT_EQ(prim->GetOwnMaterial().flags & 0x10, 0x10u);
	prim->SetMaterialFlag10(true);
	EXPECT_EQ(prim->GetOwnMaterial().flags & 0x10, 0u);

	// No scene defines a material: the prim keeps its own.
	prim->SetMaterial(Crc::NameChecksum("stage_floor"));
	EXPECT_EQ(prim->GetMaterial(), &prim->GetOwnMaterial());
	EXPECT_EQ(prim->GetOwnMaterial().sortLayer, 2);
	EXPECT_EQ(prim->GetOwnMaterial().slotWords[0], 0x40u);
	MaterialFakes::FakeTexture texture(1, 1);
	prim->SetTexture(&texture);
	EXPECT_EQ(prim->GetOwnMaterial().slotWords[0], 0x44u);
	prim->SetTexture(nullptr);
	EXPECT_EQ(prim->GetOwnMaterial().slotWords[0], 0x40u);
}

TEST(Prim, EachPrimitiveTypeDrawsItsCallsFromBuffersAndFromMemory)
{
	struct Case
	{
		int kind;
		int type;
		int vertices;
		int indices;
		DeviceCall call;
		PrimitiveType device;
		uint32_t primitivesEach;
		size_t draws;
	};
	constexpr DeviceCall kIndexed = DeviceCall::DrawIndexed;
	constexpr DeviceCall kUser = DeviceCall::DrawUP;
	const Case cases[] = {
	    {0, Vyn::kPrimLineList, 4, 4, kIndexed, PrimitiveType::LineList, 2, 1},
	    {0, Vyn::kPrimLineStrip, 4, 4, kIndexed, PrimitiveType::LineStrip, 3, 1},
	    {0, Vyn::kPrimTriangleList, 6, 6, kIndexed, PrimitiveType::TriangleList, 2, 1},
	    {0, Vyn::kPrimTriangleStrip, 5, 5, kIndexed, PrimitiveType::TriangleStrip, 3, 1},
	    {0, Vyn::kPrimQuads, 16, 16, kIndexed, PrimitiveType::TriangleFan, 2, 4},
	    {2, Vyn::kPrimLineList, 4, 4, kUser, PrimitiveType::LineList, 2, 1},
	    {2, Vyn::kPrimLineStrip, 4, 4, kUser, PrimitiveType::LineStrip, 0, 0},
	    {2, Vyn::kPrimTriangleList, 6, 6, kUser, PrimitiveType::TriangleList, 2, 1},
	    {2, Vyn::kPrimTriangleStrip, 5, 5, kUser, PrimitiveType::TriangleStrip, 0, 0},
	    {2, Vyn::kPrimQuads, 8, 8, kUser, PrimitiveType::TriangleFan, 2, 2},
	};
	Rig rig;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type);
		auto prim = rig.Prim(c.kind);
		prim->Begin(Vyn::kPrimColour, c.type, c.vertices, c.indices);
		for (int index = 0; index < c.indices; ++index)
			prim->AddIndex(index);
		prim->End();
		const auto draws = rig.Draws(*prim, 0);
		ASSERT_EQ(draws.size(), c.draws);
		for (size_t i = 0; i < draws.size(); ++i)
		{
			EXPECT_EQ(draws[i].call, c.call);
			EXPECT_EQ(draws[i].words[0], static_cast<uint32_t>(c.device));
			if (c.call == kIndexed)
			{
				EXPECT_EQ(draws[i].words[2], 4 * i * (c.type == Vyn::kPrimQuads ? 1 : 0)); // start index
				EXPECT_EQ(draws[i].words[3], c.primitivesEach);
			}
			else
			{
				EXPECT_EQ(draws[i].words[1], c.primitivesEach);
				EXPECT_EQ(draws[i].words[2], prim->GetLayout().stride);
			}
		}
		// Stream 0 is left unbound.
		EXPECT_FALSE(rig.made.device.GetStreamSource(0).buffer);
		// An index count of 0 draws nothing.
		prim->SetIndexCount(0);
		EXPECT_TRUE(rig.Draws(*prim, 0).empty());
	}
	for (const std::string& line : rig.made.messages.lines)
		ADD_FAILURE() << line;
}

TEST(Prim, ScreenPrimsDrawInScreenPassesAndWorldPrimsInTheOthers)
{
	Rig rig;
	auto screen = rig.Prim(2);
	screen->DrawQuad(10.0f, 20.0f, 0.5f, 30.0f, 40.0f, nullptr);
	auto world = rig.Prim(0);
	BuildQuad(*world);
	EXPECT_TRUE(rig.Draws(*screen, 0).empty());
	EXPECT_EQ(rig.Draws(*screen, Vyn::kPassScreenSpace).size(), 1u);
	EXPECT_EQ(rig.Draws(*screen, Vyn::kPassLoadingScreen).size(), 1u);
	EXPECT_EQ(rig.Draws(*world, 0).size(), 1u);
	EXPECT_TRUE(rig.Draws(*world, Vyn::kPassLoadingScreen).empty());

	// DrawQuad's corners and colour; building it again keeps one set of storage.
	EXPECT_EQ(screen->GetFormatCode(), 0x044u);
	EXPECT_FLOAT_EQ(screen->GetX(2), 40.0f);
	EXPECT_FLOAT_EQ(screen->GetY(2), 60.0f);
	EXPECT_FLOAT_EQ(screen->GetZ(2), 0.5f);
	EXPECT_EQ(screen->GetColour(3), 0xFFFFFFFFu);
	EXPECT_EQ(screen->GetBlendMode(), 0u);
	const size_t live = rig.made.device.GetLiveResourceCount();
	world->ReleaseBuffers();
	EXPECT_EQ(rig.made.device.GetLiveResourceCount(), live - 2);
	BuildQuad(*world);
	BuildQuad(*world);
	EXPECT_EQ(rig.made.device.GetLiveResourceCount(), live);
}

TEST(Prim, EditsAfterEndReachTheDeviceAtTheNextDraw)
{
	Rig rig;
	auto prim = rig.Prim(0);
	BuildQuad(*prim);
	rig.Draws(*prim, 0);
	EXPECT_TRUE(rig.made.device.GetEvents(DeviceCall::LockVertexBuffer).empty());
	prim->SetAlpha(0, 0x40);
	rig.Draws(*prim, 0);
	EXPECT_EQ(rig.made.device.GetEvents(DeviceCall::LockVertexBuffer).size(), 1u);
}

TEST(Prim, WritesOutsideTheCountsOfBeginAreRefused)
{
	Rig rig;
	auto prim = rig.Prim(2);
	prim->Begin(Vyn::kPrimColour, Vyn::kPrimTriangleList, 3, 3);
	prim->SetPosition(3, 1.0f, 1.0f, 1.0f);
	prim->SetColour(-1, 0xFFFFFFFF);
	EXPECT_EQ(prim->GetX(3), 0.0f);
	prim->AddTriangleIndices(0, 1, 2);
	prim->AddIndex(0); // beyond the three indices
	prim->AddIndex(7); // no such vertex
	EXPECT_EQ(prim->GetIndexCursor(), 3);
	prim->End();
	// Counts raised after Begin draw only what Begin made room for.
	prim->SetVertexCount(300);
	prim->SetIndexCount(300);
	const auto draws = rig.Draws(*prim, 0);
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0].words[1], 1u);

	// Counts that 16-bit indices cannot reach leave the prim without storage.
	prim->Begin(Vyn::kPrimColour, Vyn::kPrimTriangleList, 70000, 3);
	EXPECT_FALSE(prim->HoldsStorage());
	EXPECT_TRUE(rig.Draws(*prim, 0).empty());
	// A grid needs two points each way.
	prim->DrawGrid(10.0f, 10.0f, 1, 4, nullptr);
	EXPECT_FALSE(prim->HoldsStorage());
	// One whose counts pass the 16-bit range is refused like such a Begin, its products never overflowing.
	prim->DrawGrid(10.0f, 10.0f, 70000, 70000, nullptr);
	EXPECT_FALSE(prim->HoldsStorage());
	prim->DrawGrid(10.0f, 10.0f, 3, 2, nullptr);
	EXPECT_EQ(prim->GetIndexCount(), 8);
	EXPECT_FLOAT_EQ(prim->GetX(5), 10.0f);
	EXPECT_EQ(rig.Draws(*prim, Vyn::kPassScreenSpace).size(), 1u); // the vertex count's one quad
}

TEST(PrimRegistry, ARegisteredPrimIsDrawnOnceAFrameUntilItGoes)
{
	Rig rig;
	CPrimRegistry registry;
	auto prim = rig.Prim(Vyn::kPrimRegistered, &registry);
	prim->SetId(0x1234);
	BuildQuad(*prim);
	auto other = rig.Prim(Vyn::kPrimRegistered, &registry);
	other->SetId(0x5678);
	BuildQuad(*other);
	auto owned = rig.Prim(Vyn::kPrimSystemMemory, &registry); // on no list
	BuildQuad(*owned);
	EXPECT_EQ(registry.GetPending(), other.get());

	const auto frame = [&]
	{
		Nodes nodes(8);
		registry.RenderAll(0, nodes);
		rig.made.device.ClearEvents();
		rig.made.device.BeginScene();
		nodes.DrawNodes(0);
		rig.made.device.EndScene();
		return rig.made.device.GetEvents(DeviceCall::DrawIndexed).size();
	};
	EXPECT_EQ(frame(), 2u);
	EXPECT_EQ(registry.GetPending(), nullptr);
	EXPECT_EQ(registry.FindById(0x1234), prim.get());
	EXPECT_EQ(frame(), 2u);

	registry.RemoveById(0x1234);
	EXPECT_EQ(registry.FindById(0x1234), nullptr);
	EXPECT_EQ(frame(), 1u);
	other.reset();
	EXPECT_EQ(frame(), 0u);
	EXPECT_EQ(registry.GetSorted(), nullptr);
	prim.reset(); // already off the lists
	EXPECT_EQ(registry.GetSorted(), nullptr);
}

TEST(PrimRegistry, PrimsLeaveTheListTheyAreOnWhenDestroyed)
{
	Rig rig;
	CPrimRegistry registry;
	auto p = rig.Prim(Vyn::kPrimRegistered, &registry);
	auto q = rig.Prim(Vyn::kPrimRegistered, &registry);
	auto r = rig.Prim(Vyn::kPrimRegistered, &registry);
	q.reset(); // before the merge: off the pending list
	EXPECT_EQ(registry.GetPending(), r.get());
	EXPECT_EQ(r->GetNext(), p.get());
	Nodes nodes(8);
	registry.RenderAll(0, nodes);
	EXPECT_TRUE(nodes.copies.empty()); // no vertices, no copy
	p.reset();                         // after the merge: off the sorted list
	EXPECT_EQ(registry.GetSorted(), r.get());
	EXPECT_EQ(r->GetNext(), nullptr);
}

TEST(PrimRegistry, TheMergeOrdersByTextureAndTypeAndKeepsEqualsInArrival)
{
	Rig rig;
	MaterialFakes::FakeTexture low(1, 1), high(2, 2);
	Vyn::CTexture* first = std::less<Vyn::CTexture*>()(&low, &high) ? &low : &high;
	Vyn::CTexture* second = first == &low ? &high : &low;
	CPrimRegistry registry;
	struct Made
	{
		const char* name;
		int type;
		Vyn::CTexture* texture;
	};
	// Registered in this order; the pending list holds them newest first.
	const Made made[] = {
	    {"plain1", Vyn::kPrimLineList, nullptr}, {"plain2", Vyn::kPrimQuads, nullptr},
	    {"lines", Vyn::kPrimLineList, first},    {"quadsA", Vyn::kPrimQuads, first},
	    {"quadsB", Vyn::kPrimQuads, second},     {"quadsA2", Vyn::kPrimQuads, first},
	};
	std::vector<std::unique_ptr<CXenonPrim>> prims;
	for (const Made& m : made)
	{
		auto& prim = prims.emplace_back(rig.Prim(Vyn::kPrimRegistered, &registry));
		prim->SetId(Crc::NameChecksum(m.name));
		prim->SetTexture(m.texture);
		prim->Begin(Vyn::kPrimColour, m.type, 4, 4);
	}
	Nodes nodes(0);
	registry.RenderAll(0, nodes);
	std::vector<std::string> order;
	for (Vyn::__CPrim* at = registry.GetSorted(); at != nullptr; at = at->GetNext())
		for (const Made& m : made)
			if (at->GetId() == Crc::NameChecksum(m.name))
				order.push_back(m.name);
	// Untextured first (taken newest first), then by descending type, then by descending texture identity.
	EXPECT_EQ(order, (std::vector<std::string>{"plain2", "plain1", "quadsB", "quadsA2", "quadsA", "lines"}));
	// The prim buffer had no room: every copy was refused and counted.
	EXPECT_TRUE(nodes.copies.empty());
	EXPECT_EQ(registry.GetRefusedCopies(), 6u);
}

TEST(PrimRegistry, ACopySharesStorageAndDrawsWithTheOwnMaterial)
{
	Rig rig;
	CPrimRegistry registry;
	auto prim = rig.Prim(Vyn::kPrimRegistered, &registry);
	BuildQuad(*prim);
	Nodes nodes(1);
	registry.RenderAll(0, nodes);
	ASSERT_EQ(nodes.copies.size(), 1u);
	auto* copy = static_cast<CXenonPrim*>(nodes.copies[0]);
	EXPECT_TRUE(copy->IsCopy());
	EXPECT_EQ(copy->GetNext(), nullptr);
	EXPECT_EQ(copy->GetVertexBuffer(), prim->GetVertexBuffer());
	EXPECT_EQ(copy->GetMaterial(), &prim->GetOwnMaterial());

	// The copy takes the built-in shader path of the source's own material: the world colour shader's declaration
	// is set before the prim's own.
	rig.made.device.ClearEvents();
	rig.made.device.BeginScene();
	nodes.DrawNodes(0);
	rig.made.device.EndScene();
	EXPECT_EQ(rig.made.device.GetEvents(DeviceCall::DrawIndexed).size(), 1u);
	EXPECT_EQ(rig.made.device.GetRenderState(Host::kRsCullMode), Host::kCullNone);

	// An edit of the source after the frame was built reaches the copy's draw.
	prim->SetX(0, 9.0f);
	EXPECT_FLOAT_EQ(copy->GetX(0), 9.0f);
	auto empty = rig.Prim(0);
	EXPECT_EQ(empty->Clone(nodes), nullptr);

	// A copy of a system-memory prim draws from the source's arrays.
	auto owned = rig.Prim(Vyn::kPrimSystemMemory);
	owned->DrawQuad(0.0f, 0.0f, 0.0f, 4.0f, 4.0f, nullptr);
	Nodes more(1);
	auto* ownedCopy = static_cast<CXenonPrim*>(owned->Clone(more));
	ASSERT_NE(ownedCopy, nullptr);
	const auto draws = rig.Draws(*ownedCopy, Vyn::kPassLoadingScreen);
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0].call, DeviceCall::DrawUP);
}

// Between the frame build and its draw the owner may build the prim again or free its storage: the copy made
// before then draws, reads and writes only what the storage holds now.
TEST(PrimRegistry, ACopyOfAPrimBuiltAgainOnlyReachesWhatTheStorageHolds)
{
	struct Case
	{
		const char* name;
		int kind;
		uint32_t pass;
		std::function<void(CXenonPrim&)> change;
		size_t draws;
	};
	const auto smaller = [](CXenonPrim& prim) { prim.Begin(Vyn::kPrimColour, Vyn::kPrimLineList, 2, 2); };
	const auto released = [](CXenonPrim& prim) { prim.ReleaseBuffers(); };
	const Case cases[] = {
	    {"built smaller", Vyn::kPrimRegistered, 0, smaller, 0},
	    {"released", Vyn::kPrimRegistered, 0, released, 0},
	    {"built the same again", Vyn::kPrimRegistered, 0, BuildQuad, 1},
	    {"system memory built smaller", Vyn::kPrimSystemMemory, Vyn::kPassLoadingScreen, smaller, 0},
	    {"system memory released", Vyn::kPrimSystemMemory, Vyn::kPassLoadingScreen, released, 0},
	};
	for (const Case& test : cases)
	{
		SCOPED_TRACE(test.name);
		Rig rig;
		auto prim = rig.Prim(test.kind);
		BuildQuad(*prim);
		Nodes nodes(1);
		auto* copy = static_cast<CXenonPrim*>(prim->Clone(nodes));
		ASSERT_NE(copy, nullptr);
		test.change(*prim);
		EXPECT_EQ(rig.Draws(*copy, test.pass).size(), test.draws);
		// Vertex 3 and index 3 are the copy's but no longer the storage's unless it was built the same again.
		const bool same = test.draws != 0;
		copy->SetX(3, 7.0f);
		EXPECT_FLOAT_EQ(copy->GetX(3), same ? 7.0f : 0.0f);
		copy->SetIndexCursor(3);
		copy->AddIndex(0);
	}
}

} // namespace PrimTests
