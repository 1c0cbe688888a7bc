// The pass flags: the word the node lists draw a list with, which every entry's draw reads (a mesh chooses its draw
// path by them, a material whether it takes part). One enumeration for the lists that set them and the draws that
// read them; the word is passed as a plain uint32_t, so the flags combine with | and test with &.
#pragma once

#include <cstdint>

namespace Vyn
{

enum EPassFlags : uint32_t
{
	kPassNone = 0,
	// A mesh with its material's depth variant (or the built-in depth shader).
	kPassDepthVariant = 0x20,
	// The lists leave the view and projection transforms as they are.
	kPassKeepTransforms = 0x400,
	// A mesh with the current bindings: no material is bound (the binder's skip flag too).
	kPassCurrent = 0x800,
	// Depth only, with the built-in depth shader; the lists draw only the scene meshes of list 0 that have no
	// list-2 bit.
	kPassDepthOnly = 0x1000,
	// An overlay pass of lists 0 and 2: the lists draw no scene mesh in it.
	kPassOverlay = 0x2000,
	// With kPassCurrent and kPassDepthOnly: the mesh's own material is bound first.
	kPassBindOwnMaterial = 0x4000,
	// A particle system puts the texture of the image its description's normal map names on sampler 0 (the
	// secondary-target pass).
	kPassParticleTexture = 0x20000,
	// No lights for the pass (a shadow-map viewport's).
	kPassNoLights = 0x40000,
	// A mesh whose effect has the skipped-in-pass flag is not drawn (unless kPassForced).
	kPassSkipsEffectFlag = 0x80000,
	// Either bit: a mesh with the draw flag is drawn without the depth test.
	kPassNoDepthTest = 0x180000,
	// The pass of list 4 (the materials with a pass of their own).
	kPassOwnMaterialList = 0x200000,
	// The shadow map: depth only with the material's shadow-map states.
	kPassShadow = 0x400000,
	// The pass of the particle materials that set their blend states themselves.
	kPassOwnBlendStates = 0x800000,
	// The pass of the effects flagged for it (effect flag 0x800).
	kPassLateEffects = 0x1000000,
	// Every entry is accepted and every mesh drawn, whatever the other flags say (the sign bit).
	kPassForced = 0x80000000u,
};

// The pass flags a shadow-map viewport (flag 0x40) draws its lists with: the current bindings, the depth variant,
// no lights, and the shadow-map pass, which the meshes draw depth only with the shadow-map states.
inline constexpr uint32_t kShadowViewportPassFlags = kPassShadow | kPassNoLights | kPassCurrent | kPassDepthVariant;
static_assert(kShadowViewportPassFlags == 0x440820u);

} // namespace Vyn
