/*
 * Selects cameras from a script array and hands the choice to scripts in two steps. The size call
 * filters the array and stores the indices of the entries that pass; the index call then turns a
 * place in that list into an array index. The size call must therefore come first, and each
 * further one replaces the list. For close-ups with two players, a random draw can limit the
 * choice to cameras of the player in the lead. Apart from this, look-at targets can be swapped
 * between guitarist and bassist.
 */
#include "game/show/camera_cuts.h"

#include "core/crc.h"
#include "core/random.h"
#include "gel/scripting/library/lib_helpers.h"
#include "gel/scripting/loading/symbol_table.h"
#include "gel/scripting/values/array.h"
#include "gel/scripting/values/struct.h"

namespace Game
{
namespace CameraCutsDetail
{
namespace
{

using namespace Crc::literals;
using Script::CArray;
using Script::CStruct;

// A lead counts once the scaled values lie more than this apart; the leader is then preferred when the draw
// (0-99) is at most kPreferDraw.
constexpr float kClearLead = 0.5f;
// Draws 0 to 85 pass, so the leader is preferred in 86 of 100 cases.
constexpr int kPreferDraw = 85;
// Scores are scaled so that a lead of 2,500 points is the clear lead.
constexpr float kScoreScale = 0.0002f;

// The key of an entry's parameter structure, outside the template below: some compilers leave a name literal's
// immediate call inside a template body unevaluated.
constexpr uint32_t kParamsKey = "params"_crc;

// The entry's component `key`, else its `params` structure's.
template <typename TValue, typename TGetter>
bool EntryValue(const CStruct& entry, uint32_t key, TValue* out, TGetter get)
{
	if ((entry.*get)(key, out, false))
		return true;
	CStruct* params = nullptr;
	return entry.GetStructure(kParamsKey, &params, false) && params != nullptr && (params->*get)(key, out, false);
}

bool EntryChecksum(const CStruct& entry, uint32_t key, uint32_t* out)
{
	return EntryValue(entry, key, out, &CStruct::GetChecksum);
}

bool EntryInteger(const CStruct& entry, uint32_t key, int32_t* out)
{
	return EntryValue(entry, key, out, &CStruct::GetInteger);
}

// Null means that neither the entry nor its params structure has the array, which Excluded treats
// differently from an empty one.
const CArray* EntryArray(const CStruct& entry, uint32_t key)
{
	CArray* array = nullptr;
	return EntryValue(entry, key, &array, &CStruct::GetArray) ? array : nullptr;
}

// An array of another type holds no names. As an exclude list it therefore rejects nothing, and as
// an include list it rejects every target.
bool ArrayHolds(const CArray& array, uint32_t name)
{
	if (array.GetType() != Script::ESymbolType::Name)
		return false;
	for (uint32_t k = 0; k < array.GetSize(); ++k)
		if (static_cast<uint32_t>(array.GetChecksum(k)) == name)
			return true;
	return false;
}

// An entry must pass every test whose filter value is set; 0 switches a test off. Node lists are
// looked at only when there is a target node.
bool Excluded(const CStruct& entry, const SCameraCutFilter& filter, int preferred)
{
	if (filter.targetNode != 0)
	{
		// No include list admits any target, while an empty one admits none.
		const CArray* include = EntryArray(entry, "includenodes"_crc);
		if (include != nullptr && (include->GetSize() == 0 || !ArrayHolds(*include, filter.targetNode)))
			return true;
		const CArray* exclude = EntryArray(entry, "excludenodes"_crc);
		if (exclude != nullptr && ArrayHolds(*exclude, filter.targetNode))
			return true;
	}
	uint32_t value = 0;
	if (filter.name != 0 && (!EntryChecksum(entry, "name"_crc, &value) || value != filter.name))
		return true;
	// An entry without a type fails a wanted type but passes an excluded one, so the two tests
	// treat hasType in opposite ways.
	const bool hasType = EntryChecksum(entry, "type"_crc, &value);
	if (filter.includeType != 0 && (!hasType || value != filter.includeType))
		return true;
	if (filter.excludeType != 0 && hasType && value == filter.excludeType)
		return true;
	int32_t player = 0;
	// An entry that names no player suits both. With player 1 preferred, only entries marked for
	// another player drop out.
	return preferred != 0 && EntryInteger(entry, "player"_crc, &player) && player != preferred;
}

// A missing structure or key counts as 0, so if both players lack the value there is no leader.
float StatusValue(uint32_t status, uint32_t key, float scale)
{
	float value = 0.0f;
	if (const CStruct* structure = Script::GetStructure(status))
		structure->GetFloat(key, &value);
	return value * scale;
}

} // namespace
} // namespace CameraCutsDetail

// Returns 1 or 2 for the player to favour and 0 for no preference. Modes other than those listed
// leave both values at 0 and so end in 0.
int CCameraCuts::PreferredPlayer(uint32_t includeType)
{
	using namespace CameraCutsDetail;
	if (includeType != "closeup"_crc || Script::GetInteger("current_num_players"_crc) != 2)
		return 0;
	const uint32_t mode = Script::GetChecksum("game_mode"_crc);
	float a = 0.0f;
	float b = 0.0f;
	if (mode == "p2_faceoff"_crc || mode == "p2_pro_faceoff"_crc)
	{
		// Scores of 12,000 and 9,000 become 2.4 and 1.8, a lead of 0.6 that counts; 11,000 against
		// 9,000 gives 0.4 and does not.
		a = StatusValue("player1_status"_crc, "score"_crc, kScoreScale);
		b = StatusValue("player2_status"_crc, "score"_crc, kScoreScale);
	}
	else if (mode == "p2_battle"_crc || mode == "p1_career"_crc)
	{
		// Health is compared unscaled, so a difference of more than 0.5 is a clear lead.
		a = StatusValue("player1_status"_crc, "current_health"_crc, 1.0f);
		b = StatusValue("player2_status"_crc, "current_health"_crc, 1.0f);
	}
	if (a - b > kClearLead)
		return m_random.Rnd(100) <= kPreferDraw ? 1 : 0;
	if (b - a > kClearLead)
		return m_random.Rnd(100) <= kPreferDraw ? 2 : 0;
	return 0;
}

int CCameraCuts::Filter(const SCameraCutFilter& filter)
{
	using namespace CameraCutsDetail;
	// Decided once before the loop, so all entries are judged against the same draw. Repeating the
	// same filter can still give a different list.
	const int preferred = PreferredPlayer(filter.includeType);
	// Reset before the array is checked, so a missing or unsuitable array leaves an empty list and
	// not the previous one.
	m_count = 0;
	const CArray* cameras = Script::GetArray(filter.cameraArray);
	if (cameras == nullptr || cameras->GetType() != Script::ESymbolType::Structure)
		return 0;
	// Ends when the list is full; cameras further along the array are then not considered.
	for (uint32_t k = 0; k < cameras->GetSize() && m_count < kMaxCameraCuts; ++k)
	{
		const CStruct* entry = cameras->GetStructure(k);
		// Stores the position in the camera array. If only entries 1 and 3 of five pass, the list
		// holds 1 and 3 and the count is 2.
		if (entry != nullptr && !Excluded(*entry, filter, preferred))
			m_list[static_cast<size_t>(m_count++)] = static_cast<int32_t>(k);
	}
	return m_count;
}

bool CCameraCuts::ScriptGetArraySize(Script::CStruct* params, Script::CScript* script)
{
	using namespace CameraCutsDetail;
	using Script::Lib::ReadChecksum;
	// Optional parameters that are absent read as 0, which Excluded takes as no condition.
	const SCameraCutFilter filter{
	    .cameraArray = ReadChecksum(params, "camera_array"_crc, 0, Script::Lib::ENeed::Required),
	    .targetNode = ReadChecksum(params, "target_node"_crc, 0),
	    .name = ReadChecksum(params, "name"_crc, 0),
	    .includeType = ReadChecksum(params, "includetype"_crc, 0),
	    .excludeType = ReadChecksum(params, "excludetype"_crc, 0),
	};
	Script::Lib::CResults(script).AddInteger("array_size"_crc, Filter(filter));
	return true;
}

bool CCameraCuts::ScriptGetCameraIndex(Script::CStruct* params, Script::CScript* script)
{
	using namespace CameraCutsDetail;
	const int32_t place = Script::Lib::ReadInteger(params, "newindex"_crc, -1, Script::Lib::ENeed::Required);
	// The place is checked against the count of the latest filter run. A missing newindex reads as
	// -1 and fails here too, without a result being set.
	if (place < 0 || place >= m_count)
		return false;
	// The result uses the parameter's name but has another meaning: with a list of 1 and 3,
	// newindex 1 comes back as 3.
	Script::Lib::CResults(script).AddInteger("newindex"_crc, m_list[static_cast<size_t>(place)]);
	return true;
}

bool CCameraCuts::ScriptSwapLookAts(Script::CStruct* params, Script::CScript*)
{
	using namespace CameraCutsDetail;
	CStruct* camera = Script::Lib::ReadStructure(params, "camparams"_crc, Script::Lib::ENeed::Required);
	const CStruct* status = Script::GetStructure("player1_status"_crc);
	uint32_t member = 0;
	// Only a player 1 who plays the bassist needs the swap; in all other cases the camera stays as
	// it is and the call still returns true.
	if (camera == nullptr || status == nullptr || !status->GetChecksum("band_member"_crc, &member) ||
	    member != "bassist"_crc)
		return true;
	// The target can sit at several levels, so the swap is applied to the camera, to its params
	// and to the cam1 and cam2 shots inside those. Levels that are absent are skipped.
	CFuncs::SwapLookAt(*camera);
	CStruct* inner = nullptr;
	if (camera->GetStructure("params"_crc, &inner) && inner != nullptr)
	{
		CFuncs::SwapLookAt(*inner);
		for (const uint32_t key : {"cam1"_crc, "cam2"_crc})
		{
			CStruct* shot = nullptr;
			if (inner->GetStructure(key, &shot) && shot != nullptr)
				CFuncs::SwapLookAt(*shot);
		}
	}
	return true;
}

std::span<const Script::SFunctionRow> CCameraCuts::Rows()
{
	// Static, because the returned span only refers to the rows and they must outlive the call.
	static const Script::SFunctionRow rows[] = {
	    {"CameraCut_GetArraySize", Script::Member<&CCameraCuts::ScriptGetArraySize>()},
	    {"CameraCut_GetCameraIndex", Script::Member<&CCameraCuts::ScriptGetCameraIndex>()},
	    {"CameraCut_SwapLookAts", Script::Member<&CCameraCuts::ScriptSwapLookAts>()},
	};
	return rows;
}

} // namespace Game

// Adds no target to a structure that has none.
void CFuncs::SwapLookAt(Script::CStruct& camera)
{
	using namespace Crc::literals;
	uint32_t target = 0;
	if (!camera.GetChecksum("lookat"_crc, &target))
		return;
	// Only guitarist turns into bassist; any other target, not just bassist, becomes guitarist.
	// Two calls therefore restore the first value only if it was one of these two.
	camera.AddChecksum("lookat"_crc, target == "guitarist"_crc ? "bassist"_crc : "guitarist"_crc);
}
