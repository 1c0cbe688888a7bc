// The rain's streaks: six vertices a drop, the drop's number gl_VertexID / 6, its state read from vertex sampler 0
// (64 drops a row). The attribute's x is the vertex's corner (0-3: A, B, C', E of vc4-vc7, relative to the drop,
// with the texture coordinates of vc8-vc11). The drop's world place: grid origin vc0 + (s + 1 where s lies below the
// wrap fraction vc12) x range vc1. A drop not drawn (w 0) puts its vertices outside the view. Colour vc13; the world,
// view and projection rows in vc20-vc23.
uniform sampler2D vs0;
layout(location = ATTR_POSITION) in vec2 corner;
out vec4 vColour;
out vec2 vUv;

void main()
{
	int drop = gl_VertexID / 6;
	vec4 state = texelFetch(vs0, ivec2(drop % 64, drop / 64), 0);
	int c = int(corner.x + 0.5);
	vColour = vc[13];
	vUv = vc[8 + c].xy;
	if (state.w < 0.5)
	{
		gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
		return;
	}
	vec3 unit = state.xyz + vec3(lessThan(state.xyz, vc[12].xyz));
	vec3 world = vc[0].xyz + unit * vc[1].xyz + vc[4 + c].xyz;
	gl_Position = mat4(vc[20], vc[21], vc[22], vc[23]) * vec4(world, 1.0);
}
