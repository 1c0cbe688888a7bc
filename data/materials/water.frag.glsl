// The water surfaces: a shallow pool whose normal the ripple map on sampler 12 bends (its red and blue hold the
// normal's x and z, its green the normal's y, each 0.5 for 0), lit like the lit techniques (lit_light.glsli), with
// the sky's grey reflected more at grazing angles and the primary light's glint off the bent normal. Outside the
// map's area, or with no map bound (a green below one half is no upward normal), the surface lies flat.
#include "lit_light.glsli"
uniform sampler2D s12;
in vec2 vRipple;
in vec3 vEye;

void main()
{
	vec3 normal = LitNormal();
	if (all(greaterThanEqual(vRipple, vec2(0.0))) && all(lessThanEqual(vRipple, vec2(1.0))))
	{
		vec4 texel = texture(s12, vRipple);
		vec3 ripple = texel.rgb * 2.0 - 1.0;
		// The map's slopes are gentle at its cell size: leaned further so the rings catch the light.
		if (ripple.y > 0.0)
			normal = normalize(vec3(ripple.x * 3.0, ripple.y, ripple.z * 3.0));
	}
	vec3 eye = length(vEye) > 0.0 ? normalize(vEye) : vec3(0.0, 1.0, 0.0);
	float facing = clamp(dot(normal, eye), 0.0, 1.0);
	float fresnel = 0.1 + 0.9 * pow(1.0 - facing, 4.0);
	vec3 sh = pc[188].rgb + pc[189].rgb * normal.x + pc[190].rgb * normal.y + pc[191].rgb * normal.z;
	vec3 light = pc[176].rgb + PrimaryLight(normal) + max(sh, vec3(0.0));
	vec3 body = vColour.rgb * light;
	vec3 sky = vec3(0.42, 0.46, 0.52) * (0.6 + 0.4 * light);
	float glint = pow(max(dot(reflect(-eye, normal), -pc[177].xyz), 0.0), 48.0);
	vec3 water = mix(body, sky, fresnel) + pc[178].rgb * glint;
	oC0 = vec4(mix(water, pc[32].rgb, vFog * clamp(pc[32].a, 0.0, 1.0)), vColour.a);
}
