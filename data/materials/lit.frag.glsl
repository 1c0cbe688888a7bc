// 3D lit drawing: the vertex colour times the texture on sampler 0 (c1.x = 1,
// else no texture) times an ambient and diffuse term from the world-space
// normal and the light direction c0.xyz (towards the light).
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;
in vec3 vNormal;

void main()
{
	vec3 normal = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
	vec3 toLight = length(pc[0].xyz) > 0.0 ? normalize(pc[0].xyz) : vec3(0.0, 1.0, 0.0);
	float diffuse = 0.35 + 0.65 * max(dot(normal, toLight), 0.0);
	vec4 texel = mix(vec4(1.0), texture(s0, vUv), clamp(pc[1].x, 0.0, 1.0));
	oC0 = vec4(vColour.rgb * texel.rgb * diffuse, vColour.a * texel.a);
}
