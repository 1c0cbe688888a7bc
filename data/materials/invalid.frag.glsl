// The "Invalid" effect's pixel shader: flat magenta, hard to miss.
void main() { oC0 = vec4(1.0, 0.0, 1.0, 1.0); }
