// An object that stirs the water, seen by the ripple map's top-down view: its position through the world, view and
// projection matrix (rows in c4-c7), and the strength the node lists give each disturber in c1 (four copies), passed
// on to the pixels.
layout(location = ATTR_POSITION) in vec3 position;
out float vStrength;

void main()
{
	gl_Position = mat4(vc[4], vc[5], vc[6], vc[7]) * vec4(position, 1.0);
	vStrength = vc[1].x;
}
