// Zone memory fitting: CFit lays out the zone packages of one package-manager slot inside one memory region so that
// any zone can be resident together with every zone it links to without two of them overlapping.
//
// The zones and their links come from a global script structure (BuildFromLinks): each entry is a structure with a
// `name` string, the arrays "zones" (neighbours) and 0xB0EAA257 (second list), declared sizes, `parent`,
// `pak_optional` and a few more keys. MeasureSizes asks the file layer for each zone package's size, ApplyOrder
// computes the layout (fit in order, a bounded order search, or a stored layout) and AllocateRegion turns the
// offsets into addresses inside a region the fit owns.
//
// Link lists hold at most kMaxLinks entries and an interval list at most kMaxIntervals: data beyond is dropped with
// a logged message instead of overrunning a table. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "packages/pak_man.h"

namespace File
{
struct CFileHandle;
}

namespace Vyn
{

inline constexpr int kMaxLinks = 16;
inline constexpr int kMaxIntervals = 256;
inline constexpr int kSizeCategories = 13;
inline constexpr int32_t kDefaultCategorySize = 32768;
inline constexpr int32_t kDefaultFitSize = 65536;

// Script keys of a links entry known only by their checksums.
inline constexpr uint32_t kSecondListKey = 0xB0EAA257;
inline constexpr uint32_t kSkipFlag = 0x7DAE40CC;
inline constexpr uint32_t kStructureKey = 0x30DD7EB1;
inline constexpr uint32_t kContentKey = 0x3AF1ADFE;
inline constexpr uint32_t kDeclaredSizeKey = 0x3484E524;
inline constexpr uint32_t kFitSizeKey = 0x62A6DC28;
// The global integer that asks ApplyOrder for the order search.
inline constexpr uint32_t kSearchOrderGlobal = 0x6AE44DBD;
// The order search stops after this many rounds and keeps the best order found.
inline constexpr int kMaxSearchRounds = 2000;

struct SZone
{
	int64_t offset = -1;        // in the region after fitting; -1 when not placed
	uint8_t* address = nullptr; // once the region exists
	int32_t size = 0;
	int32_t alignedSize = 0;
	int32_t reservedSize = 0; // the bytes the layout keeps for the zone; a load never writes past them
	uint32_t key = 0;
	std::array<int32_t, kSizeCategories> measured{};
	std::array<int32_t, kSizeCategories> declared{};
	uint32_t name = 0;
	uint32_t structure = 0;
	uint32_t parent = 0;
	int32_t parentIndex = -1;
	int32_t childIndex = -1;
	PakMan::SSceneResults scenes;
	File::CFileHandle* file = nullptr;
	std::string nameText;
	std::vector<int16_t> neighbours;
	std::vector<int16_t> second;
	int32_t fitSize = kDefaultFitSize;
	bool unloading = false;
	bool loaded = false;
	bool spare = false;
	bool loading = false;
	bool cancel = false;
	bool optional = false;
	bool unlinked = true;
	bool skip = false;
	bool visible = false;
	bool shown = false;
	// The zone's node array has been parsed: cleared while it waits in the node-array parser's queue and when the
	// zone is unloaded, set once the parser has finished it.
	bool parsed = false;
	int32_t pieceIndex = -1;
	int32_t content = 0;
	int32_t declaredSize = 0;
	uint32_t scriptFileId = 0;
	// The bytes read by the last load, and the sizes its entries add up to while it runs (per zone, so that loads
	// in flight at the same time do not mix their counts).
	uint32_t loadedSize = 0;
	std::array<int32_t, kSizeCategories> counting{};

	// Whether the layout gave the zone room: an optional zone needs a place that holds its whole package.
	bool HasMemory() const { return offset >= 0 && (!optional || (reservedSize > 0 && reservedSize >= alignedSize)); }
};

class CFit
{
public:
	CFit() = default;
	virtual ~CFit();
	CFit(const CFit&) = delete;
	CFit& operator=(const CFit&) = delete;

	// Reads the zones of the global structure `links`; false (and no zones) when it is no structure.
	bool BuildFromLinks(uint32_t links);
	// Whether links entries with the skip flag 0x7DAE40CC become zones at the next BuildFromLinks (normally they
	// are left out).
	void SetKeepSkippedZones(bool keep) { m_keepSkippedZones = keep; }
	// Sizes from the declared size or the file "<folder><name>/<name><suffix>.pak.<platform>"; the largest aligned.
	int32_t MeasureSizes(const char* folder, const char* suffix);
	// Zone sets and layout; the region size it needs.
	int64_t ApplyOrder(uint32_t order);
	// Allocates the region (`size` bytes, or the computed size for 0) and turns offsets into addresses; false
	// when the memory cannot be had or the layout needs more than `size`.
	bool AllocateRegion(int64_t size);

	SZone* FindZone(uint32_t name);
	int FindZoneIndex(uint32_t name) const;
	SZone* GetZone(int index) { return index >= 0 && index < CountZones() ? &m_zones[index] : nullptr; }
	const SZone* GetZone(int index) const { return index >= 0 && index < CountZones() ? &m_zones[index] : nullptr; }
	int CountZones() const { return static_cast<int>(m_zones.size()); }
	int CountPieces() const { return static_cast<int>(m_pieces.size()); }
	// The zone of a piece, or -1.
	int PieceZone(int piece) const { return piece >= 0 && piece < CountPieces() ? m_pieces[piece] : -1; }
	uint8_t* GetRegion() const { return m_region; }
	int64_t GetRegionSize() const { return m_regionSize; }
	// Rounds of the last order search (0 when none ran).
	int GetSearchRounds() const { return m_searchRounds; }

	// The steps of ApplyOrder, for tests and the package manager.
	void BuildZoneSets();
	void BuildPieces();
	// Places the pieces in `order` (piece indexes); the region size.
	int64_t FitInOrder(const std::vector<int>& order);
	std::vector<int> OrderByOffset() const;
	std::vector<int> OrderFromNames(const char* suffix) const;
	std::vector<int> SearchOrder(int maxRounds);
	bool UseStoredLayout(uint32_t order);

private:
	void ReadEntry(const Script::CStruct& entry, std::vector<const Script::CStruct*>& entries);
	void FreeRegion();

	std::vector<std::vector<int>> m_sets;
	std::vector<SZone> m_zones;
	std::vector<int> m_pieces;    // piece -> zone index
	std::vector<int> m_samePiece; // piece -> next piece with the same key (circular)
	uint8_t* m_region = nullptr;
	int64_t m_regionSize = 0;
	int m_searchRounds = 0;
	bool m_keepSkippedZones = false;
};

} // namespace Vyn
