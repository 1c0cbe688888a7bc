// A light volume's shell: the haze a line of sight gathers through the beam,
// taken at its shell. The colour times the strength (c1) scaled by the
// density (c0.x) is added more where the sight grazes the shell (there it
// runs longest through the beam) than where it meets the shell head on, and
// fades to a quarter towards the far end. The camera's position is c2.
in vec3 vWorld;
in vec3 vOut;
in float vAlong;

void main()
{
	vec3 toEye = pc[2].xyz - vWorld;
	float eye = length(toEye);
	float outward = length(vOut);
	float facing = (eye > 0.0 && outward > 0.0) ? abs(dot(vOut / outward, toEye / eye)) : 1.0;
	float graze = 1.0 - 0.75 * facing;
	float along = 0.25 + 0.75 * (1.0 - clamp(vAlong, 0.0, 1.0));
	float haze = clamp(pc[0].x, 0.0, 1.0) * graze * along * 0.5;
	oC0 = vec4(pc[1].rgb * haze, 1.0);
}
