// Small geometric helpers beside the animation code: a quaternion's Euler angles (the constraint-bone node), a
// point-in-box test and a segment-against-box test. Any thread; no state.
#pragma once

#include "core/math.h"

namespace Anm
{

// Euler angles in radians of q = (x, y, z, w), not required to be normalised; w of the result is 1.
Mth::Vector& QuatToEuler(Mth::Vector& out, const Mth::Quat& q);
// min <= p <= max on x, y and z (both bounds inclusive); false with any NaN.
bool PointInBox(const Mth::Vector& point, const Mth::Vector& max, const Mth::Vector& min);
// Whether the segment from `first` to `second` touches the box: an end inside, or the segment entering through a
// face strictly inside the face's other two ranges.
bool SegmentHitsBox(const Mth::Vector& first, const Mth::Vector& second, const Mth::Vector& max,
                    const Mth::Vector& min);

// The text the script value printer shows as a type name.
inline constexpr const char* kTypeNameText = "(Hey, don't use GetTypeName on the CD!)";

} // namespace Anm
