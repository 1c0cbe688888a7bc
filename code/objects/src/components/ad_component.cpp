#include "objects/components/ad_component.h"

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

// ---- Manager

bool CAdManager::Start(const SAdInitRecord& record)
{
	if (!m_initialized)
	{
		m_initialized = true;
		m_clientStarted = m_client.Initialize(record);
	}
	return m_clientStarted;
}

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
	m_delivered.insert(adId);
	return true;
}

// ---- Subscriber

CLevelObjectAdSubscriber::CLevelObjectAdSubscriber(CAdManager& manager, std::string_view name,
                                                   std::string_view adTexture, CCompositeObject& object)
    : m_manager(manager), m_name(name), m_textureName("tex/ads/" + std::string(adTexture) + ".dds"), m_object(object),
      m_objectId(object.GetId())
{
	m_manager.Client().Subscribe(*this);
}

CLevelObjectAdSubscriber::~CLevelObjectAdSubscriber() { m_manager.Client().Unsubscribe(*this); }

bool CLevelObjectAdSubscriber::Deliver(const uint8_t* bytes, size_t count, uint32_t, uint32_t adId)
{
	if (bytes == nullptr || count == 0)
		return false;
	return m_manager.Deliver(m_textureName, std::span<const uint8_t>(bytes, count), adId);
}

// ---- Component

CBaseComponent* CAdComponent::Create() { return new (std::nothrow) CAdComponent; }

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
	delete m_subscriber;
	m_subscriber = new CLevelObjectAdSubscriber(*manager, name, texture, *object);
}

void CAdComponent::Update()
{
	CCompositeObject* object = GetObject();
	if (object == nullptr)
		return;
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
