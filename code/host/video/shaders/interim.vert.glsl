#version 330 core
// A quad of the interim picture, made from the vertex number alone (a fan of
// four, no vertex buffer): its corners in target pixels with row 0 at the
// top, which is the front image's row 0 in this device's convention.
uniform vec2 zub_corners[4];
uniform vec2 zub_targetSize;
out vec2 zub_uv;

void main()
{
	const vec2 kTexCoords[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
	zub_uv = kTexCoords[gl_VertexID];
	gl_Position = vec4(zub_corners[gl_VertexID] / zub_targetSize * 2.0 - 1.0, 0.0, 1.0);
}
