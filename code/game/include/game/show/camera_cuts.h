// The camera cuts of the playing screen: the scripts choose the next shot from a global array of camera
// descriptions. CameraCut_GetArraySize filters the array into the cut list (the positions of the entries that fit)
// and CameraCut_GetCameraIndex reads a position back; the scripts then draw an index below the size and put that
// entry's camera on the viewport.
//
//   CameraCut_GetArraySize camera_array [target_node] [name] [includetype] [excludetype]
//                                     filters; writes array_size = the list's length
//   CameraCut_GetCameraIndex newindex writes newindex = the array position at that place of the list; false (nothing
//                                     written) for a place outside the list
//   CameraCut_SwapLookAts camparams   when player 1 plays bass, the look-at targets of camparams, of its params
//                                     and of their cam1 and cam2 swap guitarist for bassist (in place)
//
// An entry is kept unless: target_node is given and its `includenodes` array is empty or lacks it, or its
// `excludenodes` holds it; name is given and the entry's differs (or it has none); includetype is given and its
// `type` differs (or it has none); excludetype equals its `type`; or a preferred player exists and its integer
// `player` differs. Each key is read from the entry, else from the entry's `params`. In two-player close-ups the
// player who is clearly ahead (by score in face-offs, by meter in battles and careers: more than 0.5 apart after
// scaling) is preferred in 86 of 100 draws of the random source's first stream.
//
// The list holds at most 100 positions: further entries that fit are not listed. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gel/scripting/loading/script_functions.h"

namespace Mth
{
class CRandom;
} // namespace Mth

namespace Game
{

inline constexpr int kMaxCameraCuts = 100;

struct SCameraCutFilter
{
	uint32_t cameraArray = 0;
	// 0: not given.
	uint32_t targetNode = 0;
	uint32_t name = 0;
	uint32_t includeType = 0;
	uint32_t excludeType = 0;
};

class CCameraCuts
{
public:
	explicit CCameraCuts(Mth::CRandom& random) : m_random(random) {}

	// The player to prefer for close-ups of two players (1 or 2), or 0; draws from the random source only when one
	// is clearly ahead.
	int PreferredPlayer(uint32_t includeType);
	// Fills the list from the global array; its new length (0 when the array does not exist).
	int Filter(const SCameraCutFilter& filter);
	std::span<const int32_t> List() const { return {m_list.data(), static_cast<size_t>(m_count)}; }

	// ---- Script functions (Rows binds them)
	bool ScriptGetArraySize(Script::CStruct* params, Script::CScript* script);
	bool ScriptGetCameraIndex(Script::CStruct* params, Script::CScript* script);
	bool ScriptSwapLookAts(Script::CStruct* params, Script::CScript* script);
	static std::span<const Script::SFunctionRow> Rows();

private:
	Mth::CRandom& m_random;
	std::array<int32_t, kMaxCameraCuts> m_list{};
	int m_count = 0;
};

} // namespace Game

namespace CFuncs
{

// The look-at swap of one structure: a `lookat` of guitarist becomes bassist, any other becomes guitarist; a
// structure without one is left alone.
void SwapLookAt(Script::CStruct& camera);

} // namespace CFuncs
