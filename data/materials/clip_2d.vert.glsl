// 2D drawing that ignores the viewport: the position is already in clip
// space (x and y from -1 to 1, +y up). The colour and texture coordinate
// pass on; a format without them reads the defaults.
layout(location = ATTR_POSITION) in vec4 position;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec4 vColour;
out vec2 vUv;

void main()
{
	gl_Position = position;
	vColour = colour;
	vUv = uv;
}
