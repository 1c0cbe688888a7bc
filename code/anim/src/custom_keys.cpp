// Custom keys of animations and event keys of timed nodes.
#include "anim/custom_keys.h"

#include <bit>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Gfx
{

namespace CustomKeysDetail
{
namespace
{

// Turns timed animation keys into calls on a target, and converts them to and from a big-endian
// byte stream. Times are kept in frames at 60 per second. A caller asks IsDue whether a playback
// step crosses a key, then Fire passes the key to the target's ExecuteKey. Stream keys come from
// ReadCustomAnimKey and go back through WriteCustomAnimKey, while EventKeyList builds its keys
// from an owner's script table and runs the same IsDue and Fire pair in Process.
constexpr uint32_t kFrameKey = Crc::NameChecksum("frame");
constexpr uint32_t kTimeKey = Crc::NameChecksum("time");
constexpr uint32_t kParamsKey = Crc::NameChecksum("params");
constexpr uint32_t kScriptKey = Crc::NameChecksum("script");
constexpr uint32_t kEventKey = Crc::NameChecksum("event");
// Three 32-bit words: time in frames, type, and payload size in bytes.
constexpr size_t kKeyHeadSize = 12;
// Eight floats: four for position, four for rotation.
constexpr size_t kCameraPayload = 32;

float ReadFloatBE(Core::CByteReader& reader) { return std::bit_cast<float>(reader.ReadU32BE()); }

void PutU32BE(std::vector<uint8_t>& out, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutFloatBE(std::vector<uint8_t>& out, float value) { PutU32BE(out, std::bit_cast<uint32_t>(value)); }

// A quarter turn about x: the stream's z-up frame turned into the engine's y-up one.
constexpr float kHalfRoot2 = 0.70710677f;
constexpr Mth::Quat kStreamToEngine{kHalfRoot2, 0.0f, 0.0f, kHalfRoot2};
// Conjugate of kStreamToEngine, so multiplying by both gives identity and a written rotation reads
// back unchanged apart from rounding.
constexpr Mth::Quat kEngineToStream{-kHalfRoot2, 0.0f, 0.0f, kHalfRoot2};

} // namespace
} // namespace CustomKeysDetail

// The exclusive form leaves out the end being moved to, so adjoining steps never report a key
// twice: with steps 0 to 1 and 1 to 2, a key at 1 is due only in the second. Backward from 5 to 4
// it covers times above 4 up to 5. Equal times take the backward branch, where only an inclusive
// test can match.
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
	// Cleared before the call, so a nested Fire from ExecuteKey does nothing unless the key is
	// enabled again first. Ordinary keys stay disabled until SetEnabled(true).
	m_enabled = false;
	const bool cameraCut = m_type == CustomKeyType::kChangeCameraRT || m_type == CustomKeyType::kChangeCameraRTHold;
	// A camera cut at frame 0 never acts and stays disabled.
	if (cameraCut && m_time == 0.0f)
		return false;
	const bool done = target != nullptr && target->ExecuteKey(*this, argument);
	// A camera cut holds the camera on every frame it is due, so it stays enabled.
	if (cameraCut && done)
		m_enabled = true;
	return done;
}

// Forward play ignores the step length and looks one frame back from current: moving from 3 to 10,
// a key at 9.5 is due but one at 5 is not. A hold key needs an inclusive test and an exact time
// match. Backward play ignores the hold flag and widens the range by one frame past previous.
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
	{
		key = std::make_unique<CChangeCameraRTKey>(type, time);
		float streamPosition[4];
		for (float& value : streamPosition)
			value = ReadFloatBE(reader);
		Mth::Quat streamRotation;
		for (int i = 0; i < 4; ++i)
			streamRotation[i] = ReadFloatBE(reader);
		// The stream is z-up, the engine y-up.
		key->position = Mth::Vector(streamPosition[0], streamPosition[2], -streamPosition[1], 1.0f);
		key->rotation = kStreamToEngine;
		key->rotation.Multiply(streamRotation);
		key->holdUntilTime = type == CustomKeyType::kChangeCameraRTHold;
		break;
	}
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
	// Null here means an unknown type was passed over, not necessarily an error. Only this case
	// uses the stated payload size; known types consume a fixed layout.
	default:
		reader.Skip(payload);
		return nullptr;
	}
	// One check covers the reads above; a partly filled key is destroyed on return.
	if (reader.Failed())
		return nullptr;
	return key;
}

bool WriteCustomAnimKey(const CCustomAnimKey& key, std::vector<uint8_t>& out)
{
	using namespace CustomKeysDetail;
	const uint32_t type = key.GetType();
	const float time = key.GetTime();
	// A stream time is a whole number of frames in 32 bits; the largest reads back as 2^32.
	constexpr float kLastFrame = 4294967296.0f;
	// Written as a negated range so that NaN is refused too. Both refusals come before the first
	// byte is appended, leaving out untouched.
	if (!(time >= 0.0f && time <= kLastFrame))
		return false;
	uint32_t payload = 0;
	switch (type)
	{
	case CustomKeyType::kChangeFov:
	case CustomKeyType::kRunScript:
	case CustomKeyType::kCreateObject:
	case CustomKeyType::kKillObject:
		payload = 4;
		break;
	case CustomKeyType::kChangeCameraRT:
	case CustomKeyType::kEmpty:
	case CustomKeyType::kChangeCameraRTHold:
		payload = kCameraPayload;
		break;
	default:
		return false;
	}
	// 2^32 does not fit the cast, so it is stored as the largest word. Fractions are dropped: 12.7
	// is written as 12.
	PutU32BE(out, time == kLastFrame ? 0xFFFFFFFFu : static_cast<uint32_t>(time));
	PutU32BE(out, type);
	PutU32BE(out, payload);
	switch (type)
	{
	case CustomKeyType::kChangeFov:
		PutFloatBE(out, key.fov);
		break;
	case CustomKeyType::kChangeCameraRT:
	case CustomKeyType::kChangeCameraRTHold:
	{
		// Inverse of the axis swap in the reader: stream (1, 2, 3) became engine (1, 3, -2) and is
		// written as (1, 2, 3) again.
		PutFloatBE(out, key.position[Mth::X]);
		PutFloatBE(out, -key.position[Mth::Z]);
		PutFloatBE(out, key.position[Mth::Y]);
		PutFloatBE(out, 1.0f);
		Mth::Quat rotation = kEngineToStream;
		rotation.Multiply(key.rotation);
		for (int i = 0; i < 4; ++i)
			PutFloatBE(out, rotation[i]);
		break;
	}
	case CustomKeyType::kEmpty:
		out.insert(out.end(), kCameraPayload, 0);
		break;
	default:
		PutU32BE(out, key.checksum);
		break;
	}
	return true;
}

CEventKey::CEventKey() : CCustomAnimKey(CustomKeyType::kEvent, 0.0f) {}

CEventKey::~CEventKey() { delete params; }

void CEventKey::ReadFrom(const Script::CStruct& element)
{
	using namespace CustomKeysDetail;
	int32_t frame = 0;
	float seconds = 0.0f;
	// A frame number wins over seconds; 0.5 seconds becomes frame 30. With neither, the time stays
	// as it was.
	if (element.GetInteger(kFrameKey, &frame))
		SetTime(static_cast<float>(frame));
	else if (element.GetFloat(kTimeKey, &seconds))
		SetTime(seconds * 60.0f);
	Script::CStruct* given = nullptr;
	if (element.GetStructure(kParamsKey, &given) && given != nullptr)
	{
		delete params;
		// The key owns this copy and deletes it in its destructor.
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
	// Registered before the table lookup, so a node without events is still registered and Clear
	// has a matching entry to remove.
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
		// A null element still yields a key, at time 0, so key indices match the array's.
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
			// Fire left the key disabled; enabling it lets the event run again when playback loops
			// or reverses.
			key->SetEnabled(true);
		}
	}
}

void EventKeyList::Clear()
{
	m_keys.clear();
	// Needs m_node, so both pointers are reset only afterwards. With the owner then null, a
	// repeated Clear does not unregister twice.
	if (m_owner != nullptr)
		m_owner->UnregisterNode(m_node);
	m_owner = nullptr;
	m_node = nullptr;
}

} // namespace Gfx
