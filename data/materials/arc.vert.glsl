// An electric arc's strip: the vertex already placed in world space, taken
// to clip space by the world, view and projection matrix (rows in c20-c23).
// Its place on the strip (along, across, inner) and the arc's time (c0) and
// shape (c1) values pass on.
layout(location = ATTR_POSITION) in vec4 position;
layout(location = ATTR_NORMAL) in vec3 strip;
out vec3 vStrip;
out vec4 vTime;
out vec4 vShape;

void main()
{
	gl_Position = mat4(vc[20], vc[21], vc[22], vc[23]) * vec4(position.xyz, 1.0);
	vStrip = strip;
	vTime = vc[0];
	vShape = vc[1];
}
