// The ripple map's passes on the graphics card: its targets, the surfaces into the stencil, the splashes and
// disturbers, the wave and normal steps, and the result on stage 12.
#include "render/platform/ripple_map_passes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/log_once.h"
#include "render/core/effect_pass_state.h"
#include "render/core/material_library.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/ripple_map.h"
#include "render/core/transforms.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/screen_quads.h"
#include "render/platform/state_targets.h"
#include "render/platform/texture.h"

namespace Vyn
{

namespace RippleMapPassesDetail
{

constexpr auto kTexels = static_cast<uint32_t>(kRippleMapTexels);

// The full-screen quads' vertices (Gfx::SScreenQuadVertex): clip-space position and texture coordinates.
constexpr Host::VertexElement kQuadElements[] = {
    {0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0},
    {0, 16, Host::kDeclFloat2, 0, Host::kUsageTexCoord, 0},
    Host::kDeclEnd,
};
// The splash quads' vertices (SRippleVertex): world position, strength, place on the quad.
constexpr Host::VertexElement kSplashElements[] = {
    {0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0},
    {0, 16, Host::kDeclColor, 0, Host::kUsageColor, 0},
    {0, 20, Host::kDeclFloat2, 0, Host::kUsageTexCoord, 0},
    Host::kDeclEnd,
};

void Say(const char* key, const char* text)
{
	Core::LogOnce(Core::LogChannel::Zub, key, Core::LogLevel::Warning, "%s", text);
}

// The quads' corners 0, 1, 2, 3 (top left, top right, bottom left, bottom right) as two triangles each.
std::vector<uint16_t> QuadIndices(size_t quads)
{
	std::vector<uint16_t> indices;
	indices.reserve(quads * 6);
	for (size_t q = 0; q < quads; ++q)
	{
		// Each quad's corners are offset by the vertices before it: with four vertices a quad, the
		// second becomes 4, 5, 6, 6, 5, 7.
		const auto first = static_cast<uint16_t>(q * kRippleVerticesPerQuad);
		for (const uint16_t corner : {0, 1, 2, 2, 1, 3})
			indices.push_back(static_cast<uint16_t>(first + corner));
	}
	return indices;
}

// The wind as the passes take it: its direction in x and z (normalised), its length in w.
std::array<float, 4> Wind(const Mth::Vector& wind)
{
	const float length = std::sqrt(wind.x * wind.x + wind.z * wind.z);
	// Written as a negation so that NaN is caught along with zero, before the division. A wind of
	// x 3 and z 4 gives 0.6, 0, 0.8 and length 5; the y part is ignored.
	if (!(length > 0.0f))
		return {0.0f, 0.0f, 0.0f, 0.0f};
	return {wind.x / length, 0.0f, wind.z / length, length};
}

} // namespace RippleMapPassesDetail

CRippleMapPasses::~CRippleMapPasses() { ReleaseDeviceObjects(); }

bool CRippleMapPasses::CreateDeviceObjects()
{
	using namespace RippleMapPassesDetail;
	// Makes it possible to call this again without leaking the earlier objects.
	ReleaseDeviceObjects();
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	const bool made = Gfx::CreateStateTargets(device, kTexels, kTexels, m_state, m_stateSurface);
	m_normal = Gfx::CreateTargetTexture(device, kTexels, kTexels, Host::kFormatA8R8G8B8, m_normalSurface);
	Host::SurfaceDesc depth;
	depth.width = kTexels;
	depth.height = kTexels;
	depth.format = Host::kFormatD24S8;
	depth.usage = Host::kUsageDepthStencil;
	m_depth = device.CreateDepthStencilSurface(depth, false);
	m_quadDeclaration = device.CreateVertexDeclaration(kQuadElements);
	m_splashDeclaration = device.CreateVertexDeclaration(kSplashElements);
	// One missing object is enough to keep the map from running. Those that were made stay until
	// ReleaseDeviceObjects.
	m_ready = made && m_normalSurface && m_depth && m_quadDeclaration && m_splashDeclaration;
	// Fresh targets hold no waves yet, so the next step has to clear instead of carrying old
	// content along.
	m_contentValid = false;
	if (!m_ready)
		Say("ripple map targets", "ripple map: the device refused its targets, the water lies still");
	return m_ready;
}

void CRippleMapPasses::ReleaseDeviceObjects()
{
	m_ready = false;
	m_triedDevice = false;
	m_contentValid = false;
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	// Nothing of the map's stays bound on a stage.
	if (m_normal)
		m_services.core.SetTexture(kRippleMapStage, {});
	const auto release = [&device](auto& handle)
	{
		if (handle)
			device.Release(handle);
		// Emptying the handle means a repeated release finds nothing left to free.
		handle = {};
	};
	for (int i = 0; i < 2; ++i)
	{
		release(m_stateSurface[i]);
		release(m_state[i]);
	}
	release(m_normalSurface);
	release(m_normal);
	release(m_depth);
	release(m_quadDeclaration);
	release(m_splashDeclaration);
}

// Looks up the seven materials again on each Update that gets this far, before a step uses the
// pointers. All of them need an effect with a technique 0, or no step runs.
bool CRippleMapPasses::FindMaterials()
{
	VynXenon::IFXMaterialScenes* scenes = m_services.materials;
	const auto find = [scenes](uint32_t name) { return scenes != nullptr ? scenes->FindMaterial(name) : nullptr; };
	m_splash = find(kRippleSplashMaterial);
	m_disturber = find(kRippleDisturberMaterial);
	m_wave = find(kRippleWaveMaterial);
	m_normalStep = find(kRippleNormalMaterial);
	m_surfaceMask = find(kRippleSurfaceMaskMaterial);
	m_surfaceDraw = find(kRippleSurfaceDrawMaterial);
	m_scroll = find(kRippleScrollMaterial);
	for (const VynXenon::sMaterial* material :
	     {m_splash, m_disturber, m_wave, m_normalStep, m_surfaceMask, m_surfaceDraw, m_scroll})
		if (material == nullptr || material->effect == nullptr || material->effect->GetTechnique(0) == nullptr)
		{
			RippleMapPassesDetail::Say("ripple map materials",
			                           "ripple map: its materials (ripple.scn) are not loaded, the water lies still");
			return false;
		}
	return true;
}

bool CRippleMapPasses::BindMaterial(VynXenon::sMaterial* material)
{
	const sTechnique* technique =
	    material != nullptr && material->effect != nullptr ? material->effect->GetTechnique(0) : nullptr;
	if (technique == nullptr)
		return false;
	// The technique is bound directly, so the material remembered by the passes no longer
	// describes the device state and has to be forgotten.
	m_services.passes.SetLastBoundMaterial(nullptr);
	m_services.passes.BindTechnique(*technique, 0);
	return true;
}

// Texels hold simulation values that have to be read exactly, not blended with neighbours, and
// clamping keeps one edge from reading the opposite one.
void CRippleMapPasses::SetPointSampling(uint32_t stage)
{
	CRenderCore& core = m_services.core;
	core.SetSamplerState(stage, Host::kSampMinFilter, Host::kFilterPoint);
	core.SetSamplerState(stage, Host::kSampMagFilter, Host::kFilterPoint);
	core.SetSamplerState(stage, Host::kSampMipFilter, Host::kFilterNone);
	core.SetSamplerState(stage, Host::kSampAddressU, Host::kAddressClamp);
	core.SetSamplerState(stage, Host::kSampAddressV, Host::kAddressClamp);
}

bool CRippleMapPasses::Update(CNodeListManager& lists)
{
	const CRippleMap& map = m_services.map;
	if (!map.IsValid())
		return false;
	if (!m_ready && !m_triedDevice)
	{
		m_triedDevice = true;
		CreateDeviceObjects();
	}
	if (!m_ready || !FindMaterials())
		return false;
	CRenderCore& core = m_services.core;
	Host::IGraphicsDevice& device = core.GetDevice();
	const std::array<float, 4> area = map.AreaConstant();
	const std::array<float, 4> offsets = map.OffsetConstant();
	// Both shader stages get the area and offset on every successful call, also when no step is
	// due, since the scene reads the map with them.
	for (const auto& [reg, values] : {std::pair{kRippleAreaConstant, area}, std::pair{kRippleOffsetConstant, offsets}})
	{
		device.SetVertexShaderConstantF(reg, values);
		device.SetPixelShaderConstantF(reg, values);
	}
	// A step is drawn only when the map has advanced or the content is invalid, so a second call
	// within the same step just binds the finished texture again.
	if (!m_contentValid || map.StepCount() != m_drawnStep)
		RunStep(lists);
	core.SetTexture(kRippleMapStage, m_normal);
	return true;
}

// Draws one update of the map in a fixed order: carry the old state, mark water in the stencil,
// add splashes and disturbers there, run the waves, then derive the normals. It borrows the
// viewport's targets and transforms and puts them back at the end.
void CRippleMapPasses::RunStep(CNodeListManager& lists)
{
	using namespace RippleMapPassesDetail;
	CRenderCore& core = m_services.core;
	Host::IGraphicsDevice& device = core.GetDevice();
	const CRippleMap& map = m_services.map;
	// What the viewport draws with, put back afterwards.
	const Host::SurfaceHandle target = device.GetRenderTarget(0);
	const Host::SurfaceHandle depth = device.GetDepthStencilSurface();
	const Host::Viewport viewport = device.GetViewport();
	const Mth::Matrix view = core.Draw().view;
	const Mth::Matrix projection = core.Draw().projection;
	// The map's own texture must not be read while a stage holds it as the passes write it.
	core.SetTexture(kRippleMapStage, {});

	// State 0 holds the last result and state 1 is the work target. The carry copies 0 into 1,
	// splashes add to 1, and the first wave pass reads 1 and writes 0.
	device.SetRenderTarget(0, m_stateSurface[1]);
	device.SetDepthStencilSurface(m_depth);
	Gfx::SetPlainPassStates(core);
	// 1. The content carried along (or started again), the depth and stencil cleared.
	CarryOrClear();
	device.Clear(Host::kClearZBuffer | Host::kClearStencil, 0u, 1.0f, 0u);

	// 2. The top-down view over the texels the map covers (from its origin, where c132 puts them for the scene), so
	// that each texel stays the same square of the world from step to step.
	const std::array<float, 4> area = map.AreaConstant();
	// The area holds the origin in x and z, then the extent in x and z. An origin of 100, 50 with
	// extent 40, 40 has its centre at 120, 70.
	const std::array<float, 2> centre = {area[0] + area[2] * 0.5f, area[1] + area[3] * 0.5f};
	Mth::Matrix orientation;
	// World x runs to the right and world z down the image, which matches texture u and v, so
	// CarryOrClear can turn an origin shift directly into a texture offset.
	orientation[0] = {1.0f, 0.0f, 0.0f, 0.0f};
	orientation[1] = {0.0f, 0.0f, -1.0f, 0.0f};
	orientation[2] = {0.0f, 1.0f, 0.0f, 0.0f};
	const Mth::Vector eye{centre[0], map.BaseHeight() + kRippleViewHeight, centre[1], 1.0f};
	Mth::Matrix ortho;
	Mth::CreateOrthoMatrix(ortho, -area[2] * 0.5f, area[2] * 0.5f, -area[3] * 0.5f, area[3] * 0.5f, kRippleViewNear,
	                       kRippleViewFar);
	core.SetTransform(kTransformWorld, Mth::Matrix());
	core.SetTransform(kTransformView, MakeViewMatrix(orientation, eye));
	core.SetTransform(kTransformProjection, ortho);

	// 3. The water surfaces into the stencil.
	core.SetRenderState(Host::kRsColorWriteEnable, 0u);
	core.SetRenderState(Host::kRsZEnable, 1u);
	core.SetRenderState(Host::kRsStencilEnable, 1u);
	core.SetRenderState(Host::kRsStencilFunc, Host::kCmpAlways);
	core.SetRenderState(Host::kRsStencilPass, Host::kStencilReplace);
	core.SetRenderState(Host::kRsStencilFail, Host::kStencilKeep);
	core.SetRenderState(Host::kRsStencilZFail, Host::kStencilKeep);
	core.SetRenderState(Host::kRsStencilMask, 0xFFu);
	core.SetRenderState(Host::kRsStencilWriteMask, 0xFFu);
	// Without meshes the stencil stays at its cleared 0, and the equal-to-1 test below rejects all
	// splashes and disturbers.
	if (m_services.meshes != nullptr)
	{
		m_services.meshes->DrawWithSurfaceMask(*this,
		                                       [&] { lists.RenderPass(kRippleSurfacePassFlags, kRippleSurfaceList); });
	}
	core.SetTexture(0, {});

	// 4. and 5. Where the stencil holds 1: the splashes and the disturbers, added.
	core.SetRenderState(Host::kRsColorWriteEnable, 0xFu);
	core.SetRenderState(Host::kRsZEnable, 0u);
	core.SetRenderState(Host::kRsStencilFunc, Host::kCmpEqual);
	core.SetRenderState(Host::kRsStencilRef, 1u);
	core.SetRenderState(Host::kRsStencilPass, Host::kStencilKeep);
	// The marks are only read from here on, so that overlapping splashes can each add to the same
	// texel.
	core.SetRenderState(Host::kRsStencilWriteMask, 0u);
	core.SetRenderState(Host::kRsAlphaBlendEnable, 1u);
	core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 0u);
	core.SetRenderState(Host::kRsSrcBlend, Host::kBlendOne);
	core.SetRenderState(Host::kRsDestBlend, Host::kBlendOne);
	core.SetRenderState(Host::kRsBlendOp, Host::kBlendOpAdd);
	DrawSplashes();
	DrawDisturbers(lists);
	// Blending and stencil have to be off before the wave passes, which replace every texel of
	// their target instead of adding to it.
	core.SetRenderState(Host::kRsAlphaBlendEnable, 0u);
	core.SetRenderState(Host::kRsStencilEnable, 0u);
	core.SetRenderState(Host::kRsStencilWriteMask, 0xFFu);

	// 6. The wave step into the first state, once for every step of the map since the last drawn (a few at most),
	// back and forth between the states; the one written last becomes the first.
	const std::array<Mth::Vector, kRippleWaveConstantCount> wave =
	    RippleWaveConstants(static_cast<float>(kTexels), static_cast<float>(kTexels));
	device.SetPixelShaderConstantF(kRippleWaveFirstConstant, {&wave[0].x, 4 * wave.size()});
	// At least one pass runs even when none is pending, and a long backlog is cut at the maximum.
	const uint32_t steps = std::clamp(map.PendingSteps(), 1u, kRippleMaxWaveSteps);
	for (uint32_t i = 0; i < steps; ++i)
	{
		FullScreenPass(m_wave, m_stateSurface[0], m_state[1]);
		if (i + 1 < steps)
		{
			// The state just written becomes the source of the next pass. There is no swap after
			// the last one, so state 0 holds the newest waves for the normal step and for the next
			// carry.
			std::swap(m_state[0], m_state[1]);
			std::swap(m_stateSurface[0], m_stateSurface[1]);
		}
	}
	m_services.map.TakeQuads();
	// 7. The normal step into the texture the scene reads.
	const float texelSize[4] = {area[2] / static_cast<float>(kTexels), area[3] / static_cast<float>(kTexels), 0.0f,
	                            0.0f};
	// The extent divided by the texel count is the world size of one texel, in x and z.
	device.SetPixelShaderConstantF(kRippleTexelSizeRegister, texelSize);
	FullScreenPass(m_normalStep, m_normalSurface, m_state[0]);

	// Back to the viewport.
	if (target)
		device.SetRenderTarget(0, target);
	device.SetDepthStencilSurface(depth);
	// Set after the render target, because on a Direct3D 9 style device changing target 0 resets
	// the viewport to the whole target.
	device.SetViewport(viewport);
	core.SetTransform(kTransformView, view);
	core.SetTransform(kTransformProjection, projection);
	core.SetRenderState(Host::kRsZEnable, 1u);
	core.SetRenderState(Host::kRsZWriteEnable, 1u);
	core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
	m_services.passes.SetLastBoundMaterial(nullptr);

	const std::array<int32_t, 2> origin = map.OriginTexel();
	// Records where and how large this content is; the next CarryOrClear measures its shift
	// against it.
	m_contentTexel[0] = origin[0];
	m_contentTexel[1] = origin[1];
	m_contentExtent[0] = area[2];
	m_contentExtent[1] = area[3];
	m_contentValid = true;
	m_drawnStep = map.StepCount();
	++m_stepsDrawn;
}

// Fills state 1 with the previous waves, shifted to the map's new origin, or with zeros if they
// cannot be reused.
void CRippleMapPasses::CarryOrClear()
{
	Host::IGraphicsDevice& device = m_services.core.GetDevice();
	const CRippleMap& map = m_services.map;
	const std::array<float, 4> area = map.AreaConstant();
	const std::array<int32_t, 2> origin = map.OriginTexel();
	// A different extent changes the world size of a texel, so old content could not be lined up
	// by a shift.
	const bool same = m_contentValid && area[2] == m_contentExtent[0] && area[3] == m_contentExtent[1];
	const bool moved = origin[0] != m_contentTexel[0] || origin[1] != m_contentTexel[1];
	m_lastCarry.reset();
	// An unmoved map still goes through the copy below, since the old waves are in state 0 and the
	// step works on state 1. Only a move needs scrolling to be allowed.
	if (!same || (moved && !map.Settings().scrolling) || !BindMaterial(m_scroll))
	{
		device.Clear(Host::kClearTarget, 0u, 1.0f, 0u);
		return;
	}
	m_lastCarry = std::array<int32_t, 2>{origin[0] - m_contentTexel[0], origin[1] - m_contentTexel[1]};
	// Texel (x, z) of the new origin is texel (x + dx, z + dz) of the old one.
	const float texels = static_cast<float>(RippleMapPassesDetail::kTexels);
	// If the origin went from texel 10 to 13, the quad samples 3 texels further on, so what lay at
	// old texel 3 lands at new texel 0.
	const float du = static_cast<float>(origin[0] - m_contentTexel[0]) / texels;
	const float dv = static_cast<float>(origin[1] - m_contentTexel[1]) / texels;
	CRenderCore& core = m_services.core;
	SetPointSampling(0);
	core.SetTexture(0, m_state[0]);
	core.SetVertexDeclaration(m_quadDeclaration);
	Gfx::CScreenQuads quads(core);
	quads.DrawViewportQuad(du, dv, 1.0f + du, 1.0f + dv, 0.0f);
	core.SetTexture(0, {});
}

void CRippleMapPasses::DrawSplashes()
{
	const CRippleMap& map = m_services.map;
	const std::vector<SRippleVertex>& vertices = map.Quads();
	// Two triangles are drawn for each complete quad; a remainder of vertices is not indexed.
	const size_t quads = vertices.size() / kRippleVerticesPerQuad;
	if (quads == 0 || !BindMaterial(m_splash))
		return;
	CRenderCore& core = m_services.core;
	Host::IGraphicsDevice& device = core.GetDevice();
	const std::array<float, 4> wind = RippleMapPassesDetail::Wind(map.Settings().wind);
	device.SetPixelShaderConstantF(kRippleSplashWindRegister, wind);
	core.SetVertexDeclaration(m_splashDeclaration);
	const std::vector<uint16_t> indices = RippleMapPassesDetail::QuadIndices(quads);
	device.DrawIndexedPrimitiveUP(Host::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(vertices.size()),
	                              static_cast<uint32_t>(quads * 2), indices.data(), vertices.data(),
	                              sizeof(SRippleVertex));
}

void CRippleMapPasses::DrawDisturbers(CNodeListManager& lists)
{
	// The material is bound once, then the disturber lists are rendered with it under the stencil
	// and additive blending set by RunStep.
	if (!BindMaterial(m_disturber))
		return;
	const std::array<float, 4> wind = RippleMapPassesDetail::Wind(m_services.map.Settings().wind);
	m_services.core.GetDevice().SetPixelShaderConstantF(kRippleDisturberWindRegister, wind);
	for (const int list : kRippleDisturberLists)
		lists.RenderPass(kRippleDisturberPassFlags, list);
}

void CRippleMapPasses::FullScreenPass(VynXenon::sMaterial* material, Host::SurfaceHandle target,
                                      Host::TextureHandle source)
{
	CRenderCore& core = m_services.core;
	core.GetDevice().SetRenderTarget(0, target);
	if (!BindMaterial(material))
		return;
	SetPointSampling(0);
	core.SetTexture(0, source);
	core.SetVertexDeclaration(m_quadDeclaration);
	Gfx::CScreenQuads quads(core);
	quads.DrawViewportQuad(0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
	// Unbound at once because the next wave pass may write into the very texture this one has
	// read.
	core.SetTexture(0, {});
}

// Sets up one water surface for the stencil marking. A material with the texture flag and a usable
// texture gets the shader that can read it; all others get the plain mask.
void CRippleMapPasses::BeginSurface(VynXenon::sMaterial* material)
{
	CRenderCore& core = m_services.core;
	CTexture* texture = nullptr;
	const bool textured = material != nullptr && (material->flags & kRippleSurfaceTextured) != 0 &&
	                      material->GetTextureParam(kRippleSurfaceTextureParam, &texture) && texture != nullptr;
	if (textured)
	{
		core.SetTexture(0, texture->GetDeviceTexture());
		BindMaterial(m_surfaceDraw);
	}
	else
		BindMaterial(m_surfaceMask);
	// Set after the technique is bound, so that states of the technique cannot override them. The
	// 1 is the value that the splash and disturber draws test for.
	core.SetRenderState(Host::kRsStencilRef, 1u);
	core.SetRenderState(Host::kRsZFunc, Host::kCmpLessEqual);
}

} // namespace Vyn
