// The fish-eye lens: each axis of the position (-1 to 1, over the lens size in c1.xy) is bent by its warp (c0.zw)
// and scaled so that the warped edge lands at c0.xy x sqrt(warp² + 1); what falls beyond the edges (c1.zw, squared)
// is black. c2.x is the aspect of the picture on sampler 0, which keeps the bend round on the long axis.
uniform sampler2D s0;
in vec2 vUv;

void main()
{
	vec2 t = (vUv * 2.0 - 1.0) * pc[1].xy;
	vec2 aspect = vec2(max(pc[2].x, 1e-6), 1.0);
	float r2 = dot(t * aspect, t * aspect) / (aspect.x * aspect.x);
	vec2 s = t * pc[0].xy * sqrt(vec2(1.0) + pc[0].zw * pc[0].zw * r2);
	if (s.x * s.x > pc[1].z || s.y * s.y > pc[1].w)
		oC0 = vec4(0.0, 0.0, 0.0, 1.0);
	else
		oC0 = texture(s0, s * 0.5 + 0.5);
}
