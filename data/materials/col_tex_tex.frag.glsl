// Two textures: the vertex colour times the texture on sampler 0 (first
// coordinate) times the texture on sampler 1 (second coordinate).
uniform sampler2D s0;
uniform sampler2D s1;
in vec4 vColour;
in vec2 vUv;
in vec2 vUv1;

void main() { oC0 = vColour * texture(s0, vUv) * texture(s1, vUv1); }
