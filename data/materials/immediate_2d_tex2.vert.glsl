// 2D drawing with a vertex colour and two texture coordinates: the position
// is in screen pixels, c154 holds (width, height, 1 / width, 1 / height) of
// the back buffer.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv0;
layout(location = ATTR_TEXCOORD1) in vec2 uv1;
out vec4 vColour;
out vec2 vUv;
out vec2 vUv1;

void main()
{
	vec2 toClip = 2.0 * vc[154].zw;
	gl_Position = vec4(position.x * toClip.x - 1.0, 1.0 - position.y * toClip.y, position.z, 1.0);
	vColour = colour;
	vUv = uv0;
	vUv1 = uv1;
}
