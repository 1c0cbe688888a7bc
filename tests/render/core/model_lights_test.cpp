// Model lights: fades in and out over fixed time steps, the first fill, lights the render core dropped, the choice
// of the strongest lights when more are seen than asked for, the group stack and the fade-time script function.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gel/scripting/values/struct.h"
#include "render/core/model_lights.h"

namespace ModelLightsTests
{

class CFakeLight final : public Vyn::IModelLight
{
public:
	explicit CFakeLight(uint32_t id) : m_id(id) {}
	uint32_t GetModelLightId() const override { return m_id; }

private:
	uint32_t m_id;
};

// The render core's lights: ids 1..70, any of which a test can drop.
class CFakeDirectory final : public Vyn::IModelLightDirectory
{
public:
	CFakeDirectory()
	{
		for (uint32_t id = 1; id <= 70; ++id)
			lights.emplace(id, CFakeLight(id));
	}
	const Vyn::IModelLight* FindModelLight(uint32_t id) const override
	{
		auto it = lights.find(id);
		return it != lights.end() ? &it->second : nullptr;
	}

	std::map<uint32_t, CFakeLight> lights;
};

struct SMerge
{
	std::vector<const Vyn::IModelLight*> lights;
	std::vector<float> weights;
};

class ModelLightsTest : public ::testing::Test
{
protected:
	SMerge Merge(const std::vector<uint32_t>& ids, size_t max = 8)
	{
		std::vector<const Vyn::IModelLight*> found;
		for (uint32_t id : ids)
			found.push_back(directory.FindModelLight(id));
		SMerge out;
		out.lights.resize(max);
		out.weights.resize(max);
		size_t count = lights.UpdateLights(found, max, out.lights, out.weights);
		out.lights.resize(count);
		out.weights.resize(count);
		return out;
	}
	float Factor(uint32_t id) const
	{
		for (const auto& entry : lights.GetEntries())
		{
			if (entry.id == id)
				return entry.factor;
		}
		return -1.0f; // not in the table
	}

	Vyn::SModelLightSettings settings;
	CFakeDirectory directory;
	Vyn::CModelLights lights{settings, directory};
};

TEST_F(ModelLightsTest, FirstFillTakesLightsAtFullStrength)
{
	EXPECT_TRUE(Merge({}).lights.empty());
	EXPECT_TRUE(lights.IsFirstFill()) << "a first merge without lights keeps the first fill";
	SMerge out = Merge({7, 3});
	ASSERT_EQ(out.lights.size(), 2u);
	EXPECT_EQ(out.lights[0]->GetModelLightId(), 3u) << "table order is by identifier";
	EXPECT_EQ(out.weights[0], 1.0f);
	EXPECT_EQ(out.weights[1], 1.0f);
	EXPECT_FALSE(lights.IsFirstFill());
}

TEST_F(ModelLightsTest, NewLightsFadeInAndLostOnesFadeOutAndBack)
{
	Merge({1});
	SMerge out = Merge({1, 2});
	ASSERT_EQ(out.lights.size(), 2u);
	EXPECT_EQ(out.weights[1], 0.0f) << "a new light starts at 0";

	// 0.25 s at the default settings: the light reaches 1, and stays there.
	const float steps[] = {0.125f, 0.125f, 0.125f, 0.125f};
	const float expected[] = {0.5f, 1.0f, 1.5f, 1.0f};
	for (size_t i = 0; i < 4; ++i)
	{
		lights.UpdateFades(steps[i]);
		EXPECT_FLOAT_EQ(Factor(2), expected[i]) << "step " << i;
	}
	EXPECT_EQ(Merge({1, 2}).weights[1], 1.0f);

	// Lost for a merge: it fades out; found again: it fades back in from where it was.
	Merge({1});
	lights.UpdateFades(0.1f);
	EXPECT_NEAR(Factor(2), 0.6f, 1e-6f);
	Merge({1, 2});
	lights.UpdateFades(0.05f);
	EXPECT_NEAR(Factor(2), 0.8f, 1e-6f);

	// Lost for good: it leaves the table once its fade time is spent.
	Merge({1});
	for (int i = 0; i < 4; ++i)
		lights.UpdateFades(0.1f);
	EXPECT_EQ(Factor(2), -1.0f);
	EXPECT_EQ(Factor(1), 1.0f);
}

TEST_F(ModelLightsTest, LightsTheRenderCoreDroppedLeaveAtOnce)
{
	Merge({1, 2});
	directory.lights.erase(2);
	SMerge out = Merge({1});
	ASSERT_EQ(out.lights.size(), 1u);
	EXPECT_EQ(Factor(2), -1.0f);
	EXPECT_EQ(lights.GetDirty(), 2);
	lights.UpdateFades(0.0f);
	EXPECT_EQ(lights.GetDirty(), 1);
}

TEST_F(ModelLightsTest, MoreLightsThanAskedForGivesTheStrongest)
{
	Merge({1, 2, 3, 4, 5});
	Merge({1, 2}); // 3, 4 and 5 start fading out
	lights.UpdateFades(0.05f);
	// 3 comes back: (1 + 0.1) x 0.8 beats (0 + 0.1) x 1 of lights 1 and 2; 4 and 5 fall behind.
	SMerge out = Merge({1, 2, 3}, 3);
	ASSERT_EQ(out.lights.size(), 3u);
	EXPECT_EQ(out.lights[0]->GetModelLightId(), 3u);
	EXPECT_NEAR(out.weights[0], 0.8f, 1e-6f);
	EXPECT_EQ(out.lights[1]->GetModelLightId(), 1u);
	EXPECT_EQ(out.lights[2]->GetModelLightId(), 2u);
}

TEST_F(ModelLightsTest, TheTableStaysWithinItsSize)
{
	std::vector<uint32_t> ids;
	for (uint32_t id = 1; id <= 70; ++id)
		ids.push_back(id);
	Merge(ids, 80);
	EXPECT_EQ(lights.GetEntries().size(), Vyn::kMaxModelLights);
}

TEST_F(ModelLightsTest, GroupStackKeepsItsDefault)
{
	EXPECT_EQ(lights.GetCurrentLightGroup(), Vyn::kDefaultModelLightGroup);
	lights.PopLightGroup();
	EXPECT_EQ(lights.GetLightGroupDepth(), 1u);
	lights.PushLightGroup(0x1234);
	EXPECT_EQ(lights.GetCurrentLightGroup(), 0x1234u);
	for (int i = 0; i < 20; ++i)
		lights.PushLightGroup(0x5678);
	EXPECT_EQ(lights.GetLightGroupDepth(), Vyn::kModelLightGroupDepth) << "a full stack drops the push";
	for (int i = 0; i < 20; ++i)
		lights.PopLightGroup();
	EXPECT_EQ(lights.GetCurrentLightGroup(), Vyn::kDefaultModelLightGroup);
}

TEST(ModelLightFunctions, SetModelLightsFadeTime)
{
	struct SCase
	{
		bool given;
		float time;
		float expected;
	};
	const SCase cases[] = {{true, 0.5f, 0.5f}, {false, 0.0f, 0.25f}, {true, 0.0f, 0.0001f}, {true, -2.0f, 0.0001f}};
	for (const SCase& c : cases)
	{
		Vyn::SModelLightSettings settings;
		settings.fadeTime = 9.0f;
		Vyn::CModelLightFunctions functions(settings);
		Script::CStruct params;
		if (c.given)
			params.AddFloat(Vyn::kModelLightsTimeKey, c.time);
		EXPECT_TRUE(functions.SetModelLightsFadeTime(&params, nullptr));
		EXPECT_FLOAT_EQ(settings.fadeTime, c.expected) << c.time;
	}
}

TEST(ModelLightsTable, KeepsTheSetsItMadeAndStepsTheirFades)
{
	Vyn::SModelLightSettings settings;
	CFakeDirectory directory;
	Vyn::CModelLightsTable table(settings, directory);
	Vyn::CModelLights* first = table.CreateModelLights();
	Vyn::CModelLights* second = table.CreateModelLights();
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	const Vyn::IModelLight* light = directory.FindModelLight(4);
	const Vyn::IModelLight* out[2] = {};
	float weights[2] = {};
	first->UpdateLights(std::span(&light, 0), 2, out, weights);
	first->UpdateLights(std::span(&light, 1), 2, out, weights); // the first fill, kept by the empty merge
	second->UpdateLights(std::span(&light, 0), 2, out, weights);
	table.UpdateFades(0.1f);
	EXPECT_EQ(first->GetEntries().size(), 1u);
	EXPECT_EQ(first->GetDirty(), 1);
	EXPECT_EQ(second->GetDirty(), 1) << "every set is stepped";

	Vyn::CModelLights stranger(settings, directory);
	table.ReleaseModelLights(&stranger);
	EXPECT_EQ(table.GetCount(), 2u) << "a set the table did not make is left alone";
	table.ReleaseModelLights(first);
	EXPECT_EQ(table.GetCount(), 1u);
}

} // namespace ModelLightsTests
