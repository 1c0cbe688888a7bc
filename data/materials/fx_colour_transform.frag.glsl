// The colour transform: each output channel is (r, g, b, 1) of the texture on sampler 0 dotted with its constant
// (c0 red, c1 green, c2 blue); the alpha stays.
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	vec4 texel = texture(s0, vUv);
	vec4 colour = vec4(texel.rgb, 1.0);
	oC0 = vec4(dot(colour, pc[0]), dot(colour, pc[1]), dot(colour, pc[2]), texel.a);
}
