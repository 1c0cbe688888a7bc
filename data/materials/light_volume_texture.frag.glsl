// A light volume's shell with a projector texture cast through it: the
// haze of the plain shell (the colour c1 times the density c0.x, more where
// the sight grazes the shell, fading towards the far end) multiplied by the
// texture on stage 2 where the shell point lies across the beam (its unit
// disc mapped onto the texture). The camera's position is c2.
uniform sampler2D s2;
in vec3 vWorld;
in vec3 vOut;
in float vAlong;
in vec2 vAcross;

void main()
{
	vec3 toEye = pc[2].xyz - vWorld;
	float eye = length(toEye);
	float outward = length(vOut);
	float facing = (eye > 0.0 && outward > 0.0) ? abs(dot(vOut / outward, toEye / eye)) : 1.0;
	float graze = 1.0 - 0.75 * facing;
	float along = 0.25 + 0.75 * (1.0 - clamp(vAlong, 0.0, 1.0));
	float haze = clamp(pc[0].x, 0.0, 1.0) * graze * along * 0.5;
	vec3 gobo = texture(s2, clamp(vAcross * 0.5 + 0.5, 0.0, 1.0)).rgb;
	oC0 = vec4(pc[1].rgb * gobo * haze, 1.0);
}
