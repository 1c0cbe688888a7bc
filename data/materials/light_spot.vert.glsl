// A light volume's floor spot: a corner already placed on the floor in
// world space, taken to clip space by the world, view and projection matrix
// (rows in c20-c23); its place across the spot (0 to 1 each way) passes on.
layout(location = ATTR_POSITION) in vec4 position;
layout(location = ATTR_TEXCOORD0) in vec4 uv;
out vec2 vSpot;

void main()
{
	gl_Position = mat4(vc[20], vc[21], vc[22], vc[23]) * vec4(position.xyz, 1.0);
	vSpot = uv.xy;
}
