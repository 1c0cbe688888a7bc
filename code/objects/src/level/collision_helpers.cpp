/*
 * Finds the collision piece records of a sector name across the loaded scenes and switches flag
 * bits on them. A search takes one record from table 0 and one from table 1; either may be null,
 * and the flag functions accept such a pair. Callers hold pointers to the scenes' records rather
 * than copies, so a change shows wherever the record is read.
 */
#include "objects/level/collision_helpers.h"

#include "core/log.h"

namespace Obj
{

namespace
{

// One entry with the name is enough to select its whole record, so later flag changes also reach
// that record's other entries.
SCollisionPieceRecord* FindInTable(ILevelScenes& scenes, int table, uint32_t sectorName)
{
	for (int i = 0; i < scenes.SceneCount(); ++i)
	{
		ILevelScene* scene = scenes.GetScene(i);
		if (scene == nullptr)
			continue;
		for (SCollisionPieceRecord& record : scene->CollisionPieces(table))
		{
			for (const SCollisionPieceEntry& entry : record.entries)
			{
				if (entry.sectorName == sectorName)
					return &record;
			}
		}
	}
	return nullptr;
}

void SetFlags(uint32_t mask, bool on, SCollisionPieceRecord* record)
{
	if (record == nullptr)
		return;
	for (SCollisionPieceEntry& entry : record->entries)
		Vyn::SetCollisionPieceFlags(entry, mask, on);
}

bool AllSet(uint32_t mask, const SCollisionPieceRecord* record)
{
	// A missing record passes, leaving the verdict to the other table; the caller has already
	// rejected a pair of two nulls.
	if (record == nullptr)
		return true;
	for (const SCollisionPieceEntry& entry : record->entries)
	{
		// Every bit of the mask must be present: mask 3 against flags 1 gives 1, not 3, and fails.
		if ((entry.flags & mask) != mask)
			return false;
	}
	return true;
}

} // namespace

ILevelSector* ILevelScenes::GetSector(uint32_t name, ILevelScene** scene)
{
	for (int i = 0; i < SceneCount(); ++i)
	{
		ILevelScene* candidate = GetScene(i);
		if (candidate == nullptr)
			continue;
		if (ILevelSector* sector = candidate->GetSector(name))
		{
			if (scene != nullptr)
				*scene = candidate;
			return sector;
		}
	}
	// A miss clears the out parameter, so no scene from an earlier lookup lingers.
	if (scene != nullptr)
		*scene = nullptr;
	return nullptr;
}

bool FindCollisionPieces(ILevelScenes& scenes, uint32_t sectorName, SCollisionPieceRecord** first,
                         SCollisionPieceRecord** second)
{
	SCollisionPieceRecord* a = FindInTable(scenes, 0, sectorName);
	SCollisionPieceRecord* b = FindInTable(scenes, 1, sectorName);
	if (first != nullptr)
		*first = a;
	if (second != nullptr)
		*second = b;
	return a != nullptr || b != nullptr;
}

bool FindCollisionPieces(ILevelScenes* scenes, uint32_t sectorName, SCollisionPieceRecord** first,
                         SCollisionPieceRecord** second)
{
	if (scenes != nullptr)
		return FindCollisionPieces(*scenes, sectorName, first, second);
	if (first != nullptr)
		*first = nullptr;
	if (second != nullptr)
		*second = nullptr;
	return false;
}

void SetCollisionPieceFlags(uint32_t mask, bool on, SCollisionPieceRecord* first, SCollisionPieceRecord* second)
{
	SetFlags(mask, on, first);
	SetFlags(mask, on, second);
}

bool AreCollisionPieceFlagsSet(uint32_t mask, const SCollisionPieceRecord* first, const SCollisionPieceRecord* second)
{
	if (first == nullptr && second == nullptr)
		return false;
	return AllSet(mask, first) && AllSet(mask, second);
}

bool SetCollisionPieceFlagsOfSector(ILevelScenes& scenes, uint32_t sectorName, uint32_t mask, bool on)
{
	SCollisionPieceRecord* first = nullptr;
	SCollisionPieceRecord* second = nullptr;
	if (!FindCollisionPieces(scenes, sectorName, &first, &second))
		return false;
	SetCollisionPieceFlags(mask, on, first, second);
	return true;
}

} // namespace Obj
