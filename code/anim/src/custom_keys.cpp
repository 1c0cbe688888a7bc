// Custom keys of animations and event keys of timed nodes.
#include "anim/custom_keys.h"

#include <bit>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Gfx
{

namespace CustomKeysDetail
{
namespace
{

constexpr uint32_t kFrameKey = Crc::NameChecksum("frame");
constexpr uint32_t kTimeKey = Crc::NameChecksum("time");
constexpr uint32_t kParamsKey = Crc::NameChecksum("params");
constexpr uint32_t kScriptKey = Crc::NameChecksum("script");
constexpr uint32_t kEventKey = Crc::NameChecksum("event");
constexpr size_t kKeyHeadSize = 12;
constexpr size_t kCameraPayload = 32;

float ReadFloatBE(Core::CByteReader& reader) { return std::bit_cast<float>(reader.ReadU32BE()); }

} // namespace
} // namespace CustomKeysDetail

bool CCustomAnimKey::IsDue(float previous, float current, bool inclusive) const
{
	const float k = m_time;
	if (current > previous)
		return inclusive ? (previous <= k && k <= current) : (previous <= k && k < current);
	return inclusive ? (current <= k && k <= previous) : (current < k && k <= previous);
}

bool CCustomAnimKey::Fire(ICustomKeyTarget* target, void* argument)
{
	if (!m_enabled)
		return false;
	m_enabled = false;
	return target != nullptr && target->ExecuteKey(*this, argument);
}

bool CChangeCameraRTKey::IsDue(float previous, float current, bool inclusive) const
{
	const float k = GetTime();
	if (current > previous)
	{
		if (holdUntilTime)
			return inclusive && k == current;
		return inclusive ? (current - 1.0f <= k && k <= current) : (current - 1.0f <= k && k < current);
	}
	return inclusive ? (current <= k && k <= previous + 1.0f) : (current < k && k <= previous + 1.0f);
}

std::unique_ptr<CCustomAnimKey> ReadCustomAnimKey(Core::CByteReader& reader)
{
	using namespace CustomKeysDetail;
	if (!reader.Has(kKeyHeadSize))
	{
		reader.Fail();
		return nullptr;
	}
	const auto time = static_cast<float>(reader.ReadU32BE());
	const uint32_t type = reader.ReadU32BE();
	const uint32_t payload = reader.ReadU32BE();
	std::unique_ptr<CCustomAnimKey> key;
	switch (type)
	{
	case CustomKeyType::kChangeFov:
		key = std::make_unique<CCustomAnimKey>(type, time);
		key->fov = ReadFloatBE(reader);
		break;
	case CustomKeyType::kChangeCameraRT:
	case CustomKeyType::kChangeCameraRTHold:
		key = std::make_unique<CChangeCameraRTKey>(type, time);
		for (int i = 0; i < 4; ++i)
			key->position[i] = ReadFloatBE(reader);
		for (int i = 0; i < 4; ++i)
			key->rotation[i] = ReadFloatBE(reader);
		key->holdUntilTime = type == CustomKeyType::kChangeCameraRTHold;
		break;
	case CustomKeyType::kEmpty:
		key = std::make_unique<CCustomAnimKey>(type, time);
		reader.Skip(kCameraPayload);
		break;
	case CustomKeyType::kRunScript:
	case CustomKeyType::kCreateObject:
	case CustomKeyType::kKillObject:
		key = std::make_unique<CCustomAnimKey>(type, time);
		key->checksum = reader.ReadU32BE();
		break;
	default:
		reader.Skip(payload);
		return nullptr;
	}
	if (reader.Failed())
		return nullptr;
	return key;
}

CEventKey::CEventKey() : CCustomAnimKey(CustomKeyType::kEvent, 0.0f) {}

CEventKey::~CEventKey() { delete params; }

void CEventKey::ReadFrom(const Script::CStruct& element)
{
	using namespace CustomKeysDetail;
	int32_t frame = 0;
	float seconds = 0.0f;
	if (element.GetInteger(kFrameKey, &frame))
		SetTime(static_cast<float>(frame));
	else if (element.GetFloat(kTimeKey, &seconds))
		SetTime(seconds * 60.0f);
	Script::CStruct* given = nullptr;
	if (element.GetStructure(kParamsKey, &given) && given != nullptr)
	{
		delete params;
		params = new Script::CStruct(*given);
	}
	element.GetChecksum(kScriptKey, &script);
	element.GetChecksum(kEventKey, &event);
	SetEnabled(true);
}

void EventKeyList::Init(uint32_t animName, const void* node, IEventKeyOwner* owner)
{
	Clear();
	m_node = node;
	m_owner = owner;
	if (owner == nullptr)
		return;
	owner->RegisterNode(animName, node);
	const uint32_t tableName = owner->GetEventTableName();
	if (tableName == 0)
		return;
	const Script::CStruct* table = owner->FindEventTable(tableName);
	Script::CArray* array = nullptr;
	if (table == nullptr || !table->GetArray(animName, &array) || array == nullptr)
		return;
	const uint32_t count = array->GetSize();
	for (uint32_t i = 0; i < count; ++i)
	{
		auto key = std::make_unique<CEventKey>();
		if (const Script::CStruct* element = array->GetStructure(i))
			key->ReadFrom(*element);
		else
			key->SetEnabled(true);
		m_keys.push_back(std::move(key));
	}
}

void EventKeyList::Process(float previousSeconds, float currentSeconds)
{
	if (m_owner == nullptr || m_keys.empty() || previousSeconds == currentSeconds)
		return;
	const float previous = previousSeconds * 60.0f;
	const float current = currentSeconds * 60.0f;
	for (const auto& key : m_keys)
	{
		if (key->IsDue(previous, current, false))
		{
			key->Fire(m_owner, nullptr);
			key->SetEnabled(true);
		}
	}
}

void EventKeyList::Clear()
{
	m_keys.clear();
	if (m_owner != nullptr)
		m_owner->UnregisterNode(m_node);
	m_owner = nullptr;
	m_node = nullptr;
}

} // namespace Gfx
