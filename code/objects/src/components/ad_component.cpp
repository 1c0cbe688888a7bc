/*
 * Shows advertising textures on level objects and measures how large and how visible they are on
 * the screen. The component reads a subscriber name and a texture name and creates a subscriber,
 * which registers with the manager's client. Deliver passes image bytes through the manager to the
 * texture replacement, and RequestImpression sends a fresh measurement back to the client. The
 * manager also remembers zones and delivered ids, and ticks the client while it is started.
 * Subscribers call the manager's client in their constructor and destructor, so manager and client
 * must outlive them.
 */
#include "objects/components/ad_component.h"

#include <cmath>
#include <new>

#include "core/log_once.h"
#include "gel/scripting/values/struct.h"
#include "objects/components/model_component.h"
#include "objects/composite/composite_object_manager.h"

namespace Obj
{

using namespace Crc::literals;

namespace
{

constexpr uint32_t kSubscriberName = 0xC4845086;
constexpr uint32_t kAdTexture = "adtexture"_crc;

} // namespace

// A name that is not in the table gives 0, so the result does not tell an unknown name from NONE;
// "Warning" gives 3.
int AdLogLevel(uint32_t name)
{
	struct SLevel
	{
		uint32_t name;
		int level;
	};
	static constexpr SLevel kLevels[] = {
	    {"NONE"_crc, 0}, {0xB2C0A126, 1},  {"Error"_crc, 2},      {"Warning"_crc, 3},
	    {"info"_crc, 4}, {"Debug"_crc, 5}, {"Impression"_crc, 6}, {"trace"_crc, 7},
	};
	for (const SLevel& level : kLevels)
		if (level.name == name)
			return level.level;
	return 0;
}

// ---- Impressions

SAdImpression MeasureImpression(IAdView& view, const Mth::Matrix& orientation, const Mth::Vector& position,
                                uint32_t sector)
{
	SAdImpression impression;
	Mth::Vector camera;
	Mth::Vector boxMin;
	Mth::Vector boxMax;
	if (!view.CameraPosition(camera) || view.GamePaused() || !view.SectorBox(sector, boxMin, boxMax))
		return impression;
	const SAdScreen screen = view.Screen();
	// The negated comparisons also refuse NaN, and they guard the divisions by width and height
	// below.
	if (!(screen.width > 0.0f) || !(screen.height > 0.0f))
		return impression;

	Mth::Matrix world = orientation;
	world[3] = Mth::Vector(position.x, position.y, position.z, 1.0f);
	const Mth::Vector corners[3] = {
	    Mth::Vector((boxMin.x + boxMax.x) * 0.5f, (boxMin.y + boxMax.y) * 0.5f, (boxMin.z + boxMax.z) * 0.5f, 1.0f),
	    Mth::Vector(boxMin.x, boxMin.y, boxMin.z, 1.0f), Mth::Vector(boxMax.x, boxMax.y, boxMax.z, 1.0f)};

	// Where the display is narrower than the screen, the strips at the sides are not seen.
	const float screenRatio = screen.width / screen.height;
	// A 4:3 display on a 16:9 screen gives a correction of 0.75 and a margin of 0.125, so a point
	// counts as seen for x between 0.125 and 0.875.
	const float correction = screen.displayRatio > 0.0f ? screen.displayRatio / screenRatio : 1.0f;
	const float margin = (1.0f - correction) * 0.5f;

	float x[3];
	float y[3];
	int offScreen = 0;
	for (int i = 0; i < 3; ++i)
	{
		float depth = 0.0f;
		view.ToScreen(world.Transform(corners[i]), x[i], y[i], depth);
		x[i] /= screen.width;
		y[i] /= screen.height;
		if (depth < 0.0f || x[i] <= margin || x[i] >= 1.0f - margin || y[i] <= margin || y[i] >= 1.0f - margin)
			++offScreen;
	}
	// Two of the three points (centre and two opposite corners) must be on screen: one cut-off
	// corner is accepted, two are not.
	impression.inView = offScreen <= 1 ? 1 : 0;
	const float dx = (x[2] - x[1]) * screen.viewportWidth;
	const float dy = (y[2] - y[1]) * screen.viewportHeight;
	// The length of the projected diagonal in viewport units, rounded to nearest: 320 across and
	// 240 down give 400.
	impression.size = static_cast<uint32_t>(std::floor(std::sqrt(dx * dx + dy * dy) + 0.5f));

	Mth::Vector toCamera(camera.x - position.x, camera.y - position.y, camera.z - position.z);
	// A camera exactly at the object leaves a zero vector, which must not be normalized; facing is
	// then 0.
	if (toCamera.Length() > 0.0f)
		toCamera.Normalize();
	impression.facing = Mth::DotProduct(orientation[2], toCamera);
	impression.width = static_cast<uint16_t>(screen.width * correction);
	impression.height = static_cast<uint16_t>(screen.height);
	return impression;
}

// ---- Manager

bool CAdManager::Start(const SAdInitRecord& record)
{
	// The client is initialized once. A failed start is remembered too, and since Shutdown leaves
	// m_initialized set, a later Start returns false without trying again.
	if (!m_initialized)
	{
		m_initialized = true;
		m_clientStarted = m_client.Initialize(record);
	}
	return m_clientStarted;
}

// Reuses the slot with the zone's checksum, else takes the first free one. When no slot is free,
// the current zone stays as it was, but the client can still be told. With `always` the client
// hears of the zone even if it has not started.
void CAdManager::EnterZone(const char* zone, bool always)
{
	if (zone == nullptr)
		return;
	const uint32_t checksum = Crc::NameChecksum(zone);
	SZoneSlot* slot = nullptr;
	for (SZoneSlot& used : m_zones)
		if (used.used && used.checksum == checksum)
			slot = &used;
	for (size_t i = 0; slot == nullptr && i < m_zones.size(); ++i)
		if (!m_zones[i].used)
		{
			slot = &m_zones[i];
			slot->name = zone;
			slot->checksum = checksum;
			slot->used = true;
		}
	if (slot != nullptr)
		m_current = slot;
	if (m_clientStarted || always)
		m_client.EnterZone(zone);
}

std::string_view CAdManager::CurrentZone() const { return m_current != nullptr ? m_current->name : std::string_view(); }

size_t CAdManager::UsedZoneSlots() const
{
	size_t used = 0;
	for (const SZoneSlot& slot : m_zones)
		used += slot.used ? 1 : 0;
	return used;
}

void CAdManager::Tick()
{
	if (m_clientStarted)
		m_client.Tick(0);
}

void CAdManager::Shutdown()
{
	if (m_clientStarted)
		m_client.Shutdown(1, 5000);
	m_clientStarted = false;
}

bool CAdManager::Deliver(std::string_view texture, std::span<const uint8_t> image, uint32_t adId)
{
	if (!m_textures.ReplaceTexture(texture, image))
		return false;
	// Recorded after the replacement succeeded, so a refused image adds no id.
	m_delivered.insert(adId);
	return true;
}

void CAdManager::Withdraw(std::string_view texture, uint32_t adId)
{
	m_textures.RestoreTexture(texture);
	m_delivered.erase(adId);
}

// ---- Subscriber

CLevelObjectAdSubscriber::CLevelObjectAdSubscriber(CAdManager& manager, std::string_view name,
                                                   std::string_view adTexture, CCompositeObject& object)
    : m_manager(manager), m_name(name), m_textureName("tex/ads/" + std::string(adTexture) + ".dds"), m_object(object),
      m_objectId(object.GetId())
{
	// Registration waits until the names and the object id are set, because the client receives
	// this object itself. An ad texture "poster" is known as "tex/ads/poster.dds".
	m_manager.Client().Subscribe(*this);
}

CLevelObjectAdSubscriber::~CLevelObjectAdSubscriber()
{
	m_manager.Client().Unsubscribe(*this);
	if (m_showing)
		m_manager.Withdraw(m_textureName, m_showingId);
}

bool CLevelObjectAdSubscriber::Deliver(const uint8_t* bytes, size_t count, uint32_t, uint32_t adId)
{
	if (bytes == nullptr || count == 0)
		return false;
	if (!m_manager.Deliver(m_textureName, std::span<const uint8_t>(bytes, count), adId))
		return false;
	m_showing = true;
	m_showingId = adId;
	return true;
}

void CLevelObjectAdSubscriber::RequestImpression()
{
	IAdView& view = m_manager.View();
	if (!view.HasMainViewport())
		return;
	m_manager.Client().SetImpression(*this,
	                                 MeasureImpression(view, m_object.GetMatrix(), m_object.GetPos(), m_objectId));
}

// ---- Component

CAdComponent::~CAdComponent() { delete m_subscriber; }

void CAdComponent::InitFromStructure(Script::CStruct* params)
{
	const char* name = nullptr;
	const char* texture = nullptr;
	CCompositeObject* object = GetObject();
	if (params == nullptr || object == nullptr || !params->GetString(kSubscriberName, &name) ||
	    !params->GetString(kAdTexture, &texture) || name == nullptr || texture == nullptr)
		return;
	const CCompositeObjectManager* components = object->GetComponentManager();
	CAdManager* manager = components != nullptr ? components->Services().ads : nullptr;
	if (manager == nullptr)
	{
		Core::LogOnce(Core::LogChannel::Object, "ad component without manager", Core::LogLevel::Warning,
		              "advertising: no manager (\"OrbelanInit\" has not run); \"%s\" and later ads show none", name);
		return;
	}
	// The old subscriber goes first: its destructor restores its texture, which would otherwise
	// undo an image delivered to the new one under the same name.
	delete m_subscriber;
	m_subscriber = new CLevelObjectAdSubscriber(*manager, name, texture, *object);
}

void CAdComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
	// The first update suspends and pauses the whole object, not just this component.
	object->Suspend(true);
	object->Pause(true);
}

void CAdComponent::Finalize()
{
	CCompositeObject* object = GetObject();
	auto* model =
	    object != nullptr ? static_cast<CModelComponent*>(object->GetComponent(kModelComponentType)) : nullptr;
	if (model != nullptr)
		model->Refresh();
}

} // namespace Obj
