// 3D drawing of a surface that receives the sun's shadow: world.vert.glsl's
// transforms, colour, normal and distance fog, and besides them the position
// in both shadow maps. The world and view matrix (rows in c8-c11) gives the
// position in view space; the shadow matrices (rows in c144-c147 for map 0,
// c148-c151 for map 1) take it to each map's clip space.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_NORMAL) in vec3 normal;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec4 vColour;
out vec2 vUv;
out vec3 vNormal;
out float vDepth;
out float vFog;
out vec4 vShadow0;
out vec4 vShadow1;
out float vViewDistance;

// The view-space position in the clip space of both shadow maps.
void ShadowCoordinates(vec4 viewPosition)
{
	vShadow0 = mat4(vc[144], vc[145], vc[146], vc[147]) * viewPosition;
	vShadow1 = mat4(vc[148], vc[149], vc[150], vc[151]) * viewPosition;
	vViewDistance = -viewPosition.z;
}

void main()
{
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(position, 1.0);
	vColour = colour;
	vUv = uv;
	vNormal = mat3(vc[4].xyz, vc[5].xyz, vc[6].xyz) * normal;
	vDepth = gl_Position.z / max(gl_Position.w, 1e-6);
	vec4 viewPosition = mat4(vc[8], vc[9], vc[10], vc[11]) * vec4(position, 1.0);
	vFog = vc[12].w != 0.0 ? clamp((viewPosition.z - vc[12].x) * vc[12].z, 0.0, 1.0) : 0.0;
	ShadowCoordinates(viewPosition);
}
