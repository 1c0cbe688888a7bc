/*
 * Builds appearance structures out of script-defined arrays of parts, and keeps the lists that
 * steer this: zone profile names, editable list names and one selection cursor per registered
 * array. A random appearance starts with the source's own parts, then passes each random group to
 * SelectFrom, which draws an array weighted by size and takes the element at that array's cursor.
 * The source's script runs next, and the scale is added last. The methods ending in Function
 * unpack script arguments and forward to the plain methods.
 */
#include "render/core/appearance.h"

#include <algorithm>

#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/pair_vector.h"
#include "gel/scripting/values/struct.h"
#include "gel/scripting/vm/script.h"

namespace Vyn
{

namespace AppearanceDetail
{
namespace
{

using namespace Crc::literals;

constexpr uint32_t kKeyDo = "do"_crc;
constexpr uint32_t kKeyFrom = "from"_crc;
constexpr uint32_t kKeyProfile = "profile"_crc;

// An unknown name counts as 0, so callers can add up sizes or test for an empty array without a
// null check of their own.
uint32_t ArrayCount(uint32_t name)
{
	const Script::CArray* array = Script::GetArray(name);
	return array != nullptr ? array->GetSize() : 0;
}

// The names of an unnamed array argument, or its single unnamed name.
std::vector<uint32_t> NameArgument(const Script::CStruct* params)
{
	// An array wins over a single name. With neither the result is empty, which adds or removes
	// nothing but makes SetZoneProfiles clear the list.
	std::vector<uint32_t> names;
	if (const Script::CArray* array = Script::Lib::UnnamedArray(params); array != nullptr)
	{
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			names.push_back(array->GetChecksum(i).GetValue());
	}
	else if (const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required))
	{
		names.push_back(*name);
	}
	return names;
}

// The structure of `array` whose description name is `descId`.
const Script::CStruct* FindStructByName(const Script::CArray& array, uint32_t descId)
{
	// GetStructure is only used once the element type is known. When several elements carry the
	// same description name, the first one wins.
	if (array.GetType() != Script::ESymbolType::Structure)
		return nullptr;
	for (uint32_t i = 0; i < array.GetSize(); ++i)
	{
		const Script::CStruct* element = array.GetStructure(i);
		uint32_t name = 0;
		if (element != nullptr && element->GetChecksum(kKeyDescId, &name) && name == descId)
			return element;
	}
	return nullptr;
}

} // namespace
} // namespace AppearanceDetail

CAppearanceProfiles::CAppearanceProfiles(Mth::CRandom& random) : m_random(random) {}

void CAppearanceProfiles::AddZoneProfiles(std::span<const uint32_t> names)
{
	// Names past kMaxZoneProfiles are dropped silently. Duplicates are stored and take a slot
	// each; RemoveZoneProfiles counts on that.
	for (uint32_t name : names)
	{
		if (m_zoneProfileCount < kMaxZoneProfiles)
			m_zoneProfiles[m_zoneProfileCount++] = name;
	}
}

void CAppearanceProfiles::SetZoneProfiles(std::span<const uint32_t> names)
{
	// The count must return to zero before the call below, because AddZoneProfiles appends at
	// m_zoneProfileCount.
	m_zoneProfiles.fill(0);
	m_zoneProfileCount = 0;
	AddZoneProfiles(names);
}

void CAppearanceProfiles::RemoveZoneProfiles(std::span<const uint32_t> names)
{
	// Marks first, compacts afterwards. Each given name takes out one entry: from A, A, B the
	// names {A} leave A, B and the names {A, A} leave B. The marks refer to the old positions, so
	// nothing may move until all names are handled.
	std::array<bool, kMaxZoneProfiles> removed{};
	for (uint32_t name : names)
	{
		for (size_t i = 0; i < m_zoneProfileCount; ++i)
		{
			if (!removed[i] && m_zoneProfiles[i] == name)
			{
				removed[i] = true;
				break;
			}
		}
	}
	// Closes the gaps in place and keeps the order. `kept` never runs ahead of `i`, so no entry is
	// overwritten before it has been read.
	size_t kept = 0;
	for (size_t i = 0; i < m_zoneProfileCount; ++i)
	{
		if (!removed[i])
			m_zoneProfiles[kept++] = m_zoneProfiles[i];
	}
	// Slots past the count go back to 0, as SetZoneProfiles leaves them.
	std::fill(m_zoneProfiles.begin() + static_cast<std::ptrdiff_t>(kept), m_zoneProfiles.end(), 0u);
	m_zoneProfileCount = kept;
}

// The newest name goes to the front, so ForEachInEditableList visits it first and
// RemoveEditableList takes the latest of two equal names.
void CAppearanceProfiles::AddEditableList(uint32_t name) { m_editableLists.insert(m_editableLists.begin(), name); }

void CAppearanceProfiles::RemoveEditableList(uint32_t name)
{
	const auto found = std::find(m_editableLists.begin(), m_editableLists.end(), name);
	if (found != m_editableLists.end())
		m_editableLists.erase(found);
}

void CAppearanceProfiles::ForEachInEditableList(Script::IScriptObject* object, uint32_t script)
{
	// A copy: the script run may edit the lists.
	const std::vector<uint32_t> lists = m_editableLists;
	for (uint32_t list : lists)
	{
		// Each array is looked up when its turn comes. A missing array, or one that does not hold
		// structures, is skipped and the other lists still run.
		const Script::CArray* array = Script::GetArray(list);
		if (array == nullptr || array->GetType() != Script::ESymbolType::Structure)
			continue;
		for (uint32_t i = 0; i < array->GetSize(); ++i)
			Script::RunScript(script, array->GetStructure(i), object);
	}
}

// Starts the array's cursor at a random element and remembers the size of this moment; TakeCursor
// wraps at that size even if the array changes later. An empty or unknown array starts at 0
// without a draw. A later cursor for the same name hides the earlier one, as the search runs from
// the front.
void CAppearanceProfiles::AddSelectionCursor(uint32_t name)
{
	const uint32_t size = AppearanceDetail::ArrayCount(name);
	const uint32_t cursor = size > 0 ? static_cast<uint32_t>(m_random.Rnd(static_cast<int>(size))) : 0;
	m_cursors.insert(m_cursors.begin(), SCursor{name, cursor, size});
}

uint32_t CAppearanceProfiles::TakeCursor(uint32_t name)
{
	for (SCursor& cursor : m_cursors)
	{
		if (cursor.name != name)
			continue;
		// Hands out the position before the step, then wraps: with size 3 and cursor 2 this call
		// gives 2 and the next ones 0, 1, 2. Successive picks thus go through the whole array
		// before one repeats.
		const uint32_t taken = cursor.cursor;
		if (++cursor.cursor >= cursor.size)
			cursor.cursor = 0;
		return taken;
	}
	// A list without a cursor always gives its first element.
	return 0;
}

// Adds one element from one of the named arrays to `appearance`, under the array's name, and
// returns its integer tags. The result is 0 both for a pick without such tags and for no pick, so
// a caller that must tell them apart checks `part`, which is null when nothing was taken.
int32_t CAppearanceProfiles::SelectFrom(const Script::CArray& lists, Script::CStruct& appearance,
                                        Script::CStruct** part)
{
	if (part != nullptr)
		*part = nullptr;
	uint32_t total = 0;
	for (uint32_t i = 0; i < lists.GetSize(); ++i)
		total += AppearanceDetail::ArrayCount(lists.GetChecksum(i).GetValue());
	if (total == 0)
		return 0;
	const uint32_t drawn = static_cast<uint32_t>(m_random.Rnd(static_cast<int>(total)));
	uint32_t running = 0;
	for (uint32_t i = 0; i < lists.GetSize(); ++i)
	{
		const uint32_t name = lists.GetChecksum(i).GetValue();
		const Script::CArray* array = Script::GetArray(name);
		running += array != nullptr ? array->GetSize() : 0;
		// The first running sum above the draw decides. With sizes 2, 0 and 3 the sums are 2, 2
		// and 5: a draw of 1 takes the first array, a draw of 3 the third. An empty or missing
		// array does not raise the sum, so it is never chosen and `array` is not null below.
		if (running <= drawn)
			continue;
		// A cursor made when the array was larger may point past its end now: such a pick takes nothing.
		const uint32_t index = TakeCursor(name);
		// The cursor has already moved on, so a pick that takes nothing still uses up a turn.
		// Arrays of another type count in the draw but yield no part.
		Script::CStruct* element = array->GetType() == Script::ESymbolType::Structure && index < array->GetSize()
		                               ? array->GetStructure(index)
		                               : nullptr;
		if (element == nullptr)
			return 0;
		appearance.AddStructure(name, element);
		if (part != nullptr)
			*part = element;
		uint32_t descId = 0;
		int32_t tags = 0;
		if (element->GetChecksum(kKeyDescId, &descId))
		{
			// The tags come from the first element with this description name, which need not be
			// the picked one when names repeat within the array.
			if (const Script::CStruct* description = AppearanceDetail::FindStructByName(*array, descId))
				description->GetInteger(kKeyTags, &tags);
		}
		return tags;
	}
	return 0;
}

// The result is allocated here and belongs to the caller, who must delete it.
Script::CStruct* CAppearanceProfiles::CreateRandomAppearance(const Script::CStruct& source)
{
	auto* appearance = new Script::CStruct;
	for (const Script::CComponent* component = source.GetHead(); component != nullptr; component = component->next)
	{
		if (component->GetType() != Script::ESymbolType::Structure || component->value.structure == nullptr)
			continue;
		const Script::CStruct* part = component->value.structure;
		// Only structures with a description name or the part marker carry over; other components
		// of the source are left behind.
		if (Script::Lib::Has(part, kKeyDescId) || Script::Lib::Has(part, kKeyPartMarker))
			appearance->AddStructure(component->name, part);
	}

	Script::CArray* groups = nullptr;
	if (source.GetArray(kKeyRandomParts, &groups) && groups->GetType() == Script::ESymbolType::Array)
	{
		for (uint32_t i = 0; i < groups->GetSize(); ++i)
		{
			const Script::CArray* group = groups->GetArray(i);
			if (group == nullptr)
				continue;
			// Reset for each group, so a group that draws nothing adds no part checksum.
			Script::CStruct* picked = nullptr;
			SelectFrom(*group, *appearance, &picked);
			uint32_t checksum = 0;
			if (picked != nullptr && picked->GetChecksum(kKeyPartChecksum, &checksum))
				appearance->AddChecksum(kKeyPartChecksum, checksum);
		}
	}

	// Runs after the picks, so the script works on an appearance that already holds its random
	// parts.
	uint32_t script = 0;
	if (source.GetChecksum(kKeyAppearanceScript, &script))
		Script::RunScriptGetResult(script, appearance, nullptr, appearance);

	// The key may hold a vector or an integer; both are tried and the scale keeps the form it was
	// given in.
	Mth::Vector scale;
	int32_t uniformScale = 0;
	if (source.GetVector(kKeyScale, &scale))
		appearance->AddVector(kKeyScale, scale);
	if (source.GetInteger(kKeyScale, &uniformScale))
		appearance->AddInteger(kKeyScale, uniformScale);

	Script::CArray* range = nullptr;
	// The random scale needs exactly two vectors; anything else is ignored.
	if (source.GetArray(kKeyRandomScale, &range) && range->GetSize() == 2 && range->GetVector(0) != nullptr &&
	    range->GetVector(1) != nullptr)
	{
		const Script::CVector& a = *range->GetVector(0);
		const Script::CVector& b = *range->GetVector(1);
		const float from[3] = {a.x, a.y, a.z};
		const float to[3] = {b.x, b.y, b.z};
		float axes[3];
		for (int axis = 0; axis < 3; ++axis)
		{
			// Sorted per axis, so the two vectors need not be ordered as minimum and maximum.
			const double low = std::min(from[axis], to[axis]);
			const double high = std::max(from[axis], to[axis]);
			const double weight = m_random.Rnd(32768);
			// The largest weight gives 32767 x 32769 / 2^30, just below 1, so the doubles stay
			// under `high`. For 0.9 to 1.1 a weight of 16384 gives about 1.0. Each axis has its
			// own draw, so the scale is generally not uniform.
			axes[axis] = static_cast<float>(low + weight * (high - low) * 32769.0 / 1073741824.0);
		}
		appearance->AddVector(kKeyScale, axes[0], axes[1], axes[2]);
	}
	return appearance;
}

bool CAppearanceProfiles::AddZoneProfilesFunction(Script::CStruct* params, Script::CScript*)
{
	AddZoneProfiles(AppearanceDetail::NameArgument(params));
	return true;
}

bool CAppearanceProfiles::RemoveZoneProfilesFunction(Script::CStruct* params, Script::CScript*)
{
	RemoveZoneProfiles(AppearanceDetail::NameArgument(params));
	return true;
}

bool CAppearanceProfiles::SetZoneProfilesFunction(Script::CStruct* params, Script::CScript*)
{
	SetZoneProfiles(AppearanceDetail::NameArgument(params));
	return true;
}

// The loaded profiles are not shown anywhere on this platform.
bool CAppearanceProfiles::PrintLoadedProfiles(Script::CStruct*, Script::CScript*) { return true; }

bool CAppearanceProfiles::CreateRandomAppearanceFunction(Script::CStruct* params, Script::CScript* script)
{
	// The profile may be a structure in the parameters or the name of a global one. If neither is
	// found, an empty source is used and the script still gets a structure back.
	const Script::CStruct* source = nullptr;
	Script::CStruct* given = nullptr;
	if (params != nullptr && params->GetStructure(AppearanceDetail::kKeyProfile, &given))
		source = given;
	else if (const uint32_t name =
	             Script::Lib::ReadChecksum(params, AppearanceDetail::kKeyProfile, 0, Script::Lib::ENeed::Required);
	         name != 0)
		source = Script::GetStructure(name);
	const Script::CStruct empty;
	Script::CStruct* appearance = CreateRandomAppearance(source != nullptr ? *source : empty);
	// An existing profile component is removed first, so that the new appearance takes its place
	// under the same key.
	Script::Lib::CResults results(script);
	if (results)
		results.Target()->RemoveComponent(AppearanceDetail::kKeyProfile);
	results.AddStructure(AppearanceDetail::kKeyProfile, appearance);
	delete appearance;
	return true;
}

bool CAppearanceProfiles::AddEditableListFunction(Script::CStruct* params, Script::CScript*)
{
	if (const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required))
		AddEditableList(*name);
	return true;
}

bool CAppearanceProfiles::RemoveEditableListFunction(Script::CStruct* params, Script::CScript*)
{
	if (const std::optional<uint32_t> name = Script::Lib::UnnamedChecksum(params, Script::Lib::ENeed::Required))
		RemoveEditableList(*name);
	return true;
}

bool CAppearanceProfiles::ForEachInEditableListFunction(Script::CStruct* params, Script::CScript* script)
{
	const uint32_t name = Script::Lib::ReadChecksum(params, AppearanceDetail::kKeyDo, 0, Script::Lib::ENeed::Required);
	ForEachInEditableList(script != nullptr ? script->GetObject() : nullptr, name);
	return true;
}

// Adds the pick to the calling script's own parameters. It answers true even when nothing was
// picked.
bool CAppearanceProfiles::SelectFromFunction(Script::CStruct* params, Script::CScript* script)
{
	const Script::CArray* lists =
	    Script::Lib::ReadArray(params, AppearanceDetail::kKeyFrom, Script::Lib::ENeed::Required);
	Script::CStruct* target = Script::Lib::CallerParams(script);
	if (lists == nullptr || target == nullptr)
		return true;
	Script::CStruct* part = nullptr;
	SelectFrom(*lists, *target, &part);
	uint32_t descId = 0;
	if (part == nullptr || !part->GetChecksum(kKeyDescId, &descId))
		return true;
	// The picked part's description gives the tags, which the caller gets as they stand there.
	for (uint32_t i = 0; i < lists->GetSize(); ++i)
	{
		const Script::CArray* array = Script::GetArray(lists->GetChecksum(i).GetValue());
		const Script::CStruct* description =
		    array != nullptr ? AppearanceDetail::FindStructByName(*array, descId) : nullptr;
		Script::CArray* tags = nullptr;
		if (description != nullptr && description->GetArray(kKeyTags, &tags))
		{
			Script::Lib::CResults(script).AddArray(kKeyTags, tags);
			break;
		}
	}
	return true;
}

namespace AppearanceDetail
{
namespace
{

constexpr Script::SFunctionRow kAppearanceRows[] = {
    {"AddZoneProfiles", Script::Member<&CAppearanceProfiles::AddZoneProfilesFunction>()},
    {"RemoveZoneProfiles", Script::Member<&CAppearanceProfiles::RemoveZoneProfilesFunction>()},
    {"SetZoneProfiles", Script::Member<&CAppearanceProfiles::SetZoneProfilesFunction>()},
    {"PrintLoadedProfiles", Script::Member<&CAppearanceProfiles::PrintLoadedProfiles>()},
    {"CreateRandomAppearance", Script::Member<&CAppearanceProfiles::CreateRandomAppearanceFunction>()},
    {"AddEditableList", Script::Member<&CAppearanceProfiles::AddEditableListFunction>()},
    {"RemoveEditableList", Script::Member<&CAppearanceProfiles::RemoveEditableListFunction>()},
    {"ForEachInEditableList", Script::Member<&CAppearanceProfiles::ForEachInEditableListFunction>()},
    {"SelectFrom", Script::Member<&CAppearanceProfiles::SelectFromFunction>()},
};

} // namespace
} // namespace AppearanceDetail

// The table has static storage, so the span stays valid after the call.
std::span<const Script::SFunctionRow> CAppearanceProfiles::Rows() { return AppearanceDetail::kAppearanceRows; }

} // namespace Vyn
