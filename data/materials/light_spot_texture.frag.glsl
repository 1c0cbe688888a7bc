// A light volume's floor spot with a projector texture: the soft disc of the
// plain spot (the colour c11 times the density c12.x, fading to nothing at
// its rim) multiplied by the texture on stage 0 laid across the spot. Drawn
// added over the floor.
uniform sampler2D s0;
in vec2 vSpot;

void main()
{
	vec2 across = vSpot * 2.0 - 1.0;
	float rim = 1.0 - smoothstep(0.55, 1.0, length(across));
	float light = clamp(pc[12].x, 0.0, 1.0) * rim;
	oC0 = vec4(pc[11].rgb * texture(s0, vSpot).rgb * light, 1.0);
}
