#version 330 core
// The frame the device puts around every pixel shader blob: the blob's source
// goes where the ZUB_BLOB_BEGIN and ZUB_BLOB_END lines are, its main renamed
// to zub_main. The blob writes the colour outputs oC0..oC3 declared here; the
// frame's main then applies the alpha test to oC0, which is device state and
// not part of the blob. The device also compiles each blob with
// ZUB_NO_ALPHA_TEST defined, for draws without an alpha test: a shader that
// may discard keeps the rasteriser from testing depth before shading, so
// hidden pixels would be shaded too.

// Constant registers c0..c223, in a uniform block every program shares.
layout(std140) uniform ZubPixelConstants
{
	vec4 pc[224];
};
// x: the alpha compare function in the API's numbering (1 never, 2 less,
// 3 equal, 4 less or equal, 5 greater, 6 not equal, 7 greater or equal,
// 8 always); y: the reference value, 0..255.
uniform vec2 zub_alphaTest;

layout(location = 0) out vec4 oC0;
layout(location = 1) out vec4 oC1;
layout(location = 2) out vec4 oC2;
layout(location = 3) out vec4 oC3;

// ZUB_BLOB_BEGIN
void zub_main() { oC0 = pc[0]; }
// ZUB_BLOB_END

// The alpha as the 8-bit value the reference is compared with.
bool zub_AlphaPasses(float alpha)
{
	float value = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);
	float reference = zub_alphaTest.y;
	int function = int(zub_alphaTest.x);
	if (function == 1)
		return false;
	if (function == 2)
		return value < reference;
	if (function == 3)
		return value == reference;
	if (function == 4)
		return value <= reference;
	if (function == 5)
		return value > reference;
	if (function == 6)
		return value != reference;
	if (function == 7)
		return value >= reference;
	return true;
}

void main()
{
	zub_main();
#ifndef ZUB_NO_ALPHA_TEST
	if (!zub_AlphaPasses(oC0.a))
		discard;
#endif
}
