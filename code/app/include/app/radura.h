// The guitar game's module.
//
// Its start builds the terrain-type table it is made with (the object system's), registers the game's node
// interfaces with the node-array parser, makes the two bot input handlers,
// enables input on the six controllers, builds the lookup indexes of the
// player-status structures and runs the game's start script. Each frame its
// task finishes pending package unloads, watches that the controllers of the
// active players stay plugged in (running the controller-missing script after
// a grace count of frames and the controller-back script when they return)
// and runs the system-interface scripts.
//
// The three game messages it handles (64: a server accepted this machine;
// 58: a player left; 63: the host ended the game) arrive as byte buffers with
// their sender; what they change belongs to the game-network manager, which
// the network layer installs as Mdl::IGameNetwork. Every handler checks the
// length and the sender and ignores (and logs) a message that fails.
//
// Main thread only. Tests construct a module over their own game task and
// host; the process-wide one is made by the entry.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "app/module.h"
#include "core/singleton.h"
#include "core/task.h"
#include "game/rules/input_logic_script_functions.h"
#include "gel/scripting/loading/script_functions.h"
#include "input/input_manager.h"

namespace Anm
{
class CAnimSystem;
}

namespace Movie
{
class CMoviePlayer;
}

namespace Obj
{
class CAdvertising;
class CCompositeObject;
class CPlayer;
class CTerrainTypeTable;
class CLevelNodeInterfaces;
class ILevelScenes;
class CObjectSystem;
} // namespace Obj

namespace NodeAr
{
class CNodeArrayParser;
} // namespace NodeAr

namespace PakMan
{
class CPakLoader;
}

namespace Tsk
{
class Manager;
}

namespace Game
{
class CGame;
class CWaypointNodes;
class IGameHost;
} // namespace Game

namespace Mdl
{

// What the guitar module's message handlers change of the game-network
// manager. The network layer implements it; until then none is installed.
class IGameNetwork
{
public:
	virtual ~IGameNetwork() = default;
	// Message 64: state 7, the sending connection's value, the flag byte and
	// the manager's word.
	virtual void AcceptServer(uint32_t connection, uint32_t connectionValue, uint8_t flag, uint32_t word) = 0;
	// The object of the player with that object id and the connection that
	// owns it; null when there is no such player.
	virtual Obj::CCompositeObject* FindPlayerObject(int objectId, uint32_t* ownerConnection) = 0;
	virtual void RemovePlayer(int objectId, int argument) = 0;
	// Ends the network game and runs its shutdown operation.
	virtual void EndNetworkGame() = 0;
	virtual void Reset() = 0;
};

// One message as the message layer hands it over.
struct SGameMessage
{
	std::span<const uint8_t> data;
	uint32_t connection = 0; // the sending connection
	bool fromHost = false;   // sent by the game's host
};

// The module is also the judging's table of enabled controllers (the program points the gameplay owner's relay at
// it); every controller counts as enabled until the module is started.
class Radura : public Module, public Spt::Singleton<Radura>, public Game::IInputEnabled
{
public:
	using Spt::Singleton<Radura>::Create;
	using Spt::Singleton<Radura>::Release;
	using Spt::Singleton<Radura>::Instance;

	static constexpr int kTaskPriority = 0;
	static constexpr uint32_t kTaskMask = 2;
	static constexpr int kControllers = 6;
	static constexpr int kBotHandlers = 2;
	static constexpr int kStatusStructures = 17;

	static constexpr uint32_t kStartScript = 0x8E1BF151;
	static constexpr uint32_t kControllerMissingScript = 0x61C6A105;
	static constexpr uint32_t kControllerBackScript = 0xC6A96BEC;
	static constexpr uint32_t kCheckControllers = 0x77A5662C; // script integer: the check runs
	static constexpr uint32_t kCheckHold = 0xE997DB9F;        // script integer: the check waits
	static constexpr uint32_t kCheckElement = 0x56A1EAE3;     // screen element the check needs
	static constexpr uint32_t kNoPlayersChecked = 0x6D09A2E9; // script integer: 1 checks no player
	static constexpr uint32_t kOnePlayerChecked = 0xF2CC4723; // script integer: checks player 1 only
	static constexpr uint32_t kGraceFrames = 0xF7FABB50;      // script integer: frames before the script
	static constexpr uint32_t kSystemUiOpenScript = 0xE028B211;
	static constexpr uint32_t kSystemUiClosedScript = 0x64FB6897;
	static constexpr uint32_t kNetEndScript = 0x2FF9EBFD;
	static constexpr uint32_t kNetResetScript = 0x865DFC97;

	// Message numbers and the handlers' answers to the message layer.
	static constexpr uint8_t kMessageServerAccepted = 64;
	static constexpr uint8_t kMessagePlayerLeft = 58;
	static constexpr uint8_t kMessageEndGame = 63;
	static constexpr int kHandled = 1;
	static constexpr int kHandledEndGame = 3;
	static constexpr size_t kServerAcceptedSize = 24;
	static constexpr size_t kPlayerLeftSize = 2;

	// `game` null: no game task (what needs it does nothing); `tasks` null: the task is not added at the start (said
	// once). `terrainTypes` (null: none) is built at the start and cleared when the
	// started module goes; it must outlive the module. `movies` (null: none) gets its service step in every update.
	// `levelScenes` (null: none) are the scenes the level's nodes reach; they outlive the process's node interfaces.
	// `waypointNodes` (null: none) are the waypoint and restart nodes' interfaces, registered at the start.
	// `packages` (null: none) is the package loader whose pending unloads every update finishes. `objects` (null:
	// none) is the object system whose node-array parser the start registers the node interfaces with (without one
	// the module makes a parser of its own) and whose composite-object manager players and level objects are made
	// by; it must outlive the module. `animation` (null: none) holds the animation cache that the start script's
	// InitAnimSystem sets up: the module's destruction releases it (its cache and linear buffer), whether or not the
	// module started; it must outlive the module.
	Radura(Game::IGameHost& host, Game::CGame* game, Tsk::Manager* tasks,
	       Obj::CTerrainTypeTable* terrainTypes = nullptr, Movie::CMoviePlayer* movies = nullptr,
	       Obj::ILevelScenes* levelScenes = nullptr, Game::CWaypointNodes* waypointNodes = nullptr,
	       PakMan::CPakLoader* packages = nullptr, Obj::CObjectSystem* objects = nullptr,
	       Anm::CAnimSystem* animation = nullptr);
	~Radura() override;

	void Start() override;
	void Stop() override;
	// The advertising owner ticked every update (null: none); it must outlive the module.
	void UseAdvertising(Obj::CAdvertising* ads) { m_ads = ads; }
	bool IsStarted() const { return m_started; }

	// True pauses the game's sounds; false does nothing.
	void PauseGameSounds(bool pause);

	// The game task's menu handler for controllers 0-3, the bot handler for
	// 4 and 5, else null.
	Inp::BaseHandler* GetInputHandler(int controller);
	static int GetBotHandlerIndex(int n) { return n + 4; }
	bool IsInputEnabled(int controller) const;
	void SetInputEnabled(int controller, bool enabled);
	bool ControllerEnabled(int controller) override { return !m_started || IsInputEnabled(controller); }

	// A player for `id` (see the game task's list); null when none could be
	// made. DestroyPlayer takes it off the list and kills it.
	Obj::CPlayer* CreatePlayer(bool reuse, uint32_t id, int param);
	void DestroyPlayer(Obj::CPlayer* player);
	// The listed player of that identifier; null when none is (or no game task runs).
	Obj::CPlayer* FindPlayer(uint32_t id) const;

	// The game-network manager (none until the network layer installs one).
	void SetNetwork(IGameNetwork* network)
	{
		m_network = network;
		m_endedByHost = false;
	}
	IGameNetwork* GetNetwork() const { return m_network; }
	void ResetNetGame();
	int HandleServerAccepted(const SGameMessage& message);
	int HandlePlayerLeft(const SGameMessage& message);
	int HandleEndGame(const SGameMessage& message);

	// The pause reasons.
	bool IsControllerMissing() const { return m_controllerMissing; }
	void ResumeControllerChecking() { m_controllerMissing = false; }
	bool ShouldPauseForSystem() const { return m_systemReasonA || m_systemReasonB || m_controllerMissing; }
	int GetDisconnectFrames() const { return m_disconnectFrames; }

	// The frame's work (the task's function, public for the tests).
	void Update();
	void CheckControllers();

	Tsk::BaseTask& GetTask() { return m_task; }

private:
	Game::CGame* GetGame() const;
	int CountCheckedPlayers();
	void ClearControllerMissing();

	Game::IGameHost& m_host;
	Game::CGame* m_game;
	Tsk::Manager* m_tasks;
	Obj::CTerrainTypeTable* m_terrainTypes;
	Movie::CMoviePlayer* m_movies;
	Obj::ILevelScenes* m_levelScenes;
	Game::CWaypointNodes* m_waypointNodes;
	PakMan::CPakLoader* m_packages;
	Obj::CObjectSystem* m_objects;
	Anm::CAnimSystem* m_animation;
	Obj::CAdvertising* m_ads = nullptr;
	// The parser Start made when the object system had none; it goes with the module, after what was registered there.
	std::unique_ptr<NodeAr::CNodeArrayParser> m_ownParser;
	// The level's node interfaces over those scenes, registered with the node-array parser at the start.
	std::unique_ptr<Obj::CLevelNodeInterfaces> m_levelNodes;
	Tsk::Task<Radura> m_task;
	bool m_systemReasonA = false;
	bool m_systemReasonB = false;
	bool m_controllerMissing = false;
	bool m_started = false;
	int m_disconnectFrames = 0;
	int m_systemInterfaces = 0;
	std::array<Inp::PadState, kBotHandlers> m_botStates{};
	std::array<Inp::Handler<Radura>, kBotHandlers> m_botHandlers;
	std::array<bool, kControllers> m_inputEnabled{};
	IGameNetwork* m_network = nullptr;
	// The host's end-game message was handled: it stopped the dispatch and stays in the input, so the next pass hands
	// it here again, when it is consumed without a second end.
	bool m_endedByHost = false;
};

// The guitar module's script functions (GetButtonsPressed and the others), over the module and the game task that
// `radura` and `game` point at when a row runs (null: none); the holders outlive the family.
class CRaduraScriptFunctions
{
public:
	CRaduraScriptFunctions(Radura* const& radura, Game::CGame* const& game) : m_radura(radura), m_game(game) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool GetButtonsPressed(Script::CStruct* params, Script::CScript* script);
	bool ResumeControllerChecking(Script::CStruct* params, Script::CScript* script);
	bool ShouldGameBePausedDueToSysNotification(Script::CStruct* params, Script::CScript* script);

private:
	Radura* const& m_radura;
	Game::CGame* const& m_game;
};

// The structures whose lookup index the module's start builds, in order.
std::span<const uint32_t, Radura::kStatusStructures> PlayerStatusStructures();

} // namespace Mdl
