// The light-volume pass on the recording device: which beams of the table are drawn (the draw group's in-use ones,
// not a camera's inside one, none in a frame that will not be drawn), how the camera's nearness fades a beam, and the
// constants a beam is drawn with.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../platform/prim_rig.h"
#include "../render_test_device.h"
#include "core/crc.h"
#include "core/random.h"
#include "render/core/camera.h"
#include "render/core/frame_controller.h"
#include "render/core/frame_services.h"
#include "render/core/light_volume_table.h"
#include "render/core/node_list.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/texture.h"
#include "render/screen_fx/light_volume_pass.h"
#include "render/screen_fx/screen_fx_list.h"
#include "render/screen_fx/screen_fx_state.h"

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

// Script globals of number arrays by name.
struct ConeGlobals final : Vyn::IScriptGlobals
{
	int32_t GetInteger(uint32_t) override { return 0; }
	float GetFloat(uint32_t) override { return 0.0f; }
	std::string GetString(uint32_t) override { return {}; }
	uint32_t GetFloats(uint32_t name, std::span<float> out) override
	{
		for (const auto& [key, values] : arrays)
		{
			if (Crc::NameChecksum(key) != name)
				continue;
			const size_t count = std::min(values.size(), out.size());
			std::copy_n(values.begin(), count, out.begin());
			return static_cast<uint32_t>(count);
		}
		return 0;
	}
	std::vector<std::pair<std::string, std::vector<float>>> arrays;
};

struct PassRig : PrimRig::Rig
{
	PassRig()
	    : lists(core, {.instanceEntries = 4, .meshEntries = 16, .generalNodes = 16, .extraKilobytes = 16}),
	      table(random), pass({core, passes, lists, library, &drawSwitch, &materials, &globals})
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
	// The frame's draws, and the vertex constant `at` (a flat beam's shape c0, a volume's c1) of the last.
	std::vector<Host::DeviceEvent> Frame(float shape[4], uint32_t at = 0)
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
		made.device.GetVertexShaderConstantF(at, {shape, 4});
		return draws;
	}
	Vyn::CNodeListManager lists;
	Mth::CRandom random;
	Vyn::CLightVolumeTable table;
	DrawSwitch drawSwitch;
	ConeMaterials materials;
	ConeGlobals globals;
	Vyn::CLightVolumePass pass;
	Viewport viewport;
};

TEST(LightVolumePass, TheDrawGroupsBeamsAreDrawnFlat)
{
	PassRig rig;
	rig.AddBeam(-3.0f);
	rig.AddBeam(0.0f).position = {0.0f, 5.0f, 0.0f, 1.0f}; // around the camera: not drawn
	float c0[4] = {};
	EXPECT_TRUE(rig.Frame(c0).empty()) << "the edit group is not drawn before it is copied";

	rig.table.CopyToRender();
	std::vector<Host::DeviceEvent> draws = rig.Frame(c0);
	EXPECT_EQ(rig.pass.LastBeamCount(), 2u);
	ASSERT_EQ(draws.size(), 1u) << "the beam around the camera is not drawn";
	EXPECT_EQ(draws[0].words[1], 2u) << "a fan of two triangles";
	EXPECT_FLOAT_EQ(c0[0], 0.5f);
	EXPECT_FLOAT_EQ(c0[1], 1.0f);
	EXPECT_FLOAT_EQ(c0[2], 5.0f);
	EXPECT_FLOAT_EQ(c0[3], 0.5f) << "far from the camera the strength is whole";
	float noise[4] = {};
	rig.made.device.GetVertexShaderConstantF(5, noise);
	EXPECT_FLOAT_EQ(noise[3], 0.2f);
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
	ASSERT_EQ(rig.Frame(c0).size(), 1u);
	rig.made.device.GetPixelShaderConstantF(0, pixel);
	EXPECT_FLOAT_EQ(pixel[0], 0.2f);
	EXPECT_FLOAT_EQ(pixel[4], 0.5f);
	EXPECT_FLOAT_EQ(pixel[5], 0.125f);
	fog.fog.strength = 0.0f;
	ASSERT_EQ(rig.Frame(c0).size(), 1u);
	rig.made.device.GetPixelShaderConstantF(0, pixel);
	EXPECT_FLOAT_EQ(pixel[0], 0.4f) << "a volume fog that is not active leaves the beams as they are";
	rig.viewport.effects = nullptr;

	// A beam given back is not drawn after the next copy; a frame that will not be drawn lists none.
	rig.table.Free(1);
	rig.table.CopyToRender();
	EXPECT_TRUE(rig.Frame(c0).empty());
	rig.AddBeam(3.0f);
	rig.table.CopyToRender();
	rig.drawSwitch.skipped = true;
	EXPECT_TRUE(rig.Frame(c0).empty());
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
		float c0[4] = {};
		const std::vector<Host::DeviceEvent> draws = rig.Frame(c0);
		ASSERT_EQ(draws.size(), inside ? 1u : 2u) << inside;
		EXPECT_EQ(draws.back().words[2], 32u) << "the spot's vertices";
		float pixel[8] = {};
		rig.made.device.GetPixelShaderConstantF(11, pixel);
		// Seen from outside, the spot takes the beam's colour and strength; from inside, the projector's colour.
		EXPECT_FLOAT_EQ(pixel[0], inside ? 0.0f : 0.5f) << inside;
		EXPECT_FLOAT_EQ(pixel[1], inside ? 1.0f : 0.25f) << inside;
		EXPECT_FLOAT_EQ(pixel[4], 0.4f) << "c12: the density";
		EXPECT_FLOAT_EQ(pixel[5], 0.6f);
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

// Beams of the volume kinds draw their shape from the light-cone buffers, each piece once, the pieces wound inwards
// culled counter-clockwise and those wound outwards clockwise (so one face of the shell covers each pixel): the cone
// form its side and far cap fans, the truncated form its side strip, far cap and near cap; a camera inside draws none
// of it. The draw leaves the world transform as it found it.
TEST(LightVolumePass, VolumeBeamsDrawTheirShape)
{
	using Piece = std::pair<uint32_t, uint32_t>; // primitives, cull mode
	struct SCase
	{
		const char* what;
		uint32_t kind;
		float startRadius;
		float x;
		std::vector<Piece> pieces; // of each draw from a buffer, in order
		bool inside = false;       // the slot asks for the extra inside pass
	};
	const std::vector<Piece> cone = {{20, Host::kCullCcw}, {20, Host::kCullCw}};
	const std::vector<Piece> truncated = {{40, Host::kCullCcw}, {20, Host::kCullCw}, {20, Host::kCullCcw}};
	std::vector<Piece> twice = truncated;
	twice.insert(twice.end(), truncated.begin(), truncated.end());
	const SCase cases[] = {
	    {"volume, cone form", Vyn::kVolumeBeamKind, 0.0f, -3.0f, cone},
	    {"normal, truncated", Vyn::kNormalBeamKind, 0.5f, -3.0f, truncated},
	    {"volume, camera inside", Vyn::kVolumeBeamKind, 0.5f, 0.0f, {}},
	    // The inside pass draws the whole sequence once more before it; c1 is the beam's own afterwards.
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
		float c1[4] = {};
		EXPECT_TRUE(rig.Frame(c1, 1).empty()) << c.what << ": nothing flat";
		std::vector<Piece> pieces;
		uint32_t cull = 0;
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents())
		{
			if (event.call == Host::DeviceCall::SetRenderState && event.words[0] == Host::kRsCullMode)
				cull = event.words[1];
			if (event.call == Host::DeviceCall::Draw)
				pieces.emplace_back(event.words[2], cull);
		}
		EXPECT_EQ(pieces, c.pieces) << c.what;
		EXPECT_TRUE(rig.core.Draw().world == Mth::Matrix()) << c.what;
		if (c.pieces.empty())
			continue;
		EXPECT_FLOAT_EQ(c1[0], c.startRadius) << c.what;
		EXPECT_FLOAT_EQ(c1[2], 5.0f) << c.what;
		float radius[4] = {};
		float expected[4] = {};
		Vyn::BeamRadiusCoefficients({c.startRadius, 1.0f, 5.0f, 0.5f}, expected);
		rig.made.device.GetPixelShaderConstantF(17, radius);
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(radius[i], expected[i]) << c.what << ": pixel c17";
	}
}

// A volume's constants for a known cone: a beam from (-3, 5, -10) straight down, 5 long, from radius 0.5 at the light
// to 1 at the floor (its apex 5 above the light), seen from the camera at the origin. The camera is given in light
// space (the beam running along -z), the beam's projection and its origin as ComputeBeamProjection makes them, the
// inverse of the camera's view x projection, the colours and the density; the pixel shader also gets them.
TEST(LightVolumePass, AVolumesConstantsForAKnownCone)
{
	PassRig rig;
	Vyn::sLightVolumeSlot& slot = rig.AddBeam(-3.0f);
	slot.typeChecksum = Vyn::kVolumeBeamKind;
	slot.projectorColour = {0.0f, 1.0f, 0.0f, 1.0f};
	rig.table.CopyToRender();
	float c1[4] = {};
	rig.Frame(c1, 1);
	float vertex[17][4] = {};
	float pixel[15][4] = {};
	rig.made.device.GetVertexShaderConstantF(0, {&vertex[0][0], 68});
	rig.made.device.GetPixelShaderConstantF(0, {&pixel[0][0], 60});
	for (int r = 0; r < 15; ++r)
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(pixel[r][i], vertex[r][i]) << "c" << r << "[" << i << "] is the same on both shaders";

	// The camera is 10 units from the light, 5 of them down the beam: light-space z -5.
	EXPECT_NEAR(std::hypot(vertex[0][0], vertex[0][1], vertex[0][2]), std::hypot(3.0f, 5.0f, 10.0f), 1e-4f);
	EXPECT_NEAR(vertex[0][2], -5.0f, 1e-4f);
	const float shape[4] = {0.5f, 1.0f, 5.0f, 0.5f};
	const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
	const float projector[4] = {0.0f, 1.0f, 0.0f, 1.0f};
	const float density[4] = {0.4f, 0.6f, 0.0f, 0.0f};
	const float position[4] = {-3.0f, 5.0f, -10.0f, 1.0f};
	const float apex[4] = {-3.0f, 10.0f, -10.0f, 1.0f};
	const float noise[4] = {0.2f, 0.2f, 0.2f, 0.2f};
	const std::pair<int, const float*> rows[] = {{1, shape},     {2, colour}, {11, projector}, {12, density},
	                                             {13, position}, {14, apex},  {16, noise}};
	for (const auto& [row, values] : rows)
		for (int i = 0; i < 4; ++i)
			EXPECT_NEAR(vertex[row][i], values[i], 1e-4f) << "c" << row << "[" << i << "]";

	Vyn::SLightBeam beam = DownBeam();
	beam.position = {-3.0f, 5.0f, -10.0f, 1.0f};
	beam.coneAngle = slot.outerAngle;
	beam.apexDistance = slot.apexDistance;
	Vyn::SBeamProjection projection;
	Vyn::ComputeBeamProjection(beam, {0.0f, 0.0f, 0.0f, 1.0f}, projection);
	const Mth::Matrix inverseCamera = Vyn::InverseMatrix(rig.core.Draw().cameraViewProjection);
	// The shell is drawn in light space: its world is the inverse light view (c24-c27), and the world, view and
	// projection (c20-c23) takes it on through the drawn view x projection.
	const Mth::Matrix world = Vyn::InverseMatrix(projection.view);
	const Mth::Matrix worldViewProjection = world * rig.core.Draw().viewProjection;
	float matrices[8][4] = {};
	rig.made.device.GetVertexShaderConstantF(20, {&matrices[0][0], 32});
	for (int r = 0; r < 4; ++r)
	{
		for (int i = 0; i < 4; ++i)
		{
			EXPECT_NEAR(vertex[3 + r][i], inverseCamera[r][i], 1e-4f) << "c" << 3 + r;
			EXPECT_NEAR(vertex[7 + r][i], projection.projection[r][i], 1e-4f) << "c" << 7 + r;
			EXPECT_NEAR(matrices[r][i], worldViewProjection[r][i], 1e-3f) << "c" << 20 + r;
			EXPECT_NEAR(matrices[4 + r][i], world[r][i], 1e-4f) << "c" << 24 + r;
		}
	}
}

// The beam's projection B = view x projection casts the beam's edge onto the edge of the projection: the rims at
// the light and at the far end of a cone or a widening beam (from its apex behind the light), the start radius of a
// beam of near-equal radii (parallel), and the wider start of a narrowing beam (parallel too: its apex lies ahead).
// The camera in light space keeps its distance from the light, and the beam runs along -z.
TEST(LightVolumePass, TheBeamProjectionCastsTheBeamsEdgeOntoItsEdge)
{
	struct SCase
	{
		const char* what;
		float startRadius;
		float endRadius;
		float rimAtLight; // the radius the light's end of the projection spans
		float originY;    // of the projection's origin
	};
	const SCase cases[] = {
	    {"cone form", 0.0f, 1.0f, 0.0f, 5.0f},
	    {"widening, apex behind the light", 0.5f, 1.0f, 0.5f, 10.0f},
	    {"near-equal radii, parallel", 1.0f, 1.05f, 1.0f, 5.0f},
	    {"narrowing, parallel at the wider start", 2.0f, 1.0f, 2.0f, 5.0f},
	};
	for (const SCase& c : cases)
	{
		Vyn::sLightVolumeSlot slot;
		slot.SetCone(c.startRadius, c.endRadius, 0.5f, 5.0f);
		Vyn::SLightBeam beam = DownBeam();
		beam.startRadius = c.startRadius;
		beam.endRadius = c.endRadius;
		beam.coneAngle = slot.outerAngle;
		beam.apexDistance = slot.apexDistance;
		Vyn::SBeamProjection projection;
		const Mth::Vector camera(4.0f, 1.0f, 3.0f, 1.0f);
		Vyn::ComputeBeamProjection(beam, camera, projection);
		EXPECT_NEAR(projection.origin.y, c.originY, 1e-4f) << c.what;
		EXPECT_NEAR(std::hypot(projection.camera.x, projection.camera.y, projection.camera.z),
		            std::hypot(4.0f, 4.0f, 3.0f), 1e-4f)
		    << c.what;
		EXPECT_NEAR(projection.camera.z, -4.0f, 1e-4f) << c.what << ": 4 units down the beam";
		// A point on the rim at the far end and one on the rim at the light (a cone's: half way down, its apex being
		// the projection's eye); the parallel ones span their start all the way.
		const bool parallel = std::fabs(c.startRadius - c.endRadius) < 0.1f || c.endRadius < c.startRadius;
		const float farRim = parallel ? c.rimAtLight : c.endRadius;
		const Mth::Vector nearRim =
		    c.rimAtLight > 0.0f ? Mth::Vector(0.0f, 5.0f, c.rimAtLight, 1.0f) : Mth::Vector(0.5f, 2.5f, 0.0f, 1.0f);
		const std::pair<Mth::Vector, float> points[] = {
		    {Mth::Vector(farRim, 0.0f, 0.0f, 1.0f), 1.0f},
		    {Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f), 0.0f},
		    {nearRim, 1.0f},
		};
		for (const auto& [point, edge] : points)
		{
			const Mth::Vector cast = projection.projection.Transform(point);
			ASSERT_GT(cast.w, 0.0f) << c.what;
			EXPECT_NEAR(std::hypot(cast.x / cast.w, cast.y / cast.w), edge, 1e-3f) << c.what;
		}
	}

	// The shortest beam (its length the perspective's near distance) still casts a finite projection.
	for (const float startRadius : {0.0f, 0.5f, 1.0f})
	{
		Vyn::sLightVolumeSlot slot;
		slot.SetCone(startRadius, 1.0f, 0.5f, 0.0f);
		Vyn::SLightBeam beam = DownBeam();
		beam.startRadius = startRadius;
		beam.length = slot.length;
		beam.coneAngle = slot.outerAngle;
		beam.apexDistance = slot.apexDistance;
		Vyn::SBeamProjection projection;
		Vyn::ComputeBeamProjection(beam, {4.0f, 1.0f, 3.0f, 1.0f}, projection);
		for (int r = 0; r < 4; ++r)
			for (int i = 0; i < 4; ++i)
				EXPECT_TRUE(std::isfinite(projection.projection[r][i]))
				    << startRadius << ": [" << r << "][" << i << "]";
	}
}

// The inside pass's shape: each value scaled by the beam's density, but those the parameter block keeps.
TEST(LightVolumePass, TheInsidePassScalesTheShapeByTheDensity)
{
	struct SCase
	{
		const char* what;
		std::vector<Vyn::SLightConeParams::EShapeValue> kept;
		float expected[4];
	};
	const SCase cases[] = {
	    {"every value scaled", {}, {0.25f, 0.5f, 2.5f, 0.4f}},
	    {"the length kept", {Vyn::SLightConeParams::kLength}, {0.25f, 0.5f, 5.0f, 0.4f}},
	    {"the radii kept",
	     {Vyn::SLightConeParams::kStartRadius, Vyn::SLightConeParams::kEndRadius},
	     {0.5f, 1.0f, 2.5f, 0.4f}},
	    {"the strength kept", {Vyn::SLightConeParams::kStrength}, {0.25f, 0.5f, 2.5f, 0.8f}},
	};
	for (const SCase& c : cases)
	{
		Vyn::SLightConeParams params;
		Vyn::ResetLightConeParams(params);
		for (const Vyn::SLightConeParams::EShapeValue value : c.kept)
			params.keepUnscaled[value] = true;
		float out[4] = {};
		Vyn::InsideShape({0.5f, 1.0f, 5.0f, 0.8f}, 0.5f, params, out);
		for (int i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.what << " [" << i << "]";
	}
}

// The parameter block: its defaults, and the game's script globals over them, each only as far as it goes; a fixed
// floor-spot coordinate replaces that coordinate of that corner only. The pass reads the block every frame.
TEST(LightVolumePass, TheParameterBlockComesFromTheScripts)
{
	Vyn::SLightConeParams params;
	Vyn::ResetLightConeParams(params);
	EXPECT_FLOAT_EQ(params.scrollSpeeds[3], 1.1f);
	EXPECT_FLOAT_EQ(params.groundHeight, 0.0f);

	ConeGlobals globals;
	globals.arrays = {{"LightCone_ScrollSpeeds", {2.0f, 3.0f}},
	                  {"LightCone_GroundHeight", {1.5f}},
	                  {"LightCone_InsideKeeps", {0.0f, 0.0f, 1.0f}},
	                  // Corner 1: y fixed at 4 (its x and z follow the beam); corner 2: x fixed at -2.
	                  {"LightCone_FixedSpot", {0, 0, 0, 0, 0, 0, 0, 9, 1, 4, 0, 0, 1, -2}}};
	Vyn::ReadLightConeParams(globals, params);
	EXPECT_FLOAT_EQ(params.scrollSpeeds[0], 2.0f);
	EXPECT_FLOAT_EQ(params.scrollSpeeds[1], 3.0f);
	EXPECT_FLOAT_EQ(params.scrollSpeeds[2], 0.8f) << "beyond the global: the default";
	EXPECT_FLOAT_EQ(params.groundHeight, 1.5f);
	EXPECT_FALSE(params.keepUnscaled[Vyn::SLightConeParams::kStartRadius]);
	EXPECT_TRUE(params.keepUnscaled[Vyn::SLightConeParams::kLength]);
	EXPECT_FALSE(params.keepUnscaled[Vyn::SLightConeParams::kStrength]);

	Mth::Vector free[4];
	Mth::Vector fixed[4];
	const Vyn::SLightBeam beam = DownBeam();
	ASSERT_TRUE(Vyn::FloorSpotCorners(beam, 1.5f, free));
	ASSERT_TRUE(Vyn::FloorSpotCorners(beam, params, fixed));
	for (int corner = 0; corner < 4; ++corner)
	{
		for (int axis = 0; axis < 3; ++axis)
		{
			float expected = free[corner][axis];
			if (corner == 1 && axis == 1)
				expected = 4.0f;
			if (corner == 2 && axis == 0)
				expected = -2.0f;
			EXPECT_FLOAT_EQ(fixed[corner][axis], expected) << corner << ", " << axis;
		}
	}

	// A number that is not finite is no value.
	globals.arrays = {{"LightCone_GroundHeight", {std::nanf("")}}};
	Vyn::ResetLightConeParams(params);
	Vyn::ReadLightConeParams(globals, params);
	EXPECT_FLOAT_EQ(params.groundHeight, 0.0f);

	// The pass takes the block from its globals every frame, and its defaults again where a global has gone.
	PassRig rig;
	rig.globals.arrays = {{"LightCone_GroundHeight", {2.5f}}};
	rig.AddBeam(-3.0f);
	rig.table.CopyToRender();
	float c0[4] = {};
	rig.Frame(c0);
	EXPECT_FLOAT_EQ(rig.pass.Params().groundHeight, 2.5f);
	rig.globals.arrays.clear();
	rig.Frame(c0);
	EXPECT_FLOAT_EQ(rig.pass.Params().groundHeight, 0.0f);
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
		float c0[4] = {};
		EXPECT_EQ(rig.Frame(c0).size(), missing == 0 ? 1u : 0u);
		EXPECT_EQ(rig.pass.InitLightConeMaterials(), missing == 0);
		if (missing != 0)
			continue;
		for (uint32_t i = 0; i < 4; ++i)
		{
			EXPECT_EQ(rig.materials.materials[i].flags, i == 0 ? 0xA0u : 0xA8u) << i;
			EXPECT_EQ(rig.materials.materials[i].blendMode, 7u) << i;
			// The first two take the pass's dust texture as their pixel slot 0.
			EXPECT_EQ(rig.materials.materials[i].textures.pixel[0], i < 2 ? rig.pass.DustTexture() : nullptr) << i;
		}
		ASSERT_NE(rig.pass.DustTexture(), nullptr);
		EXPECT_EQ(rig.pass.DustTexture()->GetWidth(), Vyn::kDustTextureSize);
	}
}

// The dust is made from the pixel's place only: the same every time, specks over a faint haze with the alpha the
// brightness; a buffer too small for the square is refused untouched.
TEST(LightVolumePass, TheDustTextureIsTheSameSpecksEveryTime)
{
	constexpr uint32_t kSize = Vyn::kDustTextureSize;
	std::vector<uint32_t> first(size_t{kSize} * kSize), second(first.size());
	ASSERT_TRUE(Vyn::DustPixels(first));
	ASSERT_TRUE(Vyn::DustPixels(second));
	EXPECT_EQ(first, second);
	size_t specks = 0;
	for (const uint32_t pixel : first)
	{
		const uint32_t v = pixel & 0xffu;
		EXPECT_EQ(pixel, v << 24 | v << 16 | v << 8 | v);
		specks += v >= 128u ? 1u : 0u;
	}
	EXPECT_GT(specks, first.size() / 20);
	EXPECT_LT(specks, first.size() / 6);

	std::vector<uint32_t> small(first.size() - 1, 7u);
	EXPECT_FALSE(Vyn::DustPixels(small));
	EXPECT_FALSE(Vyn::DustPixels(first, 0));
	EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint32_t p) { return p == 7u; }));
}

// A beam whose slot holds a projector texture casts it: through the volume from stage 2, onto the floor spot from
// stage 0, each with its textured effect; a beam without one binds no texture. The stages are empty afterwards.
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
		float c0[4] = {};
		rig.Frame(c0);
		std::vector<std::pair<uint32_t, uint32_t>> set; // (stage, handle) of each texture set
		for (const Host::DeviceEvent& event : rig.made.device.GetEvents(Host::DeviceCall::SetTexture))
			set.emplace_back(event.words[0], event.words[1]);
		const bool cast = std::find(set.begin(), set.end(), std::make_pair(c.stage, handle.value)) != set.end();
		EXPECT_EQ(cast, c.cast) << c.what;
		// Every volume also drifts through the pass's dust on stage 1; a flat beam does not take it.
		ASSERT_NE(rig.pass.DustTexture(), nullptr);
		const uint32_t dust = rig.pass.DustTexture()->GetDeviceTexture().value;
		const bool dusted = std::find(set.begin(), set.end(), std::make_pair(1u, dust)) != set.end();
		EXPECT_EQ(dusted, c.kind == Vyn::kVolumeBeamKind) << c.what;
		for (uint32_t stage : {0u, 1u, 2u})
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
		float c0[4] = {};
		rig.Frame(c0);
		EXPECT_FALSE(rig.made.device.GetEvents(Host::DeviceCall::Draw).empty());
	}
}

} // namespace LightVolumePassTests
