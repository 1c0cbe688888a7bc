// Film grain: the vertex colour times the grain on sampler 0 (tiled, first coordinate), its alpha by the grain's
// second texture window on sampler 1 (second coordinate) and the intensity the grain carries in blue.
uniform sampler2D s0;
uniform sampler2D s1;
in vec4 vColour;
in vec2 vUv;
in vec2 vUv1;

void main()
{
	vec4 grain = texture(s0, vUv);
	vec4 window = texture(s1, vUv1);
	float intensity = grain.b;
	oC0 = vec4(vColour.rgb * grain.g, vColour.a * intensity * mix(grain.a, window.a, 0.5));
}
