// A cube texture on sampler 0 looked up by the interpolated direction.
uniform samplerCube s0;
in vec3 vUvw;

void main() { oC0 = texture(s0, vUvw); }
