// A splash on the ripple map: the water under the quad is pushed down by the splash's strength (its colour), most at
// its centre and nothing at its rim, a little further down on the side the wind (pc0: its direction in x and z, its
// strength in w) blows toward. The map holds the height now and the height a step ago in red and green; both go down
// together (the blend adds), so the push does not start the water moving by itself: the wave step carries it out.
in vec4 vColour;
in vec2 vUv;

void main()
{
	vec2 at = vUv * 2.0 - 1.0;
	float d = length(at);
	if (d >= 1.0)
		discard;
	float lean = 1.0 + 0.25 * clamp(pc[0].w, 0.0, 1.0) * dot(at, pc[0].xz);
	float push = vColour.r * (1.0 - d) * lean;
	oC0 = vec4(-push, -push, 0.0, 0.0);
}
