// The recording device's textures and surfaces: the pixel formats, CPU copies
// of every level, locks, targets, clears, copies between surfaces, reading
// pixels back (DXT blocks decoded on the CPU) and the device's own back buffer
// and depth surface.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "host/dxt_blocks.h"
#include "recording_device.h"

namespace Host
{

using namespace Recording;

namespace
{

// The edge limit in pixels for 2D and cube textures, for surfaces made by MakeSurface and for the
// back buffer; kMaxVolumeSize below bounds each of a volume's three dimensions instead.
constexpr uint32_t kMaxTextureSize = 8192;
constexpr uint32_t kMaxVolumeSize = 2048;

// The columns follow FormatInfo: format, bytes per block, block edge, depth, stencil, render
// target. Textures and surfaces keep pointers to these entries, so the table must live as long as
// the program. A format marked as a render target also needs a case in DecodePixel and
// EncodePixel, since clears, copies and the present go through them.
constexpr FormatInfo kRecordingFormats[] = {
    {kFormatA8R8G8B8, 4, 1, false, false, true},      {kFormatX8R8G8B8, 4, 1, false, false, true},
    {kFormatR5G6B5, 2, 1, false, false, true},        {kFormatA8, 1, 1, false, false, false},
    {kFormatL8, 1, 1, false, false, false},           {kFormatR32F, 4, 1, false, false, true},
    {kFormatA16B16G16R16F, 8, 1, false, false, true}, {kFormatA32B32G32R32F, 16, 1, false, false, true},
    {kFormatDXT1, 8, 4, false, false, false},         {kFormatDXT2, 16, 4, false, false, false},
    {kFormatDXT3, 16, 4, false, false, false},        {kFormatDXT4, 16, 4, false, false, false},
    {kFormatDXT5, 16, 4, false, false, false},        {kFormatD16, 2, 1, true, false, false},
    {kFormatD24S8, 4, 1, true, true, false},          {kFormatD24X8, 4, 1, true, false, false},
    {kFormatD32, 4, 1, true, false, false},           {kFormatDF24, 4, 1, true, false, false},
    {kFormatDF16, 2, 1, true, false, false},
};

// The common form between DecodePixel and EncodePixel. Values are not clamped here, so float
// formats can carry numbers outside 0..1; the clamp comes when a channel is turned into an
// integer.
struct Rgba
{
	float r = 0.0f;
	float g = 0.0f;
	float b = 0.0f;
	float a = 0.0f;
};

// Clamps before scaling so the result fits a byte, then rounds halves up: 0.5 becomes 127.5 and is
// stored as 128.
uint8_t ToByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

float HalfToFloat(uint16_t half)
{
	const uint32_t sign = (half & 0x8000u) << 16;
	const uint32_t exponent = (half >> 10) & 0x1F;
	const uint32_t mantissa = half & 0x3FF;
	// Exponent 0 holds zero and the subnormals, which have no implied leading 1: the value is
	// mantissa * 2^-24. Negating at the end keeps the sign of a negative zero.
	if (exponent == 0)
	{
		const float value = std::ldexp(static_cast<float>(mantissa), -24);
		return sign != 0 ? -value : value;
	}
	// The exponent bias moves from 15 to 127, hence + 112: 0x3C00 has exponent 15, which becomes
	// 127 and gives 1.0. Exponent 31 maps to the float's all-ones exponent, so infinity stays
	// infinity and a NaN keeps its mantissa bits.
	const uint32_t bits =
	    exponent == 31 ? sign | 0x7F800000u | mantissa << 13 : sign | (exponent + 112) << 23 | mantissa << 13;
	return std::bit_cast<float>(bits);
}

// Rounds to nearest; values beyond the half range become infinity, those
// below its normal range zero.
uint16_t FloatToHalf(float value)
{
	const uint32_t bits = std::bit_cast<uint32_t>(value);
	const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
	// Moves the bias from 127 to 15, in a signed type because small floats go below zero: 1.0
	// gives 15, while 2^-20 gives -5 and is flushed to a signed zero below.
	const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
	const uint32_t mantissa = bits & 0x7FFFFF;
	// Tested before the range check on the exponent, which would otherwise turn a NaN into
	// infinity; here a NaN gets a set mantissa bit and remains a NaN.
	if (((bits >> 23) & 0xFF) == 0xFF)
		return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0u));
	if (exponent <= 0)
		return sign;
	if (exponent >= 31)
		return static_cast<uint16_t>(sign | 0x7C00u);
	uint32_t half = static_cast<uint32_t>(exponent) << 10 | mantissa >> 13;
	// The 13 dropped bits decide the rounding, with an exact tie (0x1000) going to the even
	// neighbour. A carry out of the mantissa runs into the exponent, which is the right next
	// value: 65520 starts as 0x7BFF, is a tie on an odd number and becomes 0x7C00, infinity.
	if ((mantissa & 0x1FFF) > 0x1000 || ((mantissa & 0x1FFF) == 0x1000 && (half & 1) != 0))
		++half;
	return static_cast<uint16_t>(sign | half);
}

// Assembles the value byte by byte, so it is little-endian on any host and needs no alignment. The
// top byte is widened to unsigned first, because shifting it into the sign bit of an int is to be
// avoided.
uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Write32(uint8_t* p, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Write16(uint8_t* p, uint16_t value)
{
	p[0] = static_cast<uint8_t>(value);
	p[1] = static_cast<uint8_t>(value >> 8);
}

// One pixel of an uncompressed colour format. Channels a format lacks read as
// the API's samplers give them: 1, except the colour of A8 (0).
Rgba DecodePixel(uint32_t format, const uint8_t* p)
{
	// DXT and depth formats have no case and come back as all zeros, so callers must sort them out
	// first: ReadPixels decodes DXT by another path and refuses depth, and StretchRect refuses
	// both.
	switch (format)
	{
	case kFormatA8R8G8B8:
	case kFormatX8R8G8B8:
	{
		// Blue is the lowest byte of the word, so the bytes in memory run b, g, r, a. The fourth
		// byte of X8R8G8B8 is ignored and alpha reads as 1 whatever is stored there.
		const uint32_t v = Read32(p);
		return {static_cast<float>((v >> 16) & 0xFF) / 255.0f, static_cast<float>((v >> 8) & 0xFF) / 255.0f,
		        static_cast<float>(v & 0xFF) / 255.0f,
		        format == kFormatX8R8G8B8 ? 1.0f : static_cast<float>(v >> 24) / 255.0f};
	}
	case kFormatR5G6B5:
	{
		const uint16_t v = Read16(p);
		return {static_cast<float>(v >> 11) / 31.0f, static_cast<float>((v >> 5) & 0x3F) / 63.0f,
		        static_cast<float>(v & 0x1F) / 31.0f, 1.0f};
	}
	case kFormatA8:
		return {0.0f, 0.0f, 0.0f, static_cast<float>(p[0]) / 255.0f};
	case kFormatL8:
	{
		const float l = static_cast<float>(p[0]) / 255.0f;
		return {l, l, l, 1.0f};
	}
	case kFormatR32F:
		return {std::bit_cast<float>(Read32(p)), 1.0f, 1.0f, 1.0f};
	// Unlike the 8-bit formats, the channels lie in memory in the order r, g, b, a, two bytes
	// each.
	case kFormatA16B16G16R16F:
		return {HalfToFloat(Read16(p)), HalfToFloat(Read16(p + 2)), HalfToFloat(Read16(p + 4)),
		        HalfToFloat(Read16(p + 6))};
	case kFormatA32B32G32R32F:
		return {std::bit_cast<float>(Read32(p)), std::bit_cast<float>(Read32(p + 4)),
		        std::bit_cast<float>(Read32(p + 8)), std::bit_cast<float>(Read32(p + 12))};
	default:
		return {};
	}
}

// Writes `c` in `format` at `p`; false (nothing written) for a format with no pixel encoding here.
bool EncodePixel(uint32_t format, const Rgba& c, uint8_t* p)
{
	// The integer formats clamp to 0..1 while the float formats store the value as it is. X8R8G8B8
	// gets the alpha byte too, though DecodePixel does not read it back, and L8 takes the red
	// channel alone rather than a weighted grey.
	switch (format)
	{
	case kFormatA8R8G8B8:
	case kFormatX8R8G8B8:
		Write32(p, static_cast<uint32_t>(ToByte(c.a)) << 24 | static_cast<uint32_t>(ToByte(c.r)) << 16 |
		               static_cast<uint32_t>(ToByte(c.g)) << 8 | ToByte(c.b));
		break;
	case kFormatR5G6B5:
	{
		// Each channel is scaled to its own largest value, 31 for five bits and 63 for six: 0.5
		// gives 16 in red and blue and 32 in green. DecodePixel divides by the same numbers, so a
		// stored pixel survives a decode and encode.
		const auto r = static_cast<uint16_t>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 31.0f));
		const auto g = static_cast<uint16_t>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 63.0f));
		const auto b = static_cast<uint16_t>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 31.0f));
		Write16(p, static_cast<uint16_t>(r << 11 | g << 5 | b));
		break;
	}
	case kFormatA8:
		p[0] = ToByte(c.a);
		break;
	case kFormatL8:
		p[0] = ToByte(c.r);
		break;
	case kFormatR32F:
		Write32(p, std::bit_cast<uint32_t>(c.r));
		break;
	case kFormatA16B16G16R16F:
		Write16(p, FloatToHalf(c.r));
		Write16(p + 2, FloatToHalf(c.g));
		Write16(p + 4, FloatToHalf(c.b));
		Write16(p + 6, FloatToHalf(c.a));
		break;
	case kFormatA32B32G32R32F:
		Write32(p, std::bit_cast<uint32_t>(c.r));
		Write32(p + 4, std::bit_cast<uint32_t>(c.g));
		Write32(p + 8, std::bit_cast<uint32_t>(c.b));
		Write32(p + 12, std::bit_cast<uint32_t>(c.a));
		break;
	default:
		return false;
	}
	return true;
}

Rgba FromArgb(uint32_t color)
{
	return {static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
	        static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>(color >> 24) / 255.0f};
}

// Halves the size per level, rounding down but not below 1, so a side that runs out first stays at
// 1: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1.
uint32_t LevelSize(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }

// The part of `rect` inside a width x height image; false when none is.
bool RecordingInside(const Rect& rect, uint32_t width, uint32_t height)
{
	// This is a yes or no test of the whole rectangle; nothing is cut to fit. Right and bottom are
	// exclusive, so 0,0 to 64,64 fits a 64 x 64 image, and an empty rectangle fails. The signed
	// tests come first: once left >= 0 and left < right hold, right is positive and its cast to
	// unsigned cannot wrap.
	return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
	       static_cast<uint32_t>(rect.right) <= width && static_cast<uint32_t>(rect.bottom) <= height;
}

} // namespace

namespace Recording
{

const FormatInfo* FindFormat(uint32_t format)
{
	// The pointer returned is into the static table, so callers may keep it and two resources of
	// one format share it.
	for (const FormatInfo& info : kRecordingFormats)
	{
		if (info.format == format)
			return &info;
	}
	return nullptr;
}

Image MakeImage(const FormatInfo& format, uint32_t width, uint32_t height, uint32_t depth)
{
	Image image;
	image.width = width;
	image.height = height;
	image.depth = depth;
	// Rounds up to whole blocks, so a partial block at the edge still has storage. A 6 x 6 DXT1
	// image is 2 x 2 blocks: pitch 16 and slice pitch 32.
	const uint32_t blocksWide = (width + format.blockSize - 1) / format.blockSize;
	const uint32_t blocksHigh = (height + format.blockSize - 1) / format.blockSize;
	image.pitch = blocksWide * format.blockBytes;
	image.slicePitch = image.pitch * blocksHigh;
	// Depth images have one float and one stencil byte per pixel, addressed by y * width + x and
	// not by pitch, and their `bytes` stay empty. The stencil plane exists even for formats
	// without stencil, so ReadDepth can index both planes alike.
	if (format.depth)
	{
		image.depthValues.assign(static_cast<size_t>(width) * height, 0.0f);
		image.stencilValues.assign(static_cast<size_t>(width) * height, 0);
	}
	else
		image.bytes.assign(static_cast<size_t>(image.slicePitch) * depth, 0);
	return image;
}

} // namespace Recording

// A level surface has no pixels of its own and is followed through its texture, so drawing to the
// surface and locking the texture touch the same bytes. Null is returned without a message; the
// callers decide whether that is worth saying.
Image* RecordingGraphicsDevice::State::ImageOf(uint32_t surface)
{
	Surface* found = surfaces.Find(surface);
	if (found == nullptr)
		return nullptr;
	if (found->origin != SurfaceOrigin::Level)
		return &found->image;
	Texture* texture = textures.Find(found->texture);
	return texture != nullptr ? &texture->images[found->imageIndex] : nullptr;
}

// Has to run before CheckParameters, which refuses a size of 0. One zero dimension is enough to
// hand both to the window, and without a window the zeros stay.
void RecordingGraphicsDevice::State::ResolveSize(PresentParameters& parameters)
{
	if (parameters.window != nullptr && (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0))
		parameters.window->GetClientSize(parameters.backBufferWidth, parameters.backBufferHeight);
}

// Looks at the candidate alone and leaves the current parameters and surfaces as they are, so a
// refused set costs the device nothing. The first failed test is the one that is said.
bool RecordingGraphicsDevice::State::CheckParameters(const PresentParameters& candidate)
{
	const FormatInfo* back = FindFormat(candidate.backBufferFormat);
	if (candidate.backBufferWidth == 0 || candidate.backBufferHeight == 0 ||
	    candidate.backBufferWidth > kMaxTextureSize || candidate.backBufferHeight > kMaxTextureSize)
	{
		Say("Parameters.size", "present parameters: a back buffer of %u x %u", candidate.backBufferWidth,
		    candidate.backBufferHeight);
		return false;
	}
	if (back == nullptr || !back->renderTarget)
	{
		Say("Parameters.format", "present parameters: back-buffer format %#x", candidate.backBufferFormat);
		return false;
	}
	if (candidate.enableAutoDepthStencil)
	{
		const FormatInfo* depth = FindFormat(candidate.autoDepthStencilFormat);
		if (depth == nullptr || !depth->depth)
		{
			Say("Parameters.depth", "present parameters: depth format %#x", candidate.autoDepthStencilFormat);
			return false;
		}
	}
	return true;
}

// Builds the back buffer, the optional depth surface and the front image from `parameters`. It
// overwrites the two handles without destroying what they named, so DropDeviceSurfaces belongs
// before a second call. Nothing is bound here.
void RecordingGraphicsDevice::State::MakeDeviceSurfaces()
{
	Surface back;
	back.origin = SurfaceOrigin::BackBuffer;
	// Device surfaces start at 0 because the count covers the caller's references alone; the
	// device's own hold is not counted, and Release leaves the surface alive at 0.
	back.references = 0;
	back.format = FindFormat(parameters.backBufferFormat);
	// Falls back to a known target format so that the lines below and ShowBackBuffer can rely on a
	// format pointer. The description then names the format really used, not the one asked for.
	if (back.format == nullptr || !back.format->renderTarget)
		back.format = FindFormat(kFormatX8R8G8B8);
	back.desc = SurfaceDesc{parameters.backBufferWidth, parameters.backBufferHeight, back.format->format,
	                        kUsageRenderTarget, parameters.multiSampleType};
	back.image = MakeImage(*back.format, back.desc.width, back.desc.height, 1);
	backBuffer = surfaces.Add(std::move(back));

	// Cleared first so that a device without automatic depth, or with a format that is not a depth
	// format, ends with no handle instead of an old one.
	autoDepth = 0;
	if (parameters.enableAutoDepthStencil)
	{
		Surface depth;
		depth.origin = SurfaceOrigin::AutoDepth;
		depth.references = 0;
		depth.format = FindFormat(parameters.autoDepthStencilFormat);
		if (depth.format != nullptr && depth.format->depth)
		{
			depth.desc = SurfaceDesc{parameters.backBufferWidth, parameters.backBufferHeight, depth.format->format,
			                         kUsageDepthStencil, parameters.multiSampleType};
			depth.image = MakeImage(*depth.format, depth.desc.width, depth.desc.height, 1);
			autoDepth = surfaces.Add(std::move(depth));
		}
	}
	frontWidth = parameters.backBufferWidth;
	frontHeight = parameters.backBufferHeight;
	// The front image holds bytes in the order r, g, b, a. Setting every fourth byte to 255 makes
	// it opaque black until the first present fills it.
	front.assign(static_cast<size_t>(frontWidth) * frontHeight * 4, 0);
	for (size_t i = 3; i < front.size(); i += 4)
		front[i] = 255;
}

void RecordingGraphicsDevice::State::DropDeviceSurfaces()
{
	// The members are zeroed before the surfaces go, because DestroySurface sends render target 0
	// back to `backBuffer`. With the old handle still there, target 0 would be rebound to the very
	// surface being destroyed.
	const uint32_t back = backBuffer;
	const uint32_t depth = autoDepth;
	backBuffer = 0;
	autoDepth = 0;
	DestroySurface(back);
	DestroySurface(depth);
}

// The front buffer is the back buffer as the display shows it: each channel
// through its gamma, c' = c^(1 / gamma).
void RecordingGraphicsDevice::State::ShowBackBuffer()
{
	const Surface* back = surfaces.Find(backBuffer);
	if (back == nullptr)
		return;
	// One table per channel, so std::pow runs 768 times a present and not for each pixel. With
	// gamma 2 the exponent is 0.5 and the byte 64 becomes 128. A gamma of zero or less counts as
	// 1, which avoids the division by zero.
	uint8_t curve[3][256];
	for (int channel = 0; channel < 3; ++channel)
	{
		const float exponent = gamma[channel] > 0.0f ? 1.0f / gamma[channel] : 1.0f;
		for (int value = 0; value < 256; ++value)
			curve[channel][value] = ToByte(std::pow(static_cast<float>(value) / 255.0f, exponent));
	}
	const Image& image = back->image;
	const uint32_t format = back->format->format;
	const bool argb = format == kFormatA8R8G8B8 || format == kFormatX8R8G8B8;
	// Compares the finished tables and not the gamma values, so a gamma close enough to 1 to round
	// to the same bytes also takes the fast path.
	bool straight = true;
	for (int channel = 0; channel < 3; ++channel)
		for (int value = 0; value < 256; ++value)
			straight = straight && curve[channel][value] == value;
	// The fourth byte of X8R8G8B8 may hold anything, so it is forced to 255; for A8R8G8B8 the mask
	// is 0 and the stored alpha passes through.
	const uint32_t opaque = format == kFormatX8R8G8B8 ? 0xFF000000u : 0u;
	for (uint32_t y = 0; y < image.height; ++y)
	{
		const uint8_t* row = &image.bytes[static_cast<size_t>(y) * image.pitch];
		// Both images have the same width and height, as MakeDeviceSurfaces sized them from the
		// same parameters; that is what keeps these row offsets inside `front`.
		uint8_t* out = &front[static_cast<size_t>(y) * frontWidth * 4];
		// Every frame is presented, so the usual case (a 32-bit back buffer, gamma 1) moves whole pixels: the bytes
		// b, g, r, a become r, g, b, a.
		if (argb && straight && std::endian::native == std::endian::little)
		{
			for (uint32_t x = 0; x < image.width; ++x)
			{
				uint32_t pixel;
				std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, 4);
				// Alpha and green stay in place while red and blue change sides: 0x80112233
				// becomes 0x80332211, which a little-endian host stores as 11 22 33 80, that is r,
				// g, b, a.
				pixel = (pixel & 0xFF00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16 | opaque;
				std::memcpy(out + static_cast<size_t>(x) * 4, &pixel, 4);
			}
			continue;
		}
		for (uint32_t x = 0; x < image.width; ++x, out += 4)
		{
			// The usual 32-bit back buffer is read as its bytes (b, g, r, a);
			// other formats through their decoder.
			if (argb)
			{
				const uint8_t* in = row + static_cast<size_t>(x) * 4;
				// The curves are indexed r, g, b while the source bytes run b, g, r, hence the
				// crossed indices. Alpha takes no gamma.
				out[0] = curve[0][in[2]];
				out[1] = curve[1][in[1]];
				out[2] = curve[2][in[0]];
				out[3] = format == kFormatX8R8G8B8 ? 255 : in[3];
				continue;
			}
			const Rgba c = DecodePixel(format, row + static_cast<size_t>(x) * back->format->blockBytes);
			// ToByte clamps first, so a float back buffer with values above 1 still gives a table
			// index within 0..255.
			out[0] = curve[0][ToByte(c.r)];
			out[1] = curve[1][ToByte(c.g)];
			out[2] = curve[2][ToByte(c.b)];
			out[3] = ToByte(c.a);
		}
	}
}

// Bindings are plain handles, so each one naming this surface has to be reset here or it would
// point at a removed entry. The reference count is not looked at; Release checks it before
// calling, while DropDeviceSurfaces and DestroyTexture destroy regardless.
void RecordingGraphicsDevice::State::DestroySurface(uint32_t handle)
{
	Surface* surface = surfaces.Find(handle);
	if (surface == nullptr)
		return;
	for (uint32_t index = 0; index < kRenderTargetCount; ++index)
	{
		if (renderTargets[index] != handle)
			continue;
		// Target 0 is never unset: it goes back to the back buffer.
		renderTargets[index] = index == 0 ? backBuffer : 0;
		// The viewport belongs to target 0, so it follows the change of size; left alone it could
		// reach beyond the back buffer.
		if (index == 0)
			viewport = Viewport{0, 0, parameters.backBufferWidth, parameters.backBufferHeight, 0.0f, 1.0f};
	}
	if (depthStencil == handle)
		depthStencil = 0;
	surfaces.Remove(handle);
	Record(DeviceCall::Destroy, static_cast<uint32_t>(DeviceResource::Surface), handle);
}

// Clears the samplers, then destroys the level surfaces, which also takes them out of the target
// bindings, and removes the texture last. A level surface left behind would name a texture that is
// gone, and ImageOf would give null for it. The recorded calls therefore show the surfaces'
// Destroy before the texture's.
void RecordingGraphicsDevice::State::DestroyTexture(uint32_t handle)
{
	Texture* texture = textures.Find(handle);
	if (texture == nullptr)
		return;
	for (uint32_t& bound : boundTextures)
	{
		if (bound == handle)
			bound = 0;
	}
	for (const Image& image : texture->images)
	{
		if (image.surface != 0)
			DestroySurface(image.surface);
	}
	textures.Remove(handle);
	Record(DeviceCall::Destroy, static_cast<uint32_t>(DeviceResource::Texture), handle);
}

// Textures.

TextureHandle RecordingGraphicsDevice::CreateTexture(const TextureDesc& requested)
{
	State& s = *m_state;
	const FormatInfo* format = FindFormat(requested.format);
	TextureDesc desc = requested;
	// Whatever depth the caller left in a 2D or cube description is ignored, so it affects neither
	// the size test nor the length of the mip chain.
	if (desc.kind != TextureKind::Volume)
		desc.depth = 1;
	const uint32_t limit = desc.kind == TextureKind::Volume ? kMaxVolumeSize : kMaxTextureSize;
	const bool renderTarget = (desc.usage & kUsageRenderTarget) != 0;
	const bool depthStencil = (desc.usage & kUsageDepthStencil) != 0;
	const char* refusal = nullptr;
	// The first match wins and the order matters: the null test comes first because later tests
	// read `format`, and the sizes are known to be in range before FullMipChain is asked.
	if (format == nullptr)
		refusal = "an unknown format";
	else if (desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.width > limit || desc.height > limit ||
	         desc.depth > limit)
		refusal = "a size of none or beyond the largest";
	else if (desc.kind == TextureKind::Cube && desc.width != desc.height)
		refusal = "a cube whose faces are not square";
	else if ((desc.usage & ~(kUsageRenderTarget | kUsageDepthStencil | kUsageDynamic)) != 0 ||
	         (renderTarget && depthStencil))
		refusal = "usage bits a texture cannot have";
	else if ((renderTarget || depthStencil) && desc.pool != Pool::Default)
		refusal = "a target outside the default pool";
	else if (renderTarget && (!format->renderTarget || desc.kind == TextureKind::Volume))
		refusal = "a render target of a format or kind that cannot be one";
	else if (format->depth != depthStencil || (depthStencil && desc.kind != TextureKind::Texture2D))
		refusal = "a depth format without depth-stencil usage, or the reverse";
	else if ((desc.usage & kUsageDynamic) != 0 && desc.pool != Pool::Default)
		refusal = "a dynamic texture outside the default pool";
	else if (desc.pool == Pool::SystemMem && renderTarget)
		refusal = "a render target in system memory";
	else if (desc.levels > FullMipChain(desc.width, desc.height, desc.depth))
		refusal = "more levels than the chain has";
	if (refusal != nullptr)
	{
		s.Say("CreateTexture.refused", "CreateTexture: %u x %u x %u, format %#x, usage %#x: %s", desc.width,
		      desc.height, desc.depth, desc.format, desc.usage, refusal);
		return {};
	}
	// Zero asks for the whole chain. Resolving it before the description is stored lets FindLevel
	// compare against a real count and GetTextureDesc report it.
	if (desc.levels == 0)
		desc.levels = FullMipChain(desc.width, desc.height, desc.depth);

	Texture texture;
	texture.desc = desc;
	texture.format = format;
	// Images are laid out face by face with all levels of a face together, the order FindLevel
	// computes its index in. The list is not resized afterwards, so image indices kept by level
	// surfaces stay right.
	for (uint32_t face = 0; face < texture.Faces(); ++face)
	{
		for (uint32_t level = 0; level < desc.levels; ++level)
			texture.images.push_back(MakeImage(*format, LevelSize(desc.width, level), LevelSize(desc.height, level),
			                                   LevelSize(desc.depth, level)));
	}
	const uint32_t handle = s.textures.Add(std::move(texture));
	// A handle of 0 means the table took nothing; the caller then gets an empty handle and no
	// creation is recorded. Otherwise the texture starts with one reference, the caller's.
	if (handle != 0)
		s.Record(DeviceCall::CreateTexture, handle, desc.width, desc.height, desc.format);
	return {handle};
}

TextureDesc RecordingGraphicsDevice::GetTextureDesc(TextureHandle texture) const
{
	const Texture* found = m_state->Alive(m_state->textures, texture.value, "GetTextureDesc", "texture");
	if (found == nullptr)
		return {};
	return found->desc;
}

namespace
{

// The index of a level of a face; false (said) when there is no such level.
bool FindLevel(RecordingGraphicsDevice::State& s, const char* call, const Texture* texture, uint32_t handle,
               uint32_t level, CubeFace face, uint32_t& index)
{
	// The caller looks the texture up and may pass null; the handle serves the messages. `index`
	// is written only on success.
	if (texture == nullptr)
	{
		s.Say("Level.stale", "%s: texture %#x is not alive", call, handle);
		return false;
	}
	const auto faceNumber = static_cast<uint32_t>(face);
	// A texture that is not a cube has a single face and accepts PositiveX alone, so a wrong face
	// is refused instead of being silently ignored.
	const bool faceFits = texture->desc.kind == TextureKind::Cube ? faceNumber < 6 : face == CubeFace::PositiveX;
	if (level >= texture->desc.levels || !faceFits)
	{
		s.Say("Level.range", "%s: texture %#x has no level %u of face %u", call, handle, level, faceNumber);
		return false;
	}
	// For a cube with 4 levels, level 1 of face 2 is image 2 * 4 + 1 = 9.
	index = (texture->desc.kind == TextureKind::Cube ? faceNumber : 0) * texture->desc.levels + level;
	return true;
}

} // namespace

SurfaceHandle RecordingGraphicsDevice::GetSurfaceLevel(TextureHandle texture, uint32_t level, CubeFace face)
{
	State& s = *m_state;
	Texture* found = s.textures.Find(texture.value);
	uint32_t index = 0;
	if (!FindLevel(s, "GetSurfaceLevel", found, texture.value, level, face, index))
		return {};
	if (found->desc.kind == TextureKind::Volume)
	{
		s.Say("GetSurfaceLevel.volume", "GetSurfaceLevel: volume texture %#x has no surfaces", texture.value);
		return {};
	}
	Image& image = found->images[index];
	// The surface is made on first request and its handle kept in the image, so repeated calls
	// give the same handle. Looking it up, and not just comparing with 0, also replaces a handle
	// that is no longer alive.
	if (s.surfaces.Find(image.surface) == nullptr)
	{
		Surface surface;
		surface.origin = SurfaceOrigin::Level;
		surface.format = found->format;
		// The texture's usage is copied because IsColourTarget tests it: a level of an ordinary
		// texture can be fetched as a surface but not bound as a render target.
		surface.desc = SurfaceDesc{image.width, image.height, found->desc.format, found->desc.usage, 0};
		surface.texture = texture.value;
		surface.imageIndex = index;
		const uint32_t handle = s.surfaces.Add(std::move(surface));
		if (handle == 0)
			return {};
		image.surface = handle;
	}
	// The reference goes to the texture, on each successful call and not just the first. Release
	// on the surface gives it back to the texture, so a held level keeps the whole texture alive.
	++found->references;
	return {image.surface};
}

LockedRect RecordingGraphicsDevice::LockRect(TextureHandle texture, uint32_t level, CubeFace face, const Rect* rect,
                                             uint32_t flags)
{
	State& s = *m_state;
	Texture* found = s.textures.Find(texture.value);
	uint32_t index = 0;
	if (!FindLevel(s, "LockRect", found, texture.value, level, face, index))
		return {};
	const TextureDesc& desc = found->desc;
	Image& image = found->images[index];
	const bool dynamic = (desc.usage & kUsageDynamic) != 0;
	const char* refusal = nullptr;
	// All refusals come before any change, so a refused lock leaves the level unlocked or in its
	// earlier lock. The rectangle tests apply only when one is given; null means the whole level.
	if (desc.pool == Pool::Default && !dynamic)
		refusal = "a default-pool texture that is not dynamic cannot be locked";
	else if (image.locked)
		refusal = "the level is locked already";
	else if ((flags & kLockDiscard) != 0 && !dynamic)
		refusal = "discard is for dynamic textures";
	else if (rect != nullptr && desc.kind == TextureKind::Volume)
		refusal = "a volume level is locked whole";
	else if (rect != nullptr && !RecordingInside(*rect, image.width, image.height))
		refusal = "the rectangle is outside the level";
	else if (rect != nullptr && found->format->blockSize == 4 && (rect->left % 4 != 0 || rect->top % 4 != 0))
		refusal = "a DXT rectangle starts on a block";
	if (refusal != nullptr)
	{
		s.Say("LockRect.refused", "LockRect: texture %#x level %u: %s", texture.value, level, refusal);
		return {};
	}
	size_t offset = 0;
	if (rect != nullptr)
	{
		const FormatInfo& format = *found->format;
		// Pixel coordinates become block coordinates before scaling. In a DXT5 level with pitch
		// 64, left 4 and top 8 give 8 / 4 * 64 + 4 / 4 * 16 = 144. For other formats the block
		// size is 1 and this is the usual row and column offset.
		offset = static_cast<size_t>(rect->top) / format.blockSize * image.pitch +
		         static_cast<size_t>(rect->left) / format.blockSize * format.blockBytes;
	}
	// The flag blocks a second lock of the level and a StretchRect from or to it. The pointer
	// returned goes straight into the image's bytes, and a discard lock gets the same storage with
	// its old contents.
	image.locked = true;
	s.Record(DeviceCall::LockTexture, texture.value, level, static_cast<uint32_t>(face), flags);
	return LockedRect{image.bytes.data() + offset, image.pitch, image.slicePitch};
}

void RecordingGraphicsDevice::UnlockRect(TextureHandle texture, uint32_t level, CubeFace face)
{
	State& s = *m_state;
	Texture* found = s.textures.Find(texture.value);
	uint32_t index = 0;
	if (!FindLevel(s, "UnlockRect", found, texture.value, level, face, index))
		return;
	Image& image = found->images[index];
	if (!image.locked)
	{
		s.Say("UnlockRect.unlocked", "UnlockRect: texture %#x level %u is not locked", texture.value, level);
		return;
	}
	// Nothing is copied back, since the caller wrote into the image itself; ending the lock is
	// just the flag, and it is not recorded.
	image.locked = false;
}

// Surfaces and targets.

namespace
{

SurfaceHandle MakeSurface(RecordingGraphicsDevice::State& s, const char* call, const SurfaceDesc& requested,
                          SurfaceOrigin origin, bool discard)
{
	const FormatInfo* format = FindFormat(requested.format);
	// The origin decides which family of formats is accepted and which usage is stored; the usage
	// in the request is overwritten below.
	const bool depth = origin == SurfaceOrigin::DepthStencil;
	const char* refusal = nullptr;
	if (format == nullptr)
		refusal = "an unknown format";
	else if (depth ? !format->depth : !format->renderTarget)
		refusal = depth ? "not a depth format" : "not a render-target format";
	else if (requested.width == 0 || requested.height == 0 || requested.width > kMaxTextureSize ||
	         requested.height > kMaxTextureSize)
		refusal = "a size of none or beyond the largest";
	else if (requested.multiSampleType > 16)
		refusal = "a multisample type beyond 16";
	if (refusal != nullptr)
	{
		s.Say("CreateSurface.refused", "%s: %u x %u, format %#x: %s", call, requested.width, requested.height,
		      requested.format, refusal);
		return {};
	}
	Surface surface;
	surface.origin = origin;
	surface.desc = requested;
	surface.desc.usage = depth ? kUsageDepthStencil : kUsageRenderTarget;
	surface.format = format;
	// The image has one sample per pixel whatever the multisample type, which is checked and kept
	// in the description but does not enlarge the storage.
	surface.image = MakeImage(*format, requested.width, requested.height, 1);
	surface.discard = discard;
	const uint32_t handle = s.surfaces.Add(std::move(surface));
	if (handle != 0)
		s.Record(DeviceCall::CreateSurface, handle, requested.width, requested.height, requested.format);
	return {handle};
}

// Tests the usage and not the format, because a texture may have a format that could be a target
// without having been created as one. For depth the format is enough: CreateTexture and
// MakeSurface tie depth formats to depth-stencil usage.
bool IsColourTarget(const Surface& surface) { return (surface.desc.usage & kUsageRenderTarget) != 0; }

bool IsDepthTarget(const Surface& surface) { return surface.format->depth; }

} // namespace

SurfaceHandle RecordingGraphicsDevice::CreateRenderTarget(const SurfaceDesc& desc)
{
	return MakeSurface(*m_state, "CreateRenderTarget", desc, SurfaceOrigin::RenderTarget, false);
}

SurfaceHandle RecordingGraphicsDevice::CreateDepthStencilSurface(const SurfaceDesc& desc, bool discard)
{
	return MakeSurface(*m_state, "CreateDepthStencilSurface", desc, SurfaceOrigin::DepthStencil, discard);
}

SurfaceDesc RecordingGraphicsDevice::GetSurfaceDesc(SurfaceHandle surface) const
{
	const Surface* found = m_state->Alive(m_state->surfaces, surface.value, "GetSurfaceDesc", "surface");
	if (found == nullptr)
		return {};
	return found->desc;
}

SurfaceHandle RecordingGraphicsDevice::GetBackBuffer()
{
	Surface* back = m_state->surfaces.Find(m_state->backBuffer);
	// A lost device or a missing back buffer gives an empty handle and takes no reference, so
	// there is nothing to release. On success the caller owes one Release, which is logged as the
	// counterpart of this entry.
	if (lost || back == nullptr)
	{
		m_log.push_back("backbuffer.get none");
		return {};
	}
	m_log.push_back("backbuffer.get");
	++back->references;
	return {m_state->backBuffer};
}

void RecordingGraphicsDevice::SetRenderTarget(uint32_t index, SurfaceHandle surface)
{
	State& s = *m_state;
	const Surface* found = s.surfaces.Find(surface.value);
	// Target 0 must always have a surface, while an empty handle is how targets 1 to 3 are unset.
	if (index >= kRenderTargetCount || (index == 0 && !surface))
	{
		s.Say("SetRenderTarget.range", "SetRenderTarget: target %u cannot take surface %#x", index, surface.value);
		return;
	}
	if (surface && (found == nullptr || !IsColourTarget(*found)))
	{
		s.Say("SetRenderTarget.surface", "SetRenderTarget: surface %#x is not a live render target", surface.value);
		return;
	}
	// No reference is taken, so a bound surface can still be destroyed; DestroySurface then
	// repairs the binding.
	s.renderTargets[index] = surface.value;
	// A new target 0 resets the viewport to its full size, so SetViewport has to come after this
	// call to last. `found` cannot be null here: index 0 with an empty or dead surface was refused
	// above.
	if (index == 0)
		s.viewport = Viewport{0, 0, found->desc.width, found->desc.height, 0.0f, 1.0f};
	s.Record(DeviceCall::SetRenderTarget, index, surface.value);
}

SurfaceHandle RecordingGraphicsDevice::GetRenderTarget(uint32_t index) const
{
	if (index >= kRenderTargetCount)
	{
		m_state->Say("GetRenderTarget.range", "GetRenderTarget: no target %u", index);
		return {};
	}
	// Takes no reference, unlike GetBackBuffer and GetSurfaceLevel, so the caller must not release
	// what it gets unless it adds its own. GetDepthStencilSurface works the same way.
	return {m_state->renderTargets[index]};
}

void RecordingGraphicsDevice::SetDepthStencilSurface(SurfaceHandle surface)
{
	State& s = *m_state;
	const Surface* found = s.surfaces.Find(surface.value);
	// An empty handle passes and unbinds the depth surface; a handle that is given must be alive
	// and of a depth format.
	if (surface && (found == nullptr || !IsDepthTarget(*found)))
	{
		s.Say("SetDepthStencilSurface.surface", "SetDepthStencilSurface: surface %#x is not a live depth surface",
		      surface.value);
		return;
	}
	s.depthStencil = surface.value;
	s.Record(DeviceCall::SetDepthStencilSurface, surface.value);
}

SurfaceHandle RecordingGraphicsDevice::GetDepthStencilSurface() const { return {m_state->depthStencil}; }

void RecordingGraphicsDevice::SetViewport(const Viewport& viewport)
{
	State& s = *m_state;
	const Surface* target = s.surfaces.Find(s.renderTargets[0]);
	// The size is compared with what remains after the offset, since x + width could wrap: x =
	// 4294967295 with width 2 would sum to 1. The offset is tested first, which keeps the
	// subtraction from wrapping. A NaN in the depth range fails the comparisons and is refused.
	const bool fits = target != nullptr && viewport.width > 0 && viewport.height > 0 &&
	                  viewport.x <= target->desc.width && viewport.width <= target->desc.width - viewport.x &&
	                  viewport.y <= target->desc.height && viewport.height <= target->desc.height - viewport.y &&
	                  viewport.minZ >= 0.0f && viewport.minZ <= viewport.maxZ && viewport.maxZ <= 1.0f;
	if (!fits)
	{
		s.Say("SetViewport.range", "SetViewport: %u,%u %u x %u (z %g..%g) is not inside the render target", viewport.x,
		      viewport.y, viewport.width, viewport.height, static_cast<double>(viewport.minZ),
		      static_cast<double>(viewport.maxZ));
		return;
	}
	s.viewport = viewport;
	s.Record(DeviceCall::SetViewport, viewport.x, viewport.y, viewport.width, viewport.height);
}

Viewport RecordingGraphicsDevice::GetViewport() const { return m_state->viewport; }

void RecordingGraphicsDevice::SetScissorRect(const Rect& rect)
{
	// An empty rectangle is allowed, and so is one reaching outside the target or into negative
	// coordinates; Clear does the cutting. A negative edge is recorded as its unsigned bit
	// pattern.
	if (rect.left > rect.right || rect.top > rect.bottom)
	{
		m_state->Say("SetScissorRect.range", "SetScissorRect: %d,%d to %d,%d is not a rectangle", rect.left, rect.top,
		             rect.right, rect.bottom);
		return;
	}
	m_state->scissor = rect;
	m_state->Record(DeviceCall::SetScissorRect, static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
	                static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom));
}

// Pixels.

void RecordingGraphicsDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil)
{
	State& s = *m_state;
	const bool target = (flags & kClearTarget) != 0;
	const bool depth = (flags & kClearZBuffer) != 0;
	const bool stencilToo = (flags & kClearStencil) != 0;
	const Surface* depthSurface = s.surfaces.Find(s.depthStencil);
	if (flags == 0 || (flags & ~(kClearTarget | kClearZBuffer | kClearStencil)) != 0)
	{
		s.Say("Clear.flags", "Clear: flags %#x", flags);
		return;
	}
	// The refusals precede any write, so a refused clear changes no pixel. This null test also
	// guards the stencil test below, which reads the surface's format.
	if ((depth || stencilToo) && depthSurface == nullptr)
	{
		s.Say("Clear.depth", "Clear: depth or stencil asked for without a depth surface");
		return;
	}
	if (stencilToo && !depthSurface->format->stencil)
	{
		s.Say("Clear.stencil", "Clear: the depth surface has no stencil");
		return;
	}
	if (depth && (z < 0.0f || z > 1.0f))
	{
		s.Say("Clear.z", "Clear: depth %g is outside 0..1", static_cast<double>(z));
		return;
	}

	// The viewport, cut by the scissor rectangle when the test is on.
	int64_t left = s.viewport.x;
	int64_t top = s.viewport.y;
	// The edges are 64-bit so that position plus size cannot wrap and negative scissor edges
	// compare correctly with the unsigned viewport.
	int64_t right = left + s.viewport.width;
	int64_t bottom = top + s.viewport.height;
	// Takes the overlap of the two: a viewport of 0..640 with a scissor of 100..200 leaves
	// 100..200. If they do not meet, left ends at or beyond right and nothing is filled.
	if (s.renderStates[kRsScissorTestEnable] != 0)
	{
		left = std::max<int64_t>(left, s.scissor.left);
		top = std::max<int64_t>(top, s.scissor.top);
		right = std::min<int64_t>(right, s.scissor.right);
		bottom = std::min<int64_t>(bottom, s.scissor.bottom);
	}
	// Calls write(image, y, x0, x1) for each row's run of pixels inside the image; a clear of a whole frame runs
	// every frame, so each row is filled at once.
	const auto fill = [&](Image& image, auto write)
	{
		// Cut again for each image, because targets 1 to 3 and the depth surface need not be as
		// large as target 0, which the viewport was checked against.
		const int64_t x0 = std::max<int64_t>(left, 0);
		const int64_t x1 = std::min<int64_t>(right, image.width);
		const int64_t y1 = std::min<int64_t>(bottom, image.height);
		// An empty run must stop here: the writers compute x1 - x0 unsigned, and a negative width
		// would become a huge one.
		if (x0 >= x1)
			return;
		for (int64_t y = std::max<int64_t>(top, 0); y < y1; ++y)
			write(image, static_cast<size_t>(y), static_cast<size_t>(x0), static_cast<size_t>(x1));
	};
	if (target)
	{
		const Rgba colour = FromArgb(color);
		for (const uint32_t handle : s.renderTargets)
		{
			const Surface* surface = s.surfaces.Find(handle);
			Image* image = s.ImageOf(handle);
			if (surface == nullptr || image == nullptr)
				continue;
			const size_t size = surface->format->blockBytes;
			// 16 bytes hold the largest pixel in the format table, A32B32G32R32F. The colour is
			// encoded once per target, since each may have its own format.
			uint8_t pixel[16] = {};
			if (size > sizeof pixel || !EncodePixel(surface->format->format, colour, pixel))
				continue;
			// The first row's run is filled by doubling what is written; the other rows copy it.
			const uint8_t* first = nullptr;
			fill(*image,
			     [&](Image& into, size_t y, size_t x0, size_t x1)
			     {
				     uint8_t* at = &into.bytes[y * into.pitch + x0 * size];
				     const size_t bytes = (x1 - x0) * size;
				     if (first != nullptr)
				     {
					     std::memcpy(at, first, bytes);
					     return;
				     }
				     std::memcpy(at, pixel, size);
				     // Each pass copies what is already written, so source and destination do not
				     // overlap. A run of 5 four-byte pixels is 20 bytes: 4 are set, then 4, 8 and
				     // the last 4 are copied.
				     for (size_t done = size; done < bytes; done *= 2)
					     std::memcpy(at + done, at, std::min(done, bytes - done));
				     // Every row of this image has the same x0 and x1, so the first run fits the
				     // others byte for byte. The pointer is reset for each target.
				     first = at;
			     });
		}
	}
	if (depth || stencilToo)
	{
		Image* image = s.ImageOf(s.depthStencil);
		// Not null: the depth surface was found above, and a level surface is destroyed together
		// with its texture.
		fill(*image,
		     [&](Image& into, size_t y, size_t x0, size_t x1)
		     {
			     // The depth planes are counted in pixels, so the row starts at y * width and not
			     // at a multiple of the pitch.
			     const size_t row = y * into.width;
			     if (depth)
				     std::fill(into.depthValues.begin() + static_cast<std::ptrdiff_t>(row + x0),
				               into.depthValues.begin() + static_cast<std::ptrdiff_t>(row + x1), z);
			     if (stencilToo)
				     std::fill(into.stencilValues.begin() + static_cast<std::ptrdiff_t>(row + x0),
				               into.stencilValues.begin() + static_cast<std::ptrdiff_t>(row + x1),
				               static_cast<uint8_t>(stencil));
		     });
	}
	// The depth is recorded as its raw bits, which keeps the exact float in an integer field. The
	// call is recorded even when the region was empty.
	s.Record(DeviceCall::Clear, flags, color, stencil, std::bit_cast<uint32_t>(z));
	m_log.push_back("device.clear");
}

bool RecordingGraphicsDevice::ReadDepth(SurfaceHandle surface, uint32_t x, uint32_t y, float& depth,
                                        uint8_t& stencil) const
{
	const Surface* found = m_state->surfaces.Find(surface.value);
	const Image* image = m_state->ImageOf(surface.value);
	// Fails without a message and leaves both outputs untouched. A live depth surface without
	// stencil still succeeds, with the byte from the plane MakeImage gives every depth image.
	if (found == nullptr || image == nullptr || !found->format->depth || x >= image->width || y >= image->height)
		return false;
	depth = image->depthValues[static_cast<size_t>(y) * image->width + x];
	stencil = image->stencilValues[static_cast<size_t>(y) * image->width + x];
	return true;
}

bool RecordingGraphicsDevice::ReadPixels(SurfaceHandle surface, const Rect& rect, std::span<uint8_t> rgba)
{
	State& s = *m_state;
	const Surface* found = s.surfaces.Find(surface.value);
	const Image* image = s.ImageOf(surface.value);
	if (found == nullptr || image == nullptr || found->format->depth)
	{
		s.Say("ReadPixels.surface", "ReadPixels: surface %#x is not a live colour surface", surface.value);
		return false;
	}
	// Computed ahead of the check but used only once RecordingInside has accepted the rectangle,
	// which its place before the || ensures; with a reversed rectangle the unsigned difference
	// merely wraps.
	const size_t width = static_cast<size_t>(rect.right) - static_cast<size_t>(rect.left);
	if (!RecordingInside(rect, image->width, image->height) ||
	    rgba.size() < width * static_cast<size_t>(rect.bottom - rect.top) * 4)
	{
		s.Say("ReadPixels.range", "ReadPixels: the rectangle is outside the surface or the output too small");
		return false;
	}
	const uint32_t format = found->format->format;
	if (IsDxtFormat(format))
	{
		// Blocks cannot be read pixel by pixel, so the whole image is decoded to four bytes a
		// pixel and the rectangle cut from that. Reading many small parts of a large DXT surface
		// therefore decodes it each time.
		std::vector<uint8_t> decoded(static_cast<size_t>(image->width) * image->height * 4);
		DecodeDxtImage(format, image->width, image->height, image->bytes.data(), decoded.data());
		for (int32_t y = rect.top; y < rect.bottom; ++y)
			std::memcpy(&rgba[(static_cast<size_t>(y - rect.top) * width) * 4],
			            &decoded[(static_cast<size_t>(y) * image->width + static_cast<size_t>(rect.left)) * 4],
			            width * 4);
		return true;
	}
	const uint32_t bytes = found->format->blockBytes;
	for (int32_t y = rect.top; y < rect.bottom; ++y)
	{
		for (int32_t x = rect.left; x < rect.right; ++x)
		{
			const Rgba c = DecodePixel(
			    format, &image->bytes[static_cast<size_t>(y) * image->pitch + static_cast<size_t>(x) * bytes]);
			// The output is packed without row padding and starts at the rectangle's corner. For
			// 10,20 to 14,22 it needs 32 bytes, and pixel 11,21 lands at (1 * 4 + 1) * 4 = 20.
			uint8_t* out = &rgba[(static_cast<size_t>(y - rect.top) * width + static_cast<size_t>(x - rect.left)) * 4];
			out[0] = ToByte(c.r);
			out[1] = ToByte(c.g);
			out[2] = ToByte(c.b);
			out[3] = ToByte(c.a);
		}
	}
	return true;
}

// Reads the image ShowBackBuffer last made, with gamma applied, so drawing done since does not
// appear. Its bytes are already r, g, b, a and rows are copied unchanged.
bool RecordingGraphicsDevice::ReadFrontBuffer(const Rect& rect, std::span<uint8_t> rgba)
{
	State& s = *m_state;
	const size_t width = static_cast<size_t>(rect.right) - static_cast<size_t>(rect.left);
	if (!RecordingInside(rect, s.frontWidth, s.frontHeight) ||
	    rgba.size() < width * static_cast<size_t>(rect.bottom - rect.top) * 4)
	{
		s.Say("ReadFrontBuffer.range", "ReadFrontBuffer: the rectangle is outside the image or the output too small");
		return false;
	}
	for (int32_t y = rect.top; y < rect.bottom; ++y)
		std::memcpy(&rgba[static_cast<size_t>(y - rect.top) * width * 4],
		            &s.front[(static_cast<size_t>(y) * s.frontWidth + static_cast<size_t>(rect.left)) * 4], width * 4);
	return true;
}

void RecordingGraphicsDevice::StretchRect(SurfaceHandle source, const Rect* sourceRect, SurfaceHandle dest,
                                          const Rect* destRect, bool linear)
{
	State& s = *m_state;
	const Surface* from = s.surfaces.Find(source.value);
	const Surface* to = s.surfaces.Find(dest.value);
	Image* in = s.ImageOf(source.value);
	Image* out = s.ImageOf(dest.value);
	const char* refusal = nullptr;
	if (from == nullptr || to == nullptr || in == nullptr || out == nullptr)
		refusal = "a surface is not alive";
	else if (source == dest)
		refusal = "a surface is copied onto itself";
	else if (from->format->depth || to->format->depth || IsDxtFormat(from->format->format) ||
	         IsDxtFormat(to->format->format))
		refusal = "depth and DXT surfaces are not copied";
	else if (!IsColourTarget(*to))
		refusal = "the destination is not a render target";
	else if (in->locked || out->locked)
		refusal = "a surface is locked";
	// Built before the refusal is reported, so dead surfaces are still possible here and get an
	// empty rectangle instead of a null access.
	const Rect whole[2] = {
	    in != nullptr ? Rect{0, 0, static_cast<int32_t>(in->width), static_cast<int32_t>(in->height)} : Rect{},
	    out != nullptr ? Rect{0, 0, static_cast<int32_t>(out->width), static_cast<int32_t>(out->height)} : Rect{}};
	const Rect src = sourceRect != nullptr ? *sourceRect : whole[0];
	const Rect dst = destRect != nullptr ? *destRect : whole[1];
	// Runs only if nothing was refused so far, which guarantees both images. It also rejects empty
	// rectangles, so the divisions for the scales below cannot be by zero.
	if (refusal == nullptr &&
	    (!RecordingInside(src, in->width, in->height) || !RecordingInside(dst, out->width, out->height)))
		refusal = "a rectangle is outside its surface";
	if (refusal != nullptr)
	{
		s.Say("StretchRect.refused", "StretchRect: %#x to %#x: %s", source.value, dest.value, refusal);
		return;
	}
	const uint32_t inFormat = from->format->format;
	const uint32_t inBytes = from->format->blockBytes;
	const auto texel = [&](int64_t x, int64_t y)
	{
		// Clamps to the source rectangle and not to the image, so filtering at its edge repeats
		// the edge pixel and does not pull in neighbours outside it.
		x = std::clamp<int64_t>(x, src.left, src.right - 1);
		y = std::clamp<int64_t>(y, src.top, src.bottom - 1);
		return DecodePixel(inFormat, &in->bytes[static_cast<size_t>(y) * in->pitch + static_cast<size_t>(x) * inBytes]);
	};
	// Source pixels per destination pixel. Going from 4 to 2 pixels the scale is 2, and the first
	// centre is 0.5 * 2 = 1.0: the nearest read takes pixel 1, the linear one mixes pixels 0 and 1
	// equally.
	const double scaleX = static_cast<double>(src.right - src.left) / (dst.right - dst.left);
	const double scaleY = static_cast<double>(src.bottom - src.top) / (dst.bottom - dst.top);
	for (int32_t y = dst.top; y < dst.bottom; ++y)
	{
		for (int32_t x = dst.left; x < dst.right; ++x)
		{
			// The centre of the destination pixel in source pixels.
			const double u = src.left + (x - dst.left + 0.5) * scaleX;
			const double v = src.top + (y - dst.top + 0.5) * scaleY;
			Rgba c;
			if (!linear)
				c = texel(static_cast<int64_t>(std::floor(u)), static_cast<int64_t>(std::floor(v)));
			else
			{
				// Pixel centres lie at half positions, so 0.5 is taken off before splitting into
				// index and weight. In a copy of equal size both weights are 0 and the linear path
				// returns the source pixel itself.
				const double fx = u - 0.5 - std::floor(u - 0.5);
				const double fy = v - 0.5 - std::floor(v - 0.5);
				const auto x0 = static_cast<int64_t>(std::floor(u - 0.5));
				const auto y0 = static_cast<int64_t>(std::floor(v - 0.5));
				const Rgba c00 = texel(x0, y0);
				const Rgba c10 = texel(x0 + 1, y0);
				const Rgba c01 = texel(x0, y0 + 1);
				const Rgba c11 = texel(x0 + 1, y0 + 1);
				// Blends along x in the upper and lower rows, then along y between the two
				// results, working in double.
				const auto mix = [fx, fy](float a, float b, float c2, float d)
				{
					const double top = a + (b - a) * fx;
					const double bottom = c2 + (d - c2) * fx;
					return static_cast<float>(top + (bottom - top) * fy);
				};
				c = {mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
				     mix(c00.a, c10.a, c01.a, c11.a)};
			}
			// Going through Rgba converts between formats, so a float source is clamped when
			// written to an 8-bit target. The result needs no check, since each render-target
			// format in the table has an encoding.
			EncodePixel(
			    to->format->format, c,
			    &out->bytes[static_cast<size_t>(y) * out->pitch + static_cast<size_t>(x) * to->format->blockBytes]);
		}
	}
	s.Record(DeviceCall::StretchRect, source.value, dest.value, linear ? 1 : 0);
}

// References of textures and surfaces.

uint32_t RecordingGraphicsDevice::AddRef(TextureHandle handle)
{
	Texture* found = m_state->Alive(m_state->textures, handle.value, "AddRef", "texture");
	if (found == nullptr)
		return 0;
	return ++found->references;
}

uint32_t RecordingGraphicsDevice::AddRef(SurfaceHandle handle)
{
	Surface* found = m_state->Alive(m_state->surfaces, handle.value, "AddRef", "surface");
	if (found == nullptr)
		return 0;
	// A level has no count of its own, so the number returned is the texture's, shared with its
	// other levels and with the texture's own references.
	if (found->origin == SurfaceOrigin::Level)
		return AddRef(TextureHandle{found->texture});
	return ++found->references;
}

uint32_t RecordingGraphicsDevice::Release(TextureHandle handle)
{
	Texture* found = m_state->Alive(m_state->textures, handle.value, "Release", "texture");
	if (found == nullptr)
		return 0;
	if (--found->references != 0)
		return found->references;
	// A texture still bound to a sampler is destroyed at its last reference all the same, and its
	// bindings are cleared on the way.
	m_state->DestroyTexture(handle.value);
	return 0;
}

uint32_t RecordingGraphicsDevice::Release(SurfaceHandle handle)
{
	State& s = *m_state;
	Surface* found = s.Alive(s.surfaces, handle.value, "Release", "surface");
	if (found == nullptr)
		return 0;
	switch (found->origin)
	{
	case SurfaceOrigin::Level:
		// This may be the texture's last reference, in which case the texture and all its level
		// surfaces, this handle included, are gone on return.
		return Release(TextureHandle{found->texture});
	case SurfaceOrigin::BackBuffer:
	case SurfaceOrigin::AutoDepth:
		// The device keeps its own surfaces; only the caller's references
		// come and go.
		if (found->references == 0)
		{
			s.Say("Release.device", "Release: surface %#x has no reference left to release", handle.value);
			return 0;
		}
		// Logged only when a reference really is given back, so the entries match those of
		// GetBackBuffer. Reaching 0 does not destroy the surface; DropDeviceSurfaces does that.
		if (found->origin == SurfaceOrigin::BackBuffer)
			m_log.push_back("backbuffer.release");
		return --found->references;
	case SurfaceOrigin::RenderTarget:
	case SurfaceOrigin::DepthStencil:
		break;
	}
	if (--found->references != 0)
		return found->references;
	// A surface that is still a target or the depth surface is unbound by this, and target 0 then
	// falls back to the back buffer.
	s.DestroySurface(handle.value);
	return 0;
}

} // namespace Host
