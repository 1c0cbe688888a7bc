// `Vyn::CWeatherRenderer`: the rain's drops on the GPU. One object, made with the device by the device set-up, which
// calls CreateDeviceObjects on it; the platform owns it and hands it to the particle renderer.
//
// Drop state: a ping-pong pair of 64 x 128 RGBA32F render-target textures, one texel a drop (capacity 8,192): x, y, z
// the drop's place in the rain's world grid, in box units (fractions of the range, 0..1, from the grid origin: the
// drop's world place is grid origin + (s + k) x range, k being 1 in each axis where s lies below the box's wrap
// fraction, 0 elsewhere, so a drop stays put in the world while the box follows the camera), w 1 for a drop that is
// drawn and 0 for one waiting to be born or hidden under cover.
//
// Each viewport that rains, in the draw half, with the values the build took (SRainView):
// 1. The update pass (UpdateView, only in a viewport flagged for the weather): the other state texture becomes render
// target 0 (no depth surface), a full-screen quad is drawn
//    with the update material (checksum kRainUpdateMaterial, rain_update.frag.glsl): every drop moves by the frame's
//    movement M; one that leaves the box sideways comes back in on the other side, one that falls out of its bottom or
//    reaches geometry the precipitation height map covers is born again at a random place in the top of the box
//    (the 128 x 128 noise texture on sampler 0 with the four random numbers of pixel c10), or stays unborn when its
//    index is at or above the spawn limit; a drop still covered after its birth is hidden. Samplers: 0 the noise, 1
//    the state the last pass wrote, 2 the height-map texture (R32F, the CPU's map uploaded when it was made again).
//    Pixel c0-c17 as SRainView lists them; c18 the height map's area (min x, min z, 1 / size x, 1 / size z).
//    The viewport's targets and device viewport are then set back.
// 2. The draw pass (DrawView): the draw material (kRainDrawMaterial, rain_draw.vert.glsl / rain_draw.frag.glsl) draws
// each
//    drawn drop as a camera-facing streak, two triangles from the drop's six vertices of the drop buffer (stride 8:
//    the vertex's corner number and its drop number as floats); the vertex shader fetches the drop's state
//    (texelFetch on vertex sampler 0 by gl_VertexID / 6) and places the corner A, B, C' or E of vertex c4-c7 on the
//    drop; a hidden drop is collapsed. Vertex c0-c13 as SRainView lists them; the world, view and projection rows in
//    c20-c23 (the effect's global).
//    The pass is wrapped in an occlusion query (the GL 3.3 stand-in of the frame's GPU query): EndRender reads the
//    last result when it is there, without waiting.
//
// A material the library lacks: that pass is not run (said once), never bound. On a device without shaders running
// (the recording device) the passes are recorded all the same.
//
// The noise texture: 128 x 128 A8R8G8B8, managed, one level, made once (it survives device resets); each byte of
// its texels is truncate(frac(Rnd(10000) x 0.0003) x 255 + 0.5) of the renderer's own random source. The state targets
// live in the default pool: ReleaseDeviceObjects lets them go before a device reset; CreateDeviceObjects makes them
// again and resets the counts. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/math.h"
#include "core/random.h"
#include "host/graphics_device.h"

namespace VynXenon
{
class CHeightMap;
class IFXMaterialScenes;
struct sMaterial;
} // namespace VynXenon

namespace Vyn
{

class CEffectPassState;
class CRenderCore;
class IEngineAssets;

inline constexpr uint32_t kRainUpdateMaterial = 0x4dadb313u;
inline constexpr uint32_t kRainDrawMaterial = 0x2c7cadfau;
inline constexpr uint32_t kRainNoiseSize = 128;
inline constexpr uint32_t kRainDropStateWidth = 64;
inline constexpr uint32_t kRainDropStateHeight = 128;
// The drop buffer: six vertices a drop, two floats each.
inline constexpr uint32_t kRainDropVertexStride = 8;
// The material flags the passes add: the update material's, the draw material's.
inline constexpr uint32_t kRainUpdateMaterialFlags = 0x80u;
inline constexpr uint32_t kRainDrawMaterialFlags = 0x80u | 0x40u | 0x08u;
// Pixel and vertex registers beyond the fixed tables: the height map's area, the view's matrix rows.
inline constexpr uint32_t kRainHeightAreaRegister = 18;
inline constexpr uint32_t kRainViewProjectionRegister = 20;

// One viewport's rain as the frame's build took it, drawn by the draw half.
struct SRainView
{
	// Pixel constants of the update pass, c0-c17: c0 the movement M (box units, w 0), c1 and c2 unused, c3 the grid
	// origin, c4 the range, c5 the box minimum, c6 its maximum, c7 the height map's minimum corner, c8 the range
	// maxima (100, 1, 100, 1), c9 the spawn parameters, c10 four random numbers (0..1), c11 (1, 1, drawn count, spawn
	// limit), c12 the camera's position, c13 (a, a + M.y, M.y, 0) with a the box minimum's height in its grid cell in
	// box units, c14 the wrap fraction, c15 camera - box minimum, c16 box maximum - camera, c17 (64, 128, 0, 0).
	Mth::Vector pixel[18];
	// Vertex constants of the draw pass, c0-c13: c0 the grid origin, c1 the range, c2 the box minimum, c3 its maximum,
	// c4-c7 the streak's corners A, B, C', E relative to the drop, c8-c11 their texture coordinates (0, 0), (0, 1),
	// (1, 0), (1, 1), c12 the wrap fraction, c13 the colour.
	Mth::Vector vertex[14];
	// The height map's area: min x, min z, 1 / size x, 1 / size z (size 0: nothing covers).
	Mth::Vector heightArea;
	// The drops drawn (current count) and whether the update pass runs (a frame time above 0).
	uint32_t drawCount = 0;
	bool update = false;
	// The streak blend name and texture name the rain's keys set.
	uint32_t blendName = 0;
	uint32_t textureName = 0;
};

// The pixel bytes of the noise texture: one A8R8G8B8 word a texel of `out`, four independent bytes each from
// `random`'s Rnd(10000). The renderer draws them from a source of its own (seeded with kRainNoiseSeed), so that making
// the device does not move the game's random sequence.
inline constexpr int32_t kRainNoiseSeed = 0x7a1d;
void RainNoiseTexels(std::span<uint32_t> out, Mth::CRandom& random);

// What the passes draw through, in the draw half.
struct SWeatherDrawServices
{
	CRenderCore& core;
	CEffectPassState& passes;
	// The materials by checksum; null: none is found and nothing is drawn.
	VynXenon::IFXMaterialScenes* materials = nullptr;
	// The streak texture's lookup ("Texture"); null: the draw material keeps its own.
	IEngineAssets* assets = nullptr;
};

class CWeatherRenderer
{
public:
	explicit CWeatherRenderer(Host::IGraphicsDevice& device) : m_device(device) {}
	~CWeatherRenderer();
	CWeatherRenderer(const CWeatherRenderer&) = delete;
	CWeatherRenderer& operator=(const CWeatherRenderer&) = delete;

	// The drop buffer, the vertex declaration, the state targets (both cleared: no drop is born yet) and the query,
	// the noise texture once; the counts start again (the rain keeps its switch). False, said once, when the device
	// refuses one of them: then nothing is drawn.
	bool CreateDeviceObjects();
	// The default-pool objects go (before a device reset); the noise texture stays.
	void ReleaseDeviceObjects();
	// True once CreateDeviceObjects made everything the passes need.
	bool HasDeviceObjects() const { return m_ready; }

	// The draw material exists once the first draw found it; the blend and texture keys change nothing before.
	bool HasDrawMaterial() const { return m_drawSeen; }

	// The height map's texture is made again from the map when its generation differs from the one uploaded.
	void UploadHeightMap(const VynXenon::CHeightMap& map, uint32_t generation);

	// One viewport's passes: the update pass (when the view asks for it: a viewport flagged for the weather, before its
	// draw begins), and the streaks (when it draws drops).
	void UpdateView(const SRainView& view, const SWeatherDrawServices& services);
	void DrawView(const SRainView& view, const SWeatherDrawServices& services);
	// Reads the last query's result when it is there (the streaks' pixels), without waiting.
	void EndRender();

	// For tests and the picture checks.
	Host::TextureHandle StateTexture() const { return m_state[m_current]; }
	Host::TextureHandle NoiseTexture() const { return m_noise; }
	Host::TextureHandle HeightTexture() const { return m_height; }
	uint32_t LastDrawnPixels() const { return m_drawnPixels; }
	uint32_t UpdatePasses() const { return m_updatePasses; }

private:
	bool FindMaterials(const SWeatherDrawServices& services);
	void RunUpdatePass(const SRainView& view, const SWeatherDrawServices& services);
	void RunDrawPass(const SRainView& view, const SWeatherDrawServices& services);

	Host::IGraphicsDevice& m_device;
	bool m_ready = false;
	Host::DeclarationHandle m_declaration{};
	Host::DeclarationHandle m_quadDeclaration{};
	Host::VertexBufferHandle m_drops{};
	Host::TextureHandle m_state[2]{};
	Host::SurfaceHandle m_stateSurface[2]{};
	uint32_t m_current = 0; // the state texture the last update wrote
	Host::TextureHandle m_noise{};
	Host::TextureHandle m_height{};
	int32_t m_heightWidth = 0;
	int32_t m_heightHeight = 0;
	uint32_t m_heightGeneration = 0;
	Host::QueryHandle m_query{};
	bool m_queryPending = false;
	uint32_t m_drawnPixels = 0;
	uint32_t m_updatePasses = 0;
	VynXenon::sMaterial* m_updateMaterial = nullptr;
	VynXenon::sMaterial* m_drawMaterial = nullptr;
	bool m_drawSeen = false;
	uint32_t m_textureName = 0;
	Host::TextureHandle m_texture{};
};

} // namespace Vyn
