// What the network side of a game sees of the script runs and spawns shared with its peers: the sink the script
// system sends messages 74 (run) and 75 (spawn) to, and the calls that run or spawn what a peer sent. The payloads'
// layouts and the checks on them are the script system's own (spawn_net.h). Main thread only.
#pragma once

#include <cstdint>
#include <span>

namespace Script
{

class CScript;

inline constexpr uint8_t kRunScriptMessage = 74;
inline constexpr uint8_t kSpawnScriptMessage = 75;

struct SNetScriptMessage
{
	uint8_t id = 0;
	std::span<const uint8_t> payload;
	// The two fixed values of the message descriptor that both script messages carry.
	uint8_t descriptorA = 2;
	uint8_t descriptorB = 8;
};

class INetScriptSink
{
public:
	virtual ~INetScriptSink() = default;
	virtual bool InNetGame() const = 0;
	virtual void Send(const SNetScriptMessage& message) = 0;
};

// Runs or spawns what a peer sent, in network mode: only scripts on the script system's network-callable list; a run
// on an object id that names no object here is refused. False / null (with a line) when refused or when the payload
// is cut, too long or its parameters do not decode.
bool ReceiveRunScript(std::span<const uint8_t> payload);
CScript* ReceiveSpawnScript(std::span<const uint8_t> payload);

} // namespace Script
