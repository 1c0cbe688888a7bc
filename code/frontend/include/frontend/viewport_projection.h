// Screen elements anchored in 3D: their points land where the camera of the first active viewport shows them (as
// floating labels place theirs); nothing is projected while that viewport has no camera. Main thread only.
#pragma once

#include "frontend/frontend_services.h"

namespace Vyn
{
class CViewport;
class CViewportManager;
} // namespace Vyn

namespace Front
{

class CViewportElementProjection final : public IElementProjection
{
public:
	explicit CViewportElementProjection(const Vyn::CViewportManager& viewports) : m_viewports(viewports) {}
	bool ProjectPoint(const Mth::Vector& world, SProjectedPoint* out) override;
	bool DepthInFront(float distance, float* depth) override;

private:
	Vyn::CViewport* Viewport() const;

	const Vyn::CViewportManager& m_viewports;
};

} // namespace Front
