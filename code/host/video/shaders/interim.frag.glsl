#version 330 core
// A quad of the interim picture: its colour times its image (a white one for a
// quad without), through the gamma the final blit applies to frames.
uniform sampler2D zub_image;
uniform vec4 zub_colour;
// 1 / gamma per channel.
uniform vec3 zub_inverseGamma;
in vec2 zub_uv;
layout(location = 0) out vec4 zub_color;

void main()
{
	vec4 colour = zub_colour * texture(zub_image, zub_uv);
	zub_color = vec4(pow(max(colour.rgb, vec3(0.0)), zub_inverseGamma), colour.a);
}
