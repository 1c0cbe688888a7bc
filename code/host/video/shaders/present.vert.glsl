#version 330 core
// The final blit: one triangle that covers the target, made from the vertex
// number alone (no vertex buffer). Texture coordinate v = 0 is the target's
// row 0, which is the top of the image in this device's convention.
out vec2 zub_uv;

void main()
{
	vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
	zub_uv = corner;
	gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
