// Movie frame textures and the drawing of a frame.
#include "render/scene/movie_texture.h"

#include <cstring>

#include "render/core/render_core.h"
#include "render/platform/builtin_shaders.h"

namespace VynXenon
{
namespace MovieTextureDetail
{
namespace
{

constexpr uint32_t kPixelStages = 16;
constexpr uint32_t kVertexStages = 4;

// A vertex of the movie effect: a position in back-buffer pixels and a texture coordinate.
struct SMovieVertex
{
	float x, y, z;
	float u, v;
};

} // namespace
} // namespace MovieTextureDetail

// Any earlier textures are released first, even if the new sizes are then rejected. Luma and alpha
// use the full size and the two chroma planes their own: 1280x720 with 640x360 chroma gives a
// 1280x720 Y and 640x360 Cr and Cb. Without alpha the A handle stays empty, which DrawMovieFrame
// uses to pick its shader.
bool CMovieFrameTextures::Create(const SMoviePlaneSizes& sizes)
{
	Release();
	if (sizes.width == 0 || sizes.height == 0 || sizes.chromaWidth == 0 || sizes.chromaHeight == 0)
		return false;
	for (int plane = 0; plane < kMoviePlaneCount; ++plane)
	{
		const bool chroma = plane == static_cast<int>(EMoviePlane::Cr) || plane == static_cast<int>(EMoviePlane::Cb);
		if (plane == static_cast<int>(EMoviePlane::A) && !sizes.alpha)
			continue;
		Host::TextureDesc desc;
		desc.width = chroma ? sizes.chromaWidth : sizes.width;
		desc.height = chroma ? sizes.chromaHeight : sizes.height;
		desc.levels = 1;
		desc.format = Host::kFormatL8;
		desc.pool = Host::Pool::Managed;
		m_planes[static_cast<size_t>(plane)] = m_device.CreateTexture(desc);
		if (!m_planes[static_cast<size_t>(plane)])
		{
			// Planes created before the failure are freed, so a frame set is either complete or
			// empty.
			Release();
			return false;
		}
	}
	m_sizes = sizes;
	return true;
}

void CMovieFrameTextures::Release()
{
	// Empty handles are skipped, so this also works on a partly created set or when called twice.
	for (Host::TextureHandle& texture : m_planes)
	{
		if (texture)
			m_device.Release(texture);
		texture = {};
	}
	m_sizes = {};
}

// The caller's buffer must hold height rows spaced pitch bytes apart, using the plane's own size;
// this is not checked here. A plane that was never created returns false.
bool CMovieFrameTextures::Upload(EMoviePlane plane, const uint8_t* rows, uint32_t pitch)
{
	const Host::TextureHandle texture = m_planes[static_cast<size_t>(plane)];
	if (!texture || rows == nullptr)
		return false;
	const bool chroma = plane == EMoviePlane::Cr || plane == EMoviePlane::Cb;
	const uint32_t width = chroma ? m_sizes.chromaWidth : m_sizes.width;
	const uint32_t height = chroma ? m_sizes.chromaHeight : m_sizes.height;
	const Host::LockedRect locked = m_device.LockRect(texture, 0, Host::CubeFace::PositiveX, nullptr, 0);
	if (locked.bits == nullptr)
		return false;
	// Source and texture pitches can differ, so rows are copied one at a time. L8 has one byte per
	// texel, so width is also the byte count: with width 640 and pitch 704, row 2 is read from
	// byte 1408 and 640 bytes are copied.
	for (uint32_t row = 0; row < height; ++row)
		std::memcpy(locked.bits + static_cast<size_t>(row) * locked.pitch, rows + static_cast<size_t>(row) * pitch,
		            width);
	m_device.UnlockRect(texture, 0, Host::CubeFace::PositiveX);
	return true;
}

// Draws the frame as one quad over the current viewport. The depth, cull, blend and sampler states
// set here are not restored, so later drawing must set its own.
void DrawMovieFrame(Vyn::CRenderCore& core, CBuiltinShaders& builtins, const CMovieFrameTextures& frame, float alpha)
{
	using namespace Host;
	using MovieTextureDetail::SMovieVertex;
	if (!frame.HasTextures())
		return;
	const bool hasAlpha = static_cast<bool>(frame.GetPlane(EMoviePlane::A));
	builtins.SetBuiltinShader(hasAlpha ? kBuiltinMovieWithAlpha : kBuiltinMovieOpaque);
	for (uint32_t stage = 0; stage < 4; ++stage)
	{
		core.SetSamplerState(stage, kSampMagFilter, kFilterLinear);
		core.SetSamplerState(stage, kSampMinFilter, kFilterLinear);
		core.SetSamplerState(stage, kSampAddressU, kAddressClamp);
		core.SetSamplerState(stage, kSampAddressV, kAddressClamp);
		core.SetSamplerState(stage, kSampAddressW, kAddressClamp);
	}
	builtins.SetTexture(0, frame.GetPlane(EMoviePlane::Y));
	builtins.SetTexture(1, frame.GetPlane(EMoviePlane::Cr));
	builtins.SetTexture(2, frame.GetPlane(EMoviePlane::Cb));
	core.SetRenderState(kRsZEnable, 0);
	core.SetRenderState(kRsZWriteEnable, 0);
	core.SetRenderState(kRsCullMode, kCullNone);
	float constants[16] = {};
	std::memcpy(constants, kMovieColourConstants, sizeof(kMovieColourConstants));
	// Written after the copy so that these two values hold whatever the colour constants contain.
	// Elements 12 to 15 form the fourth shader register, with the fade value in its last
	// component.
	constants[12] = 1.0f;
	constants[15] = alpha;
	core.GetDevice().SetPixelShaderConstantF(0, constants);
	const uint32_t blended = Vyn::PackBlendHalf(kBlendOpAdd, kBlendSrcAlpha, kBlendInvSrcAlpha);
	const uint32_t opaque = Vyn::PackBlendHalf(kBlendOpAdd, kBlendOne, kBlendZero);
	if (hasAlpha)
		builtins.SetTexture(3, frame.GetPlane(EMoviePlane::A));
	core.SetRenderState(kRsAlphaBlendEnable, 1);
	core.SetRenderState(kRsSeparateAlphaBlendEnable, 1);
	// Only a frame without an alpha plane at practically full opacity replaces the target
	// outright. At alpha 0.5, or with an alpha plane, source-alpha blending is used instead.
	if (!hasAlpha && alpha >= 0.999f)
	{
		core.SetBlendMode(0, Vyn::PackBlendMode(opaque, opaque));
		core.SetRenderState(kRsAlphaTestEnable, 0);
	}
	else
	{
		core.SetBlendMode(0, Vyn::PackBlendMode(blended, blended));
	}
	// The effect's vertex shader maps back-buffer pixels to clip space, which the device maps onto the current
	// viewport: a quad over the whole back buffer's pixels covers exactly the viewport the caller has set.
	const float left = 0.0f;
	const float top = 0.0f;
	const float right = static_cast<float>(core.GetCaps().width);
	const float bottom = static_cast<float>(core.GetCaps().height);
	// The fan runs bottom-left, top-left, top-right, bottom-right, giving triangles (0, 1, 2) and
	// (0, 2, 3). The v coordinate is 0 at the top, so the first uploaded row appears uppermost.
	const SMovieVertex fan[4] = {
	    {left, bottom, 0.0f, 0.0f, 1.0f},
	    {left, top, 0.0f, 0.0f, 0.0f},
	    {right, top, 0.0f, 1.0f, 0.0f},
	    {right, bottom, 0.0f, 1.0f, 1.0f},
	};
	core.GetDevice().DrawPrimitiveUP(PrimitiveType::TriangleFan, 2, fan, sizeof(SMovieVertex));
	// Every stage is cleared, not just the four used above, so no plane stays bound once the draw
	// is done and the textures can be released or refilled.
	for (uint32_t stage = 0; stage < MovieTextureDetail::kPixelStages; ++stage)
		builtins.SetTexture(stage, {});
	for (uint32_t stage = 0; stage < MovieTextureDetail::kVertexStages; ++stage)
		core.GetDevice().SetTexture(kVertexSampler0 + stage, {});
	core.SetRenderState(kRsAlphaTestEnable, 0);
}

} // namespace VynXenon
