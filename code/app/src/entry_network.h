// The entry's network transport (entry_steps_network.cpp).
#pragma once

#include <memory>

#include "app/device_settings.h"
#include "app/keyboard_sign_in.h"
#include "app/radura.h"
#include "core/timer.h"
#include "entry_step.h"
#include "game/general/game_functions.h"
#include "game/rules/game_services.h"
#include "gel/net/net_manager.h"
#include "host/net_sockets.h"
#include "input/input_manager.h"
#include "sk/gamenet/common_manager.h"
#include "sk/gamenet/game_manager.h"
#include "sk/gamenet/game_net_functions.h"
#include "sk/gamenet/net_script_functions.h"
#include "sk/gamenet/online_services.h"
#include "sk/gamenet/session_manager.h"

namespace Sfx
{
class CSoundSystem;
}

namespace Front
{
class CScreenElementManager;
}

namespace Vyn
{
class CEngine;
}

namespace App
{

// Starts the network thread (the first pass; it runs while the entry lives).
bool StartNetThread(EntryContext& context);
// Makes the network manager of the pass over the environment's socket layer (the POSIX sockets when it names none)
// and the frame timer's clock, and hands it to the thread.
bool CreateNetManager(EntryContext& context);
// Takes the manager from the thread and drops it.
bool ReleaseNetManager(EntryContext& context);
// What the game-network manager of the pass reaches (sound, screens, input); then the game's manager itself (the
// common manager is its base) over the transport's manager, with its preferences in the configuration store and its
// script functions bound; then the session manager, whose creation binds the network script functions.
bool CreateCommonGameNetManager(EntryContext& context);
bool CreateGameNetManager(EntryContext& context);
bool CreateSessionManager(EntryContext& context);
bool ReleaseSessionManager(EntryContext& context);
bool ReleaseGameNetManager(EntryContext& context);
bool ReleaseCommonGameNetManager(EntryContext& context);

// What the game-network manager asks of the program: the sound system's master buss (while the sound system is
// started), the localized texts of the script globals, the screen elements, the pad of the front end's first slot
// and the script system's objects by identifier, on which queued scripts run.
class CEntryGameNetHost final : public GameNet::IGameNetHost
{
public:
	CEntryGameNetHost();
	~CEntryGameNetHost() override;
	float GetMasterVolume() override;
	void SetMasterVolume(float volume) override;
	void RunOnObject(uint32_t script, uint32_t objectId) override;
	std::u16string GetLocalizedText(uint32_t key) override;
	bool ScreenElementExists(uint32_t id) override;
	uint32_t GetScreenElementTag(uint32_t id, uint32_t tag) override;
	bool StartSurveyorWatch(int priority, GameNet::CCommonGameNetManager& manager) override;
	void StopSurveyorWatch() override;

	Sfx::CSoundSystem* sound = nullptr;
	// The front end's manager is made after this host's manager and released before it: read when asked.
	const std::unique_ptr<Front::CScreenElementManager>* screens = nullptr;
	Inp::Manager* input = nullptr;

private:
	static void OnPad(const Inp::Handler<CEntryGameNetHost>& handler);

	Inp::Handler<CEntryGameNetHost> m_surveyorHandler;
	GameNet::CCommonGameNetManager* m_surveyor = nullptr;
};

class CGameplayParts;

// What the game's network manager reaches of the game: spawned scripts with an identifier in the script system, the
// guitar module's player objects (one per player of the match) and its handlers of 64 (the server took this machine),
// 58 (a player left) and 63 (the host ended the game), which change the manager through the module's network seam,
// and the gameplay, which shows the opponent's events on its player 2 (entry_steps_game.cpp).
class CEntryGameNetGame final : public GameNet::IGameNetGame, public Mdl::IGameNetwork
{
public:
	// The manager of the pass (none between passes), the guitar module whose messages the handlers pass on and
	// whose players the match's are, and the gameplay of the process (once made).
	GameNet::Manager* manager = nullptr;
	Mdl::Radura* radura = nullptr;
	CGameplayParts* gameplay = nullptr;

	// The module's network seam.
	void AcceptServer(uint32_t connection, uint32_t connectionValue, uint8_t flag, uint32_t word) override;
	Obj::CCompositeObject* FindPlayerObject(int objectId, uint32_t* ownerConnection) override;
	void RemovePlayer(int objectId, int argument) override;
	void EndNetworkGame() override;
	void Reset() override {}

	uint32_t CreatePlayerObject(bool reuse, int index, int number) override;
	void DestroyPlayerObject(uint32_t objectId) override;
	void AddModuleHandlers(Net::App& client) override;
	void SetModuleGameMode(uint32_t) override {}
	void ResetForNewGame() override {}
	// The opponent's events become player 2's on this machine; its star power and its attack icons too.
	void OnNoteHit(const GameNet::SNoteHit& hit) override;
	void OnNoteMiss(const GameNet::SNoteMiss& miss) override;
	void OnHoldRelease(const GameNet::SHoldRelease& release) override;
	void OnStarMiss(const GameNet::SStarMiss& miss) override;
	void OnStarPowerGain(const GameNet::SStarPowerGain& gain) override;
	void OnBattleIcon(const GameNet::SBattleIcon& icon) override;
	void SpawnWithId(uint32_t script, const Script::CStruct* params, uint32_t spawnId) override;
	bool IsSpawnedRunning(uint32_t spawnId) override;
	void KillSpawned(uint32_t spawnId) override;

private:
	static int OnModuleMessage(Net::MsgRecord& record);
};

// The network game as the gameplay sees it: a game against another machine while the pass's manager is in a network
// game; the local player's events go to the other machine through the manager.
class CEntryGameplayNetwork final : public Game::IGameNetwork
{
public:
	bool InInternetMode(Script::CScript*) override { return manager != nullptr && manager->InNetGame(); }
	void SendEvent(Game::ENetGameEvent event, int32_t value, int32_t extra) override;

	GameNet::Manager* manager = nullptr;
};

// The network game as the game's general functions see it, kept for the whole process: the preferences, the
// network-game test and starting, joining and leaving a game go to the pass's game network manager (none between
// passes: no game exists); its players' objects are the guitar module's, and sign-in belongs to the online services.
class CEntryNetworkSession final : public Game::INetworkSession
{
public:
	bool IsNetGameConnected() override { return manager != nullptr && manager->InNetGame(); }
	// A LAN server with this machine's own player joined through its loopback; true once the game exists.
	bool StartServer() override;
	// Joins the listed server of that identifier; true once the join is under way.
	bool JoinServer(uint32_t server) override;
	void LeaveServer() override
	{
		if (manager == nullptr)
			m_none.LeaveServer();
		else
			manager->LeaveServerGame();
	}
	// The object identifiers of the match's players that have an object; none between passes.
	std::vector<uint32_t> PlayerObjects() override;
	// Ready once a network game runs and every player in it is local or fully joined.
	bool IsGameReady() override { return manager != nullptr && manager->InNetGame() && manager->AllPlayersJoined(); }
	bool GetPreference(uint32_t name, uint32_t* checksum, int32_t* value) override;
	bool SetPreference(uint32_t name, const std::string& text, uint32_t checksum, int32_t value) override;
	// The online services' sign-in (none between passes).
	bool CheckSignIn() override { return online != nullptr ? online->IsSignedIn() : m_none.CheckSignIn(); }

	GameNet::Manager* manager = nullptr;
	Net::IOnlineServices* online = nullptr;

private:
	Game::CNoNetworkSession m_none;
};

// The network preferences' texts (and the online service's settings) in the environment's configuration store:
// the platform library's in the program, a test's own in a test; without one, the platform library's.
class CConfigPrefsStore final : public Prefs::IPrefsStore
{
public:
	explicit CConfigPrefsStore(IConfigStore* const& config) : m_config(config) {}
	std::string GetText(const char* key) override;
	void SetText(const char* key, const std::string& value) override;

private:
	IConfigStore* const& m_config;
};

// The transport's clock: the frame timer's milliseconds since start, which any thread may read.
class CNetClock final : public Net::IClock
{
public:
	explicit CNetClock(const Sys::CFrameTimer& timer) : m_timer(timer) {}
	uint32_t GetTimeMs() const override { return static_cast<uint32_t>(m_timer.GetTimeMs()); }

private:
	const Sys::CFrameTimer& m_timer;
};

// Network (code/Gel/Net): the entry's part of the context. The thread is declared after what its passes read, so it
// stops first when the entry goes; the manager of a pass is made after the script cache and released before it.
// The common game-network manager and the session manager are made after the front end and released before it;
// their applications exist while a script asks for a network game.
// The pass's online services as an internet game's online session (the game-network manager is made first and
// holds this relay; the services, made over the manager right after, fill the slot it reads).
class COnlineSessionRelay final : public GameNet::IOnlineGameSession
{
public:
	explicit COnlineSessionRelay(const std::unique_ptr<Net::COnlineServices>& online) : m_online(online) {}
	bool StartGame() override;
	int GetState() const override { return m_online != nullptr ? m_online->GetState() : 0; }
	uint8_t GetJoinFlag() const override { return m_online != nullptr ? m_online->GetJoinFlag() : 0; }
	bool GetArbitration(uint8_t& arbitrated, uint64_t& value) const override
	{
		return m_online != nullptr && m_online->GetArbitration(arbitrated, value);
	}
	bool SetArbitration(uint8_t arbitrated, uint64_t value) override
	{
		return m_online != nullptr && m_online->SetArbitration(arbitrated, value);
	}
	std::string GetSignedInName() const override
	{
		return m_online != nullptr ? m_online->GetSignedInName() : std::string();
	}

private:
	const std::unique_ptr<Net::COnlineServices>& m_online;
};

// The pass's online services as the transport's path for the datagrams of applications without a socket (an internet
// game's, through the service's relay). The network thread sends through it under the network lock, so the online
// services go into the slot and out of it under that lock too (Attach, Detach); without online services such
// datagrams are not sent.
class COnlineDatagramRelay final : public Net::IDatagramPath
{
public:
	COnlineDatagramRelay(std::unique_ptr<Net::COnlineServices>& online, const std::unique_ptr<Net::Manager>& manager)
	    : m_online(online), m_manager(manager)
	{
	}
	bool SendDatagram(const Host::SNetAddress& to, const uint8_t* data, int length) override
	{
		return m_online != nullptr && m_online->Relay().SendDatagram(to, data, length);
	}
	void Attach(std::unique_ptr<Net::COnlineServices> online);
	// The services taken out of the slot, to be dropped outside the lock (their requests end within the client's
	// time-out).
	std::unique_ptr<Net::COnlineServices> Detach();

private:
	std::unique_ptr<Net::COnlineServices>& m_online;
	const std::unique_ptr<Net::Manager>& m_manager;
};

// The pass's online services' quality listener as where the answers to this machine's probes go (main thread only;
// without online services the answers are dropped).
class COnlineProbeAnswers final : public GameNet::IProbeAnswers
{
public:
	explicit COnlineProbeAnswers(const std::unique_ptr<Net::COnlineServices>& online) : m_online(online) {}
	void OnProbeAnswer(const Host::SNetAddress& from, uint32_t token, bool disabled, uint64_t session) override
	{
		if (m_online != nullptr)
			m_online->Quality().OnProbeAnswer(from, token, disabled, session);
	}

private:
	const std::unique_ptr<Net::COnlineServices>& m_online;
};

// The engine's loaded scenes as the session manager switches them on (none while the engine does not exist).
class CEntrySessionScenes final : public Net::ISessionScenes
{
public:
	bool SwitchSceneOn(uint32_t name) override;

	const std::unique_ptr<Vyn::CEngine>* engine = nullptr;
};

struct SNetworkContext
{
	SNetworkContext(const Sys::CFrameTimer& timer, IConfigStore* const& config) : clock(timer), prefsStore(config) {}

	CNetClock clock;
	Host::CPosixSocketLayer posixSockets;
	std::unique_ptr<Net::Manager> manager;
	GameNet::CVmScriptRunner scripts;
	CEntryGameNetHost host;
	CConfigPrefsStore prefsStore;
	// The online services over our service (the configuration's "OnlineService" says where it is), made with the
	// game-network manager of a pass and released after its session manager.
	std::unique_ptr<Net::COnlineServices> online;
	COnlineSessionRelay onlineSession{online};
	COnlineDatagramRelay datagramPath{online, manager};
	COnlineProbeAnswers probeAnswers{online};
	CEntryGameNetGame game;
	CEntryGameplayNetwork gameplay;
	std::unique_ptr<GameNet::Manager> gameNet;
	std::unique_ptr<GameNet::CGameNetFunctions> gameFunctions;
	CEntrySessionScenes sessionScenes;
	std::unique_ptr<Net::CSessionManager> sessions;
	std::unique_ptr<GameNet::CNetScriptFunctions> functions;
	// The online services as the session manager reaches them: the menus' login typed on the keyboard, made with the
	// session manager and released after it.
	std::unique_ptr<CKeyboardSignIn> keyboardSignIn;
	Net::CNetThread thread;
};

} // namespace App
