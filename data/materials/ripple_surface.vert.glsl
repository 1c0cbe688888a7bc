// A mesh seen by the ripple map's top-down view: its position through the world, view and projection matrix (rows
// in c0-c3); its texture coordinate passes on for the surfaces whose shape a texture's alpha cuts.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_TEXCOORD0) in vec2 uv;
out vec2 vUv;

void main()
{
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(position, 1.0);
	vUv = uv;
}
