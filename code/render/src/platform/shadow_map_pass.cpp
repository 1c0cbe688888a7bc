/*
 * Brackets the drawing of shadow maps and then of the surfaces that receive them. BeginShadowMap
 * installs one map's transforms, constants and biases and sets its bit in m_drawnMaps;
 * EndShadowMap pops the restore stack. BeginReceivers uses and clears those bits, so the maps must
 * come before it, and EndReceivers returns the shader pass type to 0.
 */
#include "render/platform/shadow_map_pass.h"

#include "render/core/effect_pass_state.h"
#include "render/core/render_core.h"
#include "render/core/shadow_projection.h"
#include "render/core/shadow_settings.h"
#include "render/platform/material_bind.h"

namespace Vyn
{

namespace ShadowMapPassDetail
{
namespace
{

constexpr uint32_t kShadowKinds = kShadowFlagSkin | kShadowFlagNonSkin | kShadowFlagEnv;
// The vertex registers of each map's shadow matrix.
constexpr uint32_t kShadowMatrixRegister[kShadowMapCount] = {144, 148};

} // namespace
} // namespace ShadowMapPassDetail

bool CShadowMapPass::IsDrawingShadows() const
{
	return (m_services.settings.GetShadowRenderingFlags() & ShadowMapPassDetail::kShadowKinds) != 0;
}

void CShadowMapPass::BeginShadowMap(const Mth::Matrix& cameraView, const Mth::Matrix& cameraProjection, uint32_t map,
                                    uint32_t slot)
{
	if (map >= kShadowMapCount)
		return;
	CShadowSettings& settings = m_services.settings;
	const SShadowInstall install = SetupShadowMapTransforms(settings, cameraView, cameraProjection, true, map, slot);
	UploadShadowMapConstants(m_services.binder.GetPasses(), install, map);
	settings.SetCurrentShadowMap(static_cast<int32_t>(map));
	SShadowState state;
	state.renderingFlags = settings.GetShadowRenderingFlags();
	// The biases belong to this map, so the state is rebuilt for each map begun.
	for (uint32_t bias = 0; bias < kShadowBiasCount; ++bias)
		state.bias[bias] = settings.GetShadowMapBias(map, bias);
	m_services.binder.SetShadowState(state);
	m_drawnMaps |= 1u << map;
}

void CShadowMapPass::EndShadowMap() { m_services.binder.GetPasses().PopRestoreStack(); }

void CShadowMapPass::BeginReceivers()
{
	if (!IsDrawingShadows())
		return;
	Host::IGraphicsDevice& device = m_services.binder.GetPasses().GetCore().GetDevice();
	static constexpr float kNoMap[16] = {};
	for (uint32_t map = 0; map < kShadowMapCount; ++map)
	{
		// Blanks the matrix of a map that was not begun, so receivers do not use a stale one: with
		// only bit 0 set, the four registers from 148 get zeros.
		if ((m_drawnMaps & 1u << map) == 0)
			device.SetVertexShaderConstantF(ShadowMapPassDetail::kShadowMatrixRegister[map], kNoMap);
	}
	// Cleared so that the next round counts only its own maps.
	m_drawnMaps = 0;
	m_services.binder.GetPasses().SetShaderPassType(kPassVariantNearShadow);
}

void CShadowMapPass::EndReceivers() { m_services.binder.GetPasses().SetShaderPassType(0); }

} // namespace Vyn
