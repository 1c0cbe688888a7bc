// 2D drawing: the texture on sampler 0 with its alpha times the vertex
// colour's alpha (the vertex colour's red, green and blue are not used).
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;

void main()
{
	vec4 texel = texture(s0, vUv);
	oC0 = vec4(texel.rgb, texel.a * vColour.a);
}
