// The "Invalid" effect's vertex shader: the world, view and projection
// matrix (rows in c0-c3) takes the position to clip space.
layout(location = ATTR_POSITION) in vec3 position;

void main() { gl_Position = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(position, 1.0); }
