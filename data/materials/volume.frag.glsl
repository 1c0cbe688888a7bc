// A volume texture on sampler 0 at the interpolated point.
uniform sampler3D s0;
in vec3 vUvw;

void main() { oC0 = texture(s0, vUvw); }
