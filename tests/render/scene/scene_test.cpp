// Scenes parsed from scene images: sectors and geometries over their meshes, the sector table's size, the mesh
// lists, refusals of images whose counts, offsets or mesh indices are wrong, and sectors added, removed, cloned and
// switched at run time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../platform/material_fakes.h"
#include "../render_test_device.h"
#include "render/platform/occlusion_query.h"
#include "render/platform/vertex_format.h"
#include "render/scene/scene.h"
#include "scene_test_image.h"

namespace SceneTests
{

using SceneTestImage::SSceneImageDesc;
using SceneTestImage::SSceneLayout;
using SceneTestImage::SSectorImage;

// Drives a scene through its life on a recording device: parsed from image bytes, looked up,
// edited, committed and released. Tests describe a scene, usually through TwoSectors, have it
// written as an image and parse that through SceneFixture; the refusal cases spoil the bytes
// between those two steps. Many tests end by counting live buffers, which shows that each mesh
// buffer has one release. Sector changes take two stages: flags mark what is pending, and a commit
// on the scene carries it out. Pointers to sectors and meshes are borrowed from the scene and die
// with it or with their sector.
constexpr uint32_t kMaterial = 0x1234;
constexpr uint32_t kFloor = 0xF100;
constexpr uint32_t kBackdrop = 0xBAC0;

// Four vertices drawn as the strip 0 1 2 3, which is two triangles. It names kMaterial, which
// TwoSectors puts into the material section.
MeshTestImage::SMeshImage Quad()
{
	MeshTestImage::SMeshImage mesh;
	mesh.material = kMaterial;
	mesh.vertexWords = MeshTestImage::NumberedVertices(4);
	mesh.indices = {0, 1, 2, 3};
	return mesh;
}

// Two sectors: the floor with two meshes, the backdrop with one.
SSceneImageDesc TwoSectors()
{
	// The order fixes the mesh numbers the tests rely on: the floor has meshes 0 and 1, the
	// backdrop mesh 2. The backdrop's box is moved to x 5 to 6 so that a box test can pick it out
	// from the floor.
	SSceneImageDesc desc;
	desc.materialSection = SceneTestImage::MaterialSection({kMaterial});
	SSectorImage floor;
	floor.name = kFloor;
	floor.meshes = {Quad(), Quad()};
	SSectorImage backdrop;
	backdrop.name = kBackdrop;
	backdrop.boxMin[0] = 5.0f;
	backdrop.boxMax[0] = 6.0f;
	backdrop.meshes = {Quad()};
	desc.sectors = {floor, backdrop};
	return desc;
}

struct SceneFixture
{
	// Declared before everything that refers to it, so it outlives the formats, queries and
	// services. Tests declare their scenes after the fixture for the same reason.
	RenderTestSupport::RecordingDevice made;
	VynXenon::CVertexFormats formats{made.device};
	VynXenon::COcclusionQueries queries{made.device};
	VynXenon::CNullMeshLightSets lightSets;
	MaterialFakes::FakeEffects effects;
	Vyn::SSceneServices services{{made.device, queries, lightSets}, formats, effects};

	// Reports a refusal through a null result and the error without failing the test, which the
	// refusal cases need. The light group set here is the one parsed sectors are expected to
	// carry.
	std::unique_ptr<Vyn::CXboxScene> Parse(const std::vector<uint8_t>& image, Core::SImageError& error,
	                                       bool sky = false)
	{
		Vyn::SSceneParse parse;
		parse.sky = sky;
		parse.defaultLightGroup = 0x1167;
		return Vyn::CXboxScene::Parse(image, parse, services, error);
	}
	// For images that should parse: a refusal fails the test with the error's text, but null is
	// still returned, so callers assert before using the scene.
	std::unique_ptr<Vyn::CXboxScene> Parse(const SSceneImageDesc& desc)
	{
		Core::SImageError error;
		auto scene = Parse(SceneTestImage::WriteSceneImage(desc), error);
		EXPECT_NE(scene, nullptr) << error.Describe();
		return scene;
	}
	// Live device resources that are not the formats' declarations: the buffers meshes hold.
	size_t LiveBuffers() const { return made.device.GetLiveResourceCount() - formats.GetFormatCount(); }
};

// The cast is unchecked and the result is dereferenced, so the sector must have a geometry, as the
// sectors of TwoSectors do; one fresh from CreateSector has been given none.
Vyn::CPlatGeom& GeomOf(const Vyn::CSector& sector) { return *static_cast<Vyn::CPlatGeom*>(sector.GetGeometry()); }

TEST(Scene, SectorsAndGeometriesAreBuiltOverTheirMeshes)
{
	SceneFixture fixture;
	auto scene = fixture.Parse(TwoSectors());
	ASSERT_NE(scene, nullptr);
	// Two sectors give 2 bits, that is 4 table places.
	EXPECT_EQ(scene->GetTableBits(), 2u);
	ASSERT_EQ(scene->GetMeshes().size(), 3u);
	for (const auto& mesh : scene->GetMeshes())
		EXPECT_TRUE(mesh->IsDrawable());

	Vyn::CSector* floor = scene->GetSector(kFloor);
	Vyn::CSector* backdrop = scene->GetSector(kBackdrop);
	ASSERT_NE(floor, nullptr);
	ASSERT_NE(backdrop, nullptr);
	EXPECT_EQ(scene->GetSector(0xDEAD), nullptr);
	// Tells a parsed sector from a cloned one, which does not carry this flag.
	EXPECT_NE(floor->GetFlags() & Vyn::kSectorInImage, 0u);
	EXPECT_EQ(floor->GetFlags() & Vyn::kSectorSky, 0u);
	EXPECT_EQ(floor->GetLightGroup(), 0x1167u);
	EXPECT_EQ(floor->GetPieceA(), -1);

	// Meshes go to the geometries in image order, each knowing its place and its owner.
	const auto floorMeshes = GeomOf(*floor).GetMeshes();
	ASSERT_EQ(floorMeshes.size(), 2u);
	EXPECT_EQ(floorMeshes[0], scene->GetMeshes()[0].get());
	EXPECT_EQ(floorMeshes[1], scene->GetMeshes()[1].get());
	// The index counts within the geometry from 0, not within the scene; the pointer comparisons
	// above use the scene's numbering.
	EXPECT_EQ(floorMeshes[1]->indexInGeom, 1);
	EXPECT_EQ(floorMeshes[1]->owner, floor->GetGeometry());
	ASSERT_EQ(GeomOf(*backdrop).GetMeshes().size(), 1u);
	EXPECT_EQ(GeomOf(*backdrop).GetMeshes()[0], scene->GetMeshes()[2].get());
	EXPECT_EQ(GeomOf(*backdrop).GetSectorChecksum(), kBackdrop);
	EXPECT_FLOAT_EQ(backdrop->GetBoundingBox().minimum.x, 5.0f);

	// The image's mesh list and the header's sphere.
	ASSERT_EQ(scene->GetMeshList().size(), 3u);
	EXPECT_EQ(scene->GetMeshList()[2], scene->GetMeshes()[2].get());
	EXPECT_FLOAT_EQ(scene->GetBoundingSphere().x, 0.0f);
	// The radius is the square root of 3, the distance from the centre to a corner of a cube
	// reaching from -1 to 1.
	EXPECT_NEAR(scene->GetBoundingSphere().w, 1.7320508f, 1e-5f);

	// A scene going gives every mesh buffer back.
	scene.reset();
	EXPECT_EQ(fixture.LiveBuffers(), 0u);
}

TEST(Scene, SectorTableSizeFollowsTheSectorCount)
{
	struct SCase
	{
		uint32_t sectors;
		uint32_t bits;
	};
	// In each case 2 to the power of the bits is at least twice the sector count: 3 sectors give
	// 8, 40 give 128 rather than 64, and none still gives 2.
	for (const SCase& c : {SCase{0, 1}, SCase{3, 3}, SCase{40, 7}})
	{
		SceneFixture fixture;
		SSceneImageDesc desc;
		for (uint32_t i = 0; i < c.sectors; ++i)
		{
			SSectorImage sector;
			// The names have to differ, since sectors are found by name.
			sector.name = 0x100 + i;
			desc.sectors.push_back(sector);
		}
		auto scene = fixture.Parse(desc);
		ASSERT_NE(scene, nullptr);
		EXPECT_EQ(scene->GetTableBits(), c.bits) << c.sectors;
		EXPECT_EQ(scene->GetSectors().size(), c.sectors);
		// These sectors have no meshes, so the list stays empty even with 40 of them.
		EXPECT_TRUE(scene->GetMeshList().empty());
	}
}

TEST(Scene, SecondListEntriesOfAllOnesAreNone)
{
	SceneFixture fixture;
	SSceneImageDesc desc = TwoSectors();
	// An entry of all ones keeps its place as a null pointer instead of being skipped, so list
	// positions still match the image and readers must check each entry for null.
	desc.secondList = {2, 0xFFFFFFFFu, 0};
	auto scene = fixture.Parse(desc);
	ASSERT_NE(scene, nullptr);
	ASSERT_EQ(scene->GetSecondList().size(), 3u);
	EXPECT_EQ(scene->GetSecondList()[0], scene->GetMeshes()[2].get());
	EXPECT_EQ(scene->GetSecondList()[1], nullptr);
	EXPECT_EQ(scene->GetSecondList()[2], scene->GetMeshes()[0].get());
}

TEST(Scene, SkySceneMarksItsSectors)
{
	SceneFixture fixture;
	Core::SImageError error;
	auto scene = fixture.Parse(SceneTestImage::WriteSceneImage(TwoSectors()), error, true);
	ASSERT_NE(scene, nullptr);
	// The sky choice comes from the parse parameters, not from the image: the same description
	// without it leaves the sector flag clear. It marks the scene as well as its sectors.
	EXPECT_NE(scene->GetFlags() & Vyn::kSceneSky, 0u);
	EXPECT_NE(scene->GetSector(kFloor)->GetFlags() & Vyn::kSectorSky, 0u);
}

TEST(Scene, EmbeddedTextureDictionaryIsReadOnlyWhenTheFirstWordNamesOne)
{
	SceneFixture fixture;
	SSceneImageDesc desc = TwoSectors();
	auto plain = fixture.Parse(desc);
	ASSERT_NE(plain, nullptr);
	EXPECT_FALSE(plain->GetEmbeddedTexDict().present);

	desc.texDict = true;
	desc.texDictRecords = {{1, 2, 3, 4}, {5, 6, 7, 8}};
	auto withDictionary = fixture.Parse(desc);
	ASSERT_NE(withDictionary, nullptr);
	ASSERT_TRUE(withDictionary->GetEmbeddedTexDict().present);
	ASSERT_EQ(withDictionary->GetEmbeddedTexDict().records.size(), 2u);
	// The last word of the second record shows that both records were read whole and in order.
	EXPECT_EQ(withDictionary->GetEmbeddedTexDict().records[1][3], 8u);
}

TEST(Scene, WithoutAMeshTableTheListIsBuiltFromTheGeometriesSortedByMaterial)
{
	SceneFixture fixture;
	SSceneImageDesc desc = TwoSectors();
	desc.meshTable = false;
	desc.materialSection = SceneTestImage::MaterialSection({kMaterial, 0x5678});
	// Gives mesh 0 a material of its own, so that sorting can move it away from its place in the
	// image.
	desc.sectors[0].meshes[0].material = 0x5678;
	auto scene = fixture.Parse(desc);
	ASSERT_NE(scene, nullptr);
	EXPECT_TRUE(scene->GetMeshList().empty());
	// The priority has to be set before Register, which builds and sorts the list; until then the
	// list is empty. The material is listed in the section above, so the lookup finds it.
	const_cast<VynXenon::CMaterialSection&>(scene->GetMaterials()).FindMaterial(0x5678)->sortPriority = 1.0f;
	scene->Register(0x77);
	EXPECT_EQ(scene->GetIdentifier(), 0x77u);
	ASSERT_EQ(scene->GetMeshList().size(), 3u);
	// Mesh 0 would come first in image order. Its material's higher priority puts it behind the
	// two kMaterial meshes.
	EXPECT_EQ(scene->GetMeshList()[2], scene->GetMeshes()[0].get());
}

// Each case spoils one part of a sound image; the scene is refused with the fault named.
TEST(Scene, ImagesWithWrongCountsOffsetsOrIndicesAreRefused)
{
	using VynXenon::kSceneHeaderBytes;
	struct SCase
	{
		const char* name;
		std::function<void(std::vector<uint8_t>&, const SSceneLayout&)> spoil;
		Core::EImageFault fault;
		const char* what;
	};
	const auto put = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value)
	{ SceneTestImage::Put32(bytes, at, value); };
	// The offsets come from the layout, and adding kGeomRecordBytes reaches the backdrop's
	// geometry. With three meshes the last index is 2, so 3 is the first list entry refused. In
	// the second list 0xFFFFFFFF means none, so 0xFFFFFFFE is used as an index past the end.
	// Setting the backdrop's first mesh to 0 makes it claim a mesh the floor already owns.
	const SCase cases[] = {
	    {"bad magic", [&](auto& b, const auto& l) { put(b, l.header - 8, 0xCAFEBABE); }, Core::EImageFault::Refused,
	     "scene magic"},
	    {"sector count past the image",
	     [&](auto& b, const auto& l) { put(b, l.header + VynXenon::kSceneHeaderSectorCount, 5000); },
	     Core::EImageFault::ArrayPastEnd, "sectors"},
	    {"sector array outside the image",
	     [&](auto& b, const auto& l) { put(b, l.header + VynXenon::kSceneHeaderSectors, 0x7FFFFFF0); },
	     Core::EImageFault::OffsetPastEnd, "sectors"},
	    {"geometry mesh count past the mesh array",
	     [&](auto& b, const auto& l) { put(b, l.geoms + VynXenon::kGeomRecordBytes + VynXenon::kGeomMeshCount, 200); },
	     Core::EImageFault::ArrayPastEnd, "meshes"},
	    {"geometry mesh count above a byte's index",
	     [&](auto& b, const auto& l) { put(b, l.geoms + VynXenon::kGeomMeshCount, 0x10000); },
	     Core::EImageFault::Refused, "geometry"},
	    {"geometry naming another's meshes",
	     [&](auto& b, const auto& l) { put(b, l.geoms + VynXenon::kGeomRecordBytes + VynXenon::kGeomFirstMesh, 0); },
	     Core::EImageFault::Refused, "geometry"},
	    {"mesh-list entry past the meshes", [&](auto& b, const auto& l) { put(b, l.meshList + 4, 3); },
	     Core::EImageFault::Refused, "mesh list"},
	    {"mesh-list count past the image",
	     [&](auto& b, const auto& l) { put(b, l.header + VynXenon::kSceneHeaderMeshListCount, 0x40000000); },
	     Core::EImageFault::ArrayPastEnd, "mesh list"},
	    {"second-list entry past the meshes", [&](auto& b, const auto& l) { put(b, l.secondList, 0xFFFFFFFE); },
	     Core::EImageFault::Refused, "second mesh list"},
	    {"mesh record offset outside the image",
	     [&](auto& b, const auto& l) { put(b, l.meshes + VynXenon::kStoredIndexData, 0x7FFFFFF0); },
	     Core::EImageFault::OffsetPastEnd, ""},
	    {"header cut short", [&](auto& b, const auto& l) { b.resize(l.header + kSceneHeaderBytes - 4); },
	     Core::EImageFault::Truncated, "scene header"},
	    {"embedded dictionary outside the image",
	     [&](auto& b, const auto&) { put(b, VynXenon::kSceneFileTexDict, 0x7FFFFFF0); },
	     Core::EImageFault::OffsetPastEnd, "embedded texture dictionary"},
	};
	for (const SCase& c : cases)
	{
		// A new fixture for each case keeps one case's live buffers out of the next one's count.
		SceneFixture fixture;
		SSceneImageDesc desc = TwoSectors();
		// The second list needs one entry, or the case that overwrites it would have no word of
		// its own to spoil.
		desc.secondList = {0};
		SSceneLayout layout;
		std::vector<uint8_t> image = SceneTestImage::WriteSceneImage(desc, &layout);
		c.spoil(image, layout);
		Core::SImageError error;
		EXPECT_EQ(fixture.Parse(image, error), nullptr) << c.name;
		EXPECT_EQ(error.fault, c.fault) << c.name << ": " << error.Describe();
		// An empty name means that the case checks the fault kind alone.
		if (*c.what != '\0')
		{
			// The name may be in either of two places, the error's what or its field. The field
			// can be null, so it is tested before it is compared.
			EXPECT_TRUE(std::string(error.what) == c.what ||
			            (error.field != nullptr && error.field == std::string(c.what)))
			    << c.name << ": " << error.Describe();
		}
		// A refusal can come after some meshes already have buffers, so a failed parse has to
		// release whatever it made.
		EXPECT_EQ(fixture.LiveBuffers(), 0u) << c.name;
	}
}

TEST(Scene, SectorsAreAddedAndRemovedAtRunTime)
{
	SceneFixture fixture;
	auto scene = fixture.Parse(TwoSectors());
	ASSERT_NE(scene, nullptr);

	// Added: found under its name; removed: gone at once.
	std::unique_ptr<Vyn::CSector> made = scene->CreateSector();
	// The name is set before adding because the scene files the sector under it.
	made->SetName(0xADD);
	// The scene takes ownership and hands back a plain pointer, which is valid until the sector is
	// removed.
	Vyn::CSector* added = scene->AddSector(std::move(made));
	EXPECT_EQ(scene->GetSector(0xADD), added);
	EXPECT_EQ(added->GetFlags() & 0xFF000000u, 0xFF000000u);
	// This sector is not in use, so it is deleted within the call; true means gone now, and the
	// pointer from AddSector must not be used afterwards.
	EXPECT_TRUE(scene->RemoveSector(0xADD));
	EXPECT_EQ(scene->GetSector(0xADD), nullptr);

	// Removing a sector deletes its geometry, which gives its meshes' buffers back.
	const size_t before = fixture.LiveBuffers();
	EXPECT_TRUE(scene->RemoveSector(kBackdrop));
	EXPECT_EQ(scene->GetSector(kBackdrop), nullptr);
	EXPECT_EQ(fixture.LiveBuffers(), before - 2); // one vertex and one index buffer
	// The removed mesh also leaves the scene's mesh list, which would otherwise keep a pointer to
	// a deleted mesh.
	EXPECT_EQ(scene->GetMeshList().size(), 2u);

	// A sector in use is only marked, and goes at the next commit.
	Vyn::CSector* floor = scene->GetSector(kFloor);
	// Being in use is what makes a removal wait; without this flag the floor would go at once, as
	// the backdrop did.
	floor->SetFlags(Vyn::kSectorInUse);
	// False means deferred, not failed: the sector stays in the table with its pointer valid until
	// the commit.
	EXPECT_FALSE(scene->RemoveSector(floor));
	EXPECT_EQ(scene->GetSector(kFloor), floor);
	EXPECT_NE(floor->GetFlags() & Vyn::kSectorRemovePending, 0u);
	EXPECT_NE(scene->GetFlags() & Vyn::kSceneChangesPending, 0u);
	scene->CommitIfPending();
	EXPECT_EQ(scene->GetSector(kFloor), nullptr);
	EXPECT_EQ(scene->GetFlags() & Vyn::kSceneChangesPending, 0u);
	// The scene itself is still alive, so it is the deletion of the sectors that released the
	// buffers.
	EXPECT_EQ(fixture.LiveBuffers(), 0u);
}

TEST(Scene, CommitTurnsPendingAddsIntoSectorsInUse)
{
	SceneFixture fixture;
	auto scene = fixture.Parse(TwoSectors());
	ASSERT_NE(scene, nullptr);
	Vyn::CSector* floor = scene->GetSector(kFloor);
	Vyn::CSector* backdrop = scene->GetSector(kBackdrop);
	floor->SetFlags(Vyn::kSectorAddPending | Vyn::kSectorMark);
	backdrop->SetFlags(Vyn::kSectorToggledOut);
	// The commit is called directly, so the outcome does not rest on the scene's own pending flag.
	scene->CommitSectorChanges({});
	// Comparing three masked bits with one checks both directions: in use is set, while the
	// pending add and the mark are cleared.
	EXPECT_EQ(floor->GetFlags() & (Vyn::kSectorAddPending | Vyn::kSectorInUse | Vyn::kSectorMark), Vyn::kSectorInUse);
	EXPECT_EQ(backdrop->GetFlags() & Vyn::kSectorToggledOut, 0u);
}

TEST(Scene, ClonedSectorCopiesItsMeshesIntoTheTargetScene)
{
	SceneFixture fixture;
	auto scene = fixture.Parse(TwoSectors());
	auto other = fixture.Parse(TwoSectors());
	ASSERT_NE(scene, nullptr);
	ASSERT_NE(other, nullptr);
	// An unknown source name gives 0 before a target matters, so the null target here does no
	// harm.
	EXPECT_EQ(scene->CloneSector(0xDEAD, nullptr, false, 0x1, 0x2), 0u);

	// On success the result is the clone's name, which is the last argument.
	EXPECT_EQ(scene->CloneSector(kFloor, other.get(), true, 0, 0xC10E), 0xC10Eu);
	Vyn::CSector* clone = other->GetSector(0xC10E);
	ASSERT_NE(clone, nullptr);
	EXPECT_EQ(clone->GetFlags() & Vyn::kSectorInImage, 0u);
	// The clone can already be found by name in the target, although the target still has a commit
	// outstanding.
	EXPECT_NE(other->GetFlags() & Vyn::kSceneChangesPending, 0u);
	const auto meshes = GeomOf(*clone).GetMeshes();
	ASSERT_EQ(meshes.size(), 2u);
	EXPECT_NE(meshes[0], GeomOf(*scene->GetSector(kFloor)).GetMeshes()[0]);
	// The target's own three meshes and the two copies are in the list at once, without waiting
	// for the commit.
	EXPECT_EQ(other->GetMeshList().size(), 5u);
	EXPECT_TRUE(meshes[0]->IsDrawable());

	// The clone outlives its source's scene.
	scene.reset();
	EXPECT_TRUE(meshes[0]->IsDrawable());
	// The clone's meshes belong to this scene, so the pointers held above are not used after it
	// goes. A count of zero shows that two scenes releasing in turn left nothing behind.
	other.reset();
	EXPECT_EQ(fixture.LiveBuffers(), 0u);
}

TEST(Scene, SectorsInABoxAreSwitchedAndTheirMeshesFollow)
{
	SceneFixture fixture;
	auto scene = fixture.Parse(TwoSectors());
	ASSERT_NE(scene, nullptr);
	Vyn::SGeomBox box;
	box.minimum = {4.0f, 0.0f, 0.0f, 1.0f};
	box.maximum = {5.0f, 1.0f, 1.0f, 1.0f}; // touches the backdrop only
	// The box ends at x 5 where the backdrop begins, so sharing just a face is enough to be
	// switched.
	scene->ActivateSectorsInBox(box, false);
	EXPECT_TRUE(scene->GetSector(kFloor)->IsActive());
	Vyn::CSector* backdrop = scene->GetSector(kBackdrop);
	EXPECT_FALSE(backdrop->IsActive());
	// Switching the sector also clears the on flag of its meshes, and switching it back sets the
	// flag again.
	EXPECT_EQ(GeomOf(*backdrop).GetMeshes()[0]->flags & VynXenon::kMeshOn, 0u);
	backdrop->SetActive(true);
	EXPECT_NE(GeomOf(*backdrop).GetMeshes()[0]->flags & VynXenon::kMeshOn, 0u);
}

TEST(Scene, AddStateMovesAsTheSceneIsSwitched)
{
	SceneFixture fixture;
	auto scene = fixture.Parse(TwoSectors());
	ASSERT_NE(scene, nullptr);
	scene->SetActive(true);
	// Switching on is recorded as a request, though the image already counts as on. Switching off
	// has no such step and goes straight to Off.
	EXPECT_EQ(scene->GetAddState(), Vyn::ESceneAddState::OnRequested);
	EXPECT_TRUE(scene->IsImageOn());
	scene->SetActive(false);
	EXPECT_EQ(scene->GetAddState(), Vyn::ESceneAddState::Off);
	EXPECT_FALSE(scene->IsImageOn());
}

// A sector collision that only remembers whether it is on.
class SwitchCollision final : public Vyn::ISectorCollision
{
public:
	// The state is kept in a public field so that the test can see when the scene switches the
	// collision of a sector it holds.
	void SetActive(bool active) override { on = active; }
	bool IsActive() const override { return on; }
	void SetPosition(const Mth::Vector&) override {}
	Mth::Vector GetPosition() const override { return {}; }
	bool GetBox(Vyn::SGeomBox&) const override { return false; }
	bool on = false;
};

TEST(Scene, AddSceneToggleSwapsTheListedSectors)
{
	SceneFixture fixture;
	auto scene = fixture.Parse(TwoSectors());
	ASSERT_NE(scene, nullptr);

	// Nothing on the added list: the toggle changes nothing.
	EXPECT_TRUE(scene->AddToRemovedList(kBackdrop));
	// False for a name already listed, so a sector cannot be swapped twice by one toggle, and also
	// for a name the scene does not have.
	EXPECT_FALSE(scene->AddToRemovedList(kBackdrop));
	EXPECT_FALSE(scene->AddToRemovedList(0xDEAD));
	// An entry on the removed list is not enough: with the added list empty the toggle returns
	// false and leaves no flag behind.
	EXPECT_FALSE(scene->ToggleAddScenes());
	EXPECT_EQ(scene->GetFlags() & (Vyn::kSceneToggledIn | Vyn::kSceneChangesPending), 0u);
	Vyn::CSector* backdrop = scene->GetSector(kBackdrop);
	ASSERT_NE(backdrop, nullptr);

	std::unique_ptr<Vyn::CSector> made = scene->CreateSector();
	made->SetName(0xADD);
	auto collision = std::make_unique<SwitchCollision>();
	// The plain pointer is taken before ownership moves into the sector, as the unique_ptr is null
	// afterwards.
	SwitchCollision* switched = collision.get();
	made->SetCollision(std::move(collision));
	// The scene owns the sector from here, but it stays out of the table until a toggle brings it
	// in.
	Vyn::CSector* extra = scene->AddToAddedList(std::move(made));
	EXPECT_EQ(scene->GetSector(0xADD), nullptr);

	// In: the backdrop goes out of the table and off, the extra sector comes in, on and in use.
	EXPECT_TRUE(scene->ToggleAddScenes());
	EXPECT_EQ(scene->GetSector(kBackdrop), nullptr);
	// The pointer is still valid: a sector toggled out leaves the table and is not deleted, which
	// is how it can come back.
	EXPECT_FALSE(backdrop->IsActive());
	EXPECT_EQ(backdrop->GetFlags() & Vyn::kSectorToggledOut, 0u);
	EXPECT_EQ(scene->GetSector(0xADD), extra);
	EXPECT_TRUE(switched->on);
	EXPECT_EQ(extra->GetFlags() & (Vyn::kSectorAddPending | Vyn::kSectorInUse), Vyn::kSectorInUse);
	// The toggle finishes its own changes; the pending flag is clear without a separate commit.
	EXPECT_EQ(scene->GetFlags() & (Vyn::kSceneToggledIn | Vyn::kSceneChangesPending), Vyn::kSceneToggledIn);

	// Out again: the reverse.
	EXPECT_FALSE(scene->ToggleAddScenes());
	// The same object returns under its name, not a copy, so pointers kept across both toggles
	// hold. False here means the added set is now out.
	EXPECT_EQ(scene->GetSector(kBackdrop), backdrop);
	EXPECT_TRUE(backdrop->IsActive());
	EXPECT_EQ(scene->GetSector(0xADD), nullptr);
	EXPECT_FALSE(switched->on);

	// Unloading undoes a toggle that is in.
	EXPECT_TRUE(scene->ToggleAddScenes());
	scene->PrepareUnload();
	EXPECT_EQ(scene->GetFlags() & Vyn::kSceneToggledIn, 0u);
	EXPECT_EQ(scene->GetSector(kBackdrop), backdrop);
	EXPECT_EQ(scene->GetSector(0xADD), nullptr);

	// A listed sector that is deleted leaves the lists: the toggle never reaches it again. Having come back in, the
	// backdrop is in use, so it goes at the commit.
	EXPECT_FALSE(scene->RemoveSector(kBackdrop));
	// While the removal is pending the backdrop is still alive, so it stays on the list. The
	// commit deletes it and drops the entry, and the pointer held by this test is then dead.
	EXPECT_EQ(scene->GetRemovedList().size(), 1u);
	scene->CommitIfPending();
	EXPECT_EQ(scene->GetSector(kBackdrop), nullptr);
	EXPECT_TRUE(scene->GetRemovedList().empty());
	// With the removed list empty the toggle still works, since the added list has an entry.
	EXPECT_TRUE(scene->ToggleAddScenes());
	EXPECT_EQ(scene->GetSector(0xADD), extra);
	// The scene is destroyed while toggled in and without PrepareUnload, and still releases all
	// its buffers.
	scene.reset();
	EXPECT_EQ(fixture.LiveBuffers(), 0u);
}

// A sector collision with a box of its own.
class BoxCollision final : public Vyn::ISectorCollision
{
public:
	// A cube with the same low and high on all three axes, so two of them overlap or touch exactly
	// when their ranges do.
	BoxCollision(float low, float high)
	{
		box.minimum = {low, low, low, 1.0f};
		box.maximum = {high, high, high, 1.0f};
	}
	void SetActive(bool) override {}
	bool IsActive() const override { return true; }
	void SetPosition(const Mth::Vector&) override {}
	Mth::Vector GetPosition() const override { return {}; }
	bool GetBox(Vyn::SGeomBox& out) const override
	{
		out = box;
		return true;
	}
	Vyn::SGeomBox box;
};

// Makes a sector with a collision but no scene and no geometry, so GeomOf must not be used on it.
std::unique_ptr<Vyn::CPlatSector> BoxSector(uint32_t name, float low, float high)
{
	auto sector = std::make_unique<Vyn::CPlatSector>(0u);
	sector->SetName(name);
	sector->SetCollision(std::make_unique<BoxCollision>(low, high));
	return sector;
}

TEST(Scene, NeighboursAreTheSectorsWhoseCollisionTouchesTheBox)
{
	auto searching = BoxSector(1, 0.0f, 1.0f);
	auto overlapping = BoxSector(2, 0.5f, 2.0f);
	auto touching = BoxSector(3, 1.0f, 3.0f);
	auto far = BoxSector(4, 5.0f, 6.0f);
	Vyn::CPlatSector bare(0u); // no collision: never a neighbour
	// The searching sector is among its own candidates on purpose: the result has to leave it out.
	std::vector<Vyn::CSector*> candidates = {searching.get(), overlapping.get(), touching.get(), far.get(), &bare};

	// Only the marked blend mode searches.
	searching->FindNeighbours(candidates);
	// The candidates would match, so the empty result comes from the blend mode alone; the mode
	// has to be set before the search.
	EXPECT_TRUE(searching->GetNeighbours().empty());
	searching->SetBlendMode(Vyn::kBlendModeNeighbours);
	searching->FindNeighbours(candidates);
	// The range 1 to 3 meets 0 to 1 at a single value and still counts. Neighbours keep the order
	// of the candidates.
	EXPECT_EQ(searching->GetNeighbours(), (std::vector<Vyn::CSector*>{overlapping.get(), touching.get()}));

	// The search stops at 256 neighbours.
	std::vector<std::unique_ptr<Vyn::CPlatSector>> crowd;
	// All 300 cubes match, which with the two earlier neighbours makes 302, well past the limit.
	for (uint32_t i = 0; i < 300; ++i)
	{
		crowd.push_back(BoxSector(100 + i, 0.0f, 1.0f));
		// The candidates hold plain pointers to the sectors themselves, so they stay valid when
		// the owning vector grows and moves its unique_ptrs.
		candidates.push_back(crowd.back().get());
	}
	searching->FindNeighbours(candidates);
	ASSERT_EQ(searching->GetNeighbours().size(), Vyn::kMaxSectorNeighbours);
	// The first match is still in front, so the limit cuts off later candidates.
	EXPECT_EQ(searching->GetNeighbours()[0], overlapping.get());
}

TEST(Scene, GeometryColourGoesToOneMeshOrAllAndNeutralClearsIt)
{
	SceneFixture fixture;
	SSceneImageDesc desc = TwoSectors();
	// A third mesh makes the wrapped index distinct: 7 modulo 3 is 1, which is also the value
	// SetColor returns.
	desc.sectors[0].meshes.push_back(Quad());
	auto scene = fixture.Parse(desc);
	ASSERT_NE(scene, nullptr);
	Vyn::CPlatGeom& geom = GeomOf(*scene->GetSector(kFloor));
	const auto meshes = geom.GetMeshes();
	ASSERT_EQ(meshes.size(), 3u);

	// Index 7 of three meshes is mesh 1; the others go back to neutral grey.
	EXPECT_EQ(geom.SetColor(0xFF102030, 7), 1);
	// The low byte goes to the first component: 0xFF102030 gives 0x30, 0x20, 0x10, and the top
	// byte is the alpha.
	EXPECT_FLOAT_EQ(meshes[1]->colour[0], 0x30 / 255.0f);
	EXPECT_FLOAT_EQ(meshes[1]->colour[2], 0x10 / 255.0f);
	EXPECT_EQ(meshes[1]->colourAlpha, 0xFF);
	for (size_t i : {0u, 2u})
	{
		EXPECT_FLOAT_EQ(meshes[i]->colour[0], 0.5f);
		EXPECT_EQ(meshes[i]->colourAlpha, 0x80);
	}
	uint8_t colour[4];
	geom.GetColor(colour);
	// The neutral 0.5 times 255 is 127.5, which becomes 0x7F by dropping the fraction. The colour
	// read back is the neutral one, not that of mesh 1.
	EXPECT_EQ(colour[0], 0x7F);
	EXPECT_EQ(colour[3], 0x80);

	// Neutral colours clear every mesh's colour; a blue byte off neutral is a colour.
	struct SCase
	{
		uint32_t colour;
		int index;
		bool cleared;
	};
	// The 0x81 in the low byte of 0x80808081 still counts as neutral, while 0x81 in the third byte
	// does not. Index 5 would pick mesh 2, yet a neutral colour clears all three.
	for (const SCase& c : {SCase{0x00808080, -1, true}, SCase{0x80808081, 5, true}, SCase{0xFF818080, -1, false}})
	{
		// Every mesh is painted with alpha 0xFF first, so an alpha of 0 afterwards can only come
		// from the second call.
		geom.SetColor(0xFF102030, -1);
		geom.SetColor(c.colour, c.index);
		for (const VynXenon::sMesh* mesh : meshes)
			EXPECT_EQ(mesh->colourAlpha == 0, c.cleared) << std::hex << c.colour;
	}
}

} // namespace SceneTests
