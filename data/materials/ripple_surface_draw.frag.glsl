// A water surface whose shape its texture's alpha cuts (the texture on sampler 0): into the ripple map's stencil only
// where the alpha is at least one half.
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	if (texture(s0, vUv).a < 0.5)
		discard;
	oC0 = vec4(0.0);
}
