// The whammy bar's glow: the texture on sampler 0 scaled by c1.x and moved
// by c1.y, kept from 0 to 1 (the pass adds it over the bar).
uniform sampler2D s0;
in vec2 vUv;

void main() { oC0 = clamp(texture(s0, vUv) * pc[1].x + pc[1].y, 0.0, 1.0); }
