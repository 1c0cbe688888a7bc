// A pulse on a model: the pulse events over the program's pulse models flash an object's Model component in the
// pulse colour when its fret fires and blend it back to its own colour over the pulse's time, advanced by the
// component's update at a fixed frame step. An object without a Model component queues nothing.
#include <gtest/gtest.h>

#include <array>

#include "../objects/composite/composite_test_util.h"
#include "app/pulse_models.h"
#include "game/rules/pulse_events.h"
#include "objects/components/model_component.h"
#include "objects/composite/null_services.h"

namespace PulseModelsTests
{

using CompositeTest::Name;

// No render models; the frame step the colour blend advances by.
class CFixedStep final : public Obj::IObjectModels
{
public:
	Vyn::CModel* CreateModel() override { return nullptr; }
	void DestroyModel(Vyn::CModel*) override {}
	float FrameTime() override { return 0.1f; }
};

TEST(PulseModels, APulseFlashesTheModelAndBlendsItBackAtFixedTimes)
{
	Obj::SNullObjectServices nulls;
	CFixedStep step;
	Obj::SObjectServices services = nulls.Services();
	CompositeTest::CCompositeWorld world(true, {services.view, services.physics, services.feelers, services.lights,
	                                            services.screenElements, services.skeletons, services.cameras, step});
	world.manager.RegisterComponent(Obj::kModelComponentType, &Obj::CModelComponent::Create, nullptr, "Model");
	Obj::CCompositeObject* object = world.manager.CreateEmptyCompositeObject();
	Script::CStruct structure;
	structure.AddChecksum(Name("component"), Obj::kModelComponentType);
	auto* model = static_cast<Obj::CModelComponent*>(object->CreateComponent(&structure, nullptr));
	ASSERT_NE(model, nullptr);
	object->Finalize();
	Obj::CCompositeObject* plain = world.manager.CreateEmptyCompositeObject();

	App::CPulseModels models;
	Game::CPulseEvents pulses(models);
	const uint32_t green[] = {Name("hitnote_green")};
	EXPECT_EQ(pulses.Add(*plain, green, 2.0f, 0.2f), 0) << "no Model component";
	ASSERT_EQ(pulses.Add(*object, green, 2.0f, 0.2f), 1);
	EXPECT_TRUE(model->IsColorEnabled());

	// Armed, the fret flashes the model at twice its neutral colour at once; two steps on, the blend back of 0.2 s
	// starts, and each update at 0.1 s goes half the way.
	pulses.ArmPulseEvent(0);
	pulses.Run();
	EXPECT_FLOAT_EQ(model->GetColor()[0], 1.0f);
	EXPECT_FLOAT_EQ(model->GetRememberedColor()[0], 1.0f);
	pulses.Run();
	pulses.Run();
	EXPECT_TRUE(model->IsColorBlending());
	const float expected[] = {0.75f, 0.5f, 0.5f};
	for (float red : expected)
	{
		model->Update();
		EXPECT_FLOAT_EQ(model->GetColor()[0], red);
	}
	EXPECT_FALSE(model->IsColorBlending());
}

} // namespace PulseModelsTests
