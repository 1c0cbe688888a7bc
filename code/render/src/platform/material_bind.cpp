// Material binding: the effect pass with the material's textures and constants, the fixed render states and the
// blend-mode table, the shadow-map binding, the distance pass variant and the node lists' material adapter.
#include "render/platform/material_bind.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "host/graphics_device.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/platform/texture.h"

namespace Vyn
{

namespace MaterialBindDetail
{
namespace
{

// The engine's blend modes in the packed form of BlendModeWord, by mode number.
constexpr uint32_t kBlendModeWords[kBlendModeCount] = {
    0x01220122, // 0: ONE ADD ZERO
    0x02250225, // 1 add: SRCALPHA ADD ONE
    0x02650265, // 2 subtract: SRCALPHA REVSUBTRACT ONE
    0x06250625, // 3 blend: SRCALPHA ADD INVSRCALPHA
    0x05210521, // 4 modulate: ZERO ADD SRCALPHA
    0x02290229, // 5 brighten: DESTCOLOR ADD ONE
    0x01220129, // 6: colour DESTCOLOR ADD ZERO, alpha ONE ADD ZERO
    0x02220222, // 7: ONE ADD ONE
    0x01220625, // 8: colour SRCALPHA ADD INVSRCALPHA, alpha ONE ADD ZERO
    0x01220622, // 9: colour ONE ADD INVSRCALPHA, alpha ONE ADD ZERO
    0x01220229, // 10: colour DESTCOLOR ADD ONE, alpha ONE ADD ZERO
    0x0122026a, // 11: colour INVDESTCOLOR REVSUBTRACT ONE, alpha ONE ADD ZERO
    0x02620262, // 12: ONE REVSUBTRACT ONE
};

// Render states are set as 32-bit words, so a float goes in as its bit pattern: 1.0f becomes
// 0x3F800000, where a numeric cast would send 1.
uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// Works out one axis per call: clampBit picks which bit of the slot's address flags counts, and a
// clear bit means wrap.
uint32_t AddressMode(uint8_t flags, uint8_t clampBit)
{
	return (flags & clampBit) ? Host::kAddressClamp : Host::kAddressWrap;
}

// Views the material's own registers without copying them, four floats to a register, so 3
// registers give 12 floats. A null block gives an empty span whatever its count says.
std::span<const float> Block(const float* block, uint32_t registers)
{
	return block != nullptr ? std::span<const float>(block, size_t{registers} * 4) : std::span<const float>();
}

} // namespace
} // namespace MaterialBindDetail

// A mode at or past kBlendModeCount reads entry 0, so a bad mode number draws as ONE ADD ZERO
// instead of indexing beyond the table.
uint32_t BlendModeWord(uint32_t mode) { return MaterialBindDetail::kBlendModeWords[mode < kBlendModeCount ? mode : 0]; }

const CEffect* CLibraryEffects::FindEffectByChecksum(uint32_t checksum)
{
	return m_library.FindEffectByChecksum(checksum);
}

CMaterialBinder::CMaterialBinder(CEffectPassState& passes, VynXenon::CTextureSetPool& textureSets)
    : m_passes(passes), m_textureSets(textureSets)
{
}

// The material's textures as its pass binding asks for them, for the dictionary the draw names.
class CMaterialBinder::CPassTextures final : public IPassTextures
{
public:
	CPassTextures(CMaterialBinder& binder, VynXenon::sMaterial& material, CTexDict* context)
	    : m_binder(binder), m_material(material), m_context(context)
	{
	}

	// The pixel textures are bound on each call, the vertex textures only when the pass binding
	// asks for them.
	void BindTextures(const sPassVariant& variant, bool vertexTextures) override
	{
		if (vertexTextures)
			m_binder.BindVertexTextures(variant, m_material, m_context);
		m_binder.BindPixelTextures(variant, m_material, m_context);
	}

private:
	// The object lives on the stack of BindMaterialPass, so these references need to hold only for
	// that one call.
	CMaterialBinder& m_binder;
	VynXenon::sMaterial& m_material;
	// May be null, in which case the material answers with the textures of its base set.
	CTexDict* m_context;
};

// Picks the pass and the render states that go with it. The first two kinds apply the material's
// ordinary states only once their pass has bound; the shadow map has states of its own, applied
// without asking whether the pass bound.
void CMaterialBinder::BindForMesh(VynXenon::sMaterial& material, CTexDict* context, EMeshBind kind)
{
	switch (kind)
	{
	case EMeshBind::Pass:
		BindPass(material, context, 0);
		return;
	case EMeshBind::DepthVariant:
		if (BindMaterialPass(material, context, EMaterialPass::Depth))
			ApplyRenderStates(material, context);
		return;
	case EMeshBind::ShadowMap:
		BindShadowMapPass(material, context);
		ApplyShadowMapStates(material);
		return;
	}
}

// Hands the pass state the technique, views of both constant blocks and a texture callback, all of
// them valid only during the call. The technique is null when the material has no effect or a
// negative technique index. The result decides whether callers go on to apply render states.
bool CMaterialBinder::BindMaterialPass(VynXenon::sMaterial& material, CTexDict* context, EMaterialPass which)
{
	using MaterialBindDetail::Block;
	CPassTextures textures(*this, material, context);
	const SMaterialPass pass{&material, material.GetTechnique(),
	                         Block(material.constants1, material.constantRegisters1),
	                         Block(material.constants2, material.constantRegisters2)};
	return m_passes.BindMaterialPass(which, pass, textures);
}

bool CMaterialBinder::Bind(VynXenon::sMaterial& material, CTexDict* context, uint32_t drawFlags)
{
	// Leaves before anything is touched, so the pass, textures and states of the previous draw
	// stay in force.
	if (drawFlags & kDrawSkipMaterial)
		return false;
	return BindPass(material, context, drawFlags);
}

// Walks the variant's vertex texture map. An entry names its slot and sampler with offsets: the
// slot counts from kVertexTextureSlotBase, so base + 2 means extra slot 2, and the sampler is the
// entry's register plus kVertexTextureSamplerBase. Entries outside either range are passed over
// and the rest still bind.
void CMaterialBinder::BindVertexTextures(const sPassVariant& variant, VynXenon::sMaterial& material, CTexDict* context)
{
	for (uint32_t i = 0; i < variant.vertexTextureMapCount; ++i)
	{
		const sConstantMap& entry = variant.vertexTextureMap[i];
		const uint32_t sampler = entry.registerOrSampler + kVertexTextureSamplerBase;
		// The slot must be tested against its base before the subtraction below, which would
		// otherwise wrap to a huge unsigned number.
		if (entry.offsetOrSlot < kVertexTextureSlotBase || sampler < Host::kVertexSampler0 ||
		    sampler >= Host::kVertexSampler0 + Host::kVertexSamplerCount)
			continue;
		const uint32_t slot = entry.offsetOrSlot - kVertexTextureSlotBase;
		if (slot >= VynXenon::kExtraTextureSlots)
			continue;
		// The first ask with a new dictionary can take a set from the pool and link it to the
		// material, which is why the material is not const. Address flags are indexed by slot
		// number alone, so extra slot 2 and pixel slot 2 share one byte.
		BindTexture(sampler, material.GetExtraTextureFor(slot, context, m_textureSets), material.addressFlags[slot]);
	}
}

// Here the map's sampler and slot numbers are used as they stand, with no base to add or remove.
void CMaterialBinder::BindPixelTextures(const sPassVariant& variant, VynXenon::sMaterial& material, CTexDict* context)
{
	for (uint32_t i = 0; i < variant.pixelTextureMapCount; ++i)
	{
		const sConstantMap& entry = variant.pixelTextureMap[i];
		if (entry.registerOrSampler >= Host::kPixelSamplerCount || entry.offsetOrSlot >= VynXenon::kPixelTextureSlots)
			continue;
		BindTexture(entry.registerOrSampler, material.GetPixelTextureFor(entry.offsetOrSlot, context, m_textureSets),
		            material.addressFlags[entry.offsetOrSlot]);
	}
}

void CMaterialBinder::BindTexture(uint32_t sampler, CTexture* texture, uint8_t addressFlags)
{
	using namespace MaterialBindDetail;
	// Without a texture the sampler keeps both the texture and the address modes it had.
	if (texture == nullptr)
		return;
	CRenderCore& core = m_passes.GetCore();
	core.SetSamplerState(sampler, Host::kSampAddressU, AddressMode(addressFlags, VynXenon::kAddressClampU));
	core.SetSamplerState(sampler, Host::kSampAddressV, AddressMode(addressFlags, VynXenon::kAddressClampV));
	core.SetSamplerState(sampler, Host::kSampAddressW, AddressMode(addressFlags, VynXenon::kAddressClampW));
	core.SetTexture(sampler, texture->GetDeviceTexture());
}

// Render states follow only a pass that bound. The result is false on both paths, so Bind also
// returns false on every path; BindMaterialPass is the one that reports success.
bool CMaterialBinder::BindPass(VynXenon::sMaterial& material, CTexDict* context, uint32_t /*drawFlags*/)
{
	if (BindMaterialPass(material, context, EMaterialPass::Current))
		ApplyRenderStates(material, context);
	return false;
}

// Most flags switch something off, so flags of 0 mean alpha test on, clockwise culling,
// less-or-equal depth test, depth writes on and stencil marking on.
void CMaterialBinder::ApplyRenderStates(VynXenon::sMaterial& material, CTexDict* /*context*/)
{
	using namespace MaterialBindDetail;
	CRenderCore& core = m_passes.GetCore();
	const uint32_t flags = material.flags;
	core.SetRenderState(Host::kRsAlphaTestEnable, (flags & VynXenon::kMaterialNoAlphaTest) ? 0 : 1);
	core.SetRenderState(Host::kRsAlphaRef, material.alphaRef);
	// kMaterialNoCull is tested first and wins when both cull flags are set.
	const uint32_t cull = (flags & VynXenon::kMaterialNoCull)    ? Host::kCullNone
	                      : (flags & VynXenon::kMaterialCullCcw) ? Host::kCullCcw
	                                                             : Host::kCullCw;
	core.SetRenderState(Host::kRsCullMode, cull);
	core.SetRenderState(Host::kRsZFunc,
	                    (flags & VynXenon::kMaterialDepthAlways) ? Host::kCmpAlways : Host::kCmpLessEqual);
	core.SetRenderState(Host::kRsZWriteEnable, (flags & VynXenon::kMaterialNoDepthWrite) ? 0 : 1);
	// With kMaterialNoStencil set no stencil state is written, so the values from earlier draws
	// stay.
	if (!(flags & VynXenon::kMaterialNoStencil))
	{
		core.SetRenderState(Host::kRsStencilEnable, 1);
		core.SetRenderState(Host::kRsStencilWriteMask, 0xFF);
		// The compare passes every pixel, so the stencil only marks: where the depth test passes
		// too, stencilRef replaces the stored value.
		core.SetRenderState(Host::kRsStencilFunc, Host::kCmpAlways);
		core.SetRenderState(Host::kRsStencilRef, material.stencilRef);
		core.SetRenderState(Host::kRsStencilPass, Host::kStencilReplace);
	}
	// The zero goes into the material as well as the device, so a depthBias set beforehand does
	// not outlive this call. The device write also removes the bias ApplyShadowMapStates may have
	// left.
	material.depthBias = 0.0f;
	core.SetRenderState(Host::kRsDepthBias, FloatBits(0.0f));
	ApplyBlendMode(material.blendMode);
}

void CMaterialBinder::ApplyRenderStatesOnly(VynXenon::sMaterial& material, CTexDict* context, uint32_t drawFlags)
{
	// Comes before the flag test, so the last bound material is forgotten even when the draw skips
	// the states.
	m_passes.SetLastBoundMaterial(nullptr);
	if (!(drawFlags & kDrawSkipMaterial))
		ApplyRenderStates(material, context);
}

void CMaterialBinder::ApplyBlendMode(uint32_t mode)
{
	const uint32_t word = BlendModeWord(mode);
	m_blendWord = word;
	// Each state goes through the core's shadow: a word the device holds already costs no device call, whoever
	// changed the blend states in between.
	CRenderCore& core = m_passes.GetCore();
	// The low 16 bits hold the colour blend and the high 16 the alpha blend, each as source in 5
	// bits, operation in 3 and destination in 8. Mode 8, 0x01220625, gives colour source 5,
	// operation 1, destination 6, and alpha source 2, operation 1, destination 1.
	core.SetRenderState(Host::kRsSrcBlend, word & 0x1F);
	core.SetRenderState(Host::kRsBlendOp, word >> 5 & 0x7);
	core.SetRenderState(Host::kRsDestBlend, word >> 8 & 0xFF);
	core.SetRenderState(Host::kRsSrcBlendAlpha, word >> 16 & 0x1F);
	core.SetRenderState(Host::kRsBlendOpAlpha, word >> 21 & 0x7);
	core.SetRenderState(Host::kRsDestBlendAlpha, word >> 24 & 0xFF);
}

void CMaterialBinder::BindShadowMapPass(VynXenon::sMaterial& material, CTexDict* context)
{
	BindMaterialPass(material, context, EMaterialPass::Shadow);
}

// Culling is the reverse of the ordinary default, counter-clockwise instead of clockwise, and
// kMaterialCullCcw plays no part. Unculled materials use the second bias pair, bias[2] and
// bias[3], the others bias[0] and bias[1].
void CMaterialBinder::ApplyShadowMapStates(const VynXenon::sMaterial& material)
{
	using namespace MaterialBindDetail;
	CRenderCore& core = m_passes.GetCore();
	const bool noCull = (material.flags & VynXenon::kMaterialNoCull) != 0;
	core.SetRenderState(Host::kRsCullMode, noCull ? Host::kCullNone : Host::kCullCcw);
	const float bias = noCull ? m_shadow.bias[2] : m_shadow.bias[0];
	const float slope = noCull ? m_shadow.bias[3] : m_shadow.bias[1];
	// The factor is 2^-24, so a bias of 16 reaches the device as about 9.5e-7. The slope goes in
	// unscaled.
	core.SetRenderState(Host::kRsDepthBias, FloatBits(bias * 5.9604645e-08f));
	core.SetRenderState(Host::kRsSlopeScaleDepthBias, FloatBits(slope));
	core.SetRenderState(Host::kRsAlphaTestEnable, (material.flags & VynXenon::kMaterialNoAlphaTest) ? 0 : 1);
	core.SetRenderState(Host::kRsAlphaRef, material.alphaRef);
	// Depth is written even for a material with kMaterialNoDepthWrite, since the shadow map is
	// made of depth.
	core.SetRenderState(Host::kRsZWriteEnable, 1);
}

// Chooses variant 0, near shadow or faded for a draw by its nearest depth. Near shadow is tested
// first and wins if both conditions hold. The result repeats mayFade; it does not tell which
// variant was chosen.
bool CMaterialBinder::SelectDistancePassVariant(float nearestDepth, bool receivesShadows, bool mayFade)
{
	const bool fading = mayFade;
	uint32_t variant = 0;
	// Any one of the low three rendering flag bits is enough. A depth equal to the threshold is no
	// longer near.
	if (receivesShadows && nearestDepth < kShadowNearThreshold && (m_shadow.renderingFlags & 0x7) != 0)
		variant = kPassVariantNearShadow;
	else if (nearestDepth >= kFadeDistance && fading)
		variant = kPassVariantFaded;
	// A change of type forgets the material bound last.
	m_passes.SetShaderPassType(variant);
	static constexpr float kFaded[4] = {0.0f, kFadeDistance, kFadeStart, kFadeInverseRange};
	static constexpr float kPlain[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	// Follows mayFade alone, so a draw nearer than kFadeDistance still gets the fade constants if
	// it may fade.
	std::memcpy(m_distanceFade, fading ? kFaded : kPlain, sizeof(m_distanceFade));
	return fading;
}

void BindMaterial(CMaterialBinder& binder, VynXenon::sMaterial& material, CTexDict* context, uint32_t drawFlags)
{
	binder.Bind(material, context, drawFlags);
}

// Keeps only the bits under kTechniqueSpecialMask; a material without a technique sorts with 0.
uint32_t GetMaterialSortFlags(const VynXenon::sMaterial& material)
{
	const sTechnique* technique = material.GetTechnique();
	return technique != nullptr ? technique->flags & kTechniqueSpecialMask : 0;
}

uint8_t CListMaterial::GetSortPriority() const
{
	const float priority = m_material.sortPriority;
	if (!(priority > 0.0f)) // NaN too
		return 0;
	return priority >= 255.0f ? 255 : static_cast<uint8_t>(priority);
}

uint8_t CListMaterial::GetSortByte() const
{
	// A reset material has technique -1, which the cast below would turn into 0xFFFFFFFF.
	if (m_material.effect == nullptr || m_material.technique < 0)
		return 0;
	return m_material.effect->GetSortCost(static_cast<uint32_t>(m_material.technique));
}

// Compares packed words, not mode numbers, so a mode past the table counts as opaque like mode 0.
// Mode 6 shares mode 0's alpha half but differs in colour, so it is translucent.
bool CListMaterial::IsTranslucent() const { return BlendModeWord(m_material.blendMode) != BlendModeWord(0); }

// The pass flags have no say: a technique is all it takes.
bool CListMaterial::AcceptsPass(uint32_t /*passFlags*/) const { return m_material.GetTechnique() != nullptr; }

} // namespace Vyn

namespace VynXenon
{

bool sMaterial::Bind(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context, uint32_t drawFlags)
{
	return binder.Bind(*this, context, drawFlags);
}

// Unlike Bind, this does not heed kDrawSkipMaterial; the binder ignores the draw flags here.
bool sMaterial::BindPass(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context, uint32_t drawFlags)
{
	return binder.BindPass(*this, context, drawFlags);
}

void sMaterial::ApplyRenderStates(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context)
{
	binder.ApplyRenderStates(*this, context);
}

void sMaterial::ApplyRenderStatesOnly(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context, uint32_t drawFlags)
{
	binder.ApplyRenderStatesOnly(*this, context, drawFlags);
}

void sMaterial::BindShadowMapPass(Vyn::CMaterialBinder& binder, Vyn::CTexDict* context)
{
	binder.BindShadowMapPass(*this, context);
}

// Can be const because the shadow states only read the material, while ApplyRenderStates writes
// its depthBias.
void sMaterial::ApplyShadowMapStates(Vyn::CMaterialBinder& binder) const { binder.ApplyShadowMapStates(*this); }

} // namespace VynXenon
