// 2D drawing of a cube or volume texture: the position is in screen pixels,
// c154 holds (width, height, 1 / width, 1 / height) of the back buffer; the
// three-component texture coordinate is the cube direction or volume point.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_TEXCOORD0) in vec3 uvw;
out vec3 vUvw;

void main()
{
	vec2 toClip = 2.0 * vc[154].zw;
	gl_Position = vec4(position.x * toClip.x - 1.0, 1.0 - position.y * toClip.y, position.z, 1.0);
	vUvw = uvw;
}
