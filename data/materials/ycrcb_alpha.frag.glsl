// Movie frames with an alpha plane: luma on sampler 0, the red and blue
// colour differences on samplers 1 and 2 (video range, ITU-R BT.601), the
// alpha on sampler 3.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
in vec2 vUv;

void main()
{
	float y = 1.164 * (texture(s0, vUv).r - 0.0625);
	float cr = texture(s1, vUv).r - 0.5;
	float cb = texture(s2, vUv).r - 0.5;
	oC0 = vec4(y + 1.596 * cr, y - 0.813 * cr - 0.391 * cb, y + 2.018 * cb, texture(s3, vUv).r);
}
