// The engine parameter block: which entry of the two lists is read, the keys that keep their values or take
// their defaults when the data lacks them (with one log line), and the arrays cut to the block's room.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "log_capture.h"
#include "render/core/engine_params.h"

namespace EngineParamsTests
{

using namespace Crc::literals;

// Out of the template below: clang emits a call to the consteval literal
// when it is used inside a function template's body.
constexpr uint32_t kPlatformKey = "platform"_crc;

// An entry of a parameter list for `platform`, filled by `fill`.
template <typename Fill> Script::CStruct* Entry(uint32_t platform, Fill fill)
{
	auto* entry = new Script::CStruct;
	entry->AddChecksum(kPlatformKey, platform);
	fill(*entry);
	return entry;
}

// A list of entries; the list owns them.
std::unique_ptr<Script::CArray> List(const std::vector<Script::CStruct*>& entries)
{
	auto list = std::make_unique<Script::CArray>();
	if (!entries.empty())
	{
		EXPECT_TRUE(list->SetSizeAndType(static_cast<uint32_t>(entries.size()), Script::ESymbolType::Structure));
		for (uint32_t i = 0; i < entries.size(); ++i)
			list->SetStructure(i, entries[i]);
	}
	return list;
}

std::unique_ptr<Script::CArray> IntegerArray(const std::vector<int32_t>& values)
{
	auto array = std::make_unique<Script::CArray>();
	EXPECT_TRUE(array->SetSizeAndType(static_cast<uint32_t>(values.size()), Script::ESymbolType::Integer));
	for (uint32_t i = 0; i < values.size(); ++i)
		array->SetInteger(i, values[i]);
	return array;
}

size_t WarningLines(const LogTest::CLogCapture& log)
{
	size_t count = 0;
	for (const LogTest::SCapturedLine& line : log.Lines())
		count += line.level == Core::LogLevel::Warning ? 1 : 0;
	return count;
}

TEST(EngineParams, MissingKeysKeepTheirValuesWithOneLogLine)
{
	LogTest::CLogCapture log;
	Vyn::CEngineParams params;
	params.LoadEngineParams(nullptr, nullptr);
	const Vyn::SEngineParams& block = *params.GetEngineParams();
	EXPECT_EQ(block.soundInstances, 0);
	EXPECT_EQ(block.textObjects, 0);
	EXPECT_EQ(block.screenWidth, 0.0f);
	EXPECT_EQ(block.switch5, 1);
	EXPECT_EQ(params.GetSmallTable().count, 3);
	EXPECT_EQ(params.GetSmallTable().entries[0], -1);
	EXPECT_EQ(params.GetListRecord().values, (std::array<int32_t, 5>{1, 1, 1, 1, 0}));
	EXPECT_EQ(WarningLines(log), 1u);
	EXPECT_TRUE(log.Contains("0x8F371665")) << log.Text();
	// The optional stream count is not missing: it follows the reserved voices.
	EXPECT_FALSE(log.Contains("0x64F3DF41")) << log.Text();

	// A later load with some keys changes only those; the others keep the first load's values.
	auto first = List({Entry("Xenon"_crc,
	                         [](Script::CStruct& e)
	                         {
		                         e.AddInteger(0x13F3447Fu, 64);
		                         e.AddInteger(0x5896FB30u, 512);
		                         e.AddFloat(0x8F371665u, 1280.0f);
	                         })});
	params.LoadEngineParams(first.get(), nullptr);
	auto second = List({Entry("Xenon"_crc, [](Script::CStruct& e) { e.AddInteger(0x13F3447Fu, 32); })});
	log.Clear();
	params.LoadEngineParams(second.get(), nullptr);
	EXPECT_EQ(block.soundReserved, 32);
	EXPECT_EQ(block.soundStreams, 32);
	EXPECT_EQ(block.soundEntries, 512);
	EXPECT_EQ(block.screenWidth, 1280.0f);
	EXPECT_EQ(WarningLines(log), 1u);
}

TEST(EngineParams, PicksThisPlatformsFirstEntryAndTheOverrideListWins)
{
	const auto width = [](float value) { return [value](Script::CStruct& e) { e.AddFloat(0x8F371665u, value); }; };
	struct SCase
	{
		const char* title;
		std::vector<Script::CStruct*> base;
		std::vector<Script::CStruct*> overrides;
		float width;
	};
	SCase cases[] = {
	    {"another platform's entry is skipped",
	     {Entry("PS3"_crc, width(640.0f)), Entry("Xenon"_crc, width(800.0f))},
	     {},
	     800.0f},
	    {"the first entry of this platform is read",
	     {Entry("Xenon"_crc, width(800.0f)), Entry("Xenon"_crc, width(1024.0f))},
	     {},
	     800.0f},
	    {"the override list's entry replaces the base's values",
	     {Entry("Xenon"_crc, width(800.0f))},
	     {Entry("Xenon"_crc, width(1280.0f))},
	     1280.0f},
	    {"an override list without this platform adds nothing",
	     {Entry("Xenon"_crc, width(800.0f))},
	     {Entry("PS3"_crc, width(1280.0f))},
	     800.0f},
	};
	for (SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		auto base = List(c.base);
		auto overrides = List(c.overrides);
		Vyn::CEngineParams params;
		params.LoadEngineParams(base.get(), overrides.get());
		EXPECT_EQ(params.GetEngineParams()->screenWidth, c.width);
	}
}

TEST(EngineParams, OptionalKeysAndTheSwitchValue)
{
	struct SCase
	{
		const char* title;
		void (*fill)(Script::CStruct&);
		int32_t streams;
		int32_t switch5;
	};
	const SCase cases[] = {
	    {"no stream count: the reserved voices", [](Script::CStruct& e) { e.AddInteger(0x13F3447Fu, 48); }, 48, 1},
	    {"a stream count of its own",
	     [](Script::CStruct& e)
	     {
		     e.AddInteger(0x13F3447Fu, 48);
		     e.AddInteger("max_streams"_crc, 8);
	     },
	     8, 1},
	    {"switch false", [](Script::CStruct& e) { e.AddChecksum(0x3C57F851u, "false"_crc); }, 0, 0},
	    {"switch true", [](Script::CStruct& e) { e.AddChecksum(0x3C57F851u, "true"_crc); }, 0, 1},
	    {"switch any other name", [](Script::CStruct& e) { e.AddChecksum(0x3C57F851u, "maybe"_crc); }, 0, 1},
	};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		auto base = List({Entry("Xenon"_crc, c.fill)});
		Vyn::CEngineParams params;
		params.LoadEngineParams(base.get(), nullptr);
		EXPECT_EQ(params.GetEngineParams()->soundStreams, c.streams);
		EXPECT_EQ(params.GetEngineParams()->switch5, c.switch5);
	}
}

TEST(EngineParams, ArraysAreCutToTheirRoom)
{
	LogTest::CLogCapture log;
	auto jobs = IntegerArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
	auto table = IntegerArray({4, 5});
	auto base = List({Entry("Xenon"_crc,
	                        [&](Script::CStruct& e)
	                        {
		                        e.AddArray(0xF24857EAu, jobs.get());
		                        e.AddInteger(0x569A2EF8u, 6);
		                        e.AddArray(0x1681F9C1u, table.get());
	                        })});
	Vyn::CEngineParams params;
	params.LoadEngineParams(base.get(), nullptr);
	const Vyn::SEngineParams& block = *params.GetEngineParams();
	EXPECT_EQ(block.jobQueueCount, 8);
	EXPECT_EQ(block.jobQueueValues[7], 8);
	EXPECT_TRUE(log.Contains("has 10 values, room for 8")) << log.Text();
	// The table's count is the array's length, not the count key's value.
	EXPECT_EQ(params.GetSmallTable().count, 2);
	EXPECT_EQ(params.GetSmallTable().entries, (std::array<int32_t, 6>{4, 5, -1, -1, -1, -1}));
}

// Without the array the count key alone gives the table's count, kept within the table's six entries.
TEST(EngineParams, ASmallTableCountAloneStaysWithinTheTable)
{
	struct Case
	{
		int32_t given;
		int32_t kept;
	};
	for (const Case c : {Case{100, 6}, Case{-3, 0}, Case{4, 4}})
	{
		SCOPED_TRACE(c.given);
		auto base = List({Entry("Xenon"_crc, [&](Script::CStruct& e) { e.AddInteger(0x569A2EF8u, c.given); })});
		Vyn::CEngineParams params;
		params.LoadEngineParams(base.get(), nullptr);
		EXPECT_EQ(params.GetSmallTable().count, c.kept);
	}
}

} // namespace EngineParamsTests
