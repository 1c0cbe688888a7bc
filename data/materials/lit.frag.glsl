// 3D lit drawing: the vertex colour times the texture on sampler 0 (c1.x = 1,
// else no texture) times the light of the drawn object's light set at the
// world-space normal: the ambient colour c176, the primary light (c177 the
// direction it travels, c178 its diffuse colour) and the other lights folded
// into four SH coefficients (c188 constant, c189-c191 along x, y, z). The
// distance fog's colour c32 is mixed in by the vertex's fog amount times the
// fog's alpha.
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;
in vec3 vNormal;
in float vFog;

void main()
{
	vec3 normal = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
	vec3 primary = pc[178].rgb * max(dot(normal, -pc[177].xyz), 0.0);
	vec3 sh = pc[188].rgb + pc[189].rgb * normal.x + pc[190].rgb * normal.y + pc[191].rgb * normal.z;
	vec3 light = pc[176].rgb + primary + max(sh, vec3(0.0));
	vec4 texel = mix(vec4(1.0), texture(s0, vUv), clamp(pc[1].x, 0.0, 1.0));
	vec3 lit = vColour.rgb * texel.rgb * light;
	oC0 = vec4(mix(lit, pc[32].rgb, vFog * clamp(pc[32].a, 0.0, 1.0)), vColour.a * texel.a);
}
