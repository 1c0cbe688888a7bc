// `Vyn::CRippleMapPasses`: the ripple map (render/core/ripple_map.h) run on the graphics card. The node lists call
// Update before the scene lists of the viewport that asks for ripples, when its list of water surfaces has nodes
// (render/core/ripple_map_draw.h); once for every step of the map (StepCount) the passes run, and the result is bound
// on stage 12 with the area constants c132 and c133 each time.
//
// Targets: two ripple states (kRippleMapTexels square, four floats a texel: the height now in red, the height a step
// ago in green), the normal target the scene reads (A8R8G8B8: the normal's x, y, z in red, green, blue, the height in
// alpha, each 0.5 for 0) and one depth-stencil surface of the same size that all three draw with. The state the last
// wave step wrote (the first) holds the water between steps.
//
// The passes of one step, in order (the materials by checksum from the material scenes, looked up once):
// 1. Carry or start again: into the second state, the first copied shifted by the whole texels the map's origin moved
//    since the last step (kRippleScrollMaterial, a full-screen quad whose texture coordinates are offset), when the
//    map was drawn before with the same extent and scrolling is on; otherwise the second state is cleared. Depth and
//    stencil are cleared (1.0 and 0).
// 2. The top-down view: an orthographic projection of width x depth, near 1 and far 100, looking straight down from
//    10 units above the area's base height over the middle of the texels the map covers (from its origin, as c132
//    gives them to the scene, so a texel stays the same square of the world from step to step; the area's own centre
//    lies less than a texel away); its up the world's -z, so row 0 is the smallest z; the world is the identity.
// 3. Surface mask: colour writes off, depth test on (no depth writes), stencil always passing and replacing with 1;
//    the viewport's list 7 drawn with the pass flags kRippleSurfacePassFlags. Each water surface binds through
//    BeginSurface (the mesh draw's surface mask is this object while the list is drawn).
// 4. Splashes: the map's quads (requests and rain drops, 28-byte vertices) as a list of two triangles each, added
//    (source and destination factors one) where the stencil holds 1, with kRippleSplashMaterial and the normalised
//    wind in pixel c0 (its length in w).
// 5. Disturbers: the same blending and stencil test; lists 8 and 9 drawn with kRippleDisturberPassFlags after
//    kRippleDisturberMaterial is bound, the wind in pixel c2.
// 6. Wave step: into the first state from the second, a full-screen quad with kRippleWaveMaterial and pixel c1-c20 of
//    RippleWaveConstants for the target's size; once for each step of the map since the last one drawn (at most
//    kRippleMaxWaveSteps), back and forth between the states, the one written last becoming the first. The splash
//    quads drawn are taken from the map (TakeQuads).
// 7. Normal step: into the normal target from the first state, a full-screen quad with kRippleNormalMaterial, pixel
//    c1 as the wave step's and c2 the size of a texel in world units (x, z).
// Afterwards the viewport's targets, device viewport, view and projection are put back, the depth, stencil, blend
// and colour-write states are the device's defaults again, and the map's textures are off every stage but 12.
//
// BeginSurface (material), before a water surface draws in step 3: a material with flag kRippleSurfaceTextured has
// the texture of its parameter kRippleSurfaceTextureParam on stage 0 and draws with kRippleSurfaceDrawMaterial (its
// shape cut by the texture's alpha); any other, or none, with kRippleSurfaceMaskMaterial. The stencil reference
// becomes 1 and the depth test less-or-equal.
//
// Failures: a device that refuses a target, or a material the scenes lack, draws no step (said once) and binds
// nothing. On a device that runs no shaders (the recording device) the passes are recorded all the same. The targets
// are made at the first Update and kept until ReleaseDeviceObjects (before a device reset) or the end. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "host/graphics_device.h"
#include "render/core/ripple_map_draw.h"
#include "render/platform/mesh_draw.h"

namespace VynXenon
{
class IFXMaterialScenes;
struct sMaterial;
} // namespace VynXenon

namespace Vyn
{

class CEffectPassState;
class CRenderCore;
class CRippleMap;

inline constexpr uint32_t kRippleSplashMaterial = 0x7fb55274u;
inline constexpr uint32_t kRippleDisturberMaterial = 0x3cad3253u;
inline constexpr uint32_t kRippleWaveMaterial = 0xa2cd8b04u;
inline constexpr uint32_t kRippleNormalMaterial = 0x798579d6u;
inline constexpr uint32_t kRippleSurfaceMaskMaterial = 0xfcdcf80bu;
inline constexpr uint32_t kRippleSurfaceDrawMaterial = 0xf1beb5d0u;
inline constexpr uint32_t kRippleScrollMaterial = 0x75b1f8f2u;
// A water surface's material flag: its shape is its texture's alpha, the texture of this parameter.
inline constexpr uint32_t kRippleSurfaceTextured = 0x2000u;
inline constexpr uint32_t kRippleSurfaceTextureParam = 0x8cad4090u;
// The top-down view: near and far, and the height above the area's base it looks down from.
inline constexpr float kRippleViewNear = 1.0f;
inline constexpr float kRippleViewFar = 100.0f;
inline constexpr float kRippleViewHeight = 10.0f;
// Pixel registers: the wind of the splashes and of the disturbers; the normal step's texel size.
inline constexpr uint32_t kRippleSplashWindRegister = 0;
inline constexpr uint32_t kRippleDisturberWindRegister = 2;
inline constexpr uint32_t kRippleTexelSizeRegister = 2;
// The most wave steps one draw catches up on.
inline constexpr uint32_t kRippleMaxWaveSteps = 8;

struct SRippleMapPassServices
{
	CRenderCore& core;
	CEffectPassState& passes;
	CRippleMap& map;
	// The materials by checksum; null: none is found and no step is drawn.
	VynXenon::IFXMaterialScenes* materials = nullptr;
	// The meshes' draw, whose surface mask this object is while list 7 draws; null: the water surfaces are not
	// masked, and no splash or disturber reaches the map.
	VynXenon::CMeshDraw* meshes = nullptr;
};

class CRippleMapPasses final : public IRippleMapPasses, public VynXenon::IWaterSurfaceMask
{
public:
	explicit CRippleMapPasses(const SRippleMapPassServices& services) : m_services(services) {}
	~CRippleMapPasses() override;
	CRippleMapPasses(const CRippleMapPasses&) = delete;
	CRippleMapPasses& operator=(const CRippleMapPasses&) = delete;

	bool Update(CNodeListManager& lists) override;
	const CRippleMap& GetMap() const override { return m_services.map; }
	void BeginSurface(VynXenon::sMaterial* material) override;

	// The targets and declarations; false (said once) when the device refuses one. The content starts again.
	bool CreateDeviceObjects();
	void ReleaseDeviceObjects();

	// For tests and the picture checks: the texture on stage 12, the state the last wave step wrote, the steps drawn.
	Host::TextureHandle GetTexture() const { return m_normal; }
	Host::TextureHandle GetStateTexture() const { return m_state[0]; }
	uint32_t StepsDrawn() const { return m_stepsDrawn; }
	// The whole texels (x, z) the last step carried the content by; none when it started again.
	std::optional<std::array<int32_t, 2>> LastCarry() const { return m_lastCarry; }

private:
	bool FindMaterials();
	void RunStep(CNodeListManager& lists);
	void CarryOrClear();
	void DrawSplashes();
	void DrawDisturbers(CNodeListManager& lists);
	void FullScreenPass(VynXenon::sMaterial* material, Host::SurfaceHandle target, Host::TextureHandle source);
	bool BindMaterial(VynXenon::sMaterial* material);
	void SetPointSampling(uint32_t stage);

	SRippleMapPassServices m_services;
	bool m_ready = false;
	bool m_triedDevice = false;
	Host::TextureHandle m_state[2]{};
	Host::SurfaceHandle m_stateSurface[2]{};
	Host::TextureHandle m_normal{};
	Host::SurfaceHandle m_normalSurface{};
	Host::SurfaceHandle m_depth{};
	Host::DeclarationHandle m_quadDeclaration{};
	Host::DeclarationHandle m_splashDeclaration{};
	VynXenon::sMaterial* m_splash = nullptr;
	VynXenon::sMaterial* m_disturber = nullptr;
	VynXenon::sMaterial* m_wave = nullptr;
	VynXenon::sMaterial* m_normalStep = nullptr;
	VynXenon::sMaterial* m_surfaceMask = nullptr;
	VynXenon::sMaterial* m_surfaceDraw = nullptr;
	VynXenon::sMaterial* m_scroll = nullptr;
	// What the content of the first state stands for: the map's origin texel and extent when it was drawn, and
	// whether it was drawn at all since the targets were made.
	bool m_contentValid = false;
	int32_t m_contentTexel[2] = {0, 0};
	float m_contentExtent[2] = {0.0f, 0.0f};
	uint32_t m_drawnStep = 0;
	uint32_t m_stepsDrawn = 0;
	std::optional<std::array<int32_t, 2>> m_lastCarry;
};

} // namespace Vyn
