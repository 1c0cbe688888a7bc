// A light volume with a projector texture cast through it: the haze of the
// plain volume (light_volume_trace.glsli, the volume colour c2 times the
// strength c1.w, stirred by the dust of BeamDust) multiplied by the texture on stage 2 as the beam's
// projection (rows in c7-c10) casts it, taken at four points of the stretch
// the line of sight crosses the beam in (world space: from the camera through
// the shell point) and averaged.
#include "light_volume_trace.glsli"
uniform sampler2D s2;

void main()
{
	vec2 stretch;
	float haze = BeamHaze(stretch) * pc[1].w;
	haze *= BeamDust(stretch);
	mat4 projection = mat4(pc[7], pc[8], pc[9], pc[10]);
	vec3 gobo = vec3(0.0);
	for (int i = 0; i < 4; ++i)
	{
		float t = mix(stretch.x, stretch.y, (float(i) + 0.5) * 0.25);
		vec4 projected = projection * vec4(vEye + (vWorld - vEye) * t, 1.0);
		vec2 uv = projected.w > 1.0e-6 ? projected.xy / projected.w * 0.5 + 0.5 : vec2(0.5);
		gobo += texture(s2, clamp(uv, 0.0, 1.0)).rgb;
	}
	oC0 = vec4(pc[2].rgb * gobo * 0.25 * haze, 1.0);
}
