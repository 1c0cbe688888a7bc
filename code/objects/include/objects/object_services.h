// What the object system uses of subsystems outside it, handed to its owner (object_system.h) as references when
// the program puts itself together. A subsystem this version does not build is answered by the null objects of
// null_services.h, which say so once and answer the failure value.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/math.h"

namespace Obj
{

class CCompositeObject;

// The bones of an object's skeleton (its skeleton component), for placements relative to a bone.
class IObjectSkeletons
{
public:
	virtual ~IObjectSkeletons() = default;
	// The matrix of bone `bone` of the object's skeleton; false (nothing written) when the object has no skeleton or
	// no such bone.
	virtual bool GetBoneMatrix(const CCompositeObject& object, uint32_t bone, Mth::Matrix* out) = 0;
};

struct SObjectServices
{
	IObjectSkeletons& skeletons;
};

} // namespace Obj
