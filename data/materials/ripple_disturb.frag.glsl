// An object that stirs the water (the disturbers, drawn additively into the ripple map): the water under it is pushed
// down every step it stays, as far as its strength says (what the node lists gave it: how fast it moves, or its sway),
// a little more when the wind (pc2: direction in x and z, strength in w) blows.
in float vStrength;

void main()
{
	float push = 0.025 * vStrength * (1.0 + 0.5 * clamp(pc[2].w, 0.0, 1.0));
	oC0 = vec4(-push, -push, 0.0, 0.0);
}
