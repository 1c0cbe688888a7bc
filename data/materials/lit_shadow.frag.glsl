// 3D lit drawing of a surface that receives the sun's shadow: the light and
// distance fog of lit.frag.glsl (lit_light.glsli), with the primary light's
// diffuse part taken away where a shadow map holds a caster between the
// surface and the light, by the light's shadow intensity (c178.w).
//
// Map 0 (sampler 14) covers the near cascade, map 1 (sampler 15) the far
// one; a point inside map 0's window reads map 0, else map 1. The maps hold
// the casters' depth; a point farther from the light than the depth stored
// (less a small bias against self-shadowing) is in shadow. The vertex has
// already moved the point out along its normal; the casters were drawn pushed
// back by the maps' depth biases. The share in shadow is filtered over a 3 x 3
// grid of bilinear taps (4 x 4 texels, tent weights), so that a shadow's edge
// is a soft ramp a few texels wide instead of texel-sized stairs. The shadow
// fades out over the last part of map 1's reach and in over the first metre:
// c139 = (fade-in start, fade-in end, fade-out start, map 1's end), all view
// distances; a map 1 end of 0 means no shadow.
#include "lit_light.glsli"

uniform sampler2D s14;
uniform sampler2D s15;
in vec4 vShadow0;
in vec4 vShadow1;
in float vViewDistance;

const float kShadowBias = 0.0005;

// The share (0..1) of the filter around the point that a caster hides from the light.
float ShadowTaps(sampler2D map, vec4 clip)
{
	vec3 p = clip.xyz / clip.w;
	vec2 uv = vec2(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y);
	ivec2 size = textureSize(map, 0);
	vec2 texel = uv * vec2(size) - 0.5;
	vec2 base = floor(texel);
	vec2 f = texel - base;
	float depth = p.z - kShadowBias;
	float hidden = 0.0;
	for (int j = 0; j < 4; ++j)
	{
		float wy = j == 0 ? 1.0 - f.y : (j == 3 ? f.y : 1.0);
		for (int i = 0; i < 4; ++i)
		{
			float wx = i == 0 ? 1.0 - f.x : (i == 3 ? f.x : 1.0);
			ivec2 at = clamp(ivec2(base) + ivec2(i - 1, j - 1), ivec2(0), size - 1);
			hidden += depth > texelFetch(map, at, 0).r ? wx * wy : 0.0;
		}
	}
	return hidden / 9.0;
}

bool InsideMap(vec4 clip)
{
	if (clip.w <= 0.0)
		return false;
	vec3 p = clip.xyz / clip.w;
	return all(lessThanEqual(abs(p.xy), vec2(0.999))) && p.z >= 0.0 && p.z <= 1.0;
}

// How much a map's shadow counts at the point (0..1): all of it inside, none
// at the window's edge, falling off over its outer eighth, so that a shadow
// the window cuts fades out rather than ending in a hard edge, and map 0's
// shadow hands over to map 1's without a seam: where map 0's share falls off,
// map 1 takes the rest.
float EdgeWeight(vec4 clip)
{
	vec2 p = abs(clip.xy / clip.w);
	return 1.0 - smoothstep(0.875, 0.999, max(p.x, p.y));
}

// How much of the primary light the shadow maps take away here (0 none, 1 all of it).
float ShadowAmount()
{
	vec4 fade = pc[139];
	if (fade.w <= 0.0)
		return 0.0;
	float hidden = 0.0;
	float rest = 1.0;
	if (InsideMap(vShadow0))
	{
		float weight = EdgeWeight(vShadow0);
		hidden = weight * ShadowTaps(s14, vShadow0);
		rest = 1.0 - weight;
	}
	if (rest > 0.0 && InsideMap(vShadow1))
		hidden += rest * EdgeWeight(vShadow1) * ShadowTaps(s15, vShadow1);
	float fadeOut = 1.0 - clamp((vViewDistance - fade.z) / max(fade.w - fade.z, 1e-4), 0.0, 1.0);
	float fadeIn = fade.y > fade.x ? clamp((vViewDistance - fade.x) / (fade.y - fade.x), 0.0, 1.0) : 1.0;
	return hidden * fadeOut * fadeIn;
}

void main()
{
	vec3 normal = LitNormal();
	float lit = 1.0 - ShadowAmount() * clamp(pc[178].w, 0.0, 1.0);
	LitOutput(normal, PrimaryLight(normal) * lit, PrimarySpecular(normal) * lit);
}
