// 3D drawing: the world techniques' vertex (world_vertex.glsli).
#include "world_vertex.glsli"

void main()
{
	WorldVertex();
}
