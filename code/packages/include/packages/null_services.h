// The package system's stand-ins for services this version does not build. Each answers with its failure value and
// says once, through Core::LogUnavailable, what is missing. Main thread only.
#pragma once

#include "packages/zones/zone_man.h"

namespace PakMan
{

// Scene activation and node-array objects while no scenes exist (the program's zone maps start with it, and have
// it back whenever the program's scenes are gone): zones are never shown or hidden and UpdatePakManVisibility
// answers false.
class CNullZoneVisibility final : public IZoneVisibility
{
public:
	bool CanShowScenes() override;
	void SetSceneActive(void* scene, bool active) override;
	void SetZoneObjectsHidden(uint32_t zoneName, bool hidden) override;
};

// The one the packages owner's zone maps are made with (it holds no state).
IZoneVisibility& NullZoneVisibility();

// Idle work while no front end gives it (the program's zone maps start with it until its node-array manager exists):
// a wait for zone loads runs no node-array parsing, and nothing counts as pending idle work.
class CNullZoneIdleWork final : public IZoneIdleWork
{
public:
	void ProcessPendingNodeArrays() override;
	bool IsIdleWorkPending() override;
	void FlushIdleWork() override;
};

IZoneIdleWork& NullZoneIdleWork();

// Zone parse marks while there are no zone maps (a node-array parser over arrays of no package's zone): no zone is
// marked, and nothing reads the marks, so there is nothing to say.
class CNullZoneParseMarks final : public IZoneParseMarks
{
public:
	void SetZoneParsed(uint32_t, bool) override {}
};

// The one a node-array parser is made with by default (it holds no state).
IZoneParseMarks& NullZoneParseMarks();

} // namespace PakMan
