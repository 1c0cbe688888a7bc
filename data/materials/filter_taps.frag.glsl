// The screen filters: taps of the picture on sampler 0 at the offsets in c0-c15 (texture units, .xy), weighted by
// c16-c31 (.x). c32.x chooses the combination: 0 the mean of all sixteen taps (the 4 x 4 down-sample), 1 the sum of
// the first seven weighted taps (the Gaussian blurs), 2 the half-width Gaussian: the centre weighted by c16 and
// three pairs of taps either side, pair j at the point between offsets 2j - 2 and 2j - 1 that c(19 + j).x gives,
// weighted by c(16 + j). The weighted sums are opaque: their alpha is 1, so an additive pass adds them whole.
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	int mode = int(pc[32].x + 0.5);
	vec4 sum = vec4(0.0);
	if (mode == 0)
	{
		for (int i = 0; i < 16; ++i)
			sum += texture(s0, vUv + pc[i].xy);
		oC0 = sum * 0.0625;
		return;
	}
	if (mode == 1)
	{
		for (int i = 0; i < 7; ++i)
			sum += texture(s0, vUv + pc[i].xy) * pc[16 + i].x;
	}
	else
	{
		sum = texture(s0, vUv) * pc[16].x;
		for (int j = 1; j <= 3; ++j)
		{
			vec2 offset = mix(pc[2 * j - 2].xy, pc[2 * j - 1].xy, pc[19 + j].x);
			sum += (texture(s0, vUv + offset) + texture(s0, vUv - offset)) * pc[16 + j].x;
		}
	}
	oC0 = vec4(sum.rgb, 1.0);
}
