// A rain streak: the rain's colour times texture 0, faded towards the tail (v from 0 at the tail to 1 at the drop)
// and towards both sides.
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;

void main()
{
	float across = 1.0 - abs(vUv.x * 2.0 - 1.0);
	float along = vUv.y;
	vec4 texel = texture(s0, vUv);
	oC0 = vec4(vColour.rgb * texel.rgb, vColour.a * texel.a * across * along);
}
