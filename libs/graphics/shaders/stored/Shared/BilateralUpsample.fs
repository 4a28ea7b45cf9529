// Stand-in main text until the rendering code that uses it lands.
void main()
{
#ifndef SHADER_NO_PIXEL_OUTPUT
   gl_FragColor = vec4(0.0);
#endif
}
