// Script runs and spawns shared with the other players of a network game: messages 74 (run) and 75 (spawn).
//
// Payloads (little-endian):
//   74 run:   u32 script name, u32 object id (0xFFFFFFFF: none), the parameters in the structure byte encoding
//             (at most 1,024 bytes); length = encoded bytes + 8.
//   75 spawn: u32 script name, u32 object id (always 0xFFFFFFFF), s32 trigger node, u8 network value, the
//             parameters in the structure byte encoding in a field of 256 bytes, three zero bytes; length 272.
//
// Messages go to the script system's network sink (script_system.h, net_script_sink.h), which the network subsystem
// fills; with its null object, or outside a network game, nothing is sent. Parameters that do not fit their field (or
// hold a value the encoding has no form for) send nothing and are reported; the local run or spawn still happens.
//
// Receiving: peers choose the script by name, so what they may start is limited. A received run or spawn starts
// only scripts (never script functions or member functions) whose names are on the script system's network-callable
// list, which is empty until the game fills it.
//
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gel/scripting/vm/net_script_sink.h"

namespace Script
{

class CStruct;
class IScriptObject;

inline constexpr uint32_t kNoObjectId = 0xFFFFFFFF;
inline constexpr uint32_t kRunScriptHeaderSize = 8;
inline constexpr uint32_t kRunScriptParamSpace = 1024;
inline constexpr uint32_t kSpawnScriptPayloadSize = 272;
inline constexpr uint32_t kSpawnScriptParamOffset = 13;
inline constexpr uint32_t kSpawnScriptParamSpace = 256;

using RunScriptPayload = std::array<uint8_t, kRunScriptHeaderSize + kRunScriptParamSpace>;
using SpawnScriptPayload = std::array<uint8_t, kSpawnScriptPayloadSize>;

// The payload's length, or 0 when the parameters cannot be encoded into their field.
uint32_t BuildRunScriptPayload(uint32_t name, uint32_t objectId, const CStruct* params, RunScriptPayload& out);
uint32_t BuildSpawnScriptPayload(uint32_t name, int32_t triggerNode, bool networkValue, const CStruct* params,
                                 SpawnScriptPayload& out);

// Send when in a network game; true when a message went out.
bool SendRunScript(uint32_t name, const IScriptObject* object, const CStruct* params);
bool SendSpawnScript(uint32_t name, int32_t triggerNode, bool networkValue, const CStruct* params);

struct SReceivedScript
{
	uint32_t name = 0;
	uint32_t objectId = kNoObjectId;
	int32_t triggerNode = -1;
	bool networkValue = false;
};

// Reads a received payload into `out` and `params`; false (reported) when the payload is cut, too long or its
// parameters do not decode.
bool DecodeRunScriptPayload(std::span<const uint8_t> payload, SReceivedScript* out, CStruct* params);
bool DecodeSpawnScriptPayload(std::span<const uint8_t> payload, SReceivedScript* out, CStruct* params);

// The name is on the current script system's network-callable list (CScriptSystem::SetNetworkCallableScripts) and
// is a script symbol.
bool IsNetworkCallableScript(uint32_t name);

} // namespace Script
