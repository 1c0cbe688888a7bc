// Pose tension: how far each bone of a pose has moved from a first reference pose towards a second one, 0 at the
// first and 1 at the second (rotation and translation shares added and clamped to 0..1). A bone whose two
// references agree (rotations with a dot product within 0.0001 of 1, translations within 0.0001 squared) adds
// nothing for that part. Any thread; no state.
#pragma once

#include <span>

#include "core/math.h"

namespace Anm
{

struct CPoseBuffer;

// |u - w|^2 / (|u - w|^2 + |v - w|^2) over four components; 0 when u . v is within 0.0001 of 1 or the sum is below
// 1e-11.
float QuatTensionRatio(const Mth::Quat& u, const Mth::Quat& v, const Mth::Quat& w);
// The same over three components; 0 when |u - v|^2 is at most 0.0001.
float PositionTensionRatio(const Mth::Vector& u, const Mth::Vector& v, const Mth::Vector& w);
// For each bone below the size of `weights` (at most the pose's slots): the two ratios of `current` between `first`
// and `second`, added and clamped to 0..1 (a NaN gives 0).
void ComputeTensionWeights(const CPoseBuffer& first, const CPoseBuffer& second, const CPoseBuffer& current,
                           std::span<float> weights);

} // namespace Anm
