// A light volume's flat beam: the corner (x: side, -1 or 1; y: along, 0 at
// the light, 1 at the far end) placed from the light's position (c2) along
// its direction (c1) for its length (c0.z), out along the side vector (c3)
// by the radius there (c0.x at the light to c0.y at the end), then taken to
// clip space by the world, view and projection matrix (rows in c20-c23). The
// beam's coordinates and its scroll (c4) pass on.
layout(location = ATTR_POSITION) in vec4 corner;
out vec2 vBeam;
out vec4 vScroll;

void main()
{
	float radius = mix(vc[0].x, vc[0].y, corner.y);
	vec3 p = vc[2].xyz + vc[1].xyz * (vc[0].z * corner.y) + vc[3].xyz * (radius * corner.x);
	gl_Position = mat4(vc[20], vc[21], vc[22], vc[23]) * vec4(p, 1.0);
	vBeam = corner.xy;
	vScroll = vc[4];
}
