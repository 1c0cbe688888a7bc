// The light-volume pass on the recording device: which beams of the table are drawn (the draw group's in-use ones,
// not a camera's inside one, none in a frame that will not be drawn), how the camera's nearness fades a beam, and the
// constants a beam is drawn with.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "../render_test_device.h"
#include "core/random.h"
#include "material_fakes.h"
#include "prim_rig.h"
#include "render/core/camera.h"
#include "render/core/frame_controller.h"
#include "render/core/light_volume_table.h"
#include "render/core/node_list.h"
#include "render/platform/fx_material.h"
#include "render/platform/light_volume_pass.h"
#include "render/platform/material.h"
#include "render/platform/screen_fx_list.h"
#include "render/platform/screen_fx_state.h"

namespace LightVolumePassTests
{

// A beam from (0, 5, 0) straight down, 5 long, radius 0.5 at the light and 1 at the floor, strength 0.5.
Vyn::SLightBeam DownBeam()
{
	Vyn::SLightBeam beam;
	beam.position = {0.0f, 5.0f, 0.0f, 1.0f};
	beam.direction = {0.0f, -1.0f, 0.0f, 0.0f};
	beam.startRadius = 0.5f;
	beam.endRadius = 1.0f;
	beam.length = 5.0f;
	beam.strength = 0.5f;
	return beam;
}

TEST(LightVolumePass, TheCameraNearABeamFadesIt)
{
	struct SCase
	{
		const char* what;
		Mth::Vector camera;
		bool drawn;
		float strength;
	};
	const SCase cases[] = {
	    {"far outside", {10.0f, 2.0f, 0.0f, 1.0f}, true, 0.5f},
	    {"half a unit outside the far radius", {0.0f, 3.0f, 1.5f, 1.0f}, true, 0.25f},
	    {"inside, below the light", {0.3f, 2.0f, 0.0f, 1.0f}, false, 0.5f},
	    {"beside the light, behind the beam's start", {0.0f, 6.0f, 0.5f, 1.0f}, false, 0.5f},
	    {"on the axis", {0.0f, 9.0f, 0.0f, 1.0f}, false, 0.5f},
	};
	for (const SCase& c : cases)
	{
		Vyn::SLightBeam beam = DownBeam();
		Mth::Vector side;
		EXPECT_EQ(Vyn::FaceBeam(beam, c.camera, side), c.drawn) << c.what;
		if (!c.drawn)
			continue;
		EXPECT_NEAR(beam.strength, c.strength, 1e-6f) << c.what;
		// The side lies across the beam and across the line of sight.
		EXPECT_NEAR(side.x * beam.direction.x + side.y * beam.direction.y + side.z * beam.direction.z, 0.0f, 1e-6f);
		EXPECT_NEAR(std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z), 1.0f, 1e-5f) << c.what;
	}
}

struct Viewport final : Vyn::IListViewport
{
	Viewport()
	{
		camera.SetNearClip(1.0f);
		camera.SetFarClip(100.0f);
	}
	Gfx::Camera* GetCamera() const override { return &camera; }
	uint32_t GetFlags() const override { return 0; }
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	const Vyn::SScreenFXRenderCopy* CopyFrameEffects(Vyn::CNodeListManager&) override { return effects; }
	mutable Gfx::Camera camera{Gfx::SScreenAngles{}};
	const Vyn::SScreenFXRenderCopy* effects = nullptr;
};

struct DrawSwitch final : Vyn::IFrameDrawSwitch
{
	bool IsDrawSkipped() const override { return skipped; }
	bool skipped = false;
};

// Scenes holding the pass's four materials, one of which can be left out.
struct ConeMaterials final : VynXenon::IFXMaterialScenes
{
	ConeMaterials()
	{
		for (uint32_t i = 0; i < 4; ++i)
			materials[i].name = Vyn::kLightConeMaterials[i];
	}
	bool FindSceneMaterial(uint32_t, uint32_t, VynXenon::sMaterial**) override { return false; }
	VynXenon::sMaterial* FindMaterial(uint32_t name) override
	{
		for (VynXenon::sMaterial& material : materials)
			if (material.name == name && name != missing)
				return &material;
		return nullptr;
	}
	void FindAllMaterials(uint32_t, VynXenon::CFXMaterialMatches&) override {}
	Vyn::CTexture* FindTexture(uint32_t) override { return nullptr; }
	bool SetDynamicLookup(bool) override { return false; }
	VynXenon::sMaterial materials[4];
	uint32_t missing = 0;
};

struct PassRig : PrimRig::Rig
{
	PassRig()
	    : lists(core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 16}),
	      table(random), pass({core, passes, lists, library, &drawSwitch, 0.0f, &materials})
	{
		pass.CreateDeviceObjects();
	}
	// A beam in the next edit slot, `offset` to the side of the camera's origin, seen from 10 units away.
	Vyn::sLightVolumeSlot& AddBeam(float x)
	{
		Vyn::sLightVolumeSlot& slot = *table.GetSlot(table.Alloc());
		slot.position = {x, 5.0f, -10.0f, 1.0f};
		slot.direction = {0.0f, -1.0f, 0.0f, 0.0f};
		slot.SetCone(0.5f, 1.0f, 0.5f, 5.0f);
		slot.density = 0.4f;
		slot.volumeColour = {1.0f, 0.5f, 0.25f, 1.0f};
		return slot;
	}
	// The frame's draws, and the vertex constant c8 of the last.
	std::vector<Host::DeviceEvent> Frame(float c8[4])
	{
		lists.BeginViewport(viewport);
		pass.SubmitLightVolumes(table);
		lists.Submit();
		made.device.ClearEvents();
		made.device.BeginScene();
		if (lists.TakeSubmitted())
			lists.Render();
		made.device.EndScene();
		std::vector<Host::DeviceEvent> draws;
		for (const Host::DeviceEvent& event : made.device.GetEvents())
			if (event.call == Host::DeviceCall::DrawUP)
				draws.push_back(event);
		made.device.GetVertexShaderConstantF(8, {c8, 4});
		return draws;
	}
	Vyn::CNodeListManager lists;
	Mth::CRandom random;
	Vyn::CLightVolumeTable table;
	DrawSwitch drawSwitch;
	ConeMaterials materials;
	Vyn::CLightVolumePass pass;
	Viewport viewport;
};

TEST(LightVolumePass, TheDrawGroupsBeamsAreDrawnFlat)
{
	PassRig rig;
	rig.AddBeam(-3.0f);
	rig.AddBeam(0.0f).position = {0.0f, 5.0f, 0.0f, 1.0f}; // around the camera: not drawn
	float c8[4] = {};
	EXPECT_TRUE(rig.Frame(c8).empty()) << "the edit group is not drawn before it is copied";

	rig.table.CopyToRender();
	std::vector<Host::DeviceEvent> draws = rig.Frame(c8);
	EXPECT_EQ(rig.pass.LastBeamCount(), 2u);
	ASSERT_EQ(draws.size(), 1u) << "the beam around the camera is not drawn";
	EXPECT_EQ(draws[0].words[1], 2u) << "a fan of two triangles";
	EXPECT_FLOAT_EQ(c8[0], 0.5f);
	EXPECT_FLOAT_EQ(c8[1], 1.0f);
	EXPECT_FLOAT_EQ(c8[2], 5.0f);
	EXPECT_FLOAT_EQ(c8[3], 0.5f) << "far from the camera the strength is whole";
	float pixel[8] = {};
	rig.made.device.GetPixelShaderConstantF(0, pixel);
	EXPECT_FLOAT_EQ(pixel[0], 0.4f);
	EXPECT_FLOAT_EQ(pixel[1], 0.6f);
	EXPECT_FLOAT_EQ(pixel[4], 0.5f) << "the colour times the strength";
	EXPECT_FLOAT_EQ(pixel[5], 0.25f);

	// The viewport's volume fog is the haze the beams light: its strength scales their density, its colour tints them.
	Gfx::CVolumeFogFXPropsState fog(0);
	fog.fog.on = true;
	fog.fog.strength = 0.5f;
	fog.fog.colour = {1.0f, 0.5f, 1.0f, 1.0f};
	Vyn::SScreenFXRenderEntry entry{&fog, &fog, 0x56d3a917u, 1};
	const Vyn::SScreenFXRenderCopy effects{&entry, 1};
	rig.viewport.effects = &effects;
	ASSERT_EQ(rig.Frame(c8).size(), 1u);
	rig.made.device.GetPixelShaderConstantF(0, pixel);
	EXPECT_FLOAT_EQ(pixel[0], 0.2f);
	EXPECT_FLOAT_EQ(pixel[4], 0.5f);
	EXPECT_FLOAT_EQ(pixel[5], 0.125f);
	fog.fog.strength = 0.0f;
	ASSERT_EQ(rig.Frame(c8).size(), 1u);
	rig.made.device.GetPixelShaderConstantF(0, pixel);
	EXPECT_FLOAT_EQ(pixel[0], 0.4f) << "a volume fog that is not active leaves the beams as they are";
	rig.viewport.effects = nullptr;

	// A beam given back is not drawn after the next copy; a frame that will not be drawn lists none.
	rig.table.Free(1);
	rig.table.CopyToRender();
	EXPECT_TRUE(rig.Frame(c8).empty());
	rig.AddBeam(3.0f);
	rig.table.CopyToRender();
	rig.drawSwitch.skipped = true;
	EXPECT_TRUE(rig.Frame(c8).empty());
	EXPECT_EQ(rig.pass.LastBeamCount(), 0u);
}

// Where a beam's corner rays meet the floor: below a beam shining down, a square about its far radius (each ray
// followed 0.01 of itself past the plane) lifted just above the floor; a tilted beam's spot is pushed out along its
// lean; a beam along the floor, one that meets it behind the light and one of no length light no spot.
TEST(LightVolumePass, FloorSpotsLieWhereTheBeamMeetsTheFloor)
{
	struct SCase
	{
		const char* what;
		Mth::Vector direction;
		float length;
		float ground;
		bool spot;
		float farthest; // the largest distance of a corner from below the light, across the floor
	};
	const float down = 0.5f + 0.5f * 1.01f; // start radius plus the widening over 1.01 of the ray
	const SCase cases[] = {
	    {"straight down", {0.0f, -1.0f, 0.0f, 0.0f}, 5.0f, 0.0f, true, down * std::sqrt(2.0f)},
	    {"down onto a raised floor",
	     {0.0f, -1.0f, 0.0f, 0.0f},
	     5.0f,
	     2.5f,
	     true,
	     (0.5f + 0.5f * 0.51f) * std::sqrt(2.0f)},
	    {"along the floor", {1.0f, 0.0f, 0.0f, 0.0f}, 5.0f, 0.0f, false, 0.0f},
	    {"up, away from the floor", {0.0f, 1.0f, 0.0f, 0.0f}, 5.0f, 0.0f, false, 0.0f},
	    {"no length", {0.0f, -1.0f, 0.0f, 0.0f}, 0.005f, 0.0f, false, 0.0f},
	};
	for (const SCase& c : cases)
	{
		Vyn::SLightBeam beam = DownBeam();
		beam.direction = c.direction;
		beam.length = c.length;
		Mth::Vector corners[4];
		ASSERT_EQ(Vyn::FloorSpotCorners(beam, c.ground, corners), c.spot) << c.what;
		if (!c.spot)
			continue;
		float farthest = 0.0f;
		for (const Mth::Vector& corner : corners)
		{
			EXPECT_NEAR(corner.y, c.ground + 0.005f, 1e-5f) << c.what;
			farthest = std::max(farthest, std::sqrt(corner.x * corner.x + corner.z * corner.z));
		}
		EXPECT_NEAR(farthest, c.farthest, 1e-4f) << c.what;
	}

	// A beam leaning 45 degrees lights a spot pushed out along its lean: 5 units down is 5 units across.
	Vyn::SLightBeam leaning = DownBeam();
	const float half = std::sqrt(0.5f);
	leaning.direction = {half, -half, 0.0f, 0.0f};
	Mth::Vector corners[4];
	ASSERT_TRUE(Vyn::FloorSpotCorners(leaning, 0.0f, corners));
	float centre = 0.0f;
	for (const Mth::Vector& corner : corners)
		centre += corner.x / 4.0f;
	EXPECT_GT(centre, 5.0f);
}

// A beam that asks for a floor spot draws it after its own beam, and also while the camera is inside the beam.
TEST(LightVolumePass, AFloorSpotIsDrawnBesideItsBeam)
{
	for (const bool inside : {false, true})
	{
		PassRig rig;
		Vyn::sLightVolumeSlot& slot = rig.AddBeam(inside ? 0.0f : -3.0f);
		if (inside)
			slot.position = {0.0f, 5.0f, 0.0f, 1.0f};
		slot.projectorType = Vyn::kFloorSpotProjector;
		slot.projectorColour = {0.0f, 1.0f, 0.0f, 1.0f};
		rig.table.CopyToRender();
		float c8[4] = {};
		const std::vector<Host::DeviceEvent> draws = rig.Frame(c8);
		ASSERT_EQ(draws.size(), inside ? 1u : 2u) << inside;
		EXPECT_EQ(draws.back().words[2], 32u) << "the spot's vertices";
		float pixel[8] = {};
		rig.made.device.GetPixelShaderConstantF(0, pixel);
		// Seen from outside, the spot takes the beam's colour and strength; from inside, the projector's colour.
		EXPECT_FLOAT_EQ(pixel[4], inside ? 0.0f : 0.5f) << inside;
		EXPECT_FLOAT_EQ(pixel[5], inside ? 1.0f : 0.25f) << inside;
	}
}

// The light-cone buffers' points: each fits its buffer, the fans start at their centre, the rings close (their last
// two points repeat the first two after a full turn) and the strip pairs each ring point at both depths.
TEST(LightVolumePass, TheLightConeBuffersHoldTheirShapes)
{
	struct SCase
	{
		uint32_t index;
		uint32_t points;
		float first[4];
		float ringDepth; // depth of the ring points after the first; -1: a strip or the flat beam
	};
	const SCase cases[] = {
	    {0, 23, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f},  {1, 23, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f},
	    {2, 44, {1.0f, 0.0f, 0.0f, 1.0f}, -1.0f}, {3, 23, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
	    {4, 23, {0.0f, 0.0f, 1.0f, 1.0f}, 1.0f},  {5, 4, {1.0f, 0.0f, 0.0f, 1.0f}, -1.0f},
	};
	for (const SCase& c : cases)
	{
		std::vector<float> points(Vyn::kLightConeBufferBytes[c.index] / sizeof(float), -7.0f);
		const uint32_t count = Vyn::LightConePoints(c.index, points);
		EXPECT_EQ(count, c.points) << c.index;
		ASSERT_LE(count * 16u, Vyn::kLightConeBufferBytes[c.index]) << c.index;
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(points[i], c.first[i]) << c.index;
		if (c.ringDepth < 0.0f)
			continue;
		// Ring point k is at 4 (k + 1); the point after a full turn (k = 20) lies on the first (k = 0).
		EXPECT_NEAR(points[4 * 21], points[4], 1e-4f) << c.index;
		EXPECT_NEAR(points[4 * 21 + 1], points[5], 1e-4f) << c.index;
		for (uint32_t k = 1; k < count; ++k)
		{
			EXPECT_FLOAT_EQ(points[4 * k + 2], c.ringDepth) << c.index;
			EXPECT_NEAR(std::hypot(points[4 * k], points[4 * k + 1]), 1.0f, 1e-5f) << c.index;
		}
	}
	// The strip pairs each ring point at depth 0 and 1.
	std::vector<float> strip(Vyn::kLightConeBufferBytes[2] / sizeof(float));
	Vyn::LightConePoints(2, strip);
	EXPECT_FLOAT_EQ(strip[6], 1.0f);
	EXPECT_FLOAT_EQ(strip[4], strip[0]);
	// A buffer too small takes what fits; an unknown index gives nothing.
	float small[10];
	EXPECT_EQ(Vyn::LightConePoints(0, small), 2u);
	EXPECT_EQ(Vyn::LightConePoints(6, small), 0u);
}

// Beams of the volume kinds draw their shape from the light-cone buffers, inside faces first: the cone form its side
// and cap fans, the truncated form its side strip and two caps; a camera inside draws none of it.
TEST(LightVolumePass, VolumeBeamsDrawTheirShape)
{
	struct SCase
	{
		const char* what;
		uint32_t kind;
		float startRadius;
		float x;
		std::vector<uint32_t> primitives; // of each draw from a buffer, in order
		bool inside = false;              // the slot asks for the extra inside pass
	};
	const std::vector<uint32_t> cone = {20, 20, 20, 20};
	const std::vector<uint32_t> truncated = {40, 20, 20, 40, 20, 20};
	std::vector<uint32_t> twice = truncated;
	twice.insert(twice.end(), truncated.begin(), truncated.end());
	const SCase cases[] = {
	    {"volume, cone form", Vyn::kVolumeBeamKind, 0.0f, -3.0f, cone},
	    {"normal, truncated", Vyn::kNormalBeamKind, 0.5f, -3.0f, truncated},
	    {"volume, camera inside", Vyn::kVolumeBeamKind, 0.5f, 0.0f, {}},
	    // The inside pass draws the whole sequence once more before it; c8 is the beam's own afterwards.
	    {"normal, truncated, with the inside pass", Vyn::kNormalBeamKind, 0.5f, -3.0f, twice, true},
	};
	for (const SCase& c : cases)
	{
		PassRig rig;
		Vyn::sLightVolumeSlot& slot = rig.AddBeam(c.x);
		if (c.x == 0.0f)
			slot.position = {0.0f, 5.0f, 0.0f, 1.0f};
		slot.SetCone(c.startRadius, 1.0f, 0.5f, 5.0f);
		slot.typeChecksum = c.kind;
		if (c.inside)
			slot.flags |= Vyn::sLightVolumeSlot::kComponentFlag;
		rig.table.CopyToRender();
		float c8[4] = {};
		EXPECT_TRUE(rig.Frame(c8).empty()) << c.what << ": nothing flat";
		std::vector<uint32_t> primitives;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents())
		{
			if (event.call == Host::DeviceCall::Draw)
				primitives.push_back(event.words[2]);
		}
		EXPECT_EQ(primitives, c.primitives) << c.what;
		if (c.primitives.empty())
			continue;
		EXPECT_FLOAT_EQ(c8[0], c.startRadius) << c.what;
		EXPECT_FLOAT_EQ(c8[2], 5.0f) << c.what;
		float radius[4] = {};
		float expected[4] = {};
		Vyn::BeamRadiusCoefficients({c.startRadius, 1.0f, 5.0f, 0.5f}, expected);
		rig.made.device.GetPixelShaderConstantF(17, radius);
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(radius[i], expected[i]) << c.what << ": pixel c17";
	}
}

// The squared radius along the beam, r(d)^2 = c17.y d^2 + c17.z d + c17.w, from the beam's radii and length.
TEST(LightVolumePass, TheBeamRadiusCoefficientsGiveTheSquaredRadiusAlongTheBeam)
{
	struct SCase
	{
		const char* what;
		float shape[4];
		float expected[4];
	};
	const SCase cases[] = {
	    {"truncated", {0.5f, 1.0f, 5.0f, 1.0f}, {0.1f, 0.01f, 0.1f, 0.25f}},
	    {"truncated, narrowing", {2.0f, 1.0f, 4.0f, 1.0f}, {-0.25f, 0.0625f, -1.0f, 4.0f}},
	    {"cone form", {0.0f, 1.0f, 5.0f, 1.0f}, {0.2f, 0.04f, 0.0f, 0.0f}},
	    {"no length", {0.5f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.25f}},
	};
	for (const SCase& c : cases)
	{
		float out[4] = {};
		Vyn::BeamRadiusCoefficients(c.shape, out);
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.what << " [" << i << "]";
	}
}

// The pass draws only with its four materials, which it marks for its drawing; without one it draws no beam.
TEST(LightVolumePass, BeamsNeedThePassMaterials)
{
	for (const uint32_t missing : {0u, Vyn::kLightConeMaterials[0], Vyn::kLightConeMaterials[3]})
	{
		SCOPED_TRACE(missing);
		PassRig rig;
		rig.materials.missing = missing;
		rig.AddBeam(-3.0f);
		rig.table.CopyToRender();
		float c8[4] = {};
		EXPECT_EQ(rig.Frame(c8).size(), missing == 0 ? 1u : 0u);
		EXPECT_EQ(rig.pass.InitLightConeMaterials(), missing == 0);
		if (missing != 0)
			continue;
		for (uint32_t i = 0; i < 4; ++i)
		{
			EXPECT_EQ(rig.materials.materials[i].flags, i == 0 ? 0xA0u : 0xA8u) << i;
			EXPECT_EQ(rig.materials.materials[i].blendMode, 7u) << i;
		}
	}
}

// A beam whose slot holds a projector texture casts it: through the volume from stage 2, onto the floor spot from
// stage 0, each with its textured effect; a beam without one binds no texture. Both stages are empty afterwards.
TEST(LightVolumePass, ProjectorTexturesAreCastThroughTheBeam)
{
	struct SCase
	{
		const char* what;
		uint32_t kind;
		uint32_t projector;
		bool texture;
		uint32_t stage; // where the texture is cast from
		bool cast;
	};
	const SCase cases[] = {
	    {"volume beam with a texture", Vyn::kVolumeBeamKind, Vyn::kProjectorEffectKind, true, 2, true},
	    {"volume beam without one", Vyn::kVolumeBeamKind, Vyn::kProjectorEffectKind, false, 0, false},
	    // Only the projector kind's variants cast a texture through the volume.
	    {"volume beam with a texture, another kind", Vyn::kVolumeBeamKind, 0, true, 2, false},
	    {"flat beam's floor spot with a texture", 0, Vyn::kFloorSpotProjector, true, 0, true},
	    {"volume beam's floor spot with a texture", Vyn::kVolumeBeamKind, Vyn::kFloorSpotProjector, true, 0, true},
	};
	for (const SCase& c : cases)
	{
		PassRig rig;
		const Host::TextureHandle handle = rig.made.device.CreateTexture({.width = 4, .height = 4});
		ASSERT_TRUE(handle);
		MaterialFakes::FakeTexture texture(0x1234u, handle.value);
		Vyn::sLightVolumeSlot& slot = rig.AddBeam(-3.0f);
		slot.typeChecksum = c.kind;
		slot.projectorType = c.projector;
		if (c.texture)
		{
			slot.SetResource(&texture);
			slot.flags |= Vyn::sLightVolumeSlot::kProjectorTexture;
		}
		rig.table.CopyToRender();
		float c8[4] = {};
		rig.Frame(c8);
		std::vector<std::pair<uint32_t, uint32_t>> set; // (stage, handle) of each texture set
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(Host::DeviceCall::SetTexture))
			set.emplace_back(event.words[0], event.words[1]);
		const bool cast = std::find(set.begin(), set.end(), std::make_pair(c.stage, handle.value)) != set.end();
		EXPECT_EQ(cast, c.cast) << c.what;
		for (uint32_t stage : {0u, 2u})
			EXPECT_FALSE(rig.made.device.GetTexture(stage)) << c.what << ": stage " << stage << " left set";
		rig.made.device.Release(handle);
	}
}

// The light-cone effects: 16 named by their variant's bits, every one in our library; a volume beam's variant comes
// from its form, its projector kind and texture and its strength, and each variant draws.
TEST(LightVolumePass, VolumeBeamsAreDrawnWithTheLightConeEffectOfTheirVariant)
{
	EXPECT_EQ(Vyn::LightConeEffectName(0), "_Raytrace_Cone");
	EXPECT_EQ(Vyn::LightConeEffectName(9), "_Raytrace_Cone_cone_volume");
	EXPECT_EQ(Vyn::LightConeEffectName(15), "_Raytrace_Cone_cone_projector_projectortexture_volume");
	EXPECT_EQ(Vyn::LightConeEffectName(6), "_Raytrace_Cone_projector_projectortexture");
	struct SCase
	{
		const char* what;
		float startRadius;
		uint32_t projector;
		bool texture;
		float strength;
		uint32_t variant;
	};
	const SCase cases[] = {
	    {"truncated, no projector", 0.5f, 0, false, 0.5f, 8},
	    {"cone form", 0.0f, 0, false, 0.5f, 9},
	    {"a texture of another projector kind", 0.5f, Vyn::kFloorSpotProjector, true, 0.5f, 8},
	    {"projector kind without a texture", 0.5f, Vyn::kProjectorEffectKind, false, 0.5f, 10},
	    {"projector kind with a texture", 0.0f, Vyn::kProjectorEffectKind, true, 0.5f, 15},
	    {"no strength", 0.0f, Vyn::kProjectorEffectKind, true, 0.0f, 7},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		Vyn::SLightBeam beam = DownBeam();
		beam.startRadius = c.startRadius;
		beam.projectorKind = c.projector;
		beam.strength = c.strength;
		if (c.texture)
			beam.projector = Host::TextureHandle{7};
		EXPECT_EQ(Vyn::LightConeVariantOf(beam), c.variant);
		if (c.strength == 0.0f)
			continue;
		PassRig rig;
		Vyn::sLightVolumeSlot& slot = rig.AddBeam(-3.0f);
		slot.SetCone(c.startRadius, 1.0f, 0.5f, 5.0f);
		slot.typeChecksum = Vyn::kVolumeBeamKind;
		slot.projectorType = c.projector;
		rig.table.CopyToRender();
		float c8[4] = {};
		rig.Frame(c8);
		EXPECT_FALSE(rig.made.device.GetEvents(Host::DeviceCall::Draw).empty());
	}
}

} // namespace LightVolumePassTests
