// The ripple map's wave step, one fragment a texel: the state (sampler 0, point-sampled) holds the height now in red
// and the height a step ago in green. Every texel moves toward the weighted mean of its eight neighbours (the taps of
// pc3-pc11: the offset in texture coordinates in x and y, the weight in w; the centre weighs 0), keeping its speed,
// of which the damping takes a little each step. pc1 is (1 / width, 1 / height, width, height) of the target. A
// neighbour beyond the map's edge counts as still water.
uniform sampler2D s0;

#include "ripple_height.glsli"

void main()
{
	vec2 uv = gl_FragCoord.xy * pc[1].xy;
	vec4 state = texture(s0, uv);
	float sum = 0.0;
	float total = 0.0;
	for (int i = 3; i <= 11; ++i)
	{
		sum += pc[i].w * HeightAt(uv + pc[i].xy);
		total += pc[i].w;
	}
	float mean = total > 0.0 ? sum / total : state.r;
	float speed = (state.r - state.g + (mean - state.r) * 0.5) * 0.985;
	oC0 = vec4(state.r + speed, state.r, 0.0, 0.0);
}
