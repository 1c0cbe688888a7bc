// The 3D element: where its objects stand (in front of the viewport's camera, at the element's place on the screen),
// how they spin and when they hide, and the element that loses the object it follows.
#include "frontend/element_3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/struct.h"
#include "objects/composite/composite_object.h"
#include "render/core/camera.h"
#include "screen_element_fakes.h"

namespace Element3dTest
{
namespace
{

using Crc::literals::operator""_crc;

// Plain composite objects (no components) and one camera for viewport 0.
class CFakeWorld final : public Front::IElement3dWorld
{
public:
	Obj::CCompositeObject* CreateObject(const Script::CStruct&) override
	{
		objects.push_back(std::make_unique<Obj::CCompositeObject>());
		return objects.back().get();
	}
	void KillObject(Obj::CCompositeObject& object) override
	{
		++killed;
		(void)object;
	}
	Obj::CCompositeObject* FindObject(uint32_t id) override
	{
		for (const auto& object : objects)
			if (object->GetId() == id)
				return object.get();
		return nullptr;
	}
	bool GetNodePosition(uint32_t, Mth::Vector*) override { return false; }
	const Gfx::Camera* ViewportCamera(uint32_t viewport) override { return viewport == 0 ? &camera : nullptr; }
	float ScreenAspect() override { return 640.0f / 480.0f; }
	void MapToScreen(float*, float*) override {}
	void SpawnOnElement(uint32_t name, Front::CScreenElement&) override { spawned.push_back(name); }

	Gfx::SScreenAngles angles;
	Gfx::Camera camera{angles};
	std::vector<std::unique_ptr<Obj::CCompositeObject>> objects;
	std::vector<uint32_t> spawned;
	int killed = 0;
};

Script::CStruct ModelProps(float x, float y, float w, float h)
{
	Script::CStruct props;
	props.AddString("model"_crc, "guitarist.mdl");
	props.AddPair("pos"_crc, x, y);
	props.AddPair("dims"_crc, w, h);
	return props;
}

TEST(Element3d, ObjectsStandInFrontOfTheCameraWhereTheElementIsOnTheScreen)
{
	struct SCase
	{
		const char* what;
		float x, y, w, h; // the element's centre and size
		float cameraz;
		float turn; // the camera's turn about y, radians
	};
	const SCase cases[] = {
	    {"in the middle", 320.0f, 240.0f, 100.0f, 100.0f, -400.0f, 0.0f},
	    {"top left, nearer", 32.0f, 24.0f, 64.0f, 48.0f, -200.0f, 0.0f},
	    {"bottom right, turned camera", 570.0f, 430.0f, 140.0f, 100.0f, -400.0f, 1.2f},
	};
	for (const SCase& c : cases)
	{
		FrontTest::CFakeOwner owner;
		CFakeWorld world;
		Mth::Matrix rotation;
		Mth::CreateRotateYMatrix(rotation, c.turn);
		world.camera.SetMatrix(rotation);
		world.camera.SetPos(Mth::Vector(10.0f, 2.0f, 30.0f, 1.0f));
		Front::CElement3d element(owner, world);
		Script::CStruct props = ModelProps(c.x, c.y, c.w, c.h);
		props.AddFloat("cameraz"_crc, c.cameraz);
		element.SetProps(&props);
		element.Update();
		ASSERT_EQ(element.GetObjectCount(), 1) << c.what;
		const Mth::Vector& pos = element.GetObject(0)->GetPos();

		// Back into the camera's frame: the point is `cameraz` deep and projects (4:3 screen, the horizontal field
		// the element assumes) onto the element's centre.
		const Mth::Vector apart(pos.x - 10.0f, pos.y - 2.0f, pos.z - 30.0f, 0.0f);
		const float cx = Mth::DotProduct(apart, rotation[0]);
		const float cy = Mth::DotProduct(apart, rotation[1]);
		const float cz = Mth::DotProduct(apart, rotation[2]);
		EXPECT_NEAR(cz, c.cameraz, 1e-3f) << c.what;
		// The element is centred on its position (its justification by default).
		EXPECT_NEAR(320.0f + cx / -cz * 480.0f, c.x, 1e-2f) << c.what;
		EXPECT_NEAR(240.0f - cy / -cz * 480.0f, c.y, 1e-2f) << c.what;
		// The object faces as the camera does.
		EXPECT_NEAR(element.GetObject(0)->GetMatrix()[2].x, rotation[2].x, 1e-5f) << c.what;
	}
}

TEST(Element3d, SpinWrapsAndAlphaHides)
{
	FrontTest::CFakeOwner owner;
	CFakeWorld world;
	Front::CElement3d element(owner, world);
	Script::CStruct props = ModelProps(0.0f, 0.0f, 10.0f, 10.0f);
	props.AddFloat("angvely"_crc, 0.05f);
	element.SetProps(&props);
	// 0.05 a turn: a whole turn after 126 updates, the angle always within a turn of zero.
	for (int i = 0; i < 126; ++i)
	{
		element.Update();
		ASSERT_LT(std::fabs(element.GetAngles().y), 6.2831853f);
	}
	EXPECT_NEAR(element.GetAngles().y, 126 * 0.05f - 6.2831853f, 1e-3f);
	EXPECT_FALSE(element.GetObject(0)->IsHidden());

	struct SCase
	{
		float alpha;
		bool hidden;
	};
	for (const SCase c : {SCase{0.00005f, true}, SCase{0.5f, false}})
	{
		Script::CStruct alpha;
		alpha.AddFloat("alpha"_crc, c.alpha);
		element.SetProps(&alpha);
		element.Update();
		EXPECT_EQ(element.GetObject(0)->IsHidden(), c.hidden) << c.alpha;
	}

	// New model keys replace the objects; the element's end kills them.
	Script::CStruct again = ModelProps(0.0f, 0.0f, 10.0f, 10.0f);
	element.SetProps(&again);
	EXPECT_EQ(world.killed, 1);
	EXPECT_EQ(element.GetObjectCount(), 1);
}

TEST(Element3d, LosingTheFollowedObjectSpawnsTheKillScriptOnceAndFreezes)
{
	FrontTest::CFakeOwner owner;
	CFakeWorld world;
	Front::CElement3d element(owner, world);
	Script::CStruct props = ModelProps(0.0f, 0.0f, 10.0f, 10.0f);
	Script::CStruct parent;
	parent.AddChecksum("name"_crc, "band_member"_crc);
	props.AddStructure("parentparams"_crc, &parent);
	props.AddFloat("angvely"_crc, 0.1f);
	element.SetProps(&props);
	for (int i = 0; i < 3; ++i)
		element.Update();
	EXPECT_TRUE(element.IsBroken());
	EXPECT_EQ(world.spawned, std::vector<uint32_t>{"killelement3d"_crc});
	EXPECT_EQ(element.GetAngles().y, 0.0f) << "a broken element stays still";
}

} // namespace
} // namespace Element3dTest
