// The rain's drops on the GPU: the device objects, the update pass and the streaks.
#include "render/weather/weather_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/log_once.h"
#include "render/core/effect_library.h"
#include "render/core/effect_pass_state.h"
#include "render/core/engine_services.h"
#include "render/core/material_library.h"
#include "render/core/render_core.h"
#include "render/platform/fx_material.h"
#include "render/platform/material.h"
#include "render/platform/screen_quads.h"
#include "render/platform/state_targets.h"
#include "render/platform/texture.h"
#include "render/weather/height_map.h"

namespace Vyn
{

namespace WeatherRendererDetail
{

// Keeps the state of the drops in two textures and draws each drop as a two-triangle streak. An
// update reads the texture at m_current, writes the other one and then swaps them; the draw reads
// the current one through a vertex sampler. CreateDeviceObjects has to succeed first, as both
// passes do nothing while m_ready is false. UploadHeightMap copies the height map into a texture
// for the update, and EndRender collects the pixel count of the last measured draw.
constexpr uint32_t kDropCapacity = kRainDropStateWidth * kRainDropStateHeight;
constexpr uint32_t kVerticesPerDrop = 6;
// The streak's corners of each of a drop's six vertices: B, E, C' and B, C', A (A 0, B 1, C' 2, E 3).
constexpr float kCornerOfVertex[kVerticesPerDrop] = {1.0f, 3.0f, 2.0f, 1.0f, 2.0f, 0.0f};

constexpr Host::VertexElement kDropElements[] = {
    {0, 0, Host::kDeclFloat2, 0, Host::kUsagePosition, 0},
    Host::kDeclEnd,
};
// The update pass's quad (the screen quads' vertices): clip-space position and texture coordinates.
constexpr Host::VertexElement kQuadElements[] = {
    {0, 0, Host::kDeclFloat4, 0, Host::kUsagePosition, 0},
    {0, 16, Host::kDeclFloat2, 0, Host::kUsageTexCoord, 0},
    Host::kDeclEnd,
};

void Say(const char* key, const char* text)
{
	Core::LogOnce(Core::LogChannel::Zub, key, Core::LogLevel::Warning, "%s", text);
}

} // namespace WeatherRendererDetail

// Fills each texel from four draws, lowest byte first. A draw of 4000 gives 1.2, whose fraction
// 0.2 becomes byte 51. The same seed gives the same noise.
void RainNoiseTexels(std::span<uint32_t> out, Mth::CRandom& random)
{
	for (uint32_t& texel : out)
	{
		uint32_t word = 0;
		for (int byte = 0; byte < 4; ++byte)
		{
			const float value = static_cast<float>(random.Rnd(10000)) * 0.0003f;
			const float fraction = value - std::floor(value);
			word |= static_cast<uint32_t>(fraction * 255.0f + 0.5f) << (8 * byte);
		}
		texel = word;
	}
}

// The noise is released here because ReleaseDeviceObjects leaves it alone.
CWeatherRenderer::~CWeatherRenderer()
{
	ReleaseDeviceObjects();
	if (m_noise)
		m_device.Release(m_noise);
}

// Makes everything the two passes need and may be called again, since it first releases what is
// there. The height texture is not made here; UploadHeightMap creates it when there is a map to
// copy.
bool CWeatherRenderer::CreateDeviceObjects()
{
	using namespace WeatherRendererDetail;
	ReleaseDeviceObjects();
	m_declaration = m_device.CreateVertexDeclaration(kDropElements);
	m_quadDeclaration = m_device.CreateVertexDeclaration(kQuadElements);
	const uint32_t bytes = kDropCapacity * kVerticesPerDrop * kRainDropVertexStride;
	m_drops = m_device.CreateVertexBuffer(bytes, Host::kUsageWriteOnly, Host::Pool::Managed);
	if (uint8_t* memory = m_drops ? m_device.Lock(m_drops, 0, bytes, 0) : nullptr)
	{
		std::vector<float> vertices(size_t{kDropCapacity} * kVerticesPerDrop * 2);
		for (uint32_t drop = 0; drop < kDropCapacity; ++drop)
			for (uint32_t v = 0; v < kVerticesPerDrop; ++v)
			{
				// Two floats a vertex: the corner number, then the drop's own number. Vertex 1 of
				// drop 2 starts at float 26 and holds 3 and 2.
				vertices[(drop * kVerticesPerDrop + v) * 2] = kCornerOfVertex[v];
				vertices[(drop * kVerticesPerDrop + v) * 2 + 1] = static_cast<float>(drop);
			}
		// The byte count comes from kRainDropVertexStride, so that stride must stay two floats or
		// the copy no longer matches the vector.
		std::memcpy(memory, vertices.data(), bytes);
		m_device.Unlock(m_drops);
	}
	else if (m_drops)
	{
		// A buffer that cannot be filled is given back, and the empty handle then keeps m_ready
		// false.
		m_device.Release(m_drops);
		m_drops = {};
	}
	const bool targets =
	    Gfx::CreateStateTargets(m_device, kRainDropStateWidth, kRainDropStateHeight, m_state, m_stateSurface);
	// Clearing goes through render target 0, so the caller's target and viewport are saved here
	// and put back afterwards.
	const Host::SurfaceHandle previous = m_device.GetRenderTarget(0);
	const Host::Viewport viewport = m_device.GetViewport();
	for (int i = 0; i < 2; ++i)
	{
		if (!m_stateSurface[i])
			continue;
		// No drop is born yet: every texel 0.
		m_device.SetRenderTarget(0, m_stateSurface[i]);
		m_device.Clear(Host::kClearTarget, 0u, 1.0f, 0u);
	}
	if (previous)
	{
		m_device.SetRenderTarget(0, previous);
		m_device.SetViewport(viewport);
	}
	m_current = 0;
	// The noise depends on nothing but its seed, so the texture of an earlier call is kept.
	if (!m_noise)
	{
		Host::TextureDesc noise;
		noise.width = kRainNoiseSize;
		noise.height = kRainNoiseSize;
		m_noise = m_device.CreateTexture(noise);
		const Host::LockedRect locked =
		    m_noise ? m_device.LockRect(m_noise, 0, Host::CubeFace::PositiveX, nullptr, 0) : Host::LockedRect{};
		if (locked.bits != nullptr)
		{
			std::vector<uint32_t> texels(size_t{kRainNoiseSize} * kRainNoiseSize);
			Mth::CRandom random;
			random.Seed(kRainNoiseSeed);
			RainNoiseTexels(texels, random);
			// Copied row by row because the texture's pitch may be wider than its texels.
			for (uint32_t row = 0; row < kRainNoiseSize; ++row)
				std::memcpy(locked.bits + size_t{row} * locked.pitch, texels.data() + size_t{row} * kRainNoiseSize,
				            kRainNoiseSize * sizeof(uint32_t));
			m_device.UnlockRect(m_noise, 0, Host::CubeFace::PositiveX);
		}
		else if (m_noise)
		{
			m_device.Release(m_noise);
			m_noise = {};
		}
	}
	m_query = m_device.CreateQuery(Host::QueryType::Occlusion);
	m_queryPending = false;
	// The query is left out: without one the rain is still drawn, just not measured.
	m_ready = m_declaration && m_quadDeclaration && m_drops && targets && m_noise;
	if (!m_ready)
		Say("weather renderer objects", "rain: the device refused the drop state or its buffers, no rain is drawn");
	return m_ready;
}

// Empties each handle after its release, so that a second call, or the destructor after it,
// releases nothing twice.
void CWeatherRenderer::ReleaseDeviceObjects()
{
	m_ready = false;
	if (m_declaration)
		m_device.Release(m_declaration);
	if (m_quadDeclaration)
		m_device.Release(m_quadDeclaration);
	if (m_drops)
		m_device.Release(m_drops);
	for (int i = 0; i < 2; ++i)
	{
		if (m_stateSurface[i])
			m_device.Release(m_stateSurface[i]);
		if (m_state[i])
			m_device.Release(m_state[i]);
		m_stateSurface[i] = {};
		m_state[i] = {};
	}
	if (m_height)
		m_device.Release(m_height);
	if (m_query)
		m_device.Release(m_query);
	m_declaration = {};
	m_quadDeclaration = {};
	m_drops = {};
	m_height = {};
	m_query = {};
	m_queryPending = false;
	// The height texture is gone as well, so the next upload fills a new one whatever its
	// generation.
	m_heightGeneration = 0;
}

// Copies the map into a one-channel float texture, and only when the generation has changed or
// there is no texture.
void CWeatherRenderer::UploadHeightMap(const VynXenon::CHeightMap& map, uint32_t generation)
{
	if (generation == m_heightGeneration && m_height)
		return;
	const int32_t width = map.GetWidth();
	const int32_t height = map.GetHeight();
	// A texture's size is fixed at creation, so a map of another size needs a new one.
	if (m_height && (width != m_heightWidth || height != m_heightHeight))
	{
		m_device.Release(m_height);
		m_height = {};
	}
	if (!m_height)
	{
		Host::TextureDesc desc;
		desc.width = static_cast<uint32_t>(width);
		desc.height = static_cast<uint32_t>(height);
		desc.format = Host::kFormatR32F;
		m_height = m_device.CreateTexture(desc);
		m_heightWidth = width;
		m_heightHeight = height;
	}
	const Host::LockedRect locked =
	    m_height ? m_device.LockRect(m_height, 0, Host::CubeFace::PositiveX, nullptr, 0) : Host::LockedRect{};
	if (locked.bits == nullptr)
	{
		WeatherRendererDetail::Say("weather renderer height", "rain: the device refused the height-map texture, the "
		                                                      "rain is not drawn");
		// The generation is not recorded, so the next call tries again.
		return;
	}
	// Cell (x, z) is texel (x, z): the shader reads it at (world - min) / size of the area.
	const Mth::Vector& low = map.GetMin();
	const Mth::Vector& high = map.GetMax();
	const float cellX = (high.x - low.x) / static_cast<float>(width);
	const float cellZ = (high.z - low.z) / static_cast<float>(height);
	for (int32_t z = 0; z < height; ++z)
	{
		auto* row = reinterpret_cast<float*>(locked.bits + static_cast<size_t>(z) * locked.pitch);
		// Each texel is read at its cell's centre, where rounding cannot slip into a neighbour. An
		// invalid map fills the texture with kNoGround.
		for (int32_t x = 0; x < width; ++x)
			row[x] = map.HeightAt(low.x + (static_cast<float>(x) + 0.5f) * cellX,
			                      low.z + (static_cast<float>(z) + 0.5f) * cellZ);
	}
	m_device.UnlockRect(m_height, 0, Host::CubeFace::PositiveX);
	m_heightGeneration = generation;
}

// Looks both materials up for every pass instead of trusting pointers from an earlier frame, whose
// scene may have been unloaded since. The required flags are added each time because a newly found
// material may lack them.
bool CWeatherRenderer::FindMaterials(const SWeatherDrawServices& services)
{
	VynXenon::IFXMaterialScenes* scenes = services.materials;
	m_updateMaterial = scenes != nullptr ? scenes->FindMaterial(kRainUpdateMaterial) : nullptr;
	m_drawMaterial = scenes != nullptr ? scenes->FindMaterial(kRainDrawMaterial) : nullptr;
	if (m_updateMaterial != nullptr)
		m_updateMaterial->flags |= kRainUpdateMaterialFlags;
	if (m_drawMaterial != nullptr)
	{
		m_drawMaterial->flags |= kRainDrawMaterialFlags;
		m_drawSeen = true;
	}
	if (m_updateMaterial == nullptr || m_drawMaterial == nullptr)
		WeatherRendererDetail::Say("weather renderer materials", "rain: its materials (rain.scn) are not loaded, no "
		                                                         "rain is drawn");
	return m_updateMaterial != nullptr && m_drawMaterial != nullptr;
}

void CWeatherRenderer::UpdateView(const SRainView& view, const SWeatherDrawServices& services)
{
	// The material lookup comes last, so rain that is idle or not ready logs nothing about missing
	// materials.
	if (!view.update || !m_ready || !FindMaterials(services))
		return;
	RunUpdatePass(view, services);
}

void CWeatherRenderer::DrawView(const SRainView& view, const SWeatherDrawServices& services)
{
	if (view.drawCount == 0 || !m_ready || !FindMaterials(services))
		return;
	RunDrawPass(view, services);
}

// Runs one step of the drops over the whole state target. Without a technique it returns before
// changing anything, so the current state stays current.
void CWeatherRenderer::RunUpdatePass(const SRainView& view, const SWeatherDrawServices& services)
{
	using namespace WeatherRendererDetail;
	const sTechnique* technique =
	    m_updateMaterial->effect != nullptr ? m_updateMaterial->effect->GetTechnique(0) : nullptr;
	if (technique == nullptr)
		return;
	CRenderCore& core = services.core;
	// The viewport's targets, set back after the pass.
	const Host::SurfaceHandle target = m_device.GetRenderTarget(0);
	const Host::SurfaceHandle depth = m_device.GetDepthStencilSurface();
	const Host::Viewport viewport = m_device.GetViewport();
	// The two indices alternate between 0 and 1, so the pass never reads the texture it is
	// writing.
	const uint32_t next = 1 - m_current;
	m_device.SetRenderTarget(0, m_stateSurface[next]);
	m_device.SetDepthStencilSurface({});
	services.passes.SetLastBoundMaterial(nullptr);
	services.passes.BindTechnique(*technique, 0);
	Gfx::SetPlainPassStates(core);
	for (uint32_t stage = 0; stage < 3; ++stage)
	{
		// Texels are data here: a linear filter would blend the states of neighbouring drops. The
		// noise wraps so that it repeats, while the state and the heights stop at their edges.
		core.SetSamplerState(stage, Host::kSampMinFilter, Host::kFilterPoint);
		core.SetSamplerState(stage, Host::kSampMagFilter, Host::kFilterPoint);
		core.SetSamplerState(stage, Host::kSampMipFilter, Host::kFilterNone);
		const uint32_t address = stage == 0 ? Host::kAddressWrap : Host::kAddressClamp;
		core.SetSamplerState(stage, Host::kSampAddressU, address);
		core.SetSamplerState(stage, Host::kSampAddressV, address);
	}
	core.SetTexture(0, m_noise);
	core.SetTexture(1, m_state[m_current]);
	core.SetTexture(2, m_height ? m_height : core.GetTargets().black);
	// Sends the whole array as one run of floats, four to a register, which relies on Mth::Vector
	// being four floats without padding.
	m_device.SetPixelShaderConstantF(0, {&view.pixel[0].x, 4 * std::size(view.pixel)});
	m_device.SetPixelShaderConstantF(kRainHeightAreaRegister, {&view.heightArea.x, 4});
	core.SetVertexDeclaration(m_quadDeclaration);
	// The whole state target, its top-left texel at texture coordinates (0, 0).
	Gfx::CScreenQuads quads(core);
	quads.DrawViewportQuad(0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
	// The state texture is read by the draw next: off its stage, so it is never bound while it is a target.
	core.SetTexture(1, {});
	core.SetTexture(2, {});
	// Swapped only after the quad is drawn, so the draw pass reads the state just written.
	m_current = next;
	++m_updatePasses;
	if (target)
		m_device.SetRenderTarget(0, target);
	// Put back even when the handle is empty, which restores a target that had no depth surface.
	m_device.SetDepthStencilSurface(depth);
	m_device.SetViewport(viewport);
	// The depth test is on after the pass, whatever it was before.
	core.SetRenderState(Host::kRsZEnable, 1u);
}

// Draws the streaks from the current state into the caller's target. The buffer holds just corner
// and drop numbers; positions come from the state texture and the view's vertex constants.
void CWeatherRenderer::RunDrawPass(const SRainView& view, const SWeatherDrawServices& services)
{
	const sTechnique* technique = m_drawMaterial->effect != nullptr ? m_drawMaterial->effect->GetTechnique(0) : nullptr;
	if (technique == nullptr)
		return;
	CRenderCore& core = services.core;
	core.SetTransform(kTransformWorld, Mth::Matrix());
	services.passes.SetLastBoundMaterial(nullptr);
	services.passes.BindTechnique(*technique, 0);
	const SParticleBlend blend = ParticleBlend(view.blendName);
	m_drawMaterial->blendMode = GetBlendMode(view.blendName);
	core.SetRenderState(Host::kRsAlphaBlendEnable, blend.code != 0 ? 1u : 0u);
	core.SetRenderState(Host::kRsSeparateAlphaBlendEnable, 0u);
	core.SetRenderState(Host::kRsSrcBlend, blend.source);
	core.SetRenderState(Host::kRsBlendOp, blend.operation);
	core.SetRenderState(Host::kRsDestBlend, blend.destination);
	core.SetRenderState(Host::kRsAlphaTestEnable, 0u);
	// Streaks are hidden by the scene but write no depth, so they do not hide one another.
	core.SetRenderState(Host::kRsZEnable, 1u);
	core.SetRenderState(Host::kRsZWriteEnable, 0u);
	core.SetRenderState(Host::kRsStencilEnable, 0u);
	// A streak turns with the motion and the view and may show either side.
	core.SetRenderState(Host::kRsCullMode, Host::kCullNone);
	// Texture 0: the one the "Texture" key named when the assets hold it, else plain white.
	if (view.textureName != m_textureName)
	{
		m_textureName = view.textureName;
		CTexture* texture = view.textureName != 0 && services.assets != nullptr
		                        ? services.assets->FindImageTexture(view.textureName)
		                        : nullptr;
		m_drawMaterial->SetTexture(texture, 0, false);
		m_texture = texture != nullptr ? texture->GetDeviceTexture() : Host::TextureHandle{};
	}
	core.SetSamplerState(0, Host::kSampMinFilter, Host::kFilterLinear);
	core.SetSamplerState(0, Host::kSampMagFilter, Host::kFilterLinear);
	core.SetSamplerState(0, Host::kSampAddressU, Host::kAddressClamp);
	core.SetSamplerState(0, Host::kSampAddressV, Host::kAddressClamp);
	core.SetTexture(0, m_texture ? m_texture : core.GetTargets().white);
	core.SetSamplerState(Host::kVertexSampler0, Host::kSampMinFilter, Host::kFilterPoint);
	core.SetSamplerState(Host::kVertexSampler0, Host::kSampMagFilter, Host::kFilterPoint);
	core.SetSamplerState(Host::kVertexSampler0, Host::kSampMipFilter, Host::kFilterNone);
	core.SetTexture(Host::kVertexSampler0, m_state[m_current]);
	m_device.SetVertexShaderConstantF(0, {&view.vertex[0].x, 4 * std::size(view.vertex)});
	// One query is in flight at a time: draws made before EndRender has its result go unmeasured.
	const bool query = m_query && !m_queryPending;
	if (query)
		m_device.BeginQuery(m_query);
	core.SetVertexDeclaration(m_declaration);
	m_device.SetStreamSource(0, m_drops, 0, kRainDropVertexStride);
	// Two triangles for each drop: 100 drops are 200 triangles, or 600 vertices. The cap keeps the
	// draw within the buffer.
	m_device.DrawPrimitive(Host::PrimitiveType::TriangleList, 0,
	                       std::min(view.drawCount, WeatherRendererDetail::kDropCapacity) * 2);
	m_device.SetStreamSource(0, {}, 0, 0);
	if (query)
	{
		m_device.EndQuery(m_query);
		m_queryPending = true;
	}
	// The state is a render target again at the next update: off the vertex sampler.
	core.SetTexture(Host::kVertexSampler0, {});
}

// Asks for the result without insisting on it. While it is not ready the query stays pending for
// the next call, and m_drawnPixels keeps the last known count.
void CWeatherRenderer::EndRender()
{
	uint32_t pixels = 0;
	if (m_queryPending && m_device.GetQueryData(m_query, pixels))
	{
		m_drawnPixels = pixels;
		m_queryPending = false;
	}
}

} // namespace Vyn
