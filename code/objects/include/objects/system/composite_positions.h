// Where composite objects stand, for the tracker's broadcasts within a radius (object_tracker.h): the position of
// the composite object that the object system's tracker finds under an identifier. Other objects have no position.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/math.h"
#include "objects/model/object_tracker.h"

namespace Obj
{

class CObjectSystem;

class CCompositeObjectPositions final : public IObjectPositions
{
public:
	explicit CCompositeObjectPositions(const CObjectSystem& objects) : m_objects(objects) {}
	bool GetObjectPosition(uint32_t id, Mth::Vector* out) override;

private:
	const CObjectSystem& m_objects;
};

} // namespace Obj
