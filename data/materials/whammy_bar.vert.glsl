// The whammy bar: a strip of vertex pairs down the bar's axis, each pair moved
// sideways by the whammy-wave sample its blend index picks (1.0 is a bar at
// rest; above it the bar bends to the right, by c3.y pixels at 2.0). The
// bottom pair (blend index c3.x) takes the newest sample, each pair above it
// an older one. c4-c35 hold the wave's 128 samples; c2 the axis, top (x, y)
// and bottom (z, w); c1.z the width about the axis (the glow draws wider);
// c0.x scrolls the texture along the bar; c154 holds (width, height,
// 1 / width, 1 / height) of the back buffer.
layout(location = ATTR_POSITION) in vec2 position;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
layout(location = ATTR_BLENDINDICES) in float blendIndex;
out vec2 vUv;

void main()
{
	int tap = clamp(int(floor(blendIndex - vc[3].x + 0.5)), 0, 127);
	float wave = vc[4 + tap / 4][tap % 4];
	float span = vc[2].w - vc[2].y;
	float along = abs(span) > 0.0001 ? (position.y - vc[2].y) / span : 0.0;
	float axisX = mix(vc[2].x, vc[2].z, along);
	float x = axisX + (position.x - axisX) * vc[1].z + (wave - 1.0) * vc[3].y;
	vec2 toClip = 2.0 * vc[154].zw;
	gl_Position = vec4(x * toClip.x - 1.0, 1.0 - position.y * toClip.y, 0.0, 1.0);
	vUv = vec2(uv.x, uv.y + vc[0].x);
}
