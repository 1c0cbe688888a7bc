// The near blur's composite: the sharp picture (sampler 0) mixed with its blurred copy (sampler 1) by how near the
// camera the depth (sampler 2) lies. The depth becomes the distance through the inverse projection's fourth column
// (c1); c0 = (blur start, 1 / (blur start - full blur), -, -) as distances: nothing is blurred beyond the start,
// everything nearer than the full-blur distance is blurred whole.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec2 vUv;

void main()
{
	float depth = texture(s2, vUv).r;
	vec4 ndc = vec4(vUv.x * 2.0 - 1.0, 1.0 - vUv.y * 2.0, depth, 1.0);
	float inverseW = dot(ndc, pc[1]);
	float distance = inverseW != 0.0 ? 1.0 / inverseW : 0.0;
	float amount = clamp((pc[0].x - distance) * pc[0].y, 0.0, 1.0);
	vec4 sharp = texture(s0, vUv);
	oC0 = vec4(mix(sharp.rgb, texture(s1, vUv).rgb, amount), sharp.a);
}
