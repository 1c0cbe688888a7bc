// The ripple map's content carried along when its area moves by whole texels: each texel takes the state (sampler 0,
// point-sampled) of the texel the offset quad's texture coordinates name; one from beyond the old map is still water.
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	if (any(lessThan(vUv, vec2(0.0))) || any(greaterThan(vUv, vec2(1.0))))
		oC0 = vec4(0.0);
	else
		oC0 = texture(s0, vUv);
}
