// The viewer-object component: the requests the pad makes (with the auto-repeat of A and B) and the turn they give
// the object, accumulated in the component.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../composite/composite_test_util.h"
#include "asset_fakes.h"
#include "assets/ass_man.h"
#include "async_file_fixture.h"
#include "objects/components/anim_tree_component.h"
#include "objects/components/viewer_obj_component.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/null_services.h"
#include "packages/cas_preloader.h"
#include "packages/pak_man.h"

namespace ViewerObjComponentTests
{

class CRecordingViewer final : public Obj::IViewerRequests
{
public:
	void AddRequests(uint32_t bits) override { requests |= bits; }
	uint32_t requests = 0;
};

TEST(ViewerObjComponent, HoldingARepeatsAfterTheFirstDelayThenEveryInterval)
{
	Obj::CViewerObjComponent component;
	constexpr uint32_t kA = 0x8000;
	constexpr int kDelay = 6;
	constexpr int kInterval = 3;
	std::vector<int> frames;
	for (int frame = 0; frame < 16; ++frame)
	{
		component.ReadPad(nullptr, kA, frame == 0 ? kA : 0, kDelay, kInterval);
		if ((component.GetRequests() & Obj::CViewerObjComponent::kRequestA) != 0)
			frames.push_back(frame);
		component.Update();
	}
	// The press, then the counter falls from the delay to below 2, then from the interval each time.
	EXPECT_EQ(frames, (std::vector<int>{0, 5, 7, 9, 11, 13, 15}));
}

TEST(ViewerObjComponent, TurnRequestsAccumulateAndViewerRequestsPassOn)
{
	Obj::CCompositeObject object;
	auto* component = new Obj::CViewerObjComponent;
	object.AddComponent(component);
	CRecordingViewer viewer;
	struct SCase
	{
		uint32_t held;
		uint32_t viewerBits;
	};
	// Held 0x20 with shoulder bit 1: a turn of +0.1 rad a frame; bit 8 alone asks the viewer for request 2.
	for (const SCase c : {SCase{0x20 | 0x1, 0u}, SCase{0x20 | 0x1, 0u}, SCase{0x8, 2u}})
	{
		component->ReadPad(&viewer, c.held, 0, 20, 5);
		component->Update();
		EXPECT_EQ(viewer.requests, c.viewerBits);
		viewer.requests = 0;
	}
	const Mth::Matrix& turned = object.GetMatrix();
	EXPECT_NEAR(std::atan2(turned[2].x, turned[2].z), 0.2f, 1e-5f) << "two turns of 0.1 rad";
	EXPECT_EQ(component->GetRequests(), 0u) << "every request is consumed by the update";
}

// The components that preview characters own a character-asset preloader over the objects' package loader: the
// preview's model (under "models\\", lower-cased) is loaded with its texture dictionary and recorded, and both go
// again when the object is killed; the viewer object's preloader releases what it holds when it goes. Without a
// package loader neither has one and nothing is loaded.
class CharacterPreloader : public AsyncFileTest::FileSystemFixture, protected AssetTest::SManagerRig
{
protected:
	void SetUp() override
	{
		FileSystemFixture::SetUp();
		m_pakLoader.SetAssetManager(&Manager());
		WriteFile(GameData("models/band/guy.tex.xen"), FileDeviceTest::Bytes(40, 3));
		WriteFile(GameData("models/band/guy.mdl.xen"), FileDeviceTest::Bytes(64, 1));
	}

	bool Loaded(const char* name)
	{
		Manager().ProcessDeadAssets();
		return Manager().FindAsset(Crc::GenerateChecksumValue(name)) != nullptr;
	}

	PakMan::CPakLoader m_pakLoader;
};

TEST_F(CharacterPreloader, PreviewComponentsPreloadThroughTheObjectsPackageLoader)
{
	for (const bool withLoader : {true, false})
	{
		SCOPED_TRACE(withLoader);
		Obj::SObjectServices services = Obj::NullObjectServices();
		services.pakLoader = withLoader ? &m_pakLoader : nullptr;
		CompositeTest::CCompositeWorld world(true, services);
		world.manager.RegisterComponent(Obj::kViewerObjComponentType, &Obj::CViewerObjComponent::Create, nullptr,
		                                "ViewerObj");
		world.manager.RegisterComponent(Obj::kAnimPreviewComponentType, &Obj::CAnimPreviewComponent::Create, nullptr,
		                                "AnimPreview");
		Obj::CCompositeObject* object = world.manager.CreateEmptyCompositeObject();
		Script::CStruct viewer;
		viewer.AddChecksum(CompositeTest::Name("component"), Obj::kViewerObjComponentType);
		ASSERT_NE(object->CreateComponent(&viewer, nullptr), nullptr);
		Script::CStruct preview;
		preview.AddChecksum(CompositeTest::Name("component"), Obj::kAnimPreviewComponentType);
		preview.AddString(CompositeTest::Name("preload_model"), "Band/Guy.mdl");
		ASSERT_NE(object->CreateComponent(&preview, nullptr), nullptr);

		auto* viewerComponent =
		    dynamic_cast<Obj::CViewerObjComponent*>(object->GetComponent(Obj::kViewerObjComponentType));
		auto* previewComponent =
		    dynamic_cast<Obj::CAnimPreviewComponent*>(object->GetComponent(Obj::kAnimPreviewComponentType));
		ASSERT_NE(viewerComponent, nullptr);
		ASSERT_NE(previewComponent, nullptr);
		EXPECT_EQ(viewerComponent->GetPreloader() != nullptr, withLoader);
		ASSERT_EQ(previewComponent->GetPreloader() != nullptr, withLoader);
		EXPECT_EQ(Loaded("models\\band/guy.mdl"), withLoader);
		EXPECT_EQ(Loaded("models\\band/guy.tex"), withLoader);
		if (!withLoader)
			continue;
		EXPECT_EQ(previewComponent->GetPreloader()->GetRecords().size(), 2u);

		previewComponent->OnObjectKilled();
		EXPECT_FALSE(previewComponent->GetPreloader()->HasRecords());
		EXPECT_FALSE(Loaded("models\\band/guy.mdl"));
		EXPECT_FALSE(Loaded("models\\band/guy.tex"));
	}
}

} // namespace ViewerObjComponentTests
