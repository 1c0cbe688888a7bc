// Depth passes: the colour is not written (the technique turns colour
// writes off), only depth. With the alpha-tested variants the texture's
// alpha on sampler 0 goes to the alpha test.
uniform sampler2D s0;
in vec2 vUv;

void main() { oC0 = vec4(0.0, 0.0, 0.0, texture(s0, vUv).a); }
