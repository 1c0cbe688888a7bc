// What the gameplay uses from the rest of the program, handed to its owner (gameplay.h) as references when the
// program builds it. Each interface is declared by the gameplay header that uses it; the program fills it with its
// own objects, or with the null objects of null_services.h for the subsystems this version lacks. Every referenced
// object outlives the owner. Main thread only.
#pragma once

namespace Game
{

class IBufferFiles;
class IControllerMonitor;
class IGamePaused;
class IGemMovers;
class IPadInput;
class IPlayerPads;
class ISongConfig;
class ISongStream;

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
	// Data-buffer files under the user folder.
	IBufferFiles& bufferFiles;
	// Input record and replay and the pad overrides of the song frame.
	IPadInput& padInput;
	// The song frame's call-outs.
	IControllerMonitor& controllerMonitor;
	IGemMovers& gemMovers;
};

} // namespace Game
