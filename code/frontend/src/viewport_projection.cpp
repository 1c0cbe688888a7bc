/*
 * Projects through the manager's active viewport 0, turning a world point into screen position,
 * depth and scale, or a distance ahead of the camera into a depth. Without such a viewport, or
 * when it has no camera, both calls return false and leave the output untouched.
 */
#include "frontend/viewport_projection.h"

#include "render/core/viewport_manager.h"

namespace Front
{

Vyn::CViewport* CViewportElementProjection::Viewport() const
{
	Vyn::CViewport* viewport = m_viewports.GetActiveViewport(0);
	return viewport != nullptr && viewport->GetCamera() != nullptr ? viewport : nullptr;
}

bool CViewportElementProjection::ProjectPoint(const Mth::Vector& world, SProjectedPoint* out)
{
	Vyn::CViewport* viewport = Viewport();
	if (viewport == nullptr)
		return false;
	Vyn::SScreenPoint screen;
	const float scale = viewport->TransformToScreen(world, screen, true);
	*out = SProjectedPoint{.x = screen.x, .y = screen.y, .depth = screen.depth, .scale = scale};
	return true;
}

bool CViewportElementProjection::DepthInFront(float distance, float* depth)
{
	Vyn::CViewport* viewport = Viewport();
	if (viewport == nullptr)
		return false;
	// The camera looks down its -z axis.
	Vyn::SScreenPoint screen;
	// A distance of 10 becomes the camera-space point (0, 0, -10); false marks it as such, where
	// ProjectPoint passes true for world space.
	viewport->TransformToScreen(Mth::Vector(0.0f, 0.0f, -distance, 1.0f), screen, false);
	*depth = screen.depth;
	return true;
}

} // namespace Front
