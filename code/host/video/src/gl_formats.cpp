// The format table.
#include "gl_formats.h"

#include "host/graphics_device.h"

namespace Host
{

namespace
{

// GL_EXT_texture_compression_s3tc's names, which core headers leave out.
constexpr GLenum kDxt1Rgba = 0x83F1;
constexpr GLenum kDxt3Rgba = 0x83F2;
constexpr GLenum kDxt5Rgba = 0x83F3;

GlFormat Colour(uint32_t format, GLenum internal, GLenum upload, GLenum type, uint32_t bytes, GLint r, GLint g, GLint b,
                GLint a, bool target)
{
	GlFormat row;
	row.format = format;
	row.internal = internal;
	row.upload = upload;
	row.type = type;
	row.bytesPerPixel = bytes;
	row.swizzle[0] = r;
	row.swizzle[1] = g;
	row.swizzle[2] = b;
	row.swizzle[3] = a;
	row.colourTarget = target;
	return row;
}

GlFormat Dxt(uint32_t format, GLenum internal, uint32_t blockBytes, int kind)
{
	GlFormat row;
	row.format = format;
	row.internal = internal;
	row.blockBytes = blockBytes;
	row.dxt = kind;
	return row;
}

GlFormat Depth(uint32_t format, GLenum internal, bool stencil)
{
	GlFormat row;
	row.format = format;
	row.internal = internal;
	row.upload = stencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT;
	row.type = stencil ? GL_UNSIGNED_INT_24_8 : GL_UNSIGNED_INT;
	row.bytesPerPixel = 4;
	// A depth texture samples as its depth in red, green and blue.
	row.swizzle[1] = GL_RED;
	row.swizzle[2] = GL_RED;
	row.swizzle[3] = GL_ONE;
	row.depth = true;
	row.stencil = stencil;
	return row;
}

// A8R8G8B8 is b, g, r, a in memory (0xAARRGGBB little-endian): uploaded as
// GL_BGRA. R5G6B5 is one 16-bit word with red in its top bits. X8R8G8B8 reads alpha as 1, L8 as grey, A8 as alpha
// alone; a one-channel float reads 1 in the channels it lacks.
const GlFormat kFormats[] = {
    Colour(kFormatA8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, true),
    Colour(kFormatX8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, GL_RED, GL_GREEN, GL_BLUE, GL_ONE, true),
    Colour(kFormatR5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, GL_RED, GL_GREEN, GL_BLUE, GL_ONE, true),
    Colour(kFormatA8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, GL_ZERO, GL_ZERO, GL_ZERO, GL_RED, false),
    Colour(kFormatL8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, GL_RED, GL_RED, GL_RED, GL_ONE, false),
    Colour(kFormatR32F, GL_R32F, GL_RED, GL_FLOAT, 4, GL_RED, GL_ONE, GL_ONE, GL_ONE, true),
    Colour(kFormatA16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, true),
    Colour(kFormatA32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, true),
    Dxt(kFormatDXT1, kDxt1Rgba, 8, 1),
    Dxt(kFormatDXT2, kDxt3Rgba, 16, 3),
    Dxt(kFormatDXT3, kDxt3Rgba, 16, 3),
    Dxt(kFormatDXT4, kDxt5Rgba, 16, 5),
    Dxt(kFormatDXT5, kDxt5Rgba, 16, 5),
    Depth(kFormatD16, GL_DEPTH_COMPONENT16, false),
    Depth(kFormatDF16, GL_DEPTH_COMPONENT16, false),
    Depth(kFormatD24X8, GL_DEPTH_COMPONENT24, false),
    Depth(kFormatDF24, GL_DEPTH_COMPONENT24, false),
    Depth(kFormatD32, GL_DEPTH_COMPONENT32, false),
    Depth(kFormatD24S8, GL_DEPTH24_STENCIL8, true),
};

} // namespace

const GlFormat* FindGlFormat(uint32_t format)
{
	for (const GlFormat& row : kFormats)
	{
		if (row.format == format)
			return &row;
	}
	return nullptr;
}

uint32_t RowPitch(const GlFormat& format, uint32_t width)
{
	if (format.blockBytes != 0)
		return (width + 3) / 4 * format.blockBytes;
	return width * format.bytesPerPixel;
}

uint32_t RowCount(const GlFormat& format, uint32_t height)
{
	return format.blockBytes != 0 ? (height + 3) / 4 : height;
}

} // namespace Host
