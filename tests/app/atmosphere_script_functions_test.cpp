// UpdateAtmosphere over a loaded scene: the atmosphere node names a sector of the scene, whose geometry takes the
// given colours and floats as material parameters; an unknown node, a sector the scenes do not hold and an array of
// something other than numbers are refused, each with its line.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../render/platform/material_fakes.h"
#include "../render/scene/scene_test_image.h"
#include "../script/struct_test_util.h"
#include "app/atmosphere_functions.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "objects/composite/null_services.h"
#include "objects/nodes/node_array.h"
#include "objects/system/object_system.h"
#include "render/platform/material_bind.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/geom.h"
#include "render/scene/scene_manager.h"
#include "render/scene/sector.h"
#include "render_device_fixture.h"
#include "render_rig.h"

namespace AtmosphereScriptFunctionsTests
{

using namespace Crc::literals;

constexpr uint32_t kSector = "z_haze"_crc;
constexpr uint32_t kOtherNode = "z_lonely"_crc;
constexpr uint32_t kMaterial = 0x1234;
constexpr uint32_t kNodeArray = "z_atmos_NodeArray"_crc;

// The material parameters the function writes, in its order: two colours (arrays), then "phase", "strength" and two
// more floats.
constexpr uint32_t kColourA = 0x7a988336u;
constexpr uint32_t kColourB = 0xb3dab0d1u;
constexpr uint32_t kPhase = 0x4958656au;
constexpr uint32_t kStrength = 0x587349eau;
constexpr uint32_t kColourAKey = 0xee932c1du;
constexpr uint32_t kColourBKey = 0x05d0914eu;
constexpr std::array<uint32_t, 4> kParameters = {kColourA, kColourB, kPhase, kStrength};

// The effect's parameters: one register each of the first constant block, in the order of kParameters.
std::vector<Vyn::sShaderParam> Parameters()
{
	std::vector<Vyn::sShaderParam> params;
	for (uint32_t i = 0; i < kParameters.size(); ++i)
	{
		Vyn::sShaderParam param = MaterialFakes::Param("atmosphere", VynXenon::kParamConstantBlock1, i, 1);
		param.nameChecksum = kParameters[i];
		params.push_back(param);
	}
	return params;
}

struct Device
{
	Host::VideoLog log;
	TestSupport::IgnoreMessages messages;
	Host::RecordingGraphicsDevice device{log, TestSupport::BackBuffer(64, 48), messages};
};

// A scene with the sector kSector (one quad of kMaterial, whose effect has the parameters above, one register each)
// in a scene manager, and the node array with the atmosphere node kSector and a node kOtherNode without a sector.
struct AtmosphereFixture : Device, TestSupport::EffectPassRig
{
	AtmosphereFixture() : EffectPassRig(device, TestSupport::Df24Caps(64, 48)), binder(passes, pool)
	{
		SceneTestImage::SSceneImageDesc desc;
		desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
		SceneTestImage::SSectorImage sector;
		sector.name = kSector;
		MeshTestImage::SMeshImage mesh;
		mesh.material = kMaterial;
		mesh.vertexWords = MeshTestImage::NumberedVertices(4);
		mesh.indices = {0, 1, 2, 3};
		sector.meshes = {mesh};
		desc.sectors = {sector};
		scene = scenes->LoadScene(0xAAAA, SceneTestImage::WriteSceneImage(desc), {}, false, false);
		if (scene == nullptr)
			return;
		VynXenon::sMaterial* material = scene->GetMeshList().front()->material;
		material->SetEffect(&effect.effect);
		material->technique = 0;
		material->constantRegisters1 = static_cast<uint32_t>(kParameters.size());
		material->constants1 = constants[0].data();

		auto* nodes = new Script::CArray;
		nodes->SetSizeAndType(2, Script::ESymbolType::Structure);
		const uint32_t names[2] = {kSector, kOtherNode};
		for (uint32_t i = 0; i < 2; ++i)
		{
			auto* node = new Script::CStruct;
			node->AddChecksum("name"_crc, names[i]);
			nodes->SetStructure(i, node);
		}
		symbols.Add(kNodeArray, Script::ESymbolType::Array, Script::UValue::FromPointer(nodes));
		nodeArrays = objects->CreateNodeArrays();
		EXPECT_TRUE(nodeArrays->AddNodeArray(kNodeArray, true, 0, 0, false));
	}

	std::array<float, 4> Value(uint32_t parameter) const
	{
		std::array<float, 4> value{};
		const Vyn::CGeom* geometry = scene->GetSector(kSector)->GetGeometry();
		EXPECT_TRUE(geometry->GetMaterialParam(kMaterial, parameter, value)) << parameter;
		return value;
	}

	VynXenon::CTextureSetPool pool;
	Vyn::CMaterialBinder binder;
	VynXenon::CVertexFormats formats{device};
	VynXenon::COcclusionQueries queries{device};
	VynXenon::CNullMeshLightSets lightSets;
	VynXenon::CBuiltinShaders builtins{{.effects = noEffects, .passes = passes, .formats = formats}};
	VynXenon::CMeshDraw draw{{.core = core, .binder = binder, .builtins = builtins, .queries = queries}};
	MaterialFakes::FakeEffects effects;
	MaterialFakes::FakeEffect effect{"Atmosphere", "Default", Parameters()};
	std::array<std::array<float, 4>, kParameters.size()> constants{};
	std::unique_ptr<Vyn::CSceneManager> scenes =
	    std::make_unique<Vyn::CSceneManager>(Vyn::SSceneServices{{device, queries, lightSets}, formats, effects},
	                                         Vyn::SSceneListServices{core, binder, draw}, 0);
	Vyn::CXboxScene* scene = nullptr;
	ScriptTest::CTestSymbols symbols;
	// The object system whose node arrays hold the atmosphere nodes.
	Obj::SNullObjectServices nullObjects;
	std::unique_ptr<Obj::CObjectSystem> objects = std::make_unique<Obj::CObjectSystem>(nullObjects.Services());
	NodeAr::CNodeArrayManager* nodeArrays = nullptr;
	App::CAtmosphereFunctions functions{scenes, objects};
};

void Numbers(Script::CArray& array, std::initializer_list<float> values)
{
	array.SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Float);
	uint32_t i = 0;
	for (float value : values)
		array.SetFloat(i++, value);
}

TEST(UpdateAtmosphere, TheNodesSectorTakesTheValuesAsMaterialParameters)
{
	AtmosphereFixture fixture;
	ASSERT_NE(fixture.scene, nullptr);
	LogTest::CLogCapture log;
	Script::CStruct params;
	params.AddChecksum("atmosphere"_crc, kSector);
	Script::CArray colour;
	Numbers(colour, {0.25f, 0.5f, 0.75f});
	params.AddArray(kColourAKey, &colour);
	params.AddFloat("phase"_crc, 1.5f);
	params.AddInteger("strength"_crc, 3);
	EXPECT_TRUE(fixture.functions.UpdateAtmosphere(&params, nullptr));
	EXPECT_EQ(fixture.Value(kColourA), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 0.0f}));
	EXPECT_EQ(fixture.Value(kPhase), (std::array<float, 4>{1.5f, 0.0f, 0.0f, 0.0f}));
	EXPECT_EQ(fixture.Value(kStrength), (std::array<float, 4>{3.0f, 0.0f, 0.0f, 0.0f}));
	EXPECT_EQ(fixture.Value(kColourB), (std::array<float, 4>{})) << "a value not given is left as it was";
	EXPECT_TRUE(log.Lines().empty());
}

TEST(UpdateAtmosphere, RefusesWhatItCannotApplyWithItsLine)
{
	struct Case
	{
		const char* what;
		uint32_t node;
		bool names; // the second colour is an array of names
		bool answer;
		const char* line;
	};
	const Case cases[] = {
	    {"no such node", "z_nowhere"_crc, false, false, "no atmosphere node"},
	    {"no atmosphere given", 0, false, false, "no atmosphere node 0x00000000"},
	    {"a node whose sector the scenes do not hold", kOtherNode, false, false, "is not in the loaded scenes"},
	    {"an array of names", kSector, true, true, "holds something other than numbers; left out"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		AtmosphereFixture fixture;
		ASSERT_NE(fixture.scene, nullptr);
		LogTest::CLogCapture log;
		Script::CStruct params;
		if (c.node != 0)
			params.AddChecksum("atmosphere"_crc, c.node);
		Script::CArray names;
		names.SetSizeAndType(2, Script::ESymbolType::Name);
		names.SetChecksum(0, "red"_crc);
		names.SetChecksum(1, "blue"_crc);
		if (c.names)
			params.AddArray(kColourBKey, &names);
		params.AddFloat("phase"_crc, 2.0f);
		EXPECT_EQ(fixture.functions.UpdateAtmosphere(&params, nullptr), c.answer);
		ASSERT_EQ(log.Lines().size(), 1u);
		EXPECT_NE(log.Lines()[0].text.find(c.line), std::string::npos) << log.Lines()[0].text;
		EXPECT_EQ(fixture.Value(kColourB), (std::array<float, 4>{}));
		// A refused call changes nothing; the array left out does not keep the other values from being written.
		EXPECT_EQ(fixture.Value(kPhase)[0], c.answer ? 2.0f : 0.0f);
	}
}

} // namespace AtmosphereScriptFunctionsTests
