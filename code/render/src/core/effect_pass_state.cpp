// Applying effect passes: constants, render and sampler states, engine
// textures and shaders, the pixel-constant redirect and the per-frame
// constants.
#include "render/core/effect_pass_state.h"

#include <algorithm>
#include <cstring>

#include "core/crc.h"
#include "render/core/render_target.h"

namespace Vyn
{
namespace EffectPassStateDetail
{
namespace
{

// A matrix as four constant registers, rows first.
void MatrixToFloats(const Mth::Matrix& m, float out[16])
{
	// Element [row][column] lands at word row * 4 + column, so row 2 fills words 8 to 11. The
	// kGlobalInvViewAt case below relies on this layout.
	for (int row = 0; row < 4; ++row)
		for (int column = 0; column < 4; ++column)
			out[row * 4 + column] = m[row][column];
}

void SetVector(float out[4], float x, float y, float z, float w)
{
	out[0] = x;
	out[1] = y;
	out[2] = z;
	out[3] = w;
}

// The floats of `count` registers from word `offset` of a material's block;
// empty when the block does not hold them all.
std::span<const float> BlockRegisters(std::span<const float> block, uint32_t offset, uint32_t count)
{
	// The offset counts single floats while the count is in registers: offset 8 with count 2 needs
	// words 8 to 15, so a block of at least 16 floats.
	const size_t words = static_cast<size_t>(count) * 4;
	// The first test keeps the subtraction in the second from wrapping below zero, so the two must
	// stay in this order.
	if (offset > block.size() || words > block.size() - offset)
		return {};
	return block.subspan(offset, words);
}

// Global-parameter name checksums.
constexpr uint32_t kGlobalWorld = 0x2d0f0e96;           // g_World
constexpr uint32_t kGlobalWorldView = 0x8f4ba75a;       // g_WorldView
constexpr uint32_t kGlobalWorldViewProj = 0x65454fd0;   // g_WorldViewProj
constexpr uint32_t kGlobalViewProj = 0x9637d6bc;        // g_ViewProj
constexpr uint32_t kGlobalInvView = 0x2809e0b7;         // g_InvView
constexpr uint32_t kGlobalInvViewAt = 0x36c3a715;       // the inverse view's third row
constexpr uint32_t kGlobalBoundsMatrix = 0x0f25f842;    // redirect 1025
constexpr uint32_t kGlobalShadowMatrix = 0xbbc95917;    // redirect 1026
constexpr uint32_t kGlobalTime = 0xaf5f7efd;            // g_Time, redirect 155
constexpr uint32_t kGlobalViewport = 0x87aab7e0;        // g_Viewport, redirect 154
constexpr uint32_t kGlobalShadowIntensity = 0x40bcd1ad; // redirect 142
constexpr uint32_t kGlobalUniformScale = 0x0a3dbfa1;    // redirect 137
constexpr uint32_t kGlobalShadowSetup = 0x22573a82;     // redirect 140
constexpr uint32_t kGlobalExtra = 0x7148a457;           // redirect 1024
constexpr uint32_t kGlobalDistanceFog = Crc::NameChecksum("g_DistanceFog");
constexpr uint32_t kGlobalDistanceFogColour = Crc::NameChecksum("g_DistanceFogColour");
constexpr uint32_t kGlobalLight176 = 0x9f800757;
constexpr uint32_t kGlobalLight177 = 0x7d09c02a;
constexpr uint32_t kGlobalLight178 = 0x2992195f;
constexpr uint32_t kGlobalLight179 = 0x493b1ffa;
constexpr uint32_t kGlobalLight188 = 0x59f5f371;
constexpr uint32_t kGlobalLight189 = 0x92a920d4;
constexpr uint32_t kGlobalLight190 = 0x143d527a;
constexpr uint32_t kGlobalLight191 = 0xdf6181df;

} // namespace
} // namespace EffectPassStateDetail

// The codes 1 to 5 are the ones ParticleBlend switches on; 0 stands for a name not listed here.
// The labels are computed at compile time, so two names with the same checksum would not build.
uint32_t GetBlendMode(uint32_t nameChecksum)
{
	switch (nameChecksum)
	{
	case Crc::NameChecksum("add"):
		return 1;
	case Crc::NameChecksum("sub"):
	case Crc::NameChecksum("subtract"):
		return 2;
	case Crc::NameChecksum("blend"):
		return 3;
	case Crc::NameChecksum("modulate"):
		return 4;
	case Crc::NameChecksum("brighten"):
		return 5;
	default:
		return 0;
	}
}

// Each result holds the code, then source factor, operation and destination factor. With "blend"
// and a source alpha of 0.25 the target becomes 0.25 * source + 0.75 * target.
SParticleBlend ParticleBlend(uint32_t blendName)
{
	const uint32_t code = GetBlendMode(blendName);
	switch (code)
	{
	case 1:
		return {code, Host::kBlendSrcAlpha, Host::kBlendOpAdd, Host::kBlendOne};
	case 2:
		// The reversed subtraction takes the source from the target: target - source * alpha.
		return {code, Host::kBlendSrcAlpha, Host::kBlendOpRevSubtract, Host::kBlendOne};
	case 3:
		return {code, Host::kBlendSrcAlpha, Host::kBlendOpAdd, Host::kBlendInvSrcAlpha};
	case 4:
		// The source colour drops out here and the target is scaled by the source alpha alone.
		return {code, Host::kBlendZero, Host::kBlendOpAdd, Host::kBlendSrcAlpha};
	case 5:
		return {code, Host::kBlendDestColor, Host::kBlendOpAdd, Host::kBlendOne};
	default:
		// An unknown name writes the source unchanged over the target.
		return {0, Host::kBlendOne, Host::kBlendOpAdd, Host::kBlendZero};
	}
}

CEffectPassState::CEffectPassState(const SEffectPassServices& services)
    : m_core(services.core), m_shaders(services.shaders), m_viewport(services.viewport), m_clock(services.clock)
{
	const SDeviceCaps& caps = m_core.GetCaps();
	// A size of 0 counts as 1, which keeps the reciprocals below finite. A 1280 by 720 buffer
	// gives 1280, 720, 1/1280 and 1/720.
	const float width = static_cast<float>(std::max(caps.width, 1u));
	const float height = static_cast<float>(std::max(caps.height, 1u));
	EffectPassStateDetail::SetVector(m_backBuffer, width, height, 1.0f / width, 1.0f / height);
	m_bounds.Zero();
}

void CEffectPassState::SetShaderPassType(uint32_t type)
{
	// The type indexes a technique's variants without a further check in ApplyPass and
	// BindMaterialPass, so an out-of-range value is dropped here.
	if (type >= kShaderPassTypeCount || type == m_passType)
		return;
	// The last material was bound with the old type's variant; forgetting it makes the next
	// BindMaterialPass bind the new variant even for the same material.
	m_lastMaterial = nullptr;
	m_passType = type;
}

void CEffectPassState::ApplyPass(const sTechnique& technique, uint32_t pass, std::span<const float> vertexBlock,
                                 std::span<const float> pixelBlock)
{
	using EffectPassStateDetail::BlockRegisters;
	if (pass >= technique.passCount || technique.passes == nullptr)
		return;
	const sPass& record = technique.passes[pass];
	// The record follows the pass index, while the variant follows the pass type alone.
	const sPassVariant& variant = technique.variants[m_passType];
	Host::IGraphicsDevice& device = m_core.GetDevice();

	if (!vertexBlock.empty())
	{
		for (uint32_t i = 0; i < variant.vertexConstantMapCount; ++i)
		{
			const sConstantMap& entry = variant.vertexConstantMap[i];
			// An entry that reaches past the block is skipped whole, and its registers keep what
			// they held.
			const std::span<const float> values = BlockRegisters(vertexBlock, entry.offsetOrSlot, entry.count);
			if (!values.empty())
				device.SetVertexShaderConstantF(entry.registerOrSampler, values);
		}
	}
	if (!pixelBlock.empty())
	{
		for (uint32_t i = 0; i < variant.pixelConstantMapCount; ++i)
		{
			const sConstantMap& entry = variant.pixelConstantMap[i];
			const std::span<const float> values = BlockRegisters(pixelBlock, entry.offsetOrSlot, entry.count);
			// Pixel values take the redirecting path, so a register the engine keeps for itself is
			// stored instead of sent. Vertex values above go straight to the device.
			if (!values.empty())
				SetPixelShaderConstants(entry.registerOrSampler, values.data(), entry.count);
		}
	}

	// The previous pass's states must be undone before the loop below saves the current ones.
	// Otherwise the stack would hold that pass's values as the ones to return to.
	PopRestoreStack();
	const SStateShadow& shadow = m_core.GetShadow();
	// The loader refuses a pass with more states than the stack holds; a
	// record made otherwise still never writes past it.
	const uint32_t stateCount = std::min(record.renderStateCount, kRenderStateRestoreCapacity);
	for (uint32_t i = 0; i < stateCount; ++i)
	{
		const sRenderStateEntry& entry = record.renderStates[i];
		const uint32_t current = entry.state < Host::kRenderStateCount ? shadow.renderStates[entry.state]
		                                                               : device.GetRenderState(entry.state);
		// A state listed twice is saved twice, the second time with the first entry's value.
		// Popping in reverse order still ends at the original.
		m_restore[m_restoreCount++] = {entry.state, current};
		m_core.SetRenderState(entry.state, entry.value);
	}

	// Sampler states are not put on the restore stack, so they stay in force until something sets
	// them again.
	for (uint32_t i = 0; i < variant.samplerStateCount; ++i)
	{
		const sSamplerStateEntry& entry = variant.samplerStates[i];
		m_core.SetSamplerState(entry.sampler, entry.state, entry.value);
	}

	// The pass's fixed constants come after the material's mapped ones, so they win where both
	// name the same register.
	for (uint32_t i = 0; i < record.vertexConstantCount; ++i)
	{
		const sConstantValue& value = record.vertexConstants[i];
		if (value.data != nullptr)
			device.SetVertexShaderConstantF(value.firstRegister,
			                                {value.data, static_cast<size_t>(value.registerCount) * 4});
	}
	for (uint32_t i = 0; i < record.pixelConstantCount; ++i)
	{
		const sConstantValue& value = record.pixelConstants[i];
		if (value.data != nullptr)
			SetPixelShaderConstants(value.firstRegister, value.data, value.registerCount);
	}

	ApplyEngineTextures(record);
	ApplyShaders(variant);
}

// Binds pass 0 of a material's technique for the current, shadow or depth pass. Returns true when
// the call treated the material as new and bound it whole, false when only the global parameters
// were refreshed.
bool CEffectPassState::BindMaterialPass(EMaterialPass which, const SMaterialPass& pass, IPassTextures& textures)
{
	// A material replaces whatever BindTechnique set, so RebindTechniqueGlobals must do nothing
	// from here on.
	m_boundTechnique = nullptr;
	const uint32_t before = m_passType;
	const bool shadowMap = which == EMaterialPass::Shadow;
	if (which != EMaterialPass::Current)
		SetShaderPassType(shadowMap ? kPassVariantShadowMap : kPassVariantDepth);
	const sTechnique* technique = pass.technique;
	// Globals are sent even for a material that is already bound, because the draw's matrices can
	// differ between two draws of it.
	if (technique != nullptr)
		BindGlobalParameters(*technique, 0);
	// A change of pass type above has forgotten the material bound last, so the variant is bound whole.
	const bool whole = shadowMap || m_lastMaterial != pass.material;
	if (whole)
	{
		// A shadow bind is always whole and is not remembered, so it never lets a later bind be
		// skipped.
		if (!shadowMap)
			m_lastMaterial = pass.material;
		if (technique != nullptr)
		{
			textures.BindTextures(technique->variants[m_passType], !shadowMap);
			ApplyPass(*technique, 0, pass.vertexBlock, pass.pixelBlock);
		}
	}
	// A shadow bind ends at type 0 whatever was in force, the other at the type found on entry. If
	// this changes the type it also forgets the material, so a repeated depth bind from another
	// type is whole each time.
	if (which != EMaterialPass::Current)
		SetShaderPassType(shadowMap ? 0 : before);
	return whole;
}

// ApplyPass runs without blocks here, so the variant's constant maps are not used. The technique
// is kept by address and must stay alive until another bind or ResetShaders drops it.
void CEffectPassState::BindTechnique(const sTechnique& technique, uint32_t pass)
{
	// Globals go first, so a fixed constant of the pass wins on a shared register. A value the
	// pass redirects reaches the shaders only at a later global bind.
	BindGlobalParameters(technique, pass);
	ApplyPass(technique, pass);
	m_boundTechnique = &technique;
	m_boundPass = pass;
}

// Resends only the global parameters, for draws that change the matrices or engine constants but
// keep the technique's states and shaders.
void CEffectPassState::RebindTechniqueGlobals()
{
	if (m_boundTechnique != nullptr)
		BindGlobalParameters(*m_boundTechnique, m_boundPass);
}

void CEffectPassState::PopRestoreStack()
{
	// The newest entry is undone first, which the saved duplicates need. The count ends at 0, so a
	// second call changes nothing.
	while (m_restoreCount > 0)
	{
		const sRenderStateEntry& saved = m_restore[--m_restoreCount];
		m_core.SetRenderState(saved.state, saved.value);
	}
}

void CEffectPassState::ApplyEngineTextures(const sPass& pass)
{
	for (uint32_t i = 0; i < pass.engineTextureCount; ++i)
	{
		const sEngineTexture& entry = pass.engineTextures[i];
		const bool frame = entry.nameChecksum == kEngineTextureFrameBuffer;
		// Names other than the frame and depth buffer are passed over, and their samplers keep
		// their textures.
		if (!frame && entry.nameChecksum != kEngineTextureDepthBuffer)
			continue;
		CRenderTargetSet* targets = m_viewport.GetTargets();
		if (targets == nullptr)
			continue;
		// The flag lives in the viewport, so the resolve is shared by all passes that sample
		// either buffer until the flag is cleared. One resolve covers colour and depth together.
		if (!m_viewport.IsResolved())
		{
			targets->Resolve(true, true);
			m_viewport.SetResolved();
		}
		m_core.SetTexture(entry.sampler, targets->GetTexture(frame ? kBufferColor : kBufferDepth));
	}
}

void CEffectPassState::ApplyShaders(const sPassVariant& variant)
{
	// The render core sends a shader only when it differs from the device's; a shader the device refused is asked
	// for again at the next pass.
	m_core.SetVertexShader(m_shaders.GetVertexShader(variant.vertexShader.cacheEntry));
	m_core.SetPixelShader(m_shaders.GetPixelShader(variant.pixelShader.cacheEntry));
}

void CEffectPassState::BindGlobalParameters(const sTechnique& technique, uint32_t pass)
{
	using namespace EffectPassStateDetail;
	if (pass >= technique.passCount || technique.passes == nullptr)
		return;
	const sPass& record = technique.passes[pass];
	const EngineGlobals& draw = m_core.Draw();
	Host::IGraphicsDevice& device = m_core.GetDevice();
	for (uint32_t i = 0; i < record.globalParamCount; ++i)
	{
		const sShaderParam& entry = record.globalParams[i];
		// These two are scratch space that block may point into, so they must outlive the switch
		// up to the upload at the loop's end.
		float matrix[16];
		float fog[4];
		const float* block = nullptr;
		uint32_t registers = 1;
		const auto fromMatrix = [&](const Mth::Matrix& m)
		{
			MatrixToFloats(m, matrix);
			block = matrix;
			registers = 4;
		};
		switch (entry.nameChecksum)
		{
		case kGlobalWorld:
			fromMatrix(draw.world);
			break;
		case kGlobalWorldView:
			fromMatrix(draw.worldView);
			break;
		case kGlobalWorldViewProj:
			fromMatrix(draw.worldViewProjection);
			break;
		case kGlobalViewProj:
			fromMatrix(draw.viewProjection);
			break;
		case kGlobalInvView:
			fromMatrix(draw.inverseView);
			break;
		case kGlobalInvViewAt:
			MatrixToFloats(draw.inverseView, matrix);
			// Only the third row is sent: words 8 to 11, with registers left at 1.
			block = matrix + 8;
			break;
		case kGlobalBoundsMatrix:
			fromMatrix(draw.worldBounds);
			break;
		case kGlobalShadowMatrix:
			block = m_shadowMatrix;
			registers = 4;
			break;
		case kGlobalTime:
			block = m_time;
			break;
		case kGlobalViewport:
			block = m_backBuffer;
			break;
		case kGlobalShadowIntensity:
			block = m_shadowIntensity;
			break;
		case kGlobalUniformScale:
			block = m_uniformScale;
			break;
		case kGlobalShadowSetup:
			block = m_shadowSetup;
			break;
		case kGlobalExtra:
			block = m_extra;
			break;
		case kGlobalDistanceFog:
			// The fog terms of the viewport being drawn with its switch last, so
			// a shader sees fog off as 0 there.
			SetVector(fog, draw.fog.terms.x, draw.fog.terms.y, draw.fog.terms.z, draw.fog.on != 0 ? 1.0f : 0.0f);
			block = fog;
			break;
		case kGlobalDistanceFogColour:
			SetVector(fog, draw.fog.colour.x, draw.fog.colour.y, draw.fog.colour.z, draw.fog.colour.w);
			block = fog;
			break;
		case kGlobalLight176:
		case kGlobalLight177:
		case kGlobalLight178:
		case kGlobalLight179:
		{
			constexpr uint32_t kFirst[] = {kGlobalLight176, kGlobalLight177, kGlobalLight178, kGlobalLight179};
			// The case labels guarantee a match, so the index is 0 to 3. The array's order decides
			// the light slot: kGlobalLight178 gives index 2 and so m_lights[2].
			const auto index = static_cast<uint32_t>(std::ranges::find(kFirst, entry.nameChecksum) - kFirst);
			block = m_lights[index];
			break;
		}
		case kGlobalLight188:
		case kGlobalLight189:
		case kGlobalLight190:
		case kGlobalLight191:
		{
			constexpr uint32_t kSecond[] = {kGlobalLight188, kGlobalLight189, kGlobalLight190, kGlobalLight191};
			const auto index = static_cast<uint32_t>(std::ranges::find(kSecond, entry.nameChecksum) - kSecond);
			// The second group starts at register 188, so its slot is that register's distance
			// from the first light register plus the index.
			block = m_lights[188 - kConstLightFirst + index];
			break;
		}
		default:
			// An unknown name uploads nothing; this continues the parameter loop, not the switch.
			continue;
		}
		const std::span<const float> values(block, static_cast<size_t>(registers) * 4);
		// Any flag other than the vertex one goes to the pixel shader. The device is called
		// directly, since SetPixelShaderConstants would store a redirected register back in the
		// engine's copy instead of sending it.
		if (entry.shaderFlags == kShaderParamVertex)
			device.SetVertexShaderConstantF(entry.firstRegister, values);
		else
			device.SetPixelShaderConstantF(entry.firstRegister, values);
	}
}

// Stores engine-owned registers in members, from where BindGlobalParameters sends them to the
// registers a shader asks for, and passes the rest to the device. Only the first register decides:
// a run that starts on an ordinary register goes to the device whole.
void CEffectPassState::SetPixelShaderConstants(uint32_t registerNumber, const float* data, uint32_t registerCount)
{
	if (registerNumber == kConstNone || data == nullptr)
		return;
	if (registerNumber >= kConstLightFirst && registerNumber <= kConstLightLast)
	{
		const uint32_t first = registerNumber - kConstLightFirst;
		// A run that starts among the lights is cut at the end of the array; the registers past it
		// are dropped, not sent on. Each register is 16 bytes.
		const uint32_t count = std::min(registerCount, kLightConstantCount - first);
		std::memcpy(m_lights[first], data, static_cast<size_t>(count) * 16);
		return;
	}
	// A kept vector or matrix takes its whole size; a caller's data that holds
	// fewer registers gives only those (reading past them would take what
	// follows the caller's block).
	const bool matrix = registerNumber == kConstBoundsMatrix || registerNumber == kConstShadowMatrix;
	const uint32_t kept = std::min(registerCount, matrix ? 4u : 1u);
	if (registerNumber == kConstBoundsMatrix)
	{
		// The bounds matrix lives in the draw globals, not in a member. With 2 registers given,
		// rows 0 and 1 change and rows 2 and 3 keep their values.
		Mth::Matrix& bounds = m_core.Draw().worldBounds;
		for (uint32_t row = 0; row < kept; ++row)
			for (int column = 0; column < 4; ++column)
				bounds[static_cast<int>(row)][column] = data[row * 4 + static_cast<uint32_t>(column)];
		return;
	}
	if (float* slot = RedirectSlot(registerNumber))
	{
		std::memcpy(slot, data, static_cast<size_t>(kept) * 16);
		return;
	}
	m_core.GetDevice().SetPixelShaderConstantF(registerNumber, {data, static_cast<size_t>(registerCount) * 4});
}

const float* CEffectPassState::GetEngineConstant(uint32_t registerNumber) const
{
	// RedirectSlot has no case for this register, so it is answered here. For a register the
	// engine does not keep, the result is null.
	if (registerNumber == kConstBoundsMatrix)
		return &m_core.Draw().worldBounds[0][0];
	return const_cast<CEffectPassState*>(this)->RedirectSlot(registerNumber);
}

// Finds the member that stands in for a register. The shadow matrix holds four registers, while
// the other named slots are treated as one; null tells the caller that the register belongs to the
// device.
float* CEffectPassState::RedirectSlot(uint32_t registerNumber)
{
	switch (registerNumber)
	{
	case kConstWetEffect:
		return m_wetEffect;
	case kConstUniformScale:
		return m_uniformScale;
	case kConstShadowSetup:
		return m_shadowSetup;
	case kConstShadowIntensity:
		return m_shadowIntensity;
	case kConstResolution:
		return m_resolution;
	case kConstBackBuffer:
		return m_backBuffer;
	case kConstTime:
		return m_time;
	case kConstExtra:
		return m_extra;
	case kConstShadowMatrix:
		return m_shadowMatrix;
	default:
		if (registerNumber >= kConstLightFirst && registerNumber <= kConstLightLast)
			return m_lights[registerNumber - kConstLightFirst];
		return nullptr;
	}
}

void CEffectPassState::ResetShaders()
{
	m_boundTechnique = nullptr;
	m_core.SetVertexShader({});
	m_core.SetPixelShader({});
}

void CEffectPassState::SetStartEndRange(float start, float end)
{
	EffectPassStateDetail::SetVector(m_startEndRange, start, end, 0.0f, 0.0f);
}

void CEffectPassState::SetWeatherDirection(const float direction[4])
{
	// The size is taken from the member because the array parameter is only a pointer; the caller
	// must supply that many bytes.
	std::memcpy(m_weatherDirection, direction, sizeof m_weatherDirection);
}

void CEffectPassState::SetWetEffectParams(float a, float b, float c, float d)
{
	// A d of 0 means "use c"; otherwise the larger counts. With c 0.5, d 0.2 gives 0.5 and d 0.8
	// gives 0.8; a negative c with d 0 stays negative, which max alone would turn into 0.
	EffectPassStateDetail::SetVector(m_wetSetting, a, b, c, d == 0.0f ? c : std::max(c, d));
}

void CEffectPassState::SetDynamicShadowIntensity(float intensity)
{
	// Only the last two words change: 0.75 gives 0.75 and 0.25. The shaders' copy follows at the
	// next SetFrameConstants.
	m_shadowSetting[2] = intensity;
	m_shadowSetting[3] = 1.0f - intensity;
}

void CEffectPassState::SetResolutionConstants(float a, float b)
{
	// Both values must be nonzero for the reciprocals to be finite.
	EffectPassStateDetail::SetVector(m_resolutionSetting, a, b, 1.0f / a, 1.0f / b);
}

void CEffectPassState::SetUniformScale(float scale)
{
	EffectPassStateDetail::SetVector(m_uniformSetting, scale, scale, scale, scale);
}

void CEffectPassState::SetTopdownShadowmapExtents(float xMin, float xMax, float yMin, float yMax, float zMin,
                                                  float zMax)
{
	const float extents[6] = {xMin, xMax, yMin, yMax, zMin, zMax};
	std::memcpy(m_extents, extents, sizeof m_extents);
	m_bounds.Zero();
	// Together with row 3 this maps each axis's range to 0..1, so a minimum must differ from its
	// maximum. For x from -50 to 150 the scale is 0.005 and the offset -50 / -200 = 0.25, so x =
	// 50 gives 0.5.
	m_bounds[0][0] = 1.0f / (xMax - xMin);
	m_bounds[1][1] = 1.0f / (yMax - yMin);
	m_bounds[2][2] = 1.0f / (zMax - zMin);
	m_bounds[3][0] = xMin / (xMin - xMax);
	m_bounds[3][1] = yMin / (yMin - yMax);
	m_bounds[3][2] = zMin / (zMin - zMax);
	m_bounds[3][3] = 1.0f;
}

void CEffectPassState::SetFrameConstants()
{
	using EffectPassStateDetail::MatrixToFloats;
	using EffectPassStateDetail::SetVector;
	Host::IGraphicsDevice& device = m_core.GetDevice();
	SetVector(m_time, m_clock.GameSeconds(), m_clock.RealSeconds(), m_clock.FrameSeconds(), m_clock.SongSeconds());
	device.SetVertexShaderConstantF(kVertexTime, m_time);

	// Copying the settings over the working values undoes what a material's redirected constants
	// wrote there since the last call. The setters' values take effect here, not when they are
	// set.
	std::memcpy(m_shadowIntensity, m_shadowSetting, 16);
	std::memcpy(m_resolution, m_resolutionSetting, 16);
	device.SetVertexShaderConstantF(kVertexStartEndRange, m_startEndRange);

	std::memcpy(m_uniformScale, m_uniformSetting, 16);
	std::memcpy(m_wetEffect, m_wetSetting, 16);
	device.SetVertexShaderConstantF(kVertexWeatherDirection, m_weatherDirection);

	float matrix[16];
	MatrixToFloats(Mth::Matrix(), matrix);
	device.SetVertexShaderConstantF(kVertexIdentity, matrix);

	MatrixToFloats(m_bounds, matrix);
	device.SetVertexShaderConstantF(kVertexBounds, matrix);
	// Materials can overwrite the draw's bounds through the redirect, so they are put back as
	// well. The lights, shadow matrix, shadow setup and extra constant are not refreshed here and
	// keep their last values.
	m_core.Draw().worldBounds = m_bounds;
}

// Gives the time as last stored, so it does not advance between two SetFrameConstants calls.
void CEffectPassState::GetTimeConstants(float out[4]) const { std::memcpy(out, m_time, sizeof m_time); }

} // namespace Vyn
