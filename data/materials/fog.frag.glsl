// Fog over the frame: the colour on sampler 0, the depth (0 near to 1 far)
// on sampler 1; the fog colour c0 is mixed in from depth c1.x (none) to c1.y
// (full).
uniform sampler2D s0;
uniform sampler2D s1;
in vec2 vUv;

void main()
{
	vec4 colour = texture(s0, vUv);
	float depth = texture(s1, vUv).r;
	float amount = clamp((depth - pc[1].x) / max(pc[1].y - pc[1].x, 1e-6), 0.0, 1.0);
	oC0 = vec4(mix(colour.rgb, pc[0].rgb, amount * pc[0].a), colour.a);
}
