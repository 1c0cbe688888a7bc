// The particle quick materials' pixel: the vertex colour times the texture on
// sampler 0 (c4.x = 1, else no texture), its alpha faded toward the quad's rim
// when the material has a soft edge (c4.y = 1): fully drawn inside
// 1 - softness of the quad's half-size, gone at the rim, where softness is the
// soft-edge value (c1.x unlit, c7.x lit) held to 0.001..1. A burning material
// (burn value c2.x unlit, c8.x lit, above 0) adds its glow: the colour scaled
// by 1 + burn. Lit materials (c4.z = 1) light the particle as a puff: its
// normal leans from the quad's out axis toward the corner, lit by the drawn
// system's light set (ambient c176, primary light c177 direction and c178
// colour, SH c188-c191). A lit material with a normal map (c5.y = 1, sampler
// 2) takes its normal from the map instead, in the quad's axes. Specular
// lighting (c4.w = 1) or a specular map (c5.x = 1, sampler 1, which scales
// it) adds the primary light's highlight toward the camera in its specular
// colour c179, of the power in c6.x. The distance fog's colour c32 is mixed in
// last.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec4 vColour;
in vec2 vUv;
in vec2 vCorner;
in vec3 vAcross;
in vec3 vAlong;
in vec3 vOut;
in float vFog;

void main()
{
	bool lit = pc[4].z > 0.5;
	float softness = clamp(lit ? pc[7].x : pc[1].x, 0.001, 1.0);
	float burn = max(lit ? pc[8].x : pc[2].x, 0.0);
	vec4 texel = mix(vec4(1.0), texture(s0, vUv), clamp(pc[4].x, 0.0, 1.0));
	vec4 colour = vColour * texel;
	if (pc[4].y > 0.5)
		colour.a *= clamp((1.0 - length(vCorner)) / softness, 0.0, 1.0);
	if (lit)
	{
		vec3 normal = vAcross * vCorner.x + vAlong * vCorner.y - vOut;
		if (pc[5].y > 0.5)
		{
			vec3 relief = texture(s2, vUv).xyz * 2.0 - 1.0;
			normal = vAcross * relief.x + vAlong * relief.y - vOut * relief.z;
		}
		normal = length(normal) > 0.0 ? normalize(normal) : vec3(0.0, 1.0, 0.0);
		vec3 sh = pc[188].rgb + pc[189].rgb * normal.x + pc[190].rgb * normal.y + pc[191].rgb * normal.z;
		vec3 light = pc[176].rgb + pc[178].rgb * max(dot(normal, -pc[177].xyz), 0.0) + max(sh, vec3(0.0));
		colour.rgb *= light;
		if (pc[4].w > 0.5 || pc[5].x > 0.5)
		{
			vec3 toCamera = length(vOut) > 0.0 ? -normalize(vOut) : vec3(0.0, 0.0, 1.0);
			vec3 between = toCamera - pc[177].xyz;
			vec3 halfway = length(between) > 0.0 ? normalize(between) : toCamera;
			vec3 mask = pc[5].x > 0.5 ? texture(s1, vUv).rgb : vec3(1.0);
			colour.rgb += pc[179].rgb * mask * pow(max(dot(normal, halfway), 0.0), max(pc[6].x, 1.0));
		}
	}
	colour.rgb *= 1.0 + burn;
	oC0 = vec4(mix(colour.rgb, pc[32].rgb, vFog * clamp(pc[32].a, 0.0, 1.0)), colour.a);
}
