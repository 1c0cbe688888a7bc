// Vyn::IModelPhysicsData: the collision data a model's collision file gave its geometry
// (render/scene/model_geometry.h). The physics side makes it; this library only keeps it and deletes it with the
// geometry.
#pragma once

namespace Vyn
{

class IModelPhysicsData
{
public:
	virtual ~IModelPhysicsData() = default;
};

} // namespace Vyn
