// What the gameplay uses from the rest of the program, handed to its owner (gameplay.h) as references when the
// program builds it. Each interface is declared by the gameplay header that uses it (the network, which several
// use, here); the program fills it with its own objects, or with the null objects of null_services.h for the
// subsystems this version lacks. Every referenced object outlives the owner. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace Obj
{
class CObjectSystem;
class CTracker;
} // namespace Obj

namespace Script
{
class CScript;
}

namespace Game
{

// The object tracker the game broadcasts its system events through and finds the band and crowd objects in; null
// while there is none.
class IGameTracker
{
public:
	virtual ~IGameTracker() = default;
	virtual Obj::CTracker* Tracker() const = 0;
};

// The tracker of the object system in a slot (the program's pass's; none while the slot is empty). The slot outlives
// this object.
class CObjectSystemTracker final : public IGameTracker
{
public:
	explicit CObjectSystemTracker(const std::unique_ptr<Obj::CObjectSystem>& objects) : m_objects(objects) {}
	Obj::CTracker* Tracker() const override;

private:
	const std::unique_ptr<Obj::CObjectSystem>& m_objects;
};

class CDataBufferTable;
class IBufferFiles;
class IControllerMonitor;
class ICrowdViewports;
class IGamePaused;
class IGemMovers;
class IInputEnabled;
class INoteHoldElements;
class IPadInput;
class IPlayerPads;
class IPulseEvents;
class IRaduraVolume;
class ISongConfig;
class ISongStream;
class IStarPowerHud;

// The events of the local player that the other machine mirrors for its player 2, each with its values.
enum class ENetGameEvent : uint8_t
{
	// The note index of a hit.
	NoteHit,
	// The note index of a miss, and 1 when the miss was strummed.
	NoteMiss,
	// The input-array entry of a hold released early.
	HoldRelease,
	// The note index of a missed star note.
	StarMiss,
	// The battle gem of a completed star phrase in a battle.
	BattleGem,
	// The other machine's gem id of an attack icon, and the attack's index.
	BattleIcon,
};

// The network game as the gameplay sees it.
class IGameNetwork
{
public:
	virtual ~IGameNetwork() = default;
	// Whether the game is played against another machine.
	virtual bool InInternetMode(Script::CScript* caller) = 0;
	// Tells the other machine an event of the local player (player index 0).
	virtual void SendEvent(ENetGameEvent event, int32_t value, int32_t extra) = 0;
};

struct SGameServices
{
	// The pads of the players and of each controller.
	IPlayerPads& pads;
	// The song's music stream that the song clock follows.
	ISongStream& songStream;
	// Where the options screen's skew calibration is kept.
	ISongConfig& songConfig;
	// The front end's pause switch.
	IGamePaused& paused;
	// The data buffers the scripts fill and read, the input replay's among them, and their files under the user
	// folder.
	CDataBufferTable& dataBuffers;
	IBufferFiles& bufferFiles;
	// Input record and replay and the pad overrides of the song frame.
	IPadInput& padInput;
	// Which controllers are bound to a player (the guitar module's table), read by the note judging and holds.
	IInputEnabled& inputEnabled;
	// The song frame's call-outs.
	IControllerMonitor& controllerMonitor;
	IGemMovers& gemMovers;
	// The guitar tracks' volume, which follows the players' `radura_volume`.
	IRaduraVolume& raduraVolume;
	// The screen elements of the note holds and of the star-power HUD.
	INoteHoldElements& noteHoldElements;
	IStarPowerHud& starPowerHud;
	// The viewports that show the crowd models.
	ICrowdViewports& crowdViewports;
	IGameNetwork& network;
	// The fret buttons' model pulses, armed by the note judging's hits.
	IPulseEvents& pulseEvents;
	// The system events' tracker and the objects the song frame animates.
	IGameTracker& tracker;
};

} // namespace Game
