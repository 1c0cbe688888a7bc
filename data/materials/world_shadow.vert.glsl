// 3D drawing of a surface that receives the sun's shadow: the world
// techniques' vertex (world_vertex.glsli), and besides it the position in both
// shadow maps. The shadow matrices (rows in c144-c147 for map 0, c148-c151 for
// map 1) take the view-space position to each map's clip space.
#include "world_vertex.glsli"

out vec4 vShadow0;
out vec4 vShadow1;
out float vViewDistance;

void main()
{
	vec4 viewPosition = WorldVertex();
	vShadow0 = mat4(vc[144], vc[145], vc[146], vc[147]) * viewPosition;
	vShadow1 = mat4(vc[148], vc[149], vc[150], vc[151]) * viewPosition;
	vViewDistance = -viewPosition.z;
}
