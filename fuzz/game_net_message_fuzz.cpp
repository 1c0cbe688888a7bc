// The game's network messages from another machine: the first input byte picks the message, the rest is its payload.
// The fields of a laid-out message decode and encode back to the same bytes (or the payload is refused as short), an
// opponent's gameplay message becomes its record exactly when the payload holds its layout, and the game network
// manager's client and server handlers take any bytes without reading out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz_target.h"
#include "gel/net/net_app.h"
#include "gel/net/net_manager.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "sk/gamenet/game_manager.h"
#include "sk/gamenet/game_messages.h"
#include "sk/gamenet/opponent_gameplay.h"

namespace FuzzTarget_game_net_message
{

namespace
{

class CQuietScripts final : public GameNet::IScriptRunner
{
public:
	void Run(uint32_t, const Script::CStruct*) override {}
	void Spawn(uint32_t, const Script::CStruct*) override {}
};

class CFixedClock final : public Net::IClock
{
public:
	uint32_t GetTimeMs() const override { return 10000; }
};

void CheckRoundTrip(const GameNet::SMsgLayout& layout, const uint8_t* data, int length)
{
	Script::CStruct fields;
	if (!GameNet::DecodeFields(layout, data, length, fields))
	{
		if (length >= layout.length)
			std::abort();
		return;
	}
	std::vector<uint8_t> again(layout.length);
	GameNet::EncodeFields(layout, &fields, again.data(), true);
	for (const GameNet::SMsgField& field : layout.fields)
	{
		const int width = field.kind == GameNet::FieldKind::U8 ? 1 : field.kind == GameNet::FieldKind::U16 ? 2 : 4;
		if (std::memcmp(data + field.offset, again.data() + field.offset, width) != 0)
			std::abort();
	}
}

struct SHandlers
{
	SHandlers()
	    : net(Net::SNetServices{clock, sockets, nullptr}), noGame(scripts),
	      manager(GameNet::SGameNetServices{net, scripts, host}, noGame)
	{
		manager.SetNetworkMode(1);
		manager.SetServerMode(true);
		server = manager.StartServer(true);
		client = manager.CreateClient(false, true, 0);
		if (client != nullptr)
			manager.RegisterClientHandlers(*client, true);
		// A connection from another machine, as the server's handlers see one (it has no socket to reach).
		if (server != nullptr)
			remote = server->GetConnection(Host::LoopbackAddress(Host::NetFamily::V4, 9), Net::kConnRemote, false);
	}

	Script::CSymbolTable table;
	Script::CSymbolTable::CScope scope{table};
	CFixedClock clock;
	Host::CPosixSocketLayer sockets;
	Net::Manager net;
	CQuietScripts scripts;
	GameNet::CNoGameNetHost host;
	GameNet::CNoGameNetGame noGame;
	GameNet::Manager manager;
	Net::App* server = nullptr;
	Net::App* client = nullptr;
	Net::Conn* remote = nullptr;
};

} // namespace

ZUB_FUZZ_TARGET(game_net_message)
{
	if (size < 1)
		return 0;
	const uint8_t identifier = data[0];
	// Copied so that a read past the payload is caught.
	std::vector<uint8_t> payload(data + 1, data + size);
	const int length = static_cast<int>(payload.size());
	if (const GameNet::SMsgLayout* layout = GameNet::FindLayout(identifier))
		CheckRoundTrip(*layout, payload.data(), length);
	if (identifier == GameNet::kMsgPlayerState)
		CheckRoundTrip(GameNet::PlayerStateLayout(true), payload.data(), length);
	if (GameNet::IsOpponentGameplay(identifier))
	{
		static CQuietScripts quiet;
		static GameNet::CNoGameNetGame game(quiet);
		const bool whole = payload.size() >= GameNet::FindLayout(identifier)->length;
		if (GameNet::DeliverOpponentGameplay(identifier, payload, game) != whole)
			std::abort();
	}

	// Only the game's own messages and the common ones whose operations the game's manager overrides: the
	// transport's and the rest of the common manager's have targets of their own.
	static constexpr uint8_t kOverridden[] = {
	    GameNet::kMsgNewPlayerInfo, GameNet::kMsgJoinAccepted, GameNet::kMsgJoinRequestGame, GameNet::kMsgGame86,
	    GameNet::kMsgGame87,        GameNet::kMsgGame89,       GameNet::kMsgGame105};
	const bool gameMessage =
	    (identifier >= GameNet::kMsgGameStart && identifier <= GameNet::kMsgHubStateReply) ||
	    identifier == GameNet::kMsgLevelLoaded || identifier == GameNet::kMsgLevelLoadedAck ||
	    std::find(std::begin(kOverridden), std::end(kOverridden), identifier) != std::end(kOverridden);
	if (!gameMessage)
		return 0;
	static SHandlers* handlers = new SHandlers;
	for (Net::App* app : {handlers->client, handlers->server})
	{
		if (app == nullptr)
			continue;
		Net::MsgRecord record;
		record.payload = payload.data();
		record.identifier = identifier;
		record.length = length;
		record.available = length;
		record.app = app;
		// The server hears another machine; the client hears its server through its local connection.
		record.conn = app == handlers->server ? handlers->remote : nullptr;
		app->Dispatch(record);
	}
	return 0;
}

} // namespace FuzzTarget_game_net_message
