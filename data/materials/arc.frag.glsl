// An electric arc: a thin bolt that wanders across the strip, with a glow
// around it, in the arc's colour (c2). The bolt's path is a sum of waves
// along the arc (their number scaled by c0.z) that move with the arc's time
// (c0.x slow, c0.y the fraction of a cycle); it keeps to the middle where
// the strip narrows at the ends (inner, from the vertices, is 0 there). The
// bolt's half-width is a quarter of c1.y, the glow's strength c1.x, and both
// fade out towards the ends past c1.z of the way from the middle.
in vec3 vStrip;
in vec4 vTime;
in vec4 vShape;

void main()
{
	const float kTurn = 6.2831853;
	float along = vStrip.x;
	float k = max(vTime.z, 0.05);
	float phase = vTime.y * kTurn;
	float slow = vTime.x * kTurn;
	float wander = 0.55 * sin(along * 11.0 * k + phase * 2.0 + slow) +
	               0.3 * sin(along * 23.0 * k - phase * 3.0 + 1.7) +
	               0.15 * sin(along * 47.0 * k + phase * 5.0 - slow * 3.0);
	float centre = 0.5 + 0.3 * vStrip.z * wander;
	float away = abs(vStrip.y - centre);
	float boltHalf = max(vShape.y * 0.25, 0.01);
	float bolt = 1.0 - smoothstep(boltHalf * 0.5, boltHalf, away);
	float glow = clamp(vShape.x, 0.0, 1.0) * exp(-away * 8.0);
	float fade = 1.0 - smoothstep(clamp(vShape.z, 0.0, 0.999), 1.0, abs(along * 2.0 - 1.0));
	float light = clamp(bolt + glow, 0.0, 1.0) * fade;
	vec3 colour = mix(pc[2].rgb, vec3(1.0), bolt * 0.6);
	oC0 = vec4(colour * light, clamp(pc[2].a, 0.0, 1.0) * light);
}
