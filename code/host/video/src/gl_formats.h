// How each texture and surface format of the device is kept in OpenGL: the
// internal format, how its bytes are uploaded, the swizzle that makes it
// sample as the API it follows samples it, and what it can be.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

namespace Host
{

struct GlFormat
{
	uint32_t format = 0;        // the device's format number
	GLenum internal = 0;        // internal format
	GLenum upload = 0;          // pixel format of uploads; 0 for block-compressed formats
	GLenum type = 0;            // component type of uploads
	uint32_t bytesPerPixel = 0; // 0 for block-compressed formats
	uint32_t blockBytes = 0;    // bytes per 4 x 4 block of a DXT format, else 0
	GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
	bool depth = false;
	bool stencil = false;
	bool colourTarget = false; // can be a render target
	int dxt = 0;               // 1, 3 or 5: the DXT block kind (DXT2 and DXT4 as 3 and 5)
};

// The format's row, null for a format the device does not keep.
const GlFormat* FindGlFormat(uint32_t format);

// The bytes of one row of a level (of 4 x 4 blocks for DXT) and the number of
// such rows.
uint32_t RowPitch(const GlFormat& format, uint32_t width);
uint32_t RowCount(const GlFormat& format, uint32_t height);

} // namespace Host
