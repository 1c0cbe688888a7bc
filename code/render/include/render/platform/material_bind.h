// Binding a material to the device before a draw, `Vyn::CMaterialBinder`: the effect pass of the material's
// technique for the current shader pass type (its textures with their address modes, its constants, shaders and
// effect states), then the fixed render states the material's flags and settings ask for (alpha test, cull, depth,
// stencil, depth bias, blend); the separate shadow-map binding; the choice of the pass variant by distance with its
// fade constants; and the adapter through which the node lists read and bind a material (CListMaterial).
//
// Everything reaches the device through the render core's shadows and caches (render states, sampler states,
// textures) and the effect pass state (constants, shaders, pass type), so a value the device holds already is not
// sent again. A material's pass goes to the pass state in one call (CEffectPassState::BindMaterialPass: the
// variant's pass type, the global parameters, the material's textures through the binder, the pass and its constant
// blocks); the binder then sets the fixed render states. Binding the material that was bound last (the pass state
// remembers it; a pass-type change and ApplyRenderStatesOnly forget it) binds only the technique's global
// parameters. Blend modes 0-12 come from one table (BlendModeWord); a mode above 12 is drawn as mode 0.
//
// The binder keeps the values of the current shadow map that the shadow-map states read (its four bias values and
// the top of the shadow-rendering flag stack): the shadow code sets them (SetShadowState); until then they are 0,
// so no object takes pass variant 3. Nothing is restored after a draw.
//
// The program makes one binder with the render core's effect pass state and the texture-set pool of the materials
// it binds; both outlive it. Main thread only, in the draw half of a frame.
#pragma once

#include <cstdint>

#include "render/core/effect_pass_state.h"
#include "render/core/node_list.h"
#include "render/platform/material.h"

namespace Vyn
{
class CEffectLibrary;

// A draw whose flags hold this binds no material: the pass flag of the current bindings.
inline constexpr uint32_t kDrawSkipMaterial = kPassCurrent;
// The fade block's values and the distance thresholds of SelectDistancePassVariant.
inline constexpr float kShadowNearThreshold = 20.0f;
inline constexpr float kFadeDistance = 40.0f;
inline constexpr float kFadeStart = 30.0f;
inline constexpr float kFadeInverseRange = 1.0f / (kFadeDistance - kFadeStart);
inline constexpr uint32_t kPassVariantNearShadow = 3;
inline constexpr uint32_t kPassVariantFaded = 4;
inline constexpr uint32_t kBlendModeCount = 13;

// The packed blend word of a mode (any mode above 12: mode 0's): bits 0-4 source blend, 5-7 operation, 8-15
// destination blend, 16-20 source alpha blend, 21-23 alpha operation, 24-31 destination alpha blend, in the
// device's numbers.
uint32_t BlendModeWord(uint32_t mode);

// The current shadow map's values that the shadow-map states and the distance choice read.
struct SShadowState
{
	uint32_t renderingFlags = 0; // the top of the shadow-rendering flag stack
	float bias[4] = {};
};

// The effects of the registry as a material looks them up.
class CLibraryEffects final : public VynXenon::IMaterialEffects
{
public:
	explicit CLibraryEffects(CEffectLibrary& library) : m_library(library) {}
	const CEffect* FindEffectByChecksum(uint32_t checksum) override;

private:
	CEffectLibrary& m_library;
};

// How a mesh's draw binds its material (CMaterialBinder::BindForMesh).
enum class EMeshBind : uint8_t
{
	Pass,         // the whole binding of the current pass type (BindPass)
	DepthVariant, // the same with the depth pass variant (type 1); the pass type it was drawn with is put back
	ShadowMap,    // the shadow-map pass and the shadow-map states (BindShadowMapPass, ApplyShadowMapStates)
};

class CMaterialBinder
{
public:
	CMaterialBinder(CEffectPassState& passes, VynXenon::CTextureSetPool& textureSets);
	CMaterialBinder(const CMaterialBinder&) = delete;
	CMaterialBinder& operator=(const CMaterialBinder&) = delete;

	// Everything a mesh's draw binds for its material, in one call.
	void BindForMesh(VynXenon::sMaterial& material, CTexDict* context, EMeshBind kind);
	// Nothing when the flags hold kDrawSkipMaterial; otherwise BindPass. Always false.
	bool Bind(VynXenon::sMaterial& material, CTexDict* context, uint32_t drawFlags);
	// The whole binding: global parameters; unless the material is the one bound last, its textures (vertex
	// textures, then pixel textures, for the dictionary `context`), its pass and its render states. Always false.
	bool BindPass(VynXenon::sMaterial& material, CTexDict* context, uint32_t drawFlags);
	// The fixed render states of the material's flags and settings; its depth bias becomes 0.
	void ApplyRenderStates(VynXenon::sMaterial& material, CTexDict* context);
	// Forgets the material bound last; unless the flags hold kDrawSkipMaterial, ApplyRenderStates.
	void ApplyRenderStatesOnly(VynXenon::sMaterial& material, CTexDict* context, uint32_t drawFlags);
	// The shadow-map pass (pass type 2): pixel textures, global parameters and the pass, then pass type 0.
	void BindShadowMapPass(VynXenon::sMaterial& material, CTexDict* context);
	// Cull, depth bias pair, alpha test and depth write for the shadow map.
	void ApplyShadowMapStates(const VynXenon::sMaterial& material);
	// Puts the blend word of a mode through the render-state shadow (six states; those the device holds already
	// are not sent) and keeps it as the current blend word.
	void ApplyBlendMode(uint32_t mode);
	uint32_t GetBlendWord() const { return m_blendWord; }

	// Pass variant 3 for a near object that receives shadows while shadows are drawn, 4 for a far one that may
	// fade, else 0 (a change forgets the material bound last); fills the fade block. Returns `mayFade`.
	bool SelectDistancePassVariant(float nearestDepth, bool receivesShadows, bool mayFade);
	// (0, 40, 30, 0.1) while fading, else (1, 1, 1, 1).
	const float* GetDistanceFade() const { return m_distanceFade; }

	void SetShadowState(const SShadowState& state) { m_shadow = state; }
	const SShadowState& GetShadowState() const { return m_shadow; }

	CEffectPassState& GetPasses() { return m_passes; }
	VynXenon::CTextureSetPool& GetTextureSets() { return m_textureSets; }

private:
	class CPassTextures;

	// The material's pass with the effect pass state's one call (CEffectPassState::BindMaterialPass), its textures
	// for `context`; false when it was the material bound last.
	bool BindMaterialPass(VynXenon::sMaterial& material, CTexDict* context, EMaterialPass which);
	// Address modes of a slot on a sampler, then the texture.
	void BindTexture(uint32_t sampler, CTexture* texture, uint8_t addressFlags);
	// The material's vertex textures (extra slots) and pixel textures (for `context`) on the samplers the variant
	// maps them to; entries naming a sampler or slot past the last are skipped.
	void BindVertexTextures(const sPassVariant& variant, VynXenon::sMaterial& material, CTexDict* context);
	void BindPixelTextures(const sPassVariant& variant, VynXenon::sMaterial& material, CTexDict* context);

	CEffectPassState& m_passes;
	VynXenon::CTextureSetPool& m_textureSets;
	SShadowState m_shadow;
	uint32_t m_blendWord = 0;
	float m_distanceFade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// The binding's free forms.
void BindMaterial(CMaterialBinder& binder, VynXenon::sMaterial& material, CTexDict* context, uint32_t drawFlags);
// The technique's flags within kTechniqueSpecialMask; 0 without a technique.
uint32_t GetMaterialSortFlags(const VynXenon::sMaterial& material);

// A material as the node lists read it: layer = the sort layer, priority = the sort priority (its two low bits
// count), the sort byte of the technique's cost, the flag word, translucent when its blend mode is not 0 (mode
// numbers above 12 being 0), and a pass taken only by a material that has a technique to draw. Bind binds the
// material for the draw with the dictionary given at construction.
class CListMaterial final : public IListMaterial
{
public:
	CListMaterial(CMaterialBinder& binder, VynXenon::sMaterial& material, CTexDict* context = nullptr)
	    : m_binder(binder), m_material(material), m_context(context)
	{
	}

	float GetLayer() const override { return m_material.sortLayer; }
	uint8_t GetSortPriority() const override;
	uint8_t GetSortByte() const override;
	uint32_t GetFlags() const override { return m_material.flags; }
	bool IsTranslucent() const override;
	bool AcceptsPass(uint32_t passFlags) const override;

	bool Bind(uint32_t drawFlags) { return m_binder.Bind(m_material, m_context, drawFlags); }
	VynXenon::sMaterial& GetMaterial() { return m_material; }

private:
	CMaterialBinder& m_binder;
	VynXenon::sMaterial& m_material;
	CTexDict* m_context;
};

} // namespace Vyn
