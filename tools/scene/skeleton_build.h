// The skeleton file (".ske") of a scene's bones (gltf_scene.h: SScene::bones), big-endian: a 48-byte header
// {u16 version 1, u16 header size 48, u32 bone count N, two words 0, the offsets of the eight tables}, then the
// tables in header order: bone-name checksums, parent-name checksums (0 for the root), the bones' names again (the
// table animation tools read), mirror indices (the bone whose name swaps a final "_l" and "_r", -1 for none), the
// level-of-detail bytes, the inverse bind matrices (16 floats each, row by row), and the bind-pose translations
// (x, y, z, 1) and rotations, N + 2 of each (the last two the identity, as animation reads N + 2 at a time). A
// stored rotation is the conjugate of the rotation the bone applies (x, y, z negated): the skeleton build turns
// it into the bone's matrix through its conjugate. Tables start on 16-byte boundaries. Bones are written in the
// order given, which puts parents before children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gltf_scene.h"

namespace SceneTool
{

inline constexpr uint32_t kSkeletonHeaderBytes = 48;

// False, with `error` set, for no bones, more than kMaxBones, or a parent that does not come before its child.
bool BuildSkeletonFile(const std::vector<SBone>& bones, std::vector<uint8_t>& out, std::string& error);

} // namespace SceneTool
