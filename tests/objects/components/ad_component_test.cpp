// In-game advertising: the manager's zone slots and client calls, the local provider serving our posters to the
// advertising component's subscriber (a missing or refused poster leaves the billboard's own texture), and the
// component's updates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "component_world.h"
#include "core/log_once.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "objects/components/ad_component.h"
#include "objects/components/local_ad_provider.h"
#include "objects/composite/composite_object.h"

namespace AdComponentTests
{

using ComponentWorld::CWorld;
using ComponentWorld::Name;

// The calls a client was given, one text each.
class CRecordingClient final : public Obj::IAdClient
{
public:
	bool Initialize(const Obj::SAdInitRecord& record) override
	{
		calls.push_back("init " + record.sku + " " + std::to_string(record.logLevel));
		return starts;
	}
	void EnterZone(const char* zone) override { calls.push_back(std::string("zone ") + zone); }
	void Tick(int value) override { calls.push_back("tick " + std::to_string(value)); }
	void Shutdown(int mode, int timeout) override
	{
		calls.push_back("shutdown " + std::to_string(mode) + " " + std::to_string(timeout));
	}
	void Subscribe(Obj::CLevelObjectAdSubscriber&) override {}
	void Unsubscribe(Obj::CLevelObjectAdSubscriber&) override {}

	bool starts = true;
	std::vector<std::string> calls;
};

// The level's textures: records what replaced which, or refuses.
class CFakeTextures final : public Obj::IAdTextures
{
public:
	bool ReplaceTexture(std::string_view name, std::span<const uint8_t> image) override
	{
		if (refuse)
			return false;
		replaced.push_back(std::string(name) + " " + std::string(image.begin(), image.end()));
		return true;
	}

	bool refuse = false;
	std::vector<std::string> replaced;
};

TEST(AdManager, ZoneSlotsAndClientCalls)
{
	CRecordingClient client;
	CFakeTextures textures;
	Obj::CAdManager ads(client, textures);

	// Before the client runs, only a zone entry that insists reaches it; ticks and shutdown do not.
	ads.EnterZone("early");
	ads.EnterZone("start", true);
	ads.Tick();
	ads.Shutdown();
	EXPECT_EQ(client.calls, (std::vector<std::string>{"zone start"}));
	EXPECT_EQ(ads.CurrentZone(), "start");

	client.calls.clear();
	EXPECT_TRUE(ads.Start({.sku = "ZUB", .logLevel = 3}));
	EXPECT_TRUE(ads.Start({.sku = "again"})); // started once
	ads.EnterZone("start");                   // same slot
	EXPECT_EQ(ads.UsedZoneSlots(), 2u);
	for (int i = 0; i < 6; ++i)
		ads.EnterZone(("zone" + std::to_string(i)).c_str());
	EXPECT_EQ(ads.UsedZoneSlots(), 8u);
	ads.EnterZone("ninth"); // the client enters it, no slot records it
	EXPECT_EQ(ads.CurrentZone(), "zone5");
	ads.Tick();
	ads.Shutdown();
	ads.Tick(); // no longer running
	ASSERT_EQ(client.calls.size(), 11u);
	EXPECT_EQ(client.calls.front(), "init ZUB 3");
	EXPECT_EQ(client.calls[1], "zone start");
	EXPECT_EQ(client.calls[8], "zone ninth");
	EXPECT_EQ(client.calls[9], "tick 0");
	EXPECT_EQ(client.calls[10], "shutdown 1 5000");

	EXPECT_FALSE(ads.AdsOn());
	ads.ToggleAds();
	EXPECT_TRUE(ads.AdsOn());
}

TEST(AdManager, AFailedStartSkipsTheClient)
{
	CRecordingClient client;
	client.starts = false;
	CFakeTextures textures;
	Obj::CAdManager ads(client, textures);
	EXPECT_FALSE(ads.Start({.sku = "ZUB"}));
	ads.EnterZone("venue");
	ads.Tick();
	ads.Shutdown();
	EXPECT_EQ(client.calls, (std::vector<std::string>{"init ZUB 0"}));
}

TEST(AdManager, LogLevelsByName)
{
	const std::pair<const char*, int> cases[] = {{"NONE", 0},  {"Error", 2},      {"Warning", 3}, {"info", 4},
	                                             {"Debug", 5}, {"Impression", 6}, {"trace", 7},   {"loud", 0}};
	for (const auto& [name, level] : cases)
		EXPECT_EQ(Obj::AdLogLevel(Crc::NameChecksum(name)), level) << name;
	EXPECT_EQ(Obj::AdLogLevel(0xB2C0A126), 1);
}

// A composite world whose objects subscribe through an advertising manager over the local provider of a poster
// folder of the test's own.
struct CAdWorld
{
	CAdWorld()
	{
		std::filesystem::create_directories(folder);
		std::filesystem::remove(folder + "/billboard.png");
		Core::ResetLogOnce();
		EXPECT_TRUE(Obj::RegisterAllComponents(manager));
		ads.Start({.sku = "ZUB"});
	}

	void WritePoster(const std::string& bytes) { std::ofstream(folder + "/billboard.png", std::ios::binary) << bytes; }

	// An object with an advertising component made from these keys.
	Obj::CCompositeObject* MakeBillboard(bool withKeys = true)
	{
		Script::CStruct params;
		params.AddChecksum(Name("name"), 77u);
		if (withKeys)
		{
			params.AddString(0xC4845086, "billboard");
			params.AddString(Name("adtexture"), "venue_poster");
		}
		Script::CArray components;
		CameraTest::SetComponents(components, {Obj::kAdComponentType});
		return manager.CreateCompositeObject(&components, &params, true);
	}

	static const Obj::CLevelObjectAdSubscriber* SubscriberOf(Obj::CCompositeObject* object)
	{
		auto* component = CWorld::Get<Obj::CAdComponent>(object, Obj::kAdComponentType);
		return component != nullptr ? component->Subscriber() : nullptr;
	}

	CWorld world;
	std::string folder = ::testing::TempDir() + "/zub_ad_posters";
	Obj::CLocalAdProvider provider{folder};
	CFakeTextures textures;
	Obj::CAdManager ads{provider, textures};
	Obj::CAdManager* slot = &ads;
	Obj::SObjectServices services{.view = world.view,
	                              .physics = world.physics,
	                              .feelers = world.feelers,
	                              .lights = world.nulls.lights,
	                              .screenElements = world.nulls.screenElements,
	                              .skeletons = world.bones,
	                              .ads = slot};
	Obj::CCompositeObjectManager manager{services, &world.tracker, &world.scope.schedule, &world.nodes.managers};
};

TEST(LocalAdProvider, ServesOurPosterOnceToTheBillboard)
{
	CAdWorld ads;
	ads.WritePoster("PNGDATA");
	Obj::CCompositeObject* object = ads.MakeBillboard();
	ASSERT_NE(object, nullptr);
	const Obj::CLevelObjectAdSubscriber* subscriber = CAdWorld::SubscriberOf(object);
	ASSERT_NE(subscriber, nullptr);
	EXPECT_EQ(subscriber->TextureName(), "tex/ads/venue_poster.dds");
	EXPECT_EQ(subscriber->ObjectId(), 77u);

	const uint32_t adId = Crc::NameChecksum("billboard");
	EXPECT_TRUE(subscriber->Wanted(adId));
	ads.ads.Tick();
	ads.ads.Tick();
	EXPECT_EQ(ads.textures.replaced, (std::vector<std::string>{"tex/ads/venue_poster.dds PNGDATA"}));
	EXPECT_FALSE(subscriber->Wanted(adId));

	// The object goes with its subscriber: the provider no longer calls it.
	Obj::DestroyObject(object);
	ads.ads.Tick();
	EXPECT_EQ(ads.textures.replaced.size(), 1u);
}

TEST(LocalAdProvider, AMissingOrRefusedPosterIsSaidOnceAndTheTextureStays)
{
	struct Case
	{
		const char* what;
		bool write;
		bool refuse;
		const char* said;
	};
	for (const Case& c : {Case{"missing", false, false, "not found"}, Case{"empty", true, false, "empty or too large"},
	                      Case{"refused", true, true, "was refused"}})
	{
		SCOPED_TRACE(c.what);
		CAdWorld ads;
		if (c.write)
			ads.WritePoster(c.refuse ? "NOT AN IMAGE" : "");
		ads.textures.refuse = c.refuse;
		LogTest::CLogCapture log;
		Obj::CCompositeObject* first = ads.MakeBillboard();
		Obj::CCompositeObject* second = ads.MakeBillboard();
		ASSERT_NE(first, nullptr);
		ASSERT_NE(second, nullptr);
		ads.ads.Tick();
		ads.ads.Tick();
		EXPECT_TRUE(ads.textures.replaced.empty());
		EXPECT_EQ(log.Count(c.said), 1);
		EXPECT_EQ(log.Count("the billboard keeps its own texture"), 1);
		EXPECT_TRUE(CAdWorld::SubscriberOf(first)->Wanted(Crc::NameChecksum("billboard")));
		Obj::DestroyObject(first);
		Obj::DestroyObject(second);
	}
}

TEST(AdComponent, SubscribesOnlyWithItsKeysAndUpdatesOnce)
{
	CAdWorld ads;
	Obj::CCompositeObject* bare = ads.MakeBillboard(false);
	ASSERT_NE(bare, nullptr);
	EXPECT_EQ(CAdWorld::SubscriberOf(bare), nullptr);

	// Without a manager the object is made but has no subscriber, and the log says why.
	LogTest::CLogCapture log;
	Script::CStruct params;
	params.AddString(0xC4845086, "billboard");
	params.AddString(Name("adtexture"), "venue_poster");
	Obj::CCompositeObject* lonely = ads.world.Make({Obj::kAdComponentType}, &params);
	ASSERT_NE(lonely, nullptr);
	EXPECT_EQ(CAdWorld::SubscriberOf(lonely), nullptr);
	EXPECT_TRUE(log.Contains("advertising: no manager"));

	auto* component = CWorld::Get<Obj::CAdComponent>(bare, Obj::kAdComponentType);
	ASSERT_NE(component, nullptr);
	component->Update();
	EXPECT_TRUE(bare->IsPaused());
	Obj::DestroyObject(bare);
	Obj::DestroyObject(lonely);
}

} // namespace AdComponentTests
