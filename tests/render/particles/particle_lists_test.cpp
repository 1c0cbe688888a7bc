// Our particle systems in the node lists, drawn with our material library on the recording device: each is listed in
// the lists its effect and description answer for (a soft-edge system in list 4, drawn after list 0 and the rain; one
// whose effect is flagged for the late pass in list 10, drawn into the viewport's secondary targets; one that sets its
// own blend states in list 11; any other in list 0), none in a shadow map, with a key from its camera distance and
// its material.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../gameplay/our_scripts.h"
#include "../list_fakes.h"
#include "../platform/prim_rig.h"
#include "core/crc.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_target.h"
#include "render/particles/particle_flexible.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_quick_material.h"
#include "render/particles/particle_render.h"
#include "render/particles/particle_spline.h"
#include "render/particles/particle_spline_manager.h"
#include "render/platform/light_sets.h"

namespace ParticleListTests
{

using namespace Crc::literals;

// Our particle structures (data/scripts/game/particles.q, and the outdoor venue's in song.q), compiled as the build
// compiles them.
struct OurParticles
{
	OurParticles()
	{
		scripts.Add("particles");
		scripts.Add("song");
	}

	// The description a structure gives: its blend and the quick-material flags the particle component reads.
	Vyn::sParticleMaterialDesc Description(const char* name)
	{
		Vyn::sParticleMaterialDesc description = Vyn::sParticleMaterialDesc::Defaults();
		Script::CStruct* structure = Script::GetStructure(name);
		EXPECT_NE(structure, nullptr) << name;
		if (structure == nullptr)
			return description;
		structure->GetChecksum("blendmode"_crc, &description.blend);
		Script::CStruct* quick = nullptr;
		if (structure->GetStructure("quickmaterial"_crc, &quick) && quick != nullptr)
		{
			description.lit = quick->ContainsFlag("lighting"_crc);
			description.softEdge = quick->ContainsFlag("softedge"_crc);
			quick->GetFloat("softedgescale"_crc, &description.softEdgeValue);
		}
		return description;
	}

	Script::CSymbolTable table;
	Script::CSymbolTable::CScope scope{table};
	GameTest::COurScripts scripts{table};
};

// No texture of any name: the quick materials draw untextured.
struct NoAssets final : Vyn::IEngineAssets
{
	bool AreAssetsLocked() override { return false; }
	void SetAssetsLocked(bool) override {}
	void* FindAssetData(uint32_t) override { return nullptr; }
	Vyn::CTexture* FindImageTexture(uint32_t) override { return nullptr; }
};

// The particle renderer over node lists with the game's secondary-target effect, our built library's quick materials
// and a viewport drawing into a render-target set with its secondary targets.
struct ListsRig : PrimRig::Rig
{
	ListsRig()
	{
		core.CreateEngineTargets();
		core.SetDeviceStateDefaults();
		set.Create(64, 48, 0, 0);
		random.Seed(5);
		quickMaterials.ResolveEffects(library);
		renderer.CreateDeviceObjects();
	}

	// A system of two particles `distance` in front of the camera, its bounds around them as its step leaves them.
	void AddSystem(const Vyn::sParticleMaterialDesc& description, float distance)
	{
		Vyn::sFlexibleParticleParams record;
		record.capacity = 4;
		record.lifeMin = record.lifeMax = 2.0f;
		record.startSize = record.endSize = {2.0f, 2.0f, 0.0f};
		record.materialDesc = description;
		Vyn::CParticle* system = manager.CreateSystem(record);
		ASSERT_NE(system, nullptr);
		system->emitterPosition = {0.0f, 0.0f, -distance};
		system->Emit(2);
		system->boxMin = {-1.0f, -1.0f, -distance - 1.0f};
		system->boxMax = {1.0f, 1.0f, -distance + 1.0f};
	}

	// A spline system streaming upward `distance` in front of the camera, 0.6 s after its start.
	void AddSplineSystem(const Vyn::sParticleMaterialDesc& description, float distance)
	{
		Vyn::sSplineParticleParams params;
		params.knotCount = 2;
		params.knots[0].point = params.knots[0].out = {0.0f, 0.0f, -distance, 1.0f};
		params.knots[1].point = params.knots[1].in = {0.0f, 2.0f, -distance, 1.0f};
		params.segments[0] = {1.0f, 1.0f};
		params.emitRate = 4.0f;
		params.lifetime = 1.0f;
		params.materialDesc = description;
		Vyn::CNewParticle* system = splines.CreateSystem(params);
		ASSERT_NE(system, nullptr);
		system->Update(0.6f);
	}

	// One frame: the nodes each list of the viewport got, then the frame drawn. Each draw is told by the stream
	// offset it drew from, whether the secondary targets were bound for it, its alpha-test, depth-write and stencil
	// states, and whether its pixel shader is the one the secondary-target pass bound (the first set after the
	// secondary targets were).
	struct SDraw
	{
		uint32_t offset = 0;
		bool secondary = false;
		uint32_t alphaTest = 0, zWrite = 0, stencil = 0;
		bool passShader = false;
	};
	std::array<uint32_t, Vyn::kNodeListCount> Frame(std::vector<SDraw>& draws)
	{
		std::array<uint32_t, Vyn::kNodeListCount> listed{};
		EXPECT_TRUE(lists.BeginViewport(viewport));
		renderer.SubmitParticles();
		const Vyn::SViewportFrame* frame = lists.GetBuildList();
		for (int list = 0; frame != nullptr && list < Vyn::kNodeListCount; ++list)
			listed[list] = frame->lists[list].GetFrameCount();
		lists.Submit();
		made.device.ClearEvents();
		uint32_t states[Host::kRenderStateCount] = {};
		for (uint32_t k = 0; k < Host::kRenderStateCount; ++k)
			states[k] = core.GetShadow().renderStates[k];
		made.device.BeginScene();
		if (lists.TakeSubmitted())
			lists.Render();
		made.device.EndScene();
		lists.ClearSubmitted();
		bool secondary = false;
		uint32_t offset = 0;
		uint32_t shader = 0;
		uint32_t passShader = 0;
		for (const Host::DeviceEvent& event : made.device.GetEvents())
		{
			if (event.call == Host::DeviceCall::SetRenderTarget && event.words[0] == 1)
			{
				secondary = event.words[1] != 0;
				passShader = 0;
			}
			else if (event.call == Host::DeviceCall::SetPixelShader)
			{
				shader = event.words[0];
				if (secondary && passShader == 0)
					passShader = shader;
			}
			else if (event.call == Host::DeviceCall::SetRenderState && event.words[0] < Host::kRenderStateCount)
				states[event.words[0]] = event.words[1];
			else if (event.call == Host::DeviceCall::SetStreamSource)
				offset = event.words[2];
			else if (event.call == Host::DeviceCall::Draw)
				draws.push_back({offset, secondary, states[Host::kRsAlphaTestEnable], states[Host::kRsZWriteEnable],
				                 states[Host::kRsStencilEnable], shader != 0 && shader == passShader});
		}
		return listed;
	}

	Vyn::CSecondaryTargetEffect secondaryEffect{library, passes};
	Vyn::CRenderTargetSet set{{made.device, core.GetTargets(), core.GetCaps()}};
	ListFakes::TargetsViewport viewport{set, 64.0f, 48.0f};
	Vyn::CNodeListManager lists{
	    core,    {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 16},
	    nullptr, nullptr,
	    nullptr, &secondaryEffect};
	Vyn::CNullParticleWorld world;
	Mth::CRandom random;
	Vyn::CFlexibleParticleManager manager{{world, random, 1u << 20}};
	Vyn::CNewParticleManager splines;
	Vyn::CParticleQuickMaterials quickMaterials;
	VynXenon::CNullMeshLightSets lightSets;
	NoAssets assets;
	Vyn::CParticleRenderer renderer{{.core = core,
	                                 .lists = lists,
	                                 .builtins = builtins,
	                                 .manager = manager,
	                                 .assets = assets,
	                                 .passes = passes,
	                                 .quickMaterials = quickMaterials,
	                                 .lightSets = lightSets,
	                                 .splines = &splines}};
};

// Each of our systems, as its structure describes it, lands in the one list its effect and description name and is
// drawn once, by that list's pass: the soft-edge ones (pyro, smoke, the lit dust, the outdoor venue's mist, a spline
// system) in list 4, the sparks in list 0;
// with its effect flagged for the late pass in our library, the pyro goes to list 10 and is drawn into the secondary
// targets; setting its own blend states, to list 11, which nothing draws. Without a material library (no effect) a
// system answers no pass query and stays in list 0. A shadow map, a child viewport and a prepass list none.
TEST(ParticleLists, OurSystemsLandInTheListsTheirEffectsName)
{
	OurParticles ours;
	struct SCase
	{
		const char* what;
		const char* structure;
		bool spline, latePass, blendStates;
		uint32_t viewportFlags;
		int list; // -1: none
		bool drawn, intoSecondaryTargets;
		bool library = true;
	};
	const SCase cases[] = {
	    {"pyro", "zub_pyro_particles", false, false, false, 0, 4, true, false},
	    {"smoke", "zub_smoke_particles", false, false, false, 0, 4, true, false},
	    {"lit dust", "zub_dust_particles", false, false, false, 0, 4, true, false},
	    {"mist", "zub_outdoor_mist_particles", true, false, false, 0, 4, true, false},
	    {"sparks", "zub_spark_particles", false, false, false, 0, 0, true, false},
	    {"pyro flagged for the late pass", "zub_pyro_particles", false, true, false, 0, 10, true, true},
	    {"mist flagged for the late pass", "zub_outdoor_mist_particles", true, true, false, 0, 10, true, true},
	    {"pyro with its own blend states", "zub_pyro_particles", false, false, true, 0, 11, false, false},
	    {"pyro with its own blend states, no library", "zub_pyro_particles", false, false, true, 0, 0, true, false,
	     false},
	    {"mist, no library", "zub_outdoor_mist_particles", true, false, false, 0, 0, true, false, false},
	    {"pyro in a shadow map", "zub_pyro_particles", false, false, false, 0x40, -1, false, false},
	    {"mist in a shadow map", "zub_outdoor_mist_particles", true, false, false, 0x40, -1, false, false},
	    {"pyro in a child viewport", "zub_pyro_particles", false, false, false, Vyn::kViewportChildEntry, -1, false,
	     false},
	    {"mist in a child viewport", "zub_outdoor_mist_particles", true, false, false, Vyn::kViewportChildEntry, -1,
	     false, false},
	    {"pyro in a prepass", "zub_pyro_particles", false, false, false, Vyn::kViewportPrepass, -1, false, false},
	    {"mist in a prepass", "zub_outdoor_mist_particles", true, false, false,
	     Vyn::kViewportPrepass | Vyn::kViewportPrepassDepth, -1, false, false},
	};
	ListsRig rig;
	Vyn::CNullEffectLibrary noLibrary;
	for (const SCase& c : cases)
	{
		rig.viewport.flags = c.viewportFlags;
		Vyn::sParticleMaterialDesc description = ours.Description(c.structure);
		description.blendStates = c.blendStates;
		if (!c.library)
			rig.quickMaterials.ResolveEffects(noLibrary);
		Vyn::CEffect* effect = rig.quickMaterials.GetEffect(Vyn::ChooseQuickMaterial(description));
		ASSERT_EQ(effect != nullptr, c.library) << c.what;
		Vyn::CEffect unused;
		if (effect == nullptr)
			effect = &unused;
		const uint32_t flags = effect->flags;
		if (c.latePass)
			effect->flags |= Vyn::kEffectFlagLatePass;
		if (c.spline)
			rig.AddSplineSystem(description, 10.0f);
		else
			rig.AddSystem(description, 10.0f);

		std::vector<ListsRig::SDraw> draws;
		const std::array<uint32_t, Vyn::kNodeListCount> listed = rig.Frame(draws);
		for (int list = 0; list < Vyn::kNodeListCount; ++list)
			EXPECT_EQ(listed[list], list == c.list ? 1u : 0u) << c.what << ": list " << list;
		EXPECT_EQ(draws.size(), c.drawn ? 1u : 0u) << c.what;
		if (c.drawn && !draws.empty())
		{
			EXPECT_EQ(draws[0].secondary, c.intoSecondaryTargets) << c.what;
		}
		rig.manager.DestroyAll();
		rig.splines.DestroyAll();
		effect->flags = flags;
		if (!c.library)
			rig.quickMaterials.ResolveEffects(rig.library);
	}
}

// Two systems, one near and one far: in list 4 blended ones are drawn back to front, ones that do not blend front to
// back, as the distance and the material in their keys say; in list 10 (their effect flagged for the late pass) back
// to front whether they blend or not.
TEST(ParticleLists, SystemsSortByDistanceBlendAndList)
{
	struct SCase
	{
		const char* what;
		bool blended, latePass;
		int list;
		bool backToFront;
	};
	const SCase cases[] = {
	    {"blended, list 4", true, false, 4, true},
	    {"not blended, list 4", false, false, 4, false},
	    {"not blended, list 10", false, true, 10, true},
	};
	OurParticles ours;
	ListsRig rig;
	for (const SCase& c : cases)
	{
		Vyn::sParticleMaterialDesc description = ours.Description("zub_pyro_particles");
		if (!c.blended)
			description.blend = Vyn::kNoBlendName;
		Vyn::CEffect* effect = rig.quickMaterials.GetEffect(Vyn::ChooseQuickMaterial(description));
		ASSERT_NE(effect, nullptr) << c.what;
		const uint32_t flags = effect->flags;
		if (c.latePass)
			effect->flags |= Vyn::kEffectFlagLatePass;
		rig.AddSystem(description, 5.0f);
		rig.AddSystem(description, 40.0f);
		std::vector<ListsRig::SDraw> draws;
		EXPECT_EQ(rig.Frame(draws)[c.list], 2u) << c.what;
		ASSERT_EQ(rig.renderer.LastSnapshots().size(), 2u);
		const uint32_t nearOffset = rig.renderer.LastSnapshots()[0]->mainOffset;
		const uint32_t farOffset = rig.renderer.LastSnapshots()[1]->mainOffset;
		ASSERT_EQ(draws.size(), 2u) << c.what;
		EXPECT_EQ(draws[0].offset, c.backToFront ? farOffset : nearOffset) << c.what;
		EXPECT_EQ(draws[1].offset, c.backToFront ? nearOffset : farOffset) << c.what;
		rig.manager.DestroyAll();
		effect->flags = flags;
	}
}

// At one distance, systems are drawn in the order of their effects' sort bytes (the cost of the effect technique's
// pixel shader): the lower first, whichever was listed first.
TEST(ParticleLists, SystemsAtOneDistanceFollowTheirEffectsSortBytes)
{
	OurParticles ours;
	ListsRig rig;
	const Vyn::sParticleMaterialDesc pyro = ours.Description("zub_pyro_particles");
	const Vyn::sParticleMaterialDesc dust = ours.Description("zub_dust_particles");
	Vyn::CEffect* pyroEffect = rig.quickMaterials.GetEffect(Vyn::ChooseQuickMaterial(pyro));
	Vyn::CEffect* dustEffect = rig.quickMaterials.GetEffect(Vyn::ChooseQuickMaterial(dust));
	ASSERT_TRUE(pyroEffect != nullptr && dustEffect != nullptr && pyroEffect != dustEffect);
	// Each effect's technique 0 as loaded, but for the cost of its pixel shader.
	struct SCost
	{
		Vyn::CEffect* effect;
		const Vyn::sTechnique* techniques;
		uint32_t count;
		Vyn::sTechnique copy;
	};
	SCost costs[] = {{pyroEffect, pyroEffect->techniques, pyroEffect->techniqueCount, *pyroEffect->GetTechnique(0)},
	                 {dustEffect, dustEffect->techniques, dustEffect->techniqueCount, *dustEffect->GetTechnique(0)}};
	for (SCost& cost : costs)
	{
		cost.effect->techniques = &cost.copy;
		cost.effect->techniqueCount = 1;
	}
	for (const bool pyroFirst : {true, false})
	{
		costs[0].copy.variants[0].pixelShader.cost = pyroFirst ? 0x10 : 0x30;
		costs[1].copy.variants[0].pixelShader.cost = pyroFirst ? 0x30 : 0x10;
		rig.AddSystem(pyro, 10.0f);
		rig.AddSystem(dust, 10.0f);
		std::vector<ListsRig::SDraw> draws;
		EXPECT_EQ(rig.Frame(draws)[4], 2u);
		ASSERT_EQ(rig.renderer.LastSnapshots().size(), 2u);
		const uint32_t pyroOffset = rig.renderer.LastSnapshots()[0]->mainOffset;
		const uint32_t dustOffset = rig.renderer.LastSnapshots()[1]->mainOffset;
		ASSERT_EQ(draws.size(), 2u);
		EXPECT_EQ(draws[0].offset, pyroFirst ? pyroOffset : dustOffset) << pyroFirst;
		EXPECT_EQ(draws[1].offset, pyroFirst ? dustOffset : pyroOffset) << pyroFirst;
		rig.manager.DestroyAll();
	}
	for (SCost& cost : costs)
	{
		cost.effect->techniques = cost.techniques;
		cost.effect->techniqueCount = cost.count;
	}
}

// Systems drawn into the secondary targets keep the pass's program and states: two that do not blend and alpha-test
// (whose quick material would turn alpha testing and depth writes on) draw with alpha testing and depth writes off
// and the stencil on, the second as the first, and the depth writes are as they were after the pass.
TEST(ParticleLists, ListTenDrawsUnderTheSecondaryPassStates)
{
	OurParticles ours;
	ListsRig rig;
	for (const bool spline : {false, true})
	{
		Vyn::sParticleMaterialDesc description =
		    ours.Description(spline ? "zub_outdoor_mist_particles" : "zub_spark_particles");
		description.blend = Vyn::kNoBlendName;
		description.alphaReference = 100;
		Vyn::CEffect* effect = rig.quickMaterials.GetEffect(Vyn::ChooseQuickMaterial(description));
		ASSERT_NE(effect, nullptr);
		const uint32_t flags = effect->flags;
		effect->flags |= Vyn::kEffectFlagLatePass;
		for (const float distance : {5.0f, 40.0f})
		{
			if (spline)
				rig.AddSplineSystem(description, distance);
			else
				rig.AddSystem(description, distance);
		}
		rig.core.SetRenderState(Host::kRsZWriteEnable, 1);
		rig.core.SetRenderState(Host::kRsAlphaTestEnable, 1);
		// No program bound, so the pass's bind is seen.
		rig.core.SetPixelShader({});
		std::vector<ListsRig::SDraw> draws;
		EXPECT_EQ(rig.Frame(draws)[10], 2u) << spline;
		ASSERT_EQ(draws.size(), 2u) << spline;
		for (const ListsRig::SDraw& draw : draws)
		{
			EXPECT_TRUE(draw.secondary) << spline;
			EXPECT_TRUE(draw.passShader) << spline << ": no material of its own is bound";
			EXPECT_EQ(draw.alphaTest, 0u) << spline;
			EXPECT_EQ(draw.zWrite, 0u) << spline;
			EXPECT_EQ(draw.stencil, 1u) << spline;
		}
		EXPECT_EQ(rig.core.GetShadow().renderStates[Host::kRsZWriteEnable], 1u) << spline;
		rig.manager.DestroyAll();
		rig.splines.DestroyAll();
		effect->flags = flags;
	}
}

} // namespace ParticleListTests
