// A texture as it is: sampler 0.
uniform sampler2D s0;
in vec2 vUv;

void main() { oC0 = texture(s0, vUv); }
