// The guitar module's game messages from peers: any bytes are either ignored
// or hand the game-network manager exactly the fields the message carries.
// The first input byte picks the message (0: 64, 1: 58, 2: 63) and whether
// the host sent it; the rest is its payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/game_host.h"
#include "app/game_task.h"
#include "app/radura.h"
#include "fuzz_target.h"

namespace FuzzTarget_game_message
{

namespace
{

// Runs one message handler for each input on a game and a Radura that stay alive between inputs.
// The host gives fixed answers and does nothing else. The network is built anew around each
// payload and judges the calls a handler makes on it, aborting on a wrong field or on any player
// removal; the target then checks the end-game count and the handler's result.
class CQuietHost final : public Game::IGameHost
{
public:
	int32_t GetScriptInteger(uint32_t, int32_t fallback) override { return fallback; }
	const Script::CStruct* GetGlobalStructure(uint32_t) override { return nullptr; }
	bool RunScript(uint32_t, Script::CStruct*) override { return true; }
	uint32_t SpawnScript(uint32_t, const Script::CStruct*) override { return 1; }
	void RunSpawnedScriptOnce(uint32_t) override {}
	bool UnpauseSpawnedScript(uint32_t) override { return false; }
	void KillSpawnedScripts(uint32_t) override {}
	void LaunchEvent(uint32_t, Script::CStruct*) override {}
	float GetFrameMilliseconds() override { return 16.0f; }
	bool ScreenElementExists(uint32_t) override { return false; }
	void PauseGameSounds() override {}
	void UpdateCrowdModelCams() override {}
	void EndProcess(unsigned) override {}
};

// Player -3 belongs to connection 5 and has no object of its own.
class CCheckingNetwork final : public Mdl::IGameNetwork
{
public:
	explicit CCheckingNetwork(std::span<const uint8_t> payload) : m_payload(payload) {}

	// The size is tested first, so no field is read from a payload shorter than
	// kServerAcceptedSize.
	void AcceptServer(uint32_t, uint32_t value, uint8_t flag, uint32_t word) override
	{
		if (m_payload.size() < Mdl::Radura::kServerAcceptedSize || flag != m_payload[1] || value != Word(12) ||
		    word != Word(20))
			std::abort();
	}
	Obj::CCompositeObject* FindPlayerObject(int, uint32_t* owner) override
	{
		*owner = 5;
		return nullptr;
	}
	void RemovePlayer(int, int) override { std::abort(); }
	void EndNetworkGame() override { ++ended; }
	void Reset() override {}

	int ended = 0;

private:
	// Low byte first: 78 56 34 12 gives 0x12345678. The casts keep a high byte of 0x80 or more
	// from overflowing a signed int.
	uint32_t Word(size_t at) const
	{
		return static_cast<uint32_t>(m_payload[at]) | static_cast<uint32_t>(m_payload[at + 1]) << 8 |
		       static_cast<uint32_t>(m_payload[at + 2]) << 16 | static_cast<uint32_t>(m_payload[at + 3]) << 24;
	}

	std::span<const uint8_t> m_payload;
};

} // namespace

ZUB_FUZZ_TARGET(game_message)
{
	if (size < 1)
		return 0;
	static CQuietHost host;
	static Game::CGame game(host, nullptr, nullptr);
	static Mdl::Radura radura(host, &game, nullptr);
	const std::span<const uint8_t> payload(data + 1, size - 1);
	const bool fromHost = (data[0] & 0x80) != 0;
	CCheckingNetwork network(payload);
	radura.SetNetwork(&network);
	const Mdl::SGameMessage message{payload, 5, fromHost};
	int result = 0;
	// Values 2 and 3 both reach the end-game handler: 0x82 must end the game once, 0x03 (not from
	// the host) must leave it running.
	switch (data[0] & 3)
	{
	case 0:
		result = radura.HandleServerAccepted(message);
		break;
	case 1:
		result = radura.HandlePlayerLeft(message);
		break;
	default:
		result = radura.HandleEndGame(message);
		if (network.ended != (fromHost ? 1 : 0))
			std::abort();
		break;
	}
	// The network is a local and the Radura is static, so a pointer left attached would dangle
	// after this input.
	radura.SetNetwork(nullptr);
	if (result != Mdl::Radura::kHandled && result != Mdl::Radura::kHandledEndGame)
		std::abort();
	return 0;
}

} // namespace FuzzTarget_game_message
