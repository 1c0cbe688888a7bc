// In-game advertising: the manager's zone slots and client calls, the local provider serving our posters to the
// advertising component's subscriber (a missing or refused poster leaves the billboard's own texture), the poster
// replacing the level's billboard texture on a recording device and the billboard's own coming back when the
// billboard goes, impressions measured along a known sequence of views, and the component's updates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "component_world.h"
#include "core/log_once.h"
#include "gel/scripting/values/struct.h"
#include "host/png_image.h"
#include "host/video_recording.h"
#include "log_capture.h"
#include "objects/components/ad_component.h"
#include "objects/components/ad_script_functions.h"
#include "objects/components/level_ad_textures.h"
#include "objects/components/local_ad_provider.h"
#include "objects/composite/composite_object.h"
#include "render/platform/texture_record.h"
#include "render_device_fixture.h"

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
	void SetImpression(Obj::CLevelObjectAdSubscriber&, const Obj::SAdImpression&) override {}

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

	void RestoreTexture(std::string_view name) override { restored.emplace_back(name); }

	bool refuse = false;
	std::vector<std::string> replaced;
	std::vector<std::string> restored;
};

// A view of a 640 x 480 screen from a camera on the z axis looking down -z: world x and y land at 32 pixels a unit
// about the screen's centre (y up), the depth is the distance in front of the camera. The sector box is a 2 x 2
// square in the object's x-y plane.
class CFakeView final : public Obj::IAdView
{
public:
	bool HasMainViewport() override { return viewport; }
	bool CameraPosition(Mth::Vector& out) override
	{
		out = Mth::Vector(0.0f, 0.0f, 10.0f, 1.0f);
		return camera;
	}
	bool GamePaused() override { return paused; }
	bool SectorBox(uint32_t sector, Mth::Vector& min, Mth::Vector& max) override
	{
		min = Mth::Vector(-1.0f, -1.0f, 0.0f, 1.0f);
		max = Mth::Vector(1.0f, 1.0f, 0.0f, 1.0f);
		return sector == 77u;
	}
	void ToScreen(const Mth::Vector& point, float& x, float& y, float& depth) override
	{
		x = 320.0f + 32.0f * point.x;
		y = 240.0f - 32.0f * point.y;
		depth = 10.0f - point.z;
	}
	Obj::SAdScreen Screen() override { return {640.0f, 480.0f, displayRatio, 640.0f, 480.0f}; }

	bool viewport = true;
	bool camera = true;
	bool paused = false;
	float displayRatio = 640.0f / 480.0f;
};

TEST(AdManager, ZoneSlotsAndClientCalls)
{
	CRecordingClient client;
	CFakeTextures textures;
	CFakeView view;
	Obj::CAdManager ads(client, textures, view);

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
	CFakeView view;
	Obj::CAdManager ads(client, textures, view);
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
	// `level`: the level's textures the posters replace (a fake that records them when none).
	explicit CAdWorld(Obj::IAdTextures* level = nullptr) : textures(level != nullptr ? *level : fake)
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
	// One folder per process: ctest runs this file's suites side by side, and each empties its folder first.
	std::string folder = ::testing::TempDir() + "/zub_ad_posters_" + std::to_string(getpid());
	Obj::CLocalAdProvider provider{folder};
	CFakeTextures fake;
	Obj::IAdTextures& textures;
	CFakeView view;
	Obj::CAdManager ads{provider, textures, view};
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
	EXPECT_EQ(ads.fake.replaced, (std::vector<std::string>{"tex/ads/venue_poster.dds PNGDATA"}));
	EXPECT_FALSE(subscriber->Wanted(adId));

	// The object goes with its subscriber: the provider no longer calls it, the billboard shows its own texture
	// again and the poster is wanted again by the next billboard.
	Obj::DestroyObject(object);
	ads.ads.Tick();
	EXPECT_EQ(ads.fake.replaced.size(), 1u);
	EXPECT_EQ(ads.fake.restored, (std::vector<std::string>{"tex/ads/venue_poster.dds"}));
	Obj::CCompositeObject* again = ads.MakeBillboard();
	ASSERT_NE(again, nullptr);
	ads.ads.Tick();
	EXPECT_EQ(ads.fake.replaced.size(), 2u);
	Obj::DestroyObject(again);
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
		ads.fake.refuse = c.refuse;
		LogTest::CLogCapture log;
		Obj::CCompositeObject* first = ads.MakeBillboard();
		Obj::CCompositeObject* second = ads.MakeBillboard();
		ASSERT_NE(first, nullptr);
		ASSERT_NE(second, nullptr);
		ads.ads.Tick();
		ads.ads.Tick();
		EXPECT_TRUE(ads.fake.replaced.empty());
		EXPECT_EQ(log.Count(c.said), 1);
		EXPECT_EQ(log.Count("the billboard keeps its own texture"), 1);
		EXPECT_TRUE(CAdWorld::SubscriberOf(first)->Wanted(Crc::NameChecksum("billboard")));
		Obj::DestroyObject(first);
		Obj::DestroyObject(second);
	}
}

// ---- The level's billboard texture on a recording device

struct CNoFiles final : Vyn::ITextureFiles
{
	bool ReadWhole(const char*, std::vector<uint8_t>& bytes) override
	{
		bytes.clear();
		return false;
	}
};

struct CDeviceMessages final : Host::IDeviceMessages
{
	void DeviceMessage(const char*, const char*) override {}
};

// The level's texture dictionary with a 4 x 4 billboard texture of one colour.
struct CLevel final : Obj::IAdTextureDictionary
{
	static constexpr const char* kBillboard = "tex/ads/venue_poster.dds";

	explicit CLevel(uint32_t format, uint32_t own = 0xFF0000FF)
	{
		Vyn::CTexture* texture = dictionary->AddEmpty(Crc::NameChecksum(kBillboard), 4, 4, format, false);
		EXPECT_NE(texture, nullptr);
		EXPECT_TRUE(
		    VynXenon::WriteTopLevelPixels(device, texture->GetRecord()->texture, std::vector<uint32_t>(16, own)));
	}
	Vyn::CTexDict* LevelTextures() override { return dictionary.get(); }
	Host::IGraphicsDevice* Device() override { return &device; }

	// The colours the billboard texture shows now.
	std::vector<uint32_t> Billboard()
	{
		std::vector<uint32_t> pixels;
		Vyn::CTexture* texture = dictionary->FindTextureByName(kBillboard);
		EXPECT_NE(texture, nullptr);
		if (texture != nullptr)
		{
			EXPECT_TRUE(VynXenon::ReadTopLevelPixels(device, texture->GetRecord()->texture, pixels));
		}
		return pixels;
	}

	Host::VideoLog log;
	CDeviceMessages messages;
	Host::RecordingGraphicsDevice device{log, TestSupport::BackBuffer(64, 48), messages};
	CNoFiles files;
	Vyn::STextureServices services{device, files};
	std::unique_ptr<Vyn::CXboxTexDict> dictionary = std::make_unique<Vyn::CXboxTexDict>(1, services);
};

// A PNG of `width` x `height` pixels of one colour (0xAARRGGBB).
std::string Poster(uint32_t width, uint32_t height, uint32_t colour)
{
	std::vector<uint8_t> rgba;
	for (uint32_t i = 0; i < width * height; ++i)
		rgba.insert(rgba.end(), {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
		                         static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 24)});
	std::vector<uint8_t> png;
	std::string error;
	EXPECT_TRUE(Host::EncodePng(width, height, rgba, png, error)) << error;
	return std::string(png.begin(), png.end());
}

TEST(LevelAdTextures, TheBillboardShowsThePosterUntilItGoes)
{
	// Colours that both texture formats hold exactly.
	for (const uint32_t format : {Host::kFormatA8R8G8B8, Host::kFormatDXT1})
	{
		SCOPED_TRACE(format);
		CLevel level(format);
		Obj::CLevelAdTextures textures(level);
		CAdWorld ads(&textures);
		ads.WritePoster(Poster(4, 4, 0xFFFF0000));
		Obj::CCompositeObject* billboard = ads.MakeBillboard();
		ASSERT_NE(billboard, nullptr);
		EXPECT_EQ(level.Billboard(), std::vector<uint32_t>(16, 0xFF0000FF));
		ads.ads.Tick();
		EXPECT_EQ(level.Billboard(), std::vector<uint32_t>(16, 0xFFFF0000));

		Obj::DestroyObject(billboard);
		EXPECT_EQ(level.Billboard(), std::vector<uint32_t>(16, 0xFF0000FF));
	}
}

TEST(LevelAdTextures, ARefusedPosterIsSaidOnceAndTheBillboardKeepsItsTexture)
{
	struct Case
	{
		const char* what;
		std::string poster;
		const char* billboard;
		const char* said;
	};
	const Case cases[] = {
	    {"not an image", "NOT AN IMAGE", CLevel::kBillboard, "no readable PNG"},
	    {"another size", Poster(8, 4, 0xFFFF0000), CLevel::kBillboard, "the poster is 8 x 4, the texture 4 x 4"},
	    {"no such texture", Poster(4, 4, 0xFFFF0000), "tex/ads/elsewhere.dds", "the level has no such texture"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Core::ResetLogOnce();
		CLevel level(Host::kFormatA8R8G8B8);
		Obj::CLevelAdTextures textures(level);
		LogTest::CLogCapture log;
		const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.poster.data()), c.poster.size());
		EXPECT_FALSE(textures.ReplaceTexture(c.billboard, bytes));
		EXPECT_FALSE(textures.ReplaceTexture(c.billboard, bytes));
		EXPECT_EQ(log.Count(c.said), 1);
		EXPECT_EQ(level.Billboard(), std::vector<uint32_t>(16, 0xFF0000FF));
		// Nothing was kept: restoring leaves the billboard as it is.
		textures.RestoreTexture(c.billboard);
		EXPECT_EQ(level.Billboard(), std::vector<uint32_t>(16, 0xFF0000FF));
	}

	// Without the level's textures nothing is replaced either.
	CLevel level(Host::kFormatA8R8G8B8);
	level.dictionary.reset();
	Obj::CLevelAdTextures textures(level);
	const std::string poster = Poster(4, 4, 0xFFFF0000);
	EXPECT_FALSE(textures.ReplaceTexture(
	    CLevel::kBillboard, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(poster.data()), poster.size())));
}

TEST(LevelAdTextures, TheLevelGoingFirstLeavesNothingToRestore)
{
	CLevel level(Host::kFormatA8R8G8B8);
	Obj::CLevelAdTextures textures(level);
	const std::string poster = Poster(4, 4, 0xFFFF0000);
	ASSERT_TRUE(textures.ReplaceTexture(
	    CLevel::kBillboard, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(poster.data()), poster.size())));
	level.dictionary.reset();
	textures.RestoreTexture(CLevel::kBillboard); // the kept texture is let go, nothing else is touched
}

// ---- Impressions

TEST(LocalAdProvider, CountsImpressionsInViewAlongAKnownSequence)
{
	CAdWorld ads;
	ads.WritePoster("PNGDATA");
	Obj::CCompositeObject* billboard = ads.MakeBillboard();
	ASSERT_NE(billboard, nullptr);
	const Obj::CLevelObjectAdSubscriber& subscriber = *CAdWorld::SubscriberOf(billboard);
	ads.ads.Tick(); // the poster is delivered; impressions follow from the next tick
	EXPECT_EQ(ads.provider.ViewCount(subscriber), 0u);

	// The billboard moves along x in front of the camera. Its 2 x 2 box spans 64 pixels each way, so its diagonal
	// is sqrt(64^2 + 64^2) = 90.5 -> 91 pixels; the facing is 10 / sqrt(x^2 + 100).
	struct Step
	{
		const char* what;
		float x;
		bool paused;
		bool camera;
		bool viewport;
		float displayRatio;
		uint8_t inView;
		uint32_t size;
		uint16_t width;
		uint32_t views; // counted so far
	};
	const float screen = 640.0f / 480.0f;
	const Step steps[] = {
	    {"centred", 0.0f, false, true, true, screen, 1, 91, 640, 1},
	    // The right corner at x = 640 is off screen; one point off still counts.
	    {"one corner off", 9.0f, false, true, true, screen, 1, 91, 640, 2},
	    {"centre and corner off", 10.0f, false, true, true, screen, 0, 91, 640, 2},
	    {"paused", 0.0f, true, true, true, screen, 0, 0, 0, 2},
	    {"no camera", 0.0f, false, false, true, screen, 0, 0, 0, 2},
	    // A square display on the 4:3 screen: k = 0.75, the strips x <= 0.125 and x >= 0.875 are not seen.
	    {"square display, corner in the strip", 7.0f, false, true, true, 1.0f, 1, 91, 480, 3},
	    {"square display, centre in the strip", 8.0f, false, true, true, 1.0f, 0, 91, 480, 3},
	    {"back in the middle", 0.0f, false, true, true, screen, 1, 91, 640, 4},
	};
	for (const Step& step : steps)
	{
		SCOPED_TRACE(step.what);
		billboard->SetPos(Mth::Vector(step.x, 0.0f, 0.0f, 1.0f));
		ads.view.paused = step.paused;
		ads.view.camera = step.camera;
		ads.view.viewport = step.viewport;
		ads.view.displayRatio = step.displayRatio;
		ads.ads.Tick();
		const Obj::SAdImpression impression = ads.provider.LastImpression(subscriber);
		EXPECT_EQ(impression.inView, step.inView);
		EXPECT_EQ(impression.size, step.size);
		EXPECT_EQ(impression.width, step.width);
		EXPECT_EQ(impression.height, step.size != 0 ? 480 : 0);
		const float facing = step.size != 0 ? 10.0f / std::sqrt(step.x * step.x + 100.0f) : 0.0f;
		EXPECT_NEAR(impression.facing, facing, 1e-5f);
		EXPECT_EQ(ads.provider.ViewCount(subscriber), step.views);
	}

	// Without the main viewport no impression is handed on: the last one stands.
	ads.view.viewport = false;
	billboard->SetPos(Mth::Vector(10.0f, 0.0f, 0.0f, 1.0f));
	ads.ads.Tick();
	EXPECT_EQ(ads.provider.LastImpression(subscriber).inView, 1);
	EXPECT_EQ(ads.provider.ViewCount(subscriber), 4u);
	Obj::DestroyObject(billboard);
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

// The posters' folder as the program's owner is told it.
class CFakePosterFolder final : public Obj::IAdPosterFolder
{
public:
	std::string PosterFolder() override { return folder; }
	std::string folder;
};

// "OrbelanInit" starts the local provider over the folder it is given, not over a name relative to the working
// folder; while that folder is unknown it starts nothing and can be asked again.
TEST(Advertising, OrbelanInitServesPostersFromTheFolderItIsGiven)
{
	CAdWorld world;
	world.WritePoster("PNGDATA");
	CFakePosterFolder folder;
	Obj::CAdvertising advertising{folder, world.fake, world.view};
	Script::CStruct params;
	params.AddString(Name("SKU"), "ZUB");

	LogTest::CLogCapture log;
	EXPECT_FALSE(advertising.OrbelanInit(&params, nullptr));
	EXPECT_EQ(advertising.Slot(), nullptr);
	EXPECT_TRUE(log.Contains("the posters' folder is not known"));

	folder.folder = world.folder;
	ASSERT_TRUE(advertising.OrbelanInit(&params, nullptr));
	ASSERT_NE(advertising.Slot(), nullptr);
	Obj::CCompositeObject* billboard = world.MakeBillboard(false);
	ASSERT_NE(billboard, nullptr);
	{
		Obj::CLevelObjectAdSubscriber subscriber(*advertising.Slot(), "billboard", "venue_poster", *billboard);
		advertising.Tick();
		ASSERT_EQ(world.fake.replaced.size(), 1u);
		EXPECT_EQ(world.fake.replaced[0], "tex/ads/venue_poster.dds PNGDATA");
	}
	advertising.Shutdown();
	Obj::DestroyObject(billboard);
}

} // namespace AdComponentTests
