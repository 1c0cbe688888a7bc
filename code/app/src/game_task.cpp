/*
 * Turns pad input into menu events and keeps the player list, the camera movies and the script
 * functions that set all this up. Start() adds the update task and binds one handler to each pad.
 * A handler's callback finds its pad, and RunMenuHandler() looks the held and pressed buttons up
 * in that pad's table of button and event pairs, then sends the events through the host. Script
 * functions fill the tables and set modes and repeat times, which the next handler run reads.
 */
#include "app/game_task.h"

#include <algorithm>
#include <cmath>

#include "app/game_host.h"
#include "app/shell_services.h"
#include "app/task_manager.h"
#include "core/crc.h"
#include "core/log_once.h"
#include "core/mem_manager.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/function_registry.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"
#include "input/keyboard_entry.h"
#include "input/sio_device.h"
#include "objects/composite/player.h"

namespace Game
{

namespace
{

using namespace Crc::literals;

// Order-dependent: index = the button's bit in the pad's mask.
constexpr uint32_t kMenuButtonNames[kMenuButtonCount] = {
    "left_trigger2"_crc,
    "right_trigger2"_crc,
    "left_trigger1"_crc,
    "right_trigger1"_crc,
    "y"_crc,
    "b"_crc,
    "a"_crc,
    "x"_crc,
    "back"_crc,
    "left_stick_button"_crc,
    "right_stick_button"_crc,
    "null"_crc,
    "up"_crc,
    "right"_crc,
    "down"_crc,
    "left"_crc,
    "black"_crc,
    "white"_crc,
};

constexpr uint32_t kNull = "null"_crc;
constexpr uint32_t kPadStart = "pad_start"_crc;
// Directions are handled apart from the other buttons because they repeat while held;
// ButtonEvent() masks them out so that none is sent twice.
constexpr uint32_t kDirections = Inp::kUp | Inp::kRight | Inp::kDown | Inp::kLeft;
constexpr uint32_t kPadsKey = "devices"_crc;
constexpr uint32_t kDisableEventsFlag = 0xDB96E524;
constexpr uint32_t kEnableEventsFlag = 0x4F653B0B;
constexpr uint32_t kThirdMenuMode = 0xAD6C73EE;

// The bit of a mapping's button name; -1 for an unknown name. "null" stands
// for bit 0.
int MenuButtonBit(uint32_t name)
{
	// Tested before the table, where "null" also stands at index 11.
	if (name == kNull)
		return 0;
	for (int bit = 0; bit < kMenuButtonCount; ++bit)
	{
		if (kMenuButtonNames[bit] == name)
			return bit;
	}
	return -1;
}

} // namespace

uint32_t MenuButtonName(int bit) { return bit >= 0 && bit < kMenuButtonCount ? kMenuButtonNames[bit] : 0; }

// Nothing is registered here: tasks and handlers go live in Start(). All four handlers share one
// callback, which tells them apart by address.
CGame::CGame(IGameHost& host, Inp::Manager* input, Tsk::Manager* tasks, const Obj::SMovieManagerServices& movies)
    : m_host(host), m_input(input), m_tasks(tasks), m_updateTask(&CGame::Update, *this, kUpdatePriority),
      m_keyboardTask(&CGame::KeyboardUpdate, *this, kKeyboardPriority),
      m_handlers{Inp::Handler<CGame>(&CGame::HandlerCallback, *this, kHandlerPriority),
                 Inp::Handler<CGame>(&CGame::HandlerCallback, *this, kHandlerPriority),
                 Inp::Handler<CGame>(&CGame::HandlerCallback, *this, kHandlerPriority),
                 Inp::Handler<CGame>(&CGame::HandlerCallback, *this, kHandlerPriority)},
      m_movieManager(movies), m_secondMovieManager(movies)
{
}

// The tasks and handlers refer to this object, so they have to leave their lists before it goes.
CGame::~CGame()
{
	m_updateTask.Remove();
	m_keyboardTask.Remove();
	for (Inp::Handler<CGame>& handler : m_handlers)
		handler.Remove();
}

Inp::Manager* CGame::GetInput() const { return m_input; }

Tsk::Manager* CGame::GetTasks() const { return m_tasks; }

void CGame::Start()
{
	// Allocations made while starting go to heap 1; without a memory manager the context gets
	// null.
	const Mem::ScopedContext bottomUp(Mem::Manager::Instance() != nullptr ? Mem::Manager::Instance()->GetHeap(1)
	                                                                      : nullptr);
	if (Tsk::Manager* tasks = GetTasks())
		tasks->GetStack1().AddTask(m_updateTask);
	else
		Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "task manager",
		                     "the game task is not started");
	RebindHandlers();
}

void CGame::Stop()
{
	m_movieManager.AbortAll();
	m_secondMovieManager.AbortAll();
	m_updateTask.Remove();
	for (Inp::Handler<CGame>& handler : m_handlers)
		handler.Remove();
}

// Each handler is removed before it is added again, so this can be called repeatedly, for example
// after the pad assignment changes.
void CGame::RebindHandlers()
{
	Inp::Manager* input = GetInput();
	for (int i = 0; i < Inp::kPadCount; ++i)
	{
		m_handlers[i].Remove();
		if (input == nullptr || !input->AddHandler(m_handlerPads[i], m_handlers[i]))
			Core::LogUnavailable(Core::LogChannel::Zub, Core::Unavailable::NotStarted, "input manager",
			                     "menu handlers are not bound");
	}
}

bool CGame::PadsPluggedIn() const
{
	for (const Inp::Handler<CGame>& handler : m_handlers)
	{
		if (handler.GetDevice() != nullptr && handler.GetDevice()->IsPluggedIn())
			return true;
	}
	return false;
}

// Being on the stack is also the signal Update() tests before it empties the key buffer itself.
void CGame::StartKeyboardHandler(uint32_t target)
{
	m_keyboardTarget = target;
	if (Tsk::Manager* tasks = GetTasks())
		tasks->GetStack1().AddTask(m_keyboardTask);
}

void CGame::StopKeyboardHandler() { m_keyboardTask.Remove(); }

void CGame::SetStickAsDpadForMenus(bool on)
{
	if (Inp::Manager* input = GetInput())
		input->SetStickAsDpad(on);
}

Inp::Handler<CGame>* CGame::GetHandler(int index)
{
	return index >= 0 && index < Inp::kPadCount ? &m_handlers[index] : nullptr;
}

// ---- Players

Obj::CPlayer* CGame::GetPlayer(int n) const
{
	// The index is a position in the priority-sorted list, not a priority: with priorities 2 and
	// 5, player 1 is the one with 5.
	return n >= 0 && n < GetNumPlayers() ? m_players[static_cast<size_t>(n)].player : nullptr;
}

Obj::CPlayer* CGame::FindPlayer(uint32_t id) const
{
	for (const PlayerEntry& entry : m_players)
	{
		// Entries are never null, since AddPlayer() turns null away.
		if (entry.player->GetId() == id)
			return entry.player;
	}
	return nullptr;
}

// Keeps the list sorted by rising priority with no priority used twice. Adding 2 to a list of 1
// and 3 puts it before the 3; adding 3 again returns false and changes nothing.
bool CGame::AddPlayer(Obj::CPlayer* player, int priority)
{
	if (player == nullptr)
		return false;
	for (const PlayerEntry& entry : m_players)
	{
		if (entry.priority == priority)
			return false;
	}
	auto at = std::find_if(m_players.begin(), m_players.end(),
	                       [priority](const PlayerEntry& entry) { return entry.priority > priority; });
	m_players.insert(at, PlayerEntry{player, priority});
	return true;
}

void CGame::RemovePlayer(Obj::CPlayer* player)
{
	std::erase_if(m_players, [player](const PlayerEntry& entry) { return entry.player == player; });
}

// A script may add or remove players: the walk takes a copy of the list.
void CGame::ForEachPlayer(uint32_t script, Script::CStruct* params)
{
	const std::vector<PlayerEntry> players = m_players;
	for (const PlayerEntry& entry : players)
		Script::RunScript(script, params, entry.player);
}

// ---- Menu settings

void CGame::SetRepeatTimes(int delayMs, int intervalMs)
{
	// Both times are in milliseconds, the unit DirectionEvents() counts down in.
	m_repeatDelay = delayMs;
	m_repeatInterval = intervalMs;
}

void CGame::SetMenuMode(int pad, MenuMode mode)
{
	if (pad >= 0 && pad < Inp::kPadCount)
		m_menu[pad].mode = mode;
}

CGame::MenuMode CGame::GetMenuMode(int pad) const
{
	// A pad number out of range reads as inactive, so a caller need not check it first.
	return pad >= 0 && pad < Inp::kPadCount ? m_menu[pad].mode : MenuMode::Inactive;
}

// Edits the button tables of the chosen pads. Without a mapping array it returns false before
// anything changes, the event switch included.
bool CGame::SetButtonEventMappings(const Script::CStruct* params)
{
	Script::CArray* mappings = nullptr;
	if (params == nullptr || !params->GetArray("xenon"_crc, &mappings) || mappings == nullptr)
		return false;
	std::vector<int> pads;
	Script::CArray* padList = nullptr;
	// A missing list means all four pads, but an empty one, or one with just invalid numbers,
	// means none.
	if (params->GetArray(kPadsKey, &padList) && padList != nullptr)
	{
		for (uint32_t i = 0; i < padList->GetSize(); ++i)
		{
			const int pad = padList->GetInteger(i);
			if (pad >= 0 && pad < Inp::kPadCount)
				pads.push_back(pad);
		}
	}
	else
	{
		pads = {0, 1, 2, 3};
	}

	// If both flags are given, disabling wins. The switch covers all pads, whatever the list says.
	if (params->ContainsFlag(kDisableEventsFlag))
		m_eventsDisabled = true;
	else if (params->ContainsFlag(kEnableEventsFlag))
		m_eventsDisabled = false;

	// Clearing comes before the new pairs are read, so a single call can replace a whole table. An
	// event of 0 marks a free slot.
	if (params->ContainsFlag("Clear"_crc))
	{
		for (int pad : pads)
		{
			for (EventPair& pair : m_tables[pad])
				pair.event = 0;
		}
	}

	for (uint32_t i = 0; i < mappings->GetSize(); ++i)
	{
		const Script::CArray* entry = mappings->GetArray(i);
		if (entry == nullptr || entry->GetSize() == 0 || entry->GetType() != Script::ESymbolType::Name)
			continue;
		const uint32_t button = entry->GetChecksum(0).GetValue();
		// An entry with a single name uses it for both the button and the event.
		const uint32_t event = entry->GetChecksum(entry->GetSize() > 1 ? 1 : 0).GetValue();
		const int bit = MenuButtonBit(button);
		if (bit < 0)
			continue;
		for (int pad : pads)
		{
			for (EventPair& pair : m_tables[pad])
			{
				// Three kinds of edit. A "null" button frees each slot that sends the event; a
				// "null" event frees each slot of that button; any other pair goes into the first
				// free slot. For example, "a" with an event is stored as bit 6 and that event.
				// When the table is full, the pair is dropped.
				if (button == kNull)
				{
					if (pair.event == event)
						pair.event = 0;
				}
				else if (event == kNull)
				{
					if (pair.event != 0 && pair.bit == static_cast<uint32_t>(bit))
						pair.event = 0;
				}
				else if (pair.event == 0)
				{
					pair = EventPair{static_cast<uint32_t>(bit), event};
					// Without this the pair would fill the remaining free slots too.
					break;
				}
			}
		}
	}
	return true;
}

// ---- The menu handlers

void CGame::HandlerCallback(const Inp::Handler<CGame>& handler)
{
	// The callback gets just the handler, so its index is found by comparing addresses with the
	// game's own array.
	CGame& game = handler.GetData();
	for (int i = 0; i < Inp::kPadCount; ++i)
	{
		if (&game.m_handlers[i] == &handler)
		{
			game.RunMenuHandler(i);
			return;
		}
	}
}

// Left, else right, is the horizontal axis; up, else down, the vertical one;
// only one direction counts, left first. Each axis sends at once, again after
// the first delay and then at every interval.
uint32_t CGame::DirectionEvents(int pad, const Inp::PadState& state)
{
	uint32_t direction = 0;
	int axis = -1;
	// The list order sets the precedence: with right and up both held, right is sent and the
	// vertical axis counts as released.
	for (const auto& [bit, which] :
	     {std::pair{Inp::kLeft, 0}, std::pair{Inp::kRight, 0}, std::pair{Inp::kUp, 1}, std::pair{Inp::kDown, 1}})
	{
		if ((state.held & bit) != 0)
		{
			direction = bit;
			axis = which;
			break;
		}
	}
	uint32_t event = 0;
	if (direction != 0)
	{
		for (const EventPair& pair : m_tables[pad])
		{
			// The table stores bit numbers while the pad state uses masks, hence the shift. The
			// first matching pair wins, so a direction sends one event at most.
			if (pair.event != 0 && (1u << pair.bit) == direction)
			{
				event = pair.event;
				break;
			}
		}
	}

	// State per axis: 0 is released, 1 waits for the first delay, 2 repeats. With a delay of 300
	// ms, an interval of 100 ms and frames of 50 ms, the event goes out at the press, six frames
	// later, and then every second frame.
	PadMenuState& menu = m_menu[pad];
	uint32_t result = 0;
	for (int a = 0; a < 2; ++a)
	{
		if (a != axis)
		{
			// Letting go or switching axis resets the state, so the next press sends at once.
			menu.state[a] = 0;
			continue;
		}
		if (menu.state[a] == 0)
		{
			result = event;
			menu.timer[a] = static_cast<float>(m_repeatDelay);
			menu.state[a] = 1;
		}
		else if (event != 0)
		{
			menu.timer[a] = std::max(0.0f, menu.timer[a] - m_host.GetFrameMilliseconds());
			if (menu.timer[a] <= 0.0f)
			{
				result = event;
				menu.state[a] = 2;
				// The timer restarts at the full interval; time past zero is not carried over, so
				// at most one repeat goes out per call.
				menu.timer[a] = static_cast<float>(m_repeatInterval);
			}
		}
	}
	return result;
}

// The `pass`-th pair of the table whose button (not a direction) is pressed;
// on the first pass Start alone gives "pad_start".
uint32_t CGame::ButtonEvent(int pad, const Inp::PadState& state, int pass) const
{
	const uint32_t pressed = state.pressed & ~kDirections;
	int found = 0;
	for (const EventPair& pair : m_tables[pad])
	{
		if (pair.event == 0 || (pressed & (1u << pair.bit)) == 0)
			continue;
		// Counts matches until the wanted one. With two pairs on a pressed button, passes 0 and 1
		// return their events and pass 2 returns 0, which ends the caller's loop.
		if (found++ == pass)
			return pair.event;
	}
	// Reached on the first pass when no table pair matched, so a mapping for Start replaces this
	// default. A held Select suppresses it if the script integer is set.
	if (pass == 0 && (pressed & Inp::kStart) != 0 &&
	    !((state.held & Inp::kSelect) != 0 && m_host.GetScriptInteger(kStartNeedsNoSelect, 0) != 0))
		return kPadStart;
	return 0;
}

void CGame::SendEvent(int pad, uint32_t event, const Inp::BaseHandler& handler)
{
	// The single gate for menu events: an unmapped button, an inactive pad or the global switch
	// stops them here.
	if (event == 0 || m_menu[pad].mode == MenuMode::Inactive || m_eventsDisabled)
		return;
	Script::CStruct data;
	const SIO::Device* device = handler.GetDevice();
	data.AddInteger("device_num"_crc, device != nullptr ? device->GetIndex() : pad);
	data.AddInteger("controller"_crc, 0);
	// The data is local and cleared right after the launch, so a receiver cannot keep the pointer.
	m_host.LaunchEvent(event, &data);
	data.Clear();
}

void CGame::RunMenuHandler(int index)
{
	const Inp::Handler<CGame>& handler = m_handlers.at(index);
	const int pad = m_handlerPads[index];
	const Inp::PadState* state = handler.GetState();
	if (state == nullptr || pad < 0 || pad >= Inp::kPadCount)
		return;

	// A one-time check, made by the first handler that has a pad state. If the script integer asks
	// for it, the wait script is spawned and its id kept for the resume below.
	if (m_waitCheck)
	{
		m_waiting = m_host.GetScriptInteger(kWaitCheckInteger, 0) != 0;
		if (m_waiting)
			m_waitingScript = m_host.SpawnScript(kWaitScript, nullptr);
		m_waitCheck = false;
	}

	// Computed before the wait test, so the repeat timers stay in step with the pad even while its
	// events are held back.
	const uint32_t direction = DirectionEvents(pad, *state);
	// While the wait-for-input script is paused, pad 0's input only resumes it.
	if (pad == 0 && m_waiting)
	{
		// When the id no longer finds a script the wait is over. This run's input is still
		// dropped, and events flow from the next run on.
		if (!m_host.UnpauseSpawnedScript(m_waitingScript))
			m_waiting = false;
		return;
	}
	SendEvent(pad, direction, handler);
	for (int pass = 0;; ++pass)
	{
		const uint32_t event = ButtonEvent(pad, *state, pass);
		if (event == 0)
			break;
		SendEvent(pad, event, handler);
	}
}

// ---- Tasks

// The shatter pieces move on the same stack by the entry's shatter task (entry_shatter.h), which owns them.
void CGame::Update()
{
	const Mem::ScopedContext bottomUp(Mem::Manager::Instance() != nullptr ? Mem::Manager::Instance()->GetHeap(1)
	                                                                      : nullptr);
	// The keyboard task empties the buffer while it is on the stack; otherwise it is done here.
	if (!m_keyboardTask.InList())
		Kbd::FlushKeyBuffer();
	if (m_moviesEnabled)
	{
		// The scripts hear when a camera movie takes the main viewport and when it gives it back.
		m_movieManager.Update();
		if (m_movieManager.UsesViewport(0))
		{
			if (!m_movieCameraActive && m_host.GetScriptInteger(kMovieCameraHold, 0) == 0)
				m_host.RunScript(kMovieCameraOnScript, nullptr);
			// Set even when the hold integer kept the "on" script from running, so that script is
			// not run late in the same movie and the "off" script still follows at the end.
			m_movieCameraActive = true;
		}
		else if (m_movieCameraActive)
		{
			m_host.RunScript(kMovieCameraOffScript, nullptr);
			m_movieCameraActive = false;
		}
		// The second manager's movies run without these script calls.
		m_secondMovieManager.Update();
	}
	m_host.UpdateCrowdModelCams();
}

// Nothing fills the typed-key buffer on this system: the task only empties it.
void CGame::KeyboardUpdate() { Kbd::FlushKeyBuffer(); }

// ---- Script functions

namespace
{

CGame::MenuMode MenuModeOf(uint32_t name)
{
	if (name == "Active"_crc)
		return CGame::MenuMode::Active;
	if (name == kThirdMenuMode)
		return CGame::MenuMode::Third;
	// An unknown name switches the pad's menu events off.
	return CGame::MenuMode::Inactive;
}

} // namespace

bool CGameScriptFunctions::SetMenuAutoRepeatTimes(Script::CStruct* params, Script::CScript*)
{
	Script::CPair* pair = Script::Lib::UnnamedPair(params);
	// Scripts give seconds and the game keeps whole milliseconds: (0.5, 0.25) becomes 500 and 250.
	// Fractions of a millisecond are cut off.
	if (m_game != nullptr && pair != nullptr)
		m_game->SetRepeatTimes(static_cast<int>(pair->x * 1000.0f), static_cast<int>(pair->y * 1000.0f));
	return true;
}

bool CGameScriptFunctions::SetMenuPadMappings(Script::CStruct* params, Script::CScript*)
{
	const Script::CArray* modes = Script::Lib::UnnamedArray(params);
	if (m_game == nullptr || modes == nullptr || modes->GetType() != Script::ESymbolType::Name)
		return true;
	// The position in the array is the pad number. Names past the second are ignored, and a
	// shorter array leaves the other pads as they were.
	for (uint32_t pad = 0; pad < 2 && pad < modes->GetSize(); ++pad)
		m_game->SetMenuMode(static_cast<int>(pad), MenuModeOf(modes->GetChecksum(pad).GetValue()));
	return true;
}

bool CGameScriptFunctions::SetButtonEventMappings(Script::CStruct* params, Script::CScript*)
{
	if (m_game != nullptr)
		m_game->SetButtonEventMappings(params);
	return true;
}

bool CGameScriptFunctions::SetEnableMovies(Script::CStruct* params, Script::CScript*)
{
	if (m_game != nullptr)
		m_game->SetMoviesEnabled(Script::Lib::UnnamedInteger(params).value_or(1) != 0);
	return true;
}

bool CGameScriptFunctions::SetAnalogStickActiveForMenus(Script::CStruct* params, Script::CScript*)
{
	if (m_game != nullptr)
		m_game->SetStickAsDpadForMenus(Script::Lib::UnnamedInteger(params).value_or(1) != 0);
	return true;
}

std::span<const Script::SFunctionRow> CGameScriptFunctions::Rows()
{
	using F = CGameScriptFunctions;
	// Static, because the returned span points into this table and has to stay valid after the
	// call.
	static constexpr Script::SFunctionRow kRows[] = {
	    {"SetMenuAutoRepeatTimes", Script::Member<&F::SetMenuAutoRepeatTimes>()},
	    {"SetMenuPadMappings", Script::Member<&F::SetMenuPadMappings>()},
	    {"SetButtonEventMappings", Script::Member<&F::SetButtonEventMappings>()},
	    {"SetEnableMovies", Script::Member<&F::SetEnableMovies>()},
	    {"SetAnalogStickActiveForMenus", Script::Member<&F::SetAnalogStickActiveForMenus>()},
	};
	return kRows;
}

} // namespace Game
