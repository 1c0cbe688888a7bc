// 3D drawing of a cube texture on sampler 0 looked up by the world-space
// normal.
uniform samplerCube s0;
in vec3 vNormal;

void main() { oC0 = texture(s0, length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 0.0, 1.0)); }
