// The outline of toon shading: the position pushed out along its normal by
// the outline width (c8.x, object units) before the world, view and
// projection matrix (rows in c0-c3); drawn with front faces culled, the
// pushed shell shows as a rim around the model.
layout(location = ATTR_POSITION) in vec3 position;
layout(location = ATTR_NORMAL) in vec3 normal;

void main()
{
	vec3 pushed = position + normalize(normal) * vc[8].x;
	gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(pushed, 1.0);
}
