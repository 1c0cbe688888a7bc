// The filter passes the screen effects blur and reduce the picture with: a 4 x 4 point-sampled down-sample, the
// fixed down-sample chains between the render core's screen targets, two separable seven-tap Gaussian blurs, a
// multi-pass Gaussian whose reach grows with sigma, and the Gaussian weight they share.
//
// Each pass is one full-screen quad drawn with a built-in filter shader that reads its tap offsets (du, dv, 0, 0)
// from the sixteen registers of "m_filterSampleOffsets" and its weights (one weight in all four lanes) from the
// sixteen of "m_filterSampleWeights". A pass writes only the entries it uses; the others keep what an earlier pass
// left, and all sixteen of each are sent every time.
//
// Our device cannot draw into a texture that the same pass samples, so every blur draws its first direction into
// the work texture's companion of the same size among the render core's targets (the half or quarter work target)
// and its second direction, which samples that companion, into the work texture: the result is always in the work
// texture. The down-samples bind their destination; the blurs bind the target each direction draws into. A pass
// whose textures are absent (a screen too small for them, or targets lost with the device) draws nothing, and a
// work texture of a size that has no companion is refused (said once): no pass ever samples a freed or missing
// texture.
//
// Main thread only, in the draw half.
#pragma once

#include <array>
#include <cstdint>

#include "host/graphics_device.h"

namespace Gfx
{

struct SScreenFxDraw;

// The built-in filter shaders.
inline constexpr uint32_t kFilterShaderDownSample4 = 36;
inline constexpr uint32_t kFilterShaderDownSample16 = 37;
inline constexpr uint32_t kFilterShaderGaussian = 39;
inline constexpr uint32_t kFilterShaderGaussianH = 40;
inline constexpr uint32_t kFilterShaderGaussianV = 41;
inline constexpr uint32_t kFilterShaderGaussianOutH = 67;
inline constexpr uint32_t kFilterShaderGaussianOutV = 68;
inline constexpr uint32_t kFilterShaderHalfDownSampleH = 74;

inline constexpr uint32_t kFilterTapCount = 16;

// exp(-(x² + y²) / (2 sigma²)) / (sigma sqrt(2 pi)).
float GaussianWeight(float x, float y, float sigma);

// The unit direction (fourth lane 0) through texel (x, y) of cube face `face` (0-5: +x, -x, +y, -y, +z, -z) of
// `width` x `height` texels: u = 2 (x + 0.5) / width - 1, v = 2 (y + 0.5) / height - 1, m = 1 - 1 / width, and per
// face (m, -v, -u), (-m, -v, u), (u, m, v), (u, -m, -v), (u, -v, m), (-u, -v, -m), normalised. The one texel of a
// 1 x 1 face, whose formula gives no direction, looks along the face's axis; a face above 5 or an empty size gives
// the zero vector.
std::array<float, 4> CubeFaceTexelDirection(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t face);

// How far three channel values (0-255) lie apart: max(|p - q|, |q - r|, |p - r|) / 255.
float ChannelSpread(int p, int q, int r);

class CScreenFilters
{
public:
	using Registers = std::array<std::array<float, 4>, kFilterTapCount>;

	// The number of passes of BlurMultiPass for a sigma: ceil(max(sigma, 0.5)) texels per side, six per pass.
	static uint32_t MultiPassCount(float sigma);

	// 4 x 4 point-sampled reduction of `source` into `destination` (bound as render target 0). Factor 4 or 16 selects
	// the shader; any other factor draws with the shader that is current.
	void DownSample(const SScreenFxDraw& draw, Host::SurfaceHandle destination, Host::TextureHandle source,
	                uint32_t factor);
	void DownSampleSceneToHalf(const SScreenFxDraw& draw);
	void DownSampleHalfToQuarter(const SScreenFxDraw& draw);
	// The quarter target into the 32, the 32 into the 8 and the 8 into the 2 texel square.
	void DownSampleQuarterChain(const SScreenFxDraw& draw);

	// Horizontal then vertical seven-tap Gaussian (sigma 1) of `source` into `work`, the weights scaled to sum to
	// `total`.
	void BlurSeparable7(const SScreenFxDraw& draw, Host::TextureHandle work, Host::TextureHandle source, float total);
	void BlurHalf(const SScreenFxDraw& draw, float total);
	void BlurQuarter(const SScreenFxDraw& draw, float total);
	// As BlurSeparable7 with the second pair of shaders and weights summing to 1.
	void BlurSeparableOut7(const SScreenFxDraw& draw, Host::TextureHandle work, Host::TextureHandle source);
	// A Gaussian of `sigma` texels of `source` into `work`: bilinear taps placed between texel pairs, seven taps over
	// thirteen texels in the first pass of each direction and twelve more texels per side in each further pass,
	// added onto the first.
	void BlurMultiPass(const SScreenFxDraw& draw, Host::TextureHandle work, Host::TextureHandle source, float sigma);
	// A horizontal blur of `source` at half its width into `destination`, then a vertical pass of the same Gaussian
	// into `work` (the texture of `destination`'s size whose companion holds the first pass).
	void BlurHalfDownSample(const SScreenFxDraw& draw, Host::TextureHandle work, Host::TextureHandle source,
	                        float sigma);

	const Registers& GetOffsets() const { return m_offsets; }
	const Registers& GetWeights() const { return m_weights; }

private:
	// Sends all sixteen offsets and weights to the shader's parameters.
	void Upload(const SScreenFxDraw& draw, uint32_t shader) const;
	// A work texture's own surface and its companion of the same size.
	struct SPair
	{
		Host::SurfaceHandle workSurface;
		Host::TextureHandle companion;
		Host::SurfaceHandle companionSurface;
	};
	// False when `work` is none of the four blur targets (said once) or a target of the pair is absent.
	static bool Targets(const SScreenFxDraw& draw, Host::TextureHandle work, SPair& out);
	void Separable7(const SScreenFxDraw& draw, Host::TextureHandle work, Host::TextureHandle source, float total,
	                uint32_t horizontal, uint32_t vertical);
	void SetWeight(uint32_t entry, float weight) { m_weights[entry] = {weight, weight, weight, weight}; }
	void SetOffset(uint32_t entry, float du, float dv)
	{
		m_offsets[entry][0] = du;
		m_offsets[entry][1] = dv;
	}

	Registers m_offsets{};
	Registers m_weights{};
};

} // namespace Gfx
