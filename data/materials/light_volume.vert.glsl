// A light volume's shell: a point of the light-cone buffers (x, y on the
// unit ring, z from 0 at the light to 1 at the far end) placed along the
// beam's direction (c9) from its position (c10) for its length (c8.z), out
// across it (c11, c12) by the radius there (c8.x at the light to c8.y at the
// end), then taken to clip space by the world, view and projection matrix
// (rows in c0-c3). The world position, the outward direction, the depth
// along the beam and the place across it (on the unit disc) pass on.
layout(location = ATTR_POSITION) in vec4 point;
out vec3 vWorld;
out vec3 vOut;
out float vAlong;
out vec2 vAcross;

void main()
{
	float radius = mix(vc[8].x, vc[8].y, point.z);
	vec3 across = vc[11].xyz * point.x + vc[12].xyz * point.y;
	vec3 p = vc[10].xyz + vc[9].xyz * (vc[8].z * point.z) + across * radius;
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(p, 1.0);
	vWorld = p;
	vOut = across;
	vAlong = point.z;
	vAcross = point.xy;
}
