/*
 * Keeps a scene's sectors in a hash table keyed by name, and lets them be added, cloned, removed
 * or swapped for an alternative set. The buckets own the sectors in the table and m_outOfTable
 * owns those held outside it, while the added and removed lists hold plain pointers to either.
 * Removing a sector that is in use only marks it; CommitSectorChanges later settles the marks and
 * destroys what is leaving. ToggleAddScenes moves the two listed sets in and out of the table and
 * then commits. The scene's metrics are gathered here too, and read from and written to script
 * structures.
 */
#include "render/scene/scene.h"

#include <algorithm>

#include "core/crc.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/values/struct.h"

namespace Vyn
{

// The bucket count is a power of two, so that a name can be masked to a bucket instead of divided:
// 3 bits give 8 buckets and the mask 7.
CScene::CScene(uint32_t tableBits) : m_tableBits(std::min(tableBits, VynXenon::kSceneTableMaxBits))
{
	// A table of no bits still keeps its sectors somewhere: one bucket.
	m_buckets.resize(size_t{1} << m_tableBits);
}

CScene::~CScene() { DestroySectors(); }

void CScene::DestroySectors()
{
	for (auto& bucket : m_buckets)
	{
		for (auto& sector : bucket)
			sector->ClearFlags(kSectorInUse);
		bucket.clear();
	}
	// These two lists own nothing; clearing m_outOfTable is what destroys the sectors held outside
	// the table.
	m_removedList.clear();
	m_addedList.clear();
	m_outOfTable.clear();
}

// Must be called before a listed sector is destroyed: ToggleAddScenes hands the listed pointers to
// TakeSector, which reads the sector's name through them.
void CScene::ForgetListed(const CSector* sector)
{
	std::erase(m_removedList, sector);
	std::erase(m_addedList, sector);
}

void CScene::GetColor(uint8_t out[4]) const { std::fill(out, out + 4, uint8_t{128}); }

// With 16 buckets, name 0x1235 is looked for in bucket 5. If two sectors share a name, the one
// added first is returned. Sectors waiting in m_outOfTable are not found.
CSector* CScene::GetSector(uint32_t name) const
{
	for (const auto& sector : m_buckets[name & (m_buckets.size() - 1)])
		if (sector->GetName() == name)
			return sector.get();
	return nullptr;
}

// Duplicate names are accepted, and the newcomer goes behind the earlier one. SectorAdded runs
// once the table already owns the sector, and the returned pointer stays owned by the scene.
CSector* CScene::AddSector(std::unique_ptr<CSector> sector)
{
	if (sector == nullptr)
		return nullptr;
	auto& bucket = m_buckets[sector->GetName() & (m_buckets.size() - 1)];
	bucket.push_back(std::move(sector));
	SectorAdded(*bucket.back());
	return bucket.back().get();
}

// Finds the bucket by name but the sector by address, so a namesake is not taken by mistake. The
// name must not have changed since the sector was added, or the wrong bucket is searched. Flags
// and lists are left to the caller, who now owns the sector.
std::unique_ptr<CSector> CScene::TakeSector(CSector* sector)
{
	if (sector == nullptr)
		return nullptr;
	auto& bucket = m_buckets[sector->GetName() & (m_buckets.size() - 1)];
	const auto found =
	    std::find_if(bucket.begin(), bucket.end(), [sector](const auto& held) { return held.get() == sector; });
	if (found == bucket.end())
		return nullptr;
	std::unique_ptr<CSector> taken = std::move(*found);
	bucket.erase(found);
	return taken;
}

// The target scene makes the clone, and a null target means this scene. The clone takes newName,
// or freshName when newName is 0. Returns 0 if the source is not in the table or cannot be cloned.
uint32_t CScene::CloneSector(uint32_t source, CScene* target, bool pending, uint32_t newName, uint32_t freshName)
{
	CScene& into = target != nullptr ? *target : *this;
	const CSector* original = GetSector(source);
	if (original == nullptr)
		return 0;
	std::unique_ptr<CSector> clone = into.CloneForScene(*original);
	if (clone == nullptr)
		return 0;
	clone->SetName(newName != 0 ? newName : freshName);
	// Read before the move below, which leaves clone null.
	const uint32_t name = clone->GetName();
	into.AddSector(std::move(clone));
	if (pending)
		into.SetFlags(kSceneChangesPending);
	return name;
}

// False does not always mean that nothing happened: a sector in use is marked here and leaves at
// the next commit. True means it has already been destroyed, so the caller's pointer is dead.
bool CScene::RemoveSector(CSector* sector)
{
	if (sector == nullptr)
		return false;
	if ((sector->GetFlags() & kSectorInUse) != 0)
	{
		sector->SetFlags(kSectorRemovePending);
		m_flags |= kSceneChangesPending;
		return false;
	}
	std::unique_ptr<CSector> taken = TakeSector(sector);
	if (taken == nullptr)
		return false;
	ForgetListed(taken.get());
	return true;
}

bool CScene::RemoveSector(uint32_t name) { return RemoveSector(GetSector(name)); }

// Settles the pending marks. Sectors in keep lose their toggled-out flag even when they are no
// longer in the table; null entries are passed over.
void CScene::CommitSectorChanges(std::span<CSector* const> keep)
{
	// Leaving sectors are gathered first because TakeSector erases from the very buckets being
	// walked.
	std::vector<CSector*> going;
	for (auto& bucket : m_buckets)
	{
		for (auto& sector : bucket)
		{
			// A copy taken before the changes below: a sector marked for both adding and removal
			// is first put in use and then still removed.
			const uint32_t flags = sector->GetFlags();
			if ((flags & kSectorAddPending) != 0)
			{
				sector->ClearFlags(kSectorAddPending);
				sector->SetFlags(kSectorInUse);
			}
			if ((flags & kSectorRemovePending) != 0)
				going.push_back(sector.get());
			else if ((flags & kSectorToggledOut) != 0)
				sector->ClearFlags(kSectorToggledOut);
			sector->ClearFlags(kSectorMark);
		}
	}
	// Done before the removals, while a sector that is both in keep and leaving is still alive.
	for (CSector* sector : keep)
		if (sector != nullptr)
			sector->ClearFlags(kSectorToggledOut);
	for (CSector* sector : going)
	{
		std::unique_ptr<CSector> taken = TakeSector(sector);
		if (taken != nullptr)
		{
			taken->ClearFlags(kSectorInUse);
			ForgetListed(taken.get());
		}
	}
	m_flags &= ~kSceneChangesPending;
}

void CScene::CommitIfPending()
{
	if ((m_flags & kSceneChangesPending) != 0)
		CommitSectorChanges({});
}

// Boxes that merely touch count as overlapping: on each axis, 0 to 5 meets 5 to 9. Sectors outside
// the box keep the state they had.
void CScene::ActivateSectorsInBox(const SGeomBox& box, bool active)
{
	for (auto& bucket : m_buckets)
	{
		for (auto& sector : bucket)
		{
			const SGeomBox own = sector->GetBoundingBox();
			bool overlaps = true;
			for (int axis = 0; axis < 3; ++axis)
				overlaps = overlaps && own.minimum[axis] <= box.maximum[axis] && box.minimum[axis] <= own.maximum[axis];
			if (overlaps)
				sector->SetActive(active);
		}
	}
}

void CScene::SetActive(bool active)
{
	if (active)
	{
		if (m_addState == ESceneAddState::Off || m_addState == ESceneAddState::None)
			m_addState = ESceneAddState::OnRequested;
		else if (m_addState == ESceneAddState::On)
			m_addState = ESceneAddState::OffRequested;
	}
	else
	{
		if (m_addState == ESceneAddState::OffRequested)
			m_addState = ESceneAddState::On;
		else if (m_addState == ESceneAddState::OnRequested)
			m_addState = ESceneAddState::Off;
	}
	ApplyActive(active);
}

void CScene::Register(uint32_t identifier)
{
	// Stored before registering, so that Register already sees the new identifier.
	m_identifier = identifier;
	Register();
}

// Adds to the totals and widens the box already in metrics instead of resetting them. A sector
// without geometry still counts as a sector but adds no vertices, triangles or extent.
void CScene::GetMetrics(SSceneMetrics& metrics, const Script::CChecksumNameTable* names) const
{
	if (const char* fileName = names != nullptr ? names->FindOrNull(m_identifier) : nullptr)
		metrics.fileName = fileName;
	if (const CTexDict* dictionary = m_texDictRef.Get())
		metrics.textureMemory += static_cast<uint32_t>(dictionary->GetMemorySize());
	for (const auto& bucket : m_buckets)
	{
		for (const auto& sector : bucket)
		{
			++metrics.sectors;
			const CGeom* geometry = sector->GetGeometry();
			if (geometry == nullptr)
				continue;
			SGeomStats stats;
			geometry->GetStats(stats, kGeomStatsTriangles, -1);
			metrics.verts += stats.vertices;
			metrics.polys += stats.triangles;
			const SGeomBox& box = geometry->GetBoundingBox();
			for (int axis = 0; axis < 3; ++axis)
			{
				metrics.box.minimum[axis] = std::min(metrics.box.minimum[axis], box.minimum[axis]);
				metrics.box.maximum[axis] = std::max(metrics.box.maximum[axis], box.maximum[axis]);
			}
		}
	}
}

SSceneMetrics ReadSceneMetrics(const Script::CStruct& structure)
{
	SSceneMetrics metrics;
	const auto count = [&structure](const char* key)
	{
		// Starts at zero so that a missing key counts as none.
		int32_t value = 0;
		structure.GetInteger(Crc::NameChecksum(key), &value);
		return static_cast<uint32_t>(value);
	};
	metrics.sectors = count("sectors");
	metrics.verts = count("Verts");
	metrics.polys = count("polys");
	metrics.textureMemory = count("texturememory");
	const char* fileName = nullptr;
	if (structure.GetString(Crc::NameChecksum("filename"), &fileName) && fileName != nullptr)
		metrics.fileName = fileName;
	Mth::Vector corner;
	if (structure.GetVector(Crc::NameChecksum("boundingboxmin"), &corner))
		metrics.box.minimum = {corner.x, corner.y, corner.z, 1.0f};
	if (structure.GetVector(Crc::NameChecksum("boundingboxmax"), &corner))
		metrics.box.maximum = {corner.x, corner.y, corner.z, 1.0f};
	for (size_t i = 0; i < kSceneMetricsCarried.size(); ++i)
	{
		// Only keys that are present fill their slot, which lets WriteSceneMetrics tell a stored
		// zero from an absent value.
		int32_t value = 0;
		if (structure.GetInteger(kSceneMetricsCarried[i], &value))
			metrics.carried[i] = value;
	}
	return metrics;
}

// The file name and carried values are written whatever the counts are. With no sectors but 4096
// bytes of textures, the texture memory follows and the rest is left out; with neither, nothing
// more is written.
void WriteSceneMetrics(Script::CStruct& structure, const SSceneMetrics& metrics)
{
	if (!metrics.fileName.empty())
		structure.AddString(Crc::NameChecksum("filename"), metrics.fileName.c_str());
	for (size_t i = 0; i < kSceneMetricsCarried.size(); ++i)
		if (metrics.carried[i])
			structure.AddInteger(kSceneMetricsCarried[i], *metrics.carried[i]);
	if (metrics.sectors == 0 && metrics.textureMemory == 0)
		return;
	structure.AddInteger(Crc::NameChecksum("texturememory"), static_cast<int32_t>(metrics.textureMemory));
	if (metrics.sectors == 0)
		return;
	structure.AddInteger(Crc::NameChecksum("sectors"), static_cast<int32_t>(metrics.sectors));
	structure.AddInteger(Crc::NameChecksum("Verts"), static_cast<int32_t>(metrics.verts));
	structure.AddInteger(Crc::NameChecksum("polys"), static_cast<int32_t>(metrics.polys));
	structure.AddVector(Crc::NameChecksum("boundingboxmin"), metrics.box.minimum);
	structure.AddVector(Crc::NameChecksum("boundingboxmax"), metrics.box.maximum);
}

// The order is that of the buckets, not that of adding, and the scene keeps ownership.
std::vector<CSector*> CScene::GetSectors() const
{
	std::vector<CSector*> sectors;
	for (const auto& bucket : m_buckets)
		for (const auto& sector : bucket)
			sectors.push_back(sector.get());
	return sectors;
}

// Only lists the sector; it stays in the table until ToggleAddScenes takes it out. An unknown
// name, or a sector already on either list, is refused.
bool CScene::AddToRemovedList(uint32_t name)
{
	CSector* sector = GetSector(name);
	if (sector == nullptr || std::ranges::find(m_removedList, sector) != m_removedList.end() ||
	    std::ranges::find(m_addedList, sector) != m_addedList.end())
		return false;
	m_removedList.push_back(sector);
	return true;
}

// The sector is parked outside the table, so GetSector does not find it until ToggleAddScenes
// brings it in.
CSector* CScene::AddToAddedList(std::unique_ptr<CSector> sector)
{
	if (sector == nullptr)
		return nullptr;
	CSector* listed = sector.get();
	m_addedList.push_back(listed);
	m_outOfTable.push_back(std::move(sector));
	return listed;
}

// The first call takes the removed list out and brings the added list in; the next call reverses
// that. Returns the new state, but with an empty added list it returns false and changes nothing,
// even if sectors are listed for removal.
bool CScene::ToggleAddScenes()
{
	if (m_addedList.empty())
		return false;
	m_flags ^= kSceneToggledIn;
	const bool toggledIn = (m_flags & kSceneToggledIn) != 0;
	// Copies, because the commit below can erase from both member lists through ForgetListed while
	// its span still views outgoing.
	const std::vector<CSector*> outgoing = toggledIn ? m_removedList : m_addedList;
	const std::vector<CSector*> incoming = toggledIn ? m_addedList : m_removedList;
	for (CSector* sector : outgoing)
	{
		std::unique_ptr<CSector> taken = TakeSector(sector);
		if (taken == nullptr)
			continue; // already out of the table
		taken->SetFlags(kSectorToggledOut);
		m_flags |= kSceneChangesPending;
		taken->SetActive(false);
		m_outOfTable.push_back(std::move(taken));
	}
	for (CSector* sector : incoming)
	{
		const auto found =
		    std::ranges::find_if(m_outOfTable, [sector](const auto& held) { return held.get() == sector; });
		if (found == m_outOfTable.end())
			continue; // already in the table
		std::unique_ptr<CSector> back = std::move(*found);
		m_outOfTable.erase(found);
		back->SetFlags(kSectorAddPending);
		m_flags |= kSceneChangesPending;
		AddSector(std::move(back))->SetActive(true);
	}
	// The commit walks only the table, which the outgoing sectors have left, so they are passed in
	// to have their toggled-out flag cleared. Incoming sectors turn from add-pending to in use
	// here.
	CommitSectorChanges(outgoing);
	return toggledIn;
}

void CScene::PrepareUnload()
{
	if ((m_flags & kSceneToggledIn) != 0)
		ToggleAddScenes();
	// Still needed after the toggle, which returns before flipping the flag when the added list is
	// empty.
	m_flags &= ~kSceneToggledIn;
}

} // namespace Vyn
