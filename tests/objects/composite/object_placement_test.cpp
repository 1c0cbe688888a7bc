// The scripts' object placement over the object framework, through the spawn limits that use it: composite objects'
// positions, the view services' closest camera, and the objects' own kill operation.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "lib_run_fixture.h"
#include "objects/composite/composite_object.h"
#include "objects/composite/object_placement.h"
#include "objects/model/view_services.h"

namespace ObjectPlacementTests
{

constexpr const char* kScripts = "script idle\n Block\nendscript\n";

// One camera at a fixed place (or none); records the point it was asked about.
class CFakeView final : public Obj::IViewServices
{
public:
	bool IsAvailable() const override { return true; }
	bool GetCurrentCameraPosition(Mth::Vector*) override { return false; }
	bool GetCurrentCameraViewFactor(float*) override { return false; }
	bool GetClosestCameraPosition(const Mth::Vector& point, Mth::Vector* out) override
	{
		asked = true;
		askedAbout = point;
		if (!hasCamera)
			return false;
		*out = camera;
		return true;
	}
	bool IsModelVisible(Obj::CCompositeObject&) override { return false; }
	int GetNumPlayers() override { return 1; }

	bool hasCamera = true;
	Mth::Vector camera{0, 0, 0, 1};
	bool asked = false;
	Mth::Vector askedAbout{0, 0, 0, 0};
};

TEST(ObjectPlacement, SpawnLimitsMeasureAndKillFrameworkObjects)
{
	enum class EObjects
	{
		Composite,   // three composite objects
		PlainSecond, // the second is a plain object: it has no position
		Foreign,     // none of them is the framework's: none has a position or can be killed
	};
	using enum EObjects;
	struct SCase
	{
		const char* args;
		EObjects objects;
		bool hasCamera;
		bool result;
		std::string_view runningAfter; // instances 1, 2, 3 (3 calls): '1' running
		std::string_view deadAfter;    // objects 1, 2, 3: '1' killed
	};
	// The objects stand 5, 10 and 1 units from the camera at (0, 3, 0): instance 2's is the farthest.
	const SCase cases[] = {
	    {"max = 2 management = kill_furthest", Composite, true, true, "101", "000"},
	    // Killing the object stops the scripts running on it too.
	    {"max = 2 management = kill_furthest_object", Composite, true, true, "101", "010"},
	    {"max = 2 management = kill_oldest_object", Composite, true, true, "011", "100"},
	    {"max = 3 management = kill_furthest_object", Composite, true, true, "111", "000"},
	    // No camera, or an object without a position: false, nothing happens.
	    {"max = 2 management = kill_furthest", Composite, false, false, "111", "000"},
	    {"max = 2 management = kill_furthest_object", PlainSecond, true, false, "111", "000"},
	    // The plain object is the framework's: its kill operation works without a position.
	    {"max = 2 management = kill_oldest_object", PlainSecond, true, true, "011", "100"},
	    {"max = 2 management = kill_oldest_object", Foreign, true, false, "111", "000"},
	    {"max = 2 management = kill_furthest", Foreign, true, false, "111", "000"},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.args);
		CFakeView view;
		view.hasCamera = c.hasCamera;
		view.camera = Mth::Vector(0, 3, 0, 1);
		Obj::CObjectPlacement placement(view);
		LibTest::CRunWorld world(Script::NullScriptHost(), placement);
		world.Load(kScripts);

		const float distances[] = {5.0f, 10.0f, 1.0f};
		std::vector<std::unique_ptr<Obj::CObject>> own;
		std::vector<std::unique_ptr<SpawnTest::CFakeObject>> foreign;
		Script::IScriptObject* objects[3];
		for (int i = 0; i < 3; ++i)
		{
			const uint32_t id = static_cast<uint32_t>(i + 1);
			if (c.objects == Foreign)
			{
				foreign.push_back(std::make_unique<SpawnTest::CFakeObject>(id));
				objects[i] = foreign.back().get();
				continue;
			}
			if (c.objects == PlainSecond && i == 1)
				own.push_back(std::make_unique<Obj::CObject>());
			else
			{
				auto composite = std::make_unique<Obj::CCompositeObject>();
				composite->SetPos(Mth::Vector(distances[i], 3, 0, 1));
				own.push_back(std::move(composite));
			}
			own.back()->SetID(id);
			objects[i] = own.back().get();
		}
		Script::CScript* instances[3];
		for (int i = 0; i < 3; ++i)
		{
			instances[i] = world.Spawn("idle", static_cast<uint32_t>(i + 1));
			instances[i]->SetObject(objects[i]);
		}

		EXPECT_EQ(world.CallOn(instances[2], "SetSpawnInstanceLimits", c.args), c.result);
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(instances[i]->IsRunning(), c.runningAfter[static_cast<size_t>(i)] == '1') << "instance " << i + 1;
			const auto* framework = dynamic_cast<const Obj::CObject*>(objects[i]);
			EXPECT_EQ(framework != nullptr && framework->IsDead(), c.deadAfter[static_cast<size_t>(i)] == '1')
			    << "object " << i + 1;
		}
		// The camera asked for is the one closest to the caller's object.
		if (view.asked)
		{
			EXPECT_EQ(view.askedAbout.x, 1.0f);
		}
		for (Script::CScript* instance : instances)
			instance->ClearScript();
	}
}

TEST(ObjectPlacement, AnObjectIsKilledOnce)
{
	CFakeView view;
	Obj::CObjectPlacement placement(view);
	Obj::CCompositeObject object;
	EXPECT_TRUE(placement.KillObject(object));
	EXPECT_TRUE(object.IsDead());
	EXPECT_FALSE(placement.KillObject(object));
}

} // namespace ObjectPlacementTests
