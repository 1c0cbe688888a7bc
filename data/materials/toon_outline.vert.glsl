// The outline of toon shading: the position pushed out along its normal
// before the world, view and projection matrix (rows in c0-c3); drawn with
// the faces the model shows culled, only the far side of the pushed shell
// shows, as a rim around the model.
// c8 = (minimum width, maximum width, rate, depth scale), widths in object
// units: the width grows with the distance from the eye (the clip w), so the
// rim keeps about its size on the screen, within the minimum and maximum.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_NORMAL) in vec3 normal;

void main()
{
	mat4 toClip = mat4(vc[0], vc[1], vc[2], vc[3]);
	float distance = max((toClip * vec4(position, 1.0)).w, 0.0);
	float width = clamp(vc[8].x + distance * vc[8].w * vc[8].z, vc[8].x, max(vc[8].x, vc[8].y));
	vec3 along = dot(normal, normal) > 0.0 ? normalize(normal) : vec3(0.0);
	gl_Position = toClip * vec4(position + along * width, 1.0);
}
