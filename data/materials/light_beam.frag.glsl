// A light volume's flat beam: the haze is the beam's colour times its
// strength (c1) scaled by its density (c0.x), brightest along its axis and
// gone at its sides, fading to a quarter toward its far end, with a slow
// shimmer scrolled by c4 (from the vertex). Drawn added over the scene.
in vec2 vBeam;
in vec4 vScroll;

void main()
{
	float across = 1.0 - vBeam.x * vBeam.x;
	float along = 0.25 + 0.75 * (1.0 - vBeam.y);
	float shimmer = 0.85 + 0.15 * sin(vBeam.y * 9.0 - vScroll.x * 6.2831853) * sin(vBeam.x * 3.0 + vScroll.y * 6.2831853);
	float haze = clamp(pc[0].x, 0.0, 1.0) * across * along * shimmer;
	oC0 = vec4(pc[1].rgb * haze, 1.0);
}
