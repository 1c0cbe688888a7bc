// Movie frame textures (VynXenon::CMovieFrameTextures): the textures a movie slot's decoded frames go into, one
// single-channel (8-bit luminance) texture per plane — luma Y, chroma Cr and Cb at the chroma size, and alpha A at
// the luma size when the movie has one — and the drawing of a frame through the movie effect, which turns the
// planes into colour on the GPU (ITU-R BT.601 studio range; DrawMovieFrame).
//
// Textures are made through the graphics device in the managed pool; a texture that cannot be made releases those
// made before it and the creation answers false. A frame is written into the textures by locking level 0 of each
// and copying rows, so nothing is converted on the CPU. Main thread only: uploads happen in the movie pump, draws
// in the frame's draw half.
#pragma once

#include <array>
#include <cstdint>

#include "host/graphics_device.h"

namespace Vyn
{
class CRenderCore;
}

namespace VynXenon
{

class CBuiltinShaders;

// The built-in effects (builtin_shaders.h) a frame is drawn with.
inline constexpr uint32_t kBuiltinMovieWithAlpha = 53;
inline constexpr uint32_t kBuiltinMovieOpaque = 54;

// The draw constants c0 to c2: per colour, the factors of Y, Cr and Cb and an offset (BT.601 studio range); c3
// carries the frame's alpha in its last component.
inline constexpr float kMovieColourConstants[12] = {
    1.16412f, 1.59579f,   0.0f,       -0.870655f, // red
    1.16412f, -0.813477f, -0.391449f, 0.529705f,  // green
    1.16412f, 0.0f,       2.01782f,   -1.08167f,  // blue
};

enum class EMoviePlane : uint8_t
{
	Y,
	Cr,
	Cb,
	A,
};
inline constexpr int kMoviePlaneCount = 4;

struct SMoviePlaneSizes
{
	uint32_t width = 0; // Y and A
	uint32_t height = 0;
	uint32_t chromaWidth = 0; // Cr and Cb
	uint32_t chromaHeight = 0;
	bool alpha = false;
};

class CMovieFrameTextures
{
public:
	explicit CMovieFrameTextures(Host::IGraphicsDevice& device) : m_device(device) {}
	~CMovieFrameTextures() { Release(); }
	CMovieFrameTextures(const CMovieFrameTextures&) = delete;
	CMovieFrameTextures& operator=(const CMovieFrameTextures&) = delete;

	// Makes a texture per plane (replacing any earlier ones); false, with none kept, when one cannot be made.
	bool Create(const SMoviePlaneSizes& sizes);
	void Release();
	bool HasTextures() const { return static_cast<bool>(m_planes[0]); }
	const SMoviePlaneSizes& GetSizes() const { return m_sizes; }
	// Null for a plane the movie does not have.
	Host::TextureHandle GetPlane(EMoviePlane plane) const { return m_planes[static_cast<size_t>(plane)]; }

	// Copies a plane's rows (`pitch` bytes apart, its own size wide and high) into its texture; false when the
	// plane has no texture or the texture does not lock.
	bool Upload(EMoviePlane plane, const uint8_t* rows, uint32_t pitch);

private:
	Host::IGraphicsDevice& m_device;
	SMoviePlaneSizes m_sizes;
	std::array<Host::TextureHandle, kMoviePlaneCount> m_planes{};
};

// Draws the frame over the whole of the current viewport: the planes on stages 0 to 3, linear filtering and clamped
// addressing, no depth test or writes, no culling, the constants with `alpha`, effect 53 blended when the movie
// has an alpha plane, else effect 54 (opaque when alpha is 1); afterwards every texture stage is unbound. Nothing
// is drawn for textures not made.
void DrawMovieFrame(Vyn::CRenderCore& core, CBuiltinShaders& builtins, const CMovieFrameTextures& frame, float alpha);

} // namespace VynXenon
