// The ripple map's splash quads: a corner in world space (its y the map's base height) taken through the map's view
// and projection (the world, view and projection matrix, rows in c0-c3), with its strength in the colour and its
// place on the splash in the texture coordinate (0..1 across the quad).
layout(location = ATTR_POSITION) in vec4 position;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec4 vColour;
out vec2 vUv;

void main()
{
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(position.xyz, 1.0);
	vColour = colour;
	vUv = uv;
}
