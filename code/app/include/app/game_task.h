// The game task: a module that owns the game's players and turns pad input
// into the scripts' menu events ("pad_up", "pad_choose", ...).
//
// Each of the four menu handlers sits on the handler stack of its bound pad
// and, every frame, sends the events of that pad: the four directions with
// auto-repeat (first delay 300 ms, then every 50 ms, both set by scripts),
// then one event per pressed button that the pad's table of up to 32
// {button bit, event} pairs maps, in table order, and "pad_start" for Start.
// Events go to the tracker from "system" with {device_num, controller}. The
// update task (stack 1) flushes the typed-key buffer, updates the game's two
// movie managers (camera and object animations) while movies are enabled,
// running a script when a camera movie takes viewport 0 and another when it
// gives it back, and places the crowd-model cameras (through the host);
// stopping the task aborts the movies of both. The shatter pieces move by a task of their owner's on the same stack.
//
// Main thread only. Tests construct a game task over their own input manager
// and host; the process-wide one is made by the entry.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "app/module.h"
#include "core/singleton.h"
#include "core/task.h"
#include "gel/scripting/loading/script_functions.h"
#include "input/input_manager.h"
#include "objects/composite/null_services.h"
#include "objects/cutscenes/movie_manager.h"

namespace Obj
{
class CPlayer;
}

namespace Tsk
{
class Manager;
}

namespace Game
{

class IGameHost;

// The menu button names of the event tables, bit by bit (bit 11 is "null").
inline constexpr int kMenuButtonCount = 18;
inline constexpr int kEventPairs = 32;

class CGame : public Mdl::Module, public Spt::Singleton<CGame>
{
public:
	using Spt::Singleton<CGame>::Create;
	using Spt::Singleton<CGame>::Release;
	using Spt::Singleton<CGame>::Instance;

	static constexpr int kUpdatePriority = -2000;
	static constexpr int kKeyboardPriority = -1000;
	static constexpr int kHandlerPriority = -1000;
	static constexpr int kDefaultRepeatDelayMs = 300;
	static constexpr int kDefaultRepeatIntervalMs = 50;

	// Script integer checked once by the first handler pass; the script
	// spawned while it is set.
	static constexpr uint32_t kWaitCheckInteger = 0x756FB186;
	static constexpr uint32_t kWaitScript = 0xDCE60A74;
	// Select held while this flag is set keeps Start from sending "pad_start".
	static constexpr uint32_t kStartNeedsNoSelect = 0xF3E055E1;
	// Run when a camera movie takes viewport 0 (unless the script integer holds it back) and when it gives it back.
	static constexpr uint32_t kMovieCameraOnScript = 0x15041EEF;
	static constexpr uint32_t kMovieCameraOffScript = 0x15674315;
	static constexpr uint32_t kMovieCameraHold = 0xE997DB9F;

	enum class MenuMode : int
	{
		Inactive = 0,
		Active = 1,
		Third = 2,
	};

	struct EventPair
	{
		uint32_t bit = 0;
		uint32_t event = 0;
	};

	// `input` may be null: no pads then (the menu handlers are not bound).
	// `tasks` may be null: the tasks are then not added (said once when the
	// task starts).
	// The movie managers are made with `movies` (by default the null services, with which they hold no movies).
	CGame(IGameHost& host, Inp::Manager* input, Tsk::Manager* tasks,
	      const Obj::SMovieManagerServices& movies = Obj::NullMovieManagerServices());
	~CGame() override;

	// Adds the update task to stack 1 and each handler to its bound pad.
	void Start() override;
	void Stop() override;
	void RebindHandlers();

	bool PadsPluggedIn() const;
	void StartKeyboardHandler(uint32_t target);
	void StopKeyboardHandler();
	bool IsKeyboardHandlerRunning() const { return m_keyboardTask.InList(); }
	void SetStickAsDpadForMenus(bool on);

	// ---- Players, ordered by ascending priority. The list does not own them.
	int GetNumPlayers() const { return static_cast<int>(m_players.size()); }
	Obj::CPlayer* GetPlayer(int n) const;
	Obj::CPlayer* FindPlayer(uint32_t id) const;
	// Every player this program makes is a local one: the first listed.
	Obj::CPlayer* GetFirstLocalPlayer() const { return GetPlayer(0); }
	// False when a player of that priority is listed already.
	bool AddPlayer(Obj::CPlayer* player, int priority);
	void RemovePlayer(Obj::CPlayer* player);
	// Runs the global script once per player, that player being its object.
	void ForEachPlayer(uint32_t script, Script::CStruct* params);

	// ---- Menu settings (the script functions' effects)
	void SetRepeatTimes(int delayMs, int intervalMs);
	int GetRepeatDelay() const { return m_repeatDelay; }
	int GetRepeatInterval() const { return m_repeatInterval; }
	void SetMenuMode(int pad, MenuMode mode);
	MenuMode GetMenuMode(int pad) const;
	void SetEventsDisabled(bool disabled) { m_eventsDisabled = disabled; }
	bool AreEventsDisabled() const { return m_eventsDisabled; }
	void SetMoviesEnabled(bool enabled) { m_moviesEnabled = enabled; }
	bool AreMoviesEnabled() const { return m_moviesEnabled; }
	// The game's movie managers, 0 and 1; the update task updates both while movies are enabled.
	Obj::CMovieManager& GetMovieManager(int index) { return index == 0 ? m_movieManager : m_secondMovieManager; }
	// False when the structure has no "xenon" mapping array (nothing changes).
	bool SetButtonEventMappings(const Script::CStruct* params);
	std::span<const EventPair, kEventPairs> GetEventTable(int pad) const { return m_tables.at(pad); }

	// The handler of controllers 0-3 (null out of range) and its bound pad.
	Inp::Handler<CGame>* GetHandler(int index);
	int GetHandlerPad(int index) const { return m_handlerPads.at(index); }
	void SetHandlerPad(int index, int pad) { m_handlerPads.at(index) = pad; }

	// One frame of a handler: the events of its pad (public for the tests,
	// which run it without a handler stack).
	void RunMenuHandler(int index);

	Tsk::BaseTask& GetUpdateTask() { return m_updateTask; }

private:
	struct PadMenuState
	{
		int state[2] = {};
		float timer[2] = {};
		MenuMode mode = MenuMode::Active;
	};

	static void HandlerCallback(const Inp::Handler<CGame>& handler);
	void Update();
	void KeyboardUpdate();
	Inp::Manager* GetInput() const;
	Tsk::Manager* GetTasks() const;
	uint32_t DirectionEvents(int pad, const Inp::PadState& state);
	uint32_t ButtonEvent(int pad, const Inp::PadState& state, int pass) const;
	void SendEvent(int pad, uint32_t event, const Inp::BaseHandler& handler);

	IGameHost& m_host;
	Inp::Manager* m_input;
	Tsk::Manager* m_tasks;
	Tsk::Task<CGame> m_updateTask;
	Tsk::Task<CGame> m_keyboardTask;
	std::array<Inp::Handler<CGame>, Inp::kPadCount> m_handlers;
	std::array<int, Inp::kPadCount> m_handlerPads{0, 1, 2, 3};
	int m_repeatDelay = kDefaultRepeatDelayMs;
	int m_repeatInterval = kDefaultRepeatIntervalMs;
	uint32_t m_keyboardTarget = 0;
	std::array<PadMenuState, Inp::kPadCount> m_menu{};
	bool m_eventsDisabled = false;
	std::array<std::array<EventPair, kEventPairs>, Inp::kPadCount> m_tables{};
	bool m_waitCheck = true;
	bool m_waiting = false;
	uint32_t m_waitingScript = 0;
	bool m_moviesEnabled = true;
	// A movie of the first manager held viewport 0 at the last update.
	bool m_movieCameraActive = false;
	Obj::CMovieManager m_movieManager;
	Obj::CMovieManager m_secondMovieManager;
	struct PlayerEntry
	{
		Obj::CPlayer* player;
		int priority;
	};
	std::vector<PlayerEntry> m_players;
};

// The game task's script functions (SetMenuAutoRepeatTimes and the others), over the game task that `game` points at
// when a row runs (null: none, and the rows change nothing); the holder outlives the family.
class CGameScriptFunctions
{
public:
	explicit CGameScriptFunctions(CGame* const& game) : m_game(game) {}

	static std::span<const Script::SFunctionRow> Rows();

	bool SetMenuAutoRepeatTimes(Script::CStruct* params, Script::CScript* script);
	bool SetMenuPadMappings(Script::CStruct* params, Script::CScript* script);
	bool SetButtonEventMappings(Script::CStruct* params, Script::CScript* script);
	bool SetEnableMovies(Script::CStruct* params, Script::CScript* script);
	bool SetAnalogStickActiveForMenus(Script::CStruct* params, Script::CScript* script);

private:
	CGame* const& m_game;
};

// The checksum of menu button `bit`'s name; 0 for a bit without one.
uint32_t MenuButtonName(int bit);

} // namespace Game
