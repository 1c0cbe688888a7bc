// The camera's view of composite objects: found by identifier, a camera object known by its camera component, bones
// from the skeletons service, and a state locked to a camera object posed through it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../composite/composite_test_util.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/camera_state.h"
#include "objects/components/camera_targets.h"
#include "objects/model/object_services.h"

namespace CameraTargetsTests
{

using CompositeTest::Name;

constexpr uint32_t kCameraType = 0xc4e311fau;

Obj::CBaseComponent* MakeCamera() { return new CompositeTest::CTestComponent(kCameraType); }

// One bone, "head", one unit above the origin of object "singer".
class CFakeSkeletons final : public Obj::IObjectSkeletons
{
public:
	bool GetBoneMatrix(const Obj::CCompositeObject& object, uint32_t bone, Mth::Matrix* out) override
	{
		if (object.GetId() != Name("singer") || bone != Name("head"))
			return false;
		*out = Mth::Matrix();
		(*out)[3] = Mth::Vector(0.0f, 1.0f, 0.0f, 1.0f);
		return true;
	}
};

Obj::CCompositeObject* Make(CompositeTest::CCompositeWorld& world, const char* name, uint32_t type, float x)
{
	auto components = std::make_unique<Script::CArray>();
	components->SetSizeAndType(1, Script::ESymbolType::Structure);
	components->SetStructure(0, new Script::CStruct(CompositeTest::Component(type, name)));
	Script::CStruct params;
	params.AddChecksum(Name("name"), Name(name));
	params.AddVector(Name("pos"), x, 0.0f, 0.0f);
	return world.manager.CreateCompositeObject(components.get(), &params, true);
}

TEST(ObjectCameraTargets, FindsCompositeObjectsTheirCamerasAndBones)
{
	CompositeTest::CCompositeWorld world;
	world.manager.RegisterComponent(kCameraType, MakeCamera, nullptr, "Camera");
	ASSERT_NE(Make(world, "singer", CompositeTest::kAlpha, 2.0f), nullptr);
	ASSERT_NE(Make(world, "cam2", kCameraType, 5.0f), nullptr);
	CFakeSkeletons skeletons;
	Obj::CObjectCameraTargets targets(world.manager, skeletons, [] { return 16.0f / 9.0f; });

	Obj::SCameraTarget target;
	ASSERT_TRUE(targets.FindTarget(Name("singer"), &target));
	EXPECT_FLOAT_EQ(target.position.x, 2.0f);
	EXPECT_FALSE(target.isCamera);
	ASSERT_TRUE(targets.FindTarget(Name("cam2"), &target));
	EXPECT_TRUE(target.isCamera);
	EXPECT_FALSE(targets.FindTarget(Name("nobody"), &target));

	Mth::Matrix bone;
	EXPECT_TRUE(targets.GetBoneMatrix(Name("singer"), Name("head"), &bone));
	EXPECT_FLOAT_EQ(bone[3].y, 1.0f);
	EXPECT_FALSE(targets.GetBoneMatrix(Name("nobody"), Name("head"), &bone));
	EXPECT_FLOAT_EQ(targets.GetScreenAspect(), 16.0f / 9.0f);

	// Locked to the singer's head, one unit out along +x: (2, 0, 0) + (0, 1, 0) + (1, 0, 0).
	Obj::CCameraState state;
	state.Reset();
	state.lockSet = true;
	state.lockObject = Name("singer");
	state.lockBone = Name("head");
	state.positionSet = true;
	state.position = Mth::Vector(1.0f, 0.0f, 0.0f, 1.0f);
	float fov = 0.0f;
	Mth::Vector position;
	Mth::Matrix matrix;
	ASSERT_TRUE(state.ComputePose(targets, nullptr, nullptr, &fov, &position, &matrix));
	EXPECT_FLOAT_EQ(position.x, 3.0f);
	EXPECT_FLOAT_EQ(position.y, 1.0f);

	// Locked to the camera object, whose axes are flipped: +x becomes -x.
	state.lockObject = Name("cam2");
	state.lockBone = 0;
	ASSERT_TRUE(state.ComputePose(targets, nullptr, nullptr, &fov, &position, &matrix));
	EXPECT_FLOAT_EQ(position.x, 4.0f);

	// Without an aspect source the aspect is 1.
	Obj::CObjectCameraTargets plain(world.manager, skeletons);
	EXPECT_FLOAT_EQ(plain.GetScreenAspect(), 1.0f);
}

} // namespace CameraTargetsTests
