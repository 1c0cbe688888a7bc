// Two textures at one coordinate: the image on sampler 0 plus the glow on
// sampler 1 scaled by c0 (the composition of a bloom, a near blur, a noise
// or modulation layer over the frame).
uniform sampler2D s0;
uniform sampler2D s1;
in vec2 vUv;

void main() { oC0 = texture(s0, vUv) + texture(s1, vUv) * pc[0]; }
