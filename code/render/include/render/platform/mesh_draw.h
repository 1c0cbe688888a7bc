// VynXenon::CMeshDraw: how one mesh draws itself in one pass of the node lists. The pass flags choose the path:
// depth only (kPassDepthOnly), the shadow map (kPassShadow: depth only, with the shadow-map states of the material:
// cull, the current map's biases; while a water-surface mask is set and the pass lacks the depth variant, the mask's
// binding instead, the ripple map's), the depth variant, the current bindings (kPassCurrent); otherwise
// a flare material (effect flag 0x4000) takes the occlusion-tested flare path and any other material is bound and
// drawn, with the mesh's colour overlay drawn over it when the mesh carries a colour. Every path binds a material
// with one call to the binder (Vyn::CMaterialBinder::BindForMesh), which hands the material's pass to the effect
// pass state in one call and sets the render states.
//
// Every path draws the same way: the declaration when it differs from the render core's cached one, the streams
// (a bound skinning output is stream 0, at its range's offset in every pass, and the mesh's own buffer stream 1;
// otherwise the mesh's buffer is stream 0 and stream 1 is let go), the index buffer and one indexed draw of the whole
// mesh. A mesh that is not built or has no indices draws nothing on every path. A mesh drawn with its material that
// holds a light set has the set (kept up to date by the frame's light-set batches) uploaded into the
// passes' light constants first, so the lit techniques' global parameters read its lights.
//
// Render states go through the core's shadow and blend words through the material binder's one table, so a state
// the device holds already costs no device call. A flare reads its occlusion results one frame late (the table
// keeps the previous count while the device has no answer), so the draw never waits for the graphics card.
//
// The owner is made by the entry over the render core's parts; main thread only, in the draw half of a frame.
#pragma once

#include <cstdint>

#include "host/graphics_device.h"
#include "render/core/pass_flags.h"
#include "render/platform/mesh.h"

namespace Vyn
{
class CEffect;
class CMaterialBinder;
class CRenderCore;
class CTexDict;
} // namespace Vyn

namespace VynXenon
{

class CBuiltinShaders;
class COcclusionQueries;

// The pass flags that choose a mesh's draw path are the node lists' (Vyn::EPassFlags).
using Vyn::kPassBindOwnMaterial;
using Vyn::kPassCurrent;
using Vyn::kPassDepthOnly;
using Vyn::kPassDepthVariant;
using Vyn::kPassForced;
using Vyn::kPassNoDepthTest;
using Vyn::kPassShadow;
using Vyn::kPassSkipsEffectFlag;

// Flags of a material's effect that the draw reads.
inline constexpr uint32_t kEffectShadowWithMaterial = 0x2000;
inline constexpr uint32_t kEffectFlare = 0x4000;
inline constexpr uint32_t kEffectSkippedInPass = 0x10000;

// Built-in shaders the draw selects.
inline constexpr uint32_t kBuiltinDepthOnly = 55;

// Parameters of a flare material, by name checksum.
inline constexpr uint32_t kFlareVisibilityParam = 0xc09de79e;
inline constexpr uint32_t kFlareQueryParam = 0x61a30ed0;
inline constexpr uint32_t kFlareSwitchParam = 0x179a6a85;
// The largest share of a flare's pixels that counts as seen.
inline constexpr float kFlareMaxVisibility = 0.96f;

// The skinning output bound for the mesh being drawn: where the skinned vertices are.
struct SSkinningOutput
{
	Host::VertexBufferHandle buffer;
	uint32_t byteOffset = 0;
	uint8_t stride = 0;
};

struct SMeshDrawServices
{
	Vyn::CRenderCore& core;
	Vyn::CMaterialBinder& binder; // and through it the effect pass state
	CBuiltinShaders& builtins;
	COcclusionQueries& queries;
	// Where a mesh's light set is uploaded before its material is bound; null draws without.
	IMeshLightSets* lightSets = nullptr;
};

// The flags word of a material's effect (0 without one).
uint32_t EffectFlags(const sMaterial* material);

// The binding of a pass that draws water surfaces into a stencil mask (the ripple map's): while one is set, the
// kPassShadow path of a pass without the depth variant hands it the mesh's material, when the material's effect has
// flag 0x2000 (its shape is drawn with the material), else null, and then draws the mesh with the current bindings.
class IWaterSurfaceMask
{
public:
	virtual ~IWaterSurfaceMask() = default;
	virtual void BeginSurface(sMaterial* material) = 0;
};

// Our device has no boolean shader constants: the vertex booleans b0-b3 are the four lanes of vertex register c255
// (0 false, 1 true), which a vertex shader that branches on one reads.
inline constexpr uint32_t kVertexBooleanRegister = 255;

class CMeshDraw
{
public:
	explicit CMeshDraw(const SMeshDrawServices& services) : m_services(services) {}
	CMeshDraw(const CMeshDraw&) = delete;
	CMeshDraw& operator=(const CMeshDraw&) = delete;

	// The entry per mesh and pass. A null material means the mesh's own; `context` is the texture dictionary the
	// material's textures are looked up for (null: the base set).
	void Draw(sMesh& mesh, uint32_t passFlags, sMaterial* material, Vyn::CTexDict* context = nullptr);
	// False when the pass flags have kPassSkipsEffectFlag without kPassForced and the material's effect has flag
	// 0x10000.
	static bool IsDrawnInPass(const sMesh& mesh, uint32_t passFlags, const sMaterial* material = nullptr);

	void DrawCurrent(sMesh& mesh, uint32_t passFlags);
	void DrawDepth(sMesh& mesh, const sMaterial* material);
	void DrawDepthVariant(sMesh& mesh, sMaterial* material);
	void DrawShadow(sMesh& mesh, uint32_t passFlags, sMaterial* material);
	void DrawWithMaterial(sMesh& mesh, sMaterial* material);
	void DrawFlare(sMesh& mesh, sMaterial* material);

	// The skinning output of the mesh about to be drawn; null unbinds it.
	void BindSkinningOutput(const SSkinningOutput* output) { m_skinning = output; }
	// Runs `draw` with the surface mask that the kPassShadow passes without the depth variant bind through (the ripple
	// map's mask pass); outside it those passes take the shadow map's path.
	template <typename Draw> void DrawWithSurfaceMask(IWaterSurfaceMask& mask, Draw&& draw)
	{
		m_surfaceMask = &mask;
		draw();
		m_surfaceMask = nullptr;
	}
	COcclusionQueries& GetQueries() { return m_services.queries; }

private:
	// Collects the tracked mesh's last count and holds its slot A (taken at its first tracked draw); false when the
	// query table is full.
	bool TakeTrackingSlot(sMesh& mesh);
	void SetStreams(const sMesh& mesh);
	void DrawMesh(const sMesh& mesh);
	void BindMaterial(sMaterial& material);
	// The mesh's light set uploaded (nothing without a set or a light-set owner).
	void LightMesh(const sMesh& mesh);

	SMeshDrawServices m_services;
	const SSkinningOutput* m_skinning = nullptr;
	Vyn::CTexDict* m_context = nullptr;
	IWaterSurfaceMask* m_surfaceMask = nullptr;
};

} // namespace VynXenon
