// The secondary-target pass: the first target takes the surface's colour, the
// second its world normal (each axis from -1..1 to 0..1; a surface without a
// normal writes 0.5) and its depth (0 near to 1 far) in alpha.
in vec4 vColour;
in vec3 vNormal;
in float vDepth;

void main()
{
	vec3 n = dot(vNormal, vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0);
	oC0 = vColour;
	oC1 = vec4(n * 0.5 + 0.5, clamp(vDepth, 0.0, 1.0));
}
