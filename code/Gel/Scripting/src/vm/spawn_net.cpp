/*
 * Packs script runs and spawns into messages for the peers of a net game, and carries out such
 * messages when they arrive. The Send functions build a payload on the stack and pass it to the
 * net sink; the Receive functions check the size, decode header and parameters, and start the
 * script with the Network run source. Both payloads open with the script's name and an object id
 * in little-endian order, so one template decodes both. A peer can start only scripts that
 * IsNetworkCallableScript accepts.
 */
#include "gel/scripting/vm/spawn_net.h"

#include <cstring>

#include "core/byte_reader.h"
#include "core/log.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/values/struct_encoding.h"
#include "gel/scripting/values/symbol_lookup.h"
#include "gel/scripting/vm/object_seam.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_scripts.h"

namespace Script
{

namespace
{

// Writes the low byte first whatever the machine's own order, to match ReadU32LE on the receiving
// side: 0x12345678 becomes 78 56 34 12.
void PutU32(uint8_t* out, uint32_t value)
{
	out[0] = static_cast<uint8_t>(value);
	out[1] = static_cast<uint8_t>(value >> 8);
	out[2] = static_cast<uint8_t>(value >> 16);
	out[3] = static_cast<uint8_t>(value >> 24);
}

// With null params the structure is still decoded, into a scratch one, so a message can be tested
// without keeping its contents.
bool DecodeParams(const uint8_t* begin, const uint8_t* end, CStruct* params, const char* message)
{
	SEncodingError error;
	CStruct scratch;
	CStruct* target = params != nullptr ? params : &scratch;
	if (ReadStructure(target, begin, end, &error) != nullptr)
		return true;
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
	          "received %s message refused: parameters %s at offset %zu", message,
	          error.what != nullptr ? error.what : "do not decode", error.offset);
	return false;
}

// A received message of the wrong size: said, and refused.
bool RefuseSize(std::span<const uint8_t> payload, const char* message)
{
	Core::Log(Core::LogChannel::Script, Core::LogLevel::Error, "received %s message refused: %zu bytes", message,
	          payload.size());
	return false;
}

// A received run or spawn message of the right size: the script's name and object id, the rest of the header
// (`readRest`), then the parameters from byte `paramsAt` to `paramsEnd`. `*out` is filled only when all of it decodes.
template <typename ReadRest>
bool DecodeScriptPayload(std::span<const uint8_t> payload, size_t paramsAt, size_t paramsEnd, const char* message,
                         SReceivedScript* out, CStruct* params, ReadRest readRest)
{
	// The reader moves forward through the header, so these calls must keep the order in which the
	// builders lay out the fields.
	Core::CByteReader header(payload);
	SReceivedScript received;
	received.name = header.ReadU32LE();
	received.objectId = header.ReadU32LE();
	readRest(header, received);
	// Both offsets lie inside the payload because the callers check its size first.
	if (!DecodeParams(payload.data() + paramsAt, payload.data() + paramsEnd, params, message))
		return false;
	if (out != nullptr)
		*out = received;
	return true;
}

} // namespace

// Returns the number of bytes to send, or 0 if the parameters could not be written. The length
// varies: 20 bytes of parameters give kRunScriptHeaderSize + 20, and the unused tail of the buffer
// is not sent.
uint32_t BuildRunScriptPayload(uint32_t name, uint32_t objectId, const CStruct* params, RunScriptPayload& out)
{
	out.fill(0);
	PutU32(out.data(), name);
	PutU32(out.data() + 4, objectId);
	const uint32_t written = WriteStructure(params, out.data() + kRunScriptHeaderSize, kRunScriptParamSpace);
	return written == 0 ? 0 : written + kRunScriptHeaderSize;
}

uint32_t BuildSpawnScriptPayload(uint32_t name, int32_t triggerNode, bool networkValue, const CStruct* params,
                                 SpawnScriptPayload& out)
{
	// Every byte is set, the padding after the parameter field included.
	out.fill(0);
	PutU32(out.data(), name);
	// A spawn names no object, but the field is filled so that the trigger node and flag follow
	// the two fields the shared decoder reads first.
	PutU32(out.data() + 4, kNoObjectId);
	// The signed node travels as its unsigned bit pattern: -1 goes out as FF FF FF FF and is cast
	// back to -1 on arrival.
	PutU32(out.data() + 8, static_cast<uint32_t>(triggerNode));
	out[12] = networkValue ? 1 : 0;
	if (WriteStructure(params, out.data() + kSpawnScriptParamOffset, kSpawnScriptParamSpace) == 0)
		return 0;
	return kSpawnScriptPayloadSize;
}

// True means the message was handed to the sink. False covers two cases: no net game, which is
// silent, and parameters that do not fit, which is logged.
bool SendRunScript(uint32_t name, const IScriptObject* object, const CStruct* params)
{
	INetScriptSink& sink = CScriptSystem::Current().NetSink();
	if (!sink.InNetGame())
		return false;
	RunScriptPayload payload;
	const uint32_t length =
	    BuildRunScriptPayload(name, object != nullptr ? object->GetId() : kNoObjectId, params, payload);
	if (length == 0)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "run of %08X not sent to the peers: its parameters do not fit %u bytes of message %u", name,
		          kRunScriptParamSpace, kRunScriptMessage);
		return false;
	}
	// The span views the local payload, so it is valid only until this function returns.
	sink.Send({kRunScriptMessage, std::span<const uint8_t>(payload.data(), length)});
	return true;
}

bool SendSpawnScript(uint32_t name, int32_t triggerNode, bool networkValue, const CStruct* params)
{
	INetScriptSink& sink = CScriptSystem::Current().NetSink();
	if (!sink.InNetGame())
		return false;
	SpawnScriptPayload payload;
	if (BuildSpawnScriptPayload(name, triggerNode, networkValue, params, payload) == 0)
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Warning,
		          "spawn of %08X not sent to the peers: its parameters do not fit %u bytes of message %u", name,
		          kSpawnScriptParamSpace, kSpawnScriptMessage);
		return false;
	}
	// The whole array goes out, padding included, because the decoder accepts one exact size.
	sink.Send({kSpawnScriptMessage, std::span<const uint8_t>(payload.data(), payload.size())});
	return true;
}

bool DecodeRunScriptPayload(std::span<const uint8_t> payload, SReceivedScript* out, CStruct* params)
{
	// A bare header is refused too: the builder produces no such message, since it treats zero
	// written parameter bytes as failure.
	if (payload.size() <= kRunScriptHeaderSize || payload.size() > kRunScriptHeaderSize + kRunScriptParamSpace)
		return RefuseSize(payload, "run");
	return DecodeScriptPayload(payload, kRunScriptHeaderSize, payload.size(), "run", out, params,
	                           [](Core::CByteReader&, SReceivedScript&) {});
}

bool DecodeSpawnScriptPayload(std::span<const uint8_t> payload, SReceivedScript* out, CStruct* params)
{
	if (payload.size() != kSpawnScriptPayloadSize)
		return RefuseSize(payload, "spawn");
	// The lambda reads the fields a run message lacks: the trigger node at offset 8 and the flag
	// byte at offset 12, where any non-zero value counts as true.
	return DecodeScriptPayload(payload, kSpawnScriptParamOffset, kSpawnScriptParamOffset + kSpawnScriptParamSpace,
	                           "spawn", out, params,
	                           [](Core::CByteReader& header, SReceivedScript& received)
	                           {
		                           received.triggerNode = static_cast<int32_t>(header.ReadU32LE());
		                           received.networkValue = header.ReadU8() != 0;
	                           });
}

// Being on the list is not enough: the name must also resolve to a script, so one that resolves to
// a registered function is refused.
bool IsNetworkCallableScript(uint32_t name)
{
	if (!CScriptSystem::Current().IsOnNetworkCallableList(name))
		return false;
	const CSymbolTableEntry* entry = ResolveSymbol(name);
	return entry != nullptr && entry->GetType() == ESymbolType::Script;
}

// RunScript is reached only after the payload decodes, the object is found and the script proves
// callable. An id other than kNoObjectId must exist here, as the script would otherwise run
// without the object it was meant for.
bool ReceiveRunScript(std::span<const uint8_t> payload)
{
	SReceivedScript received;
	CStruct params;
	if (!DecodeRunScriptPayload(payload, &received, &params))
		return false;
	IScriptObject* object = nullptr;
	if (received.objectId != kNoObjectId)
	{
		object = CScriptSystem::Current().Host().GetObjectByID(received.objectId);
		if (object == nullptr)
		{
			Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
			          "received run of %08X on object %08X, which does not exist here; refused", received.name,
			          received.objectId);
			return false;
		}
	}
	if (!IsNetworkCallableScript(received.name))
	{
		Core::Log(Core::LogChannel::Script, Core::LogLevel::Error,
		          "a peer asked to run %08X, which is no network-callable script; refused", received.name);
		return false;
	}
	RunScript(received.name, &params, object, false, ERunSource::Network);
	return true;
}

// The callable test is left to SpawnScript, which makes it when the source is Network. Null is
// returned both for a payload that does not decode and for a refused spawn.
CScript* ReceiveSpawnScript(std::span<const uint8_t> payload)
{
	SReceivedScript received;
	CStruct params;
	if (!DecodeSpawnScriptPayload(payload, &received, &params))
		return nullptr;
	SSpawnOptions options;
	options.triggerNode = received.triggerNode;
	options.networkValue = received.networkValue;
	options.source = ERunSource::Network;
	return SpawnScript(received.name, &params, options);
}

} // namespace Script
