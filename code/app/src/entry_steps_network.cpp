// The entry's steps of the network transport: the thread is started once, the manager is made and released by each
// pass of the restart loop.
#include <arpa/inet.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/song_session.h"
#include "app/task_manager.h"
#include "app/window.h"
#include "audio/busses.h"
#include "audio/sfx.h"
#include "core/log_once.h"
#include "core/text_wide.h"
#include "entry_internal.h"
#include "entry_network.h"
#include "entry_script.h"
#include "frontend/screen_element_manager.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/vm/script.h"
#include "gel/scripting/vm/script_system.h"
#include "gel/scripting/vm/spawn_scripts.h"
#include "objects/composite/player.h"
#include "render/scene/engine.h"
#include "render/scene/scene.h"
#include "wyt/wyt.h"

namespace App
{

// Builds the network side of the game in layers and takes it down again: the thread, the network
// manager, the game-network manager over it, and the session manager on top. The create steps
// check for the layer they need and fail with a message without it, so they run in that order and
// the release steps in the reverse one. The small adapter classes between them carry calls from
// the match, the scripts and the game module through plain pointers. The create steps fill most of
// those pointers and the releases clear them, so many adapter methods begin with a null check and
// fall back to a harmless answer.
bool StartNetThread(EntryContext& context)
{
	return context.network.thread.Start() || FailStep(context, "the system refused the network thread");
}

// A call while a manager exists succeeds and changes nothing, so the one already attached to the
// thread is kept.
bool CreateNetManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	if (network.manager != nullptr)
		return true;
	// Without a task manager the network manager is still made, with a null task stack.
	Tsk::Stack* stack = context.core.tasks != nullptr ? &context.core.tasks->GetStack1() : nullptr;
	Host::ISocketLayer& sockets =
	    context.environment.sockets != nullptr ? *context.environment.sockets : network.posixSockets;
	network.manager = std::make_unique<Net::Manager>(Net::SNetServices{
	    .clock = network.clock, .sockets = sockets, .tasks = stack, .datagramPath = &network.datagramPath});
	// The thread gets the manager once it is fully built; ReleaseNetManager takes it away again
	// before destroying it.
	network.thread.Attach(network.manager.get());
	return true;
}

bool ReleaseNetManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	if (network.manager == nullptr)
		return true;
	// Detaching has to come before the reset, or the thread would be left with a pointer to a
	// destroyed manager.
	network.thread.Detach(network.manager.get());
	network.manager.reset();
	return true;
}

namespace EntryStepsNetworkDetail
{
namespace
{
constexpr uint32_t kMasterBuss = 0xd2f65c29;

// The LAN match's port and the address a joining side searches, from the settings "Network.MatchPort" (the LAN's
// own port by default) and "Network.MatchAddress" (a dotted IPv4 address; the broadcast address by default). A
// value that is not one keeps the default, with a line saying so. They are read from the environment's store (the
// platform library's without one).
void ReadMatchSettings(GameNet::SLanSettings& lan, IConfigStore* config, Prefs::IPrefsStore& texts)
{
	uint16_t port = GameNet::kLanPort;
	// Read as a double so that a bad value can be recognised before the cast: 70000 fails the
	// range test and 5000.5 the floor test, and both leave the LAN's own port in place. A cast
	// made first would have turned 70000 into 4464 unnoticed.
	const double number = config != nullptr ? config->GetNumber("Network.MatchPort", GameNet::kLanPort)
	                                        : Talvo::Win::GetConfigNumber("Network.MatchPort", GameNet::kLanPort);
	if (number >= 1.0 && number <= 65535.0 && std::floor(number) == number)
		port = static_cast<uint16_t>(number);
	else
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: the setting Network.MatchPort (%g) is no port from 1 to 65535; the match uses %u", number,
		          static_cast<unsigned>(port));
	std::string setting = texts.GetText("Network.MatchAddress");
	if (setting.empty())
		setting = "255.255.255.255";
	const char* text = setting.c_str();
	in_addr address{};
	uint32_t hostOrder = 0xffffffff;
	if (text != nullptr && inet_pton(AF_INET, text, &address) == 1)
		hostOrder = ntohl(address.s_addr);
	else
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: the setting Network.MatchAddress (\"%s\") is no IPv4 address; a join searches the "
		          "whole LAN",
		          text != nullptr ? text : "");
	// The port serves both sides, but the address setting affects the search alone: a hosted match
	// listens on any local address.
	lan.serverLocal = Host::AnyAddress(Host::NetFamily::V4, port);
	lan.searchTarget = Host::Ipv4Address(hostOrder, port);
}

} // namespace
} // namespace EntryStepsNetworkDetail

float CEntryGameNetHost::GetMasterVolume()
{
	// With no started sound system the answer is a fixed 100, and SetMasterVolume drops its value
	// in the same state, so nothing set then is remembered.
	if (sound == nullptr || !sound->IsStarted())
		return 100.0f;
	return sound->GetBusses().GetBussVolume(EntryStepsNetworkDetail::kMasterBuss);
}

void CEntryGameNetHost::SetMasterVolume(float volume)
{
	if (sound != nullptr && sound->IsStarted())
		sound->GetBusses().SetBussVolume(EntryStepsNetworkDetail::kMasterBuss, volume, 0.0f);
}

void CEntryGameNetHost::RunOnObject(uint32_t script, uint32_t objectId)
{
	// The object is looked up by its identifier now (it may have gone since the script was queued).
	if (Script::IScriptObject* object = Script::CScriptSystem::Current().Host().GetObjectByID(objectId))
		Script::RunScript(script, nullptr, object);
}

bool CEntrySessionScenes::SwitchSceneOn(uint32_t name)
{
	// The engine member is the address of the owner's pointer, set by CreateSessionManager, hence
	// the two null checks: one for the address, one for the engine, which may be made or released
	// after the address was taken.
	Vyn::CScene* scene = engine != nullptr && *engine != nullptr ? (*engine)->sFindScene(name) : nullptr;
	if (scene == nullptr)
		return false;
	scene->SetActive(true);
	return true;
}

std::u16string CEntryGameNetHost::GetLocalizedText(uint32_t key) { return Script::GetLocalString(key); }

CEntryGameNetHost::CEntryGameNetHost() : m_surveyorHandler(&CEntryGameNetHost::OnPad, *this) {}

// Takes the handler off the pad, since its callback would otherwise reach a destroyed host.
CEntryGameNetHost::~CEntryGameNetHost() { StopSurveyorWatch(); }

bool CEntryGameNetHost::ScreenElementExists(uint32_t id)
{
	return screens != nullptr && *screens != nullptr && static_cast<bool>((*screens)->GetElement(id));
}

// Zero stands for a missing manager, element or tag set as well, so a caller cannot tell these
// from a stored zero.
uint32_t CEntryGameNetHost::GetScreenElementTag(uint32_t id, uint32_t tag)
{
	if (screens == nullptr || *screens == nullptr)
		return 0;
	const Obj::CObjectPtr element = (*screens)->GetElement(id);
	const auto* object = element.GetAs<Obj::CObject>();
	uint32_t value = 0;
	if (object != nullptr && object->Tags() != nullptr)
		object->Tags()->GetChecksum(tag, &value);
	return value;
}

// The watch is a handler on the pad that the front end's first slot is bound to.
bool CEntryGameNetHost::StartSurveyorWatch(int priority, GameNet::CCommonGameNetManager& manager)
{
	// The host has a single handler, so an earlier watch ends before the priority and the pad are
	// set anew. It also clears m_surveyor, which leaves no manager behind if one of the checks
	// below fails.
	StopSurveyorWatch();
	if (input == nullptr)
		return false;
	const int pad = input->GetPadOwner(0);
	m_surveyorHandler.SetPriority(priority);
	if (!input->AddHandler(pad, m_surveyorHandler))
		return false;
	// Set once the pad has accepted the handler; until then OnPad finds null and passes nothing
	// on.
	m_surveyor = &manager;
	return true;
}

void CEntryGameNetHost::StopSurveyorWatch()
{
	m_surveyorHandler.Remove();
	m_surveyor = nullptr;
}

void CEntryGameNetHost::OnPad(const Inp::Handler<CEntryGameNetHost>& handler)
{
	// The handler carries the host it was constructed with, which is how this callback gets back
	// to the object. It forwards the buttons held at that moment, not just the newly pressed ones.
	CEntryGameNetHost& host = handler.GetData();
	if (host.m_surveyor != nullptr && handler.GetState() != nullptr)
		host.m_surveyor->OnSurveyorPad(handler.GetState()->held);
}

// The guitar module makes the player object; without one (no module, no game task) the player keeps its index as
// its identifier and has no object, which is said.
uint32_t CEntryGameNetGame::CreatePlayerObject(bool reuse, int index, int number)
{
	Obj::CPlayer* player =
	    radura != nullptr ? radura->CreatePlayer(reuse, static_cast<uint32_t>(index), number) : nullptr;
	if (player == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning,
		          "network: no game task to make the object of player %d", index);
		// The index doubles as the identifier here, so player 1 without an object is known as 1; a
		// later FindPlayer with it need not find anything.
		return static_cast<uint32_t>(index);
	}
	return player->GetId();
}

void CEntryGameNetGame::DestroyPlayerObject(uint32_t objectId)
{
	if (radura != nullptr)
		radura->DestroyPlayer(radura->FindPlayer(objectId));
}

// The module's handlers get the bytes and the sending connection; on client 0 every message comes from the server,
// that is from the game's host.
int CEntryGameNetGame::OnModuleMessage(Net::MsgRecord& record)
{
	// The data pointer is the one AddModuleHandlers registers, so it has to be a CEntryGameNetGame
	// that outlives the client's handlers.
	Mdl::Radura* radura = static_cast<CEntryGameNetGame*>(record.data)->radura;
	if (radura == nullptr)
		return Net::kResultContinue;
	Mdl::SGameMessage message;
	// A zero or negative length becomes an empty span; cast directly, -1 would turn into an
	// enormous size.
	message.data = std::span<const uint8_t>(record.payload, record.length > 0 ? static_cast<size_t>(record.length) : 0);
	message.connection = record.conn != nullptr ? static_cast<uint32_t>(record.conn->GetHandle()) : 0;
	message.fromHost = true;
	switch (record.identifier)
	{
	case Mdl::Radura::kMessageServerAccepted:
		return radura->HandleServerAccepted(message);
	case Mdl::Radura::kMessagePlayerLeft:
		return radura->HandlePlayerLeft(message);
	// Stands for kMessageEndGame, the third identifier registered in AddModuleHandlers. A further
	// message registered there needs its own case, or it would be handled as the end of the game.
	default:
		return radura->HandleEndGame(message);
	}
}

void CEntryGameNetGame::AddModuleHandlers(Net::App& client)
{
	client.AddHandler(Mdl::Radura::kMessageServerAccepted, &OnModuleMessage, 0, this, 128);
	client.AddHandler(Mdl::Radura::kMessagePlayerLeft, &OnModuleMessage, 2, this, 128);
	client.AddHandler(Mdl::Radura::kMessageEndGame, &OnModuleMessage, 2, this, 128);
}

void CEntryGameNetGame::AcceptServer(uint32_t, uint32_t, uint8_t, uint32_t)
{
	// None of the arguments matter here: being accepted just moves the join state on.
	if (manager != nullptr)
		manager->SetJoinState(GameNet::kJoinJoined);
}

// The object of the match's player of that identifier, with the handle of the connection that player came through.
Obj::CCompositeObject* CEntryGameNetGame::FindPlayerObject(int objectId, uint32_t* ownerConnection)
{
	if (manager == nullptr || radura == nullptr)
		return nullptr;
	const GameNet::CCommonPlayerInfo* player = manager->GetPlayerByObjectId(static_cast<uint32_t>(objectId));
	if (player == nullptr)
		return nullptr;
	// The connection is optional and gets 0 for a player without one. It is written only after the
	// player is found, so on the earlier returns the caller's variable keeps its old value; it may
	// also be filled although the module then finds no object.
	if (ownerConnection != nullptr)
		*ownerConnection =
		    player->GetConnection() != nullptr ? static_cast<uint32_t>(player->GetConnection()->GetHandle()) : 0;
	return radura->FindPlayer(static_cast<uint32_t>(objectId));
}

void CEntryGameNetGame::RemovePlayer(int objectId, int argument)
{
	if (manager == nullptr)
		return;
	if (GameNet::CCommonPlayerInfo* player = manager->GetPlayerByObjectId(static_cast<uint32_t>(objectId)))
		manager->DropPlayer(*player, argument);
}

// The host ended the game: its players go; the scripts leave the network (the client's application is the one
// whose message this is, so it stays until then).
void CEntryGameNetGame::EndNetworkGame()
{
	if (manager == nullptr)
		return;
	// Players are removed while the manager and its client still stand; the state set afterwards
	// tells of the departure.
	manager->RemoveAllPlayers();
	manager->SetJoinState(GameNet::kJoinLeft);
}

void CEntryGameplayNetwork::SendEvent(Game::ENetGameEvent event, int32_t value, int32_t extra)
{
	// Indexed by the event's numeric value, so the order has to follow Game::ENetGameEvent: value
	// 2 sends kMsgHoldRelease. A new event needs an entry at its own position.
	static constexpr uint8_t kIdentifiers[] = {GameNet::kMsgNoteHit,  GameNet::kMsgNoteMiss,  GameNet::kMsgHoldRelease,
	                                           GameNet::kMsgStarMiss, GameNet::kMsgBattleGem, GameNet::kMsgBattleIcon};
	const auto at = static_cast<size_t>(event);
	// A value past the table is dropped; a negative one becomes a huge size_t and fails the same
	// test.
	if (manager != nullptr && at < std::size(kIdentifiers))
		manager->SendGameplayEvent(kIdentifiers[at], value, extra);
}

void CEntryGameNetGame::SpawnWithId(uint32_t script, const Script::CStruct* params, uint32_t spawnId)
{
	// The identifier given here is what IsSpawnedRunning and KillSpawned search by.
	Script::SSpawnOptions options;
	options.spawnId = spawnId;
	Script::SpawnScript(script, params, options);
}

bool CEntryGameNetGame::IsSpawnedRunning(uint32_t spawnId)
{
	return Script::FindSpawnedScriptWithId(spawnId) != nullptr;
}

void CEntryGameNetGame::KillSpawned(uint32_t spawnId) { Script::KillSpawnedScriptsWithId(spawnId); }

bool CNetScriptRelay::InNetGame() const { return manager != nullptr && manager->InNetGame(); }

void CNetScriptRelay::Send(const Script::SNetScriptMessage& message)
{
	if (manager != nullptr)
		manager->SendScriptMessage(message.id, message.payload);
}

bool CEntryNetworkSession::StartServer()
{
	if (manager == nullptr)
		return m_none.StartServer();
	// A server still running from an earlier game is left first, so the new one does not start on
	// top of it.
	if (manager->GetServer() != nullptr)
		manager->LeaveServerGame();
	manager->SetNetworkMode(1);
	manager->SetServerMode(true);
	Net::App* server = manager->StartServer(false);
	// The host plays through a client of its own, and the short circuit makes that client only
	// when the server has started.
	if (server == nullptr || manager->CreateClient(false, true, 0) == nullptr)
		return false;
	manager->SetJoinsOpen(1);
	// The port is read back from the running server instead of the settings, so the local client
	// reaches whatever port the server really has.
	manager->JoinServer(Host::LoopbackAddress(Host::NetFamily::V4, server->GetLocalAddress().port), 0);
	return true;
}

std::vector<uint32_t> CEntryNetworkSession::PlayerObjects()
{
	std::vector<uint32_t> objects;
	if (manager == nullptr)
		return objects;
	for (const auto& player : manager->Players())
	{
		// Players without an object are passed over, so the list can be shorter than the match's
		// player list.
		if (player->HasObject())
			objects.push_back(player->GetObjectId());
	}
	return objects;
}

bool CEntryNetworkSession::JoinServer(uint32_t server)
{
	if (manager == nullptr)
		return m_none.JoinServer(server);
	const GameNet::CServerInfo* found = manager->FindServer(static_cast<int>(server));
	// In internet mode (or with no such listed server) the identifier is an online session's, found by matchmaking.
	if (online != nullptr && (manager->InInternetMode() || found == nullptr) && online->JoinOnlineSession(server))
		return true;
	// Also reached when the online service was tried and refused: a server that is listed is then
	// still joined directly, and only an unlisted one ends here.
	if (found == nullptr)
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "network: no listed server %u to join", server);
		return false;
	}
	// Undoes the server mode that an earlier StartServer may have left on.
	manager->SetServerMode(false);
	if (manager->CreateClient(false, false, 0) == nullptr)
		return false;
	manager->JoinServer(found->address, 0);
	return true;
}

bool CEntryNetworkSession::GetPreference(uint32_t name, uint32_t* checksum, int32_t* value)
{
	if (manager == nullptr)
		return m_none.GetPreference(name, checksum, value);
	const Prefs::Preferences& prefs = manager->GetPreferences();
	// Tested first so that an unknown name answers false with both outputs untouched, instead of
	// passing for a preference whose value is zero.
	if (prefs.GetPreference(name) == nullptr)
		return false;
	prefs.GetPreferenceChecksum(checksum, name, Prefs::kChecksumMember);
	*value = prefs.GetPreferenceInt(name, Prefs::kValue);
	return true;
}

bool CEntryNetworkSession::SetPreference(uint32_t name, const std::string& text, uint32_t checksum, int32_t value)
{
	if (manager == nullptr)
		return m_none.SetPreference(name, text, checksum, value);
	Script::CStruct record;
	// UTF-8 never takes fewer bytes than UTF-16 takes units, so the byte count plus a terminator
	// is always enough: a two-byte letter needs one unit and a four-byte character two.
	std::u16string wide(text.size() + 1, u'\0');
	Text::Utf8ToWide(text.c_str(), wide.data(), wide.size());
	record.AddLocalString(Prefs::kUiString, wide.c_str());
	record.AddChecksum(Prefs::kChecksumMember, checksum);
	record.AddInteger(Prefs::kValue, value);
	// A refused record returns before StorePreferences, so only accepted changes are stored.
	if (!manager->GetPreferences().SetPreference(name, &record))
		return false;
	manager->StorePreferences();
	return true;
}

std::string CConfigPrefsStore::GetText(const char* key)
{
	if (m_config != nullptr)
		return m_config->GetText(key);
	char buffer[Talvo::Win::kTextBufferLength];
	// The text is copied into the returned string before the local buffer goes out of scope.
	return Talvo::Win::GetConfigString(key, buffer, "");
}

void CConfigPrefsStore::SetText(const char* key, const std::string& value)
{
	if (m_config != nullptr)
		m_config->SetText(key, value);
	else
		Talvo::Win::SetConfigString(key, value.c_str());
}

bool CreateCommonGameNetManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	if (network.manager == nullptr)
		return FailStep(context, "there is no network manager");
	// This is the sound system as it is now, while the next line passes the address of the
	// manager's owner. A sound system made after this step would not be seen by the host, but a
	// new screen-element manager is.
	network.host.sound = context.audio.sound.get();
	network.host.screens = &context.frontend.screenElements;
	network.host.input = context.inputs.input;
	return true;
}

void COnlineDatagramRelay::Attach(std::unique_ptr<Net::COnlineServices> online)
{
	// Without a network manager there is no lock to take, so the pointer is exchanged directly.
	if (m_manager == nullptr)
	{
		m_online = std::move(online);
		return;
	}
	// The exchange happens under the manager's network lock, so code that holds the lock never
	// meets a half-replaced service. An older service is destroyed under it too.
	std::lock_guard lock(m_manager->NetworkLock());
	m_online = std::move(online);
}

std::unique_ptr<Net::COnlineServices> COnlineDatagramRelay::Detach()
{
	if (m_manager == nullptr)
		return std::move(m_online);
	std::lock_guard lock(m_manager->NetworkLock());
	// Ownership moves to the caller before the guard unlocks, so the service can be destroyed
	// afterwards without holding up the network.
	return std::move(m_online);
}

bool COnlineSessionRelay::StartGame()
{
	if (m_online == nullptr)
	{
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "online services",
		                     "an internet game has no online session to start in");
		return false;
	}
	return m_online->StartGame();
}

bool CreateGameNetManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	// A repeated call keeps the existing manager and skips everything below, including the search
	// and the registration of the rows.
	if (network.gameNet != nullptr)
		return true;
	if (network.manager == nullptr)
		return FailStep(context, "there is no network manager");
	// The services are parts of the network context, handed over by reference or address, so the
	// context and its network manager must outlive this object.
	network.gameNet =
	    std::make_unique<GameNet::Manager>(GameNet::SGameNetServices{.net = *network.manager,
	                                                                 .scripts = network.scripts,
	                                                                 .host = network.host,
	                                                                 .prefsStore = &network.prefsStore,
	                                                                 .onlineSession = &network.onlineSession,
	                                                                 .probeAnswers = &network.probeAnswers},
	                                       network.game);
	network.gameFunctions = std::make_unique<GameNet::CGameNetFunctions>(*network.gameNet);
	// A match on the loopback at a chosen port ("--host" or "--join"): the server binds there and the search asks
	// there. Otherwise the settings say where a hosted match listens and where a join looks. The joining side
	// searches from the start, so the match's server is listed by the time its scripts join it; so does a game
	// played from the menus (its title offers to join), while a replay that is no side of a match searches nothing.
	GameNet::SLanSettings& lan = network.gameNet->LanSettings();
	const uint16_t port = context.environment.netPort;
	// This counts for a chosen port only. With port 0 the branch below replaces it, so the role
	// alone does not decide whether a search starts.
	bool search = context.environment.netRole == kNetJoin;
	if (port != 0)
	{
		lan.serverLocal = Host::LoopbackAddress(Host::NetFamily::V4, port);
		lan.searchTarget = Host::LoopbackAddress(Host::NetFamily::V4, port);
	}
	else
	{
		EntryStepsNetworkDetail::ReadMatchSettings(lan, context.environment.config, network.prefsStore);
		search = context.environment.songSession == nullptr || !context.environment.songSession->IsReplay();
	}
	if (search)
	{
		// The mode is set before the search begins. A search that cannot start is logged and the
		// step goes on, so the rest of the game still comes up.
		network.gameNet->SetNetworkMode(1);
		if (!network.gameNet->StartServerSearch())
			Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
			          "network: the search for a match at port %u could not start",
			          static_cast<unsigned>(lan.searchTarget.port));
	}
	// From here the adapters learn of the new manager. They hold plain pointers, which
	// ReleaseGameNetManager has to clear again.
	context.game.networkSession.manager = network.gameNet.get();
	network.datagramPath.Attach(std::make_unique<Net::COnlineServices>(
	    network.prefsStore, network.scripts, network.manager->GetTaskStack(), network.gameNet.get()));
	context.game.networkSession.online = network.online.get();
	// A replay's match through the online service: its address in the settings, and the account signed in.
	if (const std::string& online = context.environment.online; !online.empty())
	{
		// Split at the last '@', so an account name may contain one itself: "a@b@c" gives the
		// account "a@b" and the address "c". The address is stored before the sign-in that
		// follows.
		const size_t at = online.rfind('@');
		network.prefsStore.SetText("OnlineService", online.substr(at + 1));
		const char* password = std::getenv("ZUB_ONLINE_PASSWORD");
		// An unset variable gives a null pointer, which must not be used to build a std::string,
		// so it becomes an empty password.
		network.online->SignInAs(online.substr(0, at), password != nullptr ? password : "");
	}
	context.scripting.netScripts.manager = network.gameNet.get();
	network.game.manager = network.gameNet.get();
	network.gameplay.manager = network.gameNet.get();
	network.game.radura = context.game.radura;
	context.objectParts.objectView.netGame = &network.game;
	// The link runs both ways: the adapter calls the module, and the module reaches the network
	// through the adapter. Without a module both directions stay empty.
	if (Mdl::Radura* radura = context.game.radura)
		radura->SetNetwork(&network.game);
	// Registered last, so scripts can call these functions only once the pointers behind them are
	// set.
	return AddUnboundRows(context, GameNet::CGameNetFunctions::Rows(), *network.gameFunctions);
}

bool ReleaseGameNetManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	// As with the other script functions, the rows leave the registry before the object that owns
	// them is destroyed.
	Script::FunctionRegistry().RemoveOwner(network.gameFunctions.get());
	network.gameFunctions.reset();
	context.game.networkSession.manager = nullptr;
	context.scripting.netScripts.manager = nullptr;
	// Cleared before the next line destroys the service, so the session is not left with a
	// dangling pointer.
	context.game.networkSession.online = nullptr;
	network.datagramPath.Detach().reset();
	// The module's link is cleared only if it still leads to this adapter; a network that
	// something else has set since stays in place.
	if (Mdl::Radura* radura = network.game.radura; radura != nullptr && radura->GetNetwork() == &network.game)
		radura->SetNetwork(nullptr);
	context.objectParts.objectView.netGame = nullptr;
	network.game.radura = nullptr;
	network.game.manager = nullptr;
	network.gameplay.manager = nullptr;
	// Destroyed last, after its script functions and the online service built on it are gone and
	// the pointers above are cleared.
	network.gameNet.reset();
	return true;
}

bool CreateSessionManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	if (network.sessions != nullptr)
		return true;
	if (network.gameNet == nullptr)
		return FailStep(context, "there is no game-network manager");
	// The address of the owner's pointer is stored, so SwitchSceneOn sees whichever engine exists
	// when it is called.
	network.sessionScenes.engine = &context.engineParts.engine;
	network.keyboardSignIn = std::make_unique<CKeyboardSignIn>(network.online, context.inputs.inputDevices);
	// The session manager refers to the sign-in object made above, and the functions below refer
	// to the session manager, so the three have to be built in this order.
	network.sessions =
	    std::make_unique<Net::CSessionManager>(*network.gameNet, *network.keyboardSignIn, network.sessionScenes);
	network.functions = std::make_unique<GameNet::CNetScriptFunctions>(*network.gameNet, *network.sessions);
	// If the first table is refused, the second is not tried and the step fails as a whole.
	return AddUnboundRows(context, Net::CSessionManager::Rows(), *network.sessions) &&
	       AddUnboundRows(context, GameNet::CNetScriptFunctions::Rows(), *network.functions);
}

bool ReleaseSessionManager(EntryContext& context)
{
	SNetworkContext& network = context.network;
	// Both owners leave the registry first; then the objects go in the reverse of the order they
	// were made, so none outlives one it refers to.
	Script::FunctionRegistry().RemoveOwner(network.functions.get());
	Script::FunctionRegistry().RemoveOwner(network.sessions.get());
	network.functions.reset();
	network.sessions.reset();
	network.keyboardSignIn.reset();
	return true;
}

bool ReleaseCommonGameNetManager(EntryContext& context)
{
	// The host itself lives on in the context. With these cleared, its element queries answer
	// false or 0 and StartSurveyorWatch refuses, until the next pass fills them again.
	context.network.host.screens = nullptr;
	context.network.host.input = nullptr;
	return true;
}

} // namespace App
