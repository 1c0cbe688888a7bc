// The objects a camera state is locked to or looks at, as the composite-object manager has them: an object's
// position and orientation, whether it carries a camera component (its matrix is then in the camera axis
// convention), its model component's scale (1 when the component has no model yet), and its skeleton's bones (through
// the object services' skeletons).
//
// The screen aspect comes from a function the owner gives (the render side's viewport manager), read on every call so
// a resized screen is seen at once. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "objects/components/camera_state.h"

namespace Obj
{

class CBaseManager;
class IObjectSkeletons;

class CObjectCameraTargets final : public ICameraTargets
{
public:
	// `objects` and `skeletons` outlive this object. Without `screenAspect` the aspect is 1.
	CObjectCameraTargets(const CBaseManager& objects, IObjectSkeletons& skeletons,
	                     std::function<float()> screenAspect = {});

	// A live composite object with that identifier; false for any other object or none.
	bool FindTarget(uint32_t id, SCameraTarget* out) override;
	bool GetBoneMatrix(uint32_t id, uint32_t bone, Mth::Matrix* out) override;
	float GetScreenAspect() override;

private:
	const CBaseManager& m_objects;
	IObjectSkeletons& m_skeletons;
	std::function<float()> m_screenAspect;
};

} // namespace Obj
