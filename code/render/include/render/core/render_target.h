// Render-target sets: the colour, depth and small auxiliary buffers one
// viewport draws into. `Vyn::CRenderTargetSet` makes them on the graphics
// device for a size and a set of create flags, or shares the engine's main
// colour and depth targets (the back buffer the engine draws into) or
// another set's buffers; it binds them, answers surfaces and textures by
// buffer kind, marks buffers resolved so that effects can sample the frame,
// and lets go of them when the device is lost or the viewport drops them.
//
// `Vyn::CRenderTargetSets` is the list of the live sets. Around a device
// reset its owner calls ReleaseForReset on every set (as many times as the
// recovery needs: a failed reset is followed by another round) and, once the
// engine targets exist again, RecreateAfterReset, which makes every set that
// was made before the reset again from the arguments it was made with.
//
// A set holds exactly the references it took: buffers it made, the engine
// targets it shares (one reference each), the records it copies from a
// source set (one reference each, so a borrowed buffer lives while the
// borrower holds it, whatever the lender does) and level surfaces. A
// buffer the device refuses stays absent (null), is said once, and its
// queries answer null. The sets are used on the main thread; the list is
// changed under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/math.h"
#include "host/graphics_device.h"
#include "render/core/render_core.h"

namespace Vyn
{

// Buffer kinds: a request names one.
inline constexpr uint32_t kBufferColor = 1;
inline constexpr uint32_t kBufferDepth = 2;
inline constexpr uint32_t kBufferAuxiliary4 = 4;
inline constexpr uint32_t kBufferOneByOne = 8;
inline constexpr uint32_t kBufferDepthTexture = 16; // the same buffer as kBufferDepth
inline constexpr uint32_t kBufferExtra = 32;
inline constexpr uint32_t kBufferAuxiliary64 = 64;

// Create flags.
inline constexpr uint32_t kTargetBackBuffer = 0x1;        // the device's back buffer and the shared depth
inline constexpr uint32_t kTargetAlphaColor = 0x4;        // A8R8G8B8 colour instead of X8R8G8B8
inline constexpr uint32_t kTargetMipChain = 0x20;         // levels of the depth texture: see MipLevelsFor
inline constexpr uint32_t kTargetSecondColor = 0x80;      // a second colour texture for region resolves
inline constexpr uint32_t kTargetDepthOnly = 0x100;       // the depth texture is the target
inline constexpr uint32_t kTargetSizeFromRect = 0x400;    // shares the engine targets as 0x1000
inline constexpr uint32_t kTargetShareEngine = 0x1000;    // the engine's main colour and depth
inline constexpr uint32_t kTargetExtraTexture = 0x100000; // CreateExtraTargets: a screen-sized kind-32 texture
inline constexpr uint32_t kTargetCompanion = 0x400000;    // CreateExtraTargets: the occlusion object (the height map)

// State bits.
inline constexpr uint32_t kResolvedColor = 0x1;
inline constexpr uint32_t kResolvedDepth = 0x4;
inline constexpr uint32_t kResolvedRegion = 0x10;

// The levels of a mip-chained set: 1, plus one for each halving of the
// smaller side while it is above 32 (1280 x 720 gives 6).
uint32_t MipLevelsFor(uint32_t width, uint32_t height);

// A texture of a set with the values that describe it.
struct SRenderTexture
{
	Host::TextureHandle texture;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 0;
	uint32_t levels = 0;
};

// Left, top, right, bottom.
struct STargetRect
{
	float left = 0.0f;
	float top = 0.0f;
	float right = 0.0f;
	float bottom = 0.0f;
};

// The companion object of kTargetCompanion: the viewport's occlusion object, a top-down picture of the world (the
// precipitation height map) over an area of the x-z plane, which the viewport's occlusion query tests the viewport's
// query point against. Made by IOcclusionObjects for a set, released with it.
class IOcclusionObject
{
public:
	virtual ~IOcclusionObject() = default;
	// Whether it holds a picture to test against.
	virtual bool IsEnabled() const = 0;
	// Whether it takes a query from a viewport of this rectangle (x, y, width, height).
	virtual bool AcceptsRect(const float rect[4]) const = 0;
	// The picture, and its area: the origin (x, y, z, 1) and size (x, y, z, 0) of the box it covers.
	virtual Host::TextureHandle GetTexture() const = 0;
	virtual Mth::Vector GetOrigin() const = 0;
	virtual Mth::Vector GetSize() const = 0;
	// Binds (through the render core's caches) the shaders and the vertex declaration (one float4 position, 16-byte
	// stride) the query's point is drawn with: the point passes (is counted) where the picture does not cover it.
	// False: none, no query is drawn.
	virtual bool BindQueryDraw(CRenderCore& core) = 0;
};

// Makes the companion object of a set that asks for one; null: none.
class IOcclusionObjects
{
public:
	virtual ~IOcclusionObjects() = default;
	virtual std::unique_ptr<IOcclusionObject> MakeOcclusionObject(Host::IGraphicsDevice& device) = 0;
};

// What a set is made with: the device, and the engine targets and device
// capabilities of the render core (read at each Create, so a set made again
// after a reset shares the engine targets made after it). All outlive the set.
// `companions` makes the companion objects (null: a set that asks for one has
// none, said once).
struct SRenderTargetServices
{
	Host::IGraphicsDevice& device;
	const SEngineTargets& engineTargets;
	const SDeviceCaps& caps;
	IOcclusionObjects* companions = nullptr;
};

class CRenderTargetSets;

class CRenderTargetSet
{
public:
	explicit CRenderTargetSet(const SRenderTargetServices& services);
	// Releases what it holds and leaves the list it is on.
	~CRenderTargetSet();
	CRenderTargetSet(const CRenderTargetSet&) = delete;
	CRenderTargetSet& operator=(const CRenderTargetSet&) = delete;

	// Makes the buffers for `flags` (a set made before lets go of its
	// buffers first). `source`, when given, lends its colour, 1 x 1 and, for
	// a depth-only set, depth textures, which this set then does not make;
	// it must stay alive while this set uses them. `rect` is kept rounded,
	// else (0, 0, width, height).
	void Create(uint32_t width, uint32_t height, uint32_t parameter, uint32_t flags, CRenderTargetSet* source = nullptr,
	            const STargetRect* rect = nullptr);
	// kTargetExtraTexture and kTargetCompanion (the occlusion object, from
	// the services' companions); kept and made again after a reset with the
	// rest; a new Create forgets them.
	void CreateExtraTargets(uint32_t flags);
	// The occlusion object; null without one.
	IOcclusionObject* GetCompanion() const { return m_companion.get(); }
	// The refraction copy: the colour target copied into a texture of the
	// set's size (made on first use, A8R8G8B8), which the passes after it
	// sample; null (nothing copied) without a colour target or when the
	// texture cannot be made.
	Host::TextureHandle CopyColourForRefraction();
	Host::TextureHandle GetRefractionTexture() const { return m_refraction.texture; }
	// The two secondary colour targets (A8R8G8B8 textures of the set's size)
	// as render targets 0 and 1 and their depth-stencil surface (D24S8),
	// made on first use; false (nothing bound) when one cannot be made.
	bool BindSecondaryTargets();
	Host::TextureHandle GetSecondaryTexture(uint32_t index) const
	{
		return index < 2 ? m_secondary[index].texture : Host::TextureHandle{};
	}
	// Colour target 0 (when the set has one) and the depth-stencil surface;
	// with kTargetBackBuffer also the device viewport's size.
	void Bind();
	// Marks the colour (when the set has a colour texture) and the depth
	// (when it has a depth texture) resolved: the textures are the targets
	// themselves, so nothing is copied, except for a back-buffer set, whose
	// colour texture is the engine's main colour: the back buffer is copied
	// into it.
	void Resolve(bool color, bool depth);
	// Screen effects' form: with kTargetSecondColor a colour request marks
	// the region resolved and a depth-only request resolves the depth unless
	// the set shares the engine targets; else, with kTargetSizeFromRect, as
	// Resolve; else nothing.
	void ResolveRegion(bool color, bool depth);
	// Lets go of every reference the set holds; the set stays on its list.
	void Release();

	// Around a device reset (the list calls these): ReleaseForReset releases
	// and remembers that a made set is to be made again; RecreateAfterReset
	// makes it again (its source first) with the arguments of its last
	// Create and CreateExtraTargets.
	void ReleaseForReset();
	void RecreateAfterReset();

	// By buffer kind; null for a kind without one (32 has no surface), for a
	// buffer not made, and for the auxiliary kinds 4 and 64, which only the
	// platform render classes make and this version has none of.
	Host::SurfaceHandle GetSurface(uint32_t kind) const;
	Host::TextureHandle GetTexture(uint32_t kind) const;
	// Kinds 1, 2/16, 8 and 32 (4 is never made here).
	const SRenderTexture* GetTextureRecord(uint32_t kind) const;
	// The second colour texture for kind 1, else null.
	Host::TextureHandle GetSecondColourTexture(uint32_t kind) const;

	uint32_t GetWidth() const { return m_width; }
	uint32_t GetHeight() const { return m_height; }
	uint32_t GetLevels() const { return m_levels; }
	uint32_t GetParameter() const { return m_parameter; }
	uint32_t GetFlags() const { return m_flags; }
	uint32_t GetState() const { return m_state; }
	// A viewport's drawing starts with nothing resolved.
	void ClearState() { m_state = 0; }
	const Host::Rect& GetRect() const { return m_rect; }

private:
	friend class CRenderTargetSets;

	enum Record : uint32_t
	{
		kRecordColor,
		kRecordSecondColor,
		kRecordDepth,
		kRecordOneByOne,
		kRecordExtra,
		kRecordCount
	};

	struct SCreateArgs
	{
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t parameter = 0;
		uint32_t flags = 0;
		CRenderTargetSet* source = nullptr;
		std::optional<STargetRect> rect;
	};

	void ShareEngineTargets();
	void MakeOwnBuffers(uint32_t colorFormat);
	SRenderTexture MakeTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
	                           const char* what);

	Host::IGraphicsDevice& m_device;
	const SEngineTargets& m_engineTargets;
	const SDeviceCaps& m_caps;
	CRenderTargetSets* m_list = nullptr;

	uint32_t m_width = 0;
	uint32_t m_height = 0;
	uint32_t m_levels = 1;
	uint32_t m_parameter = 0;
	uint32_t m_flags = 0;
	uint32_t m_state = 0;
	Host::Rect m_rect;
	Host::SurfaceHandle m_colorSurface;
	Host::SurfaceHandle m_depthSurface;
	Host::SurfaceHandle m_oneByOneSurface;
	SRenderTexture m_records[kRecordCount];
	IOcclusionObjects* m_companions = nullptr;
	std::unique_ptr<IOcclusionObject> m_companion;
	// Made on first use: the refraction copy and the secondary targets, each texture with its level-0 surface.
	SRenderTarget m_refraction;
	SRenderTarget m_secondary[2];
	Host::SurfaceHandle m_secondaryDepth;
	bool m_secondaryFailed = false;

	// What the set was made with, for the remake after a reset.
	SCreateArgs m_args;
	uint32_t m_extraFlags = 0;
	bool m_created = false;
	bool m_recreatePending = false;
};

// The live sets. Register adds a set (once); a set leaves when it is
// destroyed or unregistered, and sets that named it as their source forget
// it. The list must outlive its sets or be destroyed after them.
class CRenderTargetSets
{
public:
	CRenderTargetSets() = default;
	~CRenderTargetSets();
	CRenderTargetSets(const CRenderTargetSets&) = delete;
	CRenderTargetSets& operator=(const CRenderTargetSets&) = delete;

	void Register(CRenderTargetSet& set);
	void Unregister(CRenderTargetSet& set);
	size_t GetCount() const;

	// Before a reset: every set lets go of its buffers.
	void ReleaseForReset();
	// After the reset and the engine targets: every set released by
	// ReleaseForReset is made again.
	void RecreateAfterReset();

private:
	mutable std::mutex m_lock;
	std::vector<CRenderTargetSet*> m_sets;
};

} // namespace Vyn
