// A light volume's floor spot: the colour (c11) scaled by the beam's density
// (c12.x) in a disc across the spot, full in its middle and fading to nothing
// at its rim. Drawn added over the floor.
in vec2 vSpot;

void main()
{
	vec2 across = vSpot * 2.0 - 1.0;
	float rim = 1.0 - smoothstep(0.55, 1.0, length(across));
	float light = clamp(pc[12].x, 0.0, 1.0) * rim;
	oC0 = vec4(pc[11].rgb * light, 1.0);
}
