// The object system's null services: what answers in place of a subsystem that this version does not build. Each
// says so once ("<service>: not built in this version", see core/log_once.h) and answers the failure value;
// NullObjectServices holds one of each for an owner made without the real ones.
//
// Main thread only.
#pragma once

#include "objects/object_services.h"

namespace Obj
{

// Skeleton components are not built: no object has bones.
class CNullSkeletons final : public IObjectSkeletons
{
public:
	bool GetBoneMatrix(const CCompositeObject& object, uint32_t bone, Mth::Matrix* out) override;
};

// One null object of each service, for as long as the holder lives.
struct SNullObjectServices
{
	CNullSkeletons skeletons;

	SObjectServices Services() { return {skeletons}; }
};

} // namespace Obj
