// The vignette: black laid over the picture, nothing inside the inner radius, rising to the full alpha at the
// outer one. The texture coordinate runs from -1 to 1 over the viewport; c0 = (inner², 1 / (outer² - inner²),
// alpha, -).
in vec2 vUv;

void main()
{
	float ramp = clamp((dot(vUv, vUv) - pc[0].x) * pc[0].y, 0.0, 1.0);
	oC0 = vec4(0.0, 0.0, 0.0, ramp * pc[0].z);
}
