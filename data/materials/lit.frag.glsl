// 3D lit drawing: the surface lit by the drawn object's light set and fogged
// (lit_light.glsli).
#include "lit_light.glsli"

void main()
{
	vec3 normal = LitNormal();
	LitOutput(normal, PrimaryLight(normal), PrimarySpecular(normal));
}
