// Distance fog over the picture: the depth on sampler 0 becomes the distance from the camera through the inverse
// projection's fourth column (c2); the fog rises from 0 at c0.z to c0.y (the strength) at c0.z + c0.w and is
// mixed in with the fog colour's alpha (c1); nothing beyond c0.x (the far plane, or no limit) is fogged. The
// picture is on sampler 1.
uniform sampler2D s0;
uniform sampler2D s1;
in vec2 vUv;

void main()
{
	vec4 picture = texture(s1, vUv);
	float depth = texture(s0, vUv).r;
	vec4 ndc = vec4(vUv.x * 2.0 - 1.0, 1.0 - vUv.y * 2.0, depth, 1.0);
	float inverseW = dot(ndc, pc[2]);
	float distance = inverseW != 0.0 ? 1.0 / inverseW : 0.0;
	float amount = pc[0].w > 0.0 ? clamp((distance - pc[0].z) / pc[0].w, 0.0, 1.0) : step(pc[0].z, distance);
	amount *= distance <= pc[0].x ? pc[0].y : 0.0;
	oC0 = vec4(mix(picture.rgb, pc[1].rgb, clamp(amount * pc[1].a, 0.0, 1.0)), picture.a);
}
