// Depth read back as colour: the depth on sampler 0 in every channel but
// alpha, with its square in green when c0.x = 1 (the two moments a variance
// shadow map keeps).
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	float depth = texture(s0, vUv).r;
	oC0 = vec4(depth, mix(depth, depth * depth, clamp(pc[0].x, 0.0, 1.0)), depth, 1.0);
}
