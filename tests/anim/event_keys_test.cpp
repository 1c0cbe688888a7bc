// Event keys of timed nodes: built from the owner's event table, fired once each as playback crosses them.
#include <gtest/gtest.h>

#include <vector>

#include "anim/custom_keys.h"
#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace EventKeysTests
{

using namespace Crc::literals;

class COwner final : public Gfx::IEventKeyOwner
{
public:
	uint32_t GetEventTableName() const override { return tableName; }
	const Script::CStruct* FindEventTable(uint32_t name) const override { return name == tableName ? &table : nullptr; }
	void RegisterNode(uint32_t anim, const void*) override { registered.push_back(anim); }
	void UnregisterNode(const void*) override { ++unregistered; }
	bool ExecuteKey(const Gfx::CCustomAnimKey& key, void*) override
	{
		const auto& event = static_cast<const Gfx::CEventKey&>(key);
		fired.push_back(event.script != 0 ? event.script : event.event);
		return true;
	}

	uint32_t tableName = "guitarist_events"_crc;
	Script::CStruct table;
	std::vector<uint32_t> registered;
	int unregistered = 0;
	std::vector<uint32_t> fired;
};

// The strum's events: a script at frame 10 and an event at 0.5 s (frame 30).
void FillTable(COwner& owner)
{
	auto* array = new Script::CArray;
	array->SetSizeAndType(2, Script::ESymbolType::Structure);
	auto* first = new Script::CStruct;
	first->AddInteger("frame"_crc, 10);
	first->AddChecksum("script"_crc, "strum_sound"_crc);
	auto* second = new Script::CStruct;
	second->AddFloat("time"_crc, 0.5f);
	second->AddChecksum("event"_crc, "strum_done"_crc);
	array->SetStructure(0, first);
	array->SetStructure(1, second);
	owner.table.AddArrayPointer("strum"_crc, array);
}

TEST(EventKeys, FireOnceEachAcrossFrameBoundariesAndLoops)
{
	COwner owner;
	FillTable(owner);
	Gfx::EventKeyList list;
	const int node = 0;
	list.Init("strum"_crc, &node, &owner);
	ASSERT_EQ(list.GetCount(), 2);
	EXPECT_EQ(owner.registered, (std::vector<uint32_t>{"strum"_crc}));
	EXPECT_FLOAT_EQ(list.GetKey(1).GetTime(), 30.0f);
	// Up to the key's frame (excluded), then across it: once.
	list.Process(0.0f, 10.0f / 60.0f);
	EXPECT_TRUE(owner.fired.empty());
	list.Process(10.0f / 60.0f, 11.0f / 60.0f);
	list.Process(11.0f / 60.0f, 20.0f / 60.0f);
	EXPECT_EQ(owner.fired, (std::vector<uint32_t>{"strum_sound"_crc}));
	// A frame that does not move fires nothing.
	list.Process(20.0f / 60.0f, 20.0f / 60.0f);
	// Across the end of a one-second loop and round again: each key once per lap.
	list.Process(20.0f / 60.0f, 1.0f);
	list.Process(0.0f, 0.2f);
	EXPECT_EQ(owner.fired, (std::vector<uint32_t>{"strum_sound"_crc, "strum_done"_crc, "strum_sound"_crc}));
	// Ping-pong: playing backwards over a key fires it too.
	list.Process(0.6f, 0.4f);
	EXPECT_EQ(owner.fired.back(), "strum_done"_crc);
	list.Clear();
	EXPECT_EQ(owner.unregistered, 1);
	EXPECT_EQ(list.GetCount(), 0);
}

TEST(EventKeys, NoTableOrArrayBuildsNoKeys)
{
	COwner owner;
	Gfx::EventKeyList list;
	list.Init("strum"_crc, nullptr, &owner); // the table has no such array
	EXPECT_EQ(list.GetCount(), 0);
	owner.tableName = 0;
	FillTable(owner);
	list.Init("strum"_crc, nullptr, &owner);
	EXPECT_EQ(list.GetCount(), 0);
	list.Process(0.0f, 1.0f);
	EXPECT_TRUE(owner.fired.empty());
}

} // namespace EventKeysTests
