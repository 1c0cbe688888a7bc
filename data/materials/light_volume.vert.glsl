// A light volume's shell, drawn in the beam's light space (the beam runs from
// the light at the origin along -z): a point of the light-cone buffers (x, y
// on the unit ring, z from 0 at the light to 1 at the far end) put at the
// radius there (c1.x at the light to c1.y at the end) and that share of the
// length (c1.z) down the beam, then taken to clip space by the world, view
// and projection matrix (rows in c20-c23), whose world is the light space's
// (rows in c24-c27). The point in light and in world space and the camera in
// world space (the light-space camera c0 taken by the world) pass on, with
// the noise's scroll (c15) and scale (c16) for the dust.
layout(location = ATTR_POSITION) in vec4 point;
out vec3 vLight;
out vec3 vWorld;
flat out vec3 vEye;
flat out vec4 vScroll;
flat out vec4 vNoiseScale;

void main()
{
	float radius = mix(vc[1].x, vc[1].y, point.z);
	vec3 p = vec3(point.xy * radius, -point.z * vc[1].z);
	mat4 world = mat4(vc[24], vc[25], vc[26], vc[27]);
	gl_Position = mat4(vc[20], vc[21], vc[22], vc[23]) * vec4(p, 1.0);
	vLight = p;
	vWorld = (world * vec4(p, 1.0)).xyz;
	vEye = (world * vec4(vc[0].xyz, 1.0)).xyz;
	vScroll = vc[15];
	vNoiseScale = vc[16];
}
