// A light volume: the haze the line of sight gathers through the beam
// (light_volume_trace.glsli) in the volume colour (c2) times the strength
// (c1.w), stirred by the dust on stage 1 (BeamDust). Drawn added over the
// scene.
#include "light_volume_trace.glsli"

void main()
{
	vec2 stretch;
	float haze = BeamHaze(stretch) * pc[1].w;
	haze *= BeamDust(stretch);
	oC0 = vec4(pc[2].rgb * haze, 1.0);
}
