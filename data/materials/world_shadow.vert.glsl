// 3D drawing of a surface that receives the sun's shadow: the world
// techniques' vertex (world_vertex.glsli), and besides it the position in both
// shadow maps. The shadow matrices (rows in c144-c147 for map 0, c148-c151 for
// map 1) take the view-space position to each map's clip space.
//
// The point looked up in the maps is pushed out along the surface's normal
// (normal offset), the farther the more the light grazes the surface (c140 is
// the way towards the light) and the farther the point is from the camera, as
// the maps' texels grow with the distance: a surface then never compares
// against its own depth a texel away, which would stripe and pock it with
// shadow where it faces the light.
#include "world_vertex.glsli"

out vec4 vShadow0;
out vec4 vShadow1;
out float vViewDistance;

// The offset in metres at the camera and its growth per metre of distance.
const float kNormalOffsetNear = 0.015;
const float kNormalOffsetPerMetre = 0.004;

void main()
{
	vec4 viewPosition = WorldVertex();
	vec3 worldNormal = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0);
	vec3 towardsLight = length(vc[140].xyz) > 0.0 ? normalize(vc[140].xyz) : vec3(0.0, 1.0, 0.0);
	float facing = clamp(dot(worldNormal, towardsLight), -1.0, 1.0);
	float grazing = sqrt(max(1.0 - facing * facing, 0.0));
	vec3 viewNormal = (mat4(vc[8], vc[9], vc[10], vc[11]) * vec4(normal, 0.0)).xyz;
	viewNormal = length(viewNormal) > 0.0 ? normalize(viewNormal) : vec3(0.0);
	float distance = max(-viewPosition.z, 0.0);
	float offset = (kNormalOffsetNear + kNormalOffsetPerMetre * distance) * (0.5 + grazing);
	vec4 lookup = vec4(viewPosition.xyz + viewNormal * offset, 1.0);
	vShadow0 = mat4(vc[144], vc[145], vc[146], vc[147]) * lookup;
	vShadow1 = mat4(vc[148], vc[149], vc[150], vc[151]) * lookup;
	vViewDistance = -viewPosition.z;
}
