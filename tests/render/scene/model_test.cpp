// Models: geom operations by name key on a model of three named geoms ("all" matching every geom), the hide mask and
// what Render switches on, scale, the bounding sphere, texture replacement names, geoms from model-geometry assets
// (and their refusals), model lights, collision sets and the engine's model factory.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "core/byte_reader.h"
#include "core/crc.h"
#include "log_capture.h"
#include "render/platform/bvs_debug.h"
#include "render/platform/tex_dict.h"
#include "render/scene/geom.h"
#include "render/scene/model.h"
#include "render/scene/null_services.h"
#include "render/scene/skeleton.h"
#include "skeleton_image.h"

namespace ModelTests
{

// Drives Vyn::CXboxModel over recording fakes and checks both its answers and what it asked of
// them. Rig binds a geom factory, asset lookup, geometry info, lights table, texture replacer and
// collision reference counter into one services object, and ThreeGeoms adds a model already
// holding three geoms. A test calls the model, then reads the public fields of the fakes to see
// which were reached and with which values. Where release matters, the model lives in an inner
// scope so that the counters can be read after it is gone but while the rig still stands.
constexpr uint32_t kHead = 0x1111;
constexpr uint32_t kBody = 0x2222;
constexpr uint32_t kLegs = 0x3333;

// A geom that records what a model asks of it.
class FakeGeom final : public Vyn::CGeom
{
public:
	// The sphere is centre xyz and radius w, by default a unit sphere at the origin. In the
	// initialisers the parameters shadow the members of the same names, so the move takes from the
	// parameter.
	explicit FakeGeom(Mth::Vector sphere = {0.0f, 0.0f, 0.0f, 1.0f}, std::vector<uint32_t> materials = {})
	    : sphere(sphere), materials(std::move(materials))
	{
	}

	int SetColor(uint32_t value, int meshIndex) override
	{
		// Only the last call is kept. The mesh index starts at 0, so a recorded -1 proves that the
		// call arrived and asked for every mesh.
		colour = value;
		colourMesh = meshIndex;
		return meshIndex;
	}
	void ClearColor() override { colour = 0; }
	// Returns the number written, not the number the geom has: a span shorter than the list cuts
	// it off without any sign.
	uint32_t GetMaterialList(std::span<uint32_t> out) const override
	{
		uint32_t n = 0;
		for (uint32_t m : materials)
			if (n < out.size())
				out[n++] = m;
		return n;
	}
	void SetMaterialParam(uint32_t material, uint32_t parameter, std::span<const float> value) override
	{
		// The floats are copied out because the span only views the caller's storage, which may be
		// gone when the test looks at them.
		params.push_back({material, parameter, std::vector<float>(value.begin(), value.end())});
	}
	bool GetMaterialParam(uint32_t material, uint32_t, std::span<float> out) const override
	{
		// Only the one material set in readable can be read, whatever the parameter asked for. It
		// starts at 0, so a geom listing only nonzero materials refuses every read until a test
		// sets it.
		if (material != readable)
			return false;
		// Fills 10, 11, 12, 13 and so on, so that a test can tell components that were read and
		// written back from the one the model replaced.
		for (std::size_t i = 0; i < out.size(); ++i)
			out[i] = static_cast<float>(i + 10);
		return true;
	}
	void SetActive(bool on) override { active = on; }
	bool IsActive() const override { return active; }
	Mth::Vector GetBoundingSphere() const override { return sphere; }
	void SetModelLights(Vyn::CModelLights* value) override { lights = value; }
	void SetInstanceFlag8000(bool on) override { flag8000 = on; }
	void SetOutlineFlag(bool on) override { outline = on; }
	int GetLastRenderFrame() const override { return lastFrame; }
	bool Render(const Mth::Matrix& world, const void*) override
	{
		// Records the matrix even when the geom is inactive, so being switched off and being
		// handed no matrix can be checked apart.
		rendered.push_back(world);
		return true;
	}

	struct SParam
	{
		uint32_t material;
		uint32_t parameter;
		std::vector<float> value;
	};
	Mth::Vector sphere;
	std::vector<uint32_t> materials;
	uint32_t readable = 0;
	uint32_t colour = 0;
	int colourMesh = 0;
	std::vector<SParam> params;
	bool active = true;
	Vyn::CModelLights* lights = nullptr;
	bool flag8000 = false;
	bool outline = false;
	// -1 stands for a geom that was never drawn.
	int lastFrame = -1;
	std::vector<Mth::Matrix> rendered;
};

// Makes fake geoms for geometries (the fake geometry is a plain tag) and keeps count of what is destroyed.
struct Factory final : Vyn::IModelGeomFactory
{
	Vyn::CGeom* CreateGeom(Vyn::CModelGeometry&, Vyn::CModel&, bool) override
	{
		// A refusal returns before the count, so made holds only geoms that really exist.
		if (refuse)
			return nullptr;
		++made;
		return new FakeGeom;
	}
	void DestroyGeom(Vyn::CGeom* geom) override
	{
		// Counts each geom handed in, whoever made it, so comparing with made is meaningful only
		// when all of them came from CreateGeom. The geom is deleted here, and pointers a test
		// kept to it dangle from then on.
		++destroyed;
		delete geom;
	}
	bool refuse = false;
	int made = 0;
	int destroyed = 0;
};

struct Assets final : Vyn::IModelAssets
{
	Vyn::CModelGeometry* GetModelGeometry(uint32_t name, Ass::CAssetHandle&) override
	{
		asked.push_back(name);
		// The address of a plain int passes for a geometry. It works only as a tag: nothing may
		// read through it, and the fake factory and geometry info leave their geometry argument
		// untouched.
		return name == kKnown ? reinterpret_cast<Vyn::CModelGeometry*>(&geometry) : nullptr;
	}
	void* GetResource(uint32_t name, Ass::CAssetHandle&) override { return name == kKnown ? &geometry : nullptr; }
	Vyn::CTexture* GetTexture(uint32_t, Ass::CAssetHandle&) override { return nullptr; }

	static constexpr uint32_t kKnown = 0xA55E7;
	int geometry = 0;
	std::vector<uint32_t> asked;
};

// Gives the same answers for every geometry. A test changes dict between two additions to give
// each geom a dictionary of its own; the mask and the info word are arbitrary values to be
// recognised when the model returns them.
struct GeometryInfo final : Vyn::IModelGeometryInfo
{
	Vyn::CTexDict* GetTexDict(const Vyn::CModelGeometry&) const override { return dict; }
	uint32_t GetFaceHideMask(const Vyn::CModelGeometry&) const override { return 0x30; }
	uint32_t GetInfoWord(const Vyn::CModelGeometry&) const override { return 77; }
	Vyn::CTexDict* dict = nullptr;
};

struct Lights final : Vyn::IModelLightsTable
{
	Vyn::CModelLights* CreateModelLights() override
	{
		++created;
		// Each call returns the same address, so a second creation shows only in the created
		// counter, never in the pointer. Like the geometry tag, it must not be read through.
		return reinterpret_cast<Vyn::CModelLights*>(&storage);
	}
	void ReleaseModelLights(Vyn::CModelLights*) override { ++released; }
	int storage = 0;
	int created = 0;
	int released = 0;
};

struct Replacer final : Vyn::IModelTextureReplacer
{
	bool ReplaceByName(Vyn::CTexDict& dict, const char* source, const char* target) override
	{
		// Source and target are joined as "source>target", so one comparison checks both names as
		// the model rewrote them. The result is whatever the test put in answer.
		calls.push_back({&dict, std::string(source) + ">" + target});
		return answer;
	}
	bool ReplaceByTexture(Vyn::CTexDict&, const char*, Vyn::CTexture&) override { return answer; }
	struct SCall
	{
		Vyn::CTexDict* dict;
		std::string text;
	};
	std::vector<SCall> calls;
	bool answer = true;
};

// A collision set answering a fixed hit.
struct CollSet final : Gfx::IModelCollCapsules
{
	CollSet(int bone, float depth, float parameter) : bone(bone), depth(depth), parameter(parameter) {}
	Gfx::SCapsuleSegmentHit TestSegment(const Mth::Line&, const Gfx::SCollSkeleton&, const Mth::Matrix&, uint32_t,
	                                    float, float) const override
	{
		// The depth is used again as the contact's x, so a test can see that the contact point
		// came from this set.
		return {bone, parameter, depth, {depth, 0.0f, 0.0f, 1.0f}, {}};
	}
	Gfx::SCapsuleHit TestCapsule(const Gfx::SCapsuleShape&, const Gfx::SCollSkeleton&, const Mth::Matrix&, uint32_t,
	                             float, float) const override
	{
		return {bone, parameter, depth};
	}
	Gfx::SCapsulePointHit TestPoint(const Mth::Vector&, const Gfx::SCollSkeleton&, const Mth::Matrix&, uint32_t, float,
	                                float) const override
	{
		return {bone, {parameter, 0.0f, 0.0f, 0.0f}};
	}
	Gfx::SCapsuleShape GetBoneCapsule(const Gfx::SCollSkeleton&, size_t, const Mth::Matrix&) const override
	{
		return {};
	}
	float GetBoneVolume(const Gfx::SCollSkeleton&, const Mth::Matrix&, uint32_t) const override
	{
		// Derived from the depth so that each set has a volume of its own: 0.5 gives 50.
		return depth * 100.0f;
	}
	bool EditCapsule(const Gfx::SCollSkeleton&, uint32_t, const Gfx::SCapsuleEdit&) override { return false; }
	int bone;
	float depth;
	float parameter;
};

// Counts the references per set.
struct CollRefs final : Vyn::IModelCollRefs
{
	bool AddRef(Gfx::IModelCollCapsules& set) override
	{
		// The map starts an unseen set at 0, so reading the count of a set never referenced gives
		// 0, and one release too many shows as -1.
		++refs[&set];
		return true;
	}
	void Release(Gfx::IModelCollCapsules& set) override { --refs[&set]; }
	// The shared set handed out for any skeleton (none when null), with one reference.
	Gfx::IModelCollCapsules* Acquire(const Gfx::SCollSkeleton&) override
	{
		// The reference taken here belongs to the caller, who must either keep it with the set or
		// release it.
		if (shared != nullptr)
			++refs[shared];
		return shared;
	}
	std::map<const Gfx::IModelCollCapsules*, int> refs;
	Gfx::IModelCollCapsules* shared = nullptr;
};

// The services refer to the fakes beside them, so they are declared last, once the fakes exist,
// and the rig has to outlive any model made over it.
struct Rig
{
	Factory factory;
	Assets assets;
	GeometryInfo info;
	Lights lights;
	Replacer replacer;
	CollRefs collision;
	Vyn::SModelServices services{factory, assets, info, lights, replacer, collision};
};

// A model of three named geoms: head, body, legs.
struct ThreeGeoms : Rig
{
	// The model and the vector are declared below but are already built when this body runs. Rig
	// is a base class so that the services exist before the model and are destroyed after it.
	ThreeGeoms()
	{
		for (uint32_t name : {kHead, kBody, kLegs})
		{
			auto* geom = new FakeGeom;
			geoms.push_back(geom);
			model.AddGeom(geom, name, false);
		}
	}
	Vyn::CXboxModel model{services};
	// For looking only: the fixture never deletes these, and they are in the model's list order,
	// so index i here is geom i there.
	std::vector<FakeGeom*> geoms;
};

TEST(Model, ConstructionState)
{
	Rig rig;
	Vyn::CXboxModel model(rig.services);
	EXPECT_EQ(model.GetRenderMode(), Vyn::kRenderModeNone);
	EXPECT_EQ(model.GetFlags(), Vyn::CModel::kFlagActive);
	EXPECT_EQ(model.GetFirstName(), Vyn::kModelUninitialized);
	EXPECT_EQ(model.GetBoneCount(), 0);
	EXPECT_EQ(model.GetNumGeoms(), 0);
	// Pins both key constants to the checksums of their words, so a change to the hash or to a
	// constant alone fails here.
	EXPECT_EQ(Crc::NameChecksum("all"), Vyn::kAllGeoms);
	EXPECT_EQ(Crc::NameChecksum("uninitialized"), Vyn::kModelUninitialized);
}

TEST(Model, GeomsAreListedInOrderAndTheFirstAddedDirectlyClearsTheFirstName)
{
	ThreeGeoms t;
	EXPECT_EQ(t.model.GetNumGeoms(), 3);
	EXPECT_EQ(t.model.GetGeomByIndex(1), t.geoms[1]);
	EXPECT_EQ(t.model.GetGeomByIndex(3), nullptr);
	EXPECT_EQ(t.model.GetGeomByName(kLegs), t.geoms[2]);
	EXPECT_EQ(t.model.GetGeomByName(0x9999), nullptr);
	EXPECT_EQ(t.model.GetGeomName(0), kHead);
	EXPECT_EQ(t.model.GetGeomName(-1), 0u);
	// Before any geom the first name is the "uninitialized" key. Adding a geom directly sets it to
	// 0, while adding one from a file sets it to the asset's name.
	EXPECT_EQ(t.model.GetFirstName(), 0u);
	EXPECT_EQ(t.model.GetRenderMode(), Vyn::kRenderModeGeoms);
	// A set bit means shown, despite the name: three geoms, none hidden, give binary 111.
	EXPECT_EQ(t.model.GetHideMask(), 0x7u);
}

// The outline reaches every geom, and a geom added while it is on takes it too.
TEST(Model, TheOutlineReachesEveryGeomAndLaterOnes)
{
	ThreeGeoms t;
	t.model.SetOutlineFlag(true);
	auto* later = new FakeGeom;
	t.model.AddGeom(later, 0x4444, false);
	for (const FakeGeom* geom : {t.geoms[0], t.geoms[1], t.geoms[2], later})
		EXPECT_TRUE(geom->outline);
	t.model.SetOutlineFlag(false);
	EXPECT_FALSE(t.geoms[2]->outline);
	EXPECT_FALSE(later->outline);
}

TEST(Model, GeomOperationsReachTheGeomsTheKeyNames)
{
	struct Case
	{
		const char* what;
		uint32_t key;
		bool matched;
		std::vector<bool> reached; // head, body, legs
	};
	const Case cases[] = {
	    {"one name", kBody, true, {false, true, false}},
	    {"all", Vyn::kAllGeoms, true, {true, true, true}},
	    {"no such name", 0x4444, false, {false, false, false}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// A fresh model for each case, so colours, hide bits and parameters of one key cannot leak
		// into the next.
		ThreeGeoms t;
		EXPECT_EQ(t.model.SetGeomColor(c.key, 1.0f, 0.5f, 0.0f), c.matched);
		EXPECT_EQ(t.model.HideGeom(c.key, true), c.matched);
		t.model.SetGeomMaterialParamScalar(c.key, 0xAB, 2.5f);
		for (std::size_t i = 0; i < 3; ++i)
		{
			// Red 255, green 0.5 x 255 + 0.5 = 128, blue 0, alpha 0xFF; every mesh (-1).
			EXPECT_EQ(t.geoms[i]->colour, c.reached[i] ? 0xFF0080FFu : 0u) << i;
			EXPECT_EQ(t.geoms[i]->colourMesh, c.reached[i] ? -1 : 0) << i;
			EXPECT_EQ(t.model.IsGeomHidden(t.model.GetGeomName(static_cast<int>(i))), c.reached[i]) << i;
			// Has to stop the test on failure, because params[0] is read just below.
			ASSERT_EQ(t.geoms[i]->params.size(), c.reached[i] ? 1u : 0u) << i;
			if (c.reached[i])
			{
				EXPECT_EQ(t.geoms[i]->params[0].parameter, Vyn::kMaterialParamScalar);
				EXPECT_EQ(t.geoms[i]->params[0].value[0], 2.5f);
			}
		}
		EXPECT_EQ(t.model.ClearGeomColor(c.key), c.matched);
		for (FakeGeom* geom : t.geoms)
			EXPECT_EQ(geom->colour, 0u);
		EXPECT_EQ(t.model.HideGeom(c.key, false), c.matched);
		// Showing again restores all three bits; for the key that matches nothing they never
		// changed.
		EXPECT_EQ(t.model.GetHideMask(), 0x7u);
	}
}

TEST(Model, MaterialParametersAreReadThenWrittenOnlyWhereTheReadSucceeds)
{
	ThreeGeoms t;
	t.geoms[0]->materials = {0xA, 0xB};
	t.geoms[0]->readable = 0xB;
	t.geoms[1]->materials = {0xB, 0xC};
	// The model reads four floats, replaces the first and writes them back. Material 0xB of the
	// first geom reads 10, 11, 12, 13 and is written as 5, 11, 12, 13; its 0xA and both materials
	// of the second geom cannot be read, so nothing is written for them.
	EXPECT_TRUE(t.model.SetGeomMaterialParam(Vyn::kAllGeoms, 0x77, 5.0f));
	ASSERT_EQ(t.geoms[0]->params.size(), 1u);
	EXPECT_EQ(t.geoms[0]->params[0].material, 0xBu);
	EXPECT_EQ(t.geoms[0]->params[0].value, (std::vector<float>{5.0f, 11.0f, 12.0f, 13.0f}));
	EXPECT_TRUE(t.geoms[1]->params.empty());

	std::vector<uint32_t> out(8);
	// The lists {A, B} and {B, C} give three entries, not four: a material shared by two geoms is
	// listed once, in the order first met.
	EXPECT_EQ(t.model.GetGeomMaterials(Vyn::kAllGeoms, out), 3u);
	EXPECT_EQ(out[0], 0xAu);
	EXPECT_EQ(out[1], 0xBu);
	EXPECT_EQ(out[2], 0xCu);

	Mth::Matrix uv;
	uv[0] = {1.0f, 2.0f, 3.0f, 4.0f};
	uv[1] = {5.0f, 6.0f, 7.0f, 8.0f};
	uv[2] = {9.0f, 10.0f, 11.0f, 12.0f};
	uv[3] = {13.0f, 14.0f, 15.0f, 16.0f};
	// Sends the x column of the four rows and then the y column, eight floats in all; z and w are
	// dropped. The legs list no materials and still get the parameter, so unlike
	// SetGeomMaterialParam this does not depend on the material list.
	EXPECT_TRUE(t.model.SetGeomUVMatrix(kLegs, 0xD, 1, uv));
	ASSERT_EQ(t.geoms[2]->params.size(), 1u);
	EXPECT_EQ(t.geoms[2]->params[0].parameter, Vyn::kMaterialParamUVMatrix1);
	EXPECT_EQ(t.geoms[2]->params[0].value, (std::vector<float>{1.0f, 5.0f, 9.0f, 13.0f, 2.0f, 6.0f, 10.0f, 14.0f}));
}

TEST(Model, HideBitsWrapAtThirtyTwoGeoms)
{
	Rig rig;
	Vyn::CXboxModel model(rig.services);
	for (uint32_t i = 0; i < 34; ++i)
		model.AddGeom(new FakeGeom, 100 + i, false);
	EXPECT_TRUE(model.HideGeom(100 + 33, true));
	// Geom 33 uses bit 33 mod 32 = 1, so the mask loses 0x2, the bit geom 1 uses as well. All
	// other bits are still set with 34 geoms in the list.
	EXPECT_EQ(model.GetHideMask(), ~0x2u);
}

TEST(Model, RenderSwitchesOffHiddenGeomsAndScalesTheWorldMatrix)
{
	ThreeGeoms t;
	t.model.HideGeom(kBody, true);
	t.model.SetScale({2.0f, 3.0f, 4.0f, 1.0f});
	Mth::Matrix world;
	// The odd w values, 7 here and 5 in the translation, are there to be replaced: the geoms must
	// receive w 0 on the axis and 1 on the translation, which is itself not scaled.
	world[0].w = 7.0f;
	world[3] = {10.0f, 20.0f, 30.0f, 5.0f};
	EXPECT_TRUE(t.model.Render(world, false, nullptr, nullptr));
	EXPECT_TRUE(t.geoms[0]->active);
	EXPECT_FALSE(t.geoms[1]->active);
	EXPECT_TRUE(t.geoms[2]->active);
	ASSERT_EQ(t.geoms[0]->rendered.size(), 1u);
	const Mth::Matrix& m = t.geoms[0]->rendered[0];
	EXPECT_EQ(m[0].x, 2.0f);
	EXPECT_EQ(m[0].w, 0.0f);
	EXPECT_EQ(m[1].y, 3.0f);
	EXPECT_EQ(m[2].z, 4.0f);
	EXPECT_EQ(m[3].x, 10.0f);
	EXPECT_EQ(m[3].w, 1.0f);

	// A hidden model switches every geom off (they still follow its matrix); a mode other than 0 also hands them
	// no matrix.
	t.model.SetHidden(true);
	EXPECT_FALSE(t.model.SetActive(true));
	t.model.Render(world, false, nullptr, nullptr);
	for (FakeGeom* geom : t.geoms)
	{
		EXPECT_FALSE(geom->active);
		EXPECT_EQ(geom->rendered.size(), 2u);
	}
	// Shown again first, so that the geoms going inactive below is due to the render mode alone.
	t.model.SetHidden(false);
	EXPECT_TRUE(t.model.SetRenderMode(Vyn::kRenderModeDebugBox));
	t.model.Render(world, false, nullptr, nullptr);
	EXPECT_FALSE(t.geoms[0]->active);
	EXPECT_EQ(t.geoms[0]->rendered.size(), 2u);
}

// The debug drawing as segments and boxes.
struct DebugLines final : Vyn::IDebugPrimitives
{
	struct Segment
	{
		Mth::Vector a, b;
		uint32_t colour;
	};
	void DrawSegment(const Mth::Vector& a, const Mth::Vector& b, uint32_t colour) override
	{
		segments.push_back({a, b, colour});
	}
	void DrawTriangle(const Mth::Vector&, const Mth::Vector&, const Mth::Vector&, uint32_t) override {}
	void DrawSphere(const Mth::Vector&, float, uint32_t) override {}
	void DrawBox(const Mth::Vector& minimum, const Mth::Vector& maximum, uint32_t colour) override
	{
		boxes.push_back({minimum, maximum, colour});
	}
	std::vector<Segment> segments;
	// A box reuses the segment record, with a as its minimum corner and b as its maximum.
	std::vector<Segment> boxes;
};

// Render mode 1 draws the skeleton (each bone's axes, a green segment to its parent) and mode 5, like any mode
// outside 0-6, a box of +-10 around the model, through the debug drawing; other modes draw nothing there.
TEST(Model, DebugModesDrawTheSkeletonOrABox)
{
	ThreeGeoms t;
	DebugLines debug;
	// Set after the model was built and still used by it: the model reads its services through a
	// reference, so debug has to outlive the renders below.
	t.services.debug = &debug;
	// A root at the origin and a child 2 up.
	TestSupport::CSkeletonImage image;
	image.Bone(Crc::NameChecksum("root"), 0)
	    .Bone(Crc::NameChecksum("child"), Crc::NameChecksum("root"), {0.0f, 2.0f, 0.0f, 1.0f}, 1);
	Gfx::CSkeletonData data;
	Core::SImageError error;
	ASSERT_TRUE(data.Load(image.Build(), true, error)) << error.Describe();
	Gfx::CSkeleton skeleton(data);
	// Must run before the render, which takes the bone positions from these matrices; the child's
	// offset of 2 up is checked below.
	skeleton.UpdateMatrices();
	const Vyn::SModelSkeleton view{.matrices = skeleton.GetMatrices(), .skeleton = &skeleton};
	Mth::Matrix world;
	world[3] = {10.0f, 0.0f, 0.0f, 1.0f};

	ASSERT_TRUE(t.model.SetRenderMode(Vyn::kRenderModeSkeleton));
	t.model.Render(world, false, &view, nullptr);
	ASSERT_EQ(debug.segments.size(), 7u); // three axes each, one segment to a parent
	// The axes of both bones take entries 0 to 5, so the parent segment is the last. It runs from
	// the child to the root, both moved by the world's x of 10.
	const DebugLines::Segment& toParent = debug.segments[6];
	EXPECT_EQ(toParent.colour, Vyn::kDebugSkeletonColour);
	EXPECT_FLOAT_EQ(toParent.a.x, 10.0f);
	EXPECT_FLOAT_EQ(toParent.a.y, 2.0f);
	EXPECT_FLOAT_EQ(toParent.b.y, 0.0f);
	EXPECT_FLOAT_EQ(debug.segments[1].b.y - debug.segments[1].a.y, Gfx::CSkeleton::kDebugAxisLength);
	EXPECT_TRUE(debug.boxes.empty());

	// 7 and -1 lie outside the known modes, yet setting them succeeds and they draw the same box.
	for (const int mode : {Vyn::kRenderModeDebugBox, 7, -1})
	{
		ASSERT_TRUE(t.model.SetRenderMode(mode));
		t.model.Render(world, false, &view, nullptr);
	}
	ASSERT_EQ(debug.boxes.size(), 3u);
	EXPECT_EQ(debug.boxes[0].colour, Vyn::kDebugBoxColour);
	// The box is centred on the model's position: x 10 gives 0 to 20, and y 0 reaches up to 10.
	EXPECT_FLOAT_EQ(debug.boxes[0].a.x, 0.0f);
	EXPECT_FLOAT_EQ(debug.boxes[0].b.x, 20.0f);
	EXPECT_FLOAT_EQ(debug.boxes[0].b.y, 10.0f);

	// Empties both lists in place; the services still point at this same object.
	debug = {};
	for (const int mode : {2, 3, 4, Vyn::kRenderModeNone})
	{
		ASSERT_TRUE(t.model.SetRenderMode(mode));
		t.model.Render(world, false, &view, nullptr);
	}
	EXPECT_TRUE(debug.segments.empty());
	EXPECT_TRUE(debug.boxes.empty());
}

TEST(Model, ScaleFlagFollowsXYZOnly)
{
	Rig rig;
	Vyn::CXboxModel model(rig.services);
	// The w of 5 must not count as a scale.
	model.SetScale({1.0f, 1.0f, 1.0f, 5.0f});
	EXPECT_EQ(model.GetFlags() & Vyn::CModel::kFlagScaled, 0);
	model.SetScale({1.0f, 1.5f, 1.0f, 1.0f});
	EXPECT_NE(model.GetFlags() & Vyn::CModel::kFlagScaled, 0);
}

TEST(Model, BoundingSpheres)
{
	struct Case
	{
		const char* what;
		Mth::Vector a, b, merged;
	};
	// Apart: the spheres cover x from -1 to 4, so the merged one has radius 5 / 2 = 2.5 and centre
	// 1.5. When one holds the other, the larger comes back unchanged, and equal centres, with no
	// direction between them, must work too.
	const Case cases[] = {
	    {"apart", {0, 0, 0, 1}, {3, 0, 0, 1}, {1.5f, 0, 0, 2.5f}},
	    {"first holds second", {0, 0, 0, 5}, {1, 0, 0, 1}, {0, 0, 0, 5}},
	    {"second holds first", {1, 0, 0, 1}, {0, 0, 0, 5}, {0, 0, 0, 5}},
	    {"same centre", {2, 2, 2, 1}, {2, 2, 2, 3}, {2, 2, 2, 3}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const Mth::Vector merged = Vyn::MergeSpheres(c.a, c.b);
		EXPECT_FLOAT_EQ(merged.x, c.merged.x);
		EXPECT_FLOAT_EQ(merged.y, c.merged.y);
		EXPECT_FLOAT_EQ(merged.z, c.merged.z);
		EXPECT_FLOAT_EQ(merged.w, c.merged.w);
	}

	Rig rig;
	Vyn::CXboxModel model(rig.services);
	EXPECT_EQ(model.GetBoundingSphere(), Mth::Vector(0.0f, 0.0f, 0.0f, 0.0f));
	Vyn::CModel base(rig.services);
	// The base class answers a fixed large sphere without looking at geoms, while an empty
	// CXboxModel answers all zeros.
	EXPECT_EQ(base.GetBoundingSphere(), Mth::Vector(0.0f, 36.0f, 0.0f, 1200.0f));

	// The cached sphere is dropped when a geom is added.
	model.AddGeom(new FakeGeom({0, 0, 0, 1}), 1, false);
	// This query also fills the cache; without it the check after the second geom would not notice
	// a stale sphere.
	EXPECT_EQ(model.GetBoundingSphere(), Mth::Vector(0.0f, 0.0f, 0.0f, 1.0f));
	model.AddGeom(new FakeGeom({3, 0, 0, 1}), 2, false);
	EXPECT_FLOAT_EQ(model.GetBoundingSphere().w, 2.5f);
}

TEST(Model, ReplaceTextureNamesAndWhichDictionariesAreAsked)
{
	Rig rig;
	Vyn::CTexDict dictA(1);
	Vyn::CTexDict dictB(2);
	Vyn::CXboxModel model(rig.services);
	// No dictionary to act on: false, nothing asked.
	model.AddGeom(new FakeGeom, kHead, false);
	EXPECT_FALSE(model.ReplaceTexture(Vyn::kAllGeoms, "Wood", "Metal.PNG", 0));
	EXPECT_TRUE(rig.replacer.calls.empty());

	// The dictionary is fetched when a geom is added from a file, so changing it between the two
	// additions gives each geom its own. The head, added directly, has none and is never asked.
	rig.info.dict = &dictA;
	ASSERT_NE(model.AddGeomFromFile(Assets::kKnown, kBody, 0, false), nullptr);
	rig.info.dict = &dictB;
	ASSERT_NE(model.AddGeomFromFile(Assets::kKnown, 0, 0, false), nullptr);

	// The body by name, and the geom without a name always.
	EXPECT_TRUE(model.ReplaceTexture(kBody, "Wood", "Metal.PNG", 0));
	ASSERT_EQ(rig.replacer.calls.size(), 2u);
	EXPECT_EQ(rig.replacer.calls[0].dict, &dictA);
	// The source is lowercased and given ".png" when it has no extension; the target is lowercased
	// and loses its extension.
	EXPECT_EQ(rig.replacer.calls[0].text, "wood.png>metal");
	EXPECT_EQ(rig.replacer.calls[1].dict, &dictB);
	rig.replacer.calls.clear();
	// No geom is called legs, so only the nameless one is asked. "Skin.DDS" already has an
	// extension and keeps it.
	EXPECT_TRUE(model.ReplaceTexture(kLegs, "Skin.DDS", "new", 0));
	ASSERT_EQ(rig.replacer.calls.size(), 1u);
	EXPECT_EQ(rig.replacer.calls[0].text, "skin.dds>new");
	rig.replacer.answer = false;
	EXPECT_FALSE(model.ReplaceTexture(Vyn::kAllGeoms, "a", "b", 0));
}

TEST(Model, GeomsFromModelGeometryAssets)
{
	Rig rig;
	{
		Vyn::CXboxModel model(rig.services);
		// Lights and the flag are requested before there is any geom, so the checks below show
		// that a geom takes both on when it is added.
		model.ApplyModelLights();
		model.SetInstanceFlag8000Request(true);
		auto* geom = static_cast<FakeGeom*>(model.AddGeomFromFile(Assets::kKnown, kHead, 0, false));
		ASSERT_NE(geom, nullptr);
		EXPECT_EQ(model.GetFirstName(), Assets::kKnown);
		EXPECT_EQ(model.GetFileGeomCount(), 1);
		EXPECT_NE(geom->lights, nullptr);
		EXPECT_TRUE(geom->flag8000);
		EXPECT_EQ(model.GetGeometryInfo(), 77u);
		EXPECT_EQ(model.GetFaceHideMask(), 0x30u);

		// A missing asset, a missing extra asset or a geom that cannot be made: null, nothing counted.
		EXPECT_EQ(model.AddGeomFromFile(0xBAD, kBody, 0, false), nullptr);
		// The fake knows no resource 0 either, so the success above with 0 shows that 0 means no
		// extra asset, while an unknown nonzero one fails the whole addition.
		EXPECT_EQ(model.AddGeomFromFile(Assets::kKnown, kBody, 0xBAD, false), nullptr);
		rig.factory.refuse = true;
		EXPECT_EQ(model.AddGeomFromFile(Assets::kKnown, kBody, 0, false), nullptr);
		EXPECT_EQ(model.GetNumGeoms(), 1);
		EXPECT_EQ(model.GetFileGeomCount(), 1);
		EXPECT_EQ(model.GetHideMask(), 0x1u);

		model.RemoveModelLights();
		EXPECT_EQ(geom->lights, nullptr);
		EXPECT_EQ(rig.lights.released, 1);
	}
	// Read after the scope closes, as it is the model's end that hands its geom back to the
	// factory.
	EXPECT_EQ(rig.factory.destroyed, rig.factory.made);
	EXPECT_EQ(rig.lights.created, 1);
}

TEST(Model, ModelLightsAreMadeOnceAndReleasedWithTheModel)
{
	Rig rig;
	{
		Vyn::CXboxModel model(rig.services);
		EXPECT_TRUE(model.ApplyModelLights());
		EXPECT_TRUE(model.ApplyModelLights());
		// The second call succeeds by keeping the lights already made.
		EXPECT_EQ(rig.lights.created, 1);
	}
	EXPECT_EQ(rig.lights.released, 1);
}

TEST(Model, LastRenderFrameIgnoresNeverDrawnGeoms)
{
	ThreeGeoms t;
	EXPECT_EQ(t.model.GetLastRenderFrame(), -1);
	t.geoms[0]->lastFrame = 12;
	t.geoms[2]->lastFrame = 40;
	// The latest frame wins, and the body's -1 does not disturb it.
	EXPECT_EQ(t.model.GetLastRenderFrame(), 40);
}

TEST(Model, CollisionSetsAreCountedAndQueriedInListOrder)
{
	CollSet deep(4, 0.5f, 0.9f);
	CollSet shallow(7, 0.2f, 0.1f);
	const Gfx::SCollSkeleton skeleton;
	const Mth::Matrix world;
	Rig rig;
	{
		Vyn::CXboxModel model(rig.services);
		EXPECT_FALSE(model.SetFirstGeomData(&deep)); // no geom to take it
		model.AddGeom(new FakeGeom, kHead, false);
		EXPECT_EQ(model.GetFirstGeomData(), nullptr);
		EXPECT_TRUE(model.SetFirstGeomData(&deep));
		EXPECT_FALSE(model.SetFirstGeomData(&shallow)); // the first entry keeps the set it has
		EXPECT_EQ(model.GetFirstGeomData(), &deep);
		EXPECT_EQ(rig.collision.refs[&deep], 1);
		EXPECT_EQ(rig.collision.refs[&shallow], 0);
		float depth = 0.0f;
		float parameter = 0.0f;
		Mth::Vector contact;
		EXPECT_EQ(model.FindNearestHit({}, skeleton, world, 0, 0.0f, 0.0f, depth, parameter, &contact), 4);
		EXPECT_EQ(depth, 0.5f);
		EXPECT_EQ(parameter, 0.9f);
		EXPECT_EQ(contact.x, 0.5f);
		// The last two outputs are in the opposite order to FindNearestHit: parameter first, then
		// depth. Both are floats, so swapping them would compile.
		EXPECT_EQ(model.FindNearestSphereHit({}, 1.0f, skeleton, world, 0, 0.0f, 0.0f, parameter, depth), 4);
		EXPECT_EQ(model.GetBoneVolume(skeleton, world, 0), 50.0f);
	}
	// The model gives the reference back with its geoms.
	EXPECT_EQ(rig.collision.refs[&deep], 0);

	// Bone volumes: the shared set is attached with one reference, only to a first geom without a set.
	rig.collision.shared = &shallow;
	{
		Vyn::CXboxModel model(rig.services);
		EXPECT_FALSE(model.SetBoneVolumes(skeleton)) << "no geom";
		// Acquire took the count to 1, and the failed attachment had to release it.
		EXPECT_EQ(rig.collision.refs[&shallow], 0) << "the acquired reference went back";
		model.AddGeom(new FakeGeom, kHead, false);
		EXPECT_TRUE(model.SetBoneVolumes(skeleton));
		EXPECT_EQ(model.GetFirstGeomData(), &shallow);
		EXPECT_EQ(rig.collision.refs[&shallow], 1);
		EXPECT_FALSE(model.SetBoneVolumes(skeleton)) << "the first geom keeps its set";
		// The refused call raised the count to 2 for a moment and gave its own reference back,
		// leaving the one the geom holds.
		EXPECT_EQ(rig.collision.refs[&shallow], 1);
	}
	EXPECT_EQ(rig.collision.refs[&shallow], 0);

	Vyn::CXboxModel empty(rig.services);
	Mth::Vector offset;
	// Without a collision set the answer is bone -1, and the volume is 0.
	EXPECT_EQ(empty.FindPointHit({}, skeleton, world, 0, 0.0f, 0.0f, offset), -1);
	EXPECT_EQ(empty.GetBoneVolume(skeleton, world, 0), 0.0f);
}

TEST(Model, VectorHelpers)
{
	const Mth::Vector r = Vyn::DegreesToRadians({180.0f, 90.0f, 0.0f, 1.0f});
	EXPECT_NEAR(r.x, 3.14159265f, 1e-5f);
	EXPECT_NEAR(r.y, 1.57079632f, 1e-5f);
	// Maps (x, y, z) to (-x, -z, y) and leaves w alone.
	EXPECT_EQ(Vyn::SwapExportAxes({1.0f, 2.0f, 3.0f, 0.0f}), Mth::Vector(-1.0f, -3.0f, 2.0f, 0.0f));
}

TEST(Model, NullServicesMakeNoGeomAndSaySo)
{
	// Declared before the services are used, since the messages checked at the end are logged
	// during the calls in between.
	LogTest::CLogCapture log;
	Vyn::CNullModelGeomFactory factory;
	Vyn::CNullModelAssets assets;
	Vyn::CNullModelGeometryInfo info;
	Vyn::CNullModelLightsTable lights;
	Vyn::CDictTextureReplacer textures;
	Vyn::CNullModelCollRefs collision;
	const Vyn::SModelServices services{factory, assets, info, lights, textures, collision};
	Vyn::CXboxModel model(services);
	EXPECT_EQ(model.AddGeomFromFile(1, 2, 0, false), nullptr);
	EXPECT_FALSE(model.ApplyModelLights());
	model.AddGeom(new FakeGeom, kHead, false);
	CollSet set(1, 0.0f, 0.0f);
	// There is a geom to take the set this time; the refusal comes from the null reference
	// counter, and a set without a reference is not kept.
	EXPECT_FALSE(model.SetFirstGeomData(&set));
	EXPECT_EQ(model.GetFirstGeomData(), nullptr);
	EXPECT_TRUE(log.Contains("model collision capsules: not built in this version"));
	EXPECT_TRUE(log.Contains("model geometry: not built in this version"));
	EXPECT_TRUE(log.Contains("model lights: not built in this version"));
}

TEST(Model, AssetsAreTakenOnlyOfTheirOwnType)
{
	AssetTest::SManagerRig rig;
	alignas(16) uint8_t bytes[64] = {};
	const uint32_t kMesh = 0x5E51;
	const uint32_t kImage = 0x1A6E;
	ASSERT_FALSE(rig.Manager().CreateAssetFromBuffer(kMesh, Ass::AssetType::kSkin, 0, bytes, 32).IsEmpty());
	ASSERT_FALSE(rig.Manager().CreateAssetFromBuffer(kImage, Ass::AssetType::kImage, 0, bytes + 32, 32).IsEmpty());
	// The checks below rely on creation order, made[0] being the mesh and made[1] the image, so
	// the count is asserted before indexing.
	ASSERT_EQ(rig.m_render.made.size(), 2u);
	Ass::CAssMan* manager = &rig.Manager();
	Vyn::CModelAssets assets(manager);

	Ass::CAssetHandle handle;
	EXPECT_EQ(static_cast<void*>(assets.GetModelGeometry(kMesh, handle)), rig.m_render.made[0].get());
	EXPECT_FALSE(handle.IsEmpty());
	// An image is not a model geometry, nor a mesh a texture: refused with the handle released.
	EXPECT_EQ(assets.GetModelGeometry(kImage, handle), nullptr);
	EXPECT_TRUE(handle.IsEmpty());
	EXPECT_EQ(assets.GetTexture(kMesh, handle), nullptr);
	EXPECT_TRUE(handle.IsEmpty());
	EXPECT_EQ(static_cast<void*>(assets.GetTexture(kImage, handle)), rig.m_render.made[1].get());
	EXPECT_EQ(assets.GetResource(kMesh, handle), rig.m_render.made[0].get());
	EXPECT_EQ(assets.GetModelGeometry(0xDEAD, handle), nullptr);
	EXPECT_TRUE(handle.IsEmpty());
}

} // namespace ModelTests
