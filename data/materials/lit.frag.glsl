// 3D lit drawing: the vertex colour times the texture on sampler 0 (c1.x = 1,
// else no texture) times an ambient and diffuse term from the world-space
// normal and the light direction c0.xyz (towards the light). The distance
// fog's colour c32 is mixed in by the vertex's fog amount times the fog's
// alpha.
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;
in vec3 vNormal;
in float vFog;

void main()
{
	vec3 normal = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
	vec3 toLight = length(pc[0].xyz) > 0.0 ? normalize(pc[0].xyz) : vec3(0.0, 1.0, 0.0);
	float diffuse = 0.35 + 0.65 * max(dot(normal, toLight), 0.0);
	vec4 texel = mix(vec4(1.0), texture(s0, vUv), clamp(pc[1].x, 0.0, 1.0));
	vec3 lit = vColour.rgb * texel.rgb * diffuse;
	oC0 = vec4(mix(lit, pc[32].rgb, vFog * clamp(pc[32].a, 0.0, 1.0)), vColour.a * texel.a);
}
