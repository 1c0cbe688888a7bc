#version 330 core
// The final blit's gamma: each channel of the back buffer raised to
// 1 / gamma (gamma 1 leaves the image as it is, above 1 brightens it).
uniform sampler2D zub_source;
// 1 / gamma per channel.
uniform vec3 zub_inverseGamma;
in vec2 zub_uv;
layout(location = 0) out vec4 zub_color;

void main()
{
	vec4 source = texture(zub_source, zub_uv);
	zub_color = vec4(pow(max(source.rgb, vec3(0.0)), zub_inverseGamma), source.a);
}
