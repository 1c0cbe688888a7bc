#version 330 core
// The frame the device puts around every vertex shader blob. The device
// inserts, after this head, the attribute location macros (ATTR_POSITION ...)
// and the blob's source with its main renamed to zub_main; the text between
// the ZUB_BLOB_BEGIN and ZUB_BLOB_END lines stands in for the blob only when
// this file is checked on its own.
//
// The blob writes gl_Position as the API it follows expects it: clip space
// with z from 0 to w and +y up the screen. The frame's main turns that into
// this device's rendering: rows are kept top-down (row 0 of every target is
// the top of the image, so render targets sample as textures loaded top row
// first), pixel centres sit half a pixel further than that API puts them, and
// z is remapped to -w..w where the context has no clip control.

// Constant registers c0..c255, in a uniform block every program shares.
layout(std140) uniform ZubVertexConstants
{
	vec4 vc[256];
};
// x, y: half a pixel in clip units (1 / viewport width, 1 / viewport height);
// z: 1 when z must be remapped from 0..w to -w..w, else 0.
uniform vec4 zub_viewFixup;

// ZUB_BLOB_BEGIN
void zub_main() { gl_Position = vc[0]; }
// ZUB_BLOB_END

void main()
{
	zub_main();
	vec4 position = gl_Position;
	position.y = -position.y;
	position.xy += zub_viewFixup.xy * position.w;
	if (zub_viewFixup.z != 0.0)
		position.z = 2.0 * position.z - position.w;
	gl_Position = position;
}
