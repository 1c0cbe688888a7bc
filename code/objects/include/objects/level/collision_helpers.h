// Collision helpers that the level geometry and other subsystems use.
//
// The collision pieces of a level are records of the scenes' two piece tables (level_scene.h) whose entries name a
// sector. FindCollisionPieces finds, across the loaded scenes in order, the first record of each table that has an
// entry naming the sector; the flag helpers then work on every entry of the records found (a null record is
// skipped).
//
// The collidables and collision shapes of objects and sectors belong to the physics world (IObjectPhysics in
// object_services.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "objects/level/level_scene.h"

namespace Obj
{

// True when either table has a record naming the sector; each out is that table's record, or null.
bool FindCollisionPieces(ILevelScenes& scenes, uint32_t sectorName, SCollisionPieceRecord** first,
                         SCollisionPieceRecord** second);
// The same over `scenes` when there are any (false, both null, when `scenes` is null).
bool FindCollisionPieces(ILevelScenes* scenes, uint32_t sectorName, SCollisionPieceRecord** first,
                         SCollisionPieceRecord** second);

// Sets or clears `mask` in every entry of both records.
void SetCollisionPieceFlags(uint32_t mask, bool on, SCollisionPieceRecord* first, SCollisionPieceRecord* second);
// True when every entry of the records given has all of `mask`; false when neither record is given.
bool AreCollisionPieceFlagsSet(uint32_t mask, const SCollisionPieceRecord* first, const SCollisionPieceRecord* second);

// Finds the sector's pieces and sets or clears `mask` in them; false when there are none.
bool SetCollisionPieceFlagsOfSector(ILevelScenes& scenes, uint32_t sectorName, uint32_t mask, bool on);

} // namespace Obj
