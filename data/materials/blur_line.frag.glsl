// A seven-tap Gaussian blur along one line: c0.xy is the step between taps
// (one texel along x for a horizontal pass, along y for a vertical one).
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	const float weights[4] = float[4](0.3125, 0.234375, 0.09375, 0.015625);
	vec2 step = pc[0].xy;
	vec4 sum = texture(s0, vUv) * weights[0];
	for (int i = 1; i < 4; ++i)
		sum += (texture(s0, vUv + step * float(i)) + texture(s0, vUv - step * float(i))) * weights[i];
	oC0 = sum;
}
