// `Vyn::CShadowMapPass`: the draw half of the sun's two shadow maps, which the platform viewports call around
// their drawing (the entry's, over the shadow settings and the material binder).
//
// A shadow-map child viewport begins its draw with BeginShadowMap: the set-up of its map fitted to the camera the
// frame draws the parent through, the receivers' constants uploaded (UploadShadowMapConstants), the light's
// transforms on the draw copy, the map made the current one and the material binder given that map's biases and
// the shadow-rendering flags (so the casters' shadow-map states take the biases of the map being drawn).
//
// The viewport whose maps they are (it has child viewports) draws its receivers in pass variant 3 while the
// shadow-rendering flags draw shadows (BeginReceivers; the lit techniques' variant 3 samples the maps) and goes
// back to variant 0 at its end (EndReceivers). A map not drawn since the receivers last began has its shadow
// matrix cleared first, so no receiver reads a map left over from an earlier frame.
//
// Main thread only, in the draw half of a frame.
#pragma once

#include <cstdint>

#include "core/math.h"

namespace Vyn
{

class CMaterialBinder;
class CShadowSettings;

struct SShadowMapPassServices
{
	CShadowSettings& settings;
	CMaterialBinder& binder;
};

class CShadowMapPass
{
public:
	explicit CShadowMapPass(const SShadowMapPassServices& services) : m_services(services) {}

	// True while the top of the shadow-rendering flags has any of its three bits.
	bool IsDrawingShadows() const;
	// Before a shadow-map child draws map 0 or 1: `cameraView` and `cameraProjection` are the parent's camera as
	// the frame draws it; `slot` is the child's record slot (ShadowMapSlot).
	void BeginShadowMap(const Mth::Matrix& cameraView, const Mth::Matrix& cameraProjection, uint32_t map,
	                    uint32_t slot);
	// After a shadow-map child drew: the states its casters' passes changed are put back (to the map's own, colour
	// writes off), so the next pass does not put the map's states back over the next viewport's.
	void EndShadowMap();
	// Pass variant 3 while shadows are drawn (nothing otherwise).
	void BeginReceivers();
	// Pass variant 0.
	void EndReceivers();

private:
	SShadowMapPassServices m_services;
	// Bit k: map k was drawn since the receivers last began.
	uint32_t m_drawnMaps = 0;
};

} // namespace Vyn
