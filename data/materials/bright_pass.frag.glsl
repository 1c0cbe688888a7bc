// What of the texture on sampler 0 lies above the cut-off c0 (per channel),
// the start of a bloom.
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	vec4 texel = texture(s0, vUv);
	oC0 = vec4(max(texel.rgb - pc[0].rgb, vec3(0.0)), texel.a);
}
