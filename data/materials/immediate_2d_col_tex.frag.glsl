// 2D drawing: the vertex colour times the texture on sampler 0.
uniform sampler2D s0;
in vec4 vColour;
in vec2 vUv;

void main() { oC0 = vColour * texture(s0, vUv); }
