// Zone memory fitting: reading the links structure, measuring sizes, zone sets, the fit in order, the bounded
// order search and the stored layout.

#include "packages/zones/zone_fit.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "assets/ass_man.h"
#include "core/crc.h"
#include "core/log.h"
#include "core/mem_alloc.h"
#include "core/random.h"
#include "files/file_api.h"
#include "gel/scripting/loading/checksum_names.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"
#include "packages/pak_format.h"

namespace Vyn
{

namespace
{

using namespace Crc::literals;

constexpr Core::LogChannel kChannel = Core::LogChannel::Packages;

// The declared sizes of a links entry, in the order of the zone's size words, with their defaults.
struct SDeclaredSize
{
	uint32_t key;
	int32_t preset;
};
// The row number is the index into the zone's declared sizes, so rows must not be reordered.
// ECategory in zone_man.cpp uses the same numbers, such as 3 for scripts and 4 for textures.
constexpr SDeclaredSize kDeclaredSizes[kSizeCategories] = {
    {"anim_size"_crc, kDefaultCategorySize},
    {"model_size"_crc, kDefaultCategorySize},
    {"scene_size"_crc, kDefaultCategorySize},
    {"scripts_size"_crc, kDefaultCategorySize},
    {"texture_size"_crc, kDefaultCategorySize},
    {0x55492871, kDefaultCategorySize},
    {0x63BDE775, kDefaultCategorySize},
    {"instance_count"_crc, 0},
    {0x01FA1081, 0},
    {0x242D1C06, kDefaultCategorySize},
    {"gfx_size"_crc, kDefaultCategorySize},
    {"lfx_size"_crc, kDefaultCategorySize},
    {0x4D1C3F1D, kDefaultCategorySize},
};

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32. The result is narrowed to
// 32 bits, which is why MeasureSizes refuses sizes above INT32_MAX - 15.
constexpr int32_t AlignUp(int64_t size) { return static_cast<int32_t>((size + 15) / 16 * 16); }

bool Lists(const std::vector<int16_t>& list, int index)
{
	return std::find(list.begin(), list.end(), static_cast<int16_t>(index)) != list.end();
}

// Keeps the order of first insertion, so the sets built with it come out the same for the same
// links.
void AddOnce(std::vector<int>& set, int index)
{
	if (std::find(set.begin(), set.end(), index) == set.end())
		set.push_back(index);
}

// Adds `index` to a link list unless it is there or the list is full (logged).
void AddLink(std::vector<int16_t>& list, int index, const std::string& zone)
{
	if (Lists(list, index))
		return;
	if (static_cast<int>(list.size()) >= kMaxLinks)
	{
		Core::Log(kChannel, Core::LogLevel::Warning, "zone %s links more than %d zones: the rest are left out",
		          zone.c_str(), kMaxLinks);
		return;
	}
	list.push_back(static_cast<int16_t>(index));
}

struct SCollect
{
	std::vector<const Script::CStruct*>* entries;
};

// Callback for ForEachComponent; `user` is the SCollect. Components that are not structures are
// passed over, so plain values in the links structure do no harm.
void CollectEntry(Script::CComponent* component, void* user)
{
	const Script::ESymbolType type = component->GetType();
	if (type == Script::ESymbolType::Structure || type == Script::ESymbolType::BorrowedStructure)
	{
		if (component->value.structure != nullptr)
			static_cast<SCollect*>(user)->entries->push_back(component->value.structure);
	}
}

} // namespace

CFit::~CFit() { FreeRegion(); }

void CFit::FreeRegion()
{
	if (m_region != nullptr)
		Mem::AlignedFree(m_region);
	m_region = nullptr;
}

// Works in passes because links are stored as zone indices: the names of all entries must be known
// before a list can refer to a later entry, and all lists must be read before parents, children
// and second lists can be combined.
bool CFit::BuildFromLinks(uint32_t links)
{
	m_zones.clear();
	Script::CStruct* structure = Script::GetStructure(links);
	if (structure == nullptr)
	{
		Core::Log(kChannel, Core::LogLevel::Error, "zone links 0x%08x: no such global structure", links);
		return false;
	}
	std::vector<const Script::CStruct*> all;
	SCollect collect{&all};
	structure->ForEachComponent(&CollectEntry, &collect);

	// Entries that will become zones, in order: the index of a zone is its place in this list.
	std::vector<const Script::CStruct*> entries;
	for (const Script::CStruct* entry : all)
	{
		const char* name = nullptr;
		if (!entry->GetString("name"_crc, &name) || name == nullptr || name[0] == '\0')
		{
			Core::Log(kChannel, Core::LogLevel::Error, "zone links 0x%08x: an entry without a name is left out", links);
			continue;
		}
		// Leaving an entry out shifts the index of each zone after it, so indices from two builds
		// agree only if m_keepSkippedZones was the same for both.
		if (entry->ContainsFlag(kSkipFlag) && !m_keepSkippedZones)
			continue;
		entries.push_back(entry);
	}
	// The table gets its final size here; the passes below hold references into it and must not
	// resize it.
	m_zones.resize(entries.size());
	std::vector<uint32_t> names(entries.size());
	for (size_t i = 0; i < entries.size(); ++i)
	{
		const char* name = nullptr;
		entries[i]->GetString("name"_crc, &name);
		names[i] = Crc::GenerateChecksumValue(name);
	}
	// Returns the first entry with the name, so of two entries with equal names only the earlier
	// can be linked to.
	auto indexOf = [&](uint32_t name) -> int
	{
		for (size_t i = 0; i < names.size(); ++i)
			if (names[i] == name)
				return static_cast<int>(i);
		return -1;
	};

	for (size_t i = 0; i < entries.size(); ++i)
	{
		const Script::CStruct& entry = *entries[i];
		SZone& zone = m_zones[i];
		for (int category = 0; category < kSizeCategories; ++category)
		{
			// The preset is put in first and stands when the entry does not give this size.
			int32_t value = kDeclaredSizes[category].preset;
			entry.GetInteger(kDeclaredSizes[category].key, &value);
			zone.declared[category] = value;
		}
		entry.GetInteger(kFitSizeKey, &zone.fitSize);
		entry.GetChecksum("parent"_crc, &zone.parent);
		int32_t optional = 0;
		// The setting counts either as a bare flag or as a non-zero integer of the same name.
		zone.optional = entry.ContainsFlag("pak_optional"_crc) ||
		                (entry.GetInteger("pak_optional"_crc, &optional) && optional != 0);
		zone.skip = entry.ContainsFlag(kSkipFlag);
		const char* name = nullptr;
		entry.GetString("name"_crc, &name);
		zone.nameText = name;
		zone.name = names[i];
		// The key starts equal to the name. BuildPieces chains pieces with equal keys, and
		// FitInOrder gives such pieces one common offset.
		zone.key = zone.name;
		entry.GetChecksum(kStructureKey, &zone.structure);
		entry.GetInteger(kContentKey, &zone.content);
		entry.GetInteger(kDeclaredSizeKey, &zone.declaredSize);

		Script::AddChecksumName(zone.name, zone.nameText.c_str());
		// Registers the texts of the four derived names under their checksums. A name is cut at
		// 255 characters before hashing, so text and checksum still agree.
		for (const char* effect : {"%s_sfx", "%s_gfx", "%s_lfx", "%s_mfx"})
		{
			char text[256];
			std::snprintf(text, sizeof text, effect, zone.nameText.c_str());
			Script::AddChecksumName(Crc::GenerateChecksumValue(text), text);
		}

		const std::pair<uint32_t, std::vector<int16_t>*> lists[] = {{"zones"_crc, &zone.neighbours},
		                                                            {kSecondListKey, &zone.second}};
		for (const auto& [key, list] : lists)
		{
			Script::CArray* array = nullptr;
			if (!entry.GetArray(key, &array) || array == nullptr)
				continue;
			for (uint32_t element = 0; element < array->GetSize(); ++element)
			{
				// An array of neither strings nor names leaves this 0, and the element is then
				// reported as a link to no zone.
				uint32_t linked = 0;
				if (array->GetType() == Script::ESymbolType::String)
					linked = Crc::GenerateChecksumValue(array->GetString(element));
				else if (array->GetType() == Script::ESymbolType::Name)
					linked = array->GetChecksum(element).GetValue();
				const int index = indexOf(linked);
				if (index < 0)
				{
					Core::Log(kChannel, Core::LogLevel::Warning, "zone %s links to 0x%08x, which is no zone",
					          zone.nameText.c_str(), linked);
					continue;
				}
				AddLink(*list, index, zone.nameText);
			}
		}
	}

	// Parents and children.
	for (size_t i = 0; i < m_zones.size(); ++i)
	{
		if (m_zones[i].parent == 0)
			continue;
		const int parent = indexOf(m_zones[i].parent);
		if (parent < 0)
			continue;
		// The link is kept in both directions, but a parent holds one child only: if zones 3 and 5
		// both name zone 1, its childIndex ends as 5.
		m_zones[i].parentIndex = parent;
		m_zones[parent].childIndex = static_cast<int32_t>(i);
	}
	// A child that another neighbour of a zone lists in its second list joins the zone's second list.
	for (SZone& zone : m_zones)
	{
		const std::vector<int16_t> neighbours = zone.neighbours;
		for (int16_t neighbour : neighbours)
		{
			// Example: a zone has neighbours B and C, D is the child of B, and C lists D in its
			// second list. D then joins the zone's own second list. B's own list does not count,
			// since `other` must differ from `neighbour`.
			const int child = m_zones[neighbour].childIndex;
			if (child < 0)
				continue;
			for (int16_t other : neighbours)
			{
				if (other != neighbour && Lists(m_zones[other].second, child))
				{
					AddLink(zone.second, child, zone.nameText);
					break;
				}
			}
		}
	}
	// A zone is unlinked when no other zone lists it and both its own lists are empty. The test
	// runs last because the pass above can still add to the second lists.
	for (size_t i = 0; i < m_zones.size(); ++i)
	{
		SZone& zone = m_zones[i];
		bool listed = false;
		for (size_t j = 0; j < m_zones.size() && !listed; ++j)
			listed = j != i && (Lists(m_zones[j].neighbours, static_cast<int>(i)) ||
			                    Lists(m_zones[j].second, static_cast<int>(i)));
		zone.unlinked = !(listed || !zone.neighbours.empty() || !zone.second.empty());
	}
	return true;
}

// Fills in the raw and aligned size of each zone and returns the largest aligned one, which
// CreateMap uses to size automatic maps. The folder must bring its own trailing slash: "zones/"
// and a zone "a" give "zones/a/a", then the suffix, ".pak." and the platform word.
int32_t CFit::MeasureSizes(const char* folder, const char* suffix)
{
	int32_t largest = 0;
	for (SZone& zone : m_zones)
	{
		// A non-zero declared size is taken as it stands and the file is not looked at.
		int64_t size = zone.declaredSize;
		if (size == 0)
		{
			const std::string name = std::string(folder != nullptr ? folder : "") + zone.nameText + "/" +
			                         zone.nameText + (suffix != nullptr ? suffix : "") + ".pak." + Ass::kPlatformWord;
			// A package that cannot be found counts as size 0, and BuildPieces then gives the zone
			// no memory unless it is optional.
			size = std::max<int64_t>(0, File::GetFileSizeByName(PakMan::FlattenPakPath(name).c_str(), 0));
		}
		if (size > INT32_MAX - 15)
		{
			Core::Log(kChannel, Core::LogLevel::Error, "zone %s: package too large", zone.nameText.c_str());
			size = 0;
		}
		zone.size = static_cast<int32_t>(size);
		zone.alignedSize = AlignUp(size);
		largest = std::max(largest, zone.alignedSize);
	}
	return largest;
}

// Collects for each zone z the zones that may be in memory at the same time. When y is the target,
// y and its two lists are loaded together, so each y that is z or lists z adds that whole group.
// If A has neighbours B and C, then B and C land in each other's sets though neither links to the
// other.
void CFit::BuildZoneSets()
{
	const int count = CountZones();
	m_sets.assign(count, {});
	for (int z = 0; z < count; ++z)
	{
		for (int y = 0; y < count; ++y)
		{
			const SZone& other = m_zones[y];
			if (y != z && !Lists(other.neighbours, z) && !Lists(other.second, z))
				continue;
			AddOnce(m_sets[z], y);
			for (int16_t link : other.neighbours)
				AddOnce(m_sets[z], link);
			for (int16_t link : other.second)
				AddOnce(m_sets[z], link);
		}
	}
	// FitInOrder looks only at the set of the zone it is placing, so the relation must hold both
	// ways, or the zone placed later could overlap the earlier one.
	for (int a = 0; a < count; ++a)
		for (size_t i = 0; i < m_sets[a].size(); ++i)
			AddOnce(m_sets[m_sets[a][i]], a);
}

// Numbers the zones that need memory. Sizes 32, 0 and 16 give pieces for zones 0 and 2, so zone 2
// has pieceIndex 1 and zone 1, unless optional, has -1. Piece and zone indices are thus different
// numbers; m_pieces turns a piece into its zone. The sizes must be measured first.
void CFit::BuildPieces()
{
	m_pieces.clear();
	for (int z = 0; z < CountZones(); ++z)
	{
		m_zones[z].pieceIndex = -1;
		if (m_zones[z].alignedSize != 0 || m_zones[z].optional)
		{
			m_zones[z].pieceIndex = CountPieces();
			m_pieces.push_back(z);
		}
	}
	const int count = CountPieces();
	// Forms rings of pieces with equal keys: if pieces 0, 2 and 3 share a key, the entries lead 0
	// to 2, 2 to 3 and 3 back to 0. A walk starts at a piece and stops on meeting it again.
	m_samePiece.assign(count, 0);
	for (int p = 0; p < count; ++p)
	{
		// The next piece with the same key after p, wrapping round (p itself when alone).
		int next = p;
		// The last step, equal to the count, comes back to p itself, so the loop finds a match
		// even for a piece with a key of its own.
		for (int step = 1; step <= count; ++step)
		{
			const int q = (p + step) % count;
			if (m_zones[m_pieces[q]].key == m_zones[m_pieces[p]].key)
			{
				next = q;
				break;
			}
		}
		m_samePiece[p] = next;
	}
}

// Places pieces one by one, each where it clears the already placed zones of its set, and returns
// the size the region needs. `order` holds piece indices, not zone indices. All offsets are reset
// first, so a call does not depend on the one before. Aligned sizes are multiples of 16, and so
// are the offsets built from them.
int64_t CFit::FitInOrder(const std::vector<int>& order)
{
	for (SZone& zone : m_zones)
		zone.offset = -1;
	struct SInterval
	{
		int64_t offset;
		int64_t size;
	};
	std::vector<SInterval> intervals;
	for (int piece : order)
	{
		SZone& zone = m_zones[m_pieces[piece]];
		// A piece with the same key came earlier in the order and has already set this offset.
		if (zone.offset >= 0)
			continue;
		intervals.clear();
		const int zoneIndex = m_pieces[piece];
		// Only zones of the set block space. A zone outside it is not meant to be loaded together
		// with this one, so the two may overlap; this is what makes the region smaller than the
		// sum of all packages.
		for (int other : m_sets.empty() ? std::vector<int>{} : m_sets[zoneIndex])
		{
			const SZone& placed = m_zones[other];
			if (placed.offset >= 0 && placed.pieceIndex >= 0)
				intervals.push_back({placed.offset, placed.alignedSize});
		}
		for (int same = m_samePiece[piece]; same != piece; same = m_samePiece[same])
		{
			const SZone& placed = m_zones[m_pieces[same]];
			if (placed.offset >= 0)
				intervals.push_back({placed.offset, placed.alignedSize});
		}
		// At equal offsets the larger interval comes first, so that the smaller is seen as lying
		// inside it and dropped.
		std::sort(intervals.begin(), intervals.end(),
		          [](const SInterval& a, const SInterval& b)
		          { return a.offset != b.offset ? a.offset < b.offset : a.size > b.size; });
		// Intervals inside an earlier one add nothing; the list is growable, so none is ever dropped.
		std::vector<SInterval> merged;
		for (const SInterval& interval : intervals)
		{
			// Partly overlapping intervals are both kept: offset 0 size 32 and offset 16 size 32
			// give a gap of 16 - 32 = -16, which no size fits. Since an interval stays only if it
			// ends later than the one before, the last has the furthest end.
			if (!merged.empty() && interval.offset + interval.size <= merged.back().offset + merged.back().size)
				continue;
			merged.push_back(interval);
		}
		const int64_t size = zone.alignedSize;
		int64_t place = 0;
		// With nothing in the way, or enough room before the first interval, offset 0 is taken at
		// once, even if a tighter gap lies further on.
		if (!merged.empty() && merged.front().offset < size)
		{
			int64_t bestGap = -1;
			for (size_t i = 0; i + 1 < merged.size(); ++i)
			{
				const int64_t end = merged[i].offset + merged[i].size;
				const int64_t gap = merged[i + 1].offset - end;
				// Takes the smallest gap that fits, and the lowest of equal ones. With intervals
				// at 0 size 32, 80 size 16 and 128 size 16, the gaps are 48 and 32: a size of 32
				// goes to 96, while a size of 64 fits neither and goes behind the last, to 144.
				if (gap >= size && (bestGap < 0 || gap < bestGap))
				{
					bestGap = gap;
					place = end;
				}
			}
			if (bestGap < 0)
				place = merged.back().offset + merged.back().size;
		}
		zone.offset = place;
		// A fitted layout reserves just the aligned package size; UseStoredLayout may reserve
		// more.
		zone.reservedSize = zone.alignedSize;
		for (int same = m_samePiece[piece]; same != piece; same = m_samePiece[same])
		{
			m_zones[m_pieces[same]].offset = place;
			m_zones[m_pieces[same]].reservedSize = m_zones[m_pieces[same]].alignedSize;
		}
	}
	// The region ends where the furthest piece ends. Zones without a piece keep offset -1 and take
	// no part.
	int64_t region = 0;
	for (int zoneIndex : m_pieces)
		region = std::max(region, m_zones[zoneIndex].offset + m_zones[zoneIndex].alignedSize);
	m_regionSize = region;
	return region;
}

// Returns piece indices sorted by the offsets the latest FitInOrder left; pieces at one offset
// keep their table order.
std::vector<int> CFit::OrderByOffset() const
{
	std::vector<int> order(m_pieces.size());
	for (size_t i = 0; i < order.size(); ++i)
		order[i] = static_cast<int>(i);
	std::stable_sort(order.begin(), order.end(),
	                 [&](int a, int b) { return m_zones[m_pieces[a]].offset < m_zones[m_pieces[b]].offset; });
	return order;
}

// Combines two script arrays of equal length: one numbers the zone names, the other lists those
// numbers in placing order. Names A, B, C with order 2, 0, 1 give C, A, B. The result holds zone
// indices. If an array is missing or the lengths differ, the table order is returned; SearchOrder
// checks the result for gaps and repeats.
std::vector<int> CFit::OrderFromNames(const char* suffix) const
{
	const std::string base = std::string("WWWZoneOrder") + (suffix != nullptr ? suffix : "");
	const Script::CArray* order = Script::GetArray(base.c_str());
	const Script::CArray* names = Script::GetArray((base + "_Names").c_str());
	std::vector<int> zones;
	if (order == nullptr || names == nullptr || order->GetSize() != names->GetSize())
	{
		for (int z = 0; z < CountZones(); ++z)
			zones.push_back(z);
		return zones;
	}
	std::vector<int> nameIndex(m_zones.size(), -1);
	for (size_t z = 0; z < m_zones.size(); ++z)
		for (uint32_t i = 0; i < names->GetSize(); ++i)
			if (names->GetType() == Script::ESymbolType::Name && names->GetChecksum(i).GetValue() == m_zones[z].name)
				nameIndex[z] = static_cast<int>(i);
	for (uint32_t i = 0; i < order->GetSize(); ++i)
	{
		if (order->GetType() != Script::ESymbolType::Integer)
			break;
		const int32_t wanted = order->GetInteger(i);
		for (size_t z = 0; z < m_zones.size(); ++z)
			if (nameIndex[z] == wanted)
				zones.push_back(static_cast<int>(z));
	}
	// Zones the names array does not mention go to the end, so a table made before a zone was
	// added can still be used.
	for (size_t z = 0; z < m_zones.size(); ++z)
		if (nameIndex[z] < 0)
			zones.push_back(static_cast<int>(z));
	return zones;
}

// Local search over placing orders: tries moves of single pieces from a base order, adopts
// improvements, and restarts from a random order when no move helps. Each round costs one fit, and
// maxRounds bounds the run. Returns piece indices, or an empty list when the start order is
// broken. The offsets afterwards belong to the last fit tried, so the caller must fit the returned
// order again.
std::vector<int> CFit::SearchOrder(int maxRounds)
{
	m_searchRounds = 0;
	const int count = CountPieces();
	// A fixed seed makes the random restarts repeat from run to run, so the same zones and sizes
	// lead to the same layout.
	Mth::SetRandomSeed(107492099);
	const std::vector<int> startZones = OrderFromNames("");
	// The start order must name every zone exactly once; anything else is a broken order table.
	std::vector<int> seen(m_zones.size(), 0);
	bool valid = startZones.size() == m_zones.size();
	// Together with the equal length above, no zone appearing twice means that none is missing.
	for (int zone : startZones)
		valid = valid && ++seen[zone] == 1;
	if (!valid)
	{
		Core::Log(kChannel, Core::LogLevel::Error, "the zone order table does not name every zone exactly once");
		return {};
	}
	std::vector<int> candidate;
	for (int zone : startZones)
		if (m_zones[zone].pieceIndex >= 0)
			candidate.push_back(m_zones[zone].pieceIndex);
	if (count == 0)
		return candidate;

	std::vector<int> base;
	std::vector<int> best = candidate;
	int64_t baseSize = INT64_MAX;
	// Only layouts below this limit can become the best. If none does, the start order is
	// returned.
	int64_t bestSize = INT32_MAX;
	int position = 0;
	int shift = 1;
	for (; m_searchRounds < maxRounds; ++m_searchRounds)
	{
		const int64_t size = FitInOrder(candidate);
		if (size < bestSize)
		{
			bestSize = size;
			std::vector<int> byOffset = OrderByOffset();
			// The order sorted by offset is preferred, but only if fitting it gives the same size;
			// placing is greedy, so another order may come out larger.
			best = FitInOrder(byOffset) == size ? byOffset : candidate;
			base = candidate;
			baseSize = size;
			position = 0;
			shift = 1;
		}
		else if (size < baseSize)
		{
			base = candidate;
			baseSize = size;
			position = 0;
			shift = 1;
		}
		if (position < count)
		{
			candidate = base;
			// Takes one piece out and puts it back `shift` places later, wrapping at the end: from
			// a, b, c, d with position 0 and shift 2 comes b, c, a, d. Each try starts from the
			// base again, so moves do not pile up.
			const int moved = candidate[position];
			for (int step = 0; step < shift; ++step)
				candidate[(position + step) % count] = candidate[(position + step + 1) % count];
			candidate[(position + shift) % count] = moved;
			// Shifts run from 1 to count - 1 for each position; with four pieces that is 12 moves
			// before the search gives up on a base.
			if (++shift >= count)
			{
				shift = 1;
				++position;
			}
		}
		else
		{
			std::vector<int> free(count, 1);
			candidate.assign(count, -1);
			for (int piece = 0; piece < count; ++piece)
			{
				// Puts the piece into the j-th slot still free, counting from 0: with slots 0 and
				// 2 of four taken, j = 1 means slot 3. There are count - piece free slots left,
				// which is the range asked for.
				int j = Mth::Rnd(count - piece);
				for (int slot = 0; slot < count; ++slot)
				{
					if (free[slot] && j-- == 0)
					{
						candidate[slot] = piece;
						free[slot] = 0;
						break;
					}
				}
			}
			base = candidate;
			baseSize = INT64_MAX;
			position = 0;
			shift = 1;
		}
	}
	return best;
}

// Takes offsets and reserved sizes from script arrays named after the order, then repairs them:
// packages that grew get more room, and offsets are rounded up to 16. On false no zone has been
// touched, and ApplyOrder fits the zones instead.
bool CFit::UseStoredLayout(uint32_t order)
{
	const Script::CArray* addresses = Script::GetArray(Crc::ExtendChecksum(order, "_Address"));
	const Script::CArray* sizes = Script::GetArray(Crc::ExtendChecksum(order, "_Size"));
	if (addresses == nullptr || sizes == nullptr || addresses->GetType() != Script::ESymbolType::Integer ||
	    sizes->GetType() != Script::ESymbolType::Integer)
	{
		Core::Log(kChannel, Core::LogLevel::Warning,
		          "stored zone layout 0x%08x is incomplete: the zones are fitted in order instead", order);
		return false;
	}
	uint32_t next = 0;
	for (SZone& zone : m_zones)
	{
		zone.offset = 0;
		// Skipped zones use up no array element. For zones A, B (skipped) and C with addresses 0
		// and 64, A gets 0 and C gets 64. Zones past the end of the array stay at 0.
		if (!zone.skip && next < addresses->GetSize())
			zone.offset = std::max(0, addresses->GetInteger(next++));
	}
	next = 0;
	for (SZone& zone : m_zones)
	{
		zone.reservedSize = 0;
		if (zone.skip)
			zone.reservedSize = zone.alignedSize;
		else if (next < sizes->GetSize())
			zone.reservedSize = std::max(0, sizes->GetInteger(next++));
	}
	int64_t growth = 0;
	for (SZone& zone : m_zones)
	{
		// Optional zones are not given more room; LoadZone refuses a package larger than its
		// reservation.
		if (zone.alignedSize <= zone.reservedSize || zone.optional)
			continue;
		const int64_t extra = zone.alignedSize - zone.reservedSize;
		growth += extra;
		// Moves all zones that start later by the missing bytes. If A at 0 has 32 reserved but
		// needs 48, a zone at 32 moves to 48. Zones at the same offset share the place and stay.
		for (SZone& other : m_zones)
			if (other.offset > zone.offset)
				other.offset += extra;
		// The zone now has room for its whole package.
		zone.reservedSize = zone.alignedSize;
	}
	std::vector<int> byOffset(m_zones.size());
	for (size_t i = 0; i < byOffset.size(); ++i)
		byOffset[i] = static_cast<int>(i);
	std::stable_sort(byOffset.begin(), byOffset.end(),
	                 [&](int a, int b) { return m_zones[a].offset < m_zones[b].offset; });
	int64_t padding = 0;
	for (size_t i = 0; i < byOffset.size(); ++i)
	{
		SZone& zone = m_zones[byOffset[i]];
		const int64_t before = zone.offset;
		// Rounds offsets up from the lowest on and carries each step to the later zones: offsets
		// 40 and 60 become 48 and 68 with a pad of 8, then 68 is padded by 12 to 80. Zones at the
		// same old offset move together and so keep sharing it.
		const int64_t pad = AlignUp(before) - before;
		if (pad == 0)
			continue;
		zone.offset += pad;
		padding += pad;
		for (size_t j = i + 1; j < byOffset.size(); ++j)
			if (m_zones[byOffset[j]].offset >= before)
				m_zones[byOffset[j]].offset += pad;
	}
	m_regionSize = std::max(0, Script::GetInteger(Crc::ExtendChecksum(order, "_BestSize"))) + growth + padding;
	// The stored sizes come from level data: the region must hold every zone's reserved bytes whatever it says.
	for (const SZone& zone : m_zones)
		m_regionSize = std::max(m_regionSize, zone.offset + zone.reservedSize);
	return true;
}

// Chooses the layout: by search if the search global is set, else from stored addresses if these
// are enabled and complete, else by fitting in the given order or table order. Needs the links
// built and sizes measured, and must come before AllocateRegion, which turns offsets into
// addresses. Returns the region size, or -1 if the search gave no usable order.
int64_t CFit::ApplyOrder(uint32_t order)
{
	BuildZoneSets();
	BuildPieces();
	std::vector<int> identity(m_pieces.size());
	for (size_t i = 0; i < identity.size(); ++i)
		identity[i] = static_cast<int>(i);
	int64_t size = -1;
	if (Script::GetInteger(kSearchOrderGlobal) != 0)
	{
		const std::vector<int> best = SearchOrder(kMaxSearchRounds);
		if (best.size() == m_pieces.size())
			size = FitInOrder(best);
	}
	else if (Script::GetInteger("load_zone_address") != 0 && order != 0 && UseStoredLayout(order))
	{
		size = m_regionSize;
	}
	else
	{
		std::vector<int> chosen = identity;
		if (const Script::CArray* array = order != 0 ? Script::GetArray(order) : nullptr)
		{
			std::vector<int> given;
			std::vector<int> seen(m_pieces.size(), 0);
			// The array must hold piece indices, each from 0 to the piece count - 1 once. Zones
			// without a piece are not counted, so a zone whose package vanished makes an older
			// array invalid.
			bool valid = array->GetSize() == m_pieces.size() &&
			             (array->GetSize() == 0 || array->GetType() == Script::ESymbolType::Integer);
			for (uint32_t i = 0; valid && i < array->GetSize(); ++i)
			{
				const int32_t piece = array->GetInteger(i);
				valid = piece >= 0 && piece < CountPieces() && ++seen[piece] == 1;
				given.push_back(piece);
			}
			if (valid)
				chosen = given;
			else
				Core::Log(kChannel, Core::LogLevel::Warning,
				          "zone order 0x%08x does not list every piece once: the zones are fitted in table order",
				          order);
		}
		size = FitInOrder(chosen);
	}
	// The sets serve only the fitting. A later FitInOrder needs BuildZoneSets again, since with
	// empty sets it would find no zones to keep apart.
	m_sets.clear();
	return size;
}

// Gets the memory for the layout and sets the zones' addresses. A size of 0 or less asks silently
// for the layout's own size; a positive size that is too small is raised with a warning.
bool CFit::AllocateRegion(int64_t size)
{
	FreeRegion();
	if (size < m_regionSize)
	{
		if (size > 0)
			Core::Log(kChannel, Core::LogLevel::Warning,
			          "zone region of %lld bytes is smaller than its layout (%lld bytes): the layout's size is used",
			          static_cast<long long>(size), static_cast<long long>(m_regionSize));
		size = m_regionSize;
	}
	// At least 16 bytes are asked for, so that a layout without pieces still gets a block.
	m_region = static_cast<uint8_t*>(Mem::AlignedAlloc(static_cast<size_t>(std::max<int64_t>(size, 16))));
	if (m_region == nullptr)
	{
		Core::Log(kChannel, Core::LogLevel::Error, "zone region of %lld bytes cannot be had",
		          static_cast<long long>(size));
		return false;
	}
	m_regionSize = size;
	// The piece is tested as well as the offset because a stored layout gives offset 0 to zones
	// that have no piece. LoadZone treats a null address as no memory.
	for (SZone& zone : m_zones)
		zone.address = zone.offset >= 0 && zone.pieceIndex >= 0 ? m_region + zone.offset : nullptr;
	return true;
}

// The pointer leads into m_zones and must not be kept across another BuildFromLinks.
SZone* CFit::FindZone(uint32_t name)
{
	const int index = FindZoneIndex(name);
	return index >= 0 ? &m_zones[index] : nullptr;
}

int CFit::FindZoneIndex(uint32_t name) const
{
	for (size_t i = 0; i < m_zones.size(); ++i)
		if (m_zones[i].name == name)
			return static_cast<int>(i);
	return -1;
}

} // namespace Vyn
