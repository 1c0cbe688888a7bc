// The water surfaces' vertex: the world vertex (world_vertex.glsli), the surface's place on the ripple map and the
// way to the eye. The ripple map's area is c132 (origin x, origin z, width, depth in world units): the world x and z
// through it give the map texture's coordinates. The way to the eye is taken from the view-space position back
// through the world and view matrix (c8-c11, no scale) and the world matrix (c4-c7), so it is in world space like
// the normal.
#include "world_vertex.glsli"
out vec2 vRipple;
out vec3 vEye;

void main()
{
	vec4 viewPosition = WorldVertex();
	vec4 world = mat4(vc[4], vc[5], vc[6], vc[7]) * vec4(position, 1.0);
	vRipple = (world.xz - vc[132].xy) / max(vc[132].zw, vec2(1e-6));
	vec3 eyeObject = transpose(mat3(vc[8].xyz, vc[9].xyz, vc[10].xyz)) * -viewPosition.xyz;
	vEye = mat3(vc[4].xyz, vc[5].xyz, vc[6].xyz) * eyeObject;
}
