// The collision pieces of a scene: two tables of piece records that come with the scene's collision. A record
// groups pieces of the level collision; each entry names the sector it belongs to, and bit kCollisionPieceInUse of
// an entry's flag word marks the piece as in use (level geometry sets and clears it for sectors the scene does not
// hold). The scene keeps the tables (render/scene/scene.h); the physics side fills them when it reads the scene's
// collision file. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace Vyn
{

inline constexpr uint32_t kCollisionPieceInUse = 0x800;
inline constexpr int kCollisionPieceTables = 2;

// One entry of a collision-piece record: its flag word, the name of the sector it belongs to and one more word the
// physics side keeps.
struct SCollisionPieceEntry
{
	uint32_t flags = 0;
	uint32_t sectorName = 0;
	uint32_t data = 0;
};

struct SCollisionPieceRecord
{
	uint32_t flags = 0;
	std::vector<SCollisionPieceEntry> entries;
};

} // namespace Vyn
