// In-game advertising: the advertising manager (one per process, made by the first "OrbelanInit"), the advertising
// component (type "OrbelanAd") that gives its object a subscriber, and the subscriber that answers the advertising
// client's callbacks: whether an ad is still wanted and the delivery of an ad image, which replaces the texture
// "tex/ads/<adtexture>.dds" of the level's textures, and the measurement of an impression when the client asks for
// one: how the ad's scene sector (named by the object's identifier) lies on the main viewport's screen.
//
// The client is whatever fills IAdClient; the program ships a local one (local_ad_provider.h) that serves our own
// posters from the data folder.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/crc.h"
#include "objects/composite/composite_object.h"

namespace Obj
{

inline constexpr uint32_t kAdComponentType = 0x5AFE844E;

class CLevelObjectAdSubscriber;

// How an ad is seen, as the client is told (all 0 when nothing was measured).
struct SAdImpression
{
	// 1 when at most one of the box's centre and two corners is off screen.
	uint8_t inView = 0;
	// The screen's width times the aspect correction, and its height (truncated).
	uint16_t width = 0;
	uint16_t height = 0;
	// The projected box diagonal in viewport pixels, rounded.
	uint32_t size = 0;
	// Cosine between the object's forward axis and the direction to the camera.
	float facing = 0.0f;

	bool operator==(const SAdImpression&) const = default;
};

// The screen values an impression is measured against.
struct SAdScreen
{
	float width = 0.0f;
	float height = 0.0f;
	// The display's width over height; the screen's own ratio when the aspect is overridden.
	float displayRatio = 0.0f;
	// The main viewport's size in pixels.
	float viewportWidth = 0.0f;
	float viewportHeight = 0.0f;
};

// What impressions are measured from: the main viewport, its camera and the level's scene sectors.
class IAdView
{
public:
	virtual ~IAdView() = default;
	// False when there is no main viewport: no impression is handed on.
	virtual bool HasMainViewport() = 0;
	// The main viewport camera's position; false when it has no camera.
	virtual bool CameraPosition(Mth::Vector& out) = 0;
	virtual bool GamePaused() = 0;
	// The bounding box of the scene sector of that name; false when there is none.
	virtual bool SectorBox(uint32_t sector, Mth::Vector& min, Mth::Vector& max) = 0;
	// A world point through the main viewport: screen x and y in pixels and its depth.
	virtual void ToScreen(const Mth::Vector& point, float& x, float& y, float& depth) = 0;
	virtual SAdScreen Screen() = 0;
};

// The impression of the sector box placed by the object's orientation and position, seen through `view` (all 0
// without a camera, while paused or without the sector).
SAdImpression MeasureImpression(IAdView& view, const Mth::Matrix& orientation, const Mth::Vector& position,
                                uint32_t sector);

// What the client is started with.
struct SAdInitRecord
{
	std::string sku;
	std::string version = "0.0";
	int logLevel = 0;
	int timeoutMs = 10000;
	std::string userName = "FakeXBOXLiveUser";
};

// The advertising client the manager drives. Subscribers join it when made and leave it when destroyed; the client
// calls them back (Wanted, Deliver, RequestImpression) from its Tick.
class IAdClient
{
public:
	virtual ~IAdClient() = default;
	// True when the client runs.
	virtual bool Initialize(const SAdInitRecord& record) = 0;
	virtual void EnterZone(const char* zone) = 0;
	virtual void Tick(int value) = 0;
	virtual void Shutdown(int mode, int timeoutMs) = 0;
	virtual void Subscribe(CLevelObjectAdSubscriber& subscriber) = 0;
	virtual void Unsubscribe(CLevelObjectAdSubscriber& subscriber) = 0;
	// The subscriber's measured impression.
	virtual void SetImpression(CLevelObjectAdSubscriber& subscriber, const SAdImpression& impression) = 0;
};

// The level's textures as ad images replace them.
class IAdTextures
{
public:
	virtual ~IAdTextures() = default;
	// The texture `name` takes the picture of the image file in `image`; false (nothing changed) when the image
	// cannot be decoded or there is no such texture.
	virtual bool ReplaceTexture(std::string_view name, std::span<const uint8_t> image) = 0;
	// The texture `name` shows its own picture again (nothing when no ad replaced it).
	virtual void RestoreTexture(std::string_view name) = 0;
};

// The log level named by the script global orbelan_log_level (a name checksum); 0 for any other.
int AdLogLevel(uint32_t name);

class CAdManager
{
public:
	static constexpr size_t kZoneSlots = 8;

	CAdManager(IAdClient& client, IAdTextures& textures, IAdView& view)
	    : m_client(client), m_textures(textures), m_view(view)
	{
	}

	// Starts the client once; later calls keep the first result. True when the client runs.
	bool Start(const SAdInitRecord& record);
	bool IsClientStarted() const { return m_clientStarted; }

	// The zone's slot (a used one of the same name, else the first free one; none when all eight are used) becomes
	// current; the client enters the zone in every case. `always` calls the client even when it does not run.
	void EnterZone(const char* zone, bool always = false);
	// The current zone's name; empty when none.
	std::string_view CurrentZone() const;
	size_t UsedZoneSlots() const;

	void Tick();
	void Shutdown();

	void ToggleAds() { m_adsOn = !m_adsOn; }
	bool AdsOn() const { return m_adsOn; }

	bool Wanted(uint32_t adId) const { return !m_delivered.contains(adId); }
	// The image replaces the texture; on success the id counts as delivered.
	bool Deliver(std::string_view texture, std::span<const uint8_t> image, uint32_t adId);
	// The ad's billboard went: its texture shows its own picture again and the ad is wanted again, so that a
	// billboard made later (the venue entered again) shows it anew.
	void Withdraw(std::string_view texture, uint32_t adId);

	IAdClient& Client() { return m_client; }
	IAdView& View() { return m_view; }

private:
	struct SZoneSlot
	{
		std::string name;
		uint32_t checksum = 0;
		bool used = false;
	};

	IAdClient& m_client;
	IAdTextures& m_textures;
	IAdView& m_view;
	std::set<uint32_t> m_delivered;
	std::array<SZoneSlot, kZoneSlots> m_zones{};
	SZoneSlot* m_current = nullptr;
	bool m_initialized = false;
	bool m_clientStarted = false;
	bool m_adsOn = false;
};

// One object's place in the advertising client: its name with the client, the texture its ads replace and the
// object (its identifier names the scene sector that shows the ad).
class CLevelObjectAdSubscriber
{
public:
	CLevelObjectAdSubscriber(CAdManager& manager, std::string_view name, std::string_view adTexture,
	                         CCompositeObject& object);
	~CLevelObjectAdSubscriber();
	CLevelObjectAdSubscriber(const CLevelObjectAdSubscriber&) = delete;
	CLevelObjectAdSubscriber& operator=(const CLevelObjectAdSubscriber&) = delete;

	// The client's callbacks.
	bool Wanted(uint32_t adId) const { return m_manager.Wanted(adId); }
	bool Deliver(const uint8_t* bytes, size_t count, uint32_t unused, uint32_t adId);
	// Measures the impression and hands it to the client; nothing without a main viewport.
	void RequestImpression();

	const std::string& Name() const { return m_name; }
	const std::string& TextureName() const { return m_textureName; }
	uint32_t ObjectId() const { return m_objectId; }

private:
	CAdManager& m_manager;
	std::string m_name;
	std::string m_textureName;
	CCompositeObject& m_object;
	uint32_t m_objectId;
	// The ad this subscriber's texture shows, withdrawn when the subscriber goes.
	bool m_showing = false;
	uint32_t m_showingId = 0;
};

class CAdComponent final : public TComponent<CAdComponent, kAdComponentType>
{
public:
	~CAdComponent() override;

	// The subscriber name (string 0xc4845086) and "adtexture", both needed; without them, or without a manager, the
	// object has no subscriber.
	void InitFromStructure(Script::CStruct* params) override;
	// The object is updated once: it is suspended and paused.
	void Update() override;
	// The object's model is refreshed.
	void Finalize() override;

	const CLevelObjectAdSubscriber* Subscriber() const { return m_subscriber; }

private:
	CLevelObjectAdSubscriber* m_subscriber = nullptr;
};

} // namespace Obj
