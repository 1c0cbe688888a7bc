/*
 * Reports skeletons as unavailable for a bone-matrix request and returns false, leaving the output
 * matrix unwritten.
 */
#include "objects/null_services.h"

#include "core/log_once.h"

namespace Obj
{

bool CNullSkeletons::GetBoneMatrix(const CCompositeObject&, uint32_t, Mth::Matrix*)
{
	Core::LogUnavailable(Core::LogChannel::Object, Core::Unavailable::NotBuilt, "skeletons",
	                     "no object has bones to place things at");
	return false;
}

} // namespace Obj
