// The ripple map's normal step: the texture the water surfaces read (sampler 12 of the scene), one texel a map
// texel: the surface's normal from the slope of the heights (sampler 0, red) of the texel's four edge neighbours,
// x and z in red and blue and y in green (0.5 for 0), and the height (0.5 still, held to -1..1) in alpha. pc1 is
// (1 / width, 1 / height, width, height) of the map in texels, pc2 the size of a texel in world units (x and z).
uniform sampler2D s0;

#include "ripple_height.glsli"

void main()
{
	vec2 uv = gl_FragCoord.xy * pc[1].xy;
	float dx = (HeightAt(uv + vec2(pc[1].x, 0.0)) - HeightAt(uv - vec2(pc[1].x, 0.0))) / (2.0 * max(pc[2].x, 1e-6));
	float dz = (HeightAt(uv + vec2(0.0, pc[1].y)) - HeightAt(uv - vec2(0.0, pc[1].y))) / (2.0 * max(pc[2].y, 1e-6));
	vec3 normal = normalize(vec3(-dx, 1.0, -dz));
	float height = clamp(texture(s0, uv).r, -1.0, 1.0);
	oC0 = vec4(normal * 0.5 + 0.5, height * 0.5 + 0.5);
}
