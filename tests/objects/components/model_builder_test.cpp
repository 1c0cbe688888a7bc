// The model builder over a build script and part tables: two appearances built into models (which geoms each part
// adds, which materials take which colour), what an appearance names that the data lacks (left out and said), a
// visit that reports without building, the colour arithmetic, the skeleton and ragdoll swaps and asset removal of a
// part, and the appearance's part editing and encoding.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/ass_man.h"
#include "assets/null_services.h"
#include "core/crc.h"
#include "gel/scripting/compiler/qcomp.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/vm/script_text_loader.h"
#include "interpreter_test_util.h"
#include "log_capture.h"
#include "objects/components/model_appearance.h"
#include "objects/components/model_builder.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/null_services.h"
#include "render/scene/skeleton.h"
#include "render/scene/skeleton_assets.h"
#include "skeleton_image.h"

namespace ModelBuilderTests
{

using ScriptTest::Name;

std::string Hex(uint32_t value)
{
	char text[16];
	std::snprintf(text, sizeof(text), "%08X", value);
	return text;
}

// The build script and the part tables: a body, a shirt coloured by its own colour shift or by its desc's default,
// a guitar of two shapes (one mesh, or two meshes given as "mesh" and "mesh2") and a hat.
constexpr std::string_view kSource = R"(
script zub_build
	ModelAddGeom part = body
	ModelAddGeom part = shirt
	ModelAddGeom part = guitar
	ModelAddGeom part = hat
	GeomModulateColor part = shirt
	GeomReplaceTexture part = guitar
endscript

body = [
	{ desc_id = body_plain mesh = "body.mdl" }
]
shirt = [
	{ desc_id = shirt_tee mesh = "shirt.mdl" materials = [ cloth ] #0x3CCD46C2
		default_diffuse = [ { r = 255 g = 0 b = 0 } ] }
]
guitar = [
	{ desc_id = guitar_flat geomname = guitar mesh = "guitar_flat.mdl" REPLACE = "wood" WITH = "wood_dark" }
	{ desc_id = guitar_twin geomname = guitar mesh = "guitar_body.mdl" mesh2 = "guitar_neck.mdl" }
]
hat = [
	{ desc_id = hat_cap mesh = "hat.mdl" }
]

script zub_rig
	SetSkeleton part = rig
	SetRagdoll part = rig
endscript
script zub_drop_hat
	ModelRemoveAsset part = hat
endscript
rig = [
	{ desc_id = rig_same skeleton = alternative ragdoll = rag_four }
	{ desc_id = rig_small skeleton = small ragdoll = rag_two }
	{ desc_id = rig_own skeleton = guitarist }
]

appearance_blue = {
	body = { desc_id = body_plain }
	shirt = { desc_id = shirt_tee #0x0A52C339 = 0 h = 240 s = 100 v = 100 }
	guitar = { desc_id = guitar_flat }
	hat = { desc_id = hat_cap hide_geom }
}
appearance_red = {
	body = { desc_id = body_plain }
	shirt = { desc_id = shirt_tee }
	guitar = { desc_id = guitar_twin }
	hat = { desc_id = hat_cap }
}
appearance_broken = {
	body = { desc_id = body_plain }
	shirt = { desc_id = shirt_silk }
	guitar = { desc_id = guitar_flat }
	hat = { desc_id = hat_cap }
}
)";

// A geom that keeps the material parameters set on it; its one material is "cloth".
class CGeomProbe final : public Vyn::CGeom
{
public:
	void SetMaterialParam(uint32_t material, uint32_t parameter, std::span<const float> value) override
	{
		std::array<float, 4>& stored = params[{material, parameter}];
		for (size_t i = 0; i < stored.size() && i < value.size(); ++i)
			stored[i] = value[i];
	}
	bool GetMaterialParam(uint32_t material, uint32_t parameter, std::span<float> out) const override
	{
		const auto at = params.find({material, parameter});
		if (at == params.end())
			return false;
		for (size_t i = 0; i < out.size() && i < 4; ++i)
			out[i] = at->second[i];
		return true;
	}
	uint32_t GetMaterialList(std::span<uint32_t> out) const override
	{
		if (out.empty())
			return 0;
		out[0] = Name("cloth");
		return 1;
	}
	std::map<std::pair<uint32_t, uint32_t>, std::array<float, 4>> params;
};

// Model files by name: every one in `files` gives a probe geom.
class CModelFiles final : public Vyn::IModelGeomFactory, public Vyn::IModelAssets
{
public:
	Vyn::CGeom* CreateGeom(Vyn::CModelGeometry&, Vyn::CModel&, bool) override { return new CGeomProbe; }
	void DestroyGeom(Vyn::CGeom* geom) override { delete geom; }
	Vyn::CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle&) override
	{
		return files.contains(name) ? reinterpret_cast<Vyn::CModelGeometry*>(&m_geometry) : nullptr;
	}
	void* GetResource(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }

	std::set<uint32_t> files;

private:
	int m_geometry = 0;
};

class CBuilderWorld : public ScriptTest::CScriptWorld
{
public:
	CBuilderWorld()
	{
		for (const char* file :
		     {"body.mdl", "shirt.mdl", "guitar_flat.mdl", "guitar_body.mdl", "guitar_neck.mdl", "hat.mdl"})
			files.files.insert(Name(file));
		for (const char* member : {"ModelAddGeom", "GeomModulateColor", "GeomReplaceTexture", "SetSkeleton",
		                           "SetRagdoll", "ModelRemoveAsset"})
			table.AddMemberFunction(Name(member), Script::kNoMemberEntry);
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		EXPECT_TRUE(compiler.Compile(kSource, tokens, "builder.q"));
		EXPECT_TRUE(Script::LoadScriptTextFromMemory("builder.qb", tokens)) << Script::GetLastScriptTextError();
	}

	// The model `appearance` builds.
	void Build(const char* appearance)
	{
		Gfx::CModelAppearance look;
		ASSERT_TRUE(look.LoadGlobal(Name(appearance), true));
		Gfx::CModelBuilder builder(Name("guitarist"));
		builder.BuildModel(look, &model, nullptr, nullptr, nullptr, Name("zub_build"));
	}

	std::vector<uint32_t> GeomNames() const
	{
		std::vector<uint32_t> names;
		for (int i = 0; i < model.GetNumGeoms(); ++i)
			names.push_back(model.GetGeomName(i));
		return names;
	}

	// The shirt's cloth colour as the build left it; empty when it was never set.
	std::vector<float> ShirtColour() const
	{
		std::array<float, 4> colour{};
		if (!model.GetMaterialParam(Name("cloth"), 0x179A6A85, colour))
			return {};
		return {colour[0], colour[1], colour[2]};
	}

	CModelFiles files;
	Vyn::CNullModelGeometryInfo info;
	Vyn::CNullModelLightsTable lights;
	Vyn::CDictTextureReplacer textures;
	Vyn::CNullModelCollRefs collision;
	Vyn::SModelServices services{files, files, info, lights, textures, collision};
	Vyn::CXboxModel model{services};
};

TEST(ModelBuilder, TwoAppearancesSwitchGeomsAndColourTheShirt)
{
	struct SCase
	{
		const char* appearance;
		std::vector<const char*> geoms; // in the order they were added
		std::vector<float> shirt;
	};
	const SCase cases[] = {
	    // The hat is hidden; the shirt takes its own colour shift (blue), replacing the cloth's colour.
	    {"appearance_blue", {"body", "shirt", "guitar"}, {0.0f, 0.0f, 1.0f}},
	    // The twin guitar adds its two meshes under one geom name; the shirt takes its desc's default (red).
	    {"appearance_red", {"body", "shirt", "guitar", "guitar", "hat"}, {1.0f, 0.0f, 0.0f}},
	};
	for (const SCase& c : cases)
	{
		CBuilderWorld w;
		LogTest::CLogCapture log;
		w.Build(c.appearance);
		std::vector<uint32_t> expected;
		for (const char* geom : c.geoms)
			expected.push_back(Name(geom));
		EXPECT_EQ(w.GeomNames(), expected) << c.appearance;
		const std::vector<float> shirt = w.ShirtColour();
		ASSERT_EQ(shirt.size(), 3u) << c.appearance;
		for (size_t i = 0; i < 3; ++i)
			EXPECT_NEAR(shirt[i], c.shirt[i], 1e-5f) << c.appearance << " channel " << i;
	}
}

TEST(ModelBuilder, WhatTheDataLacksIsLeftOutAndSaid)
{
	CBuilderWorld w;
	w.files.files.erase(Name("hat.mdl"));
	LogTest::CLogCapture log;
	w.Build("appearance_broken");
	// The shirt's desc is missing and the hat's model too: body and guitar are built.
	EXPECT_EQ(w.GeomNames(), (std::vector<uint32_t>{Name("body"), Name("guitar")}));
	EXPECT_TRUE(log.Contains("names desc " + Hex(Name("shirt_silk")))) << log.Text();
	EXPECT_TRUE(log.Contains("no model \"hat.mdl\"")) << log.Text();
	// The flat guitar's texture replacement finds no texture: said, the model kept.
	EXPECT_TRUE(log.Contains("no texture \"wood\" to replace with \"wood_dark\"")) << log.Text();
}

// What a visit reports: every geom and texture the appearance asks for, nothing made.
class CRecordingVisitor final : public Gfx::IModelVisitor
{
public:
	bool VisitGeom(uint32_t, uint32_t geom, const char* mesh, const char*, uint32_t, uint32_t) override
	{
		seen.push_back(std::to_string(geom == Name("guitar")) + ":" + mesh);
		return true;
	}
	bool VisitTexture(uint32_t, const char* from, const char* to) override
	{
		seen.push_back(std::string(from) + ">" + to);
		return true;
	}
	std::vector<std::string> seen;
};

TEST(ModelBuilder, AVisitReportsGeomsAndTexturesWithoutBuilding)
{
	CBuilderWorld w;
	Gfx::CModelAppearance look;
	ASSERT_TRUE(look.LoadGlobal(Name("appearance_blue"), true));
	CRecordingVisitor visitor;
	Gfx::CModelBuilder builder(Name("guitarist"));
	builder.VisitModel(look, &w.model, nullptr, &visitor, nullptr, Name("zub_build"));
	EXPECT_EQ(visitor.seen,
	          (std::vector<std::string>{"0:body.mdl", "0:shirt.mdl", "1:guitar_flat.mdl", "wood>wood_dark"}));
	EXPECT_EQ(w.model.GetNumGeoms(), 0);
	EXPECT_TRUE(w.ShirtColour().empty()) << "a visit colours nothing";
}

TEST(ModelBuilder, ModulatingAColourDoublesItsValueOntoTheBase)
{
	struct SCase
	{
		int v;
		float base, expected;
	};
	// Grey of value 50 leaves the base as it is; value 100 doubles it, clamped at 1.
	const SCase cases[] = {{50, 0.4f, 0.4f}, {100, 0.4f, 0.8f}, {100, 0.7f, 1.0f}};
	for (const SCase& c : cases)
	{
		CBuilderWorld w;
		Script::CStruct params;
		params.AddInteger(Name("h"), 0);
		params.AddInteger(Name("s"), 0);
		params.AddInteger(Name("v"), c.v);
		params.AddInteger(Gfx::kAppearanceOwnColourKey, 0);
		Gfx::CModelAppearance look;
		ASSERT_TRUE(look.SetPart(Name("shirt"), Name("shirt_tee"), &params));
		// The tee's desc modulates instead of replacing, from a base colour saved before.
		Script::CStruct* desc = look.GetPartDesc(Name("shirt"));
		ASSERT_NE(desc, nullptr);
		desc->RemoveFlag(0x3CCD46C2);
		Script::CArray base;
		base.SetSizeAndType(1, Script::ESymbolType::Array);
		auto* entry = new Script::CArray;
		entry->SetSizeAndType(4, Script::ESymbolType::Float);
		for (uint32_t i = 0; i < 4; ++i)
			entry->SetFloat(i, c.base);
		base.SetArray(0, entry);
		desc->AddArray(Name("original_colors"), &base);
		Script::CleanUpArray(&base);
		ASSERT_TRUE(w.model.AddGeomFromFile(Name("shirt.mdl"), Name("shirt"), 0, true) != nullptr);

		Gfx::CModelBuilder builder(Name("guitarist"));
		// The colouring runs inside a build: a build script that only colours.
		Script::CQComp compiler;
		std::vector<uint8_t> tokens;
		ASSERT_TRUE(
		    compiler.Compile("script colour_only\n\tGeomModulateColor part = shirt\nendscript\n", tokens, "colour.q"));
		ASSERT_TRUE(Script::LoadScriptTextFromMemory("colour.qb", tokens));
		builder.BuildModel(look, &w.model, nullptr, nullptr, nullptr, Name("colour_only"));
		const std::vector<float> shirt = w.ShirtColour();
		ASSERT_EQ(shirt.size(), 3u);
		EXPECT_NEAR(shirt[0], c.expected, 1e-5f) << "v " << c.v << " base " << c.base;
	}
}

// A ragdoll component as the build sees it; its "ragdoll data" is a skeleton asset's bones.
class CFakeRagdoll final : public Obj::CBaseComponent, public Gfx::IBuildRagdoll
{
public:
	CFakeRagdoll() : CBaseComponent(Name("ragdoll")) {}
	void Update() override {}
	void InitFromStructure(Script::CStruct*) override {}
	int GetRagdollBoneCount() const override { return 4; }
	int RagdollBoneCountOf(const Ass::CAssetHandle& asset) const override
	{
		return static_cast<const Gfx::CSkeletonData*>(asset.GetData())->GetBoneCount();
	}
	void SetSkeletonName(uint32_t name) override { skeleton = name; }
	bool SetUpRagdoll(const Ass::CAssetHandle& asset, const Script::CStruct*, const Script::CStruct*, uint32_t) override
	{
		setUp = asset.GetAsset()->GetName();
		return true;
	}
	uint32_t skeleton = 0;
	uint32_t setUp = 0;
};

// Skeleton assets of four bones ("guitarist", "alternative", "rag_four") and of two ("small", "rag_two"), and
// assets standing for the hat's model and dictionary, loaded in the guitarist's context.
class CAssetWorld : public CBuilderWorld
{
public:
	CAssetWorld()
	{
		TestSupport::CSkeletonImage four;
		four.Bone(Name("root"), 0).Bone(Name("spine"), Name("root")).Bone(Name("arm"), Name("spine"));
		four.Bone(Name("hand"), Name("arm"));
		TestSupport::CSkeletonImage two;
		two.Bone(Name("root"), 0).Bone(Name("spine"), Name("root"));
		images = {four.Build(), two.Build()};
		const Ass::SAssetServices nulls = Ass::NullAssetServices();
		assets = std::make_unique<Ass::CAssMan>(Ass::SAssetServices{
		    nulls.render, skeletonAssets, nulls.physics, nulls.fonts, nulls.sound, nulls.nodeArrays, nulls.scripts});
		assets->PushContext(Name("guitarist"));
		for (const auto& [name, image] : {std::pair{"guitarist", 0},
		                                  {"alternative", 0},
		                                  {"rag_four", 0},
		                                  {"small", 1},
		                                  {"rag_two", 1},
		                                  {"hat.mdl", 1},
		                                  {"hat.tex", 1},
		                                  {"amp.tex", 1}})
			handles.push_back(assets->CreateAssetFromBuffer(Name(name), Ass::AssetType::kSkeleton, 0,
			                                                images[image].data(),
			                                                static_cast<uint32_t>(images[image].size())));
		assets->PopContext();
		for (Ass::CAssetHandle& handle : handles)
			EXPECT_NE(handle.GetData(), nullptr);
		skeleton = std::make_unique<Gfx::CSkeleton>(handles[0]);
		for (Ass::CAssetHandle& handle : handles)
			handle.Release();
	}
	~CAssetWorld()
	{
		skeleton.reset();
		assets.reset();
	}

	Gfx::CSkeletonAssets skeletonAssets{Ass::NullAnimationAssets()};
	std::vector<std::vector<uint8_t>> images;
	std::unique_ptr<Ass::CAssMan> assets;
	std::vector<Ass::CAssetHandle> handles;
	std::unique_ptr<Gfx::CSkeleton> skeleton;
};

TEST(ModelBuilder, SkeletonAndRagdollSwapsNeedTheSameBoneCount)
{
	struct SCase
	{
		const char* rig;
		const char* skeleton; // the skeleton after the build
		int swaps, setups;
	};
	const SCase cases[] = {
	    {"rig_same", "alternative", 1, 1},
	    // Two bones: neither the skeleton nor the ragdoll takes them.
	    {"rig_small", "guitarist", 0, 0},
	    // The skeleton it has already: no swap; no ragdoll named.
	    {"rig_own", "guitarist", 0, 0},
	};
	for (const SCase& c : cases)
	{
		CAssetWorld w;
		Gfx::CModelAppearance look;
		ASSERT_TRUE(look.SetPart(Name("rig"), Name(c.rig), nullptr));
		CFakeRagdoll ragdoll;
		Gfx::CModelBuilder builder(Name("guitarist"), w.assets.get());
		builder.BuildModel(look, &w.model, w.skeleton.get(), &ragdoll, nullptr, Name("zub_rig"));
		EXPECT_EQ(w.skeleton->GetSkeletonName(), Name(c.skeleton)) << c.rig;
		EXPECT_EQ(builder.GetSkeletonSwaps(), c.swaps) << c.rig;
		EXPECT_EQ(builder.GetRagdollSetups(), c.setups) << c.rig;
		EXPECT_EQ(ragdoll.skeleton, c.swaps != 0 ? Name("alternative") : 0u) << c.rig;
		EXPECT_EQ(ragdoll.setUp, c.setups != 0 ? Name("rag_four") : 0u) << c.rig;
	}

	// A visit swaps nothing.
	CAssetWorld w;
	Gfx::CModelAppearance look;
	ASSERT_TRUE(look.SetPart(Name("rig"), Name("rig_same"), nullptr));
	CFakeRagdoll ragdoll;
	CRecordingVisitor visitor;
	Gfx::CModelBuilder builder(Name("guitarist"), w.assets.get());
	builder.VisitModel(look, &w.model, w.skeleton.get(), &visitor, nullptr, Name("zub_rig"));
	EXPECT_EQ(w.skeleton->GetSkeletonName(), Name("guitarist"));
}

TEST(ModelBuilder, RemovingAPartsAssetsUnloadsItsMeshAndDictionary)
{
	CAssetWorld w;
	Gfx::CModelAppearance look;
	ASSERT_TRUE(look.SetPart(Name("hat"), Name("hat_cap"), nullptr));
	Gfx::CModelBuilder builder(Name("guitarist"), w.assets.get());
	builder.BuildModel(look, &w.model, nullptr, nullptr, nullptr, Name("zub_drop_hat"));
	w.assets->PushContext(Name("guitarist"));
	// The hat's model and its dictionary (its name with ".tex") go; another dictionary stays.
	EXPECT_FALSE(w.assets->IsAssetLoaded(Name("hat.mdl")));
	EXPECT_FALSE(w.assets->IsAssetLoaded(Name("hat.tex")));
	EXPECT_TRUE(w.assets->IsAssetLoaded(Name("amp.tex")));
	w.assets->PopContext();
}

TEST(ModelAppearance, PartsEditingAndTheWriteLimit)
{
	CBuilderWorld w;
	Gfx::CModelAppearance look;
	Script::CStruct hidden;
	hidden.AddInteger(Name("hide_geom"), 1);
	// A colour shift is stored only with the own-colour key at 0; a hidden part stays hidden when set again
	// without "hide_geom".
	ASSERT_TRUE(look.SetPart(Name("hat"), Name("hat_cap"), &hidden));
	Script::CStruct plain;
	plain.AddInteger(Name("h"), 10);
	ASSERT_TRUE(look.SetPart(Name("hat"), Name("hat_cap"), &plain));
	const Script::CStruct* hat = look.GetPartStruct(Name("hat"));
	ASSERT_NE(hat, nullptr);
	EXPECT_TRUE(hat->ContainsFlag(Name("hide_geom")));
	EXPECT_FALSE(hat->HasComponentNamed(Name("h")));
	EXPECT_EQ(Gfx::GetDescId(hat), Name("hat_cap"));

	// GetPart of an absent part fails; ClearPart of one succeeds and changes nothing.
	Script::CStruct params;
	params.AddChecksum(Name("part"), Name("shoes"));
	EXPECT_FALSE(look.CallMemberFunction(Name("GetPart"), &params, nullptr));
	EXPECT_TRUE(look.CallMemberFunction(Name("ClearPart"), &params, nullptr));
	EXPECT_NE(look.GetPartStruct(Name("hat")), nullptr);

	// An encoding past the limit drops the optional keys; one within it keeps them, and reads back the same.
	struct SCase
	{
		size_t padding;
		bool kept;
	};
	for (const SCase c : {SCase{10, true}, SCase{800, false}})
	{
		Gfx::CModelAppearance big(look);
		big.SetChecksum(0x3FA9B96E, Name("tuned"));
		Script::CStruct padded(big.Structure());
		padded.AddString(Name("notes"), std::string(c.padding, 'x').c_str());
		big.Load(&padded, false);
		std::vector<uint8_t> bytes(4096);
		const uint32_t written = big.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
		ASSERT_GT(written, 0u);
		EXPECT_EQ(bytes[written - 1], 0u);
		Gfx::CModelAppearance back;
		ASSERT_EQ(back.Read(bytes.data(), bytes.data() + written), bytes.data() + written);
		uint32_t tuned = 0;
		EXPECT_EQ(back.GetChecksum(0x3FA9B96E, &tuned), c.kept) << c.padding;
		EXPECT_EQ(Gfx::GetDescId(back.GetPartStruct(Name("hat"))), Name("hat_cap"));
	}
	// A truncated encoding is refused and leaves the appearance empty.
	std::vector<uint8_t> bytes(512);
	const uint32_t written = look.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
	Gfx::CModelAppearance back;
	EXPECT_EQ(back.Read(bytes.data(), bytes.data() + written / 2), nullptr);
	EXPECT_EQ(back.GetPartStruct(Name("hat")), nullptr);
}

} // namespace ModelBuilderTests
