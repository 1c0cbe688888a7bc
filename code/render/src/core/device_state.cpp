// The render core's owner: the shadowed device state and its defaults.
#include <cstdint>

#include "render/core/render_core.h"

namespace Vyn
{

namespace DeviceStateDetail
{
namespace
{

// Read from the device, set again and shadowed first, in this order (the
// blend factor twice).
constexpr uint32_t kReadBackStates[] = {
    Host::kRsZEnable,
    Host::kRsZFunc,
    Host::kRsZWriteEnable,
    Host::kRsFillMode,
    Host::kRsCullMode,
    Host::kRsAlphaBlendEnable,
    Host::kRsSeparateAlphaBlendEnable,
    Host::kRsBlendFactor,
    Host::kRsBlendFactor,
    Host::kRsSrcBlend,
    Host::kRsDestBlend,
    Host::kRsBlendOp,
    Host::kRsSrcBlendAlpha,
    Host::kRsDestBlendAlpha,
    Host::kRsBlendOpAlpha,
};

struct SStateValue
{
	uint32_t state;
	uint32_t value;
};

// The engine's render-state defaults, set through the device and the shadow.
constexpr SStateValue kDefaultStates[] = {
    {Host::kRsCullMode, Host::kCullCw},
    {Host::kRsDitherEnable, 1},
    {Host::kRsZFunc, Host::kCmpLessEqual},
    {Host::kRsZEnable, 1},
    {Host::kRsZWriteEnable, 1},
    {Host::kRsAlphaBlendEnable, 1},
    {Host::kRsAlphaTestEnable, 1},
    {Host::kRsAlphaRef, 0},
    {Host::kRsAlphaFunc, Host::kCmpGreater},
    {Host::kRsSrcBlend, Host::kBlendSrcAlpha},
    {Host::kRsDestBlend, Host::kBlendInvSrcAlpha},
    {Host::kRsColorWriteEnable, 15},
    {Host::kRsSeparateAlphaBlendEnable, 1},
    {Host::kRsSrcBlendAlpha, Host::kBlendOne},
    {Host::kRsDestBlendAlpha, Host::kBlendZero},
    {Host::kRsBlendOpAlpha, Host::kBlendOpAdd},
};

// Every sampler's defaults.
constexpr SStateValue kDefaultSamplerStates[] = {
    {Host::kSampAddressU, Host::kAddressWrap},
    {Host::kSampAddressV, Host::kAddressWrap},
    {Host::kSampAddressW, Host::kAddressWrap},
    {Host::kSampBorderColor, 0},
    {Host::kSampMagFilter, Host::kFilterLinear},
    {Host::kSampMinFilter, Host::kFilterLinear},
    {Host::kSampMipFilter, Host::kFilterLinear},
    {Host::kSampMipMapLodBias, 0},
    {Host::kSampMaxMipLevel, 0},
    {Host::kSampMaxAnisotropy, 4},
};

// Samplers 12-15 hold the shadow and depth maps.
constexpr uint32_t kFirstDepthSampler = 12;
constexpr uint32_t kClampedDepthSampler = 13;
constexpr uint32_t kWrappedDepthSampler = 14;
constexpr uint32_t kWhiteBorder = 0xFFFFFFFFu;

// The pixel constant the engine's shaders read as fixed tuning values.
constexpr uint32_t kTuningConstant = 142;
constexpr float kTuningValues[4] = {0.2f, 0.8f, 0.3f, 0.7f};

} // namespace
} // namespace DeviceStateDetail

CRenderCore::CRenderCore(const SRenderServices& services, const SDeviceCaps& caps)
    : m_services(services), m_device(services.device), m_caps(caps)
{
}

CRenderCore::~CRenderCore()
{
	ReleaseEngineTargets();
	for (Host::TextureHandle* texture :
	     {&m_targets.black, &m_targets.white, &m_targets.magenta, &m_targets.flatNormal, &m_targets.noise})
	{
		if (*texture)
			m_device.Release(*texture);
		*texture = {};
	}
}

void CRenderCore::ForceRenderState(uint32_t state, uint32_t value)
{
	m_device.SetRenderState(state, value);
	if (state < Host::kRenderStateCount)
		m_shadow.renderStates[state] = value;
}

void CRenderCore::ForceSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
	m_device.SetSamplerState(sampler, state, value);
	if (sampler < kShadowedSamplerCount && state < Host::kSamplerStateCount)
		m_shadow.samplerStates[sampler][state] = value;
}

void CRenderCore::SetRenderState(uint32_t state, uint32_t value)
{
	if (state < Host::kRenderStateCount && m_shadow.renderStates[state] == value)
		return;
	ForceRenderState(state, value);
}

void CRenderCore::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value)
{
	if (sampler < kShadowedSamplerCount && state < Host::kSamplerStateCount &&
	    m_shadow.samplerStates[sampler][state] == value)
		return;
	ForceSamplerState(sampler, state, value);
}

void CRenderCore::SetTexture(uint32_t stage, Host::TextureHandle texture)
{
	Host::TextureHandle* cached = nullptr;
	if (stage < Host::kPixelSamplerCount)
		cached = &m_textureCache[stage];
	else if (stage >= Host::kVertexSampler0 && stage - Host::kVertexSampler0 < Host::kVertexSamplerCount)
		cached = &m_vertexTextureCache[stage - Host::kVertexSampler0];
	if (cached != nullptr && *cached == texture)
		return;
	m_device.SetTexture(stage, texture);
	if (cached != nullptr)
		*cached = texture;
}

void CRenderCore::UnbindTextures()
{
	for (uint32_t stage = 0; stage < Host::kPixelSamplerCount; ++stage)
	{
		m_device.SetTexture(stage, {});
		m_textureCache[stage] = {};
	}
	for (uint32_t sampler = 0; sampler < Host::kVertexSamplerCount; ++sampler)
	{
		m_device.SetTexture(Host::kVertexSampler0 + sampler, {});
		m_vertexTextureCache[sampler] = {};
	}
}

Host::TextureHandle CRenderCore::GetCachedTexture(uint32_t stage) const
{
	if (stage < Host::kPixelSamplerCount)
		return m_textureCache[stage];
	if (stage >= Host::kVertexSampler0 && stage - Host::kVertexSampler0 < Host::kVertexSamplerCount)
		return m_vertexTextureCache[stage - Host::kVertexSampler0];
	return {};
}

void CRenderCore::SetVertexDeclaration(Host::DeclarationHandle declaration)
{
	if (m_declaration == declaration)
		return;
	m_device.SetVertexDeclaration(declaration);
	m_declaration = declaration;
}

void CRenderCore::SetVertexShader(Host::VertexShaderHandle shader)
{
	if (m_vertexShader == shader)
		return;
	m_device.SetVertexShader(shader);
	m_vertexShader = shader;
}

void CRenderCore::SetPixelShader(Host::PixelShaderHandle shader)
{
	if (m_pixelShader == shader)
		return;
	m_device.SetPixelShader(shader);
	m_pixelShader = shader;
}

void CRenderCore::SetBlendMode(uint32_t slot, uint32_t packed)
{
	// Each of the six states is skipped when the device holds it already (the render-state shadow). The packed
	// mode a slot remembers is not enough to skip them: a blend state set on its own since (a particle pass, a
	// material's pass) or another slot's mode changes what the device holds behind it.
	if (slot >= kBlendModeSlotCount)
		return;
	const uint32_t colour = packed >> 16;
	const uint32_t alpha = packed & 0xFFFF;
	SetRenderState(Host::kRsSrcBlend, colour >> 4 & 0xF);
	SetRenderState(Host::kRsBlendOp, colour >> 8 & 0xF);
	SetRenderState(Host::kRsDestBlend, colour & 0xF);
	SetRenderState(Host::kRsSrcBlendAlpha, alpha >> 4 & 0xF);
	SetRenderState(Host::kRsBlendOpAlpha, alpha >> 8 & 0xF);
	SetRenderState(Host::kRsDestBlendAlpha, alpha & 0xF);
	m_shadow.blendModes[slot] = packed;
}

void CRenderCore::SetDeviceStateDefaults()
{
	using namespace DeviceStateDetail;
	// The device's own values first: after a reset the device is back at its
	// defaults while the shadow still holds what was set before, and a shadow
	// that differs from the device makes later changes skip wrongly. The
	// engine's list is read and set again; every other state is read back
	// into the shadow as well, so that no entry is left stale.
	for (uint32_t state = 0; state < Host::kRenderStateCount; ++state)
		m_shadow.renderStates[state] = m_device.GetRenderState(state);
	for (uint32_t state : kReadBackStates)
		ForceRenderState(state, m_device.GetRenderState(state));

	for (const SStateValue& entry : kDefaultStates)
		ForceRenderState(entry.state, entry.value);

	for (uint32_t slot = 0; slot < kBlendModeSlotCount; ++slot)
	{
		SetBlendMode(slot, kBlendAddOneOne);
		SetBlendMode(slot, kBlendSubtractOneSrcAlpha);
		SetBlendMode(slot, kBlendAddOneOne);
	}

	for (uint32_t sampler = 0; sampler < kShadowedSamplerCount; ++sampler)
	{
		// The cache and the device agree on "nothing bound".
		m_device.SetTexture(sampler, {});
		m_textureCache[sampler] = {};
		for (uint32_t state = 0; state < Host::kSamplerStateCount; ++state)
			m_shadow.samplerStates[sampler][state] = m_device.GetSamplerState(sampler, state);
		for (uint32_t state = Host::kSampAddressU; state <= Host::kSampMaxAnisotropy; ++state)
			ForceSamplerState(sampler, state, m_device.GetSamplerState(sampler, state));
		for (const SStateValue& entry : kDefaultSamplerStates)
			ForceSamplerState(sampler, entry.state, entry.value);
	}

	// The same for the vertex samplers and the declaration, which a reset
	// also unbinds.
	for (uint32_t sampler = 0; sampler < Host::kVertexSamplerCount; ++sampler)
	{
		m_device.SetTexture(Host::kVertexSampler0 + sampler, {});
		m_vertexTextureCache[sampler] = {};
	}
	m_device.SetVertexDeclaration({});
	m_declaration = {};
	m_device.SetVertexShader({});
	m_vertexShader = {};
	m_device.SetPixelShader({});
	m_pixelShader = {};

	for (uint32_t sampler = kFirstDepthSampler; sampler < kShadowedSamplerCount; ++sampler)
	{
		if (m_caps.sm2Card)
		{
			SetSamplerState(sampler, Host::kSampAddressU, Host::kAddressClamp);
			SetSamplerState(sampler, Host::kSampAddressV, Host::kAddressClamp);
		}
		else
		{
			SetSamplerState(sampler, Host::kSampAddressU, Host::kAddressBorder);
			SetSamplerState(sampler, Host::kSampAddressV, Host::kAddressBorder);
			SetSamplerState(sampler, Host::kSampBorderColor, kWhiteBorder);
		}
	}
	SetSamplerState(kClampedDepthSampler, Host::kSampAddressU, Host::kAddressClamp);
	SetSamplerState(kClampedDepthSampler, Host::kSampAddressV, Host::kAddressClamp);
	SetSamplerState(kWrappedDepthSampler, Host::kSampAddressU, Host::kAddressWrap);
	SetSamplerState(kWrappedDepthSampler, Host::kSampAddressV, Host::kAddressWrap);
	for (uint32_t sampler = kFirstDepthSampler; sampler < kShadowedSamplerCount; ++sampler)
	{
		SetSamplerState(sampler, Host::kSampMagFilter, Host::kFilterPoint);
		SetSamplerState(sampler, Host::kSampMinFilter, Host::kFilterPoint);
		SetSamplerState(sampler, Host::kSampMipFilter, Host::kFilterNone);
	}

	m_device.SetPixelShaderConstantF(kTuningConstant, kTuningValues);
}

} // namespace Vyn
