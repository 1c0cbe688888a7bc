// The texture on sampler 0 with its brightness scaled by c0.x and its
// saturation by c0.y (0 grey, 1 as it is).
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	vec4 texel = texture(s0, vUv);
	float luminance = dot(texel.rgb, vec3(0.299, 0.587, 0.114));
	oC0 = vec4(mix(vec3(luminance), texel.rgb, pc[0].y) * pc[0].x, texel.a);
}
