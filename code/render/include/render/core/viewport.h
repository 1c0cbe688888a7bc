// `Vyn::CViewport`: one part of the screen, drawn through one camera into its
// own render targets. The base class keeps what every viewport has (the
// placement rectangle, the texture rectangle, the flag word, its bit among
// the live viewports, the bits of its child viewports, the camera and the
// name); the drawing side (targets, fog, the begin and end of its drawing,
// the projection of points and the sphere test) is the platform viewport's
// (render/scene/platform_viewport.h), which overrides the virtual
// operations. The base answers as a viewport without targets: nothing is
// made, no texture, every point off screen (-1), every sphere visible.
// Viewports are what the node lists are built for (IListViewport): the base
// has no scene and draws nothing around its passes.
//
// The camera is either borrowed (owned elsewhere, which must outlive the
// viewport's use of it) or owned (flag kViewportOwnsCamera): an owned camera
// is deleted with the viewport, when it is replaced and by
// DeletePendingCamera. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/math.h"
#include "host/graphics_device.h"
#include "render/core/camera.h"
#include "render/core/engine_globals.h"
#include "render/core/node_list.h"
#include "render/core/render_target.h"

namespace Vyn
{

// The flag word. kViewportMainView (0x8) and kViewportChild (0x40) are in
// engine_globals.h, which the transforms read.
inline constexpr uint32_t kViewportOwnsCamera = 0x1;
inline constexpr uint32_t kViewportInitial = 0x4; // made from the initial viewport list
inline constexpr uint32_t kViewportActive = 0x10;
inline constexpr uint32_t kViewportDestroyed = 0x20;    // waiting to be freed
inline constexpr uint32_t kViewportDepthDone = 0x80;    // frame copies only
inline constexpr uint32_t kViewportChildEntry = 0x100;  // a child viewport of an entry
inline constexpr uint32_t kViewportShadowMap1 = 0x200;  // a child viewport that draws shadow map 1, not map 0
inline constexpr uint32_t kViewportHasChildren = 0x400; // also: material pass variant 3 while drawn
inline constexpr uint32_t kViewportOwnCamera = 0x800;
inline constexpr uint32_t kViewportSeparateCamera = 0x1000;
inline constexpr uint32_t kViewportCameraKinds = kViewportOwnCamera | kViewportSeparateCamera;
inline constexpr uint32_t kViewportNoColourClear = 0x2000;
inline constexpr uint32_t kViewportNoDepthClear = 0x4000;
inline constexpr uint32_t kViewportPrepass = 0x8000;       // also: no colour resolve at the end
inline constexpr uint32_t kViewportPrepassDepth = 0x10000; // also: depth resolved only when asked
inline constexpr uint32_t kViewportHeld = 0x20000;
inline constexpr uint32_t kViewportProperty40000 = 0x40000;
inline constexpr uint32_t kViewportRefraction = 0x80000;
inline constexpr uint32_t kViewportRippleMap = 0x100000;
inline constexpr uint32_t kViewportWeather = 0x200000;
inline constexpr uint32_t kViewportOcclusion = 0x400000;

// x, y, width, height.
struct SViewportRect
{
	float x = 0.0f;
	float y = 0.0f;
	float w = 1.0f;
	float h = 1.0f;
};

// Where a point lands on the screen (TransformToScreen).
struct SScreenPoint
{
	float x = 0.0f;
	float y = 0.0f;
	float depth = 0.0f;
};

class CViewport : public IListViewport
{
public:
	CViewport() = default;
	// Both rectangles take `rect`; the camera is borrowed.
	explicit CViewport(const SViewportRect& rect, Gfx::Camera* camera = nullptr);
	// Deletes an owned camera.
	virtual ~CViewport();
	CViewport(const CViewport&) = delete;
	CViewport& operator=(const CViewport&) = delete;

	// Called with the flags after every change of the viewport's parameters.
	virtual void ApplyFlags(uint32_t flags);
	// Makes the viewport's targets: `share`, when given, lends its targets'
	// buffers; `rect` is the texture rectangle.
	virtual void CreateTargets(uint32_t width, uint32_t height, uint32_t format, uint32_t flags, CViewport* share,
	                           const STargetRect* rect);
	virtual void ReleaseTargets();
	virtual uint32_t GetTargetFlags() const;
	// The screen position and depth of `point` (a world point when `world`,
	// else an eye-space one); the answer is the scale of 2D items placed
	// there, -1 when the point is outside the depth range.
	virtual float TransformToScreen(const Mth::Vector& point, SScreenPoint& out, bool world);
	// The colour texture of the targets; null without targets.
	virtual Host::TextureHandle GetColourTexture() const;
	virtual const CRenderTargetSet* GetTargets() const;
	virtual bool IsSphereVisible(const Mth::Vector& centre, float radius) const;
	virtual void SetFogEnabled(bool enabled);
	virtual void SetFogColour(const uint8_t rgba[4]);
	virtual void SetFogStart(float start);
	virtual void SetFogEnd(float end);

	// The node lists' side: the base viewport has no scene, no targets and
	// draws nothing around its passes.
	bool HasScene() const override { return false; }
	void BeginDraw(Gfx::Camera&) override {}
	void EndDraw() override {}
	void BeginDepthPass() override {}
	void RebindTargets() override {}
	// Through the targets (GetTargets): their occlusion object, their
	// refraction copy and their secondary targets; none without targets.
	IOcclusionObject* GetOcclusionObject() const override;
	Host::TextureHandle CopyRefraction() override;
	bool BindSecondaryTargets() override;
	void GetListRect(float rect[4]) const override;

	// w / h of the rectangle.
	float GetAspectRatio() const { return m_rect.w / m_rect.h; }
	const SViewportRect& GetRect() const { return m_rect; }
	void SetRect(const SViewportRect& rect) { m_rect = rect; }
	const SViewportRect& GetTextureRect() const { return m_textureRect; }
	void SetTextureRect(const SViewportRect& rect) { m_textureRect = rect; }

	uint32_t GetFlags() const override { return m_flags; }
	void SetFlags(uint32_t flags) { m_flags = flags; }
	void AddFlags(uint32_t flags) { m_flags |= flags; }
	void ClearFlags(uint32_t flags) { m_flags &= ~flags; }
	bool HasFlags(uint32_t flags) const { return (m_flags & flags) != 0; }
	bool IsActive() const { return HasFlags(kViewportActive); }

	uint32_t GetBit() const { return m_bit; }
	void SetBit(uint32_t bit) { m_bit = bit; }
	uint32_t GetChildBits() const { return m_childBits; }
	void SetChildBits(uint32_t bits) { m_childBits = bits; }
	uint32_t GetName() const { return m_name; }
	void SetName(uint32_t name) { m_name = name; }
	Mth::Vector GetQueryPoint() const override { return m_queryPoint; }

	// A borrowed camera (null for none); an owned one goes first.
	void SetCamera(Gfx::Camera* camera);
	// The viewport owns `camera` from now on (flag kViewportOwnsCamera); an
	// owned one it had goes first, unless it is the same camera.
	void SetOwnedCamera(std::unique_ptr<Gfx::Camera> camera);
	Gfx::Camera* GetCamera() const override { return m_camera; }
	bool OwnsCamera() const { return HasFlags(kViewportOwnsCamera); }
	// With an owned camera: deletes it and forgets it.
	void DeletePendingCamera();

	// What the transforms read of this viewport: its camera (recomputed; a
	// new camera's values without one), aspect ratio and flags.
	SViewportView MakeView() const;

	// The draw item the viewport shows (see IListViewport), borrowed: its
	// owner takes it back before the item goes. Null: none.
	IListDrawItem* GetDrawItem() const override { return m_drawItem; }
	void SetDrawItem(IListDrawItem* item) { m_drawItem = item; }

private:
	Mth::Vector m_queryPoint{0.0f, 0.0f, 0.0f, 1.0f};
	SViewportRect m_rect;
	SViewportRect m_textureRect;
	uint32_t m_flags = 0;
	uint32_t m_bit = 0;
	uint32_t m_childBits = 0;
	Gfx::Camera* m_camera = nullptr;
	uint32_t m_name = 0;
	IListDrawItem* m_drawItem = nullptr;
};

} // namespace Vyn
