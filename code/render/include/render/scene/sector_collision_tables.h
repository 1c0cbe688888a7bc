// The collision pieces of a scene: two tables of piece records that come with the scene's collision. A record
// groups pieces of the level collision; each entry names the piece (the sector it belongs to), and bit
// kCollisionPieceInUse of an entry's flag word marks the piece as in use (level geometry sets and clears it for
// sectors the scene does not hold). A piece's triangles, when the scene's collision has any, collide only while it is
// in use: the entry keeps switches to the collisions that hold them (the physics side's), and a change of the bit
// made through SetCollisionPieceFlags reaches them. The scene keeps the tables (render/scene/scene.h); the physics
// side fills them when it reads the scene's collision file. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Vyn
{

inline constexpr uint32_t kCollisionPieceInUse = 0x800;
inline constexpr int kCollisionPieceTables = 2;

// A collision that holds the triangles of pieces: it lets them collide or not.
class ICollisionPieceSwitch
{
public:
	virtual ~ICollisionPieceSwitch() = default;
	virtual void SetPieceInUse(uint32_t piece, bool inUse) = 0;
};

// One entry of a collision-piece record: its flag word, the name of the sector (piece) it belongs to and one more
// word the physics side keeps, and the collisions holding the piece's triangles (none gone: a collision that is
// destroyed drops out).
struct SCollisionPieceEntry
{
	SCollisionPieceEntry() = default;
	SCollisionPieceEntry(uint32_t entryFlags, uint32_t name, uint32_t word)
	    : flags(entryFlags), sectorName(name), data(word)
	{
	}

	uint32_t flags = 0;
	uint32_t sectorName = 0;
	uint32_t data = 0;
	std::vector<std::weak_ptr<ICollisionPieceSwitch>> collisions;
};

struct SCollisionPieceRecord
{
	uint32_t flags = 0;
	std::vector<SCollisionPieceEntry> entries;
};

// Sets (on) or clears the bits of `mask` in the entry's flag word; the piece's triangles follow its in-use bit.
inline void SetCollisionPieceFlags(SCollisionPieceEntry& entry, uint32_t mask, bool on)
{
	entry.flags = on ? (entry.flags | mask) : (entry.flags & ~mask);
	if ((mask & kCollisionPieceInUse) == 0)
		return;
	const bool inUse = (entry.flags & kCollisionPieceInUse) != 0;
	for (const std::weak_ptr<ICollisionPieceSwitch>& link : entry.collisions)
	{
		if (const std::shared_ptr<ICollisionPieceSwitch> collision = link.lock())
			collision->SetPieceInUse(entry.sectorName, inUse);
	}
}

} // namespace Vyn
