// The texture on sampler 0 times a constant colour (c0).
uniform sampler2D s0;
in vec2 vUv;

void main() { oC0 = texture(s0, vUv) * pc[0]; }
