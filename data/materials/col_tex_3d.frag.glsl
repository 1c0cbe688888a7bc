// 3D drawing: the vertex colour times the texture on sampler 0 (c1.x = 1,
// else no texture); with c1.y = 1 the alpha written is the depth instead.
// The distance fog's colour c32 is mixed in by the vertex's fog amount times
// the fog's alpha.
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;
in float vDepth;
in float vFog;

void main()
{
	vec4 texel = mix(vec4(1.0), texture(s0, vUv), clamp(pc[1].x, 0.0, 1.0));
	vec4 colour = vColour * texel;
	vec3 fogged = mix(colour.rgb, pc[32].rgb, vFog * clamp(pc[32].a, 0.0, 1.0));
	oC0 = vec4(fogged, mix(colour.a, vDepth, clamp(pc[1].y, 0.0, 1.0)));
}
