// The water surfaces into the ripple map's stencil: only the stencil is written (the colour writes are off), so the
// colour is of no account.
in vec2 vUv;

void main() { oC0 = vec4(0.0); }
