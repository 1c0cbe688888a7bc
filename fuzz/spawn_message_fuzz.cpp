// Script run and spawn messages from peers: any bytes either are refused or decode to a script name, object id,
// trigger node, network value and parameters that a rebuilt payload carries unchanged. The first input byte picks
// the message (even: run, odd: spawn); the rest is its payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz_target.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_encoding.h"
#include "gel/scripting/vm/spawn_net.h"

namespace FuzzTarget_spawn_message
{

namespace
{

std::vector<uint8_t> Encode(const Script::CStruct& params)
{
	std::vector<uint8_t> bytes(4096);
	const uint32_t length = Script::WriteStructure(&params, bytes.data(), static_cast<uint32_t>(bytes.size()));
	bytes.resize(length);
	return bytes;
}

bool Same(const Script::SReceivedScript& a, const Script::SReceivedScript& b)
{
	return a.name == b.name && a.objectId == b.objectId && a.triggerNode == b.triggerNode &&
	       a.networkValue == b.networkValue;
}

} // namespace

ZUB_FUZZ_TARGET(spawn_message)
{
	if (size < 1)
		return 0;
	const bool spawn = (data[0] & 1) != 0;
	const std::span<const uint8_t> payload(data + 1, size - 1);
	Script::SReceivedScript received;
	Script::CStruct params;
	const bool decoded = spawn ? Script::DecodeSpawnScriptPayload(payload, &received, &params)
	                           : Script::DecodeRunScriptPayload(payload, &received, &params);
	if (!decoded)
		return 0;

	Script::SReceivedScript again;
	Script::CStruct paramsAgain;
	if (spawn)
	{
		Script::SpawnScriptPayload rebuilt;
		// The parameters may take more room once re-encoded; then nothing would be sent.
		if (Script::BuildSpawnScriptPayload(received.name, received.triggerNode, received.networkValue, &params,
		                                    rebuilt) == 0)
			return 0;
		if (!Script::DecodeSpawnScriptPayload(rebuilt, &again, &paramsAgain))
			std::abort();
		// Only the object id is fixed by the sender.
		again.objectId = received.objectId;
	}
	else
	{
		Script::RunScriptPayload rebuilt;
		const uint32_t length = Script::BuildRunScriptPayload(received.name, received.objectId, &params, rebuilt);
		if (length == 0)
			return 0;
		if (!Script::DecodeRunScriptPayload(std::span<const uint8_t>(rebuilt.data(), length), &again, &paramsAgain))
			std::abort();
	}
	if (!Same(received, again) || Encode(params) != Encode(paramsAgain))
		std::abort();
	return 0;
}

} // namespace FuzzTarget_spawn_message
