// A Gaussian blur over a square of taps in one pass: c0.xy is one texel,
// c1.x the radius in taps (2 for 5 x 5, 3 for 7 x 7; at most 3).
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	const float weights[4] = float[4](0.3125, 0.234375, 0.09375, 0.015625);
	int radius = int(clamp(pc[1].x, 0.0, 3.0));
	vec4 sum = vec4(0.0);
	float total = 0.0;
	for (int y = -3; y <= 3; ++y)
	{
		for (int x = -3; x <= 3; ++x)
		{
			if (abs(x) > radius || abs(y) > radius)
				continue;
			float weight = weights[abs(x)] * weights[abs(y)];
			sum += texture(s0, vUv + vec2(float(x), float(y)) * pc[0].xy) * weight;
			total += weight;
		}
	}
	oC0 = sum / max(total, 1e-6);
}
