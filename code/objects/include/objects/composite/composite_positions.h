// Where composite objects stand, for the tracker's broadcasts within a radius (object_tracker.h): the position of
// the composite object that the tracker finds under an identifier. Other objects have no position.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "objects/model/object_tracker.h"

namespace Obj
{

class CCompositeObjectPositions final : public IObjectPositions
{
public:
	bool GetObjectPosition(uint32_t id, Mth::Vector* out) override;
};

} // namespace Obj
