// The engine configuration's sector edits over the loaded scenes: a sector found by name takes the colour bytes, the
// alpha, the density and the blend code asked (its geometry's meshes the colour), one no loaded scene has is refused,
// and the whole script path (EngineConfiguration's "sector" keys) reaches the sector.
#include <array>
#include <cstdint>

#include <gtest/gtest.h>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "render/platform/engine_settings.h"
#include "render/scene/geom.h"
#include "render/scene/scene_sectors.h"
#include "render/scene/sector.h"
#include "scene_manager_rig.h"

namespace SceneSectorsTests
{

using namespace Crc::literals;

constexpr uint32_t kFloor = "stage_floor"_crc;

struct SNoWind final : Vyn::IWeatherWind
{
	bool SetGlobalWind(const Script::CStruct&) override { return false; }
};

struct SNoParticles final : Vyn::IEngineParticles
{
	void RefreshAll() override {}
	void TickAll() override {}
};

// The first mesh's colour as bytes (red, green, blue, alpha).
std::array<uint8_t, 4> MeshColour(const Vyn::CSector& sector)
{
	const VynXenon::sMesh& mesh = *static_cast<Vyn::CPlatGeom*>(sector.GetGeometry())->GetMeshes()[0];
	std::array<uint8_t, 4> out{};
	for (size_t i = 0; i < 3; ++i)
		out[i] = static_cast<uint8_t>(mesh.colour[i] * 255.0f + 0.5f);
	out[3] = mesh.colourAlpha;
	return out;
}

TEST(SceneSectors, EngineConfigurationEditsTheNamedSector)
{
	SceneManagerRigs::SceneManagerRig rig;
	ASSERT_NE(rig.Load(kFloor, {0x1234}), nullptr);
	Vyn::CSector* floor = rig.scenes->GetSector(kFloor);
	ASSERT_NE(floor, nullptr);
	Vyn::CSceneSectors sectors{rig.scenes};
	SNoWind wind;
	SNoParticles particles;
	Vyn::CPlatformEngineSettings settings{{wind, sectors, particles}};

	Script::CStruct colour;
	colour.AddString("sector"_crc, "stage_floor");
	colour.AddVector("Color"_crc, 255.0f, 128.0f, 0.0f);
	colour.AddFloat("density"_crc, 0.25f);
	colour.AddChecksum(0xDD6BB3D5u, "add"_crc);
	EXPECT_TRUE(settings.Apply(&colour));
	EXPECT_EQ(floor->GetColour(), (std::array<uint8_t, 4>{1, 128, 0, 0x80}));
	EXPECT_EQ(MeshColour(*floor), (std::array<uint8_t, 4>{1, 128, 0, 0x80}));
	EXPECT_EQ(floor->GetDensity(), 0.25f);
	EXPECT_EQ(floor->GetBlendCode(), Vyn::BlendCodeOf("add"_crc));

	// The alpha alone keeps the colour bytes.
	Script::CStruct alpha;
	alpha.AddString("sector"_crc, "stage_floor");
	alpha.AddInteger(0x2987457Du, 0x140);
	EXPECT_TRUE(settings.Apply(&alpha));
	EXPECT_EQ(MeshColour(*floor), (std::array<uint8_t, 4>{1, 128, 0, 0x40}));
	EXPECT_EQ(floor->GetDensity(), 0.25f);

	// A name no loaded sector has changes nothing; so does a run without the scene manager.
	Vyn::SSectorEdit denser;
	denser.density = 2.0f;
	EXPECT_FALSE(sectors.EditSector("backdrop"_crc, denser));
	EXPECT_EQ(floor->GetDensity(), 0.25f);
	const std::unique_ptr<Vyn::CSceneManager> none;
	Vyn::CSceneSectors noScenes{none};
	EXPECT_FALSE(noScenes.EditSector(kFloor, denser));
}

} // namespace SceneSectorsTests
