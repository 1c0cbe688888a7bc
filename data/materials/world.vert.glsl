// 3D drawing: the world, view and projection matrix (rows in c0-c3) takes the
// position to clip space; the world matrix (rows in c4-c7) takes the normal
// to world space. Colour, texture coordinate and normal pass on; a format
// without them reads the defaults.
//
// Distance fog: the world and view matrix (rows in c8-c11) gives the depth in
// view space (negative in front of the camera); c12 holds the fog's terms
// (-start, -end, -1 / (end - start), 1 when fog is on). The fog amount grows
// linearly from 0 at the start distance to 1 at the end.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_NORMAL) in vec3 normal;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec4 vColour;
out vec2 vUv;
out vec3 vNormal;
out float vDepth;
out float vFog;

void main()
{
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(position, 1.0);
	vColour = colour;
	vUv = uv;
	vNormal = mat3(vc[4].xyz, vc[5].xyz, vc[6].xyz) * normal;
	vDepth = gl_Position.z / max(gl_Position.w, 1e-6);
	float viewDepth = (mat4(vc[8], vc[9], vc[10], vc[11]) * vec4(position, 1.0)).z;
	vFog = vc[12].w != 0.0 ? clamp((viewDepth - vc[12].x) * vc[12].z, 0.0, 1.0) : 0.0;
}
