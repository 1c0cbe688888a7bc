// The secondary-target pass's vertex: the world, view and projection matrix
// (rows in c0-c3) takes the position to clip space and the world matrix (rows
// in c4-c7) the normal to world space; the colour passes on with the depth.
// A format without a normal or a colour reads zeros (black, opaque).
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_NORMAL) in vec3 normal;
layout(location = ATTR_COLOR0) in vec4 colour;
out vec4 vColour;
out vec3 vNormal;
out float vDepth;

void main()
{
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(position, 1.0);
	vColour = colour;
	vNormal = mat3(vc[4].xyz, vc[5].xyz, vc[6].xyz) * normal;
	vDepth = gl_Position.z / max(gl_Position.w, 1e-6);
}
