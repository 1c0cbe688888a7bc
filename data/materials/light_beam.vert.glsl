// A light volume's flat beam: the corner (x: side, -1 or 1; y: along, 0 at
// the light, 1 at the far end) placed from the light's position (c10) along
// its direction (c9) for its length (c8.z), out along the side vector (c11)
// by the radius there (c8.x at the light to c8.y at the end), then taken to
// clip space by the world, view and projection matrix (rows in c0-c3). The
// beam's coordinates and its scroll (c12) pass on.
layout(location = ATTR_POSITION) in vec4 corner;
out vec2 vBeam;
out vec4 vScroll;

void main()
{
	float radius = mix(vc[8].x, vc[8].y, corner.y);
	vec3 p = vc[10].xyz + vc[9].xyz * (vc[8].z * corner.y) + vc[11].xyz * (radius * corner.x);
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(p, 1.0);
	vBeam = corner.xy;
	vScroll = vc[12];
}
