// Opaque magenta: marks what a debugging pass draws.
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0);
#endif
}
