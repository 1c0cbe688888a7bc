// 2D drawing of a textured rectangle without a vertex colour (screen filters,
// movie frames): the position is in screen pixels, c154 holds (width,
// height, 1 / width, 1 / height) of the back buffer.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec2 vUv;

void main()
{
	vec2 toClip = 2.0 * vc[154].zw;
	gl_Position = vec4(position.x * toClip.x - 1.0, 1.0 - position.y * toClip.y, position.z, 1.0);
	vUv = uv;
}
