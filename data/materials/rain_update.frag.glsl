// The rain's update pass: one fragment a drop of the 64 x 128 drop state. The state (sampler 1) holds the drop's place
// in box units from the grid origin (0..1 in each axis) and w, 1 for a drop drawn and 0 for one unborn or hidden. The
// drop's place in the box is s + 1 where s lies below the box's wrap fraction (pc14), so a drop stays put in the world
// as the box moves. Each frame it moves by pc0 (box units); sideways it wraps around the box; out of the bottom, or on
// geometry the height map (sampler 2, heights in red over the area of pc18: min x, min z, 1 / size x, 1 / size z)
// covers, it is born again at a random place in the top of the box (the noise on sampler 0 moved by the frame's
// random numbers pc10; the top band's depth pc9.y of the box), and an unborn drop below the spawn limit (pc11.w) is
// born anywhere in the box. A drop at or above the spawn limit is not born again. One still covered where it was born
// stays hidden. Grid origin pc3, range pc4, state width pc17.x.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec4 vColour;
in vec2 vUv;

bool Covered(vec3 world)
{
	if (pc[18].z <= 0.0 || pc[18].w <= 0.0)
		return false;
	vec2 uv = (world.xz - pc[18].xy) * pc[18].zw;
	if (any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(1.0))))
		return false;
	ivec2 size = textureSize(s2, 0);
	float height = texelFetch(s2, ivec2(uv * vec2(size)), 0).r;
	return world.y <= height;
}

void main()
{
	ivec2 texel = ivec2(gl_FragCoord.xy);
	float index = float(texel.y) * pc[17].x + float(texel.x);
	vec4 state = texelFetch(s1, texel, 0);
	vec3 wrap = pc[14].xyz;
	vec3 unit = state.xyz + vec3(lessThan(state.xyz, wrap));
	vec4 noise = texture(s0, (vec2(texel) + vec2(0.5)) / 128.0 + pc[10].xy);
	vec4 noise2 = texture(s0, (vec2(texel.yx) + vec2(0.5)) / 128.0 + pc[10].zw);
	bool born = state.w > 0.5;
	bool anywhere = !born;
	if (born)
	{
		unit += pc[0].xyz;
		unit.xz = wrap.xz + fract(unit.xz - wrap.xz);
		if (unit.y >= wrap.y + 1.0)
			unit.y = wrap.y + fract(unit.y - wrap.y);
		vec3 world = pc[3].xyz + unit * pc[4].xyz;
		born = unit.y >= wrap.y && !Covered(world);
	}
	float w = 1.0;
	if (!born)
	{
		if (index >= pc[11].w)
		{
			oC0 = vec4(fract(unit), 0.0);
			return;
		}
		unit.x = wrap.x + noise.r;
		unit.z = wrap.z + noise.g;
		float depth = anywhere ? 1.0 : clamp(pc[9].y + noise2.a * pc[9].y, 0.0, 1.0);
		unit.y = wrap.y + 1.0 - noise.b * depth;
		vec3 world = pc[3].xyz + unit * pc[4].xyz;
		w = Covered(world) ? 0.0 : 1.0;
	}
	oC0 = vec4(fract(unit), w);
}
