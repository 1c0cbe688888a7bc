// Timed keys: the custom keys stored in an SKA animation's key stream (field-of-view changes, camera cuts, empty
// keys, scripts, object creation and removal) and the event keys a timed animation node builds from script data.
//
// A key has a type, a time in frames (60 a second) and an enabled flag. IsDue says whether playback moving from one
// frame to another passes the key; Fire runs the key once: it executes only while enabled and firing disables it,
// so a key fires once until it is enabled again. What a key does when it executes belongs to whoever plays the
// animation (cameras, scripts, objects): Fire hands the key to an ICustomKeyTarget, which answers for it.
//
// The custom-key stream is big-endian: per key a 12-byte head (time in frames, type, payload size) and the payload
// (types 1, 4, 5, 6: 4 bytes; types 2, 3, 7: 32 bytes; other types: the head's payload size, skipped, and the key
// cannot be built). For the known types the payload's own length counts, not the head's size. ReadCustomAnimKey reads
// one key through the bounds-checked reader and refuses a key that runs past the stream. A camera cut's position and
// rotation are z-up in the stream: the key holds them y-up, as the engine's cameras take them ((x, y, z) becomes
// (x, z, -y), the rotation is turned a quarter about x); WriteCustomAnimKey turns them back.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_reader.h"
#include "core/math.h"

namespace Script
{
class CStruct;
}

namespace Gfx
{

namespace CustomKeyType
{
inline constexpr uint32_t kChangeFov = 1;
inline constexpr uint32_t kChangeCameraRT = 2;
inline constexpr uint32_t kEmpty = 3;
inline constexpr uint32_t kRunScript = 4;
inline constexpr uint32_t kCreateObject = 5;
inline constexpr uint32_t kKillObject = 6;
inline constexpr uint32_t kChangeCameraRTHold = 7;
inline constexpr uint32_t kEvent = 8;
} // namespace CustomKeyType

class CCustomAnimKey;

// What executes keys: the camera, cutscene or object that plays the animation. `argument` is the caller's own
// (the camera of a cutscene, the object of a node). The answer is the key's result.
class ICustomKeyTarget
{
public:
	virtual ~ICustomKeyTarget() = default;
	virtual bool ExecuteKey(const CCustomAnimKey& key, void* argument) = 0;
};

class CCustomAnimKey
{
public:
	CCustomAnimKey(uint32_t type, float time) : m_type(type), m_time(time) {}
	virtual ~CCustomAnimKey() = default;
	CCustomAnimKey(const CCustomAnimKey&) = delete;
	CCustomAnimKey& operator=(const CCustomAnimKey&) = delete;

	uint32_t GetType() const { return m_type; }
	float GetTime() const { return m_time; }
	void SetTime(float frames) { m_time = frames; }
	bool IsEnabled() const { return m_enabled; }
	void SetEnabled(bool enabled) { m_enabled = enabled; }

	// Whether playback from `previous` to `current` (frames) passes the key; forwards previous <= k <= current (the
	// end excluded unless inclusive), backwards current <= k <= previous (the start excluded unless inclusive).
	virtual bool IsDue(float previous, float current, bool inclusive) const;
	// When enabled: disables the key, then the target executes it; false when disabled or without a target. A camera
	// cut (types 2 and 7) at frame 0 never acts; any other stays enabled after it acted, so it holds the camera on
	// every frame it is due.
	bool Fire(ICustomKeyTarget* target, void* argument);

	// The payload, by type: the field of view (1); the position then rotation of a camera cut (2, 7); a checksum
	// (4, 5, 6).
	float fov = 0.0f;
	Mth::Vector position;
	Mth::Quat rotation;
	uint32_t checksum = 0;
	bool holdUntilTime = false;

private:
	uint32_t m_type;
	float m_time;
	bool m_enabled = false;
};

// Camera cuts allow one frame of slack (and with hold-until-time fire only on their own frame).
class CChangeCameraRTKey final : public CCustomAnimKey
{
public:
	using CCustomAnimKey::CCustomAnimKey;
	bool IsDue(float previous, float current, bool inclusive) const override;
};

// Reads one key at the reader's offset and moves past it. Null, with the reader failed or the key's type unknown,
// when the key cannot be built.
std::unique_ptr<CCustomAnimKey> ReadCustomAnimKey(Core::CByteReader& reader);
// Appends the key's stream record (our tools write camera keys with it); false, with nothing written, for a type the
// stream does not hold (events) or a time that is no frame count.
bool WriteCustomAnimKey(const CCustomAnimKey& key, std::vector<uint8_t>& out);

// An event key of a timed node: runs a script on the object, or launches an event, with the parameters.
class CEventKey final : public CCustomAnimKey
{
public:
	CEventKey();
	~CEventKey() override;

	// From one element of the node's event array: time from "frame", or "time" in seconds x 60; "params"; the
	// script ("script") or event ("event") name. Enables the key.
	void ReadFrom(const Script::CStruct& element);

	uint32_t script = 0;
	uint32_t event = 0;
	Script::CStruct* params = nullptr; // owned
};

// What an event-key list registers with and runs its keys on: the animation-tree component of the object.
class IEventKeyOwner : public ICustomKeyTarget
{
public:
	// The name of the global structure that holds the object's event arrays (0 for none).
	virtual uint32_t GetEventTableName() const = 0;
	// The structure of that name, or null.
	virtual const Script::CStruct* FindEventTable(uint32_t name) const = 0;
	virtual void RegisterNode(uint32_t animName, const void* node) = 0;
	virtual void UnregisterNode(const void* node) = 0;
};

// The event keys of one timed node.
class EventKeyList
{
public:
	EventKeyList() = default;
	~EventKeyList() { Clear(); }
	EventKeyList(const EventKeyList&) = delete;
	EventKeyList& operator=(const EventKeyList&) = delete;

	// Registers the node with the owner under the animation's name and reads the keys of the array named by the
	// animation inside the owner's event table. Missing table or array: no keys.
	void Init(uint32_t animName, const void* node, IEventKeyOwner* owner);
	// Fires every key passed between the two playback positions (seconds; the end excluded), then enables it again,
	// so that a key fires each time playback crosses it.
	void Process(float previousSeconds, float currentSeconds);
	void Clear();

	int GetCount() const { return static_cast<int>(m_keys.size()); }
	const CEventKey& GetKey(int index) const { return *m_keys[static_cast<size_t>(index)]; }

private:
	std::vector<std::unique_ptr<CEventKey>> m_keys;
	const void* m_node = nullptr;
	IEventKeyOwner* m_owner = nullptr;
};

} // namespace Gfx
