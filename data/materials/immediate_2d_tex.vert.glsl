// 2D drawing with a vertex colour and a texture coordinate: the position is
// in screen pixels, c154 holds (width, height, 2 / width, 2 / height).
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_COLOR0) in vec4 colour;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec4 vColour;
out vec2 vUv;

void main()
{
	gl_Position = vec4(position.x * vc[154].z - 1.0, 1.0 - position.y * vc[154].w, position.z, 1.0);
	vColour = colour;
	vUv = uv;
}
