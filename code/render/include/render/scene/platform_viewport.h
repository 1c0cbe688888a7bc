// `Vyn::CXenonViewport`: the viewport the program makes. It adds to the base
// viewport (render/core/viewport.h) what drawing needs: its render targets
// (a `Vyn::CRenderTargetSet` it owns from CreateTargets to ReleaseTargets),
// the fog settings, the steps around the drawing of its passes (BeginRender:
// targets bound, camera matrices, depth and colour-write states, device
// viewport, clears, fog constants; EndRender: stencil off, resolves, the
// shadow depth map bound), where a point lands on screen and whether a
// sphere can be seen through the frame's view record.
//
// The node-list set, the render word, the draw-world switch and the view
// record belong to the frame build, which sets them on the viewports it
// draws; this class only keeps them.
//
// Shadow maps (with the services' shadow-map pass): a shadow-map child
// (kViewportChild) begins by fitting its map to the camera the frame draws
// it through (a copy of its parent's) at the aspect of its texture
// rectangle (the parent's rectangle), which uploads the receivers'
// constants and puts the light's transforms on the draw copy; it draws
// depth only and its end binds its depth texture to sampler 14 (map 0) or
// 15 (map 1). A viewport with child viewports draws in the receivers' pass
// variant between its begin and end while shadows are drawn. Released targets, and those replaced by
// a new CreateTargets, are handed to the services' release (the engine keeps
// them until the frame's end, since the frame being drawn may still use
// them); without one they go at once.
//
// Screen effects (screen_fx_list.h): the viewport carries an effect list.
// When the frame is built, its begin blends the list (the services' clock)
// and copies it into the frame; after its end, while the render core's
// screen-effect switch is on, the copy is drawn into the set's colour target
// (the back buffer, or the viewport's own texture) with no depth-stencil
// surface, an effect that reads the colour first having the picture copied
// into the render core's scene colour texture, so that no pass samples what
// it draws into (a viewport whose set draws into that texture itself, one
// sharing the engine's targets, draws none, said once). A prepass, child or shadow-map viewport draws none, and a
// viewport whose targets went or were made again after the build draws with
// the targets it has then, or none. Releasing the targets clears the list.
//
// `Vyn::CXenonViewportFactory` makes them for the viewports' owner. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "render/core/effect_pass_state.h"
#include "render/core/node_list.h"
#include "render/core/render_core.h"
#include "render/core/render_target.h"
#include "render/core/viewport.h"
#include "render/core/viewport_manager.h"
#include "render/screen_fx/screen_fx_list.h"

namespace Vyn
{

class CRenderValues;
class CShadowMapPass;

// Takes the render targets a viewport lets go of.
class ITargetSetRelease
{
public:
	virtual ~ITargetSetRelease() = default;
	virtual void Release(std::unique_ptr<CRenderTargetSet> set) = 0;
};

// The screen effects' side of the program: what they draw with and the
// clock their blends run on.
class IScreenFxDrawSource
{
public:
	virtual ~IScreenFxDrawSource() = default;
	// Null while the effect passes or the built-in shaders are not made.
	virtual const Gfx::SScreenFxDraw* GetScreenFxDraw() = 0;
	virtual uint32_t NowMs() = 0;
};

// What a platform viewport is made with; all outlive it.
struct SPlatformViewportServices
{
	CRenderCore& core;
	CRenderTargetSets& targetSets;
	// The screen aspect, the 2D-in-3D values and viewport 0's camera.
	const CViewportManager& viewports;
	// The screen size.
	const CRenderValues& values;
	// Where released targets go; null: they are freed at once.
	ITargetSetRelease* release = nullptr;
	// The draw half of the shadow maps; null: shadow-map children draw no map.
	CShadowMapPass* shadows = nullptr;
	// The screen effects' draw side; null: the effect list is kept, nothing is drawn.
	IScreenFxDrawSource* screenFx = nullptr;
	// What makes the occlusion objects of the targets' sets (flag 0x400000); null: none is made.
	IOcclusionObjects* companions = nullptr;
};

class CXenonViewport final : public CViewport
{
public:
	CXenonViewport(const SPlatformViewportServices& services, const SViewportRect& rect, Gfx::Camera* camera = nullptr);
	~CXenonViewport() override;

	// With extra-target flags (0x100000, 0x400000) the targets make their
	// extra buffers.
	void ApplyFlags(uint32_t flags) override;
	void CreateTargets(uint32_t width, uint32_t height, uint32_t format, uint32_t flags, CViewport* share,
	                   const STargetRect* rect) override;
	void ReleaseTargets() override;
	uint32_t GetTargetFlags() const override;
	// Clip = the point (x, y, z, 1 when `world`, else its four values) times
	// the build copy's view-projection (rebuilt first from viewport 0's
	// camera when it has one), divided by w when |w| > 1e-6; the screen
	// position is that over the screen size. Within the depth range (0 < z <
	// 1) the answer is the 2D-in-3D scale at the eye-space depth, else -1.
	float TransformToScreen(const Mth::Vector& point, SScreenPoint& out, bool world) override;
	Host::TextureHandle GetColourTexture() const override;
	const CRenderTargetSet* GetTargets() const override { return m_targets.get(); }
	// The same, to resolve or bind.
	CRenderTargetSet* GetTargetSet() { return m_targets.get(); }
	// True without a view record; culled when the centre is more than the
	// radius outside any of its six planes.
	bool IsSphereVisible(const Mth::Vector& centre, float radius) const override;
	void SetFogEnabled(bool enabled) override { m_fogEnabled = enabled; }
	void SetFogColour(const uint8_t rgba[4]) override;
	void SetFogStart(float start) override { m_fogStart = start; }
	void SetFogEnd(float end) override { m_fogEnd = end; }

	void BeginRender();
	void EndRender();

	// The node lists draw a platform viewport's scene: its begin renders
	// through the frame's copy of the camera (the camera as the frame was
	// built), its end ends the render.
	bool HasScene() const override { return true; }
	void BeginDraw(Gfx::Camera& frameCamera) override;
	void EndDraw() override { EndRender(); }
	// Without targets both do nothing.
	void BeginDepthPass() override;
	void RebindTargets() override;

	CScreenFXList& GetScreenFXList() { return m_screenFx; }
	const SScreenFXRenderCopy* CopyFrameEffects(CNodeListManager& lists) override;
	void DrawFrameEffects(const SScreenFXRenderCopy* effects) override;

	bool IsFogEnabled() const { return m_fogEnabled; }
	const uint8_t* GetFogColour() const { return m_fogColour; }
	float GetFogStart() const { return m_fogStart; }
	float GetFogEnd() const { return m_fogEnd; }

	// The frame build's values.
	void SetNodeLists(void* lists) { m_nodeLists = lists; }
	void* GetNodeLists() const { return m_nodeLists; }
	void SetRenderWord(uint32_t word) { m_renderWord = word; }
	uint32_t GetRenderWord() const { return m_renderWord; }
	void SetDrawWorld(bool draw) { m_drawWorld = draw; }
	bool GetDrawWorld() const { return m_drawWorld; }
	void SetViewRecord(const CViewFrustum* record) { m_viewRecord = record; }
	const CViewFrustum* GetViewRecord() const { return m_viewRecord; }
	// The camera BeginRender draws through; the viewport's own when none.
	void SetRenderCamera(Gfx::Camera* camera) { m_renderCamera = camera; }

private:
	SPlatformViewportServices m_services;
	void* m_nodeLists = nullptr;
	uint32_t m_renderWord = 0;
	bool m_drawWorld = true;
	const CViewFrustum* m_viewRecord = nullptr;
	uint8_t m_fogColour[4] = {0, 0, 0, 0};
	float m_fogStart = 0.0f;
	float m_fogEnd = 0.0f;
	bool m_fogEnabled = false;
	Gfx::Camera* m_renderCamera = nullptr;
	std::unique_ptr<CRenderTargetSet> m_targets;
	CScreenFXList m_screenFx;
};

// The viewport the node lists are drawing, as the effect passes that sample the frame see it (FrameBuffer and
// DepthBuffer engine textures): the targets of the platform viewport being drawn (none outside the lists' drawing,
// or for a viewport of another kind) and the resolved flag of its frame copy. That flag is the lists' depth-pass
// mark, so the frame is resolved once per draw of the viewport whichever comes first, such a pass or the first
// entry of list 3. `lists` is the holder of the node lists (empty: nothing is being drawn).
class CListDrawnViewport final : public IDrawnViewport
{
public:
	explicit CListDrawnViewport(const std::unique_ptr<CNodeListManager>& lists) : m_lists(lists) {}
	CRenderTargetSet* GetTargets() override;
	bool IsResolved() override;
	void SetResolved() override;

private:
	const std::unique_ptr<CNodeListManager>& m_lists;
};

class CXenonViewportFactory final : public IViewportFactory
{
public:
	explicit CXenonViewportFactory(const SPlatformViewportServices& services) : m_services(services) {}
	std::unique_ptr<CViewport> Create(const SViewportRect& rect) override;

private:
	SPlatformViewportServices m_services;
};

} // namespace Vyn
