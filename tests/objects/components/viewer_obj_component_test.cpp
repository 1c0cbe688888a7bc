// The viewer-object component: the requests the pad makes (with the auto-repeat of A and B) and the turn they give
// the object, accumulated in the component.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/components/viewer_obj_component.h"
#include "objects/composite/composite_object.h"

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

} // namespace ViewerObjComponentTests
