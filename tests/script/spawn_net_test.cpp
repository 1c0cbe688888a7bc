/*
 * Covers scripts started over the network. RunScript and SpawnScript with the network flag start
 * the script locally and also hand a message to the sink, which records it here so that its bytes
 * can be compared. The receiving functions decode such payloads and start only scripts on the
 * callable list. The fixture sets up a script system with the sink on top of the world's registry
 * and cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gel/scripting/values/struct_encoding.h"
#include "spawn_test_util.h"

namespace SpawnNetTests
{

using namespace SpawnTest;

std::vector<uint8_t> U32(uint32_t value)
{
	// Least significant byte first: 0xCAFEF00D becomes 0D F0 FE CA.
	return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
	        static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> Encoded(const Script::CStruct* params)
{
	// Larger than the 1024-byte and 256-byte parameter fields, so a structure that fits either of
	// them fits here.
	std::vector<uint8_t> bytes(2048);
	const uint32_t length = Script::WriteStructure(params, bytes.data(), static_cast<uint32_t>(bytes.size()));
	EXPECT_GT(length, 0u);
	bytes.resize(length);
	return bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
	std::vector<uint8_t> all;
	for (const std::vector<uint8_t>& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

class SpawnNet : public testing::Test
{
protected:
	SpawnNet()
	{
		world.Load("script shared\n PrintStruct tag=shared v=<v>\nendscript\n"
		           "script local\n PrintStruct tag=local\nendscript\n");
		params.AddInteger(Name("v"), 9);
	}

	CSpawnWorld world;
	CRecordingSink sink;
	// Declared after the world and the sink because it refers to both and has to end before them.
	Script::CScriptSystem netSystem{
	    {.functions = world.registry, .netSink = sink, .scriptCache = world.processCache.Pointer()}};
	Script::CStruct params;
};

TEST_F(SpawnNet, RunMessageLayout)
{
	CFakeObject object(0xCAFEF00D);
	EXPECT_FALSE(Script::RunScript(Name("shared"), &params, nullptr, true));
	EXPECT_FALSE(Script::RunScript(Name("shared"), &params, &object, true));
	ASSERT_EQ(sink.sent.size(), 2u);
	const std::vector<uint8_t> encoded = Encoded(&params);
	EXPECT_EQ(sink.sent[0].id, Script::kRunScriptMessage);
	// Name, object id and the encoded parameters without padding; with no object the id is all
	// ones.
	EXPECT_EQ(sink.sent[0].payload, Concat({U32(Name("shared")), U32(0xFFFFFFFF), encoded}));
	EXPECT_EQ(sink.sent[1].payload, Concat({U32(Name("shared")), U32(0xCAFEF00D), encoded}));
	EXPECT_EQ(sink.sent[0].descriptorA, 2);
	EXPECT_EQ(sink.sent[0].descriptorB, 8);
	EXPECT_EQ(CSpawnWorld::Lines().size(), 2u) << "the local runs happen as well";
}

TEST_F(SpawnNet, SpawnMessageLayout)
{
	Script::SSpawnOptions options;
	options.network = true;
	options.networkValue = true;
	options.triggerNode = -1;
	ASSERT_NE(Script::SpawnScript(Name("shared"), &params, options), nullptr);
	ASSERT_EQ(sink.sent.size(), 1u);
	const std::vector<uint8_t>& payload = sink.sent[0].payload;
	EXPECT_EQ(sink.sent[0].id, Script::kSpawnScriptMessage);
	// The size is fixed: three 4-byte words, one flag byte, a 256-byte parameter field and 3 bytes
	// of padding, 12 + 1 + 256 + 3 = 272.
	ASSERT_EQ(payload.size(), 272u);
	const std::vector<uint8_t> encoded = Encoded(&params);
	// The second and third words look alike but mean no object and trigger node -1.
	std::vector<uint8_t> expected = Concat({U32(Name("shared")), U32(0xFFFFFFFF), U32(0xFFFFFFFF), {1}, encoded});
	// The rest of the parameter field and the three padding bytes are zero.
	expected.resize(272, 0);
	EXPECT_EQ(payload, expected);
}

TEST_F(SpawnNet, NothingIsSentOutsideANetworkGameOrWithoutTheFlag)
{
	Script::SSpawnOptions options;
	options.network = true;
	sink.inNetGame = false;
	Script::RunScript(Name("shared"), &params, nullptr, true);
	Script::SpawnScript(Name("shared"), &params, options);
	sink.inNetGame = true;
	Script::RunScript(Name("shared"), &params, nullptr, false);
	Script::SpawnScript(Name("shared"), &params);
	EXPECT_TRUE(sink.sent.empty());
	{
		const Script::CScriptSystem withoutSink{
		    {.functions = world.registry, .scriptCache = world.processCache.Pointer()}};
		Script::RunScript(Name("shared"), &params, nullptr, true);
	}
	EXPECT_TRUE(sink.sent.empty());
	// The three RunScript calls print at once. The two spawned scripts print nothing, as
	// UpdateSpawnedScripts is not called here.
	EXPECT_EQ(CSpawnWorld::Lines().size(), 3u);
}

TEST_F(SpawnNet, ParametersThatDoNotFitAreNotSentButRunLocally)
{
	struct SCase
	{
		const char* title;
		size_t textLength;
		bool spawn;
	};
	const SCase cases[] = {{"run over 1024 bytes", 1100, false}, {"spawn over 256 bytes", 300, true}};
	for (const SCase& c : cases)
	{
		SCOPED_TRACE(c.title);
		// The lines are shared, so the output of the case before has to go first.
		CSpawnWorld::Lines().clear();
		const std::string text(c.textLength, 'x');
		Script::CStruct big;
		big.AddString(Name("text"), text.c_str());
		big.AddInteger(Name("v"), 1);
		if (c.spawn)
		{
			Script::SSpawnOptions options;
			options.network = true;
			ASSERT_NE(Script::SpawnScript(Name("shared"), &big, options), nullptr);
			// A spawned script runs with this update, not inside SpawnScript.
			Script::UpdateSpawnedScripts();
		}
		else
		{
			Script::RunScript(Name("shared"), &big, nullptr, true);
		}
		EXPECT_TRUE(sink.sent.empty());
		EXPECT_EQ(CSpawnWorld::Lines().size(), 1u);
	}
	// A field that just fits is sent.
	Script::RunScriptPayload payload;
	Script::CStruct fits;
	fits.AddString(Name("text"), std::string(200, 'y').c_str());
	EXPECT_GT(Script::BuildRunScriptPayload(1, 2, &fits, payload), 200u);
}

TEST_F(SpawnNet, ReceivedMessagesStartOnlyNetworkCallableScripts)
{
	// Lists a script function as well, to show below that being listed is not enough for one.
	const uint32_t callable[] = {Name("shared"), Name("PrintStruct")};
	netSystem.SetNetworkCallableScripts(callable);

	Script::RunScriptPayload run;
	const uint32_t runLength = Script::BuildRunScriptPayload(Name("shared"), Script::kNoObjectId, &params, run);
	// Only the bytes the builder reports as used are passed, not the whole payload buffer.
	EXPECT_TRUE(Script::ReceiveRunScript(std::span<const uint8_t>(run.data(), runLength)));
	EXPECT_EQ(CSpawnWorld::Lines(), std::vector<std::string>{CSpawnWorld::Tag("shared") + " v=9"});

	Script::SpawnScriptPayload spawn;
	ASSERT_EQ(Script::BuildSpawnScriptPayload(Name("shared"), 77, true, &params, spawn), 272u);
	Script::CScript* spawned = Script::ReceiveSpawnScript(spawn);
	ASSERT_NE(spawned, nullptr);
	EXPECT_EQ(spawned->GetTriggerNode(), 77);
	EXPECT_TRUE(spawned->IsSpawned());

	// Not listed, a listed script function, an object that is not here, and cut or bad payloads are refused.
	Script::RunScriptPayload other;
	const uint32_t otherLength = Script::BuildRunScriptPayload(Name("local"), Script::kNoObjectId, &params, other);
	EXPECT_FALSE(Script::ReceiveRunScript(std::span<const uint8_t>(other.data(), otherLength)));
	Script::SpawnScriptPayload function;
	Script::CStruct tag;
	tag.AddChecksum(Name("tag"), Name("peer"));
	Script::BuildSpawnScriptPayload(Name("PrintStruct"), 0, false, &tag, function);
	EXPECT_EQ(Script::ReceiveSpawnScript(function), nullptr);
	// The refusal holds for a direct call too, once the source is given as the network.
	EXPECT_FALSE(Script::RunScript(Name("PrintStruct"), &tag, nullptr, false, Script::ERunSource::Network));
	Script::RunScriptPayload onObject;
	const uint32_t onObjectLength = Script::BuildRunScriptPayload(Name("shared"), 0x5555, &params, onObject);
	EXPECT_FALSE(Script::ReceiveRunScript(std::span<const uint8_t>(onObject.data(), onObjectLength)));
	// Name and object id without parameters, then one byte short of the whole.
	EXPECT_FALSE(Script::ReceiveRunScript(std::span<const uint8_t>(run.data(), 8)));
	EXPECT_FALSE(Script::ReceiveRunScript(std::span<const uint8_t>(run.data(), runLength - 1)));
	EXPECT_EQ(Script::ReceiveSpawnScript(std::span<const uint8_t>(spawn.data(), 271)), nullptr);
	// A text component whose text runs past the parameter field.
	spawn[13] = 3;
	// The parameter field starts at offset 13, after 12 + 1 bytes, and ends before 269. The fill
	// takes its remaining 255 bytes, so the text has no terminating zero inside it.
	std::fill(spawn.begin() + 14, spawn.begin() + 13 + 256, 'x');
	EXPECT_EQ(Script::ReceiveSpawnScript(spawn), nullptr);
	// Only the accepted run printed: the accepted spawn was not updated and the refused ones
	// started nothing.
	EXPECT_EQ(CSpawnWorld::Lines().size(), 1u);

	netSystem.SetNetworkCallableScripts({});
	// The same payload was accepted above; with an empty list nothing may be started.
	EXPECT_FALSE(Script::ReceiveRunScript(std::span<const uint8_t>(run.data(), runLength)));
}

TEST_F(SpawnNet, DecodedPayloadsGiveBackWhatWasBuilt)
{
	Script::SpawnScriptPayload spawn;
	Script::BuildSpawnScriptPayload(Name("shared"), -1, false, &params, spawn);
	Script::SReceivedScript received;
	Script::CStruct decoded;
	ASSERT_TRUE(Script::DecodeSpawnScriptPayload(spawn, &received, &decoded));
	EXPECT_EQ(received.name, Name("shared"));
	EXPECT_EQ(received.objectId, Script::kNoObjectId);
	// Stored as the word 0xFFFFFFFF and read back as signed.
	EXPECT_EQ(received.triggerNode, -1);
	EXPECT_FALSE(received.networkValue);
	int32_t v = 0;
	EXPECT_TRUE(decoded.GetInteger(Name("v"), &v));
	EXPECT_EQ(v, 9);
}

} // namespace SpawnNetTests
