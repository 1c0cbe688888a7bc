// Depth of field: how far the depth (sampler 2) lies from the focus sets how much of the blurred copy (sampler 1)
// replaces the sharp picture (sampler 0). The depth becomes the distance through the inverse projection's fourth
// column (c5); c4 = (focus, 1 / (focus - near limit), 1 / (far limit - focus), blur scale) as distances. Between the
// sharp picture and the blurred copy the amount also widens a ring of eight taps of the sharp picture: its radius
// runs from c2.x to c2.y pixels (c2.z is their difference) times c3.x, a pixel being c1.xy.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec2 vUv;

void main()
{
	float depth = texture(s2, vUv).r;
	vec4 ndc = vec4(vUv.x * 2.0 - 1.0, 1.0 - vUv.y * 2.0, depth, 1.0);
	float inverseW = dot(ndc, pc[5]);
	float distance = inverseW != 0.0 ? 1.0 / inverseW : 0.0;
	float away = distance < pc[4].x ? (pc[4].x - distance) * pc[4].y : (distance - pc[4].x) * pc[4].z;
	float amount = clamp(away * pc[4].w, 0.0, 1.0);
	vec4 sharp = texture(s0, vUv);
	if (amount <= 0.0)
	{
		oC0 = sharp;
		return;
	}
	const vec2 ring[8] = vec2[8](vec2(1.0, 0.0), vec2(0.7071, 0.7071), vec2(0.0, 1.0), vec2(-0.7071, 0.7071),
	                             vec2(-1.0, 0.0), vec2(-0.7071, -0.7071), vec2(0.0, -1.0), vec2(0.7071, -0.7071));
	float radius = (pc[2].x + pc[2].z * amount) * pc[3].x;
	vec3 spread = sharp.rgb;
	for (int i = 0; i < 8; ++i)
		spread += texture(s0, vUv + ring[i] * radius * pc[1].xy).rgb;
	spread /= 9.0;
	oC0 = vec4(mix(spread, texture(s1, vUv).rgb, amount), sharp.a);
}
