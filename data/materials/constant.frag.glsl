// A constant colour (c0): mesh colour overlays, outlines, untextured 2D.
void main() { oC0 = pc[0]; }
