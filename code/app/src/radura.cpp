/*
 * Runs the guitar module. Start prepares terrain types, node interfaces, bot input and status
 * structures, runs the start script and then adds a task through which Update runs. An update
 * unloads pending packages, watches for unplugged controllers, services ads and movies, and spawns
 * scripts when system interfaces open or close. Network messages come in through the Handle
 * methods, which check the payload or the sender before acting. Players are made and destroyed
 * here, while the game keeps the list of them. Many of the collaborators may be null, and the code
 * then logs or does without them.
 */
#include "app/radura.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "anim/anim_system.h"
#include "app/game_host.h"
#include "app/game_task.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "audio/movie_player.h"
#include "core/byte_reader.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/log_once.h"
#include "core/mem_manager.h"
#include "game/general/waypoints.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct.h"
#include "input/sio_device.h"
#include "objects/components/ad_script_functions.h"
#include "objects/composite/composite_object_manager.h"
#include "objects/composite/player.h"
#include "objects/level/level_objects.h"
#include "objects/level/terrain_types.h"
#include "objects/nodes/node_parser.h"
#include "objects/system/object_system.h"
#include "packages/pak_man.h"

namespace Mdl
{

namespace
{

using Crc::NameChecksum;
using namespace Crc::literals;

constexpr std::array<uint32_t, Radura::kStatusStructures> kStatusNames = {
    "player1_status"_crc, "player2_status"_crc, 0xA9E61713, 0xD750CBD4, 0x2F018C3A, 0x30786149,
    0x5A93AE17,           0x7E146FD9,           0x6FCBD011, 0x523AAC74, 0x42DFF326, 0xFD273563,
    0x2D9DB923,           0xB0D50638,           0xCF26CFAD, 0xC00ADCF2, 0xAF64F942,
};

constexpr uint32_t kDeviceNum = "device_num"_crc;

// Null when there is no memory manager; Update passes the result on either way.
Mem::Heap* BottomUpHeap()
{
	Mem::Manager* manager = Mem::Manager::Instance();
	return manager != nullptr ? manager->GetHeap(1) : nullptr;
}

} // namespace

std::span<const uint32_t, Radura::kStatusStructures> PlayerStatusStructures() { return kStatusNames; }

// Nothing is registered or run yet. The bot handlers have no pad state and index -1 until Start
// attaches them.
Radura::Radura(Game::IGameHost& host, Game::CGame* game, Tsk::Manager* tasks, Obj::CTerrainTypeTable* terrainTypes,
               Movie::CMoviePlayer* movies, Obj::ILevelScenes* levelScenes, Game::CWaypointNodes* waypointNodes,
               PakMan::CPakLoader* packages, Obj::CObjectSystem* objects, Anm::CAnimSystem* animation)
    : m_host(host), m_game(game), m_tasks(tasks), m_terrainTypes(terrainTypes), m_movies(movies),
      m_levelScenes(levelScenes), m_waypointNodes(waypointNodes), m_packages(packages), m_objects(objects),
      m_animation(animation),
      m_task(&Radura::Update, *this, kTaskPriority), m_botHandlers{Inp::Handler<Radura>(nullptr, *this, -1),
                                                                   Inp::Handler<Radura>(nullptr, *this, -1)}
{
}

// The level's node interfaces leave the parser; the waypoint nodes stay registered with the object system's parser,
// which the entry takes them out of when it goes.
Radura::~Radura()
{
	// The task goes first, so that no update runs while the rest is taken down.
	m_task.Remove();
	// The animation cache the start script set up goes with the module; the next start script sets up a new one.
	if (m_animation != nullptr)
		m_animation->ReleaseAnimCache();
	if (m_started && m_terrainTypes != nullptr)
		m_terrainTypes->Clear();
	// These were registered with the parser, so they go while a parser made by this module still
	// exists.
	m_levelNodes.reset();
	// A parser this module made (the object system had none) goes with it, after what it registered there.
	if (m_ownParser != nullptr)
	{
		if (m_waypointNodes != nullptr)
			m_waypointNodes->Unregister();
		m_ownParser.reset();
	}
}

Game::CGame* Radura::GetGame() const { return m_game; }

// What the start script may rely on is set up before it runs, and the task is added only once it
// has run. If the script cannot run, the host is told to end the process and m_started stays
// false.
void Radura::Start()
{
	if (m_terrainTypes != nullptr)
		m_terrainTypes->BuildFromGlobals();
	// The object system's parser is preferred. One is made here only when there is none, and a
	// second Start uses it again.
	NodeAr::CNodeArrayParser* parser = m_objects != nullptr ? m_objects->NodeParser() : nullptr;
	if (parser == nullptr)
	{
		// A failed allocation leaves the pointer null, which ends in the error logged below and
		// not in an exception.
		if (m_ownParser == nullptr)
			m_ownParser.reset(new (std::nothrow) NodeAr::CNodeArrayParser());
		parser = m_ownParser.get();
	}
	if (parser != nullptr)
	{
		// Assigning here destroys the interfaces of an earlier Start once the new ones have been
		// made.
		m_levelNodes = std::make_unique<Obj::CLevelNodeInterfaces>(Obj::SLevelNodeServices{
		    .scenes = m_levelScenes, .objects = m_objects != nullptr ? m_objects->CompositeObjects() : nullptr});
		m_levelNodes->Register(*parser);
		if (m_waypointNodes != nullptr)
			m_waypointNodes->Register(*parser);
	}
	else
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error, "no node-array parser: level nodes make no objects");

	// Each bot handler gets its own cleared pad state and the index from GetBotHandlerIndex, the
	// same number by which CheckControllers recognises a bot.
	for (int i = 0; i < kBotHandlers; ++i)
	{
		m_botStates[i] = Inp::PadState();
		m_botHandlers[i].Attach(&m_botStates[i], nullptr, GetBotHandlerIndex(i));
	}
	m_inputEnabled.fill(true);

	// Structures that the loaded scripts do not define are left out.
	for (uint32_t name : kStatusNames)
	{
		// The host hands the structure out as const, but building the index changes it, so the
		// const is cast away.
		if (Script::CStruct* status = const_cast<Script::CStruct*>(m_host.GetGlobalStructure(name)))
			status->BuildLookupIndex();
	}
	// The start script is the game's flow: without it the window would stay on the boot screen for good.
	if (!m_host.RunScript(kStartScript, nullptr))
	{
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Error,
		          "the guitar module's start script %08X cannot run (not defined: its script file was refused or is "
		          "missing); the game ends",
		          kStartScript);
		m_host.EndProcess(1);
		return;
	}

	m_task.SetMask(kTaskMask);
	if (m_tasks != nullptr)
		m_tasks->GetStack1().AddTask(m_task);
	else
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "task manager",
		                     "the guitar module is not started");
	m_started = true;
}

// Only the task is taken off. The node interfaces, the module's own parser and the terrain types
// stay until the destructor.
void Radura::Stop() { m_task.Remove(); }

void Radura::PauseGameSounds(bool pause)
{
	if (pause)
		m_host.PauseGameSounds();
}

// Indexes from 4 up to kControllers - 1 belong to the bots, so 4 gives m_botHandlers[0]. Any other
// index goes to the game as it is, including the -1 that CheckControllers passes when a status
// names no controller.
Inp::BaseHandler* Radura::GetInputHandler(int controller)
{
	if (controller >= 4 && controller < kControllers)
		return &m_botHandlers[controller - 4];
	Game::CGame* game = GetGame();
	return game != nullptr ? game->GetHandler(controller) : nullptr;
}

// An index out of range reads as disabled, and SetInputEnabled ignores one, so neither reaches
// outside the array.
bool Radura::IsInputEnabled(int controller) const
{
	return controller >= 0 && controller < kControllers && m_inputEnabled[controller];
}

void Radura::SetInputEnabled(int controller, bool enabled)
{
	if (controller >= 0 && controller < kControllers)
		m_inputEnabled[controller] = enabled;
}

// ---- Players

Obj::CPlayer* Radura::CreatePlayer(bool reuse, uint32_t id, int param)
{
	// Without a game there is no list to put a player on, so none is made.
	Game::CGame* game = GetGame();
	if (game == nullptr)
		return nullptr;
	if (reuse)
	{
		Obj::CPlayer* first = game->GetFirstLocalPlayer();
		// The first local player under that id already is the one asked for (the host's own player of a match has
		// the id of the song's player 1): a second player of that id would be made and never listed.
		if (first != nullptr && first->GetId() == id)
			return first;
		if (first != nullptr)
		{
			// The player leaves the list before its id changes and is added again under the new
			// id, so the list does not hold it under the old one.
			game->RemovePlayer(first);
			first->SetID(id);
			if (game->AddPlayer(first, static_cast<int>(id)))
				return first;
			return nullptr;
		}
	}
	auto* player =
	    new (std::nothrow) Obj::CPlayer(param, m_objects != nullptr ? m_objects->CompositeObjects() : nullptr);
	// The nothrow form of new returns null on failure, so this test is needed.
	if (player == nullptr)
		return nullptr;
	player->SetID(id);
	// Unlike the reuse path above, a refused listing is only logged, and the caller still gets the
	// new player.
	if (!game->AddPlayer(player, static_cast<int>(id)))
		Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "a player of id %u is listed already", id);
	return player;
}

// Objects die through Kill, which their manager finishes; one without a
// manager is deleted here.
Obj::CPlayer* Radura::FindPlayer(uint32_t id) const
{
	const Game::CGame* game = GetGame();
	return game != nullptr ? game->FindPlayer(id) : nullptr;
}

void Radura::DestroyPlayer(Obj::CPlayer* player)
{
	if (player == nullptr)
		return;
	// Taken off the game's list first, so that the game cannot find a player that is being
	// destroyed.
	if (Game::CGame* game = GetGame())
		game->RemovePlayer(player);
	if (player->GetManager() != nullptr)
		player->Kill();
	else
		delete player;
}

// ---- The frame

void Radura::Update()
{
	// Stays in force until Update returns, so it covers the unloads, the ads, the movies and the
	// scripts spawned below.
	const Mem::ScopedContext bottomUp(BottomUpHeap());
	if (m_packages != nullptr)
		m_packages->ProcessPendingUnloads();
	CheckControllers();
	if (m_ads != nullptr)
		m_ads->Tick();
	if (m_movies != nullptr)
		m_movies->Service();

	// m_systemReasonB remembers which state was last announced, so a script is spawned only on a
	// change. A count going 0, 1, 2, 0 spawns the open script at 1, nothing at 2, and the closed
	// script at the final 0.
	if (m_systemInterfaces > 0 && !m_systemReasonB)
	{
		m_systemReasonB = true;
		// Both scripts are killed before either is spawned, so a quick open and close does not
		// leave the two running side by side.
		m_host.KillSpawnedScripts(kSystemUiOpenScript);
		m_host.KillSpawnedScripts(kSystemUiClosedScript);
		m_host.SpawnScript(kSystemUiOpenScript, nullptr);
	}
	else if (m_systemInterfaces == 0 && m_systemReasonB)
	{
		m_systemReasonB = false;
		m_host.KillSpawnedScripts(kSystemUiOpenScript);
		m_host.KillSpawnedScripts(kSystemUiClosedScript);
		m_host.SpawnScript(kSystemUiClosedScript, nullptr);
	}
}

// Later rules override earlier ones. A two-player attract mode starts at 2 and drops to 0; with
// kOnePlayerChecked also set it ends at 1. kNoPlayersChecked counts only when it is exactly 1,
// while the other settings count when they are not zero.
int Radura::CountCheckedPlayers()
{
	auto flag = [this](const char* name) { return m_host.GetScriptInteger(NameChecksum(name), 0) != 0; };
	int players = m_host.GetScriptInteger("current_num_players"_crc, 0);
	if (flag("is_network_game") || flag("boss_battle"))
		players = 1;
	if (flag("is_attract_mode") || m_host.GetScriptInteger(kNoPlayersChecked, 0) == 1)
		players = 0;
	if (m_host.GetScriptInteger(kOnePlayerChecked, 0) != 0)
		players = 1;
	return players;
}

// The count of unplugged frames is reset on every call, but the controller-back script runs only
// if the missing state had been set.
void Radura::ClearControllerMissing()
{
	m_disconnectFrames = 0;
	if (!m_controllerMissing)
		return;
	m_controllerMissing = false;
	m_host.KillSpawnedScripts(kControllerMissingScript);
	m_host.KillSpawnedScripts(kControllerBackScript);
	m_host.RunSpawnedScriptOnce(m_host.SpawnScript(kControllerBackScript, nullptr));
}

// The frame that takes the count of unplugged frames past the grace count
// sets the reason and runs the controller-missing script.
void Radura::CheckControllers()
{
	// All three conditions must hold. When one fails, no player is checked and the code falls
	// through to ClearControllerMissing, so switching the check off has the same effect as every
	// controller being back.
	const bool applies = m_host.GetScriptInteger(kCheckControllers, 0) != 0 &&
	                     m_host.GetScriptInteger(kCheckHold, 0) == 0 && m_host.ScreenElementExists(kCheckElement);
	// Only two status structures are looked up below, so a higher count is cut to 2.
	const int players = applies ? std::min(CountCheckedPlayers(), 2) : 0;
	for (int i = 0; i < players; ++i)
	{
		const Script::CStruct* status =
		    m_host.GetGlobalStructure(NameChecksum(i == 0 ? "player1_status" : "player2_status"));
		int32_t controller = -1;
		int32_t bot = 0;
		if (status != nullptr)
		{
			status->GetInteger("controller"_crc, &controller);
			status->GetInteger("bot_play"_crc, &bot);
		}
		// A bot needs no device. A player counts as one by using that player's bot handler or by
		// having bot_play set to 1.
		if (controller == GetBotHandlerIndex(i) || bot == 1)
			continue;
		const Inp::BaseHandler* handler = GetInputHandler(controller);
		const SIO::Device* device = handler != nullptr ? handler->GetDevice() : nullptr;
		if (device != nullptr && device->IsPluggedIn())
			continue;

		// Rises by one per update even if both players lack a controller, because the first one
		// found ends the function. ClearControllerMissing is therefore reached only when no
		// checked player lacks a device.
		++m_disconnectFrames;
		// With a grace of 3, the first three updates pass quietly and the fourth, with the count
		// at 4, gets in here.
		if (m_disconnectFrames > m_host.GetScriptInteger(kGraceFrames, 0))
		{
			if (!m_controllerMissing)
			{
				m_controllerMissing = true;
				m_host.KillSpawnedScripts(kControllerMissingScript);
				m_host.KillSpawnedScripts(kControllerBackScript);
				Script::CStruct params;
				// A device that exists but is unplugged gives its own index; without a device the
				// script gets the controller number from the player's status.
				params.AddInteger(kDeviceNum, device != nullptr ? device->GetIndex() : controller);
				m_host.RunSpawnedScriptOnce(m_host.SpawnScript(kControllerMissingScript, &params));
				params.Clear();
			}
			// The count starts again, while m_controllerMissing keeps the script from running a
			// second time until ClearControllerMissing resets it.
			m_disconnectFrames = 1;
		}
		return;
	}
	ClearControllerMissing();
}

// ---- Network messages

namespace
{

void LogIgnored(uint8_t message, const SGameMessage& from, const char* why)
{
	Core::Log(Core::LogChannel::Zub, Core::LogLevel::Warning, "game message %u from connection %u ignored: %s", message,
	          from.connection, why);
}

void LogNoNetwork()
{
	Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotBuilt, "game-network manager");
}

// A message that holds its `size` bytes of payload, for a game-network manager that was built; otherwise says why it
// is passed over (`tooShort` names the size it wants).
bool Readable(uint8_t id, const SGameMessage& message, std::size_t size, const char* tooShort, bool networkBuilt)
{
	// Size is tested first, so a short payload is reported as short even without a network
	// manager. After a true result the caller may read the payload up to size and use the manager
	// without more tests.
	if (message.data.size() < size)
	{
		LogIgnored(id, message, tooShort);
		return false;
	}
	if (!networkBuilt)
	{
		LogNoNetwork();
		return false;
	}
	return true;
}

} // namespace

// The reset script runs even when there is no network manager to reset.
void Radura::ResetNetGame()
{
	if (m_network != nullptr)
		m_network->Reset();
	else
		LogNoNetwork();
	Script::CStruct params;
	params.AddChecksum(0x1BFF0C3D, "player1_status"_crc);
	m_host.RunScript(kNetResetScript, &params);
	params.Clear();
}

// Payload: byte 1 the flag, the 32-bit little-endian words at 12 and 20.
int Radura::HandleServerAccepted(const SGameMessage& message)
{
	// A message that is passed over still counts as handled.
	if (!Readable(kMessageServerAccepted, message, kServerAcceptedSize, "shorter than 24 bytes", m_network != nullptr))
		return kHandled;
	Core::CByteReader reader(message.data);
	reader.Seek(1);
	const uint8_t flag = reader.ReadU8();
	reader.Seek(12);
	const uint32_t connectionValue = reader.ReadU32LE();
	// The word at 20 ends at byte 24, which is why a shorter payload is refused above.
	reader.Seek(20);
	const uint32_t word = reader.ReadU32LE();
	m_network->AcceptServer(message.connection, connectionValue, flag, word);
	// A new server may end its own game, so the mark left by an earlier end-game message is
	// cleared.
	m_endedByHost = false;
	return kHandled;
}

// Payload: byte 0 the player's object id (signed), byte 1 the argument. Only
// the host or the connection that owns the player may remove it.
int Radura::HandlePlayerLeft(const SGameMessage& message)
{
	if (!Readable(kMessagePlayerLeft, message, kPlayerLeftSize, "shorter than 2 bytes", m_network != nullptr))
		return kHandled;
	// The cast keeps the sign: byte 0xFF is id -1, not 255.
	const int objectId = static_cast<int8_t>(message.data[0]);
	const int argument = message.data[1];
	uint32_t owner = 0;
	Obj::CCompositeObject* object = m_network->FindPlayerObject(objectId, &owner);
	if (object == nullptr)
	{
		LogIgnored(kMessagePlayerLeft, message, "no such player");
		return kHandled;
	}
	if (!message.fromHost && owner != message.connection)
	{
		LogIgnored(kMessagePlayerLeft, message, "the sender neither hosts the game nor owns the player");
		return kHandled;
	}
	// The object was looked up before this call, so it is still at hand once the network manager
	// has removed the player.
	m_network->RemovePlayer(objectId, argument);
	// A CPlayer goes through DestroyPlayer so that it leaves the game's list too; any other object
	// is only killed.
	if (auto* player = dynamic_cast<Obj::CPlayer*>(object))
		DestroyPlayer(player);
	else
		object->Kill();
	return kHandled;
}

int Radura::HandleEndGame(const SGameMessage& message)
{
	if (!message.fromHost)
	{
		LogIgnored(kMessageEndGame, message, "only the host ends the game");
		return kHandled;
	}
	// A repeated message does nothing and returns the plain kHandled, so the end script is spawned
	// once until HandleServerAccepted clears the mark.
	if (m_endedByHost)
		return kHandled;
	m_endedByHost = true;
	m_host.SpawnScript(kNetEndScript, nullptr);
	if (m_network != nullptr)
		m_network->EndNetworkGame();
	else
		LogNoNetwork();
	return kHandledEndGame;
}

// ---- Script functions

namespace
{

constexpr uint32_t kMenuButtonsOnly = 0x654CAF9E;
constexpr uint32_t kFound = "makes"_crc;

// Nothing to do on this system.
bool Nothing(Script::CStruct*, Script::CScript*) { return true; }

} // namespace

// With the flag only "a" and Start count; without it the triggers 2 and the
// bits from 16 up are left out.
bool CRaduraScriptFunctions::GetButtonsPressed(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t ignored = Script::Lib::HasFlag(params, kMenuButtonsOnly) ? ~(Inp::kCross | Inp::kStart)
	                                                                        : (Inp::kL2 | Inp::kR2 | 0xFFFF0000u);
	int found = -1;
	if (Game::CGame* game = m_game)
	{
		// Stops at the first pad that still has a press after masking; the pads behind it are not
		// masked in this call.
		for (int i = 0; i < Inp::kPadCount && found < 0; ++i)
		{
			Inp::PadState* state = game->GetHandler(i)->GetState();
			if (state == nullptr)
				continue;
			// This changes the pad's own state, so whatever reads that state later does not see
			// the dropped buttons either.
			state->held &= ~ignored;
			state->pressed &= ~ignored;
			state->released &= ~ignored;
			if (state->pressed != 0)
				found = i;
		}
	}
	if (Script::CStruct* results = Script::Lib::CallerParams(script))
	{
		// With no press the device is given as 0, the same as for pad 0; only the second value, 0
		// or 1, tells the two apart.
		results->AddInteger(kDeviceNum, found < 0 ? 0 : found);
		results->AddInteger(kFound, found < 0 ? 0 : 1);
	}
	return true;
}

bool CRaduraScriptFunctions::ResumeControllerChecking(Script::CStruct*, Script::CScript*)
{
	if (m_radura != nullptr)
		m_radura->ResumeControllerChecking();
	return true;
}

bool CRaduraScriptFunctions::ShouldGameBePausedDueToSysNotification(Script::CStruct*, Script::CScript*)
{
	return m_radura != nullptr && m_radura->ShouldPauseForSystem();
}

std::span<const Script::SFunctionRow> CRaduraScriptFunctions::Rows()
{
	using F = CRaduraScriptFunctions;
	// Static, because the returned span points into it. The rows set to Nothing report success
	// without acting, so scripts that call them carry on.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"GetButtonsPressed", Script::Member<&F::GetButtonsPressed>()},
	    {"GetButtonsHeld", Nothing},
	    {"GetButtonsReleased", Nothing},
	    {"RefreshSigninStatus", Nothing},
	    {"ResumeControllerChecking", Script::Member<&F::ResumeControllerChecking>()},
	    {"ShouldGameBePausedDueToSysNotification", Script::Member<&F::ShouldGameBePausedDueToSysNotification>()},
	};
	return kRows;
}

} // namespace Mdl
