// Gfx::CModelAppearance: a character's look as data. One structure maps each part name (checksum) to a small part
// structure: the chosen desc ("desc_id"), an optional colour shift ("h", "s", "v" with the own-colour key at 0) and
// a "hide_geom" flag. Each part's choices ("descs") live in a global script array named after the part, of desc
// structures told apart by "desc_id" (Cas::FindStructByName). The model builder (model_builder.h) reads an
// appearance to put a model together; scripts edit one through its member functions (CallMemberFunction).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gel/scripting/values/struct.h"
#include "objects/model/object.h"

namespace Gfx
{

// Part-structure keys the scripts know by checksum only.
inline constexpr uint32_t kAppearanceOwnColourKey = 0x0A52C339; // 0: the part has its own colour shift
inline constexpr uint32_t kAppearanceRandomKey = 0xD81C03B0;    // the desc is chosen at random on expansion
// An encoded appearance longer than this is written again without the optional keys below.
inline constexpr uint32_t kAppearanceWriteLimit = 700;

class CModelAppearance final : public Obj::CObject
{
public:
	CModelAppearance() = default;
	CModelAppearance(const CModelAppearance& other);
	CModelAppearance& operator=(const CModelAppearance& other);
	~CModelAppearance() override;

	bool Clear();
	// Clears, then copies `structure` in (null: stays empty); with `expand` the random parts are resolved.
	bool Load(const Script::CStruct* structure, bool expand);
	// The same with the global structure `name` (false when there is none).
	bool LoadGlobal(uint32_t name, bool expand);
	// Each part that asks for a random desc (kAppearanceRandomKey) or a desc by "random_index" gets that desc's
	// "desc_id" (0 when its table has none).
	void ExpandRandomParts();

	Script::CStruct* GetPartStruct(uint32_t part) const;
	// The desc the part's "desc_id" names in the global array named after the part; null when either is missing.
	Script::CStruct* GetPartDesc(uint32_t part) const;
	// The part's "desc_id", 0 when the part or the key is missing.
	uint32_t GetPartDescId(uint32_t part) const;
	bool GetChecksum(uint32_t key, uint32_t* out) const;
	void SetChecksum(uint32_t key, uint32_t value);
	void RemoveKey(uint32_t key);
	// Chooses `desc` for `part` (made when missing), keeping its hidden flag unless `params` give "hide_geom", and
	// storing a colour shift only when `params` hold the own-colour key at 0 (then "h", "s" and "v" are needed:
	// false without them, the part unchanged).
	bool SetPart(uint32_t part, uint32_t desc, const Script::CStruct* params);

	// The structure's byte encoding and a terminating 0 in `buffer`: the bytes written, 0 when it does not fit.
	// An encoding longer than kAppearanceWriteLimit is made again without the optional keys.
	uint32_t Write(uint8_t* buffer, uint32_t size) const;
	// Replaces the appearance with the encoded one at [data, end): the position after its terminating 0, null
	// (the appearance cleared) when the data is refused.
	const uint8_t* Read(const uint8_t* data, const uint8_t* end);

	const Script::CStruct& Structure() const { return m_structure; }

	// ClearPart, GetPart, SetPart, GotPart, PartGotFlag, GetChecksum, SetChecksum, hidegeom; other names go to
	// the object.
	bool CallMemberFunction(uint32_t name, Script::CStruct* params, Script::CScript* script) override;

private:
	Script::CStruct m_structure;
};

// A structure's "desc_id", 0 when it has none.
uint32_t GetDescId(const Script::CStruct* structure);

} // namespace Gfx
