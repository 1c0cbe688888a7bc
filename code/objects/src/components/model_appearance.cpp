// The appearance: parts, their descs, random expansion, the byte encoding and the member functions.
#include "objects/components/model_appearance.h"

#include <vector>

#include "core/crc.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/struct_encoding.h"
#include "packages/cas_helpers.h"

namespace Gfx
{

namespace ModelAppearanceDetail
{
namespace
{

using Crc::literals::operator""_crc;

constexpr uint32_t kDescId = "desc_id"_crc;
// Kept in a part as an unnamed checksum, so it is tested with ContainsFlag. The same key with an
// integer value is read from call parameters, where 0 means show.
constexpr uint32_t kHideGeom = "hide_geom"_crc;
constexpr uint32_t kRandomIndex = "random_index"_crc;
constexpr uint32_t kPart = "part"_crc;

// Keys a too-long encoding drops: tuning values that the parts' descs supply again when missing.
constexpr uint32_t kOptionalKeys[] = {0x3FA9B96E, 0x283DEA37, 0xDE55864B, 0xD408FA96, 0x74FEE7B2,
                                      0x8EBA2BC9, 0x233B7BBA, 0x2B359A94, 0x609432CA};

// The appearance's named structures (the parts).
std::vector<Script::CComponent*> PartComponents(const Script::CStruct& structure)
{
	// The matches are gathered before any is changed, so a caller can rewrite the parts' contents
	// without disturbing the walk over the list. Unnamed structures are skipped because a part's
	// name also picks the table its desc comes from.
	std::vector<Script::CComponent*> parts;
	for (Script::CComponent* c = structure.GetHead(); c != nullptr; c = c->next)
		if (c->name != 0 && c->GetType() == Script::ESymbolType::Structure && c->value.structure != nullptr)
			parts.push_back(c);
	return parts;
}

// Clearing first drops the random request along with everything else in the part, so a second
// expansion finds nothing to pick. A null desc leaves the part in place with a desc_id of 0.
void ReplaceDesc(Script::CStruct& part, const Script::CStruct* desc)
{
	part.Clear();
	part.AddChecksum(kDescId, GetDescId(desc));
}

} // namespace
} // namespace ModelAppearanceDetail

uint32_t GetDescId(const Script::CStruct* structure)
{
	uint32_t id = 0;
	if (structure != nullptr)
		structure->GetChecksum(ModelAppearanceDetail::kDescId, &id);
	return id;
}

// The base is built fresh, not copied from `other`: the copy takes over the structure but not the
// other object's base state.
CModelAppearance::CModelAppearance(const CModelAppearance& other) : Obj::CObject(), m_structure(other.m_structure) {}

CModelAppearance& CModelAppearance::operator=(const CModelAppearance& other)
{
	if (this != &other)
		m_structure = other.m_structure;
	return *this;
}

CModelAppearance::~CModelAppearance() { m_structure.Clear(); }

bool CModelAppearance::Clear()
{
	m_structure.Clear();
	return true;
}

// Clear runs before the append, so `structure` must not be this appearance's own. Null gives an
// empty appearance and still counts as success.
bool CModelAppearance::Load(const Script::CStruct* structure, bool expand)
{
	Clear();
	if (structure != nullptr)
		m_structure.AppendStructure(structure);
	if (expand)
		ExpandRandomParts();
	return true;
}

// An unknown name returns false, but the old contents are gone by then, because Load has run with
// null.
bool CModelAppearance::LoadGlobal(uint32_t name, bool expand)
{
	const Script::CStruct* global = Script::GetStructure(name);
	Load(global, expand);
	return global != nullptr;
}

void CModelAppearance::ExpandRandomParts()
{
	using namespace ModelAppearanceDetail;
	for (Script::CComponent* c : PartComponents(m_structure))
	{
		Script::CStruct& part = *c->value.structure;
		int32_t index = 0;
		// The random flag wins over random_index when a part has both. A part with neither keeps
		// its structure untouched.
		if (part.ContainsFlag(kAppearanceRandomKey))
			ReplaceDesc(part, Cas::PickRandomUnused(c->name));
		else if (part.GetInteger(kRandomIndex, &index))
			ReplaceDesc(part, Cas::FindStructByIndex(c->name, index));
	}
}

// The pointer leads into this appearance's own structure even though the method is const. SetPart
// and "hidegeom" edit the part through it, and it must not be held across Clear, Load or Read.
Script::CStruct* CModelAppearance::GetPartStruct(uint32_t part) const
{
	Script::CStruct* found = nullptr;
	return m_structure.GetStructure(part, &found) ? found : nullptr;
}

uint32_t CModelAppearance::GetPartDescId(uint32_t part) const { return GetDescId(GetPartStruct(part)); }

// Null covers three cases: no such part, a part without desc_id, and an id that the part's table
// lacks.
Script::CStruct* CModelAppearance::GetPartDesc(uint32_t part) const
{
	const Script::CStruct* structure = GetPartStruct(part);
	uint32_t id = 0;
	if (structure == nullptr || !structure->GetChecksum(ModelAppearanceDetail::kDescId, &id))
		return nullptr;
	return Cas::FindStructByName(part, id);
}

bool CModelAppearance::GetChecksum(uint32_t key, uint32_t* out) const { return m_structure.GetChecksum(key, out); }

void CModelAppearance::SetChecksum(uint32_t key, uint32_t value) { m_structure.AddChecksum(key, value); }

void CModelAppearance::RemoveKey(uint32_t key) { m_structure.RemoveComponent(key); }

bool CModelAppearance::SetPart(uint32_t part, uint32_t desc, const Script::CStruct* params)
{
	using namespace ModelAppearanceDetail;
	// The default of 1 means the desc's colour is used. The value can become 0 only through
	// params, which is why the check below may use params without testing it for null.
	int32_t ownColour = 1;
	int32_t h = 0, s = 0, v = 0;
	if (params != nullptr)
		params->GetInteger(kAppearanceOwnColourKey, &ownColour);
	// Tested before anything is changed, so a call that asks for an own colour without full h, s
	// and v leaves the part as it was.
	if (ownColour == 0 &&
	    !(params->GetInteger("h"_crc, &h) && params->GetInteger("s"_crc, &s) && params->GetInteger("v"_crc, &v)))
		return false;

	Script::CStruct* structure = GetPartStruct(part);
	if (structure == nullptr)
	{
		Script::CStruct empty;
		m_structure.AddStructure(part, &empty);
		// `empty` ends with this block, so the pointer to work on has to come from a fresh lookup.
		structure = GetPartStruct(part);
	}
	// Read before the Clear below, which would lose it. A hidden part stays hidden when params
	// says nothing; hide_geom 0 shows it again and 1 hides it.
	bool hide = structure->ContainsFlag(kHideGeom);
	int32_t hideParam = 0;
	if (params != nullptr && params->GetInteger(kHideGeom, &hideParam))
		hide = hideParam != 0;
	structure->Clear();
	if (ownColour == 0)
	{
		structure->AddInteger(kAppearanceOwnColourKey, 0);
		structure->AddInteger("h"_crc, h);
		structure->AddInteger("s"_crc, s);
		structure->AddInteger("v"_crc, v);
	}
	structure->AddChecksum(kDescId, desc);
	if (hide)
		structure->AddChecksum(0, kHideGeom);
	return true;
}

uint32_t CModelAppearance::Write(uint8_t* buffer, uint32_t size) const
{
	if (buffer == nullptr || size == 0)
		return 0;
	// A copy is encoded, so dropping the optional keys for space never touches the live
	// appearance.
	Script::CStruct copy(m_structure);
	// The encoding ends with its own 0 byte; the appearance adds one more after it.
	uint32_t written = Script::WriteStructure(&copy, buffer, size - 1);
	// Zero means the encoding failed. Both that and an overlong result lead to one more try
	// without the optional keys.
	if (written == 0 || written > kAppearanceWriteLimit)
	{
		for (const uint32_t key : ModelAppearanceDetail::kOptionalKeys)
			copy.RemoveComponent(key);
		written = Script::WriteStructure(&copy, buffer, size - 1);
	}
	if (written == 0)
		return 0;
	// With size 100 the encoder gets 99 bytes; if it writes 40, the extra 0 goes to buffer[40] and
	// the result is 41.
	buffer[written] = 0;
	return written + 1;
}

const uint8_t* CModelAppearance::Read(const uint8_t* data, const uint8_t* end)
{
	Clear();
	const uint8_t* after = Script::ReadStructure(&m_structure, data, end);
	// The end is tested before the byte is read. A missing final 0 counts as a failed read, and
	// the second Clear makes sure that no half-read appearance remains.
	if (after == nullptr || after >= end || *after != 0)
	{
		Clear();
		return nullptr;
	}
	return after + 1;
}

bool CModelAppearance::CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script)
{
	using namespace ModelAppearanceDetail;
	using Script::Lib::ENeed;
	using Script::Lib::ReadChecksum;
	switch (name)
	{
	case "ClearPart"_crc:
		RemoveKey(ReadChecksum(params, kPart, 0, ENeed::Required));
		return true;
	case "GetPart"_crc:
	{
		// Succeeds for a part that is present even if its desc can't be found, unlike "GotPart",
		// which asks for the desc.
		const Script::CStruct* part = GetPartStruct(ReadChecksum(params, kPart, 0, ENeed::Required));
		if (part == nullptr)
			return false;
		if (Script::CStruct* results = Script::Lib::CResults(script).Target())
			results->AppendStructure(part);
		return true;
	}
	case "SetPart"_crc:
		return SetPart(ReadChecksum(params, kPart, 0, ENeed::Required),
		               ReadChecksum(params, kDescId, 0, ENeed::Required), params);
	case "GotPart"_crc:
		return GetPartDesc(ReadChecksum(params, kPart, 0, ENeed::Required)) != nullptr;
	case "PartGotFlag"_crc:
	{
		const Script::CStruct* desc = GetPartDesc(ReadChecksum(params, kPart, 0, ENeed::Required));
		return desc != nullptr && desc->ContainsFlag(ReadChecksum(params, "flag"_crc, 0, ENeed::Required));
	}
	case "GetChecksum"_crc:
	{
		const uint32_t field = ReadChecksum(params, "field"_crc, 0, ENeed::Required);
		uint32_t value = 0;
		if (!GetChecksum(field, &value))
			return false;
		Script::Lib::CResults(script).AddChecksum(field, value);
		return true;
	}
	case "SetChecksum"_crc:
		SetChecksum(ReadChecksum(params, "field"_crc, 0, ENeed::Required),
		            ReadChecksum(params, "value"_crc, 0, ENeed::Required));
		return true;
	case "hidegeom"_crc:
		if (Script::CStruct* part = GetPartStruct(ReadChecksum(params, kPart, 0)))
		{
			// Starting from the present state makes a call without hide_geom change nothing. The
			// flag is removed before it is added again, so repeated calls don't pile up copies.
			int32_t hide = part->ContainsFlag(kHideGeom) ? 1 : 0;
			if (params != nullptr)
				params->GetInteger(kHideGeom, &hide);
			part->RemoveFlag(kHideGeom);
			if (hide != 0)
				part->AddChecksum(0, kHideGeom);
		}
		return true;
	default:
		return Obj::CObject::CallMemberFunction(name, params, script);
	}
}

} // namespace Gfx
