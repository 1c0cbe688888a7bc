/*
 * Merges two platform-keyed script lists into one structure and copies its values into the
 * engine's parameter members. The base entry goes in first and the override entry second, so an
 * override wins key by key. ReadBlock then walks tables that pair a key's checksum with a member,
 * and gathers the keys it can't find so that a single warning names them. Most parameters without
 * a value keep what they held, so their defaults must be in place before a load; the stream count,
 * switch5 and the list record are set afresh each time.
 */
#include "render/core/engine_params.h"

#include <algorithm>

#include <cstdio>
#include <iterator>
#include <span>
#include <string>

#include "core/crc.h"
#include "core/log.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{
namespace EngineParamsDetail
{
namespace
{

using namespace Crc::literals;

// The sound keys our data writes by name.
static_assert("num_sound_instances"_crc == 0x4F90C3E4u);
static_assert("max_streams"_crc == 0x64F3DF41u);
static_assert("max_sound_entries"_crc == 0x5896FB30u);
static_assert("max_sound_busses"_crc == 0x30F61FB6u);
static_assert("max_sound_effects"_crc == 0x3D65745Fu);
static_assert("sound_memory_size"_crc == 0x77D944BBu);

// The "max_streams" key checked above. It stays out of kIntegerKeys because its absence is no
// warning: ReadBlock falls back to another parameter.
constexpr uint32_t kSoundStreamsKey = 0x64F3DF41u;
// Its value is a checksum, not an integer; ReadBlock compares it with that of "false".
constexpr uint32_t kSwitch5Key = 0x3C57F851u;
constexpr uint32_t kJobQueueArrayKey = 0xF24857EAu;
constexpr uint32_t kSmallTableCountKey = 0x569A2EF8u;
constexpr uint32_t kSmallTableArrayKey = 0x1681F9C1u;
constexpr uint32_t kSpatialFarKey = 0x5CA62F8Fu;

// Ties a key to the member it fills, so one loop reads the plain integers and a further parameter
// needs only a table row.
struct SIntegerKey
{
	uint32_t name;
	int32_t SEngineParams::*field;
};

// In the order the block is read; the stream count follows the reserved voices it defaults to.
constexpr SIntegerKey kIntegerKeys[] = {
    {0x8A15165Cu, &SEngineParams::kept0},          {0x517643F3u, &SEngineParams::deviceValue},
    {0xE50BACCFu, &SEngineParams::textObjects},    {0x4F90C3E4u, &SEngineParams::soundInstances},
    {0x13F3447Fu, &SEngineParams::soundReserved},  {0x5896FB30u, &SEngineParams::soundEntries},
    {0x30F61FB6u, &SEngineParams::soundBusses},    {0x3D65745Fu, &SEngineParams::soundEffects},
    {0x77D944BBu, &SEngineParams::soundMemory},    {0xC1B85902u, &SEngineParams::kept13},
    {0x85B997F8u, &SEngineParams::kept3},          {0x80F1090Cu, &SEngineParams::skinningMainKilobytes},
    {0xE5554469u, &SEngineParams::skinningFrames}, {0x91FB0E74u, &SEngineParams::jobQueueMode},
};

// Fills kept28 by position, so reordering these keys moves their values to other slots.
constexpr uint32_t kKept28Keys[] = {0x08146F0Cu, 0x2066994Cu, 0xD79C5CC8u};

struct SFloatKey
{
	uint32_t name;
	float SEngineParams::*field;
};

constexpr SFloatKey kFloatKeys[] = {
    {0x8F371665u, &SEngineParams::screenWidth},
    {0xB1458F5Fu, &SEngineParams::screenHeight},
    {0x4B642ED1u, &SEngineParams::keptFloat4},
};

// These fill values[0] to values[2] and the last key fills values[4]; values[3] has no key and
// keeps what the reset in ReadBlock gives it.
constexpr uint32_t kListRecordKeys[] = {0x49836821u, 0xF23E8081u, 0x37D88C82u};
constexpr uint32_t kListRecordLastKey = 0x009EC87Au;

// The keys a load did not find, for its one warning line.
class CMissingKeys
{
public:
	void Add(uint32_t name)
	{
		// The longest piece is ", 0x" and eight hex digits, twelve characters, so with its
		// terminator it needs 13 of the 16.
		char text[16];
		std::snprintf(text, sizeof(text), m_text.empty() ? "0x%08X" : ", 0x%08X", name);
		m_text += text;
	}
	void Report() const
	{
		if (!m_text.empty())
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
			          "engine parameters: no value for %s; those parameters keep their values", m_text.c_str());
	}

private:
	std::string m_text;
};

// The integer array under `name`, copied into `out` (cut to its room). Answers the element count copied, or -1
// when there is no integer array.
int32_t ReadIntegerArray(const Script::CStruct& merged, uint32_t name, std::span<int32_t> out, CMissingKeys& missing)
{
	Script::CArray* array = nullptr;
	if (!merged.GetArray(name, &array) || array == nullptr)
	{
		missing.Add(name);
		return -1;
	}
	// An empty array passes whatever its element type, and so counts as zero values rather than as
	// an error.
	if (array->GetSize() != 0 && array->GetType() != Script::ESymbolType::Integer)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "engine parameters: the array 0x%08X holds no integers; its parameters keep their values", name);
		// Not added to `missing`, since the key was found and has just had its own warning.
		return -1;
	}
	uint32_t count = array->GetSize();
	if (count > out.size())
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "engine parameters: the array 0x%08X has %u values, room for %zu; the rest are ignored", name, count,
		          out.size());
		count = static_cast<uint32_t>(out.size());
	}
	for (uint32_t i = 0; i < count; ++i)
		out[i] = array->GetInteger(i);
	// 0 is a real answer that empties the caller's list; only -1 tells the caller to leave its
	// count alone.
	return static_cast<int32_t>(count);
}

// Adds the first entry of `list` made for this platform to `merged`; its values replace those already there.
void MergePlatformEntry(const Script::CArray* list, Script::CStruct& merged)
{
	if (list == nullptr || list->GetType() != Script::ESymbolType::Structure)
		return;
	for (uint32_t i = 0; i < list->GetSize(); ++i)
	{
		const Script::CStruct* entry = list->GetStructure(i);
		uint32_t platform = 0;
		// An entry that is null, names no platform or names another one is passed over.
		if (entry != nullptr && entry->GetChecksum("platform"_crc, &platform) && platform == "Xenon"_crc)
		{
			merged.AppendStructureReplacing(entry);
			// Later entries for the same platform are ignored, so their order in the list matters.
			return;
		}
	}
}

} // namespace
} // namespace EngineParamsDetail

void CEngineParams::LoadEngineParams(const Script::CArray* baseList, const Script::CArray* overrideList)
{
	Script::CStruct merged;
	EngineParamsDetail::MergePlatformEntry(baseList, merged);
	EngineParamsDetail::MergePlatformEntry(overrideList, merged);
	ReadBlock(merged);
}

void CEngineParams::ReadBlock(const Script::CStruct& merged)
{
	using namespace EngineParamsDetail;
	CMissingKeys missing;
	for (const SIntegerKey& key : kIntegerKeys)
	{
		// Relies on GetInteger leaving its output untouched when it fails: the member itself is
		// passed, so its old value is the default.
		if (!merged.GetInteger(key.name, &(m_params.*key.field)))
			missing.Add(key.name);
	}
	// The stream count is optional: without its key it is the reserved voices.
	if (!merged.GetInteger(kSoundStreamsKey, &m_params.soundStreams))
		m_params.soundStreams = m_params.soundReserved;
	for (size_t i = 0; i < std::size(kKept28Keys); ++i)
	{
		if (!merged.GetInteger(kKept28Keys[i], &m_params.kept28[i]))
			missing.Add(kKept28Keys[i]);
	}
	for (const SFloatKey& key : kFloatKeys)
	{
		if (!merged.GetFloat(key.name, &(m_params.*key.field)))
			missing.Add(key.name);
	}
	const int32_t jobValues = ReadIntegerArray(merged, kJobQueueArrayKey, m_params.jobQueueValues, missing);
	// An array of three integers sets the count to 3; a refused array leaves count and values as
	// they were.
	if (jobValues >= 0)
		m_params.jobQueueCount = jobValues;

	if (!merged.GetInteger(kSmallTableCountKey, &m_smallTable.count))
		missing.Add(kSmallTableCountKey);
	// Without the array the count key stands alone: it never says more entries than the table has.
	m_smallTable.count = std::clamp(m_smallTable.count, 0, static_cast<int32_t>(kSmallTableRoom));
	// An array that can be read overrides the count key: a count of 5 with three integers ends as
	// 3, so the count can't reach past the values just written.
	const int32_t tableValues = ReadIntegerArray(merged, kSmallTableArrayKey, m_smallTable.entries, missing);
	if (tableValues >= 0)
		m_smallTable.count = tableValues;
	if (!merged.GetFloat(kSpatialFarKey, &m_spatialFar))
		missing.Add(kSpatialFarKey);

	// Starts as on at each load, so a missing key or a name other than "false" gives 1, not the
	// value of an earlier load.
	m_params.switch5 = 1;
	uint32_t switchName = 0;
	if (!merged.GetChecksum(kSwitch5Key, &switchName))
		missing.Add(kSwitch5Key);
	else if (switchName == "false"_crc)
		m_params.switch5 = 0;

	// Cleared first, so a key absent from this load doesn't leave a value from the previous one.
	m_listRecord = {};
	for (size_t i = 0; i < std::size(kListRecordKeys); ++i)
	{
		if (!merged.GetInteger(kListRecordKeys[i], &m_listRecord.values[i]))
			missing.Add(kListRecordKeys[i]);
	}
	if (!merged.GetInteger(kListRecordLastKey, &m_listRecord.values[4]))
		missing.Add(kListRecordLastKey);
	missing.Report();
}

} // namespace Vyn
