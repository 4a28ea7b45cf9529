// Positions only: depth comes from the rasteriser, colour only where the program has an output.
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(1.0);
#endif
}
