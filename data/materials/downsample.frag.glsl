// Down-sampling: the mean of four taps around the coordinate, half a source
// texel (c0.xy is one texel) away in each direction, so a linear filter
// averages a 4 x 4 block. c1.x = 1 turns the result to its luminance.
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	vec2 texel = pc[0].xy;
	vec4 sum = texture(s0, vUv + vec2(-0.5, -0.5) * texel) + texture(s0, vUv + vec2(0.5, -0.5) * texel) +
	           texture(s0, vUv + vec2(-0.5, 0.5) * texel) + texture(s0, vUv + vec2(0.5, 0.5) * texel);
	vec4 mean = sum * 0.25;
	float luminance = dot(mean.rgb, vec3(0.299, 0.587, 0.114));
	oC0 = mix(mean, vec4(vec3(luminance), mean.a), clamp(pc[1].x, 0.0, 1.0));
}
