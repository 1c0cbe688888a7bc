// The model component on a model of three named geoms: geom operations by key through its member table, what each
// frame's update submits (a hidden geom is not drawn, the display matrix), the scale sphere, the scale morph with a
// kept axis, the alpha blend and the camera-distance fade, colours, geom values and the rows not built.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../composite/composite_test_util.h"
#include "gel/scripting/loading/member_functions.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "log_capture.h"
#include "objects/components/model_component.h"
#include "objects/composite/null_services.h"
#include "objects/model/object_tracker.h"
#include "objects/system/composite_script_functions.h"
#include "objects/system/object_system.h"
#include "render/core/node_list.h"
#include "render/core/null_services.h"
#include "render/core/render_values.h"
#include "render/core/viewport_manager.h"
#include "render/platform/tex_dict.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/null_services.h"

namespace ModelComponentTests
{

using CompositeTest::Name;
using Obj::CModelComponent;

constexpr uint32_t kHead = Name("head");
constexpr uint32_t kBody = Name("body");
constexpr uint32_t kLegs = Name("legs");

// A geom of one material that keeps what the model gives it: whether it is switched on, the matrices it was drawn
// with while on, its sphere, colour and material parameters.
class CGeomProbe final : public Vyn::CGeom
{
public:
	void SetActive(bool on) override { active = on; }
	bool IsActive() const override { return active; }
	bool Render(const Mth::Matrix& world, const void*) override
	{
		if (active)
			drawn.push_back(world);
		return true;
	}
	Mth::Vector GetBoundingSphere() const override { return sphere; }
	void SetBoundingSphere(const Mth::Vector& value) override { sphere = value; }
	int SetColor(uint32_t value, int mesh) override
	{
		colour = value;
		return mesh;
	}
	void SetMaterialParam(uint32_t, uint32_t parameter, std::span<const float> value) override
	{
		params[parameter] = value.empty() ? 0.0f : value[0];
	}
	uint32_t GetMaterialList(std::span<uint32_t> out) const override
	{
		if (out.empty())
			return 0;
		out[0] = Name("paint");
		return 1;
	}
	bool GetMaterialParam(uint32_t, uint32_t parameter, std::span<float> out) const override
	{
		const auto at = params.find(parameter);
		if (at == params.end())
			return false;
		for (float& v : out)
			v = at->second;
		return true;
	}

	void SetLightGroup(uint32_t group) override { lightGroup = group; }
	void SetInstanceByte(uint8_t value) override { instanceByte = value; }
	int GetLastRenderFrame() const override { return lastDrawn; }
	void SetVisibility(uint32_t mask) override { visibility = mask; }
	uint32_t GetVisibility() const override { return visibility; }

	// A copy keeps the sphere and colour; it starts switched off, as a scene's copies do.
	std::unique_ptr<Vyn::CGeom> DoCloneForModel(bool, Vyn::CModel*, int) override
	{
		auto copy = std::make_unique<CGeomProbe>();
		copy->active = false;
		copy->sphere = sphere;
		copy->colour = colour;
		copy->copiedFrom = this;
		return copy;
	}
	bool UseTexturesOf(Vyn::CTexDict& dictionary) override
	{
		texturedBy = &dictionary;
		return true;
	}

	bool active = true;
	const CGeomProbe* copiedFrom = nullptr;
	const Vyn::CTexDict* texturedBy = nullptr;
	uint32_t visibility = 1;
	uint32_t lightGroup = 0;
	int instanceByte = -1;
	int lastDrawn = -1;
	std::vector<Mth::Matrix> drawn;
	Mth::Vector sphere{0.0f, 1.0f, 0.0f, 2.0f};
	uint32_t colour = 0;
	std::map<uint32_t, float> params;
};

// The models of the test objects: platform models over probe geoms, model files "head.mdl", "body.mdl" and
// "legs.mdl", and a frame step the test sets.
class CTestModels final : public Obj::IObjectModels, public Vyn::IModelGeomFactory, public Vyn::IModelAssets
{
public:
	Vyn::CModel* CreateModel() override { return new Vyn::CXboxModel(m_services); }
	void DestroyModel(Vyn::CModel* model) override
	{
		if (model != nullptr)
			model->ClearGeoms();
		delete model;
		++destroyed;
	}
	float FrameTime() override { return frameTime; }
	Vyn::CGeom* GetSectorGeom(uint32_t name) override
	{
		const auto found = sectors.find(name);
		return found != sectors.end() ? &found->second : nullptr;
	}
	Vyn::CTexDict* GetTexDict(uint32_t name) override
	{
		const auto found = dictionaries.find(name);
		return found != dictionaries.end() ? found->second : nullptr;
	}

	Vyn::CGeom* CreateGeom(Vyn::CModelGeometry&, Vyn::CModel&, bool) override
	{
		geoms.push_back(new CGeomProbe);
		return geoms.back();
	}
	void DestroyGeom(Vyn::CGeom* geom) override
	{
		std::erase(geoms, geom);
		delete geom;
	}
	Vyn::CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle&) override
	{
		return files.contains(name) ? reinterpret_cast<Vyn::CModelGeometry*>(&m_geometry) : nullptr;
	}
	void* GetResource(uint32_t, Ass::CAssetHandle&) override { return nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }

	float frameTime = 0.1f;
	int destroyed = 0;
	std::vector<CGeomProbe*> geoms;
	std::set<uint32_t> files{Name("head.mdl"), Name("body.mdl"), Name("legs.mdl")};
	// The level sectors' geoms, by sector name.
	std::map<uint32_t, CGeomProbe> sectors;
	// The loaded texture dictionaries, by asset name.
	std::map<uint32_t, Vyn::CTexDict*> dictionaries;

private:
	int m_geometry = 0;
	Vyn::CNullModelGeometryInfo m_info;
	Vyn::CNullModelLightsTable m_lights;
	Vyn::CDictTextureReplacer m_textures;
	Vyn::CNullModelCollRefs m_collision;
	Vyn::SModelServices m_services{*this, *this, m_info, m_lights, m_textures, m_collision};
};

// A current camera the test moves.
class CTestCamera final : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector* out) override
	{
		*out = position;
		return true;
	}
	bool GetCurrentCameraViewFactor(float* out) override
	{
		*out = 1.0f;
		return true;
	}
	bool GetClosestCameraPosition(const Mth::Vector&, Mth::Vector* out) override
	{
		return GetCurrentCameraPosition(out);
	}
	bool IsModelVisible(Obj::CCompositeObject&) override { return true; }
	int GetNumPlayers() override { return 1; }
	Mth::Vector position{0.0f, 0.0f, 100.0f, 1.0f};
};

// Viewports the test makes by name, each with its own visibility bit; no cameras are made.
class CTestViewports final : public Obj::IObjectCameras,
                             public Vyn::IViewportScript,
                             public Vyn::IViewportFactory,
                             public Vyn::IPresentCount
{
public:
	std::unique_ptr<Gfx::Camera> MakeCamera() override { return nullptr; }
	void DestroyCamera(std::unique_ptr<Gfx::Camera>) override {}
	Vyn::CViewportManager* Viewports() override { return &viewports; }
	const Script::CStruct* GetScreenData() override { return nullptr; }
	uint32_t GetChecksumGlobal(uint32_t) override { return 0; }
	float GetFloatGlobal(uint32_t) override { return 0.0f; }
	std::unique_ptr<Vyn::CViewport> Create(const Vyn::SViewportRect& rect) override
	{
		return std::make_unique<Vyn::CViewport>(rect);
	}
	uint64_t GetPresentCount() override { return 0; }

	Vyn::CNullEffectLibrary effects;
	Vyn::CRenderValues values{effects};
	Vyn::CViewportManager viewports{{*this, *this, *this, values}};
};

// An object with a model component whose model holds the geoms head, body and legs.
class CModelWorld
{
public:
	CModelWorld() : world(true, Services())
	{
		world.manager.RegisterComponent(Obj::kModelComponentType, &CModelComponent::Create, nullptr, "Model");
		object = world.manager.CreateEmptyCompositeObject();
		Script::CStruct structure;
		structure.AddChecksum(Name("component"), Obj::kModelComponentType);
		structure.AddString(Name("model"), "head.mdl");
		component = static_cast<CModelComponent*>(object->CreateComponent(&structure, nullptr));
		object->Finalize();
		model = component->GetModel();
		EXPECT_EQ(model->GetNumGeoms(), 1);
		// InitModel gave the file's geom no name; the test model's geoms are added by name.
		model->ClearGeoms();
		models.geoms.clear();
		for (const char* name : {"head", "body", "legs"})
			EXPECT_TRUE(Call("AddGeom", Args({{"name", name}}, {{"model", std::string(name) + ".mdl"}})));
	}

	Obj::SObjectServices Services()
	{
		Obj::SObjectServices services = nulls.Services();
		return {camera,
		        services.physics,
		        services.feelers,
		        services.lights,
		        services.screenElements,
		        services.skeletons,
		        viewports,
		        models};
	}

	// Parameters: checksums by name (an empty name makes an unnamed one) and strings.
	static Script::CStruct Args(std::initializer_list<std::pair<const char*, const char*>> checksums,
	                            std::initializer_list<std::pair<const char*, std::string>> strings = {})
	{
		Script::CStruct params;
		for (const auto& [key, value] : checksums)
			params.AddChecksum(*key != '\0' ? Name(key) : 0u, Name(value));
		for (const auto& [key, value] : strings)
			params.AddString(Name(key), value.c_str());
		return params;
	}

	// The member row `name` on the component, as a script's call reaches it.
	bool Call(const char* name, Script::CStruct params = {}) { return CallKey(Name(name), std::move(params)); }
	bool CallKey(uint32_t key, Script::CStruct params = {})
	{
		for (const Script::SMemberEntry& entry : CModelComponent::MemberTable())
			if (entry.method == key)
				return component->CallMemberFunctionEntry(entry, &params, nullptr) == 1;
		ADD_FAILURE() << std::hex << key << " is not a row of the table";
		return false;
	}

	CGeomProbe& Geom(int i) { return *models.geoms.at(static_cast<size_t>(i)); }

	Obj::SNullObjectServices nulls;
	CTestCamera camera;
	CTestModels models;
	CTestViewports viewports;
	CompositeTest::CCompositeWorld world;
	Obj::CCompositeObject* object = nullptr;
	CModelComponent* component = nullptr;
	Vyn::CModel* model = nullptr;
};

TEST(ModelComponent, GeomOperationsByKeyAndWhatIsDrawn)
{
	CModelWorld w;
	ASSERT_EQ(w.model->GetNumGeoms(), 3);
	EXPECT_EQ(w.model->GetGeomName(1), kBody);

	struct SStep
	{
		const char* call;
		const char* geom;
		bool headHidden, bodyHidden, legsHidden;
	};
	const SStep steps[] = {
	    {"SwitchOffAtomic", "body", false, true, false},     {"SwitchOffAtomic", "all", true, true, true},
	    {"SwitchOnAtomic", "legs", true, true, false},       {"SwitchOnAtomic", "all", false, false, false},
	    {"SwitchOffAtomic", "nothing", false, false, false},
	};
	for (const SStep& s : steps)
	{
		EXPECT_TRUE(w.Call(s.call, CModelWorld::Args({{"", s.geom}}))) << s.call << " " << s.geom;
		const bool hidden[] = {s.headHidden, s.bodyHidden, s.legsHidden};
		const char* names[] = {"head", "body", "legs"};
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(w.Call("AtomicIsHidden", CModelWorld::Args({{"", names[i]}})), hidden[i])
			    << s.call << " " << s.geom << ": " << names[i];
	}

	// A hidden geom is switched off when the model is drawn; the others are drawn at the display matrix, whose
	// translation is the object's position.
	EXPECT_TRUE(w.Call("SwitchOffAtomic", CModelWorld::Args({{"", "body"}})));
	w.object->SetPos(Mth::Vector(3.0f, 4.0f, 5.0f, 1.0f));
	w.component->Update();
	EXPECT_EQ(w.Geom(0).drawn.size(), 1u);
	EXPECT_TRUE(w.Geom(1).drawn.empty()) << "the hidden body";
	EXPECT_EQ(w.Geom(2).drawn.size(), 1u);
	EXPECT_EQ(w.Geom(0).drawn[0].GetPos().x, 3.0f);
	EXPECT_EQ(w.Geom(0).drawn[0].GetPos().z, 5.0f);
	EXPECT_TRUE(w.Call("Obj_IsRendered"));

	// A hidden object's model is not submitted at all.
	w.component->Hide(true);
	w.component->Update();
	EXPECT_EQ(w.Geom(0).drawn.size(), 1u);
	EXPECT_FALSE(w.Call("Obj_IsRendered"));
}

TEST(ModelComponent, EdgeCasesOfScaleBlendColourAndGeomValues)
{
	struct SCase
	{
		const char* what;
		void (*run)(CModelWorld& w);
	};
	const SCase cases[] = {
	    {"a scale of (2, 1, 1) doubles the stored radius; restoring gives it back",
	     [](CModelWorld& w)
	     {
		     const float stored = w.component->GetStoredSphere().w;
		     ASSERT_GT(stored, 0.0f);
		     w.component->ApplyScaling(false, Mth::Vector(2.0f, 1.0f, 1.0f, 1.0f));
		     EXPECT_FLOAT_EQ(w.component->GetBoundingSphere().w, stored * 2.0f);
		     EXPECT_FLOAT_EQ(w.model->GetScale().x, 2.0f);
		     EXPECT_TRUE(w.Call("Obj_RestoreBoundingSphere"));
		     EXPECT_FLOAT_EQ(w.component->GetBoundingSphere().w, stored);
	     }},
	    {"Obj_ApplyScaling without a scale resets the initial scale only; update_only leaves it",
	     [](CModelWorld& w)
	     {
		     w.component->ApplyScaling(false, Mth::Vector(2.0f, 2.0f, 2.0f, 1.0f));
		     EXPECT_TRUE(w.Call("Obj_ApplyScaling"));
		     EXPECT_FLOAT_EQ(w.model->GetScale().x, 2.0f);
		     EXPECT_FLOAT_EQ(w.component->GetInitialScale().x, 1.0f);
		     Script::CStruct params;
		     params.AddChecksum(0, Name("update_only"));
		     params.AddFloat(Name("scale"), 3.0f);
		     EXPECT_TRUE(w.Call("Obj_ApplyScaling", params));
		     EXPECT_FLOAT_EQ(w.model->GetScale().y, 3.0f);
		     EXPECT_FLOAT_EQ(w.component->GetInitialScale().y, 1.0f);
	     }},
	    {"a morph with blend_duration 0 stores its target and never applies it",
	     [](CModelWorld& w)
	     {
		     Script::CStruct params;
		     params.AddVector(Name("target_scale"), Mth::Vector(3.0f, 3.0f, 3.0f, 1.0f));
		     params.AddFloat(Name("blend_duration"), 0.0f);
		     EXPECT_TRUE(w.Call("Obj_MorphScaling", params));
		     EXPECT_FLOAT_EQ(w.component->GetMorphTarget().x, 3.0f);
		     for (int frame = 0; frame < 3; ++frame)
			     w.component->Update();
		     EXPECT_FLOAT_EQ(w.model->GetScale().x, 1.0f);
	     }},
	    {"with mask_y a morph from (1, 1, 1) to (2, 2, 2) leaves y as it is",
	     [](CModelWorld& w)
	     {
		     Script::CStruct mask;
		     mask.AddChecksum(0, Name("mask_y"));
		     EXPECT_TRUE(w.CallKey(0xD450E53F, mask));
		     w.component->StartScaleMorph(Mth::Vector(2.0f, 2.0f, 2.0f, 1.0f), 0.2f);
		     w.component->Update(); // half way at 0.1 s a frame
		     EXPECT_FLOAT_EQ(w.model->GetScale().x, 1.5f);
		     EXPECT_FLOAT_EQ(w.model->GetScale().y, 1.0f);
		     EXPECT_FLOAT_EQ(w.model->GetScale().z, 1.5f);
	     }},
	    {"Obj_SetColor with only h and s does nothing",
	     [](CModelWorld& w)
	     {
		     Script::CStruct params;
		     params.AddInteger(Name("h"), 120);
		     params.AddInteger(Name("s"), 100);
		     EXPECT_TRUE(w.Call("Obj_SetColor", params));
		     EXPECT_EQ(w.Geom(0).colour, 0u);
		     params.AddInteger(Name("v"), 100);
		     EXPECT_TRUE(w.Call("Obj_SetColor", params));
		     EXPECT_EQ(w.Geom(0).colour, 0xFF00FF00u) << "pure green, alpha 255";
	     }},
	    {"AddGeomValue fails on the fifth value and on a geom the model lacks",
	     [](CModelWorld& w)
	     {
		     EXPECT_FALSE(w.component->AddGeomValue(Name("arms"), 1.0f));
		     for (int i = 0; i < 4; ++i)
			     EXPECT_TRUE(w.component->AddGeomValue(kHead, static_cast<float>(i))) << i;
		     EXPECT_FALSE(w.component->AddGeomValue(kLegs, 9.0f));
		     EXPECT_EQ(w.component->GetGeomValueCount(), 4);
		     EXPECT_FLOAT_EQ(w.component->GetGeomValue(4), 3.0f);
	     }},
	    {"an alpha blend over 0.2 s reaches its target and writes every geom's materials",
	     [](CModelWorld& w)
	     {
		     Script::CStruct params;
		     params.AddFloat(Name("time"), 0.2f);
		     params.AddFloat(Name("from"), 1.0f);
		     params.AddFloat(Name("to"), 0.0f);
		     EXPECT_TRUE(w.Call("Obj_BlendAlpha", params));
		     w.component->Update();
		     EXPECT_FLOAT_EQ(w.component->GetAlpha(), 0.5f);
		     w.component->Update();
		     EXPECT_FLOAT_EQ(w.component->GetAlpha(), 0.0f);
		     EXPECT_FALSE(w.component->IsAlphaBlending());
		     EXPECT_FALSE(w.Call("Obj_BlendAlpha", {})) << "\"to\" is needed";
	     }},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.what);
		CModelWorld w;
		c.run(w);
	}
}

TEST(ModelComponent, DistanceFadeStartsFromNothingAndFadesInWhenTheCameraComesNear)
{
	CModelWorld w;
	Script::CStruct params;
	params.AddFloat(0, 10.0f);
	params.AddFloat(Name("fade_time"), 0.4f);
	EXPECT_TRUE(w.CallKey(0xBFA43A25, params));
	EXPECT_FALSE(w.CallKey(0xBFA43A25, {})) << "the distance is needed";

	// The materials of the legs have an alpha to write.
	w.Geom(2).params[Obj::kMaterialAlphaParam] = 0.5f;

	// The first frame, the camera 100 away: the alpha is 0 at once and no fade starts.
	w.component->Update();
	EXPECT_FLOAT_EQ(w.component->GetAlpha(), 0.0f);
	EXPECT_FLOAT_EQ(w.Geom(2).params[Obj::kMaterialAlphaParam], 0.0f);
	EXPECT_FALSE(w.component->IsAlphaBlending());

	// Within the distance: a fade in of 0.4 s, which advances a quarter in the frame it starts and each after.
	w.camera.position = Mth::Vector(0.0f, 0.0f, 5.0f, 1.0f);
	w.component->Update();
	EXPECT_TRUE(w.component->IsAlphaBlending());
	EXPECT_FLOAT_EQ(w.component->GetAlpha(), 0.25f);
	for (int frame = 0; frame < 3; ++frame)
		w.component->Update();
	EXPECT_FLOAT_EQ(w.component->GetAlpha(), 1.0f);
	EXPECT_FALSE(w.component->IsAlphaBlending());
	EXPECT_FLOAT_EQ(w.Geom(2).params[Obj::kMaterialAlphaParam], 1.0f) << "written to the materials";

	// Out again: a fade out.
	w.camera.position = Mth::Vector(0.0f, 0.0f, 50.0f, 1.0f);
	w.component->Update();
	EXPECT_TRUE(w.component->IsAlphaBlending());
	EXPECT_FLOAT_EQ(w.component->GetAlpha(), 0.75f);
}

TEST(ModelComponent, BeyondTheFarLevelOfDetailDistanceTheModelIsNotDrawn)
{
	struct SCase
	{
		float near, far, cameraZ;
		bool drawn;
	};
	// The object stands at the origin; (0, 0) sets no limit.
	const SCase cases[] = {
	    {0.0f, 0.0f, 500.0f, true},
	    {5.0f, 20.0f, 15.0f, true},
	    {5.0f, 20.0f, 20.0f, true},
	    {5.0f, 20.0f, 25.0f, false},
	};
	for (const SCase& c : cases)
	{
		CModelWorld w;
		w.component->SetLodDistances(c.near, c.far);
		w.camera.position = Mth::Vector(0.0f, 0.0f, c.cameraZ, 1.0f);
		w.component->Update();
		EXPECT_EQ(!w.Geom(0).drawn.empty(), c.drawn) << c.far << " at " << c.cameraZ;
	}

	// With the level of detail switched off (ToggleLOD) the far model draws; switched on again it does not.
	CModelWorld w;
	w.component->SetLodDistances(5.0f, 20.0f);
	w.camera.position = Mth::Vector(0.0f, 0.0f, 25.0f, 1.0f);
	w.world.manager.SetModelLodEnabled(false);
	w.component->Update();
	EXPECT_FALSE(w.Geom(0).drawn.empty());
	w.Geom(0).drawn.clear();
	w.world.manager.SetModelLodEnabled(true);
	w.component->Update();
	EXPECT_TRUE(w.Geom(0).drawn.empty());
}

TEST(ModelComponent, ModelsComeFromFilesAndGoWithTheComponent)
{
	int destroyed = 0;
	{
		CModelWorld w;
		// A model file that does not exist adds nothing and says so.
		LogTest::CLogCapture log;
		EXPECT_TRUE(w.Call("Obj_InitModel", CModelWorld::Args({}, {{"model", "chair.mdl"}})));
		EXPECT_EQ(w.model->GetNumGeoms(), 0);
		EXPECT_TRUE(log.Contains("no model \"chair.mdl\"")) << log.Text();
		// A path is looked for under the models folder, lower-cased.
		w.models.files.insert(Name("models\\z\\amp.mdl"));
		EXPECT_TRUE(w.Call("Obj_InitModel", CModelWorld::Args({}, {{"model", "Z\\Amp.mdl"}})));
		EXPECT_EQ(w.model->GetNumGeoms(), 1);
		// The outline follows the flag "on".
		EXPECT_TRUE(w.Call("Obj_SetOutlineFlag", CModelWorld::Args({{"", "on"}})));
		EXPECT_TRUE(w.model->HasOutline());
		EXPECT_TRUE(w.Call("Obj_SetOutlineFlag"));
		EXPECT_FALSE(w.model->HasOutline());
		EXPECT_TRUE(w.Call("SetWet"));
		EXPECT_TRUE(w.Call("IsWet"));
		EXPECT_TRUE(w.Call("SetDry"));
		EXPECT_FALSE(w.Call("IsWet"));
		Obj::DestroyObject(w.object);
		destroyed = w.models.destroyed;
	}
	EXPECT_EQ(destroyed, 1);
}

// The node lists' feedback reaches the players (the objects 0 and 1) through the script host: every submit dries
// both, and a script record of a player asks whether it is wet and, when it is not, makes it wet.
TEST(ModelComponent, TheNodeListFeedbackDriesAndWetsThePlayers)
{
	CModelWorld players[2];
	struct SHost final : Script::IScriptHost
	{
		Script::IScriptObject* GetObjectByID(uint32_t id) override { return id < 2 ? objects[id] : nullptr; }
		void RenderLoadingScreenIfActive() override {}
		bool PushAssetContext(uint32_t) override { return false; }
		void PopAssetContext() override {}
		Script::IScriptObject* objects[2] = {};
	} host;
	host.objects[0] = players[0].object;
	host.objects[1] = players[1].object;
	Script::CScriptSystem scripts({.host = host});
	Vyn::CFeedbackScripts feedback;
	for (CModelWorld& player : players)
		EXPECT_TRUE(player.Call("SetWet"));
	feedback.CallPlayerMembers(Vyn::kFeedbackSubmitMember);
	EXPECT_FALSE(players[0].component->IsWet());
	EXPECT_FALSE(players[1].component->IsWet());
	// The record's script is one the game does not define; the player's members run all the same.
	feedback.RunFeedbackScript(1, Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	EXPECT_FALSE(players[0].component->IsWet());
	EXPECT_TRUE(players[1].component->IsWet());
	// The feedback flag's member only asks.
	feedback.CallPlayerMembers(Vyn::kFeedbackObjectMember);
	EXPECT_TRUE(players[1].component->IsWet());
}

// A level object's model, and a model named by a sector, draw a copy of the sector's geom; "clonefrom" copies the
// geoms of another object's model, and a requested geom that object lacks ends the copying there.
TEST(ModelComponent, ModelsCopyLevelSectorsAndOtherObjectsGeoms)
{
	CModelWorld w;
	CGeomProbe& floor = w.models.sectors[Name("floor")];
	floor.sphere = Mth::Vector(1.0f, 2.0f, 3.0f, 9.0f);
	LogTest::CLogCapture log;

	Script::CStruct level;
	level.AddChecksum(Name("class"), Name("levelobject"));
	level.AddChecksum(Name("name"), Name("floor"));
	EXPECT_TRUE(w.Call("Obj_InitModel", std::move(level)));
	ASSERT_EQ(w.model->GetNumGeoms(), 1);
	auto& copy = static_cast<CGeomProbe&>(*w.model->GetGeomByIndex(0));
	EXPECT_EQ(copy.copiedFrom, &floor);
	EXPECT_TRUE(copy.active) << "the copy is switched on";
	EXPECT_EQ(w.model->GetGeomName(0), Name("floor"));
	EXPECT_TRUE(w.component->IsLevelObject());
	EXPECT_EQ(copy.lightGroup, Obj::kDefaultModelLightGroup);
	EXPECT_NE(w.component->SetLevelObjectColor(0xFF102030), 0);
	EXPECT_EQ(copy.colour, 0xFF102030u);
	EXPECT_EQ(floor.colour, 0u) << "the sector's own geom keeps its colour";

	// "model" as a checksum names a sector too, without making a level object; an unloaded sector adds nothing.
	for (const char* sector : {"floor", "ceiling"})
	{
		Script::CStruct named;
		named.AddChecksum(Name("model"), Name(sector));
		EXPECT_TRUE(w.Call("Obj_InitModel", std::move(named)));
		EXPECT_FALSE(w.component->IsLevelObject()) << sector;
		EXPECT_EQ(w.model->GetNumGeoms(), std::string_view(sector) == "floor" ? 1 : 0) << sector;
	}
	EXPECT_TRUE(log.Contains("is not loaded")) << log.Text();

	// A second object copies the first's geoms: those listed, up to the first the source lacks.
	Obj::CCompositeObject* other = w.world.manager.CreateEmptyCompositeObject();
	Script::CStruct structure;
	structure.AddChecksum(Name("component"), Obj::kModelComponentType);
	auto* otherModel = static_cast<CModelComponent*>(other->CreateComponent(&structure, nullptr));
	other->Finalize();
	EXPECT_TRUE(w.Call("Obj_InitModel", CModelWorld::Args({}, {})));
	for (const char* name : {"head", "body", "legs"})
		EXPECT_TRUE(w.Call("AddGeom", CModelWorld::Args({{"name", name}}, {{"model", std::string(name) + ".mdl"}})));
	struct SCase
	{
		std::vector<const char*> geoms; // none: every geom of the source
		std::vector<uint32_t> expected;
	};
	const SCase cases[] = {
	    {{}, {kHead, kBody, kLegs}},
	    {{"legs", "head"}, {kLegs, kHead}},
	    {{"body", "arms", "legs"}, {kBody}},
	};
	for (const SCase& c : cases)
	{
		Script::CStruct params;
		params.AddChecksum(Name("clonefrom"), w.object->GetId());
		Script::CArray names;
		if (!c.geoms.empty())
		{
			ASSERT_TRUE(names.SetSizeAndType(static_cast<uint32_t>(c.geoms.size()), Script::ESymbolType::Name));
			for (size_t i = 0; i < c.geoms.size(); ++i)
				names.SetChecksum(static_cast<uint32_t>(i), Name(c.geoms[i]));
			params.AddArray(Name("geoms"), &names);
		}
		otherModel->InitModel(&params);
		Vyn::CModel* made = otherModel->GetModel();
		ASSERT_EQ(made->GetNumGeoms(), static_cast<int>(c.expected.size())) << c.geoms.size();
		for (size_t i = 0; i < c.expected.size(); ++i)
		{
			EXPECT_EQ(made->GetGeomName(static_cast<int>(i)), c.expected[i]) << i;
			EXPECT_NE(static_cast<CGeomProbe*>(made->GetGeomByIndex(static_cast<int>(i)))->copiedFrom, nullptr);
		}
	}
}

// "texdict" names the loaded dictionary the clones take their textures from; a name no loaded dictionary has leaves
// the clones their source's textures and says so. The source's geoms are never retextured.
TEST(ModelComponent, ClonesTakeTheirTexturesFromTheNamedDictionary)
{
	CModelWorld w;
	Vyn::CTexDict crowd(Name("crowd_textures"));
	w.models.dictionaries[Name("crowd_textures")] = &crowd;
	EXPECT_TRUE(w.Call("Obj_InitModel", CModelWorld::Args({}, {})));
	for (const char* name : {"head", "body"})
		EXPECT_TRUE(w.Call("AddGeom", CModelWorld::Args({{"name", name}}, {{"model", std::string(name) + ".mdl"}})));

	struct SCase
	{
		const char* dictionary; // null: no "texdict"
		const Vyn::CTexDict* expected;
		bool logged;
	};
	const SCase cases[] = {
	    {nullptr, nullptr, false},
	    {"crowd_textures", &crowd, false},
	    {"band_textures", nullptr, true},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.dictionary != nullptr ? c.dictionary : "none");
		LogTest::CLogCapture log;
		Obj::CCompositeObject* other = w.world.manager.CreateEmptyCompositeObject();
		Script::CStruct structure;
		structure.AddChecksum(Name("component"), Obj::kModelComponentType);
		auto* otherModel = static_cast<CModelComponent*>(other->CreateComponent(&structure, nullptr));
		other->Finalize();
		Script::CStruct params;
		params.AddChecksum(Name("clonefrom"), w.object->GetId());
		if (c.dictionary != nullptr)
			params.AddChecksum(Name("texdict"), Name(c.dictionary));
		otherModel->InitModel(&params);
		Vyn::CModel* made = otherModel->GetModel();
		ASSERT_EQ(made->GetNumGeoms(), 2);
		for (int i = 0; i < 2; ++i)
		{
			EXPECT_EQ(static_cast<CGeomProbe*>(made->GetGeomByIndex(i))->texturedBy, c.expected) << i;
			EXPECT_EQ(static_cast<CGeomProbe*>(w.model->GetGeomByIndex(i))->texturedBy, nullptr) << i;
		}
		EXPECT_EQ(log.Contains("names no loaded texture dictionary"), c.logged) << log.Text();
	}
}

// A viewport is named by its index or by the name of a live viewport, whose own bit it stands for; a name no live
// viewport has changes nothing.
TEST(ModelComponent, VisibilityFollowsViewportsByIndexOrName)
{
	CModelWorld w;
	Vyn::CViewport* crowd = w.viewports.viewports.CreateViewport(Name("crowd_view"), 0, 0, nullptr);
	ASSERT_NE(crowd, nullptr);
	const uint32_t bit = crowd->GetBit();
	ASSERT_NE(bit, 0u);
	ASSERT_EQ(bit & 0x18u, 0u) << "a bit apart from those the steps give by index";
	w.model->SetVisibility(0x10);
	LogTest::CLogCapture log;
	struct SStep
	{
		const char* call;
		const char* name; // null: by index
		int32_t index;
		bool exclusive;
		uint32_t expected;
	};
	const SStep steps[] = {
	    {"Obj_SetVisibility", nullptr, 3, false, 0x18u},
	    {"Obj_SetVisibility", "crowd_view", 0, false, 0x18u | bit},
	    {"Obj_ClearVisibility", nullptr, 3, false, 0x10u | bit},
	    {"Obj_SetVisibility", "crowd_view", 0, true, bit},
	    {"Obj_SetVisibility", "backstage", 0, true, bit},
	    {"Obj_ClearVisibility", "crowd_view", 0, false, 0u},
	};
	for (const SStep& s : steps)
	{
		Script::CStruct params;
		if (s.name != nullptr)
			params.AddChecksum(Name("viewport"), Name(s.name));
		else
			params.AddInteger(Name("viewport"), s.index);
		if (s.exclusive)
			params.AddChecksum(0, Name("exclusive"));
		EXPECT_TRUE(w.Call(s.call, std::move(params)));
		EXPECT_EQ(w.model->GetVisibility(), s.expected) << s.call << " " << (s.name != nullptr ? s.name : "index");
	}
	EXPECT_TRUE(log.Contains("no live viewport")) << log.Text();
}

TEST(ModelComponent, ClearGeomKeepsTheOthersHideBitsAndGeomsTakeTheLightGroup)
{
	CModelWorld w;
	EXPECT_TRUE(w.Call("SwitchOffAtomic", CModelWorld::Args({{"", "legs"}})));
	EXPECT_TRUE(w.Call("ClearGeom", CModelWorld::Args({{"name", "body"}})));
	ASSERT_EQ(w.model->GetNumGeoms(), 2);
	EXPECT_EQ(w.model->GetGeomName(1), kLegs);
	EXPECT_TRUE(w.Call("AtomicIsHidden", CModelWorld::Args({{"", "legs"}}))) << "the legs' hide bit moved down";
	EXPECT_FALSE(w.Call("AtomicIsHidden", CModelWorld::Args({{"", "head"}})));
	EXPECT_TRUE(w.Call("ClearGeom", CModelWorld::Args({{"", "arms"}})));
	EXPECT_EQ(w.model->GetNumGeoms(), 2) << "no geom of that name: nothing removed";
	w.component->Update();
	EXPECT_EQ(w.Geom(0).drawn.size(), 1u);
	EXPECT_TRUE(w.Geom(1).drawn.empty()) << "the hidden legs stay undrawn";

	// AddGeom gives its own light group (the default one without); InitModel the structure's.
	EXPECT_EQ(w.Geom(0).lightGroup, Obj::kDefaultModelLightGroup);
	EXPECT_TRUE(
	    w.Call("AddGeom", CModelWorld::Args({{"name", "body"}, {"lightgroup", "stage"}}, {{"model", "body.mdl"}})));
	EXPECT_EQ(w.models.geoms.back()->lightGroup, Name("stage"));
	Script::CStruct structure =
	    CModelWorld::Args({{"lightgroup", "backline"}, {"", "RippleCreator"}}, {{"model", "legs.mdl"}});
	w.component->InitFromStructure(&structure);
	ASSERT_EQ(w.model->GetNumGeoms(), 1);
	EXPECT_EQ(w.models.geoms.back()->lightGroup, Name("backline"));
	EXPECT_TRUE(w.model->HasWaterInteraction());

	// Each frame the model learns whose it is and how it moves.
	w.object->SetVelocity(Mth::Vector(3.0f, 0.0f, 4.0f, 0.0f));
	w.component->Update();
	EXPECT_EQ(w.model->GetOwnerId(), w.object->GetId());
	EXPECT_FLOAT_EQ(w.model->GetVelocity().z, 4.0f);
	EXPECT_FLOAT_EQ(w.model->GetSpeed(), 5.0f);
	EXPECT_EQ(w.component->GetMaxGeomLevel(), -1) << "no geom was drawn by a render instance";

	// The geom index value reaches every geom as its instance byte; without "index" nothing changes.
	EXPECT_TRUE(w.CallKey(0x4C3A8AF8));
	EXPECT_EQ(w.Geom(0).instanceByte, -1);
	Script::CStruct index;
	index.AddInteger(Name("index"), 0x1207);
	EXPECT_TRUE(w.CallKey(0x4C3A8AF8, index));
	for (int i = 0; i < w.model->GetNumGeoms(); ++i)
		EXPECT_EQ(w.Geom(i).instanceByte, 0x07) << "geom " << i;
	EXPECT_EQ(w.component->SetLevelObjectColor(0xFF102030), 0) << "not a level object";
}

// An object's model is seen while a view listed one of its geoms for the last frame built: its last drawn frame at
// most one presented frame behind; never drawn, or drawn longer ago, it is not.
TEST(ModelComponent, AModelIsSeenOnlyRightAfterAViewDrewIt)
{
	CModelWorld w;
	EXPECT_FALSE(Obj::IsModelSeen(*w.object, 0)) << "never drawn";
	w.Geom(0).lastDrawn = 30;
	w.Geom(2).lastDrawn = 40;
	const struct
	{
		uint64_t present;
		bool seen;
	} cases[] = {{40, true}, {41, true}, {42, false}, {39, false}};
	for (const auto& c : cases)
		EXPECT_EQ(Obj::IsModelSeen(*w.object, c.present), c.seen) << "present count " << c.present;

	Obj::CCompositeObject* bare = w.world.manager.CreateEmptyCompositeObject();
	bare->Finalize();
	EXPECT_FALSE(Obj::IsModelSeen(*bare, 40)) << "no model component";
	Obj::DestroyObject(bare);
}

TEST(ModelComponent, ColourIsSetRememberedAndBlendedAtFixedTimes)
{
	CModelWorld w;
	// Off by default: a colour is kept but the geoms draw their own colours.
	w.component->SetColor(false, 1.0f, 0.0f, 0.0f, 0.5f);
	EXPECT_EQ(w.Geom(0).colour, 0u);
	w.component->SetColorEnabled(true);
	EXPECT_EQ(w.Geom(0).colour, 0x80000000u | 0xFFu) << "red, alpha 0x80";

	// With keep the remembered colour stays; the current one changes.
	w.component->SetColor(true, 0.0f, 1.0f, 0.0f, 0.5f);
	EXPECT_FLOAT_EQ(w.component->GetRememberedColor()[0], 1.0f);
	EXPECT_FLOAT_EQ(w.component->GetColor()[1], 1.0f);

	// A blend of 0.4 s at 0.1 s a frame: a quarter a frame, then the target and no more blending.
	struct SStep
	{
		float green, blue;
		bool blending;
	};
	w.component->BlendColorTo({0.0f, 0.0f, 1.0f, 0.5f}, 0.4f);
	const SStep steps[] = {{0.75f, 0.25f, true}, {0.5f, 0.5f, true}, {0.25f, 0.75f, true}, {0.0f, 1.0f, false}};
	for (const SStep& step : steps)
	{
		w.component->Update();
		EXPECT_NEAR(w.component->GetColor()[1], step.green, 1e-5f);
		EXPECT_NEAR(w.component->GetColor()[2], step.blue, 1e-5f);
		EXPECT_EQ(w.component->IsColorBlending(), step.blending);
	}
	EXPECT_EQ(w.Geom(2).colour, 0x80FF0000u) << "blue reached the geoms";

	// A blend of no time is the colour at once; a colour above 1 is clamped to the brightest byte.
	w.component->BlendColorTo({2.0f, 0.5f, 0.5f, 0.5f}, 0.0f);
	EXPECT_EQ(w.Geom(0).colour, 0x808080FFu);
	// Geoms a later InitModel adds take the colour too.
	Script::CStruct body = CModelWorld::Args({}, {{"model", "body.mdl"}});
	w.component->InitModel(&body);
	ASSERT_EQ(w.model->GetNumGeoms(), 1);
	EXPECT_EQ(w.models.geoms.back()->colour, 0x808080FFu);
	w.component->SetColorEnabled(false);
	EXPECT_FLOAT_EQ(w.component->GetColor()[0], 2.0f) << "switching off keeps the colour";
}

// MakeGemsVisibleOnAllViewports shows on every viewport the models of the objects whose tags hold "gem" (as a named
// tag or a flag) and leaves the others' viewports as they were.
TEST(ModelComponent, GemModelsAreShownOnEveryViewport)
{
	struct SCase
	{
		const char* what;
		const char* tag; // "name" a named tag, "flag" a tag flag, "other" another tag, "" no tags
		uint32_t visibility;
	};
	const SCase cases[] = {
	    {"a named gem tag", "name", 0xFFFFu},
	    {"a gem flag", "flag", 0xFFFFu},
	    {"another tag", "other", 0x2u},
	    {"no tags", "", 0x2u},
	};
	Obj::SNullObjectServices nulls;
	CTestCamera camera;
	CTestModels models;
	Obj::CTracker tracker;
	Obj::SObjectServices services = nulls.Services();
	Obj::CObjectSystem objects{Obj::SObjectServices{camera, services.physics, services.feelers, services.lights,
	                                                services.screenElements, services.skeletons, services.cameras,
	                                                models},
	                           tracker};
	EXPECT_FALSE(objects.CompositeFunctions().MakeGemsVisibleOnAllViewports(nullptr, nullptr)) << "no manager yet";
	Obj::CCompositeObjectManager* manager = objects.CreateCompositeObjects();
	manager->RegisterComponent(Obj::kModelComponentType, &CModelComponent::Create, nullptr, "Model");
	std::vector<Vyn::CModel*> made;
	for (const SCase& test : cases)
	{
		Obj::CCompositeObject* object = manager->CreateEmptyCompositeObject();
		Script::CStruct structure;
		structure.AddChecksum(Name("component"), Obj::kModelComponentType);
		structure.AddString(Name("model"), "head.mdl");
		auto* component = static_cast<CModelComponent*>(object->CreateComponent(&structure, nullptr));
		object->Finalize();
		if (std::string_view(test.tag) == "name")
			object->SetIntegerTag(Name("gem"), 1);
		else if (std::string_view(test.tag) == "flag")
		{
			Script::CStruct flag;
			flag.AddChecksum(0, Name("gem"));
			object->AppendTags(&flag);
		}
		else if (std::string_view(test.tag) == "other")
			object->SetIntegerTag(Name("gems"), 1);
		ASSERT_NE(component->GetModel(), nullptr) << test.what;
		component->GetModel()->SetVisibility(0x2u);
		made.push_back(component->GetModel());
	}
	EXPECT_TRUE(objects.CompositeFunctions().MakeGemsVisibleOnAllViewports(nullptr, nullptr));
	for (size_t i = 0; i < made.size(); ++i)
		EXPECT_EQ(made[i]->GetVisibility(), cases[i].visibility) << cases[i].what;
}

} // namespace ModelComponentTests
